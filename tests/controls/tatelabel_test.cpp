// TTateLabel: sizing to the column, the moves for alignment and layout, disabled and opaque
// painting, the AutoSize writer, font changes and registration.
#include <tuple>

#include "controls/TateLabel/TateLabel.h"
#include "platform/core/component.h"
#include "platform/ui/forms/form.h"
#include "tests/ui/ui_test_support.h"

namespace {

using kvtest::HeadlessTest;

// A TColor keeps red in its low byte and blue in its third, so 8388863, which is 0x8000FF, means
// red FF, green 00, blue 80. The pixel helpers take 0xRRGGBB, hence the second constant 0xFF0080
// for the same colour.
constexpr TColor kRose = 8388863;
constexpr std::uint32_t kRoseRgb = 0xFF0080;

// Counts the calls of Paint and still draws through the base class, so a test can tell a repaint
// from a change that left the screen alone. The inherited constructors let NewComponent build it
// like the plain label.
class CountingTateLabel : public TTateLabel {
 public:
  using TTateLabel::TTateLabel;
  void Paint() override {
    ++paints;
    TTateLabel::Paint();
  }
  int paints = 0;
};

class TateLabelTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = CreateCardForm();
    label = NewComponent<CountingTateLabel>(form);
    label->SetParent(form);
    // The leading "@" picks the vertical variant of a Windows font, whose full-width glyphs lie on
    // their side and stand upright once the line is turned into a column.
    label->Font()->SetName("@ＭＳ Ｐ明朝");
    label->Font()->SetCharset(SHIFTJIS_CHARSET);
    label->Font()->SetHeight(-27);
    label->Font()->SetStyle(fsBold);
    // The colour is one that the rest of the form should not show, because Ink finds the caption
    // by this exact value.
    label->Font()->SetColor(kRose);
    label->SetTransparent(true);
  }
  // The caption's extent with the label's own font, unturned: (advance, line height).
  TSize Extent(const std::string& text) {
    // A separate canvas with a copy of the font measures the text, so the expected size does not
    // come from the label under test.
    TCanvas measure;
    measure.Font()->Assign(*label->Font());
    return measure.TextExtent(text);
  }
  // The smallest rectangle around the caption's pixels within the area; it is empty when nothing
  // was drawn in the font's own colour.
  TRect Ink(const TRect& area) { return kvtest::InkBounds(form, area, kvtest::Is(kRoseRgb)); }

  TForm* form = nullptr;
  CountingTateLabel* label = nullptr;
};

TEST_F(TateLabelTest, NewLabelHasTheDocumentedDefaults) {
  TTateLabel* fresh = NewComponent<TTateLabel>(form);
  EXPECT_FALSE(fresh->Tategaki());
  EXPECT_TRUE(fresh->AutoSize());
  EXPECT_FALSE(fresh->Transparent());
  EXPECT_EQ(fresh->Alignment(), taLeftJustify);
  EXPECT_EQ(fresh->Layout(), tlTop);
  EXPECT_EQ(fresh->Width(), 56);
  EXPECT_EQ(fresh->Height(), 12);
}

TEST_F(TateLabelTest, VerticalAutoSizeIsTheColumnsWidthAndHeight) {
  label->SetTategaki(true);
  label->SetCaption("どうぞ今年も");
  const TSize extent = Extent("どうぞ今年も");
  // The column swaps the two measures: the line height becomes the label's width and the advance
  // its height. Back in horizontal mode, below, they change places again.
  EXPECT_EQ(label->Width(), extent.cy);
  EXPECT_EQ(label->Height(), extent.cx);
  // Four full-width characters of one advance each (kana are proportional in this face).
  label->SetCaption("謹賀新年");
  EXPECT_EQ(label->Height(), 4 * Extent("年").cx);
  EXPECT_EQ(label->Width(), Extent("年").cy);
  label->SetCaption("どうぞ今年も");
  label->SetTategaki(false);
  EXPECT_EQ(label->Width(), extent.cx);
  EXPECT_EQ(label->Height(), extent.cy);
}

TEST_F(TateLabelTest, FontSizeChangeResizesAtOnceInBothDirections) {
  label->SetCaption("縦ラベル");
  // Both directions share one label, so the font height is put back to -27 at the end of a pass;
  // otherwise the second pass would start from the doubled size.
  for (bool tategaki : {false, true}) {
    SCOPED_TRACE(tategaki);
    label->SetTategaki(tategaki);
    const int width = label->Width(), height = label->Height();
    label->Font()->SetHeight(-54);
    // Going from -27 to -54 doubles the font. The test asks for more than one and a half times the
    // old size, which leaves room for rounding and for metrics that do not scale evenly.
    EXPECT_GT(label->Width(), width * 3 / 2);
    EXPECT_GT(label->Height(), height * 3 / 2);
    EXPECT_FALSE(label->ParentFont());
    label->Font()->SetHeight(-27);
  }
}

