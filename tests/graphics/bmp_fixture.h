// Builds small BMP files in memory: any header kind, bit depth, compression, masks and palette.
#pragma once

#include <cstdint>
#include <vector>

struct BmpShape {
  int headerSize = 40;  // 12 (OS/2), 40, 108 (V4), 124 (V5)
  int width = 0;
  int height = 0;  // negative: top-down
  int bitCount = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;    // red, green, blue for bit fields
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  std::vector<std::uint8_t> pixels;    // as stored in the file
  std::int64_t fileSizeDelta = 0;      // added to the honest file size field
  int planes = 1;
  std::uint32_t colorsUsed = 0xFFFFFFFF;  // default: the palette's size
  std::uint32_t imageSize = 0xFFFFFFFF;   // default: the pixels' size
  std::int32_t resolution = 2835;         // pixels per metre, both ways
};

inline std::vector<std::uint8_t> MakeBmp(const BmpShape& s) {
  std::vector<std::uint8_t> b;
  auto put16 = [&](std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const bool os2 = s.headerSize == 12;
  const bool separateMasks = s.headerSize == 40 && !s.masks.empty();
  const std::size_t paletteBytes = s.palette.size() * (os2 ? 3 : 4);
  const std::size_t off = 14 + s.headerSize + (separateMasks ? 12 : 0) + paletteBytes;
  b.push_back('B');
  b.push_back('M');
  put32(static_cast<std::uint32_t>(off + s.pixels.size() + s.fileSizeDelta));
  put32(0);
  put32(static_cast<std::uint32_t>(off));
  put32(static_cast<std::uint32_t>(s.headerSize));
  if (os2) {
    put16(static_cast<std::uint32_t>(s.width));
    put16(static_cast<std::uint32_t>(s.height));
    put16(static_cast<std::uint32_t>(s.planes));
    put16(static_cast<std::uint32_t>(s.bitCount));
  } else {
    put32(static_cast<std::uint32_t>(s.width));
    put32(static_cast<std::uint32_t>(s.height));
    put16(static_cast<std::uint32_t>(s.planes));
    put16(static_cast<std::uint32_t>(s.bitCount));
    put32(s.compression);
    put32(s.imageSize == 0xFFFFFFFF ? static_cast<std::uint32_t>(s.pixels.size()) : s.imageSize);
    put32(static_cast<std::uint32_t>(s.resolution));
    put32(static_cast<std::uint32_t>(s.resolution));
    put32(s.colorsUsed == 0xFFFFFFFF ? static_cast<std::uint32_t>(s.palette.size()) : s.colorsUsed);
    put32(0);
    if (s.headerSize > 40) {
      for (int i = 0; i < 3; ++i) put32(i < static_cast<int>(s.masks.size()) ? s.masks[i] : 0);
      while (b.size() < 14u + s.headerSize) b.push_back(0);
    } else if (separateMasks) {
      for (std::uint32_t m : s.masks) put32(m);
    }
  }
  for (std::uint32_t c : s.palette) {
    b.push_back(c & 0xFF);
    b.push_back((c >> 8) & 0xFF);
    b.push_back((c >> 16) & 0xFF);
    if (!os2) b.push_back(0);
  }
  b.insert(b.end(), s.pixels.begin(), s.pixels.end());
  return b;
}
