/*
 * Translates between 8-bit RGB colours and the packed or palettised pixels of a raster. The
 * single-pixel path goes in two steps: ReadRaw and WriteRaw move the stored number, and the
 * layout's masks or the palette turn it into a colour or back. RowConverter is the bulk path for
 * direct-colour rows: For works out shifts and masks once as a plan, and Convert then applies it
 * to every pixel, with vector code first and scalar code for the columns left over. Coordinates
 * are not checked against the raster's size, so callers must keep them inside.
 */
#include "platform/graphics/pixel_codec.h"

#include <bit>
#include <climits>

#include "platform/core/diagnostics.h"

namespace {

// The bits set in a mask, in shifts and adds: masks are counted for every pixel packed or
// unpacked, and std::popcount is a library call wherever the build may not assume the processor's
// own instruction.
constexpr int BitCount(std::uint32_t v) {
  // Counts are summed in place, first in pairs of bits, then in fours, then in bytes; the
  // multiplication adds the four bytes into the top one. 0xF800 becomes 0xA400, 0x4100, 0x0500 and
  // at last 5.
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int>((v * 0x01010101u) >> 24);
}
static_assert(BitCount(0) == 0 && BitCount(0xF800) == 5 && BitCount(0xFFFFFFFFu) == 32 &&
              BitCount(0x80000001u) == 2);

}  // namespace

int PixelLayout::Depth() const {
  if (Palettised()) return BitsPerPixel;
  const int bits = BitCount(RedMask) + BitCount(GreenMask) + BitCount(BlueMask);
  // Both 16-bit layouts take two bytes a pixel, so only the masks tell them apart: 5-5-5 counts 15
  // bits, 5-6-5 counts 16.
  if (BitsPerPixel == 16) return bits <= 15 ? 15 : 16;
  return BitsPerPixel;
}

PixelLayout PixelLayout::ForDepth(int depth) {
  switch (depth) {
    case 1:
    case 4:
    case 8: return {depth, 0, 0, 0};
    case 15: return Masks(16, 0x7C00, 0x03E0, 0x001F);
    case 16: return Masks(16, 0xF800, 0x07E0, 0x001F);
    case 24: return Masks(24, 0xFF0000, 0x00FF00, 0x0000FF);
    // Any depth not listed above also gets the 32-bit layout.
    default: return Masks(32, 0xFF0000, 0x00FF00, 0x0000FF);
  }
}

PixelLayout PixelLayout::Masks(int bitsPerPixel, std::uint32_t red, std::uint32_t green,
                               std::uint32_t blue) {
  return {bitsPerPixel, red, green, blue};
}

namespace kvgraphics {

PackedChannel::PackedChannel(std::uint32_t mask) {
  // countr_zero of 0 is 32, too far to shift a 32-bit value, so an empty mask stops here.
  if (mask == 0) return;
  // Shift and count describe the channel fully only if the mask's bits are adjacent: 0x07E0 gives
  // shift 5 and 6 bits.
  shift = std::countr_zero(mask);
  bits = BitCount(mask);
}

std::uint32_t PackedChannel::Pack(std::uint8_t v) const {
  if (bits == 0) return 0;
  // The low bits are cut off, not rounded: for 5 bits, 255 becomes 31 and 135 becomes 16.
  if (bits <= 8) return (static_cast<std::uint32_t>(v) >> (8 - bits)) << shift;
  // Wide channels: replicate the byte into the lower bits so 255 maps to the maximum.
  std::uint32_t value = 0;
  for (int filled = 0; filled < bits;) {
    const int take = bits - filled >= 8 ? 8 : bits - filled;
    // For 10 bits, 255 goes in whole, then its top two bits follow: 255 * 4 + 3 = 1023, the
    // channel's maximum.
    value = (value << take) | (static_cast<std::uint32_t>(v) >> (8 - take));
    filled += take;
  }
  return value << shift;
}

std::uint8_t PackedChannel::Unpack(std::uint32_t pixel) const {
  if (bits == 0) return 0;
  // Shifting 1u by 32 is undefined, so a mask of all 32 bits gets its maximum directly.
  const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  const std::uint32_t v = (pixel >> shift) & max;
  if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
  // Bit replication: 5-bit 31 gives 255, 16 gives 132.
  std::uint32_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << bits) | v;
    filled += bits;
  }
  // The loop may overshoot eight bits, and the surplus is dropped at the low end: 5-bit 16
  // repeated is 528 in ten bits, and 528 >> 2 is 132.
  return static_cast<std::uint8_t>(out >> (filled - 8));
}

std::uint32_t PackRgb(const PixelLayout& layout, TRgb rgb) {
  // Bits outside the three masks come out as 0, the top byte of a ForDepth(32) pixel among them.
  return PackedChannel(layout.RedMask).Pack(rgb.r) | PackedChannel(layout.GreenMask).Pack(rgb.g) |
         PackedChannel(layout.BlueMask).Pack(rgb.b);
}

