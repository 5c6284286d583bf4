/*
 * Questions a processor through a replaceable probe, keeps the answers, and derives feature flags
 * from them without asking again.
 */
#include "korvane/3d/cpu_feature.h"

#include "korvane/3d/kv3dmath.h"
#include "platform/core/cpu.h"

namespace Korvane3DSystem {

CpuidAnswers ReadCpuid(const CpuidProbe& probe) {
  CpuidAnswers answers;
  if (!probe.idFlagToggles()) return answers;
  answers.cpuidPresent = true;
  // The same four registers are reused, so each answer is copied out before the next question.
  std::uint32_t regs[4] = {};
  probe.cpuid(1, regs);
  answers.standardEcx = regs[2];
  answers.standardEdx = regs[3];
  probe.cpuid(0x80000000u, regs);
  // Leaf 0x80000000 returns the highest extended leaf in eax; below 0x80000001 the extended fields
  // stay 0 and the feature reads as absent.
  if (regs[0] >= 0x80000001u) {
    probe.cpuid(0x80000001u, regs);
    answers.extendedEax = regs[0];
    answers.extendedEdx = regs[3];
  }
  return answers;
}

int FeatureFrom(const CpuidAnswers& answers, CpuFeature feature) {
  switch (feature) {
    case CpuFeature::k3DNow: return answers.cpuidPresent && (answers.extendedEdx >> 31) ? 1 : 0;
  }
  return 0;
}

CpuidProbe ThisProcessor() { return {kvplatform::CpuidPresent, kvplatform::CpuidLeaf}; }

int GetCpuFeature(CpuFeature feature) {
  static const CpuidAnswers answers = ReadCpuid(ThisProcessor());
  return FeatureFrom(answers, feature);
}

void Detect3DNow() { Has3DNow = GetCpuFeature(CpuFeature::k3DNow) != 0; }

}  // namespace Korvane3DSystem
