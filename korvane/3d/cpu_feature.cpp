/*
 * Finds out whether the processor has 3DNow and stores the result in Has3DNow. ReadCpuid collects
 * raw answers through a probe, FeatureFrom interprets them without touching the processor, and
 * GetCpuFeature joins the two and keeps the answers.
 */
#include "korvane/3d/cpu_feature.h"

#include "korvane/3d/kv3dmath.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define KV3D_X86 1
#endif

namespace Korvane3DSystem {

CpuidAnswers ReadCpuid(const CpuidProbe& probe) {
  CpuidAnswers answers;
  // The answers stay all zero, which FeatureFrom reads as no feature.
  if (!probe.idFlagToggles()) return answers;
  answers.cpuidPresent = true;
  std::uint32_t regs[4] = {};
  probe.cpuid(1, regs);
  answers.standardEcx = regs[2];
  answers.standardEdx = regs[3];
  probe.cpuid(0x80000000u, regs);
  // Leaf 0x80000000 returns the highest extended leaf in eax, so a smaller value means the next
  // leaf must not be read.
  if (regs[0] >= 0x80000001u) {
    probe.cpuid(0x80000001u, regs);
    answers.extendedEax = regs[0];
    answers.extendedEdx = regs[3];
  }
  return answers;
}

int FeatureFrom(const CpuidAnswers& answers, CpuFeature feature) {
  switch (feature) {
    case CpuFeature::k3DNow:
      // The feature is bit 31, so the shift leaves just 0 or 1.
      return answers.cpuidPresent && (answers.extendedEdx >> 31) ? 1 : 0;
  }
  return 0;
}

namespace {

#ifdef KV3D_X86
// Whether bit 21 (the identification flag) of the flags register can be changed.
bool IdFlagToggles() {
  // Bit 21 is flipped, written to the flags and read back; the flags are then restored. The two
  // values differ in that bit only if the change held.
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

void Cpuid(std::uint32_t leaf, std::uint32_t regs[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(leaf, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}
#else
bool IdFlagToggles() { return false; }
void Cpuid(std::uint32_t, std::uint32_t regs[4]) { regs[0] = regs[1] = regs[2] = regs[3] = 0; }
#endif

}  // namespace

CpuidProbe ThisProcessor() { return {IdFlagToggles, Cpuid}; }

int GetCpuFeature(CpuFeature feature) {
  // Initialised on the first call, so later queries do not question the processor again.
  static const CpuidAnswers answers = ReadCpuid(ThisProcessor());
  return FeatureFrom(answers, feature);
}

void Detect3DNow() { Has3DNow = GetCpuFeature(CpuFeature::k3DNow) != 0; }

}  // namespace Korvane3DSystem
