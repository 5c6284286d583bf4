/*
 * Serialises a raster into a BMP file image held in memory, then hands it to the stream in one
 * write. EncodeBmp works out the size of each part first, because the header states the file size
 * and pixel offset before those parts exist. The appends that follow must keep the same order and
 * sizes: headers, masks, palette, rows.
 */
#include <cstring>
#include <vector>

#include "platform/graphics/bmp_codec.h"

namespace kvgraphics {

namespace {

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A 16-bit BMP without masks is read as 5-5-5, so 5-6-5 pixels need bit fields.
bool PlainMasks(const PixelLayout& l) {
  return (l.BitsPerPixel == 16 && l == PixelLayout::ForDepth(15)) || (l.BitsPerPixel == 24) ||
         (l.BitsPerPixel == 32 && l == PixelLayout::ForDepth(32));
}

}  // namespace

void EncodeBmp(const RasterPixels& px, TStream& stream) {
  const PixelLayout& layout = px.Layout;
  const bool bitFields = !layout.Palettised() && !PlainMasks(layout);
  const std::size_t paletteBytes = layout.Palettised() ? px.Palette.size() * 4 : 0;
  const std::size_t maskBytes = bitFields ? 12 : 0;
  const std::size_t pitch =
      ((static_cast<std::size_t>(px.Width) * layout.BitsPerPixel + 31) / 32) * 4;
  const std::size_t imageBytes = pitch * static_cast<std::size_t>(px.Height);
  const std::size_t offBits = 14 + 40 + maskBytes + paletteBytes;

  std::vector<std::uint8_t> b;
  b.reserve(offBits + imageBytes);
  b.push_back('B');
  b.push_back('M');
  Put32(b, static_cast<std::uint32_t>(offBits + imageBytes));
  Put32(b, 0);
  Put32(b, static_cast<std::uint32_t>(offBits));
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(px.Width));
  // A positive height marks the rows as bottom-up, which the row loop below must match.
  Put32(b, static_cast<std::uint32_t>(px.Height));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(layout.BitsPerPixel));
  Put32(b, bitFields ? 3 : 0);
  Put32(b, static_cast<std::uint32_t>(imageBytes));
  Put32(b, 3780);  // 96 pixels per inch
  Put32(b, 3780);
  Put32(b, layout.Palettised() ? static_cast<std::uint32_t>(px.Palette.size()) : 0);
  Put32(b, 0);
  if (bitFields) {
    Put32(b, layout.RedMask);
    Put32(b, layout.GreenMask);
    Put32(b, layout.BlueMask);
  }
  for (const TPaletteEntry& e : px.Palette) {
    if (!layout.Palettised()) break;
    b.insert(b.end(), {e.Blue, e.Green, e.Red, 0});
  }
  // Three 24-bit pixels give rowBytes 9 and pitch 12; resize has already zeroed the 3 padding
  // bytes.
  const std::size_t rowBytes = (static_cast<std::size_t>(px.Width) * layout.BitsPerPixel + 7) / 8;
  for (int row = px.Height - 1; row >= 0; --row) {
    const std::size_t at = b.size();
    b.resize(at + pitch, 0);
    // A bitmap 0 pixels wide has no row to copy (nor a row address to copy from).
    if (rowBytes != 0) std::memcpy(b.data() + at, px.Row(row), rowBytes);
  }
  stream.Write(b.data(), static_cast<std::int64_t>(b.size()));
}

}  // namespace kvgraphics
