// What shows where the keyboard is: the frames every control draws with, the dotted focus
// rectangle, and the edit's caret, which blinks only while the edit has the focus.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/core/component.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/forms/edit.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/hint.h"
#include "platform/ui/forms/media_player.h"
#include "platform/ui/winuser.h"
#include "tests/ui/ui_test_support.h"

namespace {

namespace hl = kvplatform::headless;

TEST(FramePainter, RingsOwnTheirCornersAndTheFocusRectangleUndoesItself) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(10, 8);
  TCanvas& c = *bmp.Canvas();
  c.Brush()->SetColor(clBtnFace);
  c.FillRect({0, 0, 10, 8});
  const TRect inner = c.DrawFrame({0, 0, 10, 8}, TFrameStyle::Sunken);
  EXPECT_EQ(inner, TRect(2, 2, 8, 6));
  struct Pixel {
    int x, y;
    TColor colour;
  };
  const Pixel sunken[] = {
      {0, 0, RGB(128, 128, 128)},
      {5, 0, RGB(128, 128, 128)},
      {0, 4, RGB(128, 128, 128)},
      {9, 0, clWhite},
      {0, 7, clWhite},
      {9, 7, clWhite},
      {1, 1, clBlack},
      {8, 1, RGB(192, 192, 192)},
      {1, 6, RGB(192, 192, 192)},
      {4, 4, RGB(192, 192, 192)},  // inside: untouched
  };
  for (const Pixel& p : sunken) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(c.Pixels[p.x][p.y], p.colour);
  }
  c.DrawFrame({0, 0, 10, 8}, TFrameStyle::Raised);
  EXPECT_EQ(c.Pixels[0][0], clWhite);
  EXPECT_EQ(c.Pixels[9][0], clBlack);
  EXPECT_EQ(c.Pixels[1][1], RGB(223, 223, 223));
  EXPECT_EQ(c.Pixels[8][6], RGB(128, 128, 128));

  c.FillRect({0, 0, 10, 8});
  c.DrawFocusRect({0, 0, 10, 8});
  EXPECT_EQ(c.Pixels[0][0], RGB(63, 63, 63));  // inverted
  EXPECT_EQ(c.Pixels[1][0], RGB(192, 192, 192));
  EXPECT_EQ(c.Pixels[4][4], RGB(192, 192, 192));
  c.DrawFocusRect({0, 0, 10, 8});
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 8; ++y) EXPECT_EQ(c.Pixels[x][y], RGB(192, 192, 192)) << x << "," << y;
}

class FocusTest : public kvtest::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = CreateMainForm(300, 120);
    first = NewComponent<TEdit>(form);
    first->SetParent(form);
    first->SetBounds(10, 10, 150, 21);
    second = NewComponent<TEdit>(form);
    second->SetParent(form);
    second->SetBounds(10, 40, 150, 21);
    player = NewComponent<TMediaPlayer>(form);
    player->SetParent(form);
    player->SetBounds(10, 80, 261, 30);
    kvtest::ShowAndPaint(form);
  }
  // Whether the edit shows ink inside its text area: empty, it shows nothing but its caret.
  bool CaretInk(TEdit* edit) {
    TRect inside = edit->BoundsRect();
    inside = {inside.Left + 3, inside.Top + 3, inside.Right - 3, inside.Bottom - 3};
    return !kvtest::InkBounds(form, inside, kvtest::Is(0x000000)).IsEmpty();
  }
  static void Key(WORD key, unsigned shift = 0) { kvtest::PressKey(key, shift); }

  TForm* form = nullptr;
  TEdit* first = nullptr;
  TEdit* second = nullptr;
  TMediaPlayer* player = nullptr;
};

