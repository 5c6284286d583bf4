// The mouse in a real window: a drag made at the X server reaches the form with its button
// held, the wheel turns up as wheel notches, a pointer resting on a control opens its tooltip
// as a window of its own, and the focused edit's caret blinks on the steady clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/core/clock.h"
#include "platform/ui/capture.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/edit.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/hint.h"
#include "platform/ui/window_system.h"
#include "tests/ui/x_user.h"

namespace {

constexpr const char* kCaption = "Korvane mouse test";

// Processes messages until `done`, then a little longer for what the server sent last.
void PumpUntil(const std::atomic<bool>& done) {
  const std::uint32_t start = GetTickCount();
  while (!done && static_cast<std::int32_t>(GetTickCount() - start) < 20000) {
    Application->ProcessMessages();
    Sleep(5);
  }
  for (int i = 0; i < 40; ++i) {
    Application->ProcessMessages();
    Sleep(5);
  }
}

// The application started afresh with one form of 300 × 200 under the test's caption.
TForm* NewTestForm() {
  Application->Initialize();
  Application->DestroyForms();
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption(kCaption);
  form->SetClientWidth(300);
  form->SetClientHeight(200);
  return form;
}

TEST(MouseWindowTest, DragsAndTheWheelArriveFromTheServer) {
  ASSERT_EQ(kvplatform::ui::CurrentVideoBackend(), kvplatform::ui::VideoBackend::Sdl);
  TForm* form = NewTestForm();
  int leftMoves = 0, rightMoves = 0, wheel = 0, lastX = -1;
  form->OnMouseMove = [&](TObject*, TShiftState s, int x, int) {
    if (s.Contains(ssLeft)) ++leftMoves, lastX = x;
    if (s.Contains(ssRight)) ++rightMoves;
  };
  form->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint, bool& handled) {
    wheel += delta;
    handled = true;
  };
  form->Show();

  std::atomic<bool> sent{false}, done{false};
  std::thread user([&] {
    sent = xuser::Drag(kCaption, 20, 20, 220, 120, 1, 10000) &&
           xuser::Drag(kCaption, 20, 20, 60, 60, 3, 10000) &&
           xuser::TurnWheel(kCaption, 100, 100, 2, 10000) &&
           xuser::TurnWheel(kCaption, 100, 100, -1, 10000);
    done = true;
  });
  PumpUntil(done);
  user.join();
  ASSERT_TRUE(sent);
  EXPECT_GE(leftMoves, 3);
  EXPECT_EQ(lastX, 220);
  EXPECT_GE(rightMoves, 3);
  EXPECT_EQ(wheel, 2 * kvplatform::ui::kWheelDelta - kvplatform::ui::kWheelDelta);
  Application->DestroyForms();
}

TEST(MouseWindowTest, ATooltipOpensOverARealWindowAndTheCaretBlinks) {
  ASSERT_EQ(kvplatform::ui::CurrentVideoBackend(), kvplatform::ui::VideoBackend::Sdl);
  TForm* form = NewTestForm();
  form->SetShowHint(true);
  TEdit* edit = NewComponent<TEdit>(form);
  edit->SetParent(form);
  edit->SetBounds(20, 20, 150, 21);
  edit->SetHint("Type a name");
  form->Show();

  std::atomic<bool> moved{false}, done{false}, tipSeen{false};
  std::thread user([&] {
    moved = xuser::MovePointer(kCaption, 40, 30, 10000);
    tipSeen = moved && xuser::WaitForWindow("Type a name", 5000, 0);
    done = true;
  });
  // Meanwhile the caret: shown and hidden in turn while the edit has the focus.
  int shown = 0, hidden = 0;
  const std::uint32_t start = GetTickCount();
  while (!done && static_cast<std::int32_t>(GetTickCount() - start) < 20000) {
    Application->ProcessMessages();
    (edit->CaretShown() ? shown : hidden) += 1;
    Sleep(5);
  }
  user.join();
  ASSERT_TRUE(moved);
  EXPECT_TRUE(tipSeen);
  ASSERT_NE(Application->ShownHint(), nullptr);
  EXPECT_EQ(Application->ShownHint()->Caption(), "Type a name");
  EXPECT_TRUE(edit->Focused());  // the tooltip took nothing
  EXPECT_GT(shown, 0);
  EXPECT_GT(hidden, 0);
  Application->DestroyForms();
}

TEST(MouseWindowTest, AScaledWindowShowsTheFrameEnlargedAndMapsThePointerBack) {
  ASSERT_EQ(kvplatform::ui::CurrentVideoBackend(), kvplatform::ui::VideoBackend::Sdl);
  Application->Initialize();
  for (const char* scale : {"2", "1.5"}) {
    SCOPED_TRACE(scale);
    Application->DestroyForms();
    setenv("KORVANE_SCALE", scale, 1);
    TForm* form = nullptr;
    Application->CreateForm(form);
    form->SetCaption(kCaption);
    form->SetClientWidth(100);
    form->SetClientHeight(80);
    form->SetColor(clRed);
    form->OnPaint = [form](TObject*) {
      form->Canvas()->Brush()->SetColor(clBlue);
      form->Canvas()->FillRect({20, 20, 40, 40});
    };
    TPoint pressed(-1, -1);
    form->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) {
      pressed = TPoint(x, y);
    };
    form->Show();
    const double k = std::atof(scale);
    std::atomic<bool> done{false};
    std::optional<xuser::WindowShot> shot;
    bool clicked = false;
    std::thread user([&] {
      // The window is mapped before its first frame is presented: read it once the frame shows.
      if (xuser::ScreenShows(0x0000FFu, 10000)) shot = xuser::CaptureWindow(kCaption, 10000);
      // A press at the screen's (60, 60) × scale is the program's (60, 60).
      clicked = xuser::Drag(kCaption, static_cast<int>(60 * k), static_cast<int>(60 * k),
                            static_cast<int>(60 * k), static_cast<int>(60 * k), 1, 10000);
      done = true;
    });
    PumpUntil(done);
    user.join();
    unsetenv("KORVANE_SCALE");
    ASSERT_TRUE(shot && clicked);
    EXPECT_EQ(shot->width, static_cast<int>(100 * k));
    EXPECT_EQ(shot->height, static_cast<int>(80 * k));
    EXPECT_EQ(shot->At(static_cast<int>(30 * k), static_cast<int>(30 * k)), 0x0000FFu);
    EXPECT_EQ(shot->At(static_cast<int>(50 * k), static_cast<int>(50 * k)), 0xFF0000u);
    EXPECT_EQ(pressed, TPoint(60, 60));
    // The program's own picture keeps its size.
    EXPECT_EQ(kvplatform::ui::CaptureWindow(form->Handle()).width, 100);
  }
  Application->DestroyForms();
}

}  // namespace
