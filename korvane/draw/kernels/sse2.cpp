// SSE2 forms of the kernels: 8 pixels of 16 bits or 4 of 32 bits per vector.
#include <emmintrin.h>

#include "korvane/draw/kernels/fastpath_list.h"

namespace KorvaneDrawSystem::kernels {
namespace {

struct Sse2 {
  using V = __m128i;
  static constexpr int kBytes = 16;
  static constexpr bool kWordTables = false;  // no word permutes: the parts
  static constexpr bool kMaskedRows = false;  // rows narrower than a vector: scalar
  static V Load(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
  static void Store(void* p, V v) { _mm_storeu_si128(static_cast<V*>(p), v); }
  static V Zero() { return _mm_setzero_si128(); }
  static V Set16(std::uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
  static V Set32(std::uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Avg16(V a, V b) { return _mm_avg_epu16(a, b); }  // (a + b + 1) >> 1, unsigned
  static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  template <int k>
  static V Srl16(V a) {
    return _mm_srli_epi16(a, k);
  }
  template <int k>
  static V Sll16(V a) {
    return _mm_slli_epi16(a, k);
  }
  static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V AddSat8(V a, V b) { return _mm_adds_epu8(a, b); }
  static V SubSat8(V a, V b) { return _mm_subs_epu8(a, b); }
  // Per 32- or 16-bit lane: a where x & m has a bit set, else b.
  static V WhereAny32(V x, V m, V a, V b) {
    const V none = _mm_cmpeq_epi32(And(x, m), Zero());
    return Or(And(none, b), AndNot(none, a));
  }
  static V WhereAny16(V x, V m, V a, V b) {
    const V none = _mm_cmpeq_epi16(And(x, m), Zero());
    return Or(And(none, b), AndNot(none, a));
  }
  static V Min16(V a, V b) { return _mm_min_epi16(a, b); }  // signed: the operands stay small
  static V SubSatU16(V a, V b) { return _mm_subs_epu16(a, b); }
};

// Both names have to be defined above the line that uses KV_FASTPATH_ROWS, because a macro's inner
// names are looked up where it is expanded.
#define KV_FASTPATH_SET "sse2"
#define KV_FASTPATH_TRAITS Sse2
const FastPath kSse2[] = {KV_FASTPATH_ROWS};

}  // namespace

// SSE2 is part of every x86-64 processor.
FastPathTable Sse2FastPaths() { return {kSse2, sizeof kSse2 / sizeof kSse2[0]}; }

}  // namespace KorvaneDrawSystem::kernels
