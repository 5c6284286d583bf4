// How a public kernel finds the form it runs. The implementations form a chain, best first:
// AVX-512, then AVX2, then SSE2, then the scalar reference forms. For each kernel and the current
// kernel pixel format the first implementation in the chain that has a form for them is used, so
// a kernel that a vector set does not cover falls back to the next set down, and every kernel has
// at least its reference form. Every vector form gives exactly the reference result for every
// input.
//
// A set the processor lacks is not in the chain, nor is one that KORVANE_DISABLE names
// ("avx512", "avx2", "sse2"; see kvplatform::ImplementationEnabled), nor any vector set while
// SetFastPathsEnabled(false) is in force (tests and comparisons).
//
// Thread contract: the kernels, ActiveFastPath and the switches may be called from any thread;
// a switch takes effect for the kernel calls that start after it returns. SetKernelPixelFormat
// re-chooses the forms as well, but the format itself must not change while a kernel runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "korvane/draw/kernels/kernel_list.h"
#include "korvane/draw/kernels/kvblend.h"

namespace KorvaneDrawSystem::kernels {

// Every kernel of the list, in its order.
enum class KernelId : std::uint8_t {
#define KV_KERNEL_ID(id, ...) id,
  KV_BLEND_KERNELS(KV_KERNEL_ID, KV_KERNEL_ID)
#undef KV_KERNEL_ID
};
inline constexpr int kKernelCount = 0
#define KV_KERNEL_ONE(...) +1
    KV_BLEND_KERNELS(KV_KERNEL_ONE, KV_KERNEL_ONE)
#undef KV_KERNEL_ONE
    ;

// Pixel layouts that have vector forms of the generic kernels. X8R8G8B8 stands for every
// 4-byte format with 8-bit channels in the low three bytes, in any order. Any is the layout of
// the reference forms, which run on every format.
enum class KernelLayout : std::uint8_t { Other, X8R8G8B8, R5G6B5, X1R5G5B5, Any };

KernelLayout LayoutOf(const KernelFormat& format);

struct FastPath {
  const char* Name;  // "<impl>_<op>_<src>_<dst>", as "avx2_add16_r5g6b5_r5g6b5"
  KernelId Kernel;
  KernelLayout Layout;  // the kernel format it needs (16-bit kernels: their own layout)
  TKorvaneBlendProc Proc;
};

// The forms of one implementation. A plain record, so that a source compiled for a wider
// instruction set emits no inline function shared with the other sources: the linker could keep
// that source's copy and run it on a processor without the set.
struct FastPathTable {
  const FastPath* Entries = nullptr;
  std::size_t Count = 0;
};

// One link of the chain.
struct Implementation {
  const char* Name;  // as KORVANE_DISABLE names it
  FastPathTable Paths;
  const Implementation* Fallback;  // the next one down; null after the reference
};

// The chain in force now, from its best implementation down to the reference.
const Implementation& Chain();

// Every vector form this processor can run, whatever is switched off; for each kernel and
// layout the best comes first.
std::span<const FastPath> FastPaths();

// The scalar reference form of a kernel.
TKorvaneBlendProc ReferenceKernel(KernelId kernel);

// Switches the vector forms off (tests, comparisons) or on again (the default).
void SetFastPathsEnabled(bool enabled);
bool FastPathsEnabled();

// The vector form that the public kernel runs now, or null when it runs the reference form.
const FastPath* ActiveFastPath(KernelId kernel);

// Forms per instruction set, empty where the build or the processor has none; the reference
// forms, one per kernel in the list's order, each for every layout (KernelLayout::Any).
FastPathTable Avx512FastPaths();
FastPathTable Avx2FastPaths();
FastPathTable Sse2FastPaths();
FastPathTable ReferenceForms();

// Re-reads the switches and re-chooses the forms for the current kernel pixel format.
void SelectFastPaths();

}  // namespace KorvaneDrawSystem::kernels
