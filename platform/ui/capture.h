// Reading back what a window shows: its whole content (menu bar included) as RGB pixels or a
// PNG file. Works on every backend (screenshots of real windows, headless frame captures).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/wintypes.h"

namespace kvplatform::ui {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;          // width × height × 3, top row first
  std::uint32_t At(int x, int y) const {  // 0xRRGGBB
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
};

// The window's content; empty for a handle that names no window.
RgbImage CaptureWindow(HWND window);
// Writes CaptureWindow as a PNG file; false when the window is gone or the file cannot be written.
bool SaveWindowPng(HWND window, const std::string& pngPath);

}  // namespace kvplatform::ui
