// The one probe of the processor: which instruction sets it has, read once for the process,
// and the identification instruction itself for a component that decodes its leaves.
//
// Every family of instruction-set forms (the blend kernels, the mixer, the pixel rows, the 3D
// math) builds its fallback chain the same way: a form is in the chain when ProcessorHas its
// sets and kvplatform::ImplementationEnabled (diagnostics.h) does not find its name in
// KORVANE_DISABLE. This header holds no inline code, so a source compiled for a wider
// instruction set may include it without lending its code to the others.
//
// Thread contract: any thread; the answers are read on first use and never change.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace kvplatform {

enum class CpuSet : std::uint8_t { Mmx, Sse2, Avx2, Avx512F, Avx512BW, Avx512DQ, Avx512VBMI };

// Whether the processor (and the system, for the wide registers) has every set in `sets`;
// false for every set off x86.
bool ProcessorHas(std::initializer_list<CpuSet> sets);

// Whether the processor has the identification instruction (on 32-bit x86 the flags
// register's ID bit toggles; always on x86-64; never off x86).
bool CpuidPresent();
// One leaf of it: eax, ebx, ecx, edx; zeros without the instruction.
void CpuidLeaf(std::uint32_t leaf, std::uint32_t regs[4]);

}  // namespace kvplatform
