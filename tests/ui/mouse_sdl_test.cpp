// The mouse in a real window: a drag made at the X server reaches the form with its button
// held, and the wheel turns up as wheel notches.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/clock.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/form.h"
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

TEST(MouseWindowTest, DragsAndTheWheelArriveFromTheServer) {
  ASSERT_EQ(kvplatform::ui::CurrentVideoBackend(), kvplatform::ui::VideoBackend::Sdl);
  Application->Initialize();
  Application->DestroyForms();
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption(kCaption);
  form->SetClientWidth(300);
  form->SetClientHeight(200);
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
           xuser::TurnWheel(kCaption, 100, 100, 2, 10000) && xuser::TurnWheel(kCaption, 100, 100, -1, 10000);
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

}  // namespace
