// AVX-512 forms of the kernels (the byte and word instructions of AVX-512BW): 32 pixels of 16
// bits or 16 of 32 bits per vector. Twice the pixels of an AVX2 instruction, which is what the
// kernels that multiply or split channels are limited by.
// GCC 12's AVX-512 header makes its "undefined" registers by initialising a variable from
// itself, which -Wuninitialized and -Wmaybe-uninitialized report at the intrinsics that take one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "korvane/draw/kernels/fastpath_list.h"
#include "platform/core/cpu.h"

namespace KorvaneDrawSystem::kernels {
namespace {

struct Avx512 {
  using V = __m512i;
  static constexpr int kBytes = 64;
  static constexpr bool kWordTables = true;  // word permutes: the 16-bit kernels' tables
  static constexpr bool kMaskedRows = true;  // rows narrower than a vector: masked loads, stores
  // Each vector is loaded once into a register. Left to itself, the compiler folds the load into
  // every instruction that reads the vector, so a kernel that reads its source three times (the
  // key's test, two halves of the arithmetic) loaded it three times, and the loads, not the
  // arithmetic, limited sprite-sized jobs.
  static V Load(const void* p) {
    V v = _mm512_loadu_si512(p);
    asm("" : "+v"(v));
    return v;
  }
  static void Store(void* p, V v) { _mm512_storeu_si512(p, v); }
  // The first n bytes of a vector (n < 64), loaded with the others zero, or stored; the bytes
  // past them are not touched, so a row's vector never reaches past the row.
  static __mmask64 FirstBytes(std::size_t n) { return _cvtu64_mask64((1ull << n) - 1); }
  static V LoadFirst(const void* p, __mmask64 bytes) {
    V v = _mm512_maskz_loadu_epi8(bytes, p);
    asm("" : "+v"(v));
    return v;
  }
  static void StoreFirst(void* p, __mmask64 bytes, V v) { _mm512_mask_storeu_epi8(p, bytes, v); }
  static V Zero() { return _mm512_setzero_si512(); }
  static V Set16(std::uint16_t x) { return _mm512_set1_epi16(static_cast<short>(x)); }
  static V Set32(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
  static V And(V a, V b) { return _mm512_and_si512(a, b); }
  static V AndNot(V a, V b) { return _mm512_andnot_si512(a, b); }  // ~a & b
  static V Or(V a, V b) { return _mm512_or_si512(a, b); }
  static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
  static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
  static V Avg16(V a, V b) { return _mm512_avg_epu16(a, b); }  // (a + b + 1) >> 1, unsigned
  static V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
  template <int k>
  static V Srl16(V a) {
    return _mm512_srli_epi16(a, k);
  }
  template <int k>
  static V Sll16(V a) {
    return _mm512_slli_epi16(a, k);
  }
  static V MulLo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
  static V AddSat8(V a, V b) { return _mm512_adds_epu8(a, b); }
  static V SubSat8(V a, V b) { return _mm512_subs_epu8(a, b); }
  // Per 32- or 16-bit lane: a where x & m has a bit set, else b; a test into a mask register
  // and one blend.
  static V WhereAny32(V x, V m, V a, V b) {
    return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(x, m), b, a);
  }
  static V WhereAny16(V x, V m, V a, V b) {
    return _mm512_mask_blend_epi16(_mm512_test_epi16_mask(x, m), b, a);
  }
  static V Min16(V a, V b) { return _mm512_min_epi16(a, b); }  // signed: the operands stay small
  static V SubSatU16(V a, V b) { return _mm512_subs_epu16(a, b); }
  static V Iota16() {
    return _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                            13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  }
  // table[index & 31] per word; the 64 words of lo and hi at index & 63.
  static V Permute16(V table, V index) { return _mm512_permutexvar_epi16(index, table); }
  static V Permute16x2(V lo, V index, V hi) { return _mm512_permutex2var_epi16(lo, index, hi); }
  static V Or3(V a, V b, V c) { return _mm512_ternarylogic_epi32(a, b, c, 0xFE); }
};

#define KV_FASTPATH_SET "avx512"
#define KV_FASTPATH_TRAITS Avx512
const FastPath kAvx512[] = {KV_FASTPATH_ROWS};

}  // namespace

// Only where the processor has AVX-512BW and DQ: this source is compiled for them, the rest is not.
FastPathTable Avx512FastPaths() {
  if (!kvplatform::ProcessorHas({kvplatform::CpuSet::Avx512BW, kvplatform::CpuSet::Avx512DQ}))
    return {};
  return {kAvx512, sizeof kAvx512 / sizeof kAvx512[0]};
}
}  // namespace KorvaneDrawSystem::kernels
