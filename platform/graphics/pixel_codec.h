// Reading and writing single pixels of a raster in any layout, and the conversions between
// RGB and a layout's pixel values. The canvas, the bitmap loaders and the tests use these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/graphics/color.h"
#include "platform/graphics/raster.h"

namespace kvgraphics {

// A channel mask split into its shift and width.
struct PackedChannel {
  int shift = 0;
  int bits = 0;
  explicit PackedChannel(std::uint32_t mask);
  // Scales an 8-bit value to the channel and places it.
  std::uint32_t Pack(std::uint8_t v) const;
  // Extracts the channel and scales it to 8 bits (bit replication, so the maximum gives 255).
  std::uint8_t Unpack(std::uint32_t pixel) const;
};

// Pixel values of a direct-colour layout.
std::uint32_t PackRgb(const PixelLayout& layout, TRgb rgb);
TRgb UnpackRgb(const PixelLayout& layout, std::uint32_t pixel);

// The palette entry closest to a colour (squared distance; the first of equals wins).
int NearestPaletteIndex(std::span<const TPaletteEntry> palette, TRgb rgb);

// The stored value at (x, y): a palette index or a direct-colour pixel. No bounds check.
std::uint32_t ReadRaw(const RasterPixels& px, int x, int y);
void WriteRaw(const RasterPixels& px, int x, int y, std::uint32_t value);

// The pixel's colour, and writing a colour (palettised layouts take the nearest entry).
TRgb ReadRgb(const RasterPixels& px, int x, int y);
void WriteRgb(const RasterPixels& px, int x, int y, TRgb rgb);
// The value that WriteRgb would store, computed once for filling many pixels.
std::uint32_t EncodeRgb(const RasterPixels& px, TRgb rgb);

// A run of rows of pixels to convert: `rows` rows of `count` pixels, each row `destPitch` and
// `srcPitch` bytes below the one before; no row overlaps another or its source.
struct RowRun {
  std::uint8_t* dest = nullptr;
  std::ptrdiff_t destPitch = 0;
  const std::uint8_t* src = nullptr;
  std::ptrdiff_t srcPitch = 0;
  int count = 0;
  int rows = 1;
};

// Converts rows of pixels from one direct-colour layout to another with exactly the result of
// reading each pixel's colour and writing it (UnpackRgb, then PackRgb), at memory speed. It
// exists for the usual pairs: sources whose channels are whole bytes (24- and 32-bit pictures)
// into 16-, 24- or 32-bit layouts whose channels are at most 8 bits wide. Converting is
// thread-safe.
class RowConverter {
 public:
  // Each destination channel c (blue, green, red) is (v >> shift[c]) & mask[c] of the source
  // pixel v (a negative shift is to the left): the top destBits[c] bits of source byte
  // srcByte[c], placed at bit destShift[c] (mask 0 for a channel the destination lacks). When
  // every destination channel is a whole byte of a 4-byte pixel, destination byte k is source
  // byte byteFrom[k] (-1: zero) and bytesOnly is set.
  struct Plan {
    int srcBytes = 0, destBytes = 0;
    int shift[3] = {0, 0, 0};
    std::uint32_t mask[3] = {0, 0, 0};
    int srcByte[3] = {0, 0, 0}, destShift[3] = {0, 0, 0}, destBits[3] = {0, 0, 0};
    bool bytesOnly = false;
    int byteFrom[4] = {-1, -1, -1, -1};
    bool wide = false;    // ConvertRowAvx512 takes the first pixels of the pairs it has
    bool vector = false;  // else ConvertRowAvx2 does
    // The wide form's tables, made once with the plan (PlanRowAvx512). Its step converts 64
    // pixels from the srcBytes source vectors that hold them. For a 4-byte layout, table g takes
    // the step's pixels 16g to 16g + 15 from the source vectors that hold them; bytes whose bit
    // in keep is clear are zero. For a 2-byte layout, half h of the step (32 pixels) takes the
    // lanePermutes tables from table h * lanePermutes, each giving 16-bit lanes that carry a
    // channel's source byte in the high byte and maybe another's in the low byte; destination
    // channel k is (the lanes of its half's table laneTable[k] >> laneRight[k]) & laneMask[k].
    alignas(64) std::uint8_t permute[6][64] = {};
    std::uint64_t keep = 0;
    int lanePermutes = 0;
    int laneTable[3] = {0, 0, 0}, laneRight[3] = {0, 0, 0};
    std::uint16_t laneMask[3] = {0, 0, 0};
  };

  // The converter for the pair, or nullopt when it is not one of the pairs above.
  static std::optional<RowConverter> For(const PixelLayout& from, const PixelLayout& to);
  // Writes `count` pixels at `dest` from `count` pixels at `src`; the rows do not overlap.
  void Convert(std::uint8_t* dest, const std::uint8_t* src, int count) const;
  // Converts every row of the run, with the vector forms' set-up made once for all of them.
  void Convert(const RowRun& run) const;

 private:
  explicit RowConverter(const Plan& plan) : plan_(plan) {}
  Plan plan_;
};

// The vector forms of a planned conversion (AVX-512 with its byte permutes, AVX2): each
// converts the first pixels of every row of the run and answers how many it did; the rest go to
// the next form down, and finally pixel by pixel. Zero where the processor lacks the
// instructions or the form has no way for the pair.
int ConvertRowAvx512(const RowConverter::Plan& plan, const RowRun& run);
bool HasRowConverterAvx512();
// Fills the plan's tables for ConvertRowAvx512; only where HasRowConverterAvx512().
void PlanRowAvx512(RowConverter::Plan& plan);
int ConvertRowAvx2(const RowConverter::Plan& plan, const RowRun& run);
bool HasRowConverterAvx2();

}  // namespace kvgraphics
