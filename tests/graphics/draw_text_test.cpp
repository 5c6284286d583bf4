/*
 * Checks text layout on its own and then text drawn on a bitmap. The layout tests call LayoutText
 * through Lay with a fixed-width measuring function, so expected positions and breaks can be
 * worked out by counting characters and don't depend on a font. The DrawText tests use real fonts
 * through a canvas: PrepareTextBitmap blackens the bitmap and sets white text, DrawText runs, and
 * FindInk reports where pixels differ from black. Because glyph shapes vary, those tests mostly
 * compare ink with bounds or with TextWidth and TextHeight.
 */
#include <gtest/gtest.h>

#include "ink.h"
#include "platform/graphics/text_layout.h"

namespace {

// Every character 10 pixels wide, lines 20 high, tabs every 40.
kvgraphics::TTextLayout Lay(std::u32string_view text, UINT format, TRect rect = {0, 0, 100, 100}) {
  return kvgraphics::LayoutText(text, rect, format, 20, 40, [](std::u32string_view s) {
    return 10 * static_cast<int>(s.size());
  });
}

// Compares a line by its text alone: a line may hold several pieces, and their offsets and
// underlines are dropped here.
std::u32string Joined(const kvgraphics::TextLine& line) {
  std::u32string s;
  for (const auto& p : line.pieces) s += p.text;
  return s;
}

}  // namespace

TEST(DrawTextLayout, FlagsPlaceTheLines) {
  struct Case {
    const char* what;
    std::u32string text;
    UINT format;
    // Left empty for empty text, which still gets one line; the test then checks only that line's
    // position and the height.
    std::vector<std::u32string> lines;
    int x0, y0;  // the first line's start
    // Measured from the rectangle's top to the bottom of the text, so vertically centred text at y
    // = (100 - 20) / 2 = 40 has height 40 + 20 = 60.
    int height;
  };
  // Ten characters fill the 100-pixel width. "abc" is 30 wide, so centring starts it at (100 - 30)
  // / 2 = 35 and right alignment at 70. The space at a word break belongs to neither line: "one
  // two" is 70 wide and centres at 15.
  const Case cases[] = {
      {"left top", U"abc", DT_LEFT | DT_TOP | DT_SINGLELINE, {U"abc"}, 0, 0, 20},
      {"centre", U"abc", DT_CENTER | DT_SINGLELINE, {U"abc"}, 35, 0, 20},
      {"right", U"abc", DT_RIGHT | DT_SINGLELINE, {U"abc"}, 70, 0, 20},
      {"vertical centre", U"abc", DT_VCENTER | DT_SINGLELINE, {U"abc"}, 0, 40, 60},
      {"bottom", U"abc", DT_BOTTOM | DT_SINGLELINE, {U"abc"}, 0, 80, 100},
      {"vertical centre needs a single line", U"abc", DT_VCENTER, {U"abc"}, 0, 0, 20},
      {"line breaks", U"ab\r\ncd\nef\rg", DT_LEFT, {U"ab", U"cd", U"ef", U"g"}, 0, 0, 80},
      {"single line ignores breaks", U"ab\r\ncd", DT_SINGLELINE, {U"abcd"}, 0, 0, 20},
      {"word break", U"one two three four", DT_WORDBREAK, {U"one two", U"three four"}, 0, 0, 40},
      {"word break centred",
       U"one two three",
       DT_WORDBREAK | DT_CENTER,
       {U"one two", U"three"},
       15,
       0,
       40},
      {"long word breaks between characters",
       U"abcdefghijklm",
       DT_WORDBREAK,
       {U"abcdefghij", U"klm"},
       0,
       0,
       40},
      {"Japanese breaks anywhere",
       U"あいうえおかきくけこさし",
       DT_WORDBREAK,
       {U"あいうえおかきくけこ", U"さし"},
       0,
       0,
       40},
      {"prefix removed", U"&File", DT_SINGLELINE, {U"File"}, 0, 0, 20},
      {"double ampersand", U"A&&B", DT_SINGLELINE, {U"A&B"}, 0, 0, 20},
      {"no prefix", U"&File", DT_SINGLELINE | DT_NOPREFIX, {U"&File"}, 0, 0, 20},
      {"empty text", U"", DT_SINGLELINE, {}, 0, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kvgraphics::TTextLayout layout = Lay(c.text, c.format);
    // An assertion rather than an expectation, since the code below indexes lines, including
    // lines[0] when no text is expected.
    ASSERT_EQ(layout.lines.size(), std::max<std::size_t>(1, c.lines.size()));
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Joined(layout.lines[i]), c.lines[i]);
    EXPECT_EQ(layout.lines[0].x, c.x0);
    EXPECT_EQ(layout.lines[0].y, c.y0);
    EXPECT_EQ(layout.height, c.height);
  }
}

