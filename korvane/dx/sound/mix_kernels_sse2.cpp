// The SSE2 forms of the 16-bit resampling kernels: four output frames a round, each lane's
// pair of source frames loaded on its own (SSE2 cannot pick lanes across registers). Every
// x86-64 processor has SSE2.
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "korvane/dx/sound/mix_simd.h"
#include "platform/core/cpu.h"

namespace kvdsound::mix {
namespace {

struct Sse2;
using MixSet = Sse2;

bool HasSse2() { return kvplatform::ProcessorHas({kvplatform::CpuSet::Sse2}); }

}  // namespace

#if defined(__x86_64__)
namespace {

struct Sse2 {
  using F = __m128;
  using I = __m128i;
  static constexpr int kLanes = 4;
  static constexpr bool kPick = false;
  static constexpr bool kPartialRound = false;

  static I LoadLanes(const std::int32_t* p) {
    return _mm_load_si128(reinterpret_cast<const I*>(p));
  }
  static I SetI(std::int32_t x) { return _mm_set1_epi32(x); }
  static F SetF(float x) { return _mm_set1_ps(x); }
  static I AddI(I a, I b) { return _mm_add_epi32(a, b); }
  // whole + 1 where lo < start, unsigned.
  static I Carry(I whole, I lo, I start) {
    const I sign = _mm_set1_epi32(INT32_MIN);
    return _mm_sub_epi32(whole,
                         _mm_cmpgt_epi32(_mm_xor_si128(start, sign), _mm_xor_si128(lo, sign)));
  }
  static F Fraction(I lo) {
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(lo, 8)), _mm_set1_ps(0x1p-24f));
  }
  static F Low16(I x) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16)); }
  static F High16(I x) { return _mm_cvtepi32_ps(_mm_srai_epi32(x, 16)); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  // The 32 bits at src + index × scale of each lane.
  template <int scale>
  static I Gather(const std::uint8_t* src, I index) {
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<I*>(at), index);
    std::int32_t w[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&w[k], src + std::ptrdiff_t{at[k]} * scale, 4);
    return _mm_setr_epi32(w[0], w[1], w[2], w[3]);
  }
  // acc[0..7] += the four frames (l, r) interleaved.
  static void AddInterleaved(float* acc, F l, F r, int) {
    _mm_storeu_ps(acc, _mm_add_ps(_mm_loadu_ps(acc), _mm_unpacklo_ps(l, r)));
    _mm_storeu_ps(acc + 4, _mm_add_ps(_mm_loadu_ps(acc + 4), _mm_unpackhi_ps(l, r)));
  }
};

}  // namespace

// The 16-bit resampling forms; the other layouts fall back along the chain.
template <int Ch>
constexpr RunKernel kLinearForm<MixSet, Ch, std::int16_t> = Linear16<Sse2, Ch>;
#endif

const MixImplementation kSse2Mix = KV_MIX_TABLE("sse2", HasSse2);

}  // namespace kvdsound::mix
