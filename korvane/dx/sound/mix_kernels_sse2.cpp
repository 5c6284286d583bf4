// The SSE2 forms of the 16-bit kernels: four output frames a round, the source frames loaded
// lane by lane (SSE2 has no variable permute) and the arithmetic done four wide, in the scalar
// form's order so the results are the same to the bit. Every x86-64 processor has SSE2.
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "korvane/dx/sound/mix_scalar.h"
#include "platform/core/cpu.h"

namespace kvdsound::mix {
namespace {

struct Sse2 {};
using MixSet = Sse2;

bool HasSse2() { return kvplatform::ProcessorHas({kvplatform::CpuSet::Sse2}); }

}  // namespace

#if defined(__x86_64__)
namespace {

// acc[0..7] += the four frames (l, r) interleaved.
inline void AddInterleaved(float* acc, __m128 l, __m128 r) {
  _mm_storeu_ps(acc, _mm_add_ps(_mm_loadu_ps(acc), _mm_unpacklo_ps(l, r)));
  _mm_storeu_ps(acc + 4, _mm_add_ps(_mm_loadu_ps(acc + 4), _mm_unpackhi_ps(l, r)));
}

inline __m128 Low16(__m128i x) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16)); }
inline __m128 High16(__m128i x) { return _mm_cvtepi32_ps(_mm_srai_epi32(x, 16)); }

// The 32 bits at a frame of a stereo source (left low, right high), or at a sample of a mono
// one (that sample low, the next high).
inline std::int32_t Word(const std::uint8_t* d, std::uint32_t i, int frameBytes) {
  std::int32_t w;
  std::memcpy(&w, d + std::size_t{i} * static_cast<std::size_t>(frameBytes), 4);
  return w;
}

template <int Ch>
void Linear16(const std::uint8_t* d, std::uint32_t dataFrames, std::uint64_t pos,
              std::uint64_t step, float gl, float gr, float* acc, int frames) {
  constexpr int kFrameBytes = 2 * Ch;
  const __m128 gainL = _mm_set1_ps(gl);
  const __m128 gainR = _mm_set1_ps(gr);
  int j = 0;
  for (; j + 4 <= frames; j += 4) {
    std::uint32_t i[4];
    float f[4];
    for (int k = 0; k < 4; ++k, pos += step) {
      i[k] = static_cast<std::uint32_t>(pos >> 32);
      f[k] = scalar::Fraction(pos);
    }
    const __m128 fr = _mm_loadu_ps(f);
    const __m128i w0 = _mm_setr_epi32(Word(d, i[0], kFrameBytes), Word(d, i[1], kFrameBytes),
                                      Word(d, i[2], kFrameBytes), Word(d, i[3], kFrameBytes));
    __m128 l, r;
    if constexpr (Ch == 2) {
      const __m128i w1 =
          _mm_setr_epi32(Word(d, i[0] + 1, 4), Word(d, i[1] + 1, 4), Word(d, i[2] + 1, 4),
                         Word(d, i[3] + 1, 4));
      const __m128 l0 = Low16(w0), r0 = High16(w0), l1 = Low16(w1), r1 = High16(w1);
      l = _mm_add_ps(l0, _mm_mul_ps(_mm_sub_ps(l1, l0), fr));
      r = _mm_add_ps(r0, _mm_mul_ps(_mm_sub_ps(r1, r0), fr));
    } else {
      const __m128 s0 = Low16(w0), s1 = High16(w0);
      l = r = _mm_add_ps(s0, _mm_mul_ps(_mm_sub_ps(s1, s0), fr));
    }
    AddInterleaved(acc + 2 * j, _mm_mul_ps(l, gainL), _mm_mul_ps(r, gainR));
  }
  scalar::RunLinear<Ch, std::int16_t>(d, dataFrames, pos, step, gl, gr, acc + 2 * j, frames - j);
}

}  // namespace

// The 16-bit forms; the other layouts fall back along the chain.
template <int Ch>
constexpr RunKernel kLinearForm<MixSet, Ch, std::int16_t> = Linear16<Ch>;
#endif

const MixImplementation kSse2Mix = KV_MIX_TABLE("sse2", HasSse2);

}  // namespace kvdsound::mix
