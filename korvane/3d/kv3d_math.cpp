// The geometry math in its two forms. The vector forms work in float32 throughout, by the
// instruction-set table the chain gives (math_forms.h); the scalar forms sum in double and
// round once when a result is stored. Neither allocates or raises.
#include <cmath>

#include "korvane/3d/kv3dmath.h"
#include "korvane/3d/math_forms.h"
#include "platform/core/diagnostics.h"

namespace Korvane3DSystem {

// Consulted by UseVectorMath() only on builds other than x86-64; while it is false there, callers
// that ask take the scalar forms.
bool Has3DNow = false;

// Compares table addresses, so on x86-64 the answer is true only while the SSE2 table is the one
// chosen. If the chain falls through to kFloatMath, callers that ask run the double-precision
// scalar forms instead of that table.
bool UseVectorMath() {
#if defined(__x86_64__)
  return &ChosenMath() == &kSse2Math;
#else
  return Has3DNow;
#endif
}

// The product is built in a local, so a caller may assign it over either operand. Vertices are row
// vectors: the transform in a applies first, then the one in b.
TKorvane3DMatrix Multiply(const TKorvane3DMatrix& a, const TKorvane3DMatrix& b) {
  TKorvane3DMatrix out;
  if (UseVectorMath()) {
    MatrixMul(&out, &a, &b);
  } else {
    ScalarMatrixMul(&out, &a, &b);
  }
  return out;
}

// ---- vector forms: the chosen set's ----------------------------------------------------------

namespace {

// Order is preference: the first entry both available and enabled wins.
constexpr const MathImplementation* kChain[] = {&kSse2Math, &kFloatMath};

}  // namespace

std::span<const MathImplementation* const> MathImplementations() { return kChain; }

// Walks the chain anew on each call and caches nothing. kFloatMath is also the last resort,
// returned even when its own name is disabled.
const MathImplementation& ChosenMath() {
  for (const MathImplementation* impl : kChain) {
    if (impl->available() && kvplatform::ImplementationEnabled(impl->name)) return *impl;
  }
  return kFloatMath;
}

void VectorNormalize(TKorvane3DVector* out, const TKorvane3DVector* in) {
  ChosenMath().normalize(out, in);
}

void MatrixMul(TKorvane3DMatrix* out, const TKorvane3DMatrix* a, const TKorvane3DMatrix* b) {
  ChosenMath().matrixMul(out, a, b);
}

void VertexTransform(TKorvane3DTLVertex* dst, const TKorvane3DTLVertex* src,
                     const TKorvane3DMatrix* m, std::int32_t n) {
  ChosenMath().vertexTransform(dst, src, m, n);
}

void VectorCrossProduct(TKorvane3DVector* out, const TKorvane3DVector* a,
                        const TKorvane3DVector* b) {
  // All six components are read before the write, so out may be a or b.
  const float ax = a->x, ay = a->y, az = a->z, bx = b->x, by = b->y, bz = b->z;
  *out = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
}

// ---- scalar forms ----------------------------------------------------------------------------

void ScalarVectorNormalize(TKorvane3DVector* out, const TKorvane3DVector* in) {
  const double x = in->x, y = in->y, z = in->z;
  // The threshold compares the squared length as stored in float32.
  const float s = static_cast<float>(x * x + y * y + z * z);
  // Too short to scale: the vector is copied as it is, so a zero vector stays zero and callers
  // can't count on unit length.
  if (s < kNormalizeThreshold) {
    *out = *in;
    return;
  }
  // For (3, 0, 4), s is 25 and r is 0.2, giving (0.6, 0, 0.8).
  const double r = 1.0 / std::sqrt(static_cast<double>(s));
  *out = {static_cast<float>(x * r), static_cast<float>(y * r), static_cast<float>(z * r)};
}

void ScalarVectorCrossProduct(TKorvane3DVector* out, const TKorvane3DVector* a,
                              const TKorvane3DVector* b) {
  const double ax = a->x, ay = a->y, az = a->z, bx = b->x, by = b->y, bz = b->z;
  *out = {static_cast<float>(ay * bz - az * by), static_cast<float>(az * bx - ax * bz),
          static_cast<float>(ax * by - ay * bx)};
}

void ScalarMatrixMul(TKorvane3DMatrix* out, const TKorvane3DMatrix* a, const TKorvane3DMatrix* b) {
  for (int r = 0; r < 4; ++r) {
    // Row r of a is read before row r of out is written, so out may be a. It must not be b, whose
    // rows are all needed again for each later row.
    const double a1 = a->m[4 * r], a2 = a->m[4 * r + 1], a3 = a->m[4 * r + 2], a4 = a->m[4 * r + 3];
    for (int c = 0; c < 4; ++c)
      out->m[4 * r + c] = static_cast<float>(a1 * b->m[c] + a2 * b->m[4 + c] + a3 * b->m[8 + c] +
                                             a4 * b->m[12 + c]);
  }
}

// Works in place when dst is src, as TransformStage uses it. Only position and W are written;
// colours and texture coordinates in dst keep their values.
void ScalarVertexTransform(TKorvane3DTLVertex* dst, const TKorvane3DTLVertex* src,
                           const TKorvane3DMatrix* m, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double x = src[i].sx, y = src[i].sy, z = src[i].sz, w = src[i].rhw;
    double q[4];
    // Elements 12 to 14 hold the translation, scaled by w: with an identity matrix whose m[12] is
    // 5, x = 2 and w = 1 give q[0] = 7.
    for (int c = 0; c < 4; ++c)
      q[c] = x * m->m[c] + y * m->m[4 + c] + z * m->m[8 + c] + w * m->m[12 + c];
    dst[i].sx = static_cast<float>(q[0]);
    dst[i].sy = static_cast<float>(q[1]);
    dst[i].sz = static_cast<float>(q[2]);
    // This is W itself, not yet its reciprocal; FinalizeStage or DrawTransformed inverts it and
    // divides the position.
    dst[i].rhw = static_cast<float>(q[3]);
  }
}

}  // namespace Korvane3DSystem
