// BMP reading. The whole file is read into memory first (bounded by the stream's size), then
// parsed with every offset checked, so a damaged file can only be refused, never overrun.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "platform/core/exception.h"
#include "platform/graphics/bmp_codec.h"
#include "platform/graphics/pixel_codec.h"

namespace kvgraphics {

namespace {

[[noreturn]] void Refuse(const std::string& why) {
  throw Exception("Bitmap image is not valid: " + why);
}

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitFields = 6
};

class ByteReader {
 public:
  explicit ByteReader(const std::vector<std::uint8_t>& data) : d_(data) {}
  std::size_t size() const { return d_.size(); }
  bool Has(std::size_t at, std::size_t n) const { return at <= d_.size() && n <= d_.size() - at; }
  std::uint8_t U8(std::size_t at) const {
    Need(at, 1);
    return d_[at];
  }
  std::uint16_t U16(std::size_t at) const {
    Need(at, 2);
    return d_[at] | (d_[at + 1] << 8);
  }
  std::uint32_t U32(std::size_t at) const {
    Need(at, 4);
    return d_[at] | (d_[at + 1] << 8) | (d_[at + 2] << 16) |
           (static_cast<std::uint32_t>(d_[at + 3]) << 24);
  }
  std::int32_t S32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  const std::uint8_t* At(std::size_t at) const { return d_.data() + at; }

 private:
  void Need(std::size_t at, std::size_t n) const {
    if (!Has(at, n)) Refuse("the file is truncated");
  }
  const std::vector<std::uint8_t>& d_;
};

struct BmpHeader {
  std::int64_t width = 0, height = 0;
  bool topDown = false;
  int bitCount = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t imageSize = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  bool os2v1 = false;
  std::size_t headerEnd = 0;  // file offset just after the header (and any separate masks)
};

bool ValidMask(std::uint32_t m) {
  if (m == 0) return false;
  const std::uint32_t shifted = m >> std::countr_zero(m);
  return (shifted & (shifted + 1)) == 0;  // one run of ones
}

BmpHeader ReadHeader(const ByteReader& r) {
  BmpHeader h;
  const std::uint32_t size = r.U32(14);
  const bool os2v2 =
      size >= 16 && size <= 64 && size % 4 == 0 && size != 40 && size != 52 && size != 56;
  if (size == 12) {
    h.os2v1 = true;
    h.width = r.U16(18);
    h.height = r.U16(20);
    h.bitCount = r.U16(24);
  } else if (size == 40 || size == 52 || size == 56 || size == 108 || size == 124 || os2v2) {
    h.width = r.S32(18);
    const std::int32_t height = r.S32(22);
    h.topDown = height < 0;
    h.height = height < 0 ? -static_cast<std::int64_t>(height) : height;
    h.bitCount = r.U16(28);
    if (size >= 20) h.compression = r.U32(30);
    if (size >= 24) h.imageSize = r.U32(34);
    if (size >= 40) h.colorsUsed = r.U32(46);
    if (os2v2 && h.compression != kRgb && h.compression != kRle8 && h.compression != kRle4)
      Refuse("OS/2 compression " + std::to_string(h.compression) + " is not supported");
  } else {
    Refuse("the header size " + std::to_string(size) + " is not a known one");
  }
  h.headerEnd = 14 + size;

  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    if (size >= 52) {
      for (int i = 0; i < 3; ++i) h.masks[i] = r.U32(54 + 4 * i);
    } else {
      for (int i = 0; i < 3; ++i) h.masks[i] = r.U32(h.headerEnd + 4 * i);
      h.headerEnd += h.compression == kAlphaBitFields ? 16 : 12;
    }
  }
  return h;
}