TEST_F(TateLabelTest, VerticalCaptionIsDrawnAsAColumnInsideTheControl) {
  label->SetTategaki(true);
  label->SetLeft(370);
  label->SetTop(10);
  label->SetCaption("どうぞ今年も");
  kvtest::ShowAndPaint(form);
  // The searched area is larger than the label, so ink that spilled out to the side or below would
  // widen the rectangle and fail the checks against the box.
  const TRect ink = Ink({300, 0, 480, 343});
  ASSERT_FALSE(ink.IsEmpty());
  const TRect box = label->BoundsRect();
  EXPECT_GE(ink.Left, box.Left);
  EXPECT_LE(ink.Right, box.Right);
  EXPECT_GE(ink.Top, box.Top);
  EXPECT_LE(ink.Bottom, box.Bottom);
  EXPECT_GT(ink.Height(), 4 * ink.Width());  // a column, not a line
}

// A fixed box larger than the column: alignment moves it across, layout moves it down.
class TateLabelPlacementTest
    : public TateLabelTest,
      public ::testing::WithParamInterface<std::tuple<TAlignment, TTextLayout>> {};

TEST_P(TateLabelPlacementTest, ColumnFollowsAlignmentAndLayout) {
  const auto [alignment, layout] = GetParam();
  label->SetTategaki(true);
  // AutoSize goes off before the bounds are set; left on, it would shrink the box to the column
  // and leave no free space to align in.
  label->SetAutoSize(false);
  label->SetCaption("今年も");
  label->SetBounds(100, 20, 120, 200);
  label->SetAlignment(alignment);
  label->SetLayout(layout);
  kvtest::ShowAndPaint(form);
  const TRect ink = Ink({0, 0, 480, 343});
  ASSERT_FALSE(ink.IsEmpty());
  const TSize extent = Extent("今年も");
  // The space left over in the 120 by 200 box. The column is extent.cy wide and extent.cx tall;
  // with a line height of 27, for example, freeX is 93 and a centred column starts at 100 + 46 =
  // 146.
  const int freeX = 120 - extent.cy, freeY = 200 - extent.cx;
  const int expectLeft = 100 + (alignment == taLeftJustify ? 0
                                : alignment == taCenter    ? freeX / 2
                                                           : freeX);
  const int expectTop = 20 + (layout == tlTop ? 0 : layout == tlCenter ? freeY / 2 : freeY);
  // The ink lies within the column cell that the flags and moves place.
  EXPECT_GE(ink.Left, expectLeft - 2);
  // Glyphs rarely fill their cell exactly, so the ink has to lie inside the cell, with two pixels
  // of tolerance, rather than match its edges.
  EXPECT_LE(ink.Right, expectLeft + extent.cy + 2);
  EXPECT_GE(ink.Top, expectTop - 2);
  EXPECT_LE(ink.Bottom, expectTop + extent.cx + 2);
}

// Three alignments combined with three layouts give nine runs of the placement test.
INSTANTIATE_TEST_SUITE_P(AllPlaces, TateLabelPlacementTest,
                         ::testing::Combine(::testing::Values(taLeftJustify, taCenter,
                                                              taRightJustify),
                                            ::testing::Values(tlTop, tlCenter, tlBottom)));

TEST_F(TateLabelTest, HorizontalModePaintsLikeAOneLineLabel) {
  label->SetCaption("よろしく");
  label->SetLeft(10);
  label->SetTop(10);
  kvtest::ShowAndPaint(form);
  const TRect ink = Ink({0, 0, 480, 343});
  ASSERT_FALSE(ink.IsEmpty());
  EXPECT_GT(ink.Width(), 2 * ink.Height());
  EXPECT_LE(ink.Right, label->BoundsRect().Right);
}

