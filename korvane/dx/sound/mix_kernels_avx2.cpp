// The AVX2 forms of the 16-bit kernels: eight output frames a round. Resampling reads the
// sixteen source frames a round can reach with two loads and picks each output's pair of frames
// with in-register permutes (gathers when a step of two frames or more spreads them wider);
// the interpolation, the gains and the fraction are those of the scalar form, so the results
// are the same to the bit. Compiled with -mavx2 and called only when the processor has it.
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "korvane/dx/sound/mix_scalar.h"
#include "platform/core/cpu.h"

namespace kvdsound::mix {
namespace {

struct Avx2 {};
using MixSet = Avx2;

bool HasAvx2() { return kvplatform::ProcessorHas({kvplatform::CpuSet::Avx2}); }

}  // namespace

#if defined(__x86_64__)
namespace {

// acc[0..15] += the eight frames (l, r) interleaved.
inline void AddInterleaved(float* acc, __m256 l, __m256 r) {
  const __m256 lo = _mm256_unpacklo_ps(l, r);  // l0 r0 l1 r1 | l4 r4 l5 r5
  const __m256 hi = _mm256_unpackhi_ps(l, r);  // l2 r2 l3 r3 | l6 r6 l7 r7
  const __m256 a = _mm256_permute2f128_ps(lo, hi, 0x20);
  const __m256 b = _mm256_permute2f128_ps(lo, hi, 0x31);
  _mm256_storeu_ps(acc, _mm256_add_ps(_mm256_loadu_ps(acc), a));
  _mm256_storeu_ps(acc + 8, _mm256_add_ps(_mm256_loadu_ps(acc + 8), b));
}

// The lanes' offsets j × step (j = 0…7) as whole frames and fractions.
struct LaneSteps {
  __m256i whole;
  __m256i fraction;
  explicit LaneSteps(std::uint64_t step) {
    alignas(32) std::int32_t w[8];
    alignas(32) std::uint32_t f[8];
    for (int j = 0; j < 8; ++j) {
      const std::uint64_t o = step * static_cast<std::uint64_t>(j);
      w[j] = static_cast<std::int32_t>(o >> 32);
      f[j] = static_cast<std::uint32_t>(o);
    }
    whole = _mm256_load_si256(reinterpret_cast<const __m256i*>(w));
    fraction = _mm256_load_si256(reinterpret_cast<const __m256i*>(f));
  }
};

// For a round starting at a position with fraction `frac0`: each lane's source frame relative
// to the round's first one, and its fraction as the scalar form computes it.
inline void Lanes(const LaneSteps& s, std::uint32_t frac0, __m256i& index, __m256& f) {
  const __m256i start = _mm256_set1_epi32(static_cast<int>(frac0));
  const __m256i lo = _mm256_add_epi32(start, s.fraction);
  const __m256i sign = _mm256_set1_epi32(INT32_MIN);
  // A lane whose fraction wrapped carries one frame (unsigned lo < frac0).
  const __m256i carry =
      _mm256_cmpgt_epi32(_mm256_xor_si256(start, sign), _mm256_xor_si256(lo, sign));
  index = _mm256_sub_epi32(s.whole, carry);
  f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(lo, 8)), _mm256_set1_ps(0x1p-24f));
}

// Lane k gets element index[k] (0…15) of the sixteen in a (0…7) and b (8…15).
inline __m256i Pick(__m256i a, __m256i b, __m256i index) {
  const __m256i fromA = _mm256_permutevar8x32_epi32(a, index);
  const __m256i fromB = _mm256_permutevar8x32_epi32(b, index);
  return _mm256_blendv_epi8(fromA, fromB, _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
}

inline __m256 Low16(__m256i x) { return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16)); }
inline __m256 High16(__m256i x) { return _mm256_cvtepi32_ps(_mm256_srai_epi32(x, 16)); }
inline __m256 Lerp(__m256 a, __m256 b, __m256 f) {
  return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f));
}

// Source frames as 32-bit lanes: a stereo frame is one (left low, right high), a mono sample
// is widened to one.
template <int Ch>
inline __m256i LoadEight(const std::uint8_t* p) {
  if constexpr (Ch == 2) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  } else {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
}

