// The processor feature query behind Has3DNow: whether the processor has the identification
// instruction at all, and what its standard and extended leaves answer, read once per process.
// The reading is split from the processor so that a test can feed it any processor's answers.
// Thread contract: the cached answers are written once, on first use, by a thread-safe static.
#pragma once

#include <cstdint>
#include <functional>

namespace Korvane3DSystem {

enum class CpuFeature { k3DNow };

// What a processor answers, as far as the library keeps it.
struct CpuidAnswers {
  bool cpuidPresent = false;
  std::uint32_t standardEdx = 0;  // leaf 1 (kept, not used)
  std::uint32_t standardEcx = 0;
  std::uint32_t extendedEax = 0;  // leaf 0x80000001, or 0 when the processor has no such leaf
  std::uint32_t extendedEdx = 0;
};

// A processor to question: whether bit 21 of the flags register can be toggled, and one leaf's
// registers (eax, ebx, ecx, edx).
struct CpuidProbe {
  std::function<bool()> idFlagToggles;
  std::function<void(std::uint32_t leaf, std::uint32_t regs[4])> cpuid;
};

// Questions `probe`: without the identification flag nothing else is asked; leaf 0x80000001
// only when leaf 0x80000000 reports it (unsigned comparison).
CpuidAnswers ReadCpuid(const CpuidProbe& probe);
// The feature from a processor's answers: 1 when present, else 0.
int FeatureFrom(const CpuidAnswers& answers, CpuFeature feature);
// The running processor (answers 0 for everything off x86).
CpuidProbe ThisProcessor();

// The feature on the running processor, from answers read on the first query.
int GetCpuFeature(CpuFeature feature);
// Sets Has3DNow from GetCpuFeature.
void Detect3DNow();

}  // namespace Korvane3DSystem
