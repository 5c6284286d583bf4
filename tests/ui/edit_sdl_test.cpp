// The edit and the media player in a real window: keys typed at the X server reach the focused
// edit as text, Tab moves on to the player's bar and Space presses its Play button.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/core/clock.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/edit.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/media_player.h"
#include "platform/ui/window_system.h"
#include "tests/ui/x_user.h"

namespace {

// Runs an edit and a media player in a real window while a second thread presses keys at the X
// server. The main thread keeps handling messages until the keys are sent and the player has
// started or a time limit passes, then checks the text, the focus and the play count. The window
// caption tells the key sender which window to use.
constexpr const char* kCaption = "Korvane edit test";

// The player receives its device from a factory, so the test counts plays here instead of through
// a device pointer.
std::atomic<int> g_plays{0};

class CountingDevice final : public kvplatform::media::Device {
 public:
  std::uint32_t Length() override { return 1000; }
  std::uint32_t Position() override { return 0; }
  void Play() override { ++g_plays; }
  void Pause() override {}
  void Stop() override {}
  void Seek(std::uint32_t) override {}
  bool CanPause() const override { return true; }
  bool CanSeek() const override { return false; }
  bool Ended() override { return false; }
};

TEST(EditWindowTest, KeysTypedAtTheServerReachTheEditAndThePlayer) {
  ASSERT_EQ(kvplatform::ui::CurrentVideoBackend(), kvplatform::ui::VideoBackend::Sdl);
  Application->Initialize();
  Application->DestroyForms();
  // The size is tested before the first byte is read; the five bytes "COUNT" written below pass
  // both tests.
  kvplatform::media::RegisterDeviceKind(
      {"Counting", [](std::span<const std::uint8_t> h) { return h.size() >= 4 && h[0] == 'C'; },
       [](const std::string&, HWND) -> std::unique_ptr<kvplatform::media::Device> {
         return std::make_unique<CountingDevice>();
       }});
  const std::string medium = ::testing::TempDir() + "kv-edit-test.medium";
  {
    std::FILE* f = std::fopen(medium.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("COUNT", f);
    std::fclose(f);
  }
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetCaption(kCaption);
  form->SetClientWidth(320);
  form->SetClientHeight(80);
  TEdit* edit = NewComponent<TEdit>(form);
  edit->SetParent(form);
  edit->SetBounds(10, 10, 200, 21);
  TMediaPlayer* player = NewComponent<TMediaPlayer>(form);
  player->SetParent(form);
  player->SetBounds(10, 40, 253, 30);
  player->FileName = medium;
  player->Open();
  form->Show();

  std::atomic<bool> typed{false}, done{false};
  std::thread user([&] {
    // The edit goes through "1", "12", "1" and "13"; Tab then leaves it, so the space reaches the
    // player.
    typed = xuser::PressKeys(kCaption, {"1", "2", "BackSpace", "3", "Tab", "space"}, 10000);
    done = true;
  });
  const std::uint32_t start = GetTickCount();
  // The signed difference stays right when the tick counter wraps round.
  while (!done && static_cast<std::int32_t>(GetTickCount() - start) < 20000) {
    Application->ProcessMessages();
    Sleep(5);
  }
  // What the server sent arrives a moment after the keys.
  for (int i = 0; i < 60 && g_plays == 0; ++i) {
    Application->ProcessMessages();
    Sleep(5);
  }
  // The thread writes to locals of this test, so it is joined before an assertion can return.
  user.join();
  ASSERT_TRUE(typed);
  EXPECT_EQ(edit->Text(), "13");
  EXPECT_TRUE(player->Focused());
  EXPECT_EQ(g_plays, 1);
  EXPECT_EQ(player->Mode(), mpPlaying);
  Application->DestroyForms();
  std::remove(medium.c_str());
}

}  // namespace