void CheckHeader(const BmpHeader& h) {
  if (h.width <= 0) Refuse("the width " + std::to_string(h.width) + " is not positive");
  if (h.height <= 0) Refuse("the height is zero");
  if (h.width > kMaxBitmapSide || h.height > kMaxBitmapSide ||
      h.width * h.height > kMaxBitmapPixels)
    Refuse("the size " + std::to_string(h.width) + " x " + std::to_string(h.height) +
           " is too large");
  switch (h.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: Refuse("the bit count " + std::to_string(h.bitCount) + " is not supported");
  }
  switch (h.compression) {
    case kRgb: break;
    case kRle8:
      if (h.bitCount != 8) Refuse("RLE8 needs 8 bits per pixel");
      break;
    case kRle4:
      if (h.bitCount != 4) Refuse("RLE4 needs 4 bits per pixel");
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (h.bitCount != 16 && h.bitCount != 32) Refuse("bit fields need 16 or 32 bits per pixel");
      break;
    case kJpeg: Refuse("embedded JPEG data is not supported");
    case kPng: Refuse("embedded PNG data is not supported");
    default: Refuse("the compression " + std::to_string(h.compression) + " is not supported");
  }
  if ((h.compression == kRle8 || h.compression == kRle4) && h.topDown)
    Refuse("a compressed bitmap cannot be top-down");
  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    const std::uint32_t limit = h.bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    for (std::uint32_t m : h.masks)
      if (!ValidMask(m) || (m & ~limit) != 0) Refuse("a colour mask is empty or broken");
    if ((h.masks[0] & h.masks[1]) || (h.masks[0] & h.masks[2]) || (h.masks[1] & h.masks[2]))
      Refuse("the colour masks overlap");
  }
}

PixelLayout LayoutOf(const BmpHeader& h) {
  if (h.bitCount <= 8) return PixelLayout::ForDepth(h.bitCount == 2 ? 4 : h.bitCount);
  if (h.compression == kBitFields || h.compression == kAlphaBitFields)
    return PixelLayout::Masks(h.bitCount, h.masks[0], h.masks[1], h.masks[2]);
  return PixelLayout::ForDepth(h.bitCount == 16 ? 15 : h.bitCount);
}

std::vector<TPaletteEntry> ReadPalette(const ByteReader& r, const BmpHeader& h,
                                       std::size_t offBits) {
  if (h.bitCount > 8) return {};
  const std::size_t entrySize = h.os2v1 ? 3 : 4;
  const std::size_t depthColors = std::size_t{1} << h.bitCount;
  // The colour count only says how much of the palette is used: a count beyond what the depth
  // can index, or beyond the entries that lie before the pixels (some writers store fewer), is
  // cut to what the file holds.
  std::size_t count = h.colorsUsed ? std::min<std::size_t>(h.colorsUsed, depthColors) : depthColors;
  const std::size_t room = offBits > h.headerEnd ? (offBits - h.headerEnd) / entrySize : 0;
  count = std::min(count, room);
  if (count == 0) Refuse("the palette is missing");
  if (!r.Has(h.headerEnd, count * entrySize)) Refuse("the palette overlaps the end of the file");
  std::vector<TPaletteEntry> palette(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = r.At(h.headerEnd + i * entrySize);
    palette[i] = {p[0], p[1], p[2], 0};
  }
  return palette;
}

void CheckIndex(std::uint32_t index, std::size_t paletteSize) {
  if (index >= paletteSize) Refuse("a pixel's colour index lies outside the palette");
}

std::size_t StoredPitch(const BmpHeader& h) {
  return ((static_cast<std::size_t>(h.width) * h.bitCount + 31) / 32) * 4;
}

void ReadUncompressed(const ByteReader& r, const BmpHeader& h, std::size_t offBits,
                      DecodedBmp& out) {
  const std::size_t srcPitch = StoredPitch(h);
  const RasterPixels to{out.pixels.data(), out.pitch,  out.width,
                        out.height,        out.layout, out.palette};
  for (int row = 0; row < out.height; ++row) {
    const std::uint8_t* src = r.At(offBits + srcPitch * (h.topDown ? row : out.height - 1 - row));
    std::uint8_t* dst = to.Row(row);
    if (h.bitCount == 2) {
      for (int x = 0; x < out.width; ++x) {
        const std::uint32_t index = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
        CheckIndex(index, out.palette.size());
        WriteRaw(to, x, row, index);
      }
      continue;
    }
    std::memcpy(dst, src, std::min<std::size_t>(srcPitch, static_cast<std::size_t>(out.pitch)));
    if (h.bitCount <= 8)
      for (int x = 0; x < out.width; ++x) CheckIndex(ReadRaw(to, x, row), out.palette.size());
  }
}

