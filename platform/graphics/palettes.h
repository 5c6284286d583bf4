// The palettes a palettised bitmap starts with, by bit depth.
#pragma once

#include <vector>

#include "platform/graphics/raster.h"

namespace kvgraphics {

// 1 bit: black and white; 4 bits: the sixteen standard colours; 8 bits: a 6×6×6 colour cube
// followed by 40 greys.
std::vector<TPaletteEntry> DefaultPalette(int bitsPerPixel);

}  // namespace kvgraphics
