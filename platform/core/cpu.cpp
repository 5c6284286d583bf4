#include "platform/core/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define KV_CPU_X86 1
#endif

namespace kvplatform {
namespace {

#ifdef KV_CPU_X86
// Whether bit 21 (the identification flag) of the flags register can be changed.
bool IdFlagToggles() {
  // Flips the bit, loads the flags, reads them back and then restores the original value. If the
  // flip holds, 0x246 reads back as 0x200246 and the difference is 0x200000; if not, the
  // difference is zero.
  unsigned long before = 0, after = 0;
  // On x86-64 the pushes step below the red zone the compiler may keep locals in.
  __asm__ volatile(
#ifdef __x86_64__
      "sub $128, %%rsp\n\t"
#endif
      "pushf\n\t"
      "pop %0\n\t"
      "mov %0, %1\n\t"
      "xor $0x200000, %1\n\t"
      "push %1\n\t"
      "popf\n\t"
      "pushf\n\t"
      "pop %1\n\t"
      "push %0\n\t"
      "popf\n\t"
#ifdef __x86_64__
      "add $128, %%rsp\n\t"
#endif
      : "=&r"(before), "=&r"(after)
      :
      : "cc");
  return ((before ^ after) & 0x200000ul) != 0;
}

void ReadLeaf(std::uint32_t leaf, std::uint32_t regs[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(leaf, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}

// The enumerator's value is the bit position, so it must stay below 32.
std::uint32_t Bit(CpuSet set) { return 1u << static_cast<unsigned>(set); }

std::uint32_t Probe() {
  __builtin_cpu_init();
  std::uint32_t sets = 0;
  const auto add = [&sets](CpuSet set, bool has) { sets |= has ? Bit(set) : 0; };
  add(CpuSet::Mmx, __builtin_cpu_supports("mmx"));
  add(CpuSet::Sse2, __builtin_cpu_supports("sse2"));
  add(CpuSet::Avx2, __builtin_cpu_supports("avx2"));
  add(CpuSet::Avx512F, __builtin_cpu_supports("avx512f"));
  add(CpuSet::Avx512BW, __builtin_cpu_supports("avx512bw"));
  add(CpuSet::Avx512DQ, __builtin_cpu_supports("avx512dq"));
  add(CpuSet::Avx512VBMI, __builtin_cpu_supports("avx512vbmi"));
  return sets;
}
#else
bool IdFlagToggles() { return false; }
void ReadLeaf(std::uint32_t, std::uint32_t regs[4]) { regs[0] = regs[1] = regs[2] = regs[3] = 0; }
std::uint32_t Bit(CpuSet set) { return 1u << static_cast<unsigned>(set); }
std::uint32_t Probe() { return 0; }
#endif

}  // namespace

// True only if every listed set is present, and so true for an empty list.
bool ProcessorHas(std::initializer_list<CpuSet> sets) {
  static const std::uint32_t present = Probe();
  for (CpuSet set : sets)
    if (!(present & Bit(set))) return false;
  return true;
}

bool CpuidPresent() {
  static const bool present = IdFlagToggles();
  return present;
}

// Executing cpuid on a processor without it would fault, so the leaf is read only after the flag
// test and is otherwise all zeros.
void CpuidLeaf(std::uint32_t leaf, std::uint32_t regs[4]) {
  if (CpuidPresent()) {
    ReadLeaf(leaf, regs);
  } else {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
  }
}

}  // namespace kvplatform
