// The geometry records that the whole 3D side exchanges (vectors, matrices, untransformed and
// transformed vertices, queued translucent triangles) and the vector and matrix math on them.
//
// Each operation has a vector form (the exported functions; float32 throughout, by the
// instruction-set chain of math_forms.h) and a scalar form (Scalar…, sums in double, rounded to
// float32 when stored). The two agree within float32 rounding; callers pick one with
// UseVectorMath().
//
// Thread contract: the functions are pure and may run on any thread. The process-wide flag
// Has3DNow is written by every TKorvane3D construction without synchronisation.
#pragma once

#include <cstdint>
#include <vector>

namespace Korvane3DSystem {

class TKorvane3DTexture;

// ---- geometry records ------------------------------------------------------------------------
// Row vectors multiplied on the left of a matrix (p' = p · M); a translation sits in row 4; in
// a product A · B, A applies first. Screen y grows downwards; depth 0 is the near plane.

struct TKorvane3DVector {
  float x, y, z;
};

// Sixteen floats row by row: element (r, c), 1-based, is m[4·(r−1) + (c−1)]. The device's own
// matrix layout, handed to it unchanged.
struct TKorvane3DMatrix {
  float m[16];

  float& operator()(int r, int c) { return m[4 * (r - 1) + (c - 1)]; }
  float operator()(int r, int c) const { return m[4 * (r - 1) + (c - 1)]; }
  static constexpr TKorvane3DMatrix Identity() {
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  }
  friend bool operator==(const TKorvane3DMatrix&, const TKorvane3DMatrix&) = default;
};

// An untransformed vertex (the device's vertex format XYZ | NORMAL | TEX1, 0x112).
struct TKorvane3DVertex {
  float x, y, z;     // model space
  float nx, ny, nz;  // normal, not necessarily unit length
  float tu, tv;
};

// A transformed and lit vertex (XYZRHW | DIFFUSE | SPECULAR | TEX1, 0x1C4). Between the
// transform and finalize stages the first four fields hold the homogeneous (X, Y, Z, W).
struct TKorvane3DTLVertex {
  float sx, sy;            // back-surface pixels, y downwards
  float sz;                // depth 0 (near) … 1 (far)
  float rhw;               // 1 / W
  std::uint32_t color;     // diffuse ARGB: alpha 24–31, red 16–23, green 8–15, blue 0–7
  std::uint32_t specular;  // same layout, alpha 0
  float tu, tv;
};

inline constexpr std::uint32_t kVertexFvf = 0x112;    // XYZ | NORMAL | TEX1
inline constexpr std::uint32_t kTLVertexFvf = 0x1C4;  // XYZRHW | DIFFUSE | SPECULAR | TEX1

static_assert(sizeof(TKorvane3DVector) == 12);
static_assert(sizeof(TKorvane3DMatrix) == 64);
static_assert(sizeof(TKorvane3DVertex) == 32);
static_assert(sizeof(TKorvane3DTLVertex) == 32);

// One translucent triangle waiting in a depth bucket. `state`: bits 0–7 the flat-shading flag,
// 8–15 the TAlphaBlendEffect, 16–23 the TMultiTextureEffect. The textures are not owned.
struct TKorvane3DTriangle {
  std::uint32_t state;
  TKorvane3DTexture* texture0;
  TKorvane3DTexture* texture1;
  TKorvane3DTLVertex vertices[3];
};
using TKorvane3DTriangleVector = std::vector<TKorvane3DTriangle>;

// ---- math ------------------------------------------------------------------------------------

// out = in scaled to unit length; a vector whose squared length (in float32) is below 0.0001
// is copied unchanged. out may be in.
void VectorNormalize(TKorvane3DVector* out, const TKorvane3DVector* in);
// out = a × b; out may be a or b.
void VectorCrossProduct(TKorvane3DVector* out, const TKorvane3DVector* a,
                        const TKorvane3DVector* b);
// out = a · b; out may be a, not b.
void MatrixMul(TKorvane3DMatrix* out, const TKorvane3DMatrix* a, const TKorvane3DMatrix* b);
// The first four floats of each of n records of src, as the row vector (x, y, z, w), times m,
// into the first four floats of the same record of dst; the other fields of dst stay. n ≤ 0
// does nothing. dst may be src.
void VertexTransform(TKorvane3DTLVertex* dst, const TKorvane3DTLVertex* src,
                     const TKorvane3DMatrix* m, std::int32_t n);

void ScalarVectorNormalize(TKorvane3DVector* out, const TKorvane3DVector* in);
void ScalarVectorCrossProduct(TKorvane3DVector* out, const TKorvane3DVector* a,
                              const TKorvane3DVector* b);
void ScalarMatrixMul(TKorvane3DMatrix* out, const TKorvane3DMatrix* a, const TKorvane3DMatrix* b);
void ScalarVertexTransform(TKorvane3DTLVertex* dst, const TKorvane3DTLVertex* src,
                           const TKorvane3DMatrix* m, std::int32_t n);

// Whether call sites take the vector forms: on x86-64 unless KORVANE_DISABLE names "sse2";
// elsewhere when Has3DNow is set. Asked once per call site, not per element.
bool UseVectorMath();

// The product a · b by the form UseVectorMath() chooses.
TKorvane3DMatrix Multiply(const TKorvane3DMatrix& a, const TKorvane3DMatrix& b);

// True when the processor executes 3DNow! instructions; false at start, set by every
// TKorvane3D construction (Detect3DNow).
extern bool Has3DNow;

}  // namespace Korvane3DSystem
