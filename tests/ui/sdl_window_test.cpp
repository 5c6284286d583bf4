// A real window through SDL: what the X server shows is read back from the screen itself.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/core/clock.h"

#include "platform/ui/display.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/clipboard.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/image.h"
#include "platform/ui/forms/label.h"
#include "platform/ui/window_system.h"
#include "platform/ui/winuser.h"
#include "tests/ui/x_user.h"

namespace {

// Processes messages for a while, so the window is mapped, painted and put on the screen.
void Pump(int ms) {
  const std::uint32_t start = GetTickCount();
  while (static_cast<std::int32_t>(GetTickCount() - start) < ms) {
    Application->ProcessMessages();
    Sleep(5);
  }
}

// Colours agree within the precision of a 15- or 16-bit display.
::testing::AssertionResult Near(std::uint32_t actual, std::uint32_t expected) {
  for (int shift : {0, 8, 16}) {
    const int a = (actual >> shift) & 0xFF, e = (expected >> shift) & 0xFF;
    if (a - e > 8 || e - a > 8)
      return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
  }
  return ::testing::AssertionSuccess();
}

class SdlWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    setenv("KORVANE_DISPLAY_BPP", GetParam(), 1);
    Application->DestroyForms();
  }
  void TearDown() override {
    Application->DestroyForms();
    unsetenv("KORVANE_DISPLAY_BPP");
  }
};

TEST_P(SdlWindowTest, TheScreenShowsTheFormsPixels) {
  ASSERT_EQ(kvplatform::ui::CurrentVideoBackend(), kvplatform::ui::VideoBackend::Sdl);
  ASSERT_NE(xuser::ScreenPixel(0, 0), 0xDEADBEEFu) << "no X server";
  Application->Initialize();
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption("Ostrelle - テスト");
  form->SetBorderStyle(bsSingle);
  form->SetClientWidth(160);
  form->SetClientHeight(100);
  form->SetColor(clBlue);
  TMainMenu* menu = NewComponent<TMainMenu>(form);
  TMenuItem* file = NewComponent<TMenuItem>(form);
  file->SetCaption("File");
  menu->Items()->Add(file);
  form->SetMenu(menu);
  TImage* image = NewComponent<TImage>(form);
  image->SetParent(form);
  image->SetBounds(10, 10, 40, 30);
  image->Canvas()->Brush()->SetColor(clRed);
  image->Canvas()->FillRect({0, 0, 40, 30});
  Application->ShowMainForm = true;
  form->Show();
  Pump(400);

  POINT client{0, 0};
  ASSERT_TRUE(ClientToScreen(form->Handle(), &client));
  EXPECT_TRUE(Near(xuser::ScreenPixel(client.x + 20, client.y + 20), 0xFF0000));
  EXPECT_TRUE(Near(xuser::ScreenPixel(client.x + 100, client.y + 80), 0x0000FF));
  // The menu bar, in the menu colour, above the client area.
  EXPECT_TRUE(Near(xuser::ScreenPixel(client.x + 150, client.y - 5), 0xC0C0C0));

  // What the 2D library writes into the client pixels shows after presenting.
  kvplatform::display::ClientPixels px;
  ASSERT_TRUE(kvplatform::display::LockClient(form->Handle(), px));
  const int bytes = (px.bitsPerPixel + 7) / 8;
  for (int y = 60; y < 70; ++y)
    for (int x = 60; x < 70; ++x)
      for (int i = 0; i < bytes; ++i)
        px.bits[y * px.pitch + x * bytes + i] = static_cast<std::uint8_t>(px.greenMask >> (8 * i));
  kvplatform::display::UnlockClient(form->Handle());
  kvplatform::display::PresentClient(form->Handle(), {60, 60, 70, 70});
  Pump(100);
  EXPECT_TRUE(Near(xuser::ScreenPixel(client.x + 65, client.y + 65), 0x00FF00));
}

INSTANTIATE_TEST_SUITE_P(Depths, SdlWindowTest, ::testing::Values("32", "16", "15", "24"));

// The desktop's request to quit (a session ending, a window manager's Quit) ends the program
// through its way out, as closing the main form does.
TEST(SdlQuitTest, TheDesktopsQuitTerminatesTheApplication) {
  Application->Initialize();
  Application->DestroyForms();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
  Application->DestroyForms();
}

TEST(SdlClipboardTest, TextGoesThroughTheDesktopClipboard) {
  Application->Initialize();
  Clipboard()->SetAsText("謹賀新年 2002");
  EXPECT_EQ(Clipboard()->AsText(), "謹賀新年 2002");
}

}  // namespace
