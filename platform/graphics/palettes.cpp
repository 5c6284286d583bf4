/*
 * Builds a new colour table on each call; an entry's position is the pixel value that selects it.
 * A depth other than 1, 4 or 8 gives an empty table.
 */
#include "platform/graphics/palettes.h"

namespace kvgraphics {

namespace {
TPaletteEntry Entry(int r, int g, int b) {
  return {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r),
          0};
}
}  // namespace

std::vector<TPaletteEntry> DefaultPalette(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return {Entry(0, 0, 0), Entry(255, 255, 255)};
    case 4:
      return {Entry(0, 0, 0),       Entry(128, 0, 0),   Entry(0, 128, 0),   Entry(128, 128, 0),
              Entry(0, 0, 128),     Entry(128, 0, 128), Entry(0, 128, 128), Entry(128, 128, 128),
              Entry(192, 192, 192), Entry(255, 0, 0),   Entry(0, 255, 0),   Entry(255, 255, 0),
              Entry(0, 0, 255),     Entry(255, 0, 255), Entry(0, 255, 255), Entry(255, 255, 255)};
    case 8: {
      std::vector<TPaletteEntry> p;
      // Blue runs fastest, so a cube colour sits at index 36r + 6g + b.
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) p.push_back(Entry(r * 51, g * 51, b * 51));
      for (int i = 0; i < 40; ++i) {
        // Adding 20 rounds to nearest: step 1 gives 275 / 39 = 7, step 39 gives 255.
        const int v = (i * 255 + 20) / 39;
        p.push_back(Entry(v, v, v));
      }
      return p;
    }
    default: return {};
  }
}

}  // namespace kvgraphics
