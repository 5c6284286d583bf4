#include <gtest/gtest.h>

#include "ink.h"
#include "platform/graphics/picture.h"
#include "raster_fixture.h"

namespace {

const TColor kMint = RGB(117, 222, 173);

// Also leaves the bitmap's brush set to the colour, so a test that needs another one must set it
// again.
void Fill(TBitmap& b, int w, int h, TColor c, TPixelFormat f = pf24bit) {
  b.SetPixelFormat(f);
  b.SetSize(w, h);
  b.Canvas()->Brush()->SetColor(c);
  b.Canvas()->FillRect(TRect(0, 0, w, h));
}

}  // namespace

TEST(Canvas, DrawHonoursTransparency) {
  TBitmap mark;
  Fill(mark, 4, 4, kMint, pf4bit);
  mark.SetPixelFormat(pf24bit);
  Fill(mark, 4, 4, kMint);
  // Drawn at (3, 3), this pixel lands at (4, 4) of the picture.
  mark.Canvas()->Pixels[1][1] = RGB(0, 136, 136);
  TBitmap picture;
  Fill(picture, 10, 10, clBlack);
  picture.Canvas()->Draw(3, 3, &mark);  // opaque: the mint comes along
  EXPECT_EQ(picture.Canvas()->Pixels[3][3], kMint);
  Fill(picture, 10, 10, clBlack);
  mark.SetTransparent(true);  // the bottom-left pixel's colour is the transparent one
  EXPECT_EQ(mark.TransparentColor(), kMint);
  picture.Canvas()->Draw(3, 3, &mark);
  EXPECT_EQ(picture.Canvas()->Pixels[3][3], clBlack);
  EXPECT_EQ(picture.Canvas()->Pixels[4][4], RGB(0, 136, 136));
  // Now the mint is copied and the marked pixel is skipped.
  mark.SetTransparentColor(RGB(0, 136, 136));
  picture.Canvas()->Draw(3, 3, &mark);
  EXPECT_EQ(picture.Canvas()->Pixels[3][3], kMint);
  EXPECT_EQ(picture.Canvas()->Pixels[4][4], RGB(0, 136, 136));  // left as it was
}

TEST(Canvas, StretchDrawScalesToTheNearestPixel) {
  TBitmap src;
  Fill(src, 2, 2, clRed);
  src.Canvas()->Pixels[1][1] = clBlue;
  TBitmap dst;
  Fill(dst, 6, 6, clBlack, pf16bit);
  // Each source pixel covers 2 × 2 target pixels: target (3, 3) is (3 - 1) / 2 = 1 both ways, the
  // blue one, and (4, 1) comes from (1, 0), which is red.
  dst.Canvas()->StretchDraw(TRect(1, 1, 5, 5), &src);
  EXPECT_EQ(dst.Canvas()->Pixels[0][0], clBlack);
  EXPECT_EQ(dst.Canvas()->Pixels[2][2], clRed);
  EXPECT_EQ(dst.Canvas()->Pixels[3][3], clBlue);
  EXPECT_EQ(dst.Canvas()->Pixels[4][4], clBlue);
  EXPECT_EQ(dst.Canvas()->Pixels[4][1], clRed);
  EXPECT_EQ(dst.Canvas()->Pixels[5][5], clBlack);
}

TEST(Canvas, CopyRectTakesTheOtherTargetsPixels) {
  // A label's canvas on a window framebuffer, stamped into a picture.
  TTestRaster window(50, 40, PixelLayout::ForDepth(32));
  TCanvas windowCanvas(&window);
  windowCanvas.Brush()->SetColor(clYellow);
  windowCanvas.FillRect(TRect(10, 12, 14, 15));
  window.origin = {10, 12};
  TCanvas labelCanvas(&window);
  TBitmap picture;
  Fill(picture, 50, 40, clBlack);
  picture.Canvas()->CopyRect(TRect(10, 12, 14, 15), &labelCanvas, TRect(0, 0, 4, 3));
  EXPECT_EQ(picture.Canvas()->Pixels[10][12], clYellow);
  EXPECT_EQ(picture.Canvas()->Pixels[13][14], clYellow);
  EXPECT_EQ(picture.Canvas()->Pixels[14][14], clBlack);

  // Within one canvas, overlapping areas copy as if through a copy.
  TBitmap strip;
  Fill(strip, 6, 1, clBlack);
  for (int x = 0; x < 3; ++x) strip.Canvas()->Pixels[x][0] = RGB(10 * (x + 1), 0, 0);
  strip.Canvas()->CopyRect(TRect(1, 0, 4, 1), strip.Canvas(), TRect(0, 0, 3, 1));
  EXPECT_EQ(strip.Canvas()->Pixels[1][0], RGB(10, 0, 0));
  EXPECT_EQ(strip.Canvas()->Pixels[2][0], RGB(20, 0, 0));
  EXPECT_EQ(strip.Canvas()->Pixels[3][0], RGB(30, 0, 0));
}

