// The framework's own message boxes in real windows: what the X server shows of the box is read
// off the screen and its text compared, pixel for pixel, with the same text drawn by TCanvas
// with the box's font; the keys a user presses give the answers they name.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/message_box.h"
#include "platform/ui/window_system.h"
#include "platform/ui/winuser.h"
#include "tests/ui/x_user.h"

namespace {

namespace ui = kvplatform::ui;

constexpr const char* kCaption = "Ostrelle - N-VALTE";
// Latin and Japanese lines, as the card's start notice mixes them.
constexpr const char* kNotice =
    "Thank you for running N-VALTE's greeding program !\n"
    "This program cannot warrant its safety for your data on your PCs. OK?\n"
    "この度は年賀状プログラムを実行いただきありがとうございます\n"
    "データの損傷などに関しては責任を負えませんのでご了承願います";

std::uint32_t ScreenRgb(TColor colour) {
  const TColor c = ColorToRGB(colour);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

class MessageBoxWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ui::CurrentVideoBackend(), ui::VideoBackend::Sdl);
    Application->Initialize();
    Application->DestroyForms();
  }
  void TearDown() override {
    Application->DestroyForms();
    xuser::WaitUntilGone(kCaption, 5000);
  }
};

TEST_F(MessageBoxWindowTest, TheTextOnTheScreenIsTheCanvassText) {
  std::optional<xuser::WindowShot> shot;
  bool answered = false;
  std::thread user([&] {
    if (xuser::WaitForWindow(kCaption, 10000, 400)) shot = xuser::CaptureWindow(kCaption, 1000);
    answered = xuser::PressKey(kCaption, "Return", 5000);
  });
  const int answer = Application->MessageBox(kNotice, kCaption, MB_YESNO | MB_ICONQUESTION);
  user.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answer, IDYES);
  ASSERT_TRUE(shot.has_value()) << "the box never showed";

  ui::BoxRequest request = ui::BoxRequestFromFlags(kNotice, kCaption, MB_YESNO | MB_ICONQUESTION);
  const ui::MessageBoxLayout layout = ui::LayOutMessageBox(request);
  ASSERT_EQ(shot->width, layout.width);
  ASSERT_EQ(shot->height, layout.height);
  // Without an owner the box stands in the middle of the 1024 × 768 screen.
  EXPECT_NEAR(shot->x + shot->width / 2, 512, 2);
  EXPECT_NEAR(shot->y + shot->height / 2, 384, 2);

  // The same text, font and flags on a bitmap of the label's size.
  TBitmap expected;
  expected.SetPixelFormat(pf32bit);
  expected.SetSize(layout.text.Width(), layout.text.Height());
  TCanvas* canvas = expected.Canvas();
  canvas->Brush()->SetColor(clBtnFace);
  canvas->FillRect(TRect(0, 0, layout.text.Width(), layout.text.Height()));
  ui::AssignMessageBoxFont(*canvas->Font());
  canvas->Font()->SetColor(clWindowText);
  canvas->Brush()->SetStyle(bsClear);
  TRect area(0, 0, layout.text.Width(), layout.text.Height());
  canvas->DrawText(kNotice, area, ui::kMessageBoxTextFlags);

  int ink = 0, differing = 0;
  for (int y = 0; y < layout.text.Height(); ++y)
    for (int x = 0; x < layout.text.Width(); ++x) {
      const std::uint32_t want = ScreenRgb(canvas->GetPixel(x, y));
      if (want != ScreenRgb(clBtnFace)) ++ink;
      if (shot->At(layout.text.Left + x, layout.text.Top + y) != want) ++differing;
    }
  EXPECT_GT(ink, 2000) << "four lines of text leave ink";
  EXPECT_EQ(differing, 0);
  // Four lines of one font: the label is as tall as four of its lines, no more.
  EXPECT_EQ(layout.text.Height(), 4 * canvas->TextHeight("あ"));
}

// Key presses and their answers, with the default button and the focus moving.
TEST_F(MessageBoxWindowTest, KeysGiveTheAnswersTheyName) {
  struct Case {
    UINT flags;
    std::initializer_list<const char*> keys;
    int answer;
  } cases[] = {
      {MB_YESNO, {"Return"}, IDYES},
      {MB_YESNO, {"Escape"}, IDNO},
      {MB_YESNO, {"n"}, IDNO},
      {MB_YESNO, {"Right", "Return"}, IDNO},
      {MB_YESNO, {"Right", "Left", "space"}, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {"Return"}, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {"y"}, IDYES},
      {MB_YESNOCANCEL, {"Escape"}, IDCANCEL},
      {MB_OKCANCEL, {"Tab", "Return"}, IDCANCEL},
      {MB_OK | MB_ICONERROR, {"Escape"}, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", first key " << *c.keys.begin());
    bool sent = false, closed = false;
    std::thread user([&] {
      sent = xuser::PressKeys(kCaption, c.keys, 5000);
      closed = xuser::WaitUntilGone(kCaption, 5000);
      if (!closed) std::raise(SIGTERM);  // keys lost: end the box rather than wait for ever
    });
    const int answer = Application->MessageBox("謹賀新年", kCaption, c.flags);
    user.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(closed) << "the keys did not answer the box";
    EXPECT_EQ(answer, c.answer);
    // The next box's keys must not go to this one's window while it is being taken down.
    Application->ProcessMessages();
    ASSERT_TRUE(xuser::WaitUntilGone(kCaption, 5000));
  }
}

TEST_F(MessageBoxWindowTest, ABoxStandsInTheMiddleOfItsOwner) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption("owner");
  form->SetPosition(poDesigned);
  form->SetBounds(40, 60, 400, 300);
  form->Show();
  const std::uint32_t start = GetTickCount();
  while (static_cast<std::int32_t>(GetTickCount() - start) < 300) {
    Application->ProcessMessages();
    Application->WaitMessageUntil(start + 300);
  }
  const POINT owner = ui::NativeWindow::FromHandle(form->Handle())->ScreenOrigin();

  std::optional<xuser::WindowShot> shot;
  std::thread user([&] {
    shot = xuser::CaptureWindow(kCaption, 10000);
    xuser::PressKey(kCaption, "Return", 5000);
  });
  EXPECT_EQ(Application->MessageBox("Happy New Year", kCaption, MB_OK), IDOK);
  user.join();
  ASSERT_TRUE(shot.has_value());
  EXPECT_NEAR(shot->x + shot->width / 2, owner.x + 200, 2);
  EXPECT_NEAR(shot->y + shot->height / 2, owner.y + 150, 2);
}

// A signal while the box waits: the box closes with its safe answer and the program goes on to
// its way out.
TEST_F(MessageBoxWindowTest, TerminatingTheApplicationClosesAnOpenBoxWithItsCancelAnswer) {
  std::thread user([] {
    if (xuser::WaitForWindow(kCaption, 10000, 200)) std::raise(SIGTERM);
  });
  const int answer = Application->MessageBox("謹賀新年", kCaption, MB_YESNO);
  user.join();
  EXPECT_EQ(answer, IDNO);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Application->QuitSignal(), SIGTERM);
  Application->ForgetQuitSignal();
  Application->Initialize();  // the one-shot handler again, for the tests after this one
}

}  // namespace