TRgb UnpackRgb(const PixelLayout& layout, std::uint32_t pixel) {
  return {PackedChannel(layout.RedMask).Unpack(pixel),
          PackedChannel(layout.GreenMask).Unpack(pixel),
          PackedChannel(layout.BlueMask).Unpack(pixel)};
}

// Compares by the sum of squared channel differences. On a tie the lowest index wins, and an empty
// palette gives 0.
int NearestPaletteIndex(std::span<const TPaletteEntry> palette, TRgb rgb) {
  int best = 0;
  int bestDistance = INT_MAX;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = palette[i].Red - rgb.r, dg = palette[i].Green - rgb.g,
              db = palette[i].Blue - rgb.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

std::uint32_t ReadRaw(const RasterPixels& px, int x, int y) {
  const std::uint8_t* row = px.Row(y);
  switch (px.Layout.BitsPerPixel) {
    // The leftmost pixel is the byte's highest bit: x = 10 reads byte 1 shifted right by 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    // Even columns are in the high half of the byte, odd ones in the low half.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu;
    case 8: return row[x];
    case 16: {
      const std::uint8_t* p = row + 2 * x;
      // The low byte comes first in memory, whatever the processor's byte order, and WriteRaw
      // stores it the same way.
      return p[0] | (p[1] << 8);
    }
    case 24: {
      const std::uint8_t* p = row + 3 * x;
      return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    default: {
      const std::uint8_t* p = row + 4 * x;
      return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
  }
}

void WriteRaw(const RasterPixels& px, int x, int y, std::uint32_t value) {
  std::uint8_t* row = px.Row(y);
  switch (px.Layout.BitsPerPixel) {
    case 1: {
      const int bit = 7 - (x & 7);
      // Only this pixel's bit is replaced. The neighbours are read and written back, so two
      // threads must not write pixels that share a byte.
      row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1 << bit)) | ((value & 1) << bit));
      return;
    }
    case 4: {
      const int shift = (x & 1) ? 0 : 4;
      row[x >> 1] =
          static_cast<std::uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((value & 0xF) << shift));
      return;
    }
    case 8: row[x] = static_cast<std::uint8_t>(value); return;
    case 16: {
      std::uint8_t* p = row + 2 * x;
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      return;
    }
    case 24: {
      std::uint8_t* p = row + 3 * x;
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      p[2] = static_cast<std::uint8_t>(value >> 16);
      return;
    }
    default: {
      std::uint8_t* p = row + 4 * x;
      p[0] = static_cast<std::uint8_t>(value);
      p[1] = static_cast<std::uint8_t>(value >> 8);
      p[2] = static_cast<std::uint8_t>(value >> 16);
      p[3] = static_cast<std::uint8_t>(value >> 24);
      return;
    }
  }
}

TRgb ReadRgb(const RasterPixels& px, int x, int y) {
  const std::uint32_t raw = ReadRaw(px, x, y);
  if (!px.Layout.Palettised()) return UnpackRgb(px.Layout, raw);
  // A palette may be shorter than the pixel values allow; an index past its end gives a default
  // TRgb instead of a read outside the palette.
  if (raw >= px.Palette.size()) return {};
  const TPaletteEntry& e = px.Palette[raw];
  return {e.Red, e.Green, e.Blue};
}

// The result is in the form WriteRaw stores: a packed pixel, or a palette index found by searching
// the entries.
std::uint32_t EncodeRgb(const RasterPixels& px, TRgb rgb) {
  if (!px.Layout.Palettised()) return PackRgb(px.Layout, rgb);
  return static_cast<std::uint32_t>(NearestPaletteIndex(px.Palette, rgb));
}

void WriteRgb(const RasterPixels& px, int x, int y, TRgb rgb) {
  WriteRaw(px, x, y, EncodeRgb(px, rgb));
}

}  // namespace kvgraphics

