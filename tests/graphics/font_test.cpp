#include <gtest/gtest.h>

#include <string>

#include "ink.h"
#include "platform/graphics/font.h"
#include "platform/graphics/realized_font.h"

TEST(Font, SizeInPointsAndHeightInPixels) {
  const struct {
    int points, pixels;
  } cases[] = {{20, 27}, {22, 29}, {23, 31}, {25, 33}, {26, 35}, {27, 36},
               {28, 37}, {30, 40}, {36, 48}, {8, 11},  {9, 12}};
  for (auto c : cases) {
    TFont f;
    f.SetSize(c.points);
    EXPECT_EQ(f.Height(), -c.pixels) << c.points;
    EXPECT_EQ(f.Size(), c.points);
  }
  TFont f;
  f.SetHeight(-17);
  EXPECT_EQ(f.Size(), 13);
  f.SetHeight(-12);
  EXPECT_EQ(f.Size(), 9);
}

TEST(Font, NotifiesEveryChangeAndDescribesItself) {
  TFont f;
  int changes = 0;
  f.OnChange = [&] { ++changes; };
  f.SetName("ＭＳ Ｐ明朝");
  f.SetSize(27);
  f.SetStyle(TFontStyles() << fsBold << fsItalic);
  f.SetColor(clFuchsia);
  f.SetCharset(SHIFTJIS_CHARSET);
  EXPECT_EQ(changes, 5);
  f.SetSize(27);
  f.SetName("ＭＳ Ｐ明朝");
  EXPECT_EQ(changes, 5);  // no change, no notice

  LOGFONT lf;
  ASSERT_TRUE(GetObject(f.Handle(), &lf));
  EXPECT_EQ(lf.lfHeight, -36);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(lf.lfFaceName, "ＭＳ Ｐ明朝");
  EXPECT_EQ(lf.lfEscapement, 0);

  // A font made from a changed description keeps its escapement until a property changes.
  lf.lfEscapement = 2700;
  f.SetHandle(CreateFontIndirect(lf));
  EXPECT_EQ(changes, 6);
  EXPECT_EQ(GetLogFont(f.Handle()).lfEscapement, 2700);
  f.SetColor(clRed);
  EXPECT_EQ(GetLogFont(f.Handle()).lfEscapement, 2700);
  TFont copy;
  copy.Assign(f);
  EXPECT_EQ(GetLogFont(copy.Handle()).lfEscapement, 2700);
  EXPECT_EQ(copy.Color(), clRed);
  EXPECT_EQ(copy.Style(), TFontStyles() << fsBold << fsItalic);
  f.SetSize(20);
  EXPECT_EQ(GetLogFont(f.Handle()).lfEscapement, 0);
}

TEST(Font, FaceNamesResolveToTheShippedFonts) {
  const struct {
    const char* name;
    const char* family;
  } cases[] = {
      {"ＭＳ Ｐゴシック", "IPAPGothic"},       {"ＭＳ Ｐ明朝", "IPAPMincho"},
      {"@ＭＳ Ｐ明朝", "IPAPMincho"},          {"@ＭＳ Ｐゴシック", "IPAPGothic"},
      {"Times New Roman", "Liberation Serif"}, {"Bookman Old Style", "URW Bookman"},
      {"No Such Face", "Liberation Sans"},     {"存在しない書体", "IPAPGothic"},
  };
  for (auto c : cases) {
    LOGFONT lf;
    lf.lfFaceName = c.name;
    lf.lfHeight = -20;
    const HFONT font = CreateFontIndirect(lf);
    EXPECT_EQ(font->Primary().face->family_name, std::string(c.family)) << c.name;
    EXPECT_EQ(font->Vertical(), c.name[0] == '@');
  }
  // A bold request takes the bold face where there is one (no synthetic emboldening).
  LOGFONT lf;
  lf.lfFaceName = "Bookman Old Style";
  lf.lfWeight = FW_BOLD;
  EXPECT_FALSE(CreateFontIndirect(lf)->SynthBold());
  lf.lfFaceName = "ＭＳ Ｐ明朝";
  EXPECT_TRUE(CreateFontIndirect(lf)->SynthBold());
}

