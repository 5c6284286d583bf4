// Vector forms of the kernels, kept in a table beside the scalar reference forms. A public
// kernel runs the vector form chosen for the current kernel pixel format and processor, or the
// reference form when there is none or fast paths are switched off. Every vector form gives
// exactly the reference result for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "korvane/draw/kernels/kvblend.h"

namespace KorvaneDrawSystem::kernels {

// The eighteen kernels: the ten generic ones, then the 5-5-5 and 5-6-5 16-bit ones.
enum class TKernelId : std::uint8_t {
  Alpha, AlphaKey, Add, AddKey, InvSub, InvSubKey, Sub, SubKey, AddColor, MulColor,
  Alpha555, Add555, InvSub555, Sub555,
  Alpha565, Add565, InvSub565, Sub565,
};
inline constexpr int kKernelCount = 18;

// Pixel layouts that have vector forms of the generic kernels. X8R8G8B8 stands for every
// 4-byte format with 8-bit channels in the low three bytes, in any order.
enum class TKernelLayout : std::uint8_t { Other, X8R8G8B8, R5G6B5, X1R5G5B5 };

TKernelLayout LayoutOf(const TKernelPixelFormat& format);

struct TKernelFastPath {
  const char* Name;  // "<impl>_<op>_<src>_<dst>", as "avx2_add16_r5g6b5_r5g6b5"
  TKernelId Kernel;
  TKernelLayout Layout;  // the kernel format it needs (16-bit kernels: their own layout)
  TKorvaneBlendProc Proc;
};

// Every vector form this processor can run; for each kernel and layout the best comes first.
std::span<const TKernelFastPath> FastPaths();

// The scalar reference form of a kernel.
TKorvaneBlendProc ReferenceKernel(TKernelId kernel);

// Switches the vector forms off (tests, comparisons) or on again (the default).
void SetFastPathsEnabled(bool enabled);
bool FastPathsEnabled();

// The vector form that the public kernel runs now, or null when it runs the reference form.
const TKernelFastPath* ActiveFastPath(TKernelId kernel);

// Vector forms per instruction set (empty where the build has none). A plain record, so that a
// source compiled for a wider instruction set emits no inline function shared with the other
// sources: the linker could keep that source's copy and run it on a processor without the set.
struct TKernelFastPathTable {
  const TKernelFastPath* Entries = nullptr;
  std::size_t Count = 0;
};
TKernelFastPathTable Avx2FastPaths();
TKernelFastPathTable Sse2FastPaths();

// Re-chooses the active vector forms (after a format change or a switch).
void SelectFastPaths();

}  // namespace KorvaneDrawSystem::kernels
