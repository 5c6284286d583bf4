// Drawn text: anti-aliased glyphs, escapement, and vertical writing with "@" faces.
#include <gtest/gtest.h>

#include "ink.h"

namespace {

void UseFont(TCanvas& c, const char* face, int height, int escapement) {
  LOGFONT lf;
  lf.lfFaceName = face;
  lf.lfHeight = height;
  lf.lfEscapement = escapement;
  c.Font()->SetHandle(CreateFontIndirect(lf));
}

}  // namespace

TEST(Text, GlyphsAreAntiAliasedInTheFontColour) {
  TBitmap b;
  PrepareTextBitmap(b, 120, 40);
  b.Canvas()->Font()->SetName("Times New Roman");
  b.Canvas()->Font()->SetHeight(-17);
  b.Canvas()->Font()->SetColor(clYellow);
  b.Canvas()->TextOut(4, 4, "Statement");
  const Ink ink = FindInk(b);
  ASSERT_GT(ink.pixels, 50);
  EXPECT_GE(ink.box.Left, 4);
  EXPECT_GE(ink.box.Top, 4);
  EXPECT_LE(ink.box.Bottom, 4 + b.Canvas()->TextHeight("S"));
  bool full = false, partial = false;
  for (int y = ink.box.Top; y < ink.box.Bottom; ++y)
    for (int x = ink.box.Left; x < ink.box.Right; ++x) {
      const TColor c = b.Canvas()->Pixels[x][y];
      EXPECT_EQ(GetBValue(c), 0);  // yellow over black: no blue anywhere
      full |= c == clYellow;
      partial |= GetRValue(c) > 0 && GetRValue(c) < 255;
    }
  EXPECT_TRUE(full);
  EXPECT_TRUE(partial);
}

TEST(Text, SameDrawingTwiceIsIdentical) {
  TBitmap a, b;
  for (TBitmap* bm : {&a, &b}) {
    PrepareTextBitmap(*bm, 100, 60);
    UseFont(*bm->Canvas(), "@ＭＳ Ｐ明朝", -27, 2700);
    bm->Canvas()->TextOut(60, 0, "今年も");
  }
  EXPECT_EQ(InkShape(a, FindInk(a)), InkShape(b, FindInk(b)));
}

TEST(Text, EscapementRunsTheLineDownward) {
  TBitmap b;
  PrepareTextBitmap(b, 80, 200);
  UseFont(*b.Canvas(), "Times New Roman", -20, 2700);
  const TSize extent = b.Canvas()->TextExtent("Greeting");
  b.Canvas()->TextOut(40, 10, "Greeting");
  const Ink ink = FindInk(b);
  // The line runs down from the point, its body to the left of it.
  EXPECT_GT(ink.box.Height(), 2 * ink.box.Width());
  EXPECT_LE(ink.box.Right, 40);
  EXPECT_GE(ink.box.Left, 40 - extent.cy - 1);
  EXPECT_GE(ink.box.Top, 10);
  EXPECT_LE(ink.box.Bottom, 10 + extent.cx + 1);
}

TEST(Text, VerticalFaceWritesAnUprightColumn) {
  // A kanji of an "@" face at 270 degrees looks exactly as it does in a horizontal line (kana
  // and punctuation take their vertical forms, drawn for the column).
  for (const char* ch : {"年", "漢", "永"}) {
    SCOPED_TRACE(ch);
    TBitmap flat, column;
    PrepareTextBitmap(flat, 60, 60);
    PrepareTextBitmap(column, 60, 60);
    UseFont(*flat.Canvas(), "ＭＳ Ｐ明朝", -27, 0);
    UseFont(*column.Canvas(), "@ＭＳ Ｐ明朝", -27, 2700);
    flat.Canvas()->TextOut(5, 5, ch);
    column.Canvas()->TextOut(40, 5, ch);
    const Ink a = FindInk(flat), b = FindInk(column);
    ASSERT_GT(a.pixels, 20);
    EXPECT_EQ(a.box.Width(), b.box.Width());
    EXPECT_EQ(a.box.Height(), b.box.Height());
    EXPECT_EQ(InkShape(flat, a), InkShape(column, b));
  }
  // Latin letters lie turned with the line: the column of "A" is the upright "A" turned.
  TBitmap flat, column;
  PrepareTextBitmap(flat, 60, 60);
  PrepareTextBitmap(column, 60, 60);
  UseFont(*flat.Canvas(), "ＭＳ Ｐ明朝", -27, 0);
  UseFont(*column.Canvas(), "@ＭＳ Ｐ明朝", -27, 2700);
  flat.Canvas()->TextOut(5, 5, "L");
  column.Canvas()->TextOut(40, 5, "L");
  const Ink a = FindInk(flat), b = FindInk(column);
  EXPECT_NEAR(a.box.Width(), b.box.Height(), 1);
  EXPECT_NEAR(a.box.Height(), b.box.Width(), 1);
  EXPECT_LT(b.box.Width(), b.box.Height() * 3 + 1);
}

