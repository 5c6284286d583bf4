// The pixel work behind the surface copies: fills, 1:1 and scaled copies, with or without a
// source colour key, on rows of 1 to 4 bytes per pixel. Rectangles are already clipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/wintypes.h"

namespace kvddraw {

struct PixelView {
  std::uint8_t* bits = nullptr;  // pixel (0, 0)
  std::ptrdiff_t pitch = 0;
  int width = 0, height = 0;
  int bytesPerPixel = 0;

  std::uint8_t* At(int x, int y) const {
    return bits + pitch * y + std::ptrdiff_t{x} * bytesPerPixel;
  }
};

// Source pixels whose value, masked, lies in [low, high] are not copied.
struct SourceKey {
  std::uint32_t low = 0, high = 0;
  std::uint32_t mask = 0xFFFFFFFFu;  // the format's significant bits
};

// Fills `r` with the raw value (its low bytesPerPixel bytes).
void FillPixels(const PixelView& dest, const RECT& r, std::uint32_t value);

// Copies the w × h block at (sx, sy) of src to (dx, dy) of dest. key may be null.
void CopyPixels(const PixelView& dest, int dx, int dy, const PixelView& src, int sx, int sy, int w,
                int h, const SourceKey* key);

// Scales `source` onto `dest` (nearest pixel: destination pixel x takes source column
// source.left + (x - dest.left) * sourceWidth / destWidth), writing only the part of dest that
// lies in `clip` (inside dest). key may be null.
void StretchPixels(const PixelView& destView, const RECT& dest, const RECT& clip,
                   const PixelView& srcView, const RECT& source, const SourceKey* key);

}  // namespace kvddraw
