// The AVX-512 forms of the 16-bit resampling kernels: sixteen output frames a round, each
// output's pair of source frames picked from the thirty-two that two loads bring with one
// two-register permute (gathers when a step of two frames or more spreads them wider), and a
// short last round stored under a mask. Compiled with -mavx512f and called only when the
// processor has it.
#if defined(__x86_64__)
// GCC 12's AVX-512 header makes its "undefined" registers by initialising a variable from
// itself, which -Wmaybe-uninitialized reports at every intrinsic that takes one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

#include "korvane/dx/sound/mix_simd.h"
#include "platform/core/cpu.h"

namespace kvdsound::mix {
namespace {

struct Avx512;
using MixSet = Avx512;

bool HasAvx512() { return kvplatform::ProcessorHas({kvplatform::CpuSet::Avx512F}); }

}  // namespace

#if defined(__x86_64__)
namespace {

struct Avx512 {
  using F = __m512;
  using I = __m512i;
  static constexpr int kLanes = 16;
  static constexpr bool kPick = true;
  static constexpr bool kPartialRound = true;

  static I LoadLanes(const std::int32_t* p) { return _mm512_load_si512(p); }
  static I SetI(std::int32_t x) { return _mm512_set1_epi32(x); }
  static F SetF(float x) { return _mm512_set1_ps(x); }
  static I AddI(I a, I b) { return _mm512_add_epi32(a, b); }
  // whole + 1 where lo < start, unsigned.
  static I Carry(I whole, I lo, I start) {
    return _mm512_mask_add_epi32(whole, _mm512_cmplt_epu32_mask(lo, start), whole,
                                 _mm512_set1_epi32(1));
  }
  static F Fraction(I lo) {
    return _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(lo, 8)), _mm512_set1_ps(0x1p-24f));
  }
  static F ToFloat(I x) { return _mm512_cvtepi32_ps(x); }
  static F Low16(I x) {
    return _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_slli_epi32(x, 16), 16));
  }
  static F High16(I x) { return _mm512_cvtepi32_ps(_mm512_srai_epi32(x, 16)); }
  static F Add(F a, F b) { return _mm512_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm512_mul_ps(a, b); }
  template <int Ch>
  static I LoadFrames(const std::uint8_t* p) {
    if constexpr (Ch == 2) {
      return _mm512_loadu_si512(p);
    } else {
      return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
  }
  // Lane k gets element index[k] (0…31) of the thirty-two in a and b.
  static I Pick(I a, I b, I index) { return _mm512_permutex2var_epi32(a, index, b); }
  template <int scale>
  static I Gather(const std::uint8_t* src, I index) {
    return _mm512_i32gather_epi32(index, src, scale);
  }
  // acc[0..2n) += the first n (of sixteen) frames (l, r) interleaved.
  static void AddInterleaved(float* acc, F l, F r, int n) {
    const F lo = _mm512_unpacklo_ps(l, r);  // per 128-bit lane: l0 r0 l1 r1
    const F hi = _mm512_unpackhi_ps(l, r);  // per 128-bit lane: l2 r2 l3 r3
    const I first = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
    const I second =
        _mm512_setr_epi32(8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
    const F a = _mm512_permutex2var_ps(lo, first, hi);
    const F b = _mm512_permutex2var_ps(lo, second, hi);
    if (n == 16) {
      _mm512_storeu_ps(acc, _mm512_add_ps(_mm512_loadu_ps(acc), a));
      _mm512_storeu_ps(acc + 16, _mm512_add_ps(_mm512_loadu_ps(acc + 16), b));
      return;
    }
    // Only the floats of the n frames are read and written.
    const auto floats = [](int k) {
      return static_cast<__mmask16>(k >= 16 ? 0xFFFF : k <= 0 ? 0 : (1u << k) - 1);
    };
    const __mmask16 ma = floats(2 * n), mb = floats(2 * n - 16);
    _mm512_mask_storeu_ps(acc, ma, _mm512_add_ps(_mm512_maskz_loadu_ps(ma, acc), a));
    _mm512_mask_storeu_ps(acc + 16, mb, _mm512_add_ps(_mm512_maskz_loadu_ps(mb, acc + 16), b));
  }
};

}  // namespace

// The 16-bit resampling forms; the other layouts fall back along the chain.
template <int Ch>
constexpr RunKernel kLinearForm<MixSet, Ch, std::int16_t> = Linear16<Avx512, Ch>;
#endif

const MixImplementation kAvx512Mix = KV_MIX_TABLE("avx512", HasAvx512);

}  // namespace kvdsound::mix
