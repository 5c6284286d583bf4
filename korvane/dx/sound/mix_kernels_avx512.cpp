// The AVX-512 forms of the 16-bit resampling kernels: sixteen output frames a round, each
// output's pair of source frames picked from the thirty-two that two loads bring with one
// two-register permute (gathers when a step of two frames or more spreads them wider). The
// arithmetic is the scalar form's, so the results are the same to the bit. Compiled with
// -mavx512f and called only when the processor has it.
#if defined(__x86_64__)
// GCC 12's AVX-512 header makes its "undefined" registers by initialising a variable from
// itself, which -Wmaybe-uninitialized reports at every intrinsic that takes one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

#include <algorithm>

#include "korvane/dx/sound/mix_scalar.h"
#include "platform/core/cpu.h"

namespace kvdsound::mix {
namespace {

struct Avx512 {};
using MixSet = Avx512;

bool HasAvx512() { return kvplatform::ProcessorHas({kvplatform::CpuSet::Avx512F}); }

}  // namespace

#if defined(__x86_64__)
namespace {

// acc[0..2n) += the first n (of sixteen) frames (l, r) interleaved.
inline void AddInterleaved(float* acc, __m512 l, __m512 r, int n = 16) {
  const __m512 lo = _mm512_unpacklo_ps(l, r);  // per 128-bit lane: l0 r0 l1 r1
  const __m512 hi = _mm512_unpackhi_ps(l, r);  // per 128-bit lane: l2 r2 l3 r3
  const __m512i first = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
  const __m512i second =
      _mm512_setr_epi32(8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
  const __m512 a = _mm512_permutex2var_ps(lo, first, hi);
  const __m512 b = _mm512_permutex2var_ps(lo, second, hi);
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

inline __m512 Low16(__m512i x) { return _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_slli_epi32(x, 16), 16)); }
inline __m512 High16(__m512i x) { return _mm512_cvtepi32_ps(_mm512_srai_epi32(x, 16)); }
inline __m512 Lerp(__m512 a, __m512 b, __m512 f) {
  return _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), f));
}

template <int Ch>
inline __m512i LoadSixteen(const std::uint8_t* p) {
  if constexpr (Ch == 2) {
    return _mm512_loadu_si512(p);
  } else {
    return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
}

template <int Ch>
void Linear16(const std::uint8_t* d, std::uint32_t dataFrames, std::uint64_t pos,
              std::uint64_t step, float gl, float gr, float* acc, int frames) {
  constexpr int kFrameBytes = 2 * Ch;
  alignas(64) std::int32_t w[16];
  alignas(64) std::uint32_t fr[16];
  for (int j = 0; j < 16; ++j) {
    const std::uint64_t o = step * static_cast<std::uint64_t>(j);
    w[j] = static_cast<std::int32_t>(o >> 32);
    fr[j] = static_cast<std::uint32_t>(o);
  }
  const __m512i whole = _mm512_load_si512(w);
  const __m512i fraction = _mm512_load_si512(fr);
  const __m512i one = _mm512_set1_epi32(1);
  const __m512 toFloat = _mm512_set1_ps(0x1p-24f);
  const __m512 gainL = _mm512_set1_ps(gl);
  const __m512 gainR = _mm512_set1_ps(gr);
  const std::uint64_t round = 16 * step;
  const bool near = step < 2 * kOneFrame;  // sixteen outputs reach at most 32 frames
  int j = 0;
  // The last round may be short: its lanes past `frames` are computed and not added (their
  // reads stay inside the two loads, or inside the data for gathers of frames before them).
  for (; j < frames; j += 16, pos += round) {
    const int n = std::min(16, frames - j);
    const std::uint32_t base = static_cast<std::uint32_t>(pos >> 32);
    if (near ? std::uint64_t{base} + 32 > dataFrames : n < 16) break;
    const __m512i start = _mm512_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(pos)));
    const __m512i lo = _mm512_add_epi32(start, fraction);
    // A lane whose fraction wrapped carries one frame.
    const __m512i index = _mm512_mask_add_epi32(whole, _mm512_cmplt_epu32_mask(lo, start), whole, one);
    const __m512 f = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(lo, 8)), toFloat);
    const std::uint8_t* src = d + std::size_t{base} * kFrameBytes;
    __m512i s0, s1;
    if (near) {
      const __m512i a = LoadSixteen<Ch>(src);
      const __m512i b = LoadSixteen<Ch>(src + 16 * kFrameBytes);
      s0 = _mm512_permutex2var_epi32(a, index, b);
      s1 = _mm512_permutex2var_epi32(a, _mm512_add_epi32(index, one), b);
    } else if constexpr (Ch == 2) {
      s0 = _mm512_i32gather_epi32(index, src, 4);
      s1 = _mm512_i32gather_epi32(index, src + 4, 4);
    } else {
      const __m512i pair = _mm512_i32gather_epi32(index, src, 2);  // a sample and the next
      s0 = _mm512_srai_epi32(_mm512_slli_epi32(pair, 16), 16);
      s1 = _mm512_srai_epi32(pair, 16);
    }
    __m512 l, r;
    if constexpr (Ch == 2) {
      l = Lerp(Low16(s0), Low16(s1), f);
      r = Lerp(High16(s0), High16(s1), f);
    } else {
      l = r = Lerp(_mm512_cvtepi32_ps(s0), _mm512_cvtepi32_ps(s1), f);
    }
    AddInterleaved(acc + 2 * j, _mm512_mul_ps(l, gainL), _mm512_mul_ps(r, gainR), n);
  }
  if (j > frames) return;
  scalar::RunLinear<Ch, std::int16_t>(d, dataFrames, pos, step, gl, gr, acc + 2 * j, frames - j);
}

}  // namespace

// The 16-bit forms; the other layouts fall back along the chain.
template <int Ch>
constexpr RunKernel kLinearForm<MixSet, Ch, std::int16_t> = Linear16<Ch>;
#endif

const MixImplementation kAvx512Mix = KV_MIX_TABLE("avx512", HasAvx512);

}  // namespace kvdsound::mix
