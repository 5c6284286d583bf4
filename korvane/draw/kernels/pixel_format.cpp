/*
 * Holds the process-wide pixel format and MMX flag; setting the format also re-chooses the
 * kernels' forms to suit its layout.
 */
#include "korvane/draw/kernels/fastpath.h"

#include "platform/core/cpu.h"

namespace KorvaneDrawSystem {
namespace {
KernelFormat g_format;
bool g_mmx = false;
}  // namespace

void SetKernelPixelFormat(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask,
                          int bytesPerPixel) {
  g_format.RedMask = redMask;
  g_format.GreenMask = greenMask;
  g_format.BlueMask = blueMask;
  g_format.ColorMask = redMask | greenMask | blueMask;
  g_format.OtherMask = ~g_format.ColorMask;
  g_format.PixelStep = bytesPerPixel;
  // Comes last because the choice reads g_format back through KernelPixelFormat; run earlier, it
  // would pick forms for the previous masks.
  kernels::SelectFastPaths();
}

const KernelFormat& KernelPixelFormat() { return g_format; }

void DetectMmx() {
  if (kvplatform::ProcessorHas({kvplatform::CpuSet::Mmx})) g_mmx = true;
}

bool HasMmx() { return g_mmx; }

}  // namespace KorvaneDrawSystem
