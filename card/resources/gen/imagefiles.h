// Writing the card's pictures: Windows bitmaps (24-bit, and 16 colours with a palette) and a
// progressive JPEG through libjpeg.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "card/resources/gen/raster.h"

namespace cardgen {

struct Palette16 {
  std::array<std::array<std::uint8_t, 3>, 16> colours{};  // R G B
};

// Reduces the canvas to 16 colours: the `fixed` colours are kept exactly (the first of them is
// usually the background), the rest are found by k-means over the picture. Returns the palette
// and one index per pixel.
Palette16 Quantise16(const Canvas& c, const std::vector<Rgb>& fixed,
                     std::vector<std::uint8_t>& indices);

std::vector<std::uint8_t> EncodeBmp24(const Canvas& c);
std::vector<std::uint8_t> EncodeBmp4(int width, int height, const Palette16& palette,
                                     const std::vector<std::uint8_t>& indices);
std::vector<std::uint8_t> EncodeProgressiveJpeg(const Canvas& c, int quality);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace cardgen
