/*
 * Holds the one pixel format and MMX flag shared by the kernels; setting a format derives its
 * combined masks, then reselects the fast paths.
 */
#include "korvane/draw/kernels/fastpath.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace KorvaneDrawSystem {
namespace {
TKernelPixelFormat g_format;
bool g_mmx = false;
}  // namespace

void SetKernelPixelFormat(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask,
                          int bytesPerPixel) {
  g_format.RedMask = redMask;
  g_format.GreenMask = greenMask;
  g_format.BlueMask = blueMask;
  g_format.ColorMask = redMask | greenMask | blueMask;
  // Bits the blends keep from the destination: 5-5-5 masks give 0xFFFF8000.
  g_format.OtherMask = ~g_format.ColorMask;
  g_format.PixelStep = bytesPerPixel;
  // Last, so selection runs with every field already updated.
  kernels::SelectFastPaths();
}

const TKernelPixelFormat& KernelPixelFormat() { return g_format; }

void DetectMmx() {
#if defined(__x86_64__) || defined(__i386__)
  // __get_cpuid checks that CPUID exists (the flags register's ID bit on 32-bit x86) first.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // A failed query leaves the flag unchanged, initially false.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 23))) g_mmx = true;
#endif
}

bool HasMmx() { return g_mmx; }

}  // namespace KorvaneDrawSystem
