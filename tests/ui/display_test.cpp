// The presentation target (client pixels in each display layout, full screen, the cursor), the
// version answer, captures and the clipboard.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/core/failure.h"
#include "platform/ui/display.h"
#include "platform/ui/forms/clipboard.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/version.h"
#include "tests/ui/ui_test_support.h"

namespace {

using kvtest::HeadlessTest;
using DisplayTest = HeadlessTest;
namespace display = kvplatform::display;

// Drives the display layer through a form's handle: lock the client pixels, write, unlock,
// present, then read the result back through the window and the form's canvas. The layout table
// pairs each depth setting with the masks and bytes per pixel it must give; 15 bits still take 2
// bytes. Other tests cover full screen, refused calls, the cursor count, the version answer, a
// scripted capture and the clipboard. Environment variables choose the depth and the version, so
// they are set before the call that depends on them.
struct LayoutCase {
  const char* bpp;
  int bits;
  std::uint32_t r, g, b;
  int bytes;
};

TEST_F(DisplayTest, ClientPixelsComeInTheAskedLayoutAndShowWhatIsWritten) {
  const LayoutCase cases[] = {{"15", 15, 0x7C00, 0x03E0, 0x001F, 2},
                              {"16", 16, 0xF800, 0x07E0, 0x001F, 2},
                              {"24", 24, 0xFF0000, 0x00FF00, 0x0000FF, 3},
                              {"32", 32, 0xFF0000, 0x00FF00, 0x0000FF, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpp);
    // The previous round's form goes first and the variable is set before the next form is made,
    // so each form starts with the layout under test.
    Application->DestroyForms();
    setenv("KORVANE_DISPLAY_BPP", c.bpp, 1);
    TForm* form = CreateMainForm(40, 30);
    form->SetColor(clBlack);
    kvtest::ShowAndPaint(form);
    display::ClientPixels px;
    ASSERT_TRUE(display::LockClient(form->Handle(), px));
    EXPECT_EQ(px.bitsPerPixel, c.bits);
    EXPECT_EQ(px.redMask, c.r);
    EXPECT_EQ(px.greenMask, c.g);
    EXPECT_EQ(px.blueMask, c.b);
    EXPECT_EQ(px.width, 40);
    EXPECT_EQ(px.height, 30);
    // A row may be padded, so the pitch is only bounded from below, and the write below steps by
    // pitch instead of width.
    EXPECT_GE(px.pitch, 40 * c.bytes);
    display::ClientPixels again;
    EXPECT_FALSE(display::LockClient(form->Handle(), again));  // locks do not nest
    // Pure red at (3, 2), written in the layout's own terms.
    std::uint8_t* p = px.bits + 2 * px.pitch + 3 * c.bytes;
    // The full red mask is stored low byte first: 0xF800 becomes 00 F8, and 0xFF0000 in three
    // bytes becomes 00 00 FF.
    for (int i = 0; i < c.bytes; ++i) p[i] = static_cast<std::uint8_t>(c.r >> (8 * i));
    display::UnlockClient(form->Handle());
    EXPECT_TRUE(display::PresentClient(form->Handle(), {0, 0, 40, 30}));
    // Five bits of red at their maximum must widen to 0xFF, not 0xF8, so one expected value serves
    // all four layouts.
    EXPECT_EQ(kvtest::ClientPixel(form, 3, 2), 0xFF0000u);
    EXPECT_EQ(form->Canvas()->GetPixel(3, 2), clRed);  // the form's canvas reads it back
  }
}

TEST_F(DisplayTest, FullScreenTakesTheModeAndComesBack) {
  TForm* form = CreateMainForm(480, 343);
  kvtest::ShowAndPaint(form);
  ASSERT_TRUE(display::EnterFullScreen(form->Handle(), 640, 480, 16));
  EXPECT_TRUE(display::IsFullScreen(form->Handle()));
  display::ClientPixels px;
  ASSERT_TRUE(display::LockClient(form->Handle(), px));
  EXPECT_EQ(px.width, 640);
  EXPECT_EQ(px.height, 480);
  EXPECT_EQ(px.bitsPerPixel, 16);
  EXPECT_EQ(px.greenMask, 0x07E0u);
  display::UnlockClient(form->Handle());
  POINT p{0, 0};
  ClientToScreen(form->Handle(), &p);
  // In full screen the client area starts at the screen's corner, with no border or caption before
  // it.
  EXPECT_EQ(p, (POINT{0, 0}));
  display::LeaveFullScreen(form->Handle());
  RECT client;
  GetClientRect(form->Handle(), &client);
  // Leaving must bring back the client size from before, not keep 640 by 480.
  EXPECT_EQ(client, (RECT{0, 0, 480, 343}));
}

TEST_F(DisplayTest, InjectedFailuresAndDeadHandlesAreRefused) {
  kvplatform::ScopedFailures failures;
  TForm* form = CreateMainForm();
  kvtest::ShowAndPaint(form);
  display::ClientPixels px;
  // The form is alive and was painted, so only the injected failure can explain the refusal.
  kvplatform::FailNext("display.LockClient");
  EXPECT_FALSE(display::LockClient(form->Handle(), px));
  kvplatform::FailNext("display.FullScreen");
  EXPECT_FALSE(display::EnterFullScreen(form->Handle(), 640, 480, 32));
  // The handle is copied while the form exists; after DestroyForms the form pointer must not be
  // used.
  const HWND dead = form->Handle();
  Application->DestroyForms();
  EXPECT_FALSE(display::LockClient(dead, px));
  RECT r;
  EXPECT_FALSE(GetClientRect(dead, &r));
}

TEST_F(DisplayTest, CursorCountGoesBothWays) {
  // ShowCursor returns the new count, so the first hide gives -1. The loops then go down to -3 and
  // back up to 0, which leaves the cursor as it was.
  int count = ShowCursor(false);
  EXPECT_EQ(count, -1);
  while (count >= -2) count = ShowCursor(false);
  while (count < 0) count = ShowCursor(true);
  EXPECT_EQ(count, 0);
}

TEST_F(DisplayTest, VersionAnswersNtByDefaultAnd9xWhenAsked) {
  OSVERSIONINFOA info{};
  EXPECT_FALSE(GetVersionExA(&info));  // the size field must be filled in
  info.dwOSVersionInfoSize = sizeof info;
  unsetenv("KORVANE_WINVER");
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  setenv("KORVANE_WINVER", "9x", 1);
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
  // The variable still says 9x here, so this shows that the override wins over it.
  kvplatform::OverrideVersionPlatform(kvplatform::VersionPlatform::Nt);
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  // Both settings are removed so that later tests get the default answer again.
  kvplatform::OverrideVersionPlatform(std::nullopt);
  unsetenv("KORVANE_WINVER");
}

TEST_F(DisplayTest, ScriptedCaptureWritesAPng) {
  TForm* form = CreateMainForm(16, 8);
  form->Show();
  const std::string path = ::testing::TempDir() + "ui_capture.png";
  // A file left by an earlier run would let the test pass without a capture.
  std::remove(path.c_str());
  kvplatform::headless::CaptureAt(GetTickCount() + 2, path);
  kvtest::WaitMs(4);
  std::ifstream file(path, std::ios::binary);
  // Zeroed, so a missing or short file fails the comparison with the eight-byte PNG signature.
  char magic[8] = {};
  file.read(magic, 8);
  EXPECT_EQ(std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8), 0);
}

TEST_F(DisplayTest, ClipboardKeepsText) {
  Clipboard()->SetAsText("あけましておめでとう");
  EXPECT_EQ(Clipboard()->AsText(), "あけましておめでとう");
  Clipboard()->Clear();
  EXPECT_FALSE(Clipboard()->HasText());
}

}  // namespace
