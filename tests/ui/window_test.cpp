// Forms: the client area's exact size below the menu bar, the window's title, and painting:
// background, controls in creation order, transparency.
#include <optional>
#include <string>

#include "platform/ui/display.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/image.h"
#include "platform/ui/forms/label.h"
#include "platform/ui/window_system.h"
#include "platform/ui/winuser.h"
#include "tests/ui/ui_test_support.h"

namespace {

using kvtest::HeadlessTest;
using WindowTest = HeadlessTest;

// The image is given its bounds before anything is drawn, and the fill is in the image's own
// coordinates, so it starts at 0,0 wherever `r` lies on the form. Controls paint in creation
// order, so the order of calls to this helper decides which image ends up on top.
TImage* FilledImage(TForm* form, const TRect& r, TColor colour) {
  TImage* image = NewComponent<TImage>(form);
  image->SetParent(form);
  image->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  image->Canvas()->Brush()->SetColor(colour);
  image->Canvas()->FillRect({0, 0, r.Width(), r.Height()});
  return image;
}

// No message is processed in this test: sizes and screen positions must be right as soon as each
// setter returns.
TEST_F(WindowTest, ClientAreaIsExactlyAsSetAndTheMenuBarLiesAbove) {
  TForm* form = CreateMainForm(480, 343);
  RECT client;
  ASSERT_TRUE(GetClientRect(form->Handle(), &client));
  EXPECT_EQ(client, (RECT{0, 0, 480, 343}));
  // Without a menu the form's height is the client height alone; no frame or title is counted in
  // it.
  EXPECT_EQ(form->Height(), 343);

  TMainMenu* menu = NewComponent<TMainMenu>(form);
  TMenuItem* file = NewComponent<TMenuItem>(form);
  file->SetCaption("File");
  menu->Items()->Add(file);
  // The menu arrives after the client size was fixed. The form must grow by the bar's height
  // instead of taking it out of the 343 client rows.
  form->SetMenu(menu);
  ASSERT_TRUE(GetClientRect(form->Handle(), &client));
  EXPECT_EQ(client, (RECT{0, 0, 480, 343}));
  EXPECT_EQ(form->ClientHeight(), 343);
  EXPECT_EQ(form->Height(), 343 + form->MenuBarHeight());
  EXPECT_GT(form->MenuBarHeight(), 0);
  const auto shot = kvplatform::ui::CaptureWindow(form->Handle());
  EXPECT_EQ(shot.width, 480);
  // A capture includes the menu bar, which is why ClientPixel and InkBounds add MenuBarHeight to
  // y.
  EXPECT_EQ(shot.height, 343 + form->MenuBarHeight());

  // Client coordinates start below the bar.
  const int bar = form->MenuBarHeight();
  POINT origin{0, 0}, menuLess{0, 0};
  ASSERT_TRUE(ClientToScreen(form->Handle(), &origin));
  // The form itself stays where it is, so losing the bar moves the client origin up by exactly its
  // height. That height has to be read beforehand, while the menu is still set.
  form->SetMenu(nullptr);
  ASSERT_TRUE(ClientToScreen(form->Handle(), &menuLess));
  EXPECT_EQ(origin.y - menuLess.y, bar);
  EXPECT_EQ(form->ClientHeight(), 343);
  EXPECT_EQ(form->Height(), 343);
}

TEST_F(WindowTest, BackgroundThenControlsInCreationOrderThenTheMenuBar) {
  TForm* form = CreateMainForm(120, 80);
  form->SetColor(clBlack);
  FilledImage(form, {10, 10, 60, 60}, clRed);
  FilledImage(form, {40, 40, 90, 70}, clBlue);  // later: above the red one
  kvtest::ShowAndPaint(form);
  EXPECT_EQ(kvtest::ClientPixel(form, 5, 5), 0x000000u);
  EXPECT_EQ(kvtest::ClientPixel(form, 20, 20), 0xFF0000u);
  // The point lies in both images, which overlap from 40,40 to 60,60, so it tells which was
  // painted last. The next point, 85,65, lies in the blue one alone.
  EXPECT_EQ(kvtest::ClientPixel(form, 50, 50), 0x0000FFu);
  EXPECT_EQ(kvtest::ClientPixel(form, 85, 65), 0x0000FFu);
}

TEST_F(WindowTest, HidingAControlUncoversWhatLiesBeneath) {
  TForm* form = CreateMainForm(100, 100);
  form->SetColor(clWhite);
  FilledImage(form, {0, 0, 100, 100}, clLime);
  TImage* top = FilledImage(form, {20, 20, 40, 40}, clRed);
  kvtest::ShowAndPaint(form);
  EXPECT_EQ(kvtest::ClientPixel(form, 30, 30), 0xFF0000u);
  // Hiding shows in a capture only after the messages are processed, so each change here is
  // followed by ProcessMessages before pixels are read.
  top->Hide();
  Application->ProcessMessages();
  EXPECT_EQ(kvtest::ClientPixel(form, 30, 30), 0x00FF00u);
  top->Show();
  // The image is 20 wide, so it now covers x from 60 to 80: 30,30 shows the lime below it and
  // 70,30 shows red.
  top->SetLeft(60);  // moved: both places repaint
  Application->ProcessMessages();
  EXPECT_EQ(kvtest::ClientPixel(form, 30, 30), 0x00FF00u);
  EXPECT_EQ(kvtest::ClientPixel(form, 70, 30), 0xFF0000u);
}

TEST_F(WindowTest, TransparentControlsShowWhatLiesBeneath) {
  TForm* form = CreateMainForm(200, 60);
  form->SetColor(clBlack);
  // The backdrop is 0x75DEAD (117, 222, 173), a colour neither label uses, so finding it inside a
  // label's box means that the label left that pixel unpainted.
  FilledImage(form, {0, 0, 200, 60}, RGB(117, 222, 173));
  TLabel* opaque = NewComponent<TLabel>(form);
  opaque->SetParent(form);
  opaque->SetColor(clNavy);
  opaque->SetCaption("Opaque");
  opaque->Font()->SetColor(clYellow);
  TLabel* clear = NewComponent<TLabel>(form);
  clear->SetParent(form);
  clear->SetLeft(100);
  clear->SetTransparent(true);
  clear->SetCaption("Clear");
  clear->Font()->SetColor(clYellow);
  kvtest::ShowAndPaint(form);
  // The opaque label fills its whole box; the transparent one only draws its letters.
  const TRect a = opaque->BoundsRect(), b = clear->BoundsRect();
  // InkBounds gives an empty TRect when nothing matches, so this demands that not one backdrop
  // pixel is left in the box.
  EXPECT_EQ(kvtest::InkBounds(form, a, kvtest::Is(0x75DEAD)), TRect());
  EXPECT_FALSE(kvtest::InkBounds(form, a, kvtest::Is(0x000080)).IsEmpty());
  EXPECT_FALSE(kvtest::InkBounds(form, b, kvtest::Is(0x75DEAD)).IsEmpty());
  // Any colour but the backdrop counts, so the check holds even where letter edges are blended and
  // are not pure yellow.
  EXPECT_FALSE(kvtest::InkBounds(form, b, kvtest::IsNot(0x75DEAD)).IsEmpty());  // the letters
  EXPECT_TRUE(kvtest::InkBounds(form, b, kvtest::Is(0x000080)).IsEmpty());
}

TEST_F(WindowTest, TransparentImageLetsItsTransparentColourThrough) {
  TForm* form = CreateMainForm(50, 50);
  FilledImage(form, {0, 0, 50, 50}, clRed);
  TImage* mark = FilledImage(form, {10, 10, 30, 30}, RGB(117, 222, 173));  // mint, bottom-left
  mark->Canvas()->Brush()->SetColor(clTeal);
  // The teal square leaves the bottom-left pixel mint, and that pixel chooses the transparent
  // colour. On the form it covers 15 to 25 both ways, so 12,12 is mint and 20,20 is teal.
  mark->Canvas()->FillRect({5, 5, 15, 15});
  mark->SetTransparent(true);
  kvtest::ShowAndPaint(form);
  EXPECT_EQ(kvtest::ClientPixel(form, 12, 12), 0xFF0000u);  // mint let through
  EXPECT_EQ(kvtest::ClientPixel(form, 20, 20), 0x008080u);  // the mark itself
}

TEST_F(WindowTest, AutoSizeImageTakesThePictureSize) {
  TForm* form = CreateMainForm();
  TImage* image = NewComponent<TImage>(form);
  image->SetParent(form);
  image->SetAutoSize(true);
  // The bitmap is resized after AutoSize is switched on, so the control has to follow a later
  // change of its picture, without a paint in between.
  image->Picture()->Bitmap()->SetSize(45, 100);
  EXPECT_EQ(image->Width(), 45);
  EXPECT_EQ(image->Height(), 100);
}

TEST_F(WindowTest, CaptionIsTheWindowTitleAndClientSizeSurvivesTheWindowsCreation) {
  TForm* form = CreateMainForm();
  form->SetCaption("Ostrelle - N-VALTE");
  form->SetClientWidth(64);
  form->SetClientHeight(32);
  kvtest::ShowAndPaint(form);
  EXPECT_EQ(form->Caption(), "Ostrelle - N-VALTE");
  RECT client;
  ASSERT_TRUE(GetClientRect(form->Handle(), &client));
  EXPECT_EQ(client.right, 64);
  EXPECT_EQ(client.bottom, 32);
}

}  // namespace

