/*
 * Checks how a colour becomes bytes in a raster, from a single value up to whole rows. Packing and
 * unpacking are compared with worked constants, then exercised through TCanvas on a TTestRaster,
 * whose raw pixels are read back without going through the canvas. Row conversion has no constants
 * of its own: its output must equal that of ReadRgb and WriteRgb run pixel by pixel. That last
 * test overrides which implementations may run and has to undo this once its loops are done.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/diagnostics.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/color.h"
#include "platform/graphics/pixel_codec.h"
#include "raster_fixture.h"

using kvgraphics::PackRgb;
using kvgraphics::UnpackRgb;

// A TColor keeps red in its lowest byte and blue in its third. So 0x808000 is green and blue at
// 128 with no red, and 8388863, which is 0x8000FF, has red 255 and blue 128.
TEST(Color, NamedColoursKeepTheFrameworkValues) {
  EXPECT_EQ(clRed, RGB(255, 0, 0));
  EXPECT_EQ(clTeal, 0x808000);
  EXPECT_EQ(clAqua, RGB(0, 255, 255));
  EXPECT_EQ(clFuchsia, 0xFF00FF);
  EXPECT_EQ(GetRValue(8388863), 255);
  EXPECT_EQ(GetBValue(8388863), 128);
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(192, 192, 192));
  EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(128, 128, 128));
  EXPECT_EQ(ColorToRGB(clBtnHighlight), clWhite);
  EXPECT_EQ(ColorToRGB(clYellow), clYellow);
}

struct PackCase {
  PixelLayout layout;
  TRgb rgb;
  std::uint32_t packed;
};

TEST(PixelCodec, PacksAndUnpacksEveryLayout) {
  // Narrowing drops low bits: 117, 222, 173 at five bits each become 14, 27, 21. Widening repeats
  // the high bits, so 255 in a ten-bit channel fills 0x3FF, where a bare shift by two would give
  // 0x3FC.
  const PackCase cases[] = {
      {PixelLayout::ForDepth(16), {255, 0, 0}, 0xF800},
      {PixelLayout::ForDepth(16), {0, 255, 0}, 0x07E0},
      {PixelLayout::ForDepth(16), {0, 0, 255}, 0x001F},
      {PixelLayout::ForDepth(16), {255, 255, 255}, 0xFFFF},
      {PixelLayout::ForDepth(16), {128, 128, 128}, 0x8410},
      {PixelLayout::ForDepth(15), {255, 0, 0}, 0x7C00},
      {PixelLayout::ForDepth(15), {0, 255, 0}, 0x03E0},
      {PixelLayout::ForDepth(15), {117, 222, 173}, (14u << 10) | (27u << 5) | 21u},
      {PixelLayout::ForDepth(24), {1, 2, 3}, 0x010203},
      {PixelLayout::ForDepth(32), {255, 0, 128}, 0xFF0080},
      {PixelLayout::Masks(32, 0xFF, 0xFF00, 0xFF0000), {255, 0, 128}, 0x8000FF},      // X8B8G8R8
      {PixelLayout::Masks(32, 0x3FF00000, 0xFFC00, 0x3FF), {255, 0, 0}, 0x3FF00000},  // 10 bits
      {PixelLayout::Masks(16, 0xF00, 0xF0, 0xF), {255, 255, 0}, 0xFF0},
  };
  for (const PackCase& c : cases) {
    EXPECT_EQ(PackRgb(c.layout, c.rgb), c.packed) << c.layout.RedMask;
  }
  // Full channels survive a round trip; narrow ones come back with their bits replicated.
  EXPECT_EQ(UnpackRgb(PixelLayout::ForDepth(16), 0xF800), (TRgb{255, 0, 0}));
  // Each channel of 0x4210 holds 16; repeating its top bits gives 16 * 8 + 16 / 4 = 132, not 128.
  EXPECT_EQ(UnpackRgb(PixelLayout::ForDepth(15), 0x4210), (TRgb{132, 132, 132}));
  EXPECT_EQ(UnpackRgb(PixelLayout::Masks(32, 0x3FF00000, 0xFFC00, 0x3FF), 0x3FF00000),
            (TRgb{255, 0, 0}));
  EXPECT_EQ(PixelLayout::ForDepth(15).Depth(), 15);
  EXPECT_EQ(PixelLayout::ForDepth(16).Depth(), 16);
}

TEST(PixelCodec, NearestPaletteEntry) {
  // Palette entries hold blue first, unlike TRgb, so {0, 0, 255, 0} is pure red and the nearest
  // match for (200, 10, 10).
  const TPaletteEntry palette[] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
  EXPECT_EQ(kvgraphics::NearestPaletteIndex(palette, {200, 10, 10}), 1);
  EXPECT_EQ(kvgraphics::NearestPaletteIndex(palette, {200, 200, 200}), 2);
  EXPECT_EQ(kvgraphics::NearestPaletteIndex(palette, {20, 20, 20}), 0);
}

// Drawing converts the colour to the target's packed format.
TEST(PixelCodec, CanvasFillsSixteenBitTargets) {
  struct Case {
    int depth;
    TColor color;
    std::uint32_t packed;
  } cases[] = {
      {16, clRed, 0xF800},
      {16, clLime, 0x07E0},
      {16, clBlue, 0x001F},
      {16, clWhite, 0xFFFF},
      {16, RGB(117, 222, 173), (14u << 11) | (55u << 5) | 21u},
      {15, clRed, 0x7C00},
      {15, clLime, 0x03E0},
      {15, clBlue, 0x001F},
      {15, clWhite, 0x7FFF},
      {15, clBtnFace, (24u << 10) | (24u << 5) | 24u},
  };
  for (const Case& c : cases) {
    // A new raster for each case starts zeroed, so a zero outside the rectangle proves that the
    // fill did not spill.
    TTestRaster raster(8, 4, PixelLayout::ForDepth(c.depth));
    TCanvas canvas(&raster);
    canvas.Brush()->SetColor(c.color);
    // Right and bottom edges are exclusive: columns 1 to 6 and rows 1 to 2 are painted, which
    // leaves out (7, 3).
    canvas.FillRect(TRect(1, 1, 7, 3));
    EXPECT_EQ(raster.Raw(3, 2), c.packed) << c.depth << " " << c.color;
    EXPECT_EQ(raster.Raw(0, 0), 0u);
    EXPECT_EQ(raster.Raw(7, 3), 0u);
    canvas.Pixels[0][0] = c.color;
    EXPECT_EQ(raster.Raw(0, 0), c.packed);
  }
}

TEST(RasterContract, CanvasHonoursOriginAndClip) {
  TTestRaster raster(20, 20, PixelLayout::ForDepth(32));
  // The origin is added to canvas coordinates, while the clip is already in raster coordinates.
  // The fill from (-3, -3) to (100, 100) becomes (2, 3) to (105, 106) and is then cut to the clip.
  raster.origin = {5, 6};
  raster.clip = {5, 6, 10, 12};  // a control of 5 × 6 at (5, 6)
  TCanvas canvas(&raster);
  canvas.Brush()->SetColor(clWhite);
  canvas.FillRect(TRect(-3, -3, 100, 100));
  EXPECT_EQ(raster.Raw(5, 6), 0xFFFFFFu);
  EXPECT_EQ(raster.Raw(9, 11), 0xFFFFFFu);
  EXPECT_EQ(raster.Raw(4, 6), 0u);
  EXPECT_EQ(raster.Raw(10, 11), 0u);
  EXPECT_EQ(raster.Raw(9, 12), 0u);
  EXPECT_EQ(raster.lastChanged, (RECT{5, 6, 10, 12}));
  EXPECT_EQ(canvas.ClipRect(), TRect(0, 0, 5, 6));
  EXPECT_EQ(canvas.GetPixel(0, 0), clWhite);
  // Canvas (5, 0) is raster (10, 6), which has memory behind it; the clip alone makes the answer
  // -1.
  EXPECT_EQ(canvas.GetPixel(5, 0), -1);  // outside the clip
}

// Row conversion gives what reading each pixel's colour and writing it gives, for every pair it
// takes, every row length around the vector groups, and with the vector form on and off.
TEST(PixelCodec, RowConversionMatchesPixelByPixel) {
  const PixelLayout sources[] = {PixelLayout::ForDepth(24), PixelLayout::ForDepth(32),
                                 PixelLayout::Masks(32, 0xFF, 0xFF00, 0xFF0000),
                                 PixelLayout::Masks(24, 0xFF, 0xFF00, 0xFF0000)};
  // Beyond the usual layouts these cover reversed channel order, a channel with no bits, masks
  // that leave the lowest seven bits unused, and unequal widths of 8, 8 and 2 bits.
  const PixelLayout targets[] = {PixelLayout::ForDepth(15),
                                 PixelLayout::ForDepth(16),
                                 PixelLayout::ForDepth(24),
                                 PixelLayout::ForDepth(32),
                                 PixelLayout::Masks(32, 0xFF, 0xFF00, 0xFF0000),
                                 PixelLayout::Masks(16, 0xF00, 0xF0, 0xF),
                                 PixelLayout::Masks(16, 0x1F, 0x7E0, 0xF800),
                                 PixelLayout::Masks(16, 0xF000, 0xE00, 0x180),
                                 PixelLayout::Masks(16, 0, 0x7E0, 0x1F),
                                 PixelLayout::Masks(32, 0x3FC00, 0x3FC, 0x3)};
  // The fixed seed makes a failure repeatable. Bytes are later taken from the top of each value,
  // since the low bits of such a generator repeat after short cycles.
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (const char* disabled : {"", "avx512", "avx512,avx2"}) {
    kvplatform::OverrideDisabledImplementations(disabled);
    for (const PixelLayout& from : sources)
      for (const PixelLayout& to : targets) {
        const auto rows = kvgraphics::RowConverter::For(from, to);
        ASSERT_TRUE(rows) << from.BitsPerPixel << " to " << to.RedMask;
        for (int count : {0,   1,   7,   8,   9,   10,  15,  16,  17,  18,  19,  31,  32,  33,
                          50,  63,  64,  65,  79,  80,  81,  95,  96,  97,  100, 111, 112, 113,
                          127, 128, 129, 143, 144, 145, 159, 160, 161, 191, 192, 193, 200, 480}) {
          // Three rows apart in memory: the first two converted as one run, the last alone,
          // ending where its buffer ends; the bytes between rows stay as they were.
          const int fb = from.BitsPerPixel / 8, tb = to.BitsPerPixel / 8;
          // For 7 pixels from 24 to 16 bits the pitches are 26 and 17, and src is 73 bytes long,
          // so its last pixel, at bytes 70 to 72, ends the buffer.
          const int srcPitch = count * fb + 5, destPitch = count * tb + 3;
          // want is copied after got is filled with 0xA5, so a stray write into the padding shows
          // up as a difference.
          std::vector<std::uint8_t> src(3 * srcPitch - 5), got(3 * destPitch, 0xA5), want = got;
          for (auto& b : src) b = static_cast<std::uint8_t>(next() >> 24);
          RasterPixels in{src.data(), srcPitch, count, 3, from, {}};
          RasterPixels out{want.data(), destPitch, count, 3, to, {}};
          for (int y = 0; y < 3; ++y)
            for (int x = 0; x < count; ++x)
              kvgraphics::WriteRgb(out, x, y, kvgraphics::ReadRgb(in, x, y));
          rows->Convert(kvgraphics::RowRun{got.data(), destPitch, src.data(), srcPitch, count, 2});
          rows->Convert(got.data() + 2 * destPitch, src.data() + 2 * srcPitch, count);
          EXPECT_EQ(got, want) << "from " << from.BitsPerPixel << "-bit " << from.RedMask << " to "
                               << to.BitsPerPixel << "-bit " << to.RedMask << ", " << count
                               << " pixels, KORVANE_DISABLE=" << disabled;
        }
      }
  }
  kvplatform::OverrideDisabledImplementations(std::nullopt);
  // For gives a false value for a pair it does not take, here a 16-bit source or a ten-bit target,
  // so the result must be tested before use.
  EXPECT_FALSE(kvgraphics::RowConverter::For(PixelLayout::ForDepth(16), PixelLayout::ForDepth(32)));
  EXPECT_FALSE(kvgraphics::RowConverter::For(PixelLayout::ForDepth(24),
                                             PixelLayout::Masks(32, 0x3FF00000, 0xFFC00, 0x3FF)));
}
