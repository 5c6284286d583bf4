// The instruction-set forms of the vector geometry math (VectorNormalize, MatrixMul,
// VertexTransform): one table per set, each in its own source compiled for that set, and one
// chain, widest first: sse2 (x86-64), then float (portable code, every processor). The
// exported functions take the first table the processor has and KORVANE_DISABLE does not name.
// Every table gives the same float32 results to the bit: the same operations in the same order.
// Internal to the 3D component.
// Thread contract: every function may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <span>

#include "korvane/3d/kv3dmath.h"

namespace Korvane3DSystem {

// The float32 nearest to 1e-4 (bit pattern 0x38D1B717): shorter vectors are left as they are.
inline constexpr float kNormalizeThreshold = 0.0001f;

struct MathImplementation {
  const char* name;     // as KORVANE_DISABLE names it
  bool (*available)();  // whether this processor has the instructions
  void (*normalize)(TKorvane3DVector* out, const TKorvane3DVector* in);
  void (*matrixMul)(TKorvane3DMatrix* out, const TKorvane3DMatrix* a, const TKorvane3DMatrix* b);
  void (*vertexTransform)(TKorvane3DTLVertex* dst, const TKorvane3DTLVertex* src,
                          const TKorvane3DMatrix* m, std::int32_t n);
};

// The tables of the instruction sets, each in its own source file; kSse2Math has null forms
// and is never available off x86-64.
extern const MathImplementation kSse2Math;
extern const MathImplementation kFloatMath;

// The chain, widest first, and the table it gives now.
std::span<const MathImplementation* const> MathImplementations();
const MathImplementation& ChosenMath();

}  // namespace Korvane3DSystem
