/*
 * Turns a raster into a complete PNG in memory and optionally stores it in a file. Pixels are read
 * one at a time as RGB, so palettised and direct-colour layouts take the same path. The filtered
 * rows are compressed as one zlib stream, then wrapped in length-prefixed, checksummed chunks.
 */
#include "platform/graphics/png.h"

#include <zlib.h>

#include "platform/core/exception.h"
#include "platform/core/streams.h"
#include "platform/graphics/pixel_codec.h"

namespace kvgraphics {

namespace {

// PNG integers are big-endian, so the top byte goes first: 258 becomes 0, 0, 1, 2.
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(std::vector<std::uint8_t>& out, const char type[4],
           const std::vector<std::uint8_t>& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  // The length counts the data alone, but the CRC also covers the type, so its start is remembered
  // here; an empty IEND still checksums four bytes.
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
  Put32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const RasterPixels& px) {
  // Each row: filter type 0, then red, green, blue.
  const std::size_t rowBytes = static_cast<std::size_t>(px.Width) * 3 + 1;
  std::vector<std::uint8_t> raw(rowBytes * px.Height);
  for (int y = 0; y < px.Height; ++y) {
    std::uint8_t* row = &raw[rowBytes * y];
    row[0] = 0;
    for (int x = 0; x < px.Width; ++x) {
      const TRgb c = ReadRgb(px, x, y);
      row[1 + 3 * x] = c.r;
      row[2 + 3 * x] = c.g;
      row[3 + 3 * x] = c.b;
    }
  }
  // This is the worst-case size; compress2 replaces it with the actual length, to which the buffer
  // is then cut.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    throw Exception("PNG compression failed");
  packed.resize(packedSize);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  Put32(header, static_cast<std::uint32_t>(px.Width));
  Put32(header, static_cast<std::uint32_t>(px.Height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter set, no interlace
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

void SavePng(TRasterTarget& target, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  {
    // The inner scope ends the access before the file is opened; nothing is marked changed, so
    // EndAccess receives an empty rectangle.
    RasterAccess access(target);
    bytes = EncodePng(access.Pixels());
  }
  TFileStream file(path, TFileMode::fmCreate);
  file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace kvgraphics