TEST_F(TateLabelTest, DisabledLabelShowsTheCaptionTwiceOffsetByOnePixel) {
  label->SetTategaki(true);
  label->SetCaption("どうぞ");
  label->SetAutoSize(false);  // room for the offset copy: a control's canvas clips to it
  label->SetBounds(20, 20, 60, 150);
  kvtest::ShowAndPaint(form);
  const TRect area{0, 0, 120, 200};
  // The enabled picture is measured first as the reference. Whatever is not black counts, because
  // the disabled caption uses other colours than the enabled one and both must be caught by the
  // same rule.
  const TRect enabled = kvtest::InkBounds(form, area, kvtest::IsNot(0x000000));
  label->SetEnabled(false);
  Application->ProcessMessages();
  // The highlight copy one pixel down-right, the shadow copy in place over it.
  const TRect disabled = kvtest::InkBounds(form, area, kvtest::IsNot(0x000000));
  // The copy in place keeps the left and top edges, and the shifted copy moves the right and
  // bottom edges out by one.
  EXPECT_EQ(disabled, TRect(enabled.Left, enabled.Top, enabled.Right + 1, enabled.Bottom + 1));
  // White is the highlight copy and mid grey the shadow copy; both must remain visible after the
  // second is drawn over the first.
  EXPECT_FALSE(kvtest::InkBounds(form, area, kvtest::Is(0xFFFFFF)).IsEmpty());
  EXPECT_FALSE(kvtest::InkBounds(form, area, kvtest::Is(0x808080)).IsEmpty());
  EXPECT_TRUE(Ink(area).IsEmpty());  // not in the font's own colour
}

TEST_F(TateLabelTest, OpaqueLabelFillsItsWholeAreaTransparentOneOnlyTheText) {
  label->SetTategaki(true);
  label->SetCaption("どうぞ");
  label->SetColor(clNavy);
  label->SetLeft(20);
  label->SetTop(20);
  kvtest::ShowAndPaint(form);
  const TRect box = label->BoundsRect();
  // The colour has been set to navy, yet a transparent label must not paint it. Navy is 0x000080
  // in the 0xRRGGBB form used here.
  EXPECT_TRUE(kvtest::InkBounds(form, box, kvtest::Is(0x000080)).IsEmpty());
  label->SetTransparent(false);
  Application->ProcessMessages();
  // The right and bottom edges of a TRect are exclusive. The last filled pixel is therefore at
  // Right - 1, Bottom - 1, and the one at Right, Bottom must still show the form.
  EXPECT_EQ(kvtest::InkBounds(form, box, kvtest::Is(0x000080)), box);
  EXPECT_EQ(kvtest::ClientPixel(form, box.Left, box.Top), 0x000080u);
  EXPECT_EQ(kvtest::ClientPixel(form, box.Right - 1, box.Bottom - 1), 0x000080u);
  EXPECT_EQ(kvtest::ClientPixel(form, box.Right, box.Bottom), 0x000000u);
}

TEST_F(TateLabelTest, SettingAutoSizeToItsValueDoesNotRepaint) {
  label->SetCaption("どうぞ");
  kvtest::ShowAndPaint(form);
  const int paints = label->paints;
  // Without at least one paint so far, the equality below would also hold for a label that is not
  // painted at all.
  ASSERT_GT(paints, 0);
  label->SetAutoSize(true);
  Application->ProcessMessages();
  EXPECT_EQ(label->paints, paints);
  label->SetAutoSize(false);  // a change repaints (AdjustBounds always invalidates)
  Application->ProcessMessages();
  // Exactly one paint is expected: the change must reach the screen, but not twice.
  EXPECT_EQ(label->paints, paints + 1);
}

TEST_F(TateLabelTest, AutoSizeOffKeepsTheDesignedBox) {
  label->SetAutoSize(false);
  // The box must survive both the change of direction and a caption much longer than it can hold.
  label->SetBounds(4, 4, 27, 96);
  label->SetTategaki(true);
  label->SetCaption("よろしくお願いします！");
  EXPECT_EQ(label->Width(), 27);
  EXPECT_EQ(label->Height(), 96);
}

TEST_F(TateLabelTest, ParentFontIsFollowedUntilTheLabelsFontChanges) {
  TTateLabel* inherits = NewComponent<TTateLabel>(form);
  // The form's font changes before the label gets its parent, so the -20 read below shows that the
  // label takes the font over when it is attached.
  form->Font()->SetHeight(-20);
  inherits->SetParent(form);
  EXPECT_TRUE(inherits->ParentFont());
  EXPECT_EQ(inherits->Font()->Height(), -20);
  inherits->SetCaption("縦");
  const int height = inherits->Height();
  form->Font()->SetHeight(-40);  // followed, and resized
  EXPECT_EQ(inherits->Font()->Height(), -40);
  EXPECT_GT(inherits->Height(), height);
  // A change of colour alone is enough to cut the tie to the parent's font.
  inherits->Font()->SetColor(clRed);
  EXPECT_FALSE(inherits->ParentFont());
}

TEST_F(TateLabelTest, RegisterPutsTheClassOnTheStandardPage) {
  TateLabel::Register();
  EXPECT_TRUE(kvplatform::PaletteHas("Standard", "TTateLabel"));
}

}  // namespace
