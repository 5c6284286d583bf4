// TNewPlayer and the media player under it: the one-call Play with its replay path, devices
// chosen by a file's content, the end of playing told through OnNotify, and the button bar
// pressed with scripted clicks and keys.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "controls/NewPlayer/NewPlayer.h"
#include "platform/core/component.h"
#include "platform/midi/midiout.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/winuser.h"
#include "tests/ui/ui_test_support.h"

namespace {

namespace hl = kvplatform::headless;
namespace media = kvplatform::media;

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A song of one note lasting half a second (480 ticks a beat at 120 BPM).
std::vector<std::uint8_t> ShortSong() {
  return {'M',  'T',  'h',  'd',  0,    0,   0, 6,    0,    0,    0,    1,
          0x01, 0xE0, 'M',  'T',  'r',  'k', 0, 0,    0,    13,   0x00, 0x90,
          60,   100,  0x83, 0x60, 0x80, 60,  0, 0x00, 0xFF, 0x2F, 0x00};
}

// A quarter of a second of 8-bit mono silence at 8 kHz.
std::vector<std::uint8_t> ShortWave() {
  const std::uint32_t n = 2000;
  std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
  auto u32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&b](std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  u32(36 + n);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(8000);
  u16(1);
  u16(8);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(n);
  b.insert(b.end(), n, 0x80);
  return b;
}

// A device kind of the test's own, counting what the player asks of it.
struct Probe {
  int opens = 0, plays = 0, stops = 0;
};
Probe g_probe;

class ProbeDevice final : public media::Device {
 public:
  std::uint32_t Length() override { return 1000; }
  std::uint32_t Position() override { return 0; }
  void Play() override { ++g_probe.plays; }
  void Pause() override {}
  void Stop() override { ++g_probe.stops; }
  void Seek(std::uint32_t) override {}
  bool CanPause() const override { return true; }
  bool CanSeek() const override { return true; }
  bool Ended() override { return false; }
};

class NewPlayerTest : public kvtest::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    kvplatform::SetMidiOutput("null");
    dir = ::testing::TempDir();
    Application->CreateForm(form);
    form->SetClientWidth(300);
    form->SetClientHeight(60);
    player = NewComponent<TNewPlayer>(form);
    player->SetParent(form);
    player->SetLeft(10);
    player->SetTop(10);
    media::RegisterDeviceKind({"Probe",
                               [](std::span<const std::uint8_t> h) {
                                 return h.size() >= 4 &&
                                        std::string(h.begin(), h.begin() + 4) == "PROB";
                               },
                               [](const std::string&, HWND) -> std::unique_ptr<media::Device> {
                                 ++g_probe.opens;
                                 return std::make_unique<ProbeDevice>();
                               }});
    g_probe = {};
    kvtest::ShowAndPaint(form);
  }
  void TearDown() override {
    Application->DestroyForms();
    kvplatform::SetMidiOutput("");
    HeadlessTest::TearDown();
  }
  std::string File(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir + name;
    WriteFile(path, bytes);
    return path;
  }

  std::string dir;
  TForm* form = nullptr;
  TNewPlayer* player = nullptr;
};

TEST_F(NewPlayerTest, PlayOpensANewFileOnceAndReplaysTheSameName) {
  EXPECT_EQ(player->Height(), 21);
  // Wide enough for all nine buttons: the last one, Eject, lies whole inside the control.
  EXPECT_EQ(player->Width(), 9 * 29);
  EXPECT_EQ(player->ButtonRect(btEject).Right, player->Width());
  NewPlayer::Register();
  EXPECT_TRUE(kvplatform::PaletteHas("Samples", "TNewPlayer"));
  const std::string a = File("a.probe", {'P', 'R', 'O', 'B'});
  const std::string b = File("b.probe", {'P', 'R', 'O', 'B'});
  EXPECT_TRUE(player->Play(a));
  EXPECT_TRUE(player->Play(a));
  EXPECT_EQ(g_probe.opens, 1);
  EXPECT_EQ(g_probe.plays, 2);
  EXPECT_EQ(player->DeviceType(), "Probe");
  // A missing file answers false and keeps the device.
  EXPECT_FALSE(player->Play(dir + "missing.probe"));
  EXPECT_EQ(player->DeviceType(), "Probe");
  EXPECT_EQ(player->FileName, a);
  // Another file switches: the old device closes, the new one opens and plays.
  EXPECT_TRUE(player->Play(b));
  EXPECT_EQ(g_probe.opens, 2);
  EXPECT_EQ(player->FileName, b);
}

