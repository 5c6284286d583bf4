// PNG encoding of any raster (window captures, screenshots), written as 8-bit RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/raster.h"

namespace kvgraphics {

std::vector<std::uint8_t> EncodePng(const RasterPixels& pixels);
// Reads the target's pixels (one access) and writes the file; raises EFOpenError.
void SavePng(TRasterTarget& target, const std::string& path);

}  // namespace kvgraphics
