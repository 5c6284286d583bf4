// The AVX-512 form of the planned row conversions (byte permutes of AVX-512 VBMI): sixteen
// pixels a step into 4-byte whole-byte layouts, thirty-two into 2-byte layouts. One permute
// gathers a channel's bytes from the source pixels of any size, so a 24-bit picture needs no
// spreading to 32-bit lanes first. This source alone is compiled for AVX-512; nothing here is an
// inline function of external linkage shared with the other sources. Elsewhere it converts
// nothing, and the AVX2 or the scalar form takes the row.
#include "platform/graphics/pixel_codec.h"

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

// Byte k of permute i takes table byte from(k), or is zeroed where from(k) is negative.
template <class From>
void MakePermute(RowConverter::Plan& plan, int i, From from) {
  plan.keep[i] = 0;
  for (int k = 0; k < 64; ++k) {
    const int b = from(k);
    plan.permute[i][k] = static_cast<std::uint8_t>(b < 0 ? 0 : b);
    if (b >= 0) plan.keep[i] |= std::uint64_t{1} << k;
  }
}

__m512i Permute(const RowConverter::Plan& plan, int i) {
  return _mm512_load_si512(plan.permute[i]);
}

// The first `bytes` bytes at p (at most 64); the rest of the vector is zero and never read.
__m512i LoadUpTo(const std::uint8_t* p, int bytes) {
  const __mmask64 mask = bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1;
  return _mm512_maskz_loadu_epi8(mask, p);
}

}  // namespace

bool HasRowConverterAvx512() {
  return kvplatform::ProcessorHas({kvplatform::CpuSet::Avx512BW, kvplatform::CpuSet::Avx512VBMI});
}

void PlanRowAvx512(RowConverter::Plan& plan) {
  const int sb = plan.srcBytes;
  plan.permutes = 0;
  if (plan.destBytes == 4 && plan.bytesOnly) {
    // Byte b of pixel j is source byte byteFrom[b] of source pixel j.
    MakePermute(plan, plan.permutes++, [&](int k) {
      return plan.byteFrom[k % 4] < 0 ? -1 : (k / 4) * sb + plan.byteFrom[k % 4];
    });
  } else if (plan.destBytes == 2) {
    // The channel's source byte in the high byte of pixel j's 16-bit lane, the low byte zero.
    for (int c = 0; c < 3; ++c) {
      if (plan.mask[c] == 0) continue;
      const int from = plan.srcByte[c];
      MakePermute(plan, plan.permutes++,
                  [&](int k) { return k % 2 == 0 ? -1 : (k / 2) * sb + from; });
    }
  }
}

int ConvertRowAvx512(const RowConverter::Plan& plan, std::uint8_t* dest, const std::uint8_t* src,
                     int count) {
  const int sb = plan.srcBytes;
  if (plan.destBytes == 4 && plan.bytesOnly) {
    if (count < 16) return 0;
    const __m512i idx = Permute(plan, 0);
    const __mmask64 keep = plan.keep[0];
    EachGroup(count, 16, [&](int i) {
      const __m512i v = LoadUpTo(src + i * sb, 16 * sb);
      _mm512_storeu_si512(dest + 4 * i, _mm512_maskz_permutexvar_epi8(keep, idx, v));
    });
    return count;
  }
  if (plan.destBytes != 2 || count < 32) return 0;
  // Thirty-two pixels, 96 or 128 source bytes in two vectors. Each channel's permute puts its
  // source byte in the high byte of a 16-bit lane; shifting right by 16 - bits - shift leaves
  // the byte's top `bits` bits at the channel's place, and the mask keeps them.
  struct Channel {
    __m512i idx;
    __mmask64 keep;
    __m128i right;
    __m512i mask;
  };
  Channel ch[3];
  int channels = 0;
  for (int c = 0; c < 3; ++c) {
    if (plan.mask[c] == 0) continue;
    Channel& x = ch[channels];
    x.idx = Permute(plan, channels);
    x.keep = plan.keep[channels];
    x.right = _mm_cvtsi32_si128(16 - plan.destBits[c] - plan.destShift[c]);
    x.mask = _mm512_set1_epi16(static_cast<short>(plan.mask[c]));
    ++channels;
  }
  const int bytes = 32 * sb;
  const auto convert = [&](auto channelCount) {
    EachGroup(count, 32, [&](int i) {
      const std::uint8_t* p = src + i * sb;
      const __m512i lo = _mm512_loadu_si512(p), hi = LoadUpTo(p + 64, bytes - 64);
      __m512i out = _mm512_setzero_si512();
      for (int c = 0; c < channelCount(); ++c) {
        const __m512i w = _mm512_maskz_permutex2var_epi8(ch[c].keep, lo, ch[c].idx, hi);
        // out | (moved & mask)
        out = _mm512_ternarylogic_epi32(out, _mm512_srl_epi16(w, ch[c].right), ch[c].mask, 0xF8);
      }
      _mm512_storeu_si512(dest + 2 * i, out);
    });
  };
  // Three channels, the usual case, with the count known to the compiler so the loop unrolls.
  if (channels == 3) {
    convert([] { return 3; });
  } else {
    convert([&] { return channels; });
  }
  return count;
}

#else

bool HasRowConverterAvx512() { return false; }
void PlanRowAvx512(RowConverter::Plan&) {}
int ConvertRowAvx512(const RowConverter::Plan&, std::uint8_t*, const std::uint8_t*, int) {
  return 0;
}

#endif

}  // namespace kvgraphics
