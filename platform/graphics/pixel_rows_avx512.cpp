// The AVX-512 form of the planned row conversions (byte permutes of AVX-512 VBMI), its tables
// and constants loaded once for a run of rows. A step takes
// 64 pixels from the three or four whole 64-byte source vectors that hold them, so a row is read
// with full loads; the pixels after the last whole step go sixteen (4-byte layouts) or
// thirty-two (2-byte layouts) at a time with loads of exactly their bytes. One permute gathers
// a channel's bytes from source pixels of any size, so a 24-bit picture needs no spreading to
// 32-bit lanes first; a 2-byte layout takes two permutes per 32 pixels, one carrying two of its
// channels. This source alone is compiled for AVX-512; nothing here is an inline function of
// external linkage shared with the other sources. Elsewhere it converts nothing, and the AVX2 or
// the scalar form takes the row.
#include "platform/graphics/pixel_codec.h"

#include <type_traits>

#include "platform/core/cpu.h"
#include "platform/graphics/row_groups.h"

#if defined(__AVX512VBMI__) && defined(__AVX512BW__)
// GCC 12's AVX-512 header makes its "undefined" registers by initialising a variable from
// itself, which -Wuninitialized and -Wmaybe-uninitialized report at the intrinsics that take one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#endif

namespace kvgraphics {

#if defined(__AVX512VBMI__) && defined(__AVX512BW__)

namespace {

// The source vector that a run of pixels from source byte `start` begins in, and the run's
// offset in it; a table reads that vector and the one after it (indices 0-127).
constexpr int Window(int start) { return start / 64; }
constexpr int Offset(int start) { return start % 64; }

// The first `bytes` bytes at p (at most 64); the rest of the vector is zero and never read.
__m512i LoadUpTo(const std::uint8_t* p, int bytes) {
  const __mmask64 mask = bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1;
  return _mm512_maskz_loadu_epi8(mask, p);
}

// Calls `convert(dest, src)` for each row of `run`.
template <class Convert>
[[gnu::always_inline]] inline void EachRow(const RowRun& run, Convert convert) {
  for (int row = 0; row < run.rows; ++row)
    convert(run.dest + row * run.destPitch, run.src + row * run.srcPitch);
}

// The `sb` whole source vectors of the 64 pixels at p.
template <int sb>
[[gnu::always_inline]] inline void LoadStep(const std::uint8_t* p, __m512i (&v)[sb]) {
  for (int j = 0; j < sb; ++j) v[j] = _mm512_loadu_si512(p + 64 * j);
}

// 4-byte whole-byte layouts: sixteen pixels a table.
template <int sb>
int ConvertRow4(const RowConverter::Plan& plan, const RowRun& run) {
  const int count = run.count;
  if (count < 16) return 0;
  __m512i table[4];
  for (int g = 0; g < 4; ++g) table[g] = _mm512_load_si512(plan.permute[g]);
  const __mmask64 keep = plan.keep;
  EachRow(run, [&](std::uint8_t* dest, const std::uint8_t* src) {
    int i = 0;
    for (; i + 64 <= count; i += 64) {
      __m512i v[sb];
      LoadStep<sb>(src + i * sb, v);
      std::uint8_t* d = dest + 4 * i;
      // Groups that lie in one vector take a one-source permute.
      const auto group = [&](auto g) {
        constexpr int start = 16 * g() * sb, w = Window(start);
        if constexpr (Offset(start) + 16 * sb <= 64) {
          _mm512_storeu_si512(d + 64 * g(), _mm512_maskz_permutexvar_epi8(keep, table[g()], v[w]));
        } else {
          _mm512_storeu_si512(d + 64 * g(),
                              _mm512_maskz_permutex2var_epi8(keep, v[w], table[g()], v[w + 1]));
        }
      };
      group(std::integral_constant<int, 0>{});
      group(std::integral_constant<int, 1>{});
      group(std::integral_constant<int, 2>{});
      group(std::integral_constant<int, 3>{});
    }
    EachGroup(i, count, 16, [&](int at) {
      const __m512i v = LoadUpTo(src + at * sb, 16 * sb);
      _mm512_storeu_si512(dest + 4 * at, _mm512_maskz_permutexvar_epi8(keep, table[0], v));
    });
  });
  return count;
}

// 2-byte layouts, `tables` permutes per 32 pixels: two (the first carrying the channels of
// lanes 0 and 1, the second lane 2's), or three (lane k from table k).
template <int sb, int tables>
int ConvertRow2(const RowConverter::Plan& plan, const RowRun& run) {
  const int count = run.count;
  if (count < 32) return 0;
  __m512i table[2 * tables], right[3], mask[3];
  for (int t = 0; t < 2 * tables; ++t) table[t] = _mm512_load_si512(plan.permute[t]);
  for (int k = 0; k < 3; ++k) {
    right[k] = _mm512_set1_epi16(static_cast<short>(plan.laneRight[k]));
    mask[k] = _mm512_set1_epi16(static_cast<short>(plan.laneMask[k]));
  }
  // Thirty-two pixels from the window (a, b) by the tables of half h.
  const auto pack = [&](__m512i a, __m512i b, int h) {
    __m512i lanes[tables];
    for (int t = 0; t < tables; ++t)
      lanes[t] = _mm512_permutex2var_epi8(a, table[h * tables + t], b);
    const auto part = [&](int k) {
      return _mm512_srlv_epi16(lanes[tables == 2 ? k / 2 : k], right[k]);
    };
    const __m512i out = _mm512_and_si512(part(0), mask[0]);
    // out | (part & mask)
    return _mm512_ternarylogic_epi32(_mm512_ternarylogic_epi32(out, part(1), mask[1], 0xF8),
                                     part(2), mask[2], 0xF8);
  };
  EachRow(run, [&](std::uint8_t* dest, const std::uint8_t* src) {
    int i = 0;
    for (; i + 64 <= count; i += 64) {
      __m512i v[sb];
      LoadStep<sb>(src + i * sb, v);
      constexpr int w = Window(32 * sb);
      _mm512_storeu_si512(dest + 2 * i, pack(v[0], v[1], 0));
      _mm512_storeu_si512(dest + 2 * i + 64, pack(v[w], v[w + 1], 1));
    }
    EachGroup(i, count, 32, [&](int at) {
      const std::uint8_t* p = src + at * sb;
      _mm512_storeu_si512(dest + 2 * at,
                          pack(_mm512_loadu_si512(p), LoadUpTo(p + 64, 32 * sb - 64), 0));
    });
  });
  return count;
}

}  // namespace

bool HasRowConverterAvx512() {
  return kvplatform::ProcessorHas({kvplatform::CpuSet::Avx512BW, kvplatform::CpuSet::Avx512VBMI});
}

void PlanRowAvx512(RowConverter::Plan& plan) {
  const int sb = plan.srcBytes;
  if (plan.destBytes == 4 && plan.bytesOnly) {
    // Byte b of pixel j is source byte byteFrom[b] of source pixel j.
    plan.keep = 0;
    for (int k = 0; k < 64; ++k)
      if (plan.byteFrom[k % 4] >= 0) plan.keep |= std::uint64_t{1} << k;
    for (int g = 0; g < 4; ++g) {
      const int offset = Offset(16 * g * sb);
      for (int k = 0; k < 64; ++k) {
        const int from = plan.byteFrom[k % 4];
        plan.permute[g][k] = static_cast<std::uint8_t>(from < 0 ? 0 : offset + (k / 4) * sb + from);
      }
    }
    return;
  }
  if (plan.destBytes != 2) return;
  // Lane k's channel, and whether it sits in the lane's high byte. A channel that lies in the low
  // byte of the destination pixel may ride in the low byte of a lane whose high byte carries
  // another, so the usual layouts need two permutes; shifting a lane right puts either byte's top
  // bits at the channel's place, and the other byte's bits fall outside the channel's mask.
  int channel[3] = {-1, -1, -1};
  bool high[3] = {true, true, true};
  int low = -1;
  for (int c = 0; c < 3; ++c)
    if (plan.mask[c] != 0 && plan.destBits[c] + plan.destShift[c] <= 8) low = c;
  if (low >= 0) {
    plan.lanePermutes = 2;
    channel[1] = low;
    high[1] = false;
    int next = 0;  // lanes 0 and 2 take the other two, in their order
    for (int c = 0; c < 3; ++c) {
      if (c == low) continue;
      channel[next] = c;
      next = 2;
    }
  } else {
    plan.lanePermutes = 3;
    for (int c = 0; c < 3; ++c) channel[c] = c;
  }
  for (int k = 0; k < 3; ++k) {
    const int c = channel[k];
    plan.laneTable[k] = plan.lanePermutes == 2 ? k / 2 : k;
    if (c < 0 || plan.mask[c] == 0) continue;  // a channel the destination lacks adds nothing
    plan.laneRight[k] = (high[k] ? 16 : 8) - plan.destBits[c] - plan.destShift[c];
    plan.laneMask[k] = static_cast<std::uint16_t>(plan.mask[c]);
  }
  for (int h = 0; h < 2; ++h) {
    const int offset = Offset(32 * h * sb);
    for (int k = 0; k < 3; ++k) {
      const int c = channel[k];
      if (c < 0 || plan.mask[c] == 0) continue;
      std::uint8_t* table = plan.permute[h * plan.lanePermutes + plan.laneTable[k]];
      for (int j = 0; j < 32; ++j)
        table[2 * j + (high[k] ? 1 : 0)] =
            static_cast<std::uint8_t>(offset + j * sb + plan.srcByte[c]);
    }
  }
}

int ConvertRowAvx512(const RowConverter::Plan& plan, const RowRun& run) {
  const bool three = plan.srcBytes == 3;
  if (plan.destBytes == 4 && plan.bytesOnly) {
    return three ? ConvertRow4<3>(plan, run) : ConvertRow4<4>(plan, run);
  }
  if (plan.destBytes != 2) return 0;
  if (plan.lanePermutes == 2) {
    return three ? ConvertRow2<3, 2>(plan, run) : ConvertRow2<4, 2>(plan, run);
  }
  return three ? ConvertRow2<3, 3>(plan, run) : ConvertRow2<4, 3>(plan, run);
}

#else

bool HasRowConverterAvx512() { return false; }
void PlanRowAvx512(RowConverter::Plan&) {}
int ConvertRowAvx512(const RowConverter::Plan&, const RowRun&) { return 0; }

#endif

}  // namespace kvgraphics