TEST(Text, ColumnHeightGrowsWithTheCharacters) {
  TBitmap b;
  PrepareTextBitmap(b, 40, 400);
  UseFont(*b.Canvas(), "@ＭＳ Ｐ明朝", -27, 2700);
  TCanvas& c = *b.Canvas();
  const TSize three = c.TextExtent("どうぞ");
  const TSize kanji = c.TextExtent("今年");
  const TSize six = c.TextExtent("どうぞ今年");
  EXPECT_EQ(three.cy, 27);
  // Kanji advance one em down the column; the proportional face's kana a little less.
  EXPECT_EQ(kanji.cx, 2 * 27);
  EXPECT_GT(three.cx, 2 * 27);
  EXPECT_LE(three.cx, 3 * 27);
  EXPECT_NEAR(six.cx, three.cx + kanji.cx, 1);
  c.TextOut(three.cy, 0, "どうぞ今年");
  const Ink ink = FindInk(b);
  EXPECT_GE(ink.box.Left, 0);
  EXPECT_LE(ink.box.Right, 27);
  EXPECT_GT(ink.box.Height(), six.cx - 27);
  EXPECT_LE(ink.box.Bottom, six.cx);
}

TEST(Text, VerticalPunctuationTakesItsVerticalForm) {
  // The ideographic comma sits low at the left in a line, high at the right in a column.
  TBitmap flat, column;
  PrepareTextBitmap(flat, 40, 40);
  PrepareTextBitmap(column, 40, 40);
  UseFont(*flat.Canvas(), "ＭＳ Ｐ明朝", -32, 0);
  UseFont(*column.Canvas(), "@ＭＳ Ｐ明朝", -32, 2700);
  flat.Canvas()->TextOut(0, 0, "、");
  column.Canvas()->TextOut(32, 0, "、");
  const Ink a = FindInk(flat), b = FindInk(column);
  const int advanceFlat = flat.Canvas()->TextWidth("、");
  EXPECT_LT(a.box.Right, advanceFlat * 2 / 3);  // left part of its cell
  EXPECT_GT(a.box.Top, 16);                     // lower half
  EXPECT_GT(b.box.Left, 16);                    // right half of the column
  EXPECT_LT(b.box.Bottom, 16);                  // upper half
}

// Signs that read along the line stand along a column too: the long-vowel mark and the wave
// dash by the face's vertical forms, the full-width hyphen-minus (1－2) and the minus sign by
// turning with the line. Across a line each is wider than tall; down a column, taller than wide.
TEST(Text, DashesRunAlongAColumn) {
  for (const char* ch : {"ー", "～", "－", "−", "⇒"}) {
    SCOPED_TRACE(ch);
    TBitmap flat, column;
    PrepareTextBitmap(flat, 40, 40);
    PrepareTextBitmap(column, 40, 40);
    UseFont(*flat.Canvas(), "ＭＳ Ｐ明朝", -32, 0);
    UseFont(*column.Canvas(), "@ＭＳ Ｐ明朝", -32, 2700);
    flat.Canvas()->TextOut(0, 0, ch);
    column.Canvas()->TextOut(36, 0, ch);
    const Ink a = FindInk(flat), b = FindInk(column);
    ASSERT_GT(a.pixels, 5);
    EXPECT_GT(a.box.Width(), a.box.Height());
    EXPECT_GT(b.box.Height(), b.box.Width());
  }
}