TEST(Font, TextExtentsFollowTheFont) {
  TCanvas canvas;  // measures without a target
  TFont& f = *canvas.Font();
  f.SetName("Times New Roman");
  f.SetHeight(-17);
  const TSize hello = canvas.TextExtent("Hello");
  EXPECT_GE(hello.cy, 17);
  EXPECT_LE(hello.cy, 21);
  EXPECT_GT(hello.cx, 25);
  EXPECT_LT(canvas.TextWidth("iiii"), canvas.TextWidth("WWWW"));
  EXPECT_EQ(canvas.TextWidth(""), 0);
  EXPECT_NEAR(canvas.TextWidth("HelloHello"), 2 * hello.cx, 1);
  // A positive height is the whole cell.
  f.SetHeight(24);
  EXPECT_EQ(canvas.TextHeight("x"), 24);

  // Japanese faces have a one-em cell, and full-width characters advance one em; a
  // proportional one's line reaches down to the descenders of its Latin face.
  f.SetName("ＭＳ ゴシック");
  f.SetHeight(-31);
  EXPECT_EQ(canvas.TextHeight("あ"), 31);
  EXPECT_EQ(canvas.TextWidth("漢字"), 62);
  f.SetName("ＭＳ Ｐゴシック");
  EXPECT_EQ(canvas.TextHeight("あ"), 34);
  EXPECT_EQ(canvas.TextWidth("漢字"), 62);
  f.SetSize(36);
  EXPECT_EQ(canvas.TextWidth("漢字"), 96);
  const int regular = canvas.TextWidth("ABC");
  f.SetStyle(fsBold);
  EXPECT_GT(canvas.TextWidth("ABC"), regular);
}

TEST(Font, SyntheticBoldAdvancesOnePixelFurtherAtEverySize) {
  TCanvas canvas;
  TFont& f = *canvas.Font();
  f.SetName("ＭＳ Ｐ明朝");  // no bold face of its own: emboldened
  for (int pixels : {17, 27, 36, 48}) {
    f.SetStyle({});
    f.SetHeight(-pixels);
    EXPECT_EQ(canvas.TextWidth("漢字漢字"), 4 * pixels) << pixels;
    f.SetStyle(fsBold);
    EXPECT_EQ(canvas.TextWidth("漢字漢字"), 4 * pixels + 4) << pixels;
  }
}

// The proportional Japanese faces write ASCII with a narrower Latin face than the IPA fonts'
// own Latin letters: a 31-pixel italic "2002 N-VALTE" fits the 185 pixels the card gives it.
TEST(Font, ProportionalJapaneseFacesSetAsciiInTheirLatinFace) {
  const struct {
    const char* face;
    const char* latin;
  } cases[] = {{"ＭＳ Ｐゴシック", "Liberation Sans Narrow"},
               {"@ＭＳ Ｐゴシック", "Liberation Sans Narrow"},
               {"ＭＳ Ｐ明朝", "Liberation Serif"}};
  for (auto c : cases) {
    SCOPED_TRACE(c.face);
    for (TFontStyles style :
         {TFontStyles(), TFontStyles(fsItalic), TFontStyles() << fsBold << fsItalic}) {
      TCanvas japanese, latin;
      for (auto [canvas, face] : {std::pair{&japanese, c.face}, std::pair{&latin, c.latin}}) {
        canvas->Font()->SetName(face);
        canvas->Font()->SetHeight(-31);
        canvas->Font()->SetStyle(style);
      }
      EXPECT_EQ(japanese.TextWidth("2002 N-VALTE"), latin.TextWidth("2002 N-VALTE"));
      EXPECT_EQ(japanese.TextWidth("漢字"), 62 + (style.Contains(fsBold) ? 2 : 0));
      // A column keeps the one-em cell; a line reaches down to the Latin descenders.
      EXPECT_EQ(japanese.TextHeight("2002"), c.face[0] == '@' ? 31 : 34);
    }
  }
  TCanvas label;
  label.Font()->SetName("ＭＳ Ｐゴシック");
  label.Font()->SetHeight(-31);
  label.Font()->SetStyle(fsItalic);
  EXPECT_LE(label.TextWidth("2002 N-VALTE"), 185);
  // Faces without proportional Latin keep their own: the fixed-pitch ones are half an em wide.
  label.Font()->SetName("ＭＳ ゴシック");
  EXPECT_NEAR(label.TextWidth("2002"), 4 * 31 / 2, 1);
}

