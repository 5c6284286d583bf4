// Tooltips through the headless user: a hint opens once the pointer has rested, closes after
// its time, on a click or a key, follows the player's buttons, and obeys ShowHint and
// ParentShowHint.
#include <string>

#include "platform/core/component.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/hint.h"
#include "platform/ui/forms/label.h"
#include "platform/ui/forms/media_player.h"
#include "platform/ui/window_system.h"
#include "tests/ui/ui_test_support.h"

namespace {

namespace hl = kvplatform::headless;

class HintTest : public kvtest::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = CreateMainForm(320, 140);
    form->SetShowHint(true);
    label = NewComponent<TLabel>(form);
    label->SetParent(form);
    label->SetAutoSize(false);
    label->SetBounds(10, 10, 100, 30);
    label->SetHint("Month|The month of the date, 1 to 12");
    player = NewComponent<TMediaPlayer>(form);
    player->SetParent(form);
    player->SetBounds(10, 60, 261, 30);
    kvtest::ShowAndPaint(form);
  }
  // Content coordinates of a client point.
  void MoveTo(int x, int y) {
    hl::MouseMoveAt(Now() + 1, x, y + form->MenuBarHeight());
    kvtest::WaitMs(3);
  }
  std::string Shown() {
    THintWindow* w = Application->ShownHint();
    return w ? w->Caption() : "";
  }

  TForm* form = nullptr;
  TLabel* label = nullptr;
  TMediaPlayer* player = nullptr;
};

TEST_F(HintTest, AHintOpensAfterThePauseBelowThePointerAndClosesAfterItsTime) {
  MoveTo(20, 20);
  const std::uint32_t rested = Now();
  kvtest::WaitMs(static_cast<int>(rested + Application->HintPause - 20 - Now()));
  EXPECT_EQ(Shown(), "");
  kvtest::WaitMs(40);
  ASSERT_EQ(Shown(), "Month");  // the short part
  THintWindow* w = Application->ShownHint();
  const POINT origin = form->Window()->ScreenOrigin();
  EXPECT_EQ(w->Window()->ScreenOrigin().x, origin.x + 20);
  EXPECT_GT(w->Window()->ScreenOrigin().y, origin.y + 20 + form->MenuBarHeight());
  EXPECT_EQ(kvplatform::ui::CaptureWindow(w->Handle()).At(w->ClientWidth() - 2, 1), 0xFFFFE1u);
  // The tooltip takes nothing from the window under it: keys still reach the form.
  WORD seen = 0;
  form->KeyPreview = true;
  form->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { seen = key; };
  // Moving within the same hint's area keeps it; it closes after its time and does not come
  // back while the pointer stays.
  MoveTo(60, 25);
  EXPECT_EQ(Shown(), "Month");
  kvtest::WaitMs(static_cast<int>(Application->HintHidePause));
  EXPECT_EQ(Shown(), "");
  MoveTo(61, 25);
  kvtest::WaitMs(static_cast<int>(Application->HintPause + 50));
  EXPECT_EQ(Shown(), "");
  // Away and back: it comes again; a key closes it.
  MoveTo(300, 120);
  MoveTo(20, 20);
  kvtest::WaitMs(static_cast<int>(Application->HintPause + 20));
  EXPECT_EQ(Shown(), "Month");
  hl::KeyAt(Now() + 1, 'A');
  kvtest::WaitMs(3);
  EXPECT_EQ(seen, 'A');
  EXPECT_EQ(Shown(), "");
}

TEST_F(HintTest, ThePlayersButtonsCarryTheirNamesAndTheNextOneOpensQuickly) {
  const TRect play = player->ButtonRect(btPlay), pause = player->ButtonRect(btPause);
  MoveTo(10 + play.Left + 5, 60 + 10);
  kvtest::WaitMs(static_cast<int>(Application->HintPause + 20));
  EXPECT_EQ(Shown(), "Play");
  MoveTo(10 + pause.Left + 5, 60 + 10);
  EXPECT_EQ(Shown(), "");  // the old one closes at once
  kvtest::WaitMs(static_cast<int>(Application->HintShortPause + 20));
  EXPECT_EQ(Shown(), "Pause");
  // A click closes it.
  hl::ClickAt(Now() + 1, 10 + pause.Left + 5, 60 + 10 + form->MenuBarHeight());
  kvtest::WaitMs(3);
  EXPECT_EQ(Shown(), "");
  // Every button has its name.
  std::string names;
  for (int b = btPlay; b <= btEject; ++b)
    names += std::string(TMediaPlayer::ButtonName(static_cast<TMPBtnType>(b))) + " ";
  EXPECT_EQ(names, "Play Pause Stop Next Previous Step Back Record Eject ");
}

TEST_F(HintTest, ShowHintFollowsTheParentUnlessSetAndTheApplicationCanTurnHintsOff) {
  struct Case {
    const char* what;
    bool formShows, labelSets, labelShows, application;
    bool shown;
  };
  const Case cases[] = {
      {"the form's, inherited", true, false, false, true, true},
      {"the form shows none", false, false, false, true, false},
      {"the label's own, off", true, true, false, true, false},
      {"the label's own, on under a form without", false, true, true, true, true},
      {"the application shows none", true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form->SetShowHint(c.formShows);
    label->SetParentShowHint(true);
    if (c.labelSets) label->SetShowHint(c.labelShows);
    EXPECT_EQ(label->ParentShowHint(), !c.labelSets);
    Application->ShowHint = c.application;
    MoveTo(300, 120);
    MoveTo(20, 20);
    kvtest::WaitMs(static_cast<int>(Application->HintPause + 20));
    EXPECT_EQ(Shown(), c.shown ? "Month" : "");
  }
  Application->ShowHint = true;
}

TEST_F(HintTest, AControlThatGoesTakesItsHint) {
  MoveTo(20, 20);
  kvtest::WaitMs(static_cast<int>(Application->HintPause + 20));
  ASSERT_EQ(Shown(), "Month");
  delete label;
  EXPECT_EQ(Shown(), "");
  kvtest::WaitMs(static_cast<int>(Application->HintHidePause));
  MoveTo(22, 22);  // nothing there now but the form, without a hint
  kvtest::WaitMs(static_cast<int>(Application->HintPause + 20));
  EXPECT_EQ(Shown(), "");
}

}  // namespace
