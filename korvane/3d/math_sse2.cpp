// The SSE2 forms of the vector geometry math: four float32 lanes in one register. Every x86-64
// processor has SSE2.
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "korvane/3d/math_simd.h"
#include "platform/core/cpu.h"

namespace Korvane3DSystem {
namespace {

bool HasSse2() {
#if defined(__x86_64__)
  return kvplatform::ProcessorHas({kvplatform::CpuSet::Sse2});
#else
  return false;
#endif
}

#if defined(__x86_64__)
struct Sse2 {
  using F = __m128;
  static F Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, F v) { _mm_storeu_ps(p, v); }
  static F Set1(float x) { return _mm_set1_ps(x); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm_div_ps(a, b); }
  template <int k>
  static F Lane(F v) { return _mm_shuffle_ps(v, v, k * 0x55); }  // lane k in every lane
};
#endif

}  // namespace

#if defined(__x86_64__)
const MathImplementation kSse2Math = MathTable<Sse2>("sse2", HasSse2);
#else
const MathImplementation kSse2Math = {"sse2", HasSse2, nullptr, nullptr, nullptr};
#endif

}  // namespace Korvane3DSystem
