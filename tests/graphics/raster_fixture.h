// A plain memory raster with any layout, origin and clip: stands in for a window's
// framebuffer or a surface in the canvas tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/pixel_codec.h"
#include "platform/graphics/raster.h"

class TTestRaster : public TRasterTarget {
 public:
  TTestRaster(int width, int height, PixelLayout layout)
      : layout_(layout), width_(width), height_(height) {
    pitch_ = ((static_cast<std::ptrdiff_t>(width) * layout.BitsPerPixel + 31) / 32) * 4;
    bytes_.assign(static_cast<std::size_t>(pitch_) * height, 0);
  }
  RasterPixels BeginAccess() override {
    ++accesses;
    return {bytes_.data(), pitch_, width_, height_, layout_, {}};
  }
  void EndAccess(const RECT& changed) override { lastChanged = changed; }
  RECT ClipRect() const override { return clip; }
  POINT Origin() const override { return origin; }

  std::uint32_t Raw(int x, int y) {
    return kvgraphics::ReadRaw({bytes_.data(), pitch_, width_, height_, layout_, {}}, x, y);
  }

  RECT clip{-100000, -100000, 100000, 100000};
  POINT origin{};
  RECT lastChanged{};
  int accesses = 0;

 private:
  PixelLayout layout_;
  int width_, height_;
  std::ptrdiff_t pitch_ = 0;
  std::vector<std::uint8_t> bytes_;
};
