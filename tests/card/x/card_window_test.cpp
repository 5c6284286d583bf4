// The card in a real window on an X server (run under xvfb-run), on the steady clock with the
// default soft-synth output: the notice is answered from the keyboard, the logo and then the
// English statement appear on the screen, and Escape ends the card. With KORVANE_CARD_SCREENSHOT
// set, the window at the first statement is saved there as a PNG.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "card/exit.h"
#include "card/kestoCard.h"
#include "card/kestoUnit1.h"
#include "platform/ui/capture.h"
#include "platform/ui/window_system.h"
#include "tests/card/x/x_user.h"

namespace {

struct Ended {
  int code;
};

TEST(CardWindow, ShowsTheLogoThenTheStatementAndLeavesOnEscape) {
  ASSERT_EQ(kvplatform::ui::CurrentVideoBackend(), kvplatform::ui::VideoBackend::Sdl);
  kesto::SetExitHandler([](int code) {
    if (const char* shot = std::getenv("KORVANE_CARD_SCREENSHOT"))
      kvplatform::ui::SaveWindowPng(Form1->Handle(), shot);
    throw Ended{code};
  });

  bool answered = false, sawLogo = false, sawStatement = false, pressedEscape = false;
  std::thread user([&] {
    answered = xuser::PressKey("Ostrelle - N-VALTE", "Return", 15000);
    sawLogo = xuser::ScreenShows(0x75DEAD, 10000);       // the mint of the logo
    sawStatement = xuser::ScreenShows(0xFFFF00, 15000);  // the statement's yellow
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pressedEscape = xuser::PressKey("Ostrelle - N-VALTE", "Escape", 5000);
  });

  const auto start = std::chrono::steady_clock::now();
  int code = -1;
  try {
    WinMain();
  } catch (const Ended& e) {
    code = e.code;
  }
  const int stage = Form1 ? Form1->Stage() : -1;
  kesto::ShutDown();
  user.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_TRUE(answered);
  EXPECT_TRUE(sawLogo);
  EXPECT_TRUE(sawStatement);
  EXPECT_TRUE(pressedEscape);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stage, 1) << "Escape came at the first statement";
  EXPECT_GT(seconds, 3.9) << "the first scene runs in real time";
}

}  // namespace
