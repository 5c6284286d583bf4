// The BMP file format: a strict reader (every header kind, bit depth, RLE and bit fields) that
// refuses damaged files with a clear message, and a writer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/streams.h"
#include "platform/graphics/raster.h"

namespace kvgraphics {

// Limits on any bitmap, whatever a file claims.
inline constexpr int kMaxBitmapSide = 1 << 15;
inline constexpr std::int64_t kMaxBitmapPixels = std::int64_t{1} << 26;

struct DecodedBmp {
  int width = 0;
  int height = 0;
  PixelLayout layout;
  std::ptrdiff_t pitch = 0;  // rows top-down, 4-byte aligned
  std::vector<std::uint8_t> pixels;
  std::vector<TPaletteEntry> palette;
};

// Reads one BMP from the stream's position. Raises Exception naming what is wrong.
DecodedBmp DecodeBmp(TStream& stream);
// Writes the pixels as a bottom-up BMP with a 40-byte header (bit fields where the masks are
// not the plain ones of their depth).
void EncodeBmp(const RasterPixels& pixels, TStream& stream);

}  // namespace kvgraphics