// Lines of ten characters: a break that would begin a line with a closing mark, small kana,
// an iteration mark or an ellipsis, or end one on an opening bracket, takes the character
// before it down to the next line.
TEST(DrawTextLayout, JapaneseBreaksKeepMarksWithTheirNeighbours) {
  struct Case {
    const char* what;
    std::u32string text;
    std::vector<std::u32string> lines;
  };
  // In the first case the eleventh character is the full stop, so the tenth goes down with it and
  // the split is 9 + 3. The Latin case falls back to the space instead of splitting the word, and
  // a run of marks alone, with no permitted break, fills ten and leaves two.
  const Case cases[] = {
      {"ideographic full stop", U"あいうえおかきくけこ。さ", {U"あいうえおかきくけ", U"こ。さ"}},
      {"comma", U"あいうえおかきくけこ、", {U"あいうえおかきくけ", U"こ、"}},
      {"closing bracket", U"あいうえおかきくけこ」", {U"あいうえおかきくけ", U"こ」"}},
      {"two closing marks", U"あいうえおかきくけこ。」", {U"あいうえおかきくけ", U"こ。」"}},
      {"small tsu", U"あいうえおかきくけこっと", {U"あいうえおかきくけ", U"こっと"}},
      {"small katakana", U"アイウエオカキクケコャ", {U"アイウエオカキクケ", U"コャ"}},
      {"long vowel mark", U"アイウエオカキクケコー", {U"アイウエオカキクケ", U"コー"}},
      {"iteration mark", U"あいうえおかきくけ人々", {U"あいうえおかきくけ", U"人々"}},
      {"ellipsis", U"あいうえおかきくけこ…", {U"あいうえおかきくけ", U"こ…"}},
      {"opening bracket", U"あいうえおかきくけ「こさ", {U"あいうえおかきくけ", U"「こさ"}},
      {"opening quote", U"あいうえおかきくけ“こ”", {U"あいうえおかきくけ", U"“こ”"}},
      {"bracketed word", U"あいうえおかきくけ「こ」", {U"あいうえおかきくけ", U"「こ」"}},
      {"an allowed break is kept", U"あいうえおかきくけこさ。", {U"あいうえおかきくけこ", U"さ。"}},
      {"Latin word goes down whole", U"ab cdefghi。j", {U"ab", U"cdefghi。j"}},
      {"nothing but marks breaks where it must",
       U"ーーーーーーーーーーーー",
       {U"ーーーーーーーーーー", U"ーー"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kvgraphics::TTextLayout layout = Lay(c.text, DT_WORDBREAK);
    ASSERT_EQ(layout.lines.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Joined(layout.lines[i]), c.lines[i]);
  }
}

TEST(DrawTextLayout, AcceleratorsAndTabs) {
  const auto marked = Lay(U"E&xit", DT_SINGLELINE);
  ASSERT_EQ(marked.lines[0].pieces.size(), 1u);
  // The index counts within the piece after the ampersand is removed: 'x' is character 1 of
  // "Exit". -1 means no underline.
  EXPECT_EQ(marked.lines[0].pieces[0].underline, 1);
  EXPECT_EQ(Lay(U"Exit", DT_SINGLELINE).lines[0].pieces[0].underline, -1);
  EXPECT_EQ(Lay(U"E&xit", DT_SINGLELINE | DT_NOPREFIX).lines[0].pieces[0].underline, -1);

  // "ab" ends at 20, so the next piece starts at the stop at 40; "c" ends at 50, so "d" starts at
  // 80 and the line ends at 90.
  const auto tabbed = Lay(U"ab\tc\td", DT_SINGLELINE | DT_EXPANDTABS);
  ASSERT_EQ(tabbed.lines[0].pieces.size(), 3u);
  EXPECT_EQ(tabbed.lines[0].pieces[1].offset, 40);
  EXPECT_EQ(tabbed.lines[0].pieces[2].offset, 80);
  EXPECT_EQ(tabbed.lines[0].width, 90);
  // Without expansion a tab takes no room.
  EXPECT_EQ(Lay(U"ab\tc", DT_SINGLELINE).lines[0].width, 30);
}

TEST(DrawText, CalcRectMeasuresWithoutDrawing) {
  TBitmap b;
  PrepareTextBitmap(b, 200, 100);
  TCanvas& c = *b.Canvas();
  c.Font()->SetName("Times New Roman");
  c.Font()->SetHeight(-17);
  // Starts with no width or height: the measurement keeps the left and top and moves the right and
  // bottom.
  TRect r(10, 10, 10, 10);
  const int h = c.DrawText("Press ENTER key", r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(h, c.TextHeight("P"));
  EXPECT_EQ(r, TRect(10, 10, 10 + c.TextWidth("Press ENTER key"), 10 + h));
  EXPECT_EQ(FindInk(b).pixels, 0);
  // Here the width of 60 is the wrapping limit, while the height of 0 is replaced by a whole
  // number of lines.
  TRect wrapped(0, 0, 60, 0);
  c.DrawText("one two three four five", wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_LE(wrapped.Width(), 60);
  EXPECT_EQ(wrapped.Height() % c.TextHeight("x"), 0);
  EXPECT_GE(wrapped.Height(), 3 * c.TextHeight("x"));
}

TEST(DrawText, DrawsAlignedClippedAndUnderlined) {
  // The rectangle is taken by value so that DrawText can't alter the caller's box. The bitmap is
  // repainted on each call and stays with the caller, holding only the latest drawing.
  auto draw = [](const char* text, UINT format, TRect rect, TBitmap& b) {
    PrepareTextBitmap(b, 200, 120);
    b.Canvas()->Font()->SetName("ＭＳ Ｐゴシック");
    b.Canvas()->Font()->SetHeight(-20);
    b.Canvas()->DrawText(text, rect, format);
    return FindInk(b);
  };
  TBitmap b;
  const TRect box(20, 20, 180, 100);
  const Ink centred = draw("ABC", DT_CENTER | DT_VCENTER | DT_SINGLELINE, box, b);
  EXPECT_NEAR((centred.box.Left + centred.box.Right) / 2, 100, 2);
  // The vertical tolerance is wider because capitals leave the descender part of the line cell
  // without ink.
  EXPECT_NEAR((centred.box.Top + centred.box.Bottom) / 2, 60, 4);
  const Ink right = draw("ABC", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, box, b);
  // An ink box's right edge is one past the last inked column, so 180 still lies within the
  // rectangle.
  EXPECT_LE(right.box.Right, 180);
  EXPECT_GE(right.box.Right, 176);
  EXPECT_LE(right.box.Bottom, 100);
  // Clipped to the rectangle unless DT_NOCLIP.
  const TRect small(20, 20, 40, 30);
  const Ink clipped = draw("WWWW", DT_SINGLELINE, small, b);
  EXPECT_LE(clipped.box.Right, 40);
  EXPECT_LE(clipped.box.Bottom, 30);
  const Ink free = draw("WWWW", DT_SINGLELINE | DT_NOCLIP, small, b);
  EXPECT_GT(free.box.Right, 40);
  // The accelerator's underline lies below the baseline under its character only.
  const Ink plain = draw("File", DT_SINGLELINE, box, b);
  const Ink marked = draw("&File", DT_SINGLELINE, box, b);
  EXPECT_GT(marked.box.Bottom, plain.box.Bottom);
  // "File" has no descenders, so ink below its box can only be the underline. This reads the
  // bitmap left by the "&File" call, which must therefore be the last one drawn.
  const Ink underline = FindInk(b, TRect(0, plain.box.Bottom, 200, 120));
  EXPECT_GT(underline.pixels, 0);
  EXPECT_LT(underline.box.Right, 20 + b.Canvas()->TextWidth("Fi"));
}
