/*
 * Reads a window's framebuffer back: CaptureWindow decodes each pixel itself through the channel
 * masks and Expand, while SaveWindowPng passes the same pixels through RasterOf and the PNG
 * encoder.
 */
#include "platform/ui/capture.h"

#include "platform/core/exception.h"
#include "platform/core/streams.h"
#include "platform/graphics/png.h"
#include "platform/graphics/raster.h"
#include "platform/ui/window_system.h"

namespace kvplatform::ui {
namespace {

// Scales a channel's field to 0..255, where adding max / 2 rounds to the nearest: with mask
// 0xF800, value 0x8000 gives field 16 of 31, and (16 * 255 + 15) / 31 = 132.
std::uint8_t Expand(std::uint32_t value, std::uint32_t mask) {
  // Without a set bit the loop below would have nothing to stop at.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>((((value & mask) >> shift) * 255 + max / 2) / max);
}

}  // namespace

RgbImage CaptureWindow(HWND handle) {
  RgbImage image;
  NativeWindow* window = NativeWindow::FromHandle(handle);
  if (!window) return image;
  const Framebuffer fb = window->Pixels();
  image.width = fb.width;
  image.height = fb.height;
  image.rgb.resize(static_cast<std::size_t>(fb.width) * fb.height * 3);
  std::uint8_t* out = image.rgb.data();
  for (int y = 0; y < fb.height; ++y) {
    const std::uint8_t* row = fb.pixels + static_cast<std::ptrdiff_t>(y) * fb.pitch;
    for (int x = 0; x < fb.width; ++x) {
      std::uint32_t v = 0;
      // Assembling the bytes low first gives the same value on any host and reads just three bytes
      // for a 24-bit pixel.
      for (int b = 0; b < fb.format.bytesPerPixel; ++b)
        v |= std::uint32_t{row[x * fb.format.bytesPerPixel + b]} << (8 * b);
      *out++ = Expand(v, fb.format.redMask);
      *out++ = Expand(v, fb.format.greenMask);
      *out++ = Expand(v, fb.format.blueMask);
    }
  }
  return image;
}

bool SaveWindowPng(HWND handle, const std::string& pngPath) {
  NativeWindow* window = NativeWindow::FromHandle(handle);
  if (!window) return false;
  try {
    const std::vector<std::uint8_t> png = kvgraphics::EncodePng(RasterOf(window->Pixels()));
    TMemoryStream stream(png);
    stream.SaveToFile(pngPath);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace kvplatform::ui