TEST_F(NewPlayerTest, AnEmptyNameOnANewControlTakesTheReplayPath) {
  // Nothing is open, so the base play answers as a closed device does.
  EXPECT_THROW(player->Play(std::string()), EMCIDeviceError);
  EXPECT_EQ(player->Error(), 1);
  EXPECT_EQ(g_probe.opens, 0);
}

TEST_F(NewPlayerTest, TheDeviceFollowsTheContentAndRefusalsLeaveNothingHalfOpen) {
  const std::string wave = File("really-a-wave.mid", ShortWave());
  const std::string song = File("song.wav", ShortSong());
  player->FileName = wave;
  player->Open();
  EXPECT_EQ(player->DeviceType(), "WaveAudio");
  EXPECT_EQ(player->Length(), 250u);
  player->FileName = song;
  player->Open();
  EXPECT_EQ(player->DeviceType(), "Sequencer");
  EXPECT_EQ(player->Length(), 500u);
  // Text is no medium; a damaged song is refused by the sequencer with its message.
  const std::string text = File("notes.mid", {'h', 'e', 'l', 'l', 'o'});
  std::vector<std::uint8_t> damaged = ShortSong();
  damaged[21] = 0x40;  // the track claims more bytes than follow
  const std::string broken = File("broken.mid", damaged);
  for (const std::string& bad : {text, broken, dir + "absent.mid"}) {
    SCOPED_TRACE(bad);
    player->FileName = bad;
    EXPECT_THROW(player->Open(), EMCIDeviceError);
    EXPECT_NE(player->ErrorMessage().find(bad), std::string::npos) << player->ErrorMessage();
    EXPECT_EQ(player->DeviceType(), "Sequencer");  // the open device stays
  }
}

TEST_F(NewPlayerTest, TheEndOfPlayingIsNotified) {
  std::vector<TMPNotifyValues> heard;
  player->OnNotify = [&](TObject*) { heard.push_back(player->NotifyValue()); };
  for (const auto& file : {File("end.mid", ShortSong()), File("end.wav", ShortWave())}) {
    SCOPED_TRACE(file);
    heard.clear();
    player->Notify = true;
    ASSERT_TRUE(player->Play(file));
    EXPECT_EQ(player->Mode(), mpPlaying);
    kvtest::WaitMs(1000);
    EXPECT_EQ(player->Mode(), mpStopped);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], nvSuccessful);
    EXPECT_EQ(player->Position(), player->Length());
  }
}

TEST_F(NewPlayerTest, TheButtonsWorkWithTheMouseAndTheKeyboard) {
  const std::string song = File("buttons.mid", ShortSong());
  player->FileName = song;
  player->Open();
  auto click = [&](TMPBtnType b) {
    const TRect r = player->ButtonRect(b);
    const TRect at = player->ClientRectInForm();
    hl::ClickAt(Now() + 1, at.Left + r.Left + 5, at.Top + r.Top + 5 + form->MenuBarHeight());
    kvtest::WaitMs(3);
  };
  click(btPlay);
  EXPECT_EQ(player->Mode(), mpPlaying);
  click(btPause);
  EXPECT_EQ(player->Mode(), mpPaused);
  click(btPause);  // pausing again goes on
  EXPECT_EQ(player->Mode(), mpPlaying);
  click(btStop);
  EXPECT_EQ(player->Mode(), mpStopped);
  // Keyboard: the button last clicked (Stop) is highlighted; Left twice reaches Play, Space
  // presses it.
  EXPECT_TRUE(player->Focused());
  hl::KeyAt(Now() + 1, VK_LEFT);
  hl::KeyAt(Now() + 2, VK_LEFT);
  hl::KeyAt(Now() + 3, VK_SPACE);
  kvtest::WaitMs(5);
  EXPECT_EQ(player->Mode(), mpPlaying);
  // Hidden buttons take no room; AutoEnable greys what the state does not allow.
  player->SetVisibleButtons(MPButtons({btPlay, btStop}));
  EXPECT_EQ(player->ButtonRect(btStop).Left, player->ButtonRect(btPlay).Right);
  EXPECT_TRUE(player->ButtonRect(btPause).IsEmpty());
}

}  // namespace
