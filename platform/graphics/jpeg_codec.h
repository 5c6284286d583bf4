// libjpeg behind a C++-safe wall: its fatal errors jump back out of the library (never abort
// the process), everything it allocated is freed, and the caller gets an Exception.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/raster.h"

namespace kvgraphics {

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  bool progressive = false;
  std::vector<std::uint8_t> bgr;  // rows top-down, 3 bytes a pixel, no padding
};

// Decodes as libjpeg does, damaged data included (a cut file keeps the rows that arrived); CMYK
// and YCCK pictures come out as RGB. Raises Exception with libjpeg's reason for data it cannot
// decode, and for pictures too large or too slow to decode (see kMaxBitmapPixels and the work
// limits in the source).
DecodedJpeg DecodeJpeg(const std::uint8_t* data, std::size_t size);

struct JpegSettings {
  int quality = 90;
  bool progressive = false;
  bool grayscale = false;
};
std::vector<std::uint8_t> EncodeJpeg(const RasterPixels& pixels, const JpegSettings& settings);

}  // namespace kvgraphics