// Their descenders stay inside the line's cell (below the Japanese em in a line, inside the em
// across a column), so a label exactly one line high (the card's signature and end line) shows
// them whole.
TEST(Font, LatinDescendersOfJapaneseFacesStayInsideTheCell) {
  for (const char* face : {"ＭＳ Ｐゴシック", "ＭＳ Ｐ明朝", "@ＭＳ Ｐ明朝"})
    for (int pixels : {12, 17, 29, 31, 36})
      for (TFontStyles style : {TFontStyles(), TFontStyles() << fsBold << fsItalic}) {
        SCOPED_TRACE(std::string(face) + " " + std::to_string(pixels));
        TBitmap b;
        PrepareTextBitmap(b, 400, 100);
        b.Canvas()->Font()->SetName(face);
        b.Canvas()->Font()->SetHeight(-pixels);
        b.Canvas()->Font()->SetStyle(style);
        b.Canvas()->TextOut(10, 20, "Graphite(gjpqy)");
        const Ink ink = FindInk(b);
        EXPECT_LE(ink.box.Bottom, 20 + b.Canvas()->TextHeight("g"));
        EXPECT_GE(ink.box.Top, 20);
      }
}

// The Latin letters and the kana of a line stand on one baseline: letters and kana that end on
// it leave their last row of ink on the same row.
TEST(Font, LatinAndJapaneseLettersOfALineShareOneBaseline) {
  const struct {
    const char* face;
    const char* kana;  // ending on the baseline in that face
  } cases[] = {{"ＭＳ Ｐゴシック", "この"}, {"ＭＳ Ｐ明朝", "かヌ"}};
  for (auto c : cases)
    for (int pixels : {12, 17, 29, 31, 36})
      for (TFontStyles style : {TFontStyles(), TFontStyles(fsItalic)}) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(pixels));
        TBitmap b;
        PrepareTextBitmap(b, 300, 80);
        b.Canvas()->Font()->SetName(c.face);
        b.Canvas()->Font()->SetHeight(-pixels);
        b.Canvas()->Font()->SetStyle(style);
        b.Canvas()->TextOut(10, 20, std::string("HIT") + c.kana);
        const int split = 10 + b.Canvas()->TextWidth("HIT");
        const Ink latin = FindInk(b, TRect(0, 0, split, 80));
        const Ink kana = FindInk(b, TRect(split, 0, 300, 80));
        ASSERT_GT(latin.pixels, 0);
        ASSERT_GT(kana.pixels, 0);
        EXPECT_EQ(latin.box.Bottom, kana.box.Bottom);
      }
}

// A face with its own italic is not slanted again: the Latin letters of an italic Japanese
// face look as in the Latin face itself, while the Japanese ones are slanted.
TEST(Font, OnlyFacesWithoutTheirOwnItalicAreSlanted) {
  auto inkWidth = [](const char* face, const char* text, bool italic) {
    TBitmap b;
    PrepareTextBitmap(b, 120, 60);
    b.Canvas()->Font()->SetName(face);
    b.Canvas()->Font()->SetHeight(-31);
    b.Canvas()->Font()->SetStyle(italic ? TFontStyles(fsItalic) : TFontStyles());
    b.Canvas()->TextOut(20, 10, text);
    return FindInk(b).box.Width();
  };
  EXPECT_EQ(inkWidth("ＭＳ Ｐゴシック", "I", true), inkWidth("Liberation Sans Narrow", "I", true));
  EXPECT_GT(inkWidth("ＭＳ Ｐゴシック", "川", true), inkWidth("ＭＳ Ｐゴシック", "川", false) + 3);
}
