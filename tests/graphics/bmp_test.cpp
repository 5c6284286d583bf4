/*
 * Checks TBitmap's BMP loading and saving, its pixel access, and its behaviour on resize, format
 * change and failure. BmpShape descriptions become file bytes through MakeBmp, Load feeds them to
 * a bitmap from a memory stream, and PixelAt reads the result back through the canvas. GoodCases
 * is shared: the loading test walks the whole list, while two other tests pick entries by index,
 * so its order matters. The tests for damaged input look at the error message and also at what the
 * bitmap still holds afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocation_watch.h"
#include "bmp_fixture.h"
#include "platform/core/exception.h"
#include "platform/core/failure.h"
#include "platform/core/resources.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/pixel_codec.h"

namespace {

struct Probe {
  int x, y;
  TColor color;
};

// A file to build and what loading it must give. Probes use picture coordinates, with y = 0 at the
// top, whatever order the file stores its rows in.
struct GoodCase {
  const char* name;
  BmpShape shape;
  TPixelFormat format;
  std::vector<Probe> probes;
};

// Takes the bitmap by non-const reference because it goes through the canvas. The index order is
// column first, then row.
TColor PixelAt(TBitmap& b, int x, int y) { return b.Canvas()->Pixels[x][y]; }

// Lets exceptions from the loader pass through, since the callers assert on them.
void Load(TBitmap& b, const std::vector<std::uint8_t>& bytes) {
  TMemoryStream stream(bytes);
  b.LoadFromStream(stream);
}

// Palette entries for BmpShape, written 0xRRGGBB. The cl constants and RGB() keep red in the low
// byte, so the two kinds must not be mixed: kBlue is 0x0000FF where clBlue is 0xFF0000.
const std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00,
                    kBlue = 0x0000FF;

// Entry 0 (pal1) and entry 5 (rgb24) are used by index in other tests, so new cases belong after
// them. The braces fill BmpShape in field order: header size, width, height, bit count,
// compression, masks, palette, pixels.
std::vector<GoodCase> GoodCases() {
  std::vector<GoodCase> cases;
  // 1 bit, 3 × 2, bottom-up: the file's first row is the picture's bottom row.
  cases.push_back(
      {"pal1",
       {40, 3, 2, 1, 0, {}, {kBlack, kWhite}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
       pf1bit,
       {{0, 1, clWhite}, {1, 1, clBlack}, {2, 1, clWhite}, {1, 0, clWhite}, {0, 0, clBlack}}});
  // The high nibble is the left pixel: 0x12 0x30 gives indices 1, 2, 3, then an unused nibble and
  // two bytes of padding to a four-byte row.
  cases.push_back({"pal4",
                   {40, 3, 1, 4, 0, {}, {kBlack, kRed, kGreen, kBlue}, {0x12, 0x30, 0, 0}},
                   pf4bit,
                   {{0, 0, clRed}, {1, 0, clLime}, {2, 0, clBlue}}});
  // The negative height makes the first stored row the top one, so indices 0, 1 appear at y = 0 as
  // red, green.
  cases.push_back({"pal8 top-down",
                   {40, 2, -2, 8, 0, {}, {kRed, kGreen}, {0, 1, 0, 0, 1, 1, 0, 0}},
                   pf8bit,
                   {{0, 0, clRed}, {1, 0, clLime}, {0, 1, clLime}}});
  // Without masks 16 bits mean 5-5-5: the little-endian words are 0x7C00, full red, and 0x001F,
  // full blue.
  cases.push_back({"rgb16 555",
                   {40, 2, 1, 16, 0, {}, {}, {0x00, 0x7C, 0x1F, 0x00}},
                   pf15bit,
                   {{0, 0, clRed}, {1, 0, clBlue}}});
  // The words are 0x07E0 and 0xF800. With a 40-byte header MakeBmp puts the three masks between
  // header and pixels.
  cases.push_back({"rgb16 565 bit fields",
                   {40, 2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, {0xE0, 0x07, 0x00, 0xF8}},
                   pf16bit,
                   {{0, 0, clLime}, {1, 0, clRed}}});
  // Each row is three bytes in blue, green, red order plus one of padding. The first stored row,
  // blue, is the bottom one.
  cases.push_back({"rgb24",
                   {40, 1, 2, 24, 0, {}, {}, {0xFF, 0, 0, 0, 0, 0, 0xFF, 0}},
                   pf24bit,
                   {{0, 1, clBlue}, {0, 0, clRed}}});
  cases.push_back({"rgb32",
                   {40, 1, 1, 32, 0, {}, {}, {0x80, 0x40, 0x20, 0}},
                   pf32bit,
                   {{0, 0, RGB(0x20, 0x40, 0x80)}}});
  // Red sits in the lowest byte here, the reverse of the plain 32-bit order, so no standard format
  // fits. The bytes are reversed against the case above and must give the same colour.
  cases.push_back({"rgb32 xbgr bit fields",
                   {40, 1, 1, 32, 3, {0xFF, 0xFF00, 0xFF0000}, {}, {0x20, 0x40, 0x80, 0}},
                   pfCustom,
                   {{0, 0, RGB(0x20, 0x40, 0x80)}}});
  // RLE8: a run of 3 red, end of line; a delta of (1, 0), a literal of 3 (green, red, green), end.
  cases.push_back({"rle8",
                   {40,
                    4,
                    2,
                    8,
                    1,
                    {},
                    {kBlack, kRed, kGreen},
                    {3, 1, 0, 0, 0, 2, 1, 0, 0, 3, 2, 1, 2, 0, 0, 1}},
                   pf8bit,
                   {{0, 1, clRed},
                    {2, 1, clRed},
                    {3, 1, clBlack},
                    {0, 0, clBlack},
                    {1, 0, clLime},
                    {2, 0, clRed},
                    {3, 0, clLime}}});
  // RLE4: a run of 3 alternating red/green, a literal of 3 (blue, red, green), end.
  cases.push_back(
      {"rle4",
       {40, 6, 1, 4, 2, {}, {kBlack, kRed, kGreen, kBlue}, {3, 0x12, 0, 3, 0x31, 0x20, 0, 1}},
       pf4bit,
       {{0, 0, clRed},
        {1, 0, clLime},
        {2, 0, clRed},
        {3, 0, clBlue},
        {4, 0, clRed},
        {5, 0, clLime}}});
  // The 12-byte header has 16-bit sizes and no compression field, and its palette entries take
  // three bytes instead of four.
  cases.push_back({"os2 header",
                   {12, 2, 1, 8, 0, {}, {kBlue, kWhite}, {1, 0, 0, 0}},
                   pf8bit,
                   {{0, 0, clWhite}, {1, 0, clBlue}}});
  // In the longer headers the masks are part of the header itself, so the pixels follow directly
  // after its 124 bytes.
  cases.push_back({"v5 header bit fields",
                   {124, 1, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, {0x1F, 0x00, 0, 0}},
                   pf16bit,
                   {{0, 0, clBlue}}});
  cases.push_back(
      {"v4 header", {108, 1, 1, 24, 0, {}, {}, {0, 0xFF, 0, 0}}, pf24bit, {{0, 0, clLime}}});
  // A run or literal that passes the end of its row is cut there: red, red (the third cut), then
  // green, green (the third cut) on the row above.
  cases.push_back(
      {"rle8 runs past the row's end",
       {40, 2, 2, 8, 1, {}, {kBlack, kRed, kGreen}, {3, 1, 0, 0, 0, 3, 2, 2, 2, 0, 0, 1}},
       pf8bit,
       {{0, 1, clRed}, {1, 1, clRed}, {0, 0, clLime}, {1, 0, clLime}}});
  // Header fields that nothing needs do not decide whether a file loads.
  const BmpShape odd{40, 2, 1, 8, 0, {}, {kRed, kBlue}, {0, 1, 0, 0}};
  // Changes one field in a copy of the sound file and expects the same two pixels, red and blue,
  // as without the change.
  auto oddly = [&](const char* name, auto change) {
    BmpShape s = odd;
    change(s);
    cases.push_back({name, s, pf8bit, {{0, 0, clRed}, {1, 0, clBlue}}});
  };
  oddly("file size field beyond the data", [](BmpShape& s) { s.fileSizeDelta = 1000; });
  // 62 is 14 + 40 bytes of headers plus two palette entries of 4. With the 4 pixel bytes the true
  // size is 66, so a delta of -66 makes the field 0.
  oddly("file size field of zero",
        [](BmpShape& s) { s.fileSizeDelta = -static_cast<std::int64_t>(s.pixels.size()) - 62; });
  oddly("two planes", [](BmpShape& s) { s.planes = 2; });
  oddly("image size field beyond the data", [](BmpShape& s) { s.imageSize = 100000; });
  oddly("negative resolution", [](BmpShape& s) { s.resolution = -1; });
  // Only two entries are written, and the pixel offset still points right behind them, to byte 62.
  oddly("colour count larger than the palette held", [](BmpShape& s) { s.colorsUsed = 200; });
  // One bit can index two colours, yet three are stored, so the pixels begin at 14 + 40 + 12 = 66.
  // Reading them right after two entries would take the third colour for pixels.
  cases.push_back({"colour count larger than the depth allows",
                   {40, 2, 1, 1, 0, {}, {kRed, kBlue, kGreen}, {0x40, 0, 0, 0}},
                   pf1bit,
                   {{0, 0, clRed}, {1, 0, clBlue}}});
  return cases;
}

}  // namespace

TEST(BmpReader, LoadsEveryKindOfBitmap) {
  for (const GoodCase& c : GoodCases()) {
    SCOPED_TRACE(c.name);
    TBitmap b;
    ASSERT_NO_THROW(Load(b, MakeBmp(c.shape)));
    EXPECT_EQ(b.Width(), c.shape.width);
    // A top-down file still reports a positive height.
    EXPECT_EQ(b.Height(), c.shape.height < 0 ? -c.shape.height : c.shape.height);
    EXPECT_EQ(b.PixelFormat(), c.format);
    for (const Probe& p : c.probes) EXPECT_EQ(PixelAt(b, p.x, p.y), p.color) << p.x << "," << p.y;
  }
}

TEST(BmpReader, RefusesDamagedAndHostileFiles) {
  // Rows of 2 × 3 bytes are padded to 8, so two rows need exactly these 16 bytes.
  const BmpShape ok{40, 2, 2, 24, 0, {}, {}, std::vector<std::uint8_t>(16, 0)};
  struct BadCase {
    const char* name;
    BmpShape shape;
    // Text the message must contain, so that a case refused for some other reason than the
    // intended one fails.
    const char* reason;
  };
  auto with = [&](auto change) {
    BmpShape s = ok;
    change(s);
    return s;
  };
  // The truncated case adds 6 to the size field to make up for the 6 bytes removed, so the field
  // still states the full 70 bytes. The huge claim would need 30000 × 30000 × 3 = 2.7 billion
  // bytes, more than a signed 32-bit count holds. The broken mask 0xF0F0 has a gap between its set
  // bits.
  const BadCase cases[] = {
      {"truncated pixels", with([](BmpShape& s) {
         s.pixels.resize(10);
         s.fileSizeDelta = 6;
       }),
       "truncated"},
      {"bit count 3", with([](BmpShape& s) { s.bitCount = 3; }), "bit count"},
      {"zero width", with([](BmpShape& s) { s.width = 0; }), "width"},
      {"negative width", with([](BmpShape& s) { s.width = -2; }), "width"},
      {"huge claim on little data", with([](BmpShape& s) {
         s.width = 30000;
         s.height = 30000;
       }),
       "too large"},
      {"huge RLE claim", {40, 30000, 2000, 8, 1, {}, {0}, {0, 1}}, "proportion"},
      {"unknown header size", with([](BmpShape& s) { s.headerSize = 66; }), "header size"},
      {"embedded PNG", with([](BmpShape& s) { s.compression = 5; }), "PNG"},
      {"RLE run above the top row",
       {40, 2, 1, 8, 1, {}, {0, 0xFF}, {0, 0, 2, 1, 0, 1}},
       "above the picture's top row"},
      {"RLE delta past the picture",
       {40, 2, 1, 8, 1, {}, {0, 0xFF}, {0, 2, 0, 5, 0, 1}},
       "past the picture"},
      {"RLE literal cut short", {40, 4, 1, 8, 1, {}, {0, 0xFF}, {0, 4, 1}}, "truncated"},
      {"top-down RLE", {40, 2, -1, 8, 1, {}, {0, 0xFF}, {0, 1}}, "top-down"},
      {"colour index past the palette", {40, 2, 1, 8, 0, {}, {0, 0xFF}, {0, 5, 0, 0}}, "palette"},
      {"overlapping masks", {40, 1, 1, 16, 3, {0xFF00, 0xFF00, 0}, {}, {0, 0, 0, 0}}, "mask"},
      {"broken mask", {40, 1, 1, 16, 3, {0xF0F0, 0x0F00, 0x000F}, {}, {0, 0, 0, 0}}, "mask"},
      {"RLE8 with 4 bits", {40, 2, 1, 4, 1, {}, {0, 0xFF}, {0, 1}}, "RLE8"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap b;
    // Gives the bitmap a recognisable size, so the check after the failed load can tell whether it
    // was touched.
    b.SetSize(5, 5);
    try {
      Load(b, MakeBmp(c.shape));
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("Bitmap image is not valid"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
    }
    EXPECT_EQ(b.Width(), 5);  // a failed load leaves the bitmap as it was
  }
  // Every prefix of a good file is refused cleanly.
  const std::vector<std::uint8_t> good = MakeBmp(GoodCases()[0].shape);
  // Runs from the empty file to one byte short of the full 70. The last prefix lacks only a
  // padding byte of the final row, and that too must be refused.
  for (std::size_t n = 0; n < good.size(); ++n) {
    TBitmap b;
    EXPECT_THROW(Load(b, std::vector<std::uint8_t>(good.begin(), good.begin() + n)), Exception)
        << n;
  }
}

// A tiny file that claims a huge picture is refused before anything is allocated for it.
TEST(BmpReader, AllocatesNothingTheFileCannotBack) {
  // The claims come to about 201 and 268 million bytes. They must fail for missing data, as the
  // message check shows, and not for their size.
  for (int bits : {24, 32}) {
    BmpShape claim{40, 8192, 8192, bits, 0, {}, {}, std::vector<std::uint8_t>(32, 0)};
    const std::vector<std::uint8_t> bytes = MakeBmp(claim);
    ASSERT_LT(bytes.size(), 100u);
    TBitmap b;
    // Starts after the file bytes and the bitmap exist, so that building them does not count.
    kvtest::AllocationWatch watch;
    try {
      Load(b, bytes);
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("the pixel data is truncated"), std::string::npos) << e.Message();
    }
    // One claimed row alone is 24576 bytes at 24 bits, so even a single row buffer would break
    // this limit.
    EXPECT_LT(watch.Largest(), 4096u) << bits;
  }
}

TEST(BmpWriter, RoundTripsEveryFormat) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(f);
    TBitmap b;
    b.SetPixelFormat(f);
    // Five pixels leave a row short of a four-byte boundary in each format below 32 bits, so the
    // padding is exercised on both saving and loading.
    b.SetSize(5, 3);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(TRect(0, 0, 5, 3));
    b.Canvas()->Pixels[1][2] = clBlack;
    // A one-bit picture has no red to store. In the other formats black, white and red survive
    // exactly, so the comparisons need no tolerance.
    b.Canvas()->Pixels[4][0] = f == pf1bit ? clWhite : clRed;
    TMemoryStream stream;
    b.SaveToStream(stream);
    stream.SetPosition(0);
    TBitmap back;
    back.LoadFromStream(stream);
    // 15- and 16-bit pictures both use two bytes per pixel, so the file has to carry the
    // difference in its masks for this to hold.
    EXPECT_EQ(back.PixelFormat(), f);
    EXPECT_EQ(back.Width(), 5);
    EXPECT_EQ(back.Height(), 3);
    EXPECT_EQ(PixelAt(back, 1, 2), clBlack);
    EXPECT_EQ(PixelAt(back, 0, 0), clWhite);
    EXPECT_EQ(PixelAt(back, 4, 0), f == pf1bit ? clWhite : clRed);
  }
}

TEST(Bitmap, ScanLinesAreTopDownBgr) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(4, 3);
  std::uint8_t* row = b.ScanLine(2);
  // Three bytes per pixel put x = 1 at offset 3.
  row[3] = 0x10;  // pixel (1, 2): blue, green, red
  row[4] = 0x20;
  row[5] = 0x30;
  EXPECT_EQ(PixelAt(b, 1, 2), RGB(0x30, 0x20, 0x10));
  EXPECT_THROW(b.ScanLine(3), Exception);
  EXPECT_THROW(b.ScanLine(-1), Exception);
  // Changing the format converts the pixels.
  b.SetPixelFormat(pf16bit);
  // Red 0x30 keeps its top five bits, 6, and expands to (6 << 3) | (6 >> 2) = 0x31. Green and blue
  // come back unchanged.
  EXPECT_EQ(PixelAt(b, 1, 2), RGB(0x31, 0x20, 0x10));  // 5-6-5 with bit replication
  b.SetPixelFormat(pf24bit);
  // Returning to 24 bits keeps the rounded value, as the lost bits are gone. The row is fetched
  // again because the storage has changed format since row was taken.
  EXPECT_EQ(b.ScanLine(2)[5], 0x31);
}

// A format change converts every pixel of every row as reading its colour and writing it would,
// rows padded to whole words included.
TEST(Bitmap, FormatChangesConvertEveryRow) {
  constexpr int kW = 37, kH = 5;  // 24-bit rows of 111 bytes, 112 with their padding
  for (TPixelFormat f : {pf32bit, pf16bit, pf15bit}) {
    SCOPED_TRACE(f);
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(kW, kH);
    // A fixed seed gives the same picture on every run, so a failing pixel can be reproduced.
    std::uint32_t seed = 99;
    for (int y = 0; y < kH; ++y)
      for (int i = 0; i < 3 * kW; ++i)
        b.ScanLine(y)[i] = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    // The colours must be read before the format change, which overwrites the only copy.
    std::vector<TColor> before;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) before.push_back(PixelAt(b, x, y));
    b.SetPixelFormat(f);
    const PixelLayout layout = PixelLayout::ForDepth(f == pf32bit ? 32 : f == pf16bit ? 16 : 15);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // The expected colour is the old one packed into the target layout and unpacked again, so
        // the loss of 5- and 6-bit channels is included.
        const TRgb want = kvgraphics::UnpackRgb(
            layout, kvgraphics::PackRgb(layout, ColorToRgb(before[y * kW + x])));
        ASSERT_EQ(PixelAt(b, x, y), RGB(want.r, want.g, want.b)) << x << ", " << y;
      }
  }
}

TEST(Bitmap, LoadsFromResourceByNameWithoutCase) {
  // Entry 5 is the 1 × 2 rgb24 case, whose top pixel is red.
  const std::vector<std::uint8_t> bytes = MakeBmp(GoodCases()[5].shape);
  kvplatform::OwnedResource res("BITMAP", "GRAPHITE", bytes);
  TBitmap b;
  b.LoadFromResourceName("Graphite");
  EXPECT_EQ(b.Width(), 1);
  EXPECT_EQ(PixelAt(b, 0, 0), clRed);
  EXPECT_THROW(b.LoadFromResourceName("NOSUCH"), EResNotFound);
}

TEST(Bitmap, ResizeKeepsPixelsAndNotifies) {
  TBitmap b;
  int changes = 0;
  b.OnChange = [&] { ++changes; };
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 2);
  b.Canvas()->Pixels[1][1] = clAqua;
  // Widening from 2 to 3 pixels grows a padded 24-bit row from 8 to 12 bytes, so pixel (1, 1)
  // moves from byte 15 - 4 = 11 to byte 15. Keeping the bytes in place would lose it.
  b.SetWidth(3);
  EXPECT_EQ(PixelAt(b, 1, 1), clAqua);
  EXPECT_EQ(PixelAt(b, 2, 1), clBlack);
  // A lower bound: four calls above alter the bitmap, and the test does not insist that each of
  // them notifies.
  EXPECT_GE(changes, 3);
  EXPECT_THROW(b.SetSize(-1, 4), Exception);
  // The product is 2^40 pixels, which wraps to 0 in 32-bit arithmetic, so the size check must not
  // be made on a wrapped value.
  EXPECT_THROW(b.SetSize(1 << 20, 1 << 20), Exception);
}

TEST(Bitmap, CreationFailureIsReported) {
  kvplatform::ScopedFailures guard;
  TBitmap b;
  b.SetSize(2, 2);
  // Armed only after the 2 × 2 bitmap exists, so the failure hits the next resize.
  kvplatform::FailNext("graphics.CreateBitmap");
  EXPECT_THROW(b.SetSize(8, 8), Exception);
  EXPECT_EQ(b.Width(), 2);  // unchanged
  // The same request now succeeds: the failure applied once, and the failed attempt left the
  // bitmap usable.
  b.SetSize(8, 8);
  EXPECT_EQ(b.Width(), 8);
}