namespace kvgraphics {

namespace {

std::uint32_t LoadPixel(const std::uint8_t* p, int bytes) {
  std::uint32_t v = p[0] | (std::uint32_t{p[1]} << 8);
  // Exactly `bytes` bytes are touched, so the last 3-byte pixel of a row does not cause a read
  // beyond it.
  if (bytes >= 3) v |= std::uint32_t{p[2]} << 16;
  if (bytes == 4) v |= std::uint32_t{p[3]} << 24;
  return v;
}

void StorePixel(std::uint8_t* p, int bytes, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  if (bytes >= 3) p[2] = static_cast<std::uint8_t>(v >> 16);
  if (bytes == 4) p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

// Accepts only layouts where every channel can be moved by one shift and one mask; anything else
// gives nullopt.
std::optional<RowConverter> RowConverter::For(const PixelLayout& from, const PixelLayout& to) {
  if (from.Palettised() || to.Palettised()) return std::nullopt;
  Plan plan;
  plan.srcBytes = from.BitsPerPixel / 8;
  plan.destBytes = to.BitsPerPixel / 8;
  if ((plan.srcBytes != 3 && plan.srcBytes != 4) || plan.destBytes < 2 || plan.destBytes > 4)
    return std::nullopt;
  const PackedChannel src[3] = {PackedChannel(from.BlueMask), PackedChannel(from.GreenMask),
                                PackedChannel(from.RedMask)};
  const PackedChannel dst[3] = {PackedChannel(to.BlueMask), PackedChannel(to.GreenMask),
                                PackedChannel(to.RedMask)};
  // Stays true only if the destination has four bytes and each channel present fills a whole one,
  // so that a pixel can be made by moving bytes alone.
  bool bytesOnly = plan.destBytes == 4;
  for (int c = 0; c < 3; ++c) {
    // Unpack gives the source byte itself; Pack keeps its top `bits` bits at the shift.
    if (src[c].bits != 8 || src[c].shift % 8 != 0 || dst[c].bits > 8) return std::nullopt;
    if (dst[c].bits == 0) continue;
    // Positive means right, negative left. Red at 16 going to 5-6-5 gives 16 + 8 - 5 - 11 = 8,
    // then mask 0xF800; blue at 0 going to an 8-bit channel at 16 gives -16.
    plan.shift[c] = src[c].shift + 8 - dst[c].bits - dst[c].shift;
    plan.mask[c] = ((1u << dst[c].bits) - 1) << dst[c].shift;
    plan.srcByte[c] = src[c].shift / 8;
    plan.destShift[c] = dst[c].shift;
    plan.destBits[c] = dst[c].bits;
    if (dst[c].bits == 8 && dst[c].shift % 8 == 0) {
      plan.byteFrom[dst[c].shift / 8] = src[c].shift / 8;
    } else {
      bytesOnly = false;
    }
  }
  plan.bytesOnly = bytesOnly;
  // The vector forms run where the processor has them and KORVANE_DISABLE does not name them.
  plan.wide = HasRowConverterAvx512() && kvplatform::ImplementationEnabled("avx512");
  if (plan.wide) PlanRowAvx512(plan);
  plan.vector = HasRowConverterAvx2() && kvplatform::ImplementationEnabled("avx2");
  return RowConverter(plan);
}

namespace {

// The scalar form, with the pixel sizes fixed.
template <int srcBytes, int destBytes>
void ConvertScalar(const RowConverter::Plan& p, std::uint8_t* dest, const std::uint8_t* src,
                   int first, int count) {
  // A negative shift count is undefined, so each signed shift is split into a right and a left
  // one, of which at least one is 0.
  int right[3], left[3];
  for (int c = 0; c < 3; ++c) {
    right[c] = p.shift[c] > 0 ? p.shift[c] : 0;
    left[c] = p.shift[c] < 0 ? -p.shift[c] : 0;
  }
  for (int i = first; i < count; ++i) {
    const std::uint32_t v = LoadPixel(src + i * srcBytes, srcBytes);
    const std::uint32_t out = (((v >> right[0]) << left[0]) & p.mask[0]) |
                              (((v >> right[1]) << left[1]) & p.mask[1]) |
                              (((v >> right[2]) << left[2]) & p.mask[2]);
    StorePixel(dest + i * destBytes, destBytes, out);
  }
}

template <int srcBytes>
void ConvertFrom(const RowConverter::Plan& p, std::uint8_t* dest, const std::uint8_t* src,
                 int first, int count) {
  // Picks the destination size once per row, so the pixel loop has both sizes as constants. For
  // admits only 2, 3 and 4.
  switch (p.destBytes) {
    case 2: return ConvertScalar<srcBytes, 2>(p, dest, src, first, count);
    case 3: return ConvertScalar<srcBytes, 3>(p, dest, src, first, count);
    default: return ConvertScalar<srcBytes, 4>(p, dest, src, first, count);
  }
}

}  // namespace

void RowConverter::Convert(std::uint8_t* dest, const std::uint8_t* src, int count) const {
  // With a single row the pitches are only ever multiplied by 0.
  Convert(RowRun{dest, 0, src, 0, count, 1});
}

void RowConverter::Convert(const RowRun& run) const {
  // `done` counts the columns finished in every row of the run, not pixels in total, which is why
  // the scalar loop below starts each row at it.
  int done = plan_.wide ? ConvertRowAvx512(plan_, run) : 0;
  // AVX2 gets its turn only if the wider form converted nothing.
  if (done == 0 && plan_.vector) done = ConvertRowAvx2(plan_, run);
  if (done == run.count) return;
  for (int row = 0; row < run.rows; ++row) {
    std::uint8_t* dest = run.dest + row * run.destPitch;
    const std::uint8_t* src = run.src + row * run.srcPitch;
    if (plan_.srcBytes == 3) {
      ConvertFrom<3>(plan_, dest, src, done, run.count);
    } else {
      ConvertFrom<4>(plan_, dest, src, done, run.count);
    }
  }
}

}  // namespace kvgraphics
