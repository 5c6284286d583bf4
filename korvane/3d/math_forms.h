// The instruction-set forms of the vector geometry math (VectorNormalize, MatrixMul,
// VertexTransform) and of the lighting stage's vector form: one table per set, each in its own
// source compiled for that set, and one chain, widest first: sse2 (x86-64), then float (portable
// code, every processor). The exported functions take the first table the processor has and
// KORVANE_DISABLE does not name. Every table gives the same float32 results to the bit: the same
// operations in the same order. Internal to the 3D component. Thread contract: every function may
// be called from any thread at any time.
#pragma once

#include <cstdint>
#include <span>

#include "korvane/3d/kv3dmath.h"

namespace Korvane3DSystem {

// The float32 nearest to 1e-4 (bit pattern 0x38D1B717): shorter vectors are left as they are.
inline constexpr float kNormalizeThreshold = 0.0001f;

// What one lighting call derives once from the material, light 0 and the ambient level.
struct Lighting {
  float n[9];         // upper 3 × 3 of world · view, row by row
  float diffuse[3];   // D per channel r, g, b
  float ambient[3];   // A
  float specular[3];  // S
  float alpha;        // material diffuse alpha
  float power;
  int wholePower;  // the power when it is a whole number from 1 to 1024, else 0
  float light[3];  // L: the negated, normalised light direction
};

// v clamped to [0, 1]; values at or above 1 (and NaN) are 1. A channel value below 0 lies
// outside what the stage handles; it is held at 0 so the byte stays a byte.
inline float Unit(float v) {
  if (!(v < 1)) return 1;
  return v > 0 ? v : 0;
}
// A byte from 255 · v truncated, v already scaled; held inside 0 … 255 (NaN gives 255).
inline std::uint32_t ByteOf(float v) {
  if (!(v < 255)) return 255;
  return v > 0 ? static_cast<std::uint32_t>(v) : 0;
}

struct MathImplementation {
  const char* name;     // as KORVANE_DISABLE names it
  bool (*available)();  // whether this processor has the instructions
  void (*normalize)(TKorvane3DVector* out, const TKorvane3DVector* in);
  void (*matrixMul)(TKorvane3DMatrix* out, const TKorvane3DMatrix* a, const TKorvane3DMatrix* b);
  void (*vertexTransform)(TKorvane3DTLVertex* dst, const TKorvane3DTLVertex* src,
                          const TKorvane3DMatrix* m, std::int32_t n);
  // The colours, specular colours and texture coordinates of `count` vertices.
  void (*light)(const Lighting& k, TKorvane3DTLVertex* out, const TKorvane3DVertex* in,
                std::uint32_t count);
};

// The tables of the instruction sets, each in its own source file; kSse2Math has null forms
// and is never available off x86-64.
extern const MathImplementation kSse2Math;
extern const MathImplementation kFloatMath;

// The chain, widest first, and the table it gives now.
std::span<const MathImplementation* const> MathImplementations();
const MathImplementation& ChosenMath();

}  // namespace Korvane3DSystem