TEST(Text, OpaqueBackgroundFillsTheCell) {
  TBitmap b;
  PrepareTextBitmap(b, 100, 40);
  TCanvas& c = *b.Canvas();
  c.Font()->SetName("ＭＳ Ｐゴシック");
  c.Font()->SetHeight(-20);
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(clNavy);
  c.TextOut(10, 10, "ab");
  const TSize e = c.TextExtent("ab");
  const Ink ink = FindInk(b);
  EXPECT_EQ(ink.box, TRect(10, 10, 10 + e.cx, 10 + e.cy));
  c.SetBkMode(TRANSPARENT);
  c.Brush()->SetColor(clRed);
  c.TextOut(10, 10, "ab");
  EXPECT_EQ(c.Pixels[10][10], clNavy);  // the cell was left alone
}

TEST(Text, DrawsIntoSixteenBitTargets) {
  for (TPixelFormat f : {pf15bit, pf16bit}) {
    TBitmap b;
    b.SetPixelFormat(f);
    b.SetSize(60, 30);
    TCanvas& c = *b.Canvas();
    c.Brush()->SetStyle(bsClear);
    c.Font()->SetName("ＭＳ Ｐゴシック");
    c.Font()->SetHeight(-24);
    c.Font()->SetColor(clWhite);
    c.TextOut(2, 2, "■");
    const std::uint16_t white = f == pf16bit ? 0xFFFF : 0x7FFF;
    const std::uint8_t* row = b.ScanLine(14);
    EXPECT_EQ(row[2 * 14] | (row[2 * 14 + 1] << 8), white);  // inside the square
  }
}

// Measuring and drawing share one set of advances, kerning included: a mark drawn after the
// text lands where the measured width says, and right-aligned text ends at the rectangle's edge.
TEST(Text, MeasuredWidthIsTheDrawnAdvance) {
  struct Face {
    const char* name;
    int height;
    TFontStyles style;
  };
  const Face faces[] = {
      {"ＭＳ Ｐゴシック", -31, TFontStyles() << fsItalic}, {"ＭＳ Ｐゴシック", -20, TFontStyles()},
      {"ＭＳ Ｐ明朝", -27, TFontStyles() << fsBold},       {"Times New Roman", -31, TFontStyles()},
      {"Arial", -24, TFontStyles() << fsBold << fsItalic},
  };
  const char* texts[] = {"2002 N-VALTE", "AVATAR To", "Wave Yo", "テスト AV", "年賀 LTAV。"};
  auto pixels = [](const TBitmap& b) {
    std::vector<std::uint8_t> all;
    for (int y = 0; y < b.Height(); ++y)
      all.insert(all.end(), b.ScanLine(y), b.ScanLine(y) + 3 * b.Width());
    return all;
  };
  auto prepare = [](TBitmap& b, const Face& f) {
    PrepareTextBitmap(b, 320, 50);
    b.Canvas()->Font()->SetName(f.name);
    b.Canvas()->Font()->SetHeight(f.height);
    b.Canvas()->Font()->SetStyle(f.style);
  };
  for (const Face& f : faces) {
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(f.height) + ": " + text);
      const std::string spaced = std::string(text) + " ";
      TBitmap whole, pieces, aligned;
      prepare(whole, f);
      whole.Canvas()->TextOut(10, 5, spaced + "|");
      prepare(pieces, f);
      const int width = pieces.Canvas()->TextWidth(spaced);
      pieces.Canvas()->TextOut(10, 5, spaced);
      pieces.Canvas()->TextOut(10 + width, 5, "|");
      EXPECT_EQ(FindInk(whole).box, FindInk(pieces).box);
      EXPECT_EQ(pixels(whole), pixels(pieces));

      prepare(aligned, f);
      TRect box(0, 5, 300, 50);
      aligned.Canvas()->DrawText(text, box, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
      prepare(pieces, f);
      pieces.Canvas()->TextOut(300 - pieces.Canvas()->TextWidth(text), 5, text);
      EXPECT_EQ(pixels(aligned), pixels(pieces));
    }
  }
  // The measure does kern: a kerned pair is narrower than its letters apart.
  TBitmap b;
  prepare(b, faces[3]);
  EXPECT_LT(b.Canvas()->TextWidth("AV"), b.Canvas()->TextWidth("A") + b.Canvas()->TextWidth("V"));
}