TEST(WindowScaleSetting, NumbersAutoAndNonsense) {
  using kvplatform::ui::WindowScaleFromSetting;
  // `dpi` matters only for "auto"; an empty `scale` means that the setting is refused.
  struct Case {
    const char* setting;
    float dpi;
    std::optional<double> scale;
  };
  // For "auto" the scale is dpi / 96 brought to a quarter step and never below 1: 160 / 96 is 1.67
  // and gives 1.75, while 72 / 96 is 0.75 and gives 1. An unknown dpi of 0 also gives 1.
  const Case cases[] = {
      {"", 0, 1.0},
      {"2", 0, 2.0},
      {"1.5", 0, 1.5},
      {"1", 0, 1.0},
      {"auto", 96, 1.0},
      {"auto", 192, 2.0},
      {"auto", 144, 1.5},
      {"auto", 160, 1.75},
      {"auto", 72, 1.0},
      {"auto", 0, 1.0},
      {"0.5", 0, std::nullopt},
      {"9", 0, std::nullopt},
      {"2x", 0, std::nullopt},
      {"big", 0, std::nullopt},
      {"-2", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " at " + std::to_string(c.dpi));
    // Comparing doubles exactly works here because each expected scale is a multiple of a quarter,
    // which binary holds without rounding.
    EXPECT_EQ(WindowScaleFromSetting(c.setting, c.dpi), c.scale);
  }
}
