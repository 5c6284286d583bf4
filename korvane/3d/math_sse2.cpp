// The SSE2 forms of the vector geometry math: four float32 lanes in one register. Every x86-64
// processor has SSE2.
#if defined(__x86_64__)
#include <emmintrin.h>
#include <xmmintrin.h>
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
  using I = __m128i;
  static F Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, F v) { _mm_storeu_ps(p, v); }
  static F Set1(float x) { return _mm_set1_ps(x); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm_div_ps(a, b); }
  static F Sqrt(F a) { return _mm_sqrt_ps(a); }
  static F Min(F a, F b) { return _mm_min_ps(a, b); }  // b where either is NaN
  static F Max(F a, F b) { return _mm_max_ps(a, b); }  // b where either is NaN
  // a where s < t, else b.
  static F SelectLess(F s, F t, F a, F b) {
    const F less = _mm_cmplt_ps(s, t);
    return _mm_or_ps(_mm_and_ps(less, a), _mm_andnot_ps(less, b));
  }
  template <int k>
  static F Lane(F v) {
    return _mm_shuffle_ps(v, v, k * 0x55);
  }  // lane k in every lane
  static void Transpose(F& a, F& b, F& c, F& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }
  static I Truncate(F a) { return _mm_cvttps_epi32(a); }
  static I SetI(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static I OrI(I a, I b) { return _mm_or_si128(a, b); }
  template <int k>
  static I ShiftLeft(I a) {
    return _mm_slli_epi32(a, k);
  }
  static void StoreI(std::uint32_t* p, I v) { _mm_storeu_si128(reinterpret_cast<I*>(p), v); }
};
#endif

}  // namespace

#if defined(__x86_64__)
const MathImplementation kSse2Math = MathTable<Sse2>("sse2", HasSse2);
#else
const MathImplementation kSse2Math = {"sse2", HasSse2, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace Korvane3DSystem