template <int Ch>
void Linear16(const std::uint8_t* d, std::uint32_t dataFrames, std::uint64_t pos,
              std::uint64_t step, float gl, float gr, float* acc, int frames) {
  constexpr int kFrameBytes = 2 * Ch;
  const LaneSteps lanes(step);
  const __m256 gainL = _mm256_set1_ps(gl);
  const __m256 gainR = _mm256_set1_ps(gr);
  const std::uint64_t round = 8 * step;
  int j = 0;
  if (step < 2 * kOneFrame) {
    // Eight outputs reach at most frames 0…15 after the round's first.
    for (; j + 8 <= frames; j += 8, pos += round) {
      const std::uint32_t base = static_cast<std::uint32_t>(pos >> 32);
      if (std::uint64_t{base} + 16 > dataFrames) break;
      __m256i index;
      __m256 f;
      Lanes(lanes, static_cast<std::uint32_t>(pos), index, f);
      const std::uint8_t* src = d + std::size_t{base} * kFrameBytes;
      const __m256i a = LoadEight<Ch>(src);
      const __m256i b = LoadEight<Ch>(src + 8 * kFrameBytes);
      const __m256i s0 = Pick(a, b, index);
      const __m256i s1 = Pick(a, b, _mm256_add_epi32(index, _mm256_set1_epi32(1)));
      __m256 l, r;
      if constexpr (Ch == 2) {
        l = Lerp(Low16(s0), Low16(s1), f);
        r = Lerp(High16(s0), High16(s1), f);
      } else {
        l = r = Lerp(_mm256_cvtepi32_ps(s0), _mm256_cvtepi32_ps(s1), f);
      }
      AddInterleaved(acc + 2 * j, _mm256_mul_ps(l, gainL), _mm256_mul_ps(r, gainR));
    }
  } else {
    // Wider steps: each lane's frames gathered. A lane's frame and the one after lie inside
    // the data by the caller's guarantee.
    for (; j + 8 <= frames; j += 8, pos += round) {
      const std::uint32_t base = static_cast<std::uint32_t>(pos >> 32);
      __m256i index;
      __m256 f;
      Lanes(lanes, static_cast<std::uint32_t>(pos), index, f);
      const auto* src = reinterpret_cast<const int*>(d + std::size_t{base} * kFrameBytes);
      __m256 l, r;
      if constexpr (Ch == 2) {
        const __m256i s0 = _mm256_i32gather_epi32(src, index, 4);
        const __m256i s1 = _mm256_i32gather_epi32(src + 1, index, 4);
        l = Lerp(Low16(s0), Low16(s1), f);
        r = Lerp(High16(s0), High16(s1), f);
      } else {
        // Four bytes at a sample hold it and the one after.
        const __m256i pair = _mm256_i32gather_epi32(src, index, 2);
        l = r = Lerp(Low16(pair), High16(pair), f);
      }
      AddInterleaved(acc + 2 * j, _mm256_mul_ps(l, gainL), _mm256_mul_ps(r, gainR));
    }
  }
  scalar::RunLinear<Ch, std::int16_t>(d, dataFrames, pos, step, gl, gr, acc + 2 * j, frames - j);
}

template <int Ch>
void Copy16(const std::uint8_t* d, std::uint32_t dataFrames, std::uint64_t pos,
            std::uint64_t step, float gl, float gr, float* acc, int frames) {
  const std::uint32_t base = static_cast<std::uint32_t>(pos >> 32);
  const std::uint8_t* src = d + std::size_t{base} * 2 * Ch;
  const __m256 gainL = _mm256_set1_ps(gl);
  const __m256 gainR = _mm256_set1_ps(gr);
  int j = 0;
  for (; j + 8 <= frames; j += 8, src += 16 * Ch) {
    const __m256i s = LoadEight<Ch>(src);
    __m256 l, r;
    if constexpr (Ch == 2) {
      l = Low16(s);
      r = High16(s);
    } else {
      l = r = _mm256_cvtepi32_ps(s);
    }
    AddInterleaved(acc + 2 * j, _mm256_mul_ps(l, gainL), _mm256_mul_ps(r, gainR));
  }
  scalar::RunCopy<Ch, std::int16_t>(d, dataFrames, pos + (std::uint64_t(j) << 32), step, gl, gr,
                                    acc + 2 * j, frames - j);
}

}  // namespace

// The 16-bit forms; the other layouts fall back along the chain.
template <int Ch>
constexpr RunKernel kCopyForm<MixSet, Ch, std::int16_t> = Copy16<Ch>;
template <int Ch>
constexpr RunKernel kLinearForm<MixSet, Ch, std::int16_t> = Linear16<Ch>;
#endif

const MixImplementation kAvx2Mix = KV_MIX_TABLE("avx2", HasAvx2);

}  // namespace kvdsound::mix