TEST(Canvas, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  TBitmap b;
  Fill(b, 10, 10, clBlack);
  TCanvas& c = *b.Canvas();
  c.Pen()->SetColor(clWhite);
  c.Brush()->SetColor(clRed);
  c.Rectangle(2, 2, 8, 8);
  EXPECT_EQ(c.Pixels[2][2], clWhite);
  EXPECT_EQ(c.Pixels[7][7], clWhite);
  EXPECT_EQ(c.Pixels[8][8], clBlack);
  EXPECT_EQ(c.Pixels[4][4], clRed);
  c.Brush()->SetStyle(bsClear);
  // Setting a colour must not make the clear brush solid again, or the next rectangle would turn
  // the red at (4, 4) blue.
  c.Brush()->SetColor(clBlue);
  c.Rectangle(0, 0, 10, 10);
  EXPECT_EQ(c.Pixels[4][4], clRed);
  EXPECT_EQ(c.Pixels[0][9], clWhite);
  c.FillRect(TRect(0, 0, 10, 10));  // a clear brush fills nothing
  EXPECT_EQ(c.Pixels[4][4], clRed);
  c.MoveTo(3, 5);
  c.LineTo(6, 5);
  EXPECT_EQ(c.Pixels[4][5], clWhite);
  EXPECT_EQ(c.Pixels[6][5], clRed);  // the end point is not drawn
  EXPECT_EQ(c.PenPos(), TPoint(6, 5));
}

TEST(Canvas, PalettisedTargetsTakeTheNearestColour) {
  TBitmap b;
  Fill(b, 4, 4, clBlack, pf4bit);
  b.Canvas()->Pixels[1][1] = RGB(250, 5, 5);
  EXPECT_EQ(b.Canvas()->Pixels[1][1], clRed);
  // The pixel at x = 1 is the low half of the row's first byte.
  EXPECT_EQ(b.ScanLine(1)[0] & 0x0F, 9);  // entry 9 of the standard sixteen
}

TEST(Canvas, ChangesReachThePicture) {
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&] { ++changes; };
  TBitmap* b = picture.Bitmap();
  b->SetSize(4, 4);
  // SetSize may have raised the count already, so the write is measured from here.
  const int before = changes;
  b->Canvas()->Pixels[0][0] = clWhite;
  EXPECT_GT(changes, before);
  const int afterWrite = changes;
  // The cast to TColor makes the read happen, and the cast to void drops the value.
  static_cast<void>(static_cast<TColor>(b->Canvas()->Pixels[0][0]));  // reading changes nothing
  EXPECT_EQ(changes, afterWrite);
}

// A picture drawn 1:1 gives each covered pixel the picture's colour in the target's layout and
// leaves the rest, whether its rows go one at a time (a wider target, clipped columns) or, stored
// back to back on both sides, as one run; rows off the target's top or bottom are skipped.
TEST(Canvas, DrawCopiesWholeRowsAsOneRun) {
  constexpr int kW = 40, kH = 9;  // 24-bit rows of 120 bytes: no padding
  TBitmap picture;
  Fill(picture, kW, kH, clBlack);
  std::uint32_t seed = 7;
  for (int y = 0; y < kH; ++y)
    for (int i = 0; i < kW * 3; ++i)
      picture.ScanLine(y)[i] =
          static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  for (int depth : {32, 24, 16, 15})
    for (int width : {kW, kW + 3})
      for (const POINT at : {POINT{0, 0}, POINT{0, -4}, POINT{0, 5}, POINT{-3, 2}, POINT{2, 0}}) {
        TTestRaster target(width, kH, PixelLayout::ForDepth(depth));
        TCanvas canvas(&target);
        canvas.Draw(at.x, at.y, &picture);
        const RasterPixels px = target.BeginAccess();
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < width; ++x) {
            const int sx = x - at.x, sy = y - at.y;
            const bool covered = sx >= 0 && sx < kW && sy >= 0 && sy < kH;
            const std::uint32_t want =
                covered ? kvgraphics::EncodeRgb(px, ColorToRgb(picture.Canvas()->Pixels[sx][sy]))
                        : 0;
            ASSERT_EQ(target.Raw(x, y), want) << depth << "-bit, " << width << " wide, at (" << at.x
                                              << ", " << at.y << "): (" << x << ", " << y << ")";
          }
      }
}
