// The AVX2 form of the planned row conversions: eight or sixteen pixels at a time, its
// constants made once for a run of rows. This source alone is compiled for AVX2 (on x86-64);
// nothing here is an inline function of external linkage shared with the other sources, so none
// of its code can be picked for a processor without AVX2. Elsewhere it converts nothing and every
// pixel goes through the scalar form.
#include "platform/graphics/pixel_codec.h"

#include "platform/core/cpu.h"
#include "platform/graphics/row_groups.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace kvgraphics {

#if defined(__AVX2__)

namespace {

// The shuffle that puts source byte `from(k, j)` of pixel j into byte k of its 32-bit lane, for
// the four pixels of each 128-bit half; a negative answer zeroes the byte.
template <class From>
__m256i LaneShuffle(From from) {
  alignas(32) signed char m[32];
  for (int half = 0; half < 2; ++half)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        const int b = from(k, j);
        m[16 * half + 4 * j + k] = static_cast<signed char>(b < 0 ? -128 : b);
      }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

// Eight source pixels with pixel j's bytes in the 128-bit half j / 4 at the places that the
// shuffles read: 24-bit pixels 0-3 from bytes 0-11 and 4-7 from bytes 12-23, 32-bit ones as
// they are. Reads exactly the eight pixels' bytes.
__m256i Load8(const std::uint8_t* p, int srcBytes) {
  if (srcBytes == 4) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 4);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Per destination channel: the right and left shifts of the source pixel and the channel's
// mask, as vectors.
struct Channels {
  __m256i right[3], left[3], mask[3];
};

template <bool anyLeft>
__m256i Pack(__m256i v, const Channels& ch) {
  __m256i out[3];
  for (int c = 0; c < 3; ++c) {
    __m256i moved = _mm256_srlv_epi32(v, ch.right[c]);
    if constexpr (anyLeft) moved = _mm256_sllv_epi32(moved, ch.left[c]);
    out[c] = _mm256_and_si256(moved, ch.mask[c]);
  }
  return _mm256_or_si256(out[0], _mm256_or_si256(out[1], out[2]));
}

template <bool anyLeft>
void PackRow(const RowConverter::Plan& plan, const Channels& ch, __m256i spread, std::uint8_t* dest,
             const std::uint8_t* src, int count) {
  const int sb = plan.srcBytes;
  if (plan.destBytes == 4) {
    EachGroup(0, count, 8, [&](int i) {
      const __m256i v = _mm256_shuffle_epi8(Load8(src + i * sb, sb), spread);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 4 * i), Pack<anyLeft>(v, ch));
    });
    return;
  }
  EachGroup(0, count, 16, [&](int i) {
    const __m256i a = Pack<anyLeft>(_mm256_shuffle_epi8(Load8(src + i * sb, sb), spread), ch);
    const __m256i b = Pack<anyLeft>(_mm256_shuffle_epi8(Load8(src + (i + 8) * sb, sb), spread), ch);
    // Every value fits 16 bits, so the saturating pack is exact; it interleaves the halves.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 2 * i), packed);
  });
}

}  // namespace

bool HasRowConverterAvx2() { return kvplatform::ProcessorHas({kvplatform::CpuSet::Avx2}); }

int ConvertRowAvx2(const RowConverter::Plan& plan, const RowRun& run) {
  const int sb = plan.srcBytes, count = run.count;
  if (count < (plan.destBytes == 2 ? 16 : 8) || (plan.destBytes != 2 && plan.destBytes != 4)) {
    return 0;
  }
  // Calls convert(dest, src) for each row of the run.
  const auto eachRow = [&](auto convert) {
    for (int row = 0; row < run.rows; ++row)
      convert(run.dest + row * run.destPitch, run.src + row * run.srcPitch);
  };
  if (plan.bytesOnly) {
    const __m256i shuffle = LaneShuffle(
        [&](int k, int j) { return plan.byteFrom[k] < 0 ? -1 : j * sb + plan.byteFrom[k]; });
    eachRow([&](std::uint8_t* dest, const std::uint8_t* src) {
      EachGroup(0, count, 8, [&](int i) {
        const __m256i v = _mm256_shuffle_epi8(Load8(src + i * sb, sb), shuffle);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + 4 * i), v);
      });
    });
    return count;
  }
  const __m256i spread = LaneShuffle([&](int k, int j) { return k < sb ? j * sb + k : -1; });
  Channels ch;
  bool anyLeft = false;
  for (int c = 0; c < 3; ++c) {
    const int shift = plan.shift[c];
    ch.right[c] = _mm256_set1_epi32(shift > 0 ? shift : 0);
    ch.left[c] = _mm256_set1_epi32(shift < 0 ? -shift : 0);
    ch.mask[c] = _mm256_set1_epi32(static_cast<int>(plan.mask[c]));
    anyLeft |= shift < 0;
  }
  eachRow([&](std::uint8_t* dest, const std::uint8_t* src) {
    if (anyLeft) {
      PackRow<true>(plan, ch, spread, dest, src, count);
    } else {
      PackRow<false>(plan, ch, spread, dest, src, count);
    }
  });
  return count;
}

#else

bool HasRowConverterAvx2() { return false; }
int ConvertRowAvx2(const RowConverter::Plan&, const RowRun&) { return 0; }

#endif

}  // namespace kvgraphics
