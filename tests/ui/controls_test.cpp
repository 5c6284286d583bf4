// Labels and images on a form: auto-size, word wrap, layout, disabled text, and stamping (a
// label's canvas copied into an image takes the label's text over what lay beneath).
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/image.h"
#include "platform/ui/forms/label.h"
#include "tests/ui/ui_test_support.h"

namespace {

using kvtest::HeadlessTest;

// Every test starts from a new form with one yellow label. The ink checks count any pixel that
// isn't black as text, so they depend on the form behind a transparent label being black.
class LabelTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = CreateCardForm();
    label = NewComponent<TLabel>(form);
    label->SetParent(form);
    label->Font()->SetName("Times New Roman");
    // A negative height sets the character height, 17 pixels here, without the internal leading. A
    // full line can be taller, which is why the tests allow one line anything under 25.
    label->Font()->SetHeight(-17);
    label->Font()->SetColor(clYellow);
  }
  TForm* form = nullptr;
  TLabel* label = nullptr;
};

TEST_F(LabelTest, AutoSizeFollowsCaptionAndFont) {
  label->SetCaption("Press ENTER key");
  TCanvas measure;
  // Measuring with the label's own font keeps font metrics out of the expected values.
  measure.Font()->Assign(*label->Font());
  const TSize extent = measure.TextExtent("Press ENTER key");
  EXPECT_EQ(label->Width(), extent.cx);
  EXPECT_EQ(label->Height(), extent.cy);
  const int oldWidth = label->Width();
  // Only the font changes here, so the label has to resize without a new caption. Doubling the
  // height should about double the width; asking for more than 3/2 leaves room for glyph rounding.
  label->Font()->SetHeight(-34);
  EXPECT_GT(label->Width(), oldWidth * 3 / 2);
  label->SetCaption("");
  EXPECT_GT(label->Height(), 0);  // an empty caption still has a line's height
}

TEST_F(LabelTest, RightAlignedAutoSizeKeepsTheRightEdge) {
  label->SetAlignment(taRightJustify);
  label->SetCaption("abc");
  // The right edge is the fixed point: if the longer caption adds 30 pixels of width, Left must
  // drop by 30.
  const int right = label->Left() + label->Width();
  label->SetCaption("abcdefgh");
  EXPECT_EQ(label->Left() + label->Width(), right);
}

TEST_F(LabelTest, AutoSizeIsHeldWhileReading) {
  const int before = label->Width();
  label->BeginReading();
  label->SetCaption("a much longer caption than before");
  EXPECT_EQ(label->Width(), before);
  // No caption is set after this, so the growth checked next can only be the resize held back
  // since BeginReading.
  label->EndReading();
  EXPECT_GT(label->Width(), before + 100);
}

TEST_F(LabelTest, WordWrapBreaksWithinTheFixedBox) {
  label->SetAutoSize(false);
  label->SetWordWrap(true);
  label->SetBounds(24, 16, 120, 100);
  label->SetTransparent(true);
  label->SetCaption("The quick brown fox jumps over the lazy dog again and again");
  kvtest::ShowAndPaint(form);
  // The searched area is larger than the label's box, so text spilling out of it would be found.
  const TRect ink = kvtest::InkBounds(form, {0, 0, 480, 343}, kvtest::IsNot(0x000000));
  ASSERT_FALSE(ink.IsEmpty());
  EXPECT_GE(ink.Left, 24);
  EXPECT_LE(ink.Right, 24 + 120);
  // The limit is 51 pixels. Two lines of under 25 each could not reach it, so at least three are
  // needed.
  EXPECT_GT(ink.Height(), 3 * 17);  // several lines
  EXPECT_LE(ink.Bottom, 16 + 100);

  label->SetWordWrap(false);
  Application->ProcessMessages();
  const TRect line = kvtest::InkBounds(form, {0, 0, 480, 343}, kvtest::IsNot(0x000000));
  EXPECT_LT(line.Height(), 25);
}

TEST_F(LabelTest, WordWrapAutoSizeKeepsTheWidthAndFollowsTheTextInHeight) {
  // With auto-size off, the box can be given the width to wrap at. Turning it on again later may
  // change only the height, from 100 down to one line.
  label->SetAutoSize(false);
  label->SetWordWrap(true);
  label->SetBounds(24, 16, 200, 100);
  label->SetCaption("short");
  label->SetAutoSize(true);
  EXPECT_EQ(label->Width(), 200);
  const int oneLine = label->Height();
  EXPECT_LT(oneLine, 25);
  // Longer than the first caption but within the width: still one line.
  label->SetCaption("a somewhat longer one");
  EXPECT_EQ(label->Width(), 200);
  EXPECT_EQ(label->Height(), oneLine);
  label->SetCaption("The quick brown fox jumps over the lazy dog again and again");
  EXPECT_EQ(label->Width(), 200);
  EXPECT_GE(label->Height(), 3 * oneLine);
}