TEST_F(FocusTest, TheCaretBlinksRestartsAtEachKeyAndHidesWithoutTheFocus) {
  ASSERT_TRUE(first->Focused());
  const std::uint32_t start = Now();
  auto at = [&](std::uint32_t ms) { kvtest::WaitMs(static_cast<int>(start + ms - Now())); };
  at(100);
  EXPECT_TRUE(CaretInk(first));
  EXPECT_FALSE(CaretInk(second));  // never without the focus
  at(600);
  EXPECT_FALSE(CaretInk(first));
  at(1100);
  EXPECT_TRUE(CaretInk(first));
  at(1700);
  EXPECT_FALSE(CaretInk(first));
  // A key shows it at once and starts the blink from there.
  Key(VK_HOME);
  const std::uint32_t keyed = Now();
  EXPECT_TRUE(CaretInk(first));
  kvtest::WaitMs(static_cast<int>(keyed + 480 - Now()));
  EXPECT_TRUE(CaretInk(first));
  kvtest::WaitMs(100);
  EXPECT_FALSE(CaretInk(first));
  // Tab: the caret goes with the focus.
  Key(VK_TAB);
  ASSERT_TRUE(second->Focused());
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(CaretInk(first));
    kvtest::WaitMs(270);
  }
}

TEST_F(FocusTest, ThePlayersFocusedButtonShowsAFocusRectangle) {
  auto dotted = [&] {
    const TRect play = player->ButtonRect(btPlay);
    const TRect r = player->ClientRectInForm();
    return kvtest::ClientPixel(form, r.Left + play.Left + 3, r.Top + play.Top + 3);
  };
  EXPECT_EQ(dotted(), 0xC0C0C0u);  // the face: the bar has no focus
  player->SetFocus();
  Application->ProcessMessages();
  EXPECT_EQ(dotted(), 0x3F3F3Fu);  // the face inverted: a dot of the focus rectangle
  Key(VK_RIGHT);                   // on to Pause: Play's rectangle goes
  EXPECT_EQ(dotted(), 0xC0C0C0u);
}

TEST_F(FocusTest, AFocusedHoveredControlSetAsTheScreenShowsIt) {
  // The player has the focus, the pointer rests on its Pause button: the focus rectangle on the
  // highlighted button, no caret in either edit, and the button's tooltip over the form.
  form->SetShowHint(true);
  player->SetFocus();
  const TRect bar = player->ClientRectInForm();
  const TRect pause = player->ButtonRect(btPause);
  hl::MouseMoveAt(Now() + 1, bar.Left + pause.Left + 10,
                  bar.Top + pause.Top + 10 + form->MenuBarHeight());
  kvtest::WaitMs(static_cast<int>(Application->HintPause + 30));
  THintWindow* tip = Application->ShownHint();
  ASSERT_NE(tip, nullptr);
  // Both windows save as pictures (named by the process, so parallel runs keep apart).
  const std::string base = ::testing::TempDir() + "kv-focused-set-" + std::to_string(getpid());
  ASSERT_TRUE(kvplatform::ui::SaveWindowPng(form->Handle(), base + ".png"));
  ASSERT_TRUE(kvplatform::ui::SaveWindowPng(tip->Handle(), base + "-tip.png"));
  std::remove((base + ".png").c_str());
  std::remove((base + "-tip.png").c_str());

  const TRect play = player->ButtonRect(btPlay);
  EXPECT_EQ(kvtest::ClientPixel(form, bar.Left + play.Left + 3, bar.Top + play.Top + 3), 0x3F3F3Fu);
  EXPECT_FALSE(CaretInk(first));
  EXPECT_FALSE(CaretInk(second));
  // The tooltip: the button's name in the hint colour, framed, below the pointer.
  EXPECT_EQ(tip->Caption(), "Pause");
  const auto shot = kvplatform::ui::CaptureWindow(tip->Handle());
  EXPECT_EQ(shot.At(0, 0), 0x000000u);
  EXPECT_EQ(shot.At(shot.width - 2, 1), 0xFFFFE1u);
  int ink = 0;
  for (int y = 3; y < shot.height - 3; ++y)
    for (int x = 3; x < shot.width - 3; ++x) ink += shot.At(x, y) != 0xFFFFE1u;
  EXPECT_GT(ink, 20);
  EXPECT_GT(tip->Window()->ScreenOrigin().y,
            form->Window()->ScreenOrigin().y + bar.Top + pause.Top + 10 + form->MenuBarHeight());
}

}  // namespace
