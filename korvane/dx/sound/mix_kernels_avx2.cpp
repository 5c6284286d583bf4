// The AVX2 forms of the 16-bit kernels: eight output frames a round, each output's pair of
// source frames picked from the sixteen that two loads bring with in-register permutes
// (gathers when a step of two frames or more spreads them wider). Compiled with -mavx2 and
// called only when the processor has it.
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "korvane/dx/sound/mix_simd.h"
#include "platform/core/cpu.h"

namespace kvdsound::mix {
namespace {

struct Avx2;
using MixSet = Avx2;

bool HasAvx2() { return kvplatform::ProcessorHas({kvplatform::CpuSet::Avx2}); }

}  // namespace

#if defined(__x86_64__)
namespace {

struct Avx2 {
  using F = __m256;
  using I = __m256i;
  static constexpr int kLanes = 8;
  static constexpr bool kPick = true;
  static constexpr bool kPartialRound = false;

  static I LoadLanes(const std::int32_t* p) {
    return _mm256_load_si256(reinterpret_cast<const I*>(p));
  }
  static I SetI(std::int32_t x) { return _mm256_set1_epi32(x); }
  static F SetF(float x) { return _mm256_set1_ps(x); }
  static I AddI(I a, I b) { return _mm256_add_epi32(a, b); }
  // whole + 1 where lo < start, unsigned.
  static I Carry(I whole, I lo, I start) {
    const I sign = _mm256_set1_epi32(INT32_MIN);
    return _mm256_sub_epi32(
        whole, _mm256_cmpgt_epi32(_mm256_xor_si256(start, sign), _mm256_xor_si256(lo, sign)));
  }
  static F Fraction(I lo) {
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(lo, 8)), _mm256_set1_ps(0x1p-24f));
  }
  static F ToFloat(I x) { return _mm256_cvtepi32_ps(x); }
  static F Low16(I x) {
    return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16));
  }
  static F High16(I x) { return _mm256_cvtepi32_ps(_mm256_srai_epi32(x, 16)); }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  // Eight source frames as 32-bit lanes: a stereo frame is one (left low, right high), a mono
  // sample is widened to one.
  template <int Ch>
  static I LoadFrames(const std::uint8_t* p) {
    if constexpr (Ch == 2) {
      return _mm256_loadu_si256(reinterpret_cast<const I*>(p));
    } else {
      return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
  }
  // Lane k gets element index[k] (0…15) of the sixteen in a (0…7) and b (8…15).
  static I Pick(I a, I b, I index) {
    const I fromA = _mm256_permutevar8x32_epi32(a, index);
    const I fromB = _mm256_permutevar8x32_epi32(b, index);
    return _mm256_blendv_epi8(fromA, fromB, _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
  }
  template <int scale>
  static I Gather(const std::uint8_t* src, I index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), index, scale);
  }
  // acc[0..15] += the eight frames (l, r) interleaved.
  static void AddInterleaved(float* acc, F l, F r, int) {
    const F lo = _mm256_unpacklo_ps(l, r);  // l0 r0 l1 r1 | l4 r4 l5 r5
    const F hi = _mm256_unpackhi_ps(l, r);  // l2 r2 l3 r3 | l6 r6 l7 r7
    const F a = _mm256_permute2f128_ps(lo, hi, 0x20);
    const F b = _mm256_permute2f128_ps(lo, hi, 0x31);
    _mm256_storeu_ps(acc, _mm256_add_ps(_mm256_loadu_ps(acc), a));
    _mm256_storeu_ps(acc + 8, _mm256_add_ps(_mm256_loadu_ps(acc + 8), b));
  }
};

}  // namespace

// The 16-bit forms; the other layouts fall back along the chain.
template <int Ch>
constexpr RunKernel kCopyForm<MixSet, Ch, std::int16_t> = Copy16<Avx2, Ch>;
template <int Ch>
constexpr RunKernel kLinearForm<MixSet, Ch, std::int16_t> = Linear16<Avx2, Ch>;
#endif

const MixImplementation kAvx2Mix = KV_MIX_TABLE("avx2", HasAvx2);

}  // namespace kvdsound::mix