// RLE8 and RLE4: runs and literal groups within rows, end-of-line, end-of-bitmap and delta
// escapes. A run or literal group that passes the end of its row is cut there, as viewers do;
// pixels above the top row or a move that leaves the picture is an error; data that stops early
// leaves the rest of the picture at index 0.
void ReadRle(const ByteReader& r, const BmpHeader& h, std::size_t offBits, DecodedBmp& out) {
  const bool four = h.compression == kRle4;
  const RasterPixels to{out.pixels.data(), out.pitch,  out.width,
                        out.height,        out.layout, out.palette};
  std::size_t at = offBits;
  // The image-size field bounds the data when it is plausible; otherwise the file's end does.
  const std::size_t end =
      h.imageSize && r.Has(offBits, h.imageSize) ? offBits + h.imageSize : r.size();
  int x = 0, y = 0;  // y counts rows from the bottom, as the file stores them
  auto put = [&](std::uint32_t index) {
    if (y >= out.height) Refuse("an RLE run lies above the picture's top row");
    CheckIndex(index, out.palette.size());
    if (x >= out.width) return;  // past the end of its row: cut
    WriteRaw(to, x, out.height - 1 - y, index);
    ++x;
  };
  while (at + 2 <= end) {
    const std::uint8_t count = r.U8(at), value = r.U8(at + 1);
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 0xF : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
      continue;
    }
    if (value == 1) return;  // end of bitmap
    if (value == 2) {        // delta
      if (at + 2 > end) Refuse("an RLE delta is truncated");
      x += r.U8(at);
      y += r.U8(at + 1);
      at += 2;
      if (x > out.width || y > out.height || (y == out.height && x > 0))
        Refuse("an RLE delta moves past the picture");
      continue;
    }
    // A literal group of `value` pixels, padded to a 16-bit boundary.
    const std::size_t bytes = four ? (value + 1u) / 2 : value;
    if (at + bytes > end) Refuse("an RLE literal group is truncated");
    for (int i = 0; i < value; ++i) {
      const std::uint8_t b = r.U8(at + (four ? i / 2 : i));
      put(four ? ((i & 1) ? b & 0xF : b >> 4) : b);
    }
    at += (bytes + 1) & ~std::size_t{1};
  }
}

}  // namespace

DecodedBmp DecodeBmp(TStream& stream) {
  const std::int64_t start = stream.Position();
  const std::int64_t available = stream.Size() - start;
  if (available < 26) Refuse("the file is truncated");
  std::vector<std::uint8_t> data(static_cast<std::size_t>(available));
  stream.ReadBuffer(data.data(), available);
  ByteReader r(data);
  if (r.U8(0) != 'B' || r.U8(1) != 'M') Refuse("the signature is not BM");
  // The file-size field does not decide whether the picture loads; it only says where the
  // bitmap ends when something follows it in the stream.
  const std::uint32_t fileSize = r.U32(2);
  const std::size_t offBits = r.U32(10);

  BmpHeader h = ReadHeader(r);
  CheckHeader(h);
  if (offBits < h.headerEnd || offBits >= data.size())
    Refuse("the pixel data offset lies outside the file");
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  // Refuse what the file cannot back before allocating for it.
  if (!rle && !r.Has(offBits, StoredPitch(h) * static_cast<std::size_t>(h.height)))
    Refuse("the pixel data is truncated");

  DecodedBmp out;
  out.width = static_cast<int>(h.width);
  out.height = static_cast<int>(h.height);
  out.layout = LayoutOf(h);
  out.palette = ReadPalette(r, h, offBits);
  out.pitch = ((static_cast<std::ptrdiff_t>(out.width) * out.layout.BitsPerPixel + 31) / 32) * 4;
  if (rle) {
    // Compressed data expands at most 255 pixels per 2 bytes outside delta escapes; refuse a
    // claimed size out of all proportion to the data before allocating it.
    if (h.width * h.height > static_cast<std::int64_t>(data.size() - offBits) * 1024 + 65536)
      Refuse("the size is out of proportion to the compressed data");
  }
  out.pixels.assign(static_cast<std::size_t>(out.pitch) * out.height, 0);
  if (rle) ReadRle(r, h, offBits, out);
  else ReadUncompressed(r, h, offBits, out);
  // Leave the stream after the bitmap when the file says where that is.
  if (fileSize > offBits && fileSize <= data.size()) stream.SetPosition(start + fileSize);
  return out;
}

}  // namespace kvgraphics
