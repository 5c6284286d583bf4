// Reading and writing single pixels of a raster in any layout, and the conversions between
// RGB and a layout's pixel values. The canvas, the bitmap loaders and the tests use these.
#pragma once

#include <cstdint>
#include <span>

#include "platform/graphics/color.h"
#include "platform/graphics/raster.h"

namespace kvgraphics {

// A channel mask split into its shift and width.
struct TChannel {
  int shift = 0;
  int bits = 0;
  explicit TChannel(std::uint32_t mask);
  // Scales an 8-bit value to the channel and places it.
  std::uint32_t Pack(std::uint8_t v) const;
  // Extracts the channel and scales it to 8 bits (bit replication, so the maximum gives 255).
  std::uint8_t Unpack(std::uint32_t pixel) const;
};

// Pixel values of a direct-colour layout.
std::uint32_t PackRgb(const TPixelLayout& layout, TRgb rgb);
TRgb UnpackRgb(const TPixelLayout& layout, std::uint32_t pixel);

// The palette entry closest to a colour (squared distance; the first of equals wins).
int NearestPaletteIndex(std::span<const TPaletteEntry> palette, TRgb rgb);

// The stored value at (x, y): a palette index or a direct-colour pixel. No bounds check.
std::uint32_t ReadRaw(const TRasterPixels& px, int x, int y);
void WriteRaw(const TRasterPixels& px, int x, int y, std::uint32_t value);

// The pixel's colour, and writing a colour (palettised layouts take the nearest entry).
TRgb ReadRgb(const TRasterPixels& px, int x, int y);
void WriteRgb(const TRasterPixels& px, int x, int y, TRgb rgb);
// The value that WriteRgb would store, computed once for filling many pixels.
std::uint32_t EncodeRgb(const TRasterPixels& px, TRgb rgb);

}  // namespace kvgraphics