TEST_F(LabelTest, LayoutPlacesTheTextAtTopCentreOrBottom) {
  label->SetAutoSize(false);
  label->SetBounds(0, 0, 200, 120);
  label->SetTransparent(true);
  label->SetCaption("Text");
  kvtest::ShowAndPaint(form);
  auto inkTop = [&] {
    // The new layout has to be painted before the pixels are read.
    Application->ProcessMessages();
    return kvtest::InkBounds(form, {0, 0, 200, 120}, kvtest::IsNot(0x000000)).Top;
  };
  const int top = inkTop();
  label->SetLayout(tlCenter);
  const int centre = inkTop();
  label->SetLayout(tlBottom);
  const int bottom = inkTop();
  EXPECT_LT(top, 20);
  // The font height is -17, so this is (120 - 17) / 2 = 51. The tolerance of 6 covers a line being
  // taller than its characters.
  EXPECT_NEAR(centre - top, (120 - label->Font()->Height() * -1) / 2, 6);
  EXPECT_GT(bottom, 95);
}

TEST_F(LabelTest, DisabledTextIsDrawnTwiceInHighlightAndShadow) {
  label->SetTransparent(true);
  label->SetCaption("Off");
  label->SetEnabled(false);
  kvtest::ShowAndPaint(form);
  const TRect area = label->BoundsRect();
  const TRect light = kvtest::InkBounds(form, {0, 0, 100, 40}, kvtest::Is(0xFFFFFF));
  const TRect dark = kvtest::InkBounds(form, {0, 0, 100, 40}, kvtest::Is(0x808080));
  ASSERT_FALSE(light.IsEmpty());
  ASSERT_FALSE(dark.IsEmpty());
  // The white copy lies one pixel right of and below the grey one, so its far edges stick out by
  // exactly that much.
  EXPECT_EQ(light.Right, dark.Right + 1);
  EXPECT_EQ(light.Bottom, dark.Bottom + 1);
  // Yellow is the font's own colour, which disabled text must not use.
  EXPECT_TRUE(kvtest::InkBounds(form, area, kvtest::Is(0xFFFF00)).IsEmpty());
}

using StampTest = HeadlessTest;

TEST_F(StampTest, CopyingALabelsCanvasTakesItsTextOverWhatLayBeneath) {
  TForm* form = CreateMainForm(480, 343);
  form->SetColor(clBlack);
  TImage* image = NewComponent<TImage>(form);
  image->SetParent(form);
  image->SetBounds(0, 0, 480, 343);
  image->Canvas()->Brush()->SetColor(RGB(117, 222, 173));
  image->Canvas()->FillRect({0, 0, 480, 343});
  TLabel* label = NewComponent<TLabel>(form);
  label->SetParent(form);
  label->SetTransparent(true);
  label->Font()->SetHeight(-29);
  label->Font()->SetColor(clFuchsia);
  label->SetBounds(200, 150, 10, 10);
  label->SetCaption("楽しく");
  kvtest::ShowAndPaint(form);
  kvtest::WaitMs(1);

  // The size is read after the caption is set, because auto-size replaces the 10 by 10 bounds.
  const int w = label->Width(), h = label->Height();
  const int left = label->Left(), top = label->Top();
  // The source is in the label's coordinates and the target in the image's, which match the form's
  // because the image sits at 0,0.
  image->Canvas()->CopyRect({left, top, left + w, top + h}, label->Canvas(), {0, 0, w, h});
  // With the label hidden, any fuchsia left in the window must come from the picture.
  label->Hide();
  Application->ProcessMessages();

  // The picture now holds the text (fuchsia) on mint, and the window shows it without the label.
  const TRect area{left, top, left + w, top + h};
  EXPECT_FALSE(kvtest::InkBounds(form, area, kvtest::Is(0xFF00FF)).IsEmpty());
  EXPECT_FALSE(kvtest::InkBounds(form, area, kvtest::Is(0x75DEAD)).IsEmpty());
  // Black here would mean the copy had replaced the mint with a background of its own.
  EXPECT_TRUE(kvtest::InkBounds(form, area, kvtest::Is(0x000000)).IsEmpty());
  EXPECT_EQ(image->Canvas()->GetPixel(left - 1, top - 1), RGB(117, 222, 173));
  bool fuchsiaInPicture = false;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x)
      fuchsiaInPicture |= image->Canvas()->GetPixel(x, y) == clFuchsia;
  EXPECT_TRUE(fuchsiaInPicture);
}

TEST_F(StampTest, ImageCanvasOfAnEmptyImageIsABitmapOfTheControlsSize) {
  TForm* form = CreateMainForm();
  TImage* image = NewComponent<TImage>(form);
  image->SetParent(form);
  image->SetBounds(0, 0, 221, 161);
  image->SetWidth(480);
  image->SetHeight(343);
  // The canvas is first asked for after the resize, so the bitmap must take 480 by 343, not the
  // earlier 221 by 161.
  image->Canvas()->Brush()->SetColor(clRed);
  image->Canvas()->FillRect({0, 0, 480, 343});
  EXPECT_EQ(image->Picture()->Width(), 480);
  EXPECT_EQ(image->Picture()->Height(), 343);
}

}  // namespace
