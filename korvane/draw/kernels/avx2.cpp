// AVX2 forms of the kernels: 16 pixels of 16 bits or 8 of 32 bits per vector.
#include <immintrin.h>

#include "korvane/draw/kernels/fastpath_list.h"
#include "platform/core/cpu.h"

namespace KorvaneDrawSystem::kernels {
namespace {

struct Avx2 {
  using V = __m256i;
  static constexpr int kBytes = 32;
  static constexpr bool kWordTables = false;  // no word permutes: the parts
  static constexpr bool kMaskedRows = false;  // rows narrower than a vector: scalar
  static V Load(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
  static void Store(void* p, V v) { _mm256_storeu_si256(static_cast<V*>(p), v); }
  static V Zero() { return _mm256_setzero_si256(); }
  static V Set16(std::uint16_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  static V Set32(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }  // ~a & b
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Avg16(V a, V b) { return _mm256_avg_epu16(a, b); }  // (a + b + 1) >> 1, unsigned
  static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  template <int k>
  static V Srl16(V a) {
    return _mm256_srli_epi16(a, k);
  }
  template <int k>
  static V Sll16(V a) {
    return _mm256_slli_epi16(a, k);
  }
  static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static V AddSat8(V a, V b) { return _mm256_adds_epu8(a, b); }
  static V SubSat8(V a, V b) { return _mm256_subs_epu8(a, b); }
  // Per 32- or 16-bit lane: a where x & m has a bit set, else b.
  static V WhereAny32(V x, V m, V a, V b) {
    const V none = _mm256_cmpeq_epi32(And(x, m), Zero());
    return Or(And(none, b), AndNot(none, a));
  }
  static V WhereAny16(V x, V m, V a, V b) {
    const V none = _mm256_cmpeq_epi16(And(x, m), Zero());
    return Or(And(none, b), AndNot(none, a));
  }
  static V Min16(V a, V b) { return _mm256_min_epi16(a, b); }  // signed: the operands stay small
  static V SubSatU16(V a, V b) { return _mm256_subs_epu16(a, b); }
};

#define KV_FASTPATH_SET "avx2"
#define KV_FASTPATH_TRAITS Avx2
const FastPath kAvx2[] = {KV_FASTPATH_ROWS};

}  // namespace

// Only where the processor has AVX2: this source is compiled for it, the rest is not.
FastPathTable Avx2FastPaths() {
  if (!kvplatform::ProcessorHas({kvplatform::CpuSet::Avx2})) return {};
  return {kAvx2, sizeof kAvx2 / sizeof kAvx2[0]};
}
}  // namespace KorvaneDrawSystem::kernels
