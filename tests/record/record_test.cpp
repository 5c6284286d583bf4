// Recording a program: a form whose colour changes every 50 ms and a tone that starts at a
// known instant, recorded for three seconds and read back with libavformat.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"
#include "platform/core/exception.h"
#include "platform/midi/midiout.h"
#include "platform/record/recorder.h"
#include "platform/ui/capture.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/menu.h"
#include "tests/record/decoded.h"

namespace {

using kvplatform::Nanos;
namespace record = kvplatform::record;
using namespace std::chrono_literals;

class TestForm : public TForm {
 public:
  explicit TestForm(TComponent* owner) : TForm(owner) {
    SetClientWidth(160);
    SetClientHeight(121);  // odd: the video pads it to an even height
    Menu1 = NewComponent<TMainMenu>(this);
    File1 = NewComponent<TMenuItem>(this);
    File1->SetCaption("&File");
    Menu1->Items()->Add(File1);
    SetMenu(Menu1);
  }
  static TestForm* self;
  TMainMenu* Menu1;
  TMenuItem* File1;
};
TestForm* TestForm::self = nullptr;

constexpr TColor kColours[] = {clRed,     clLime, clBlue,  clYellow,
                               clFuchsia, clAqua, clWhite, clBlack};

// A 440 Hz tone from `start` for half a second, placed sample by sample on the virtual clock.
class Tone : public kvplatform::AudioSource {
 public:
  explicit Tone(Nanos start) : start_(start) {}
  void Render(const kvplatform::AudioBlock& block) override {
    for (int i = 0; i < block.frames; ++i) {
      const double t = static_cast<double>((block.startTime - start_).count()) / 1e9 +
                       static_cast<double>(i) / kvplatform::kAudioRate;
      if (t < 0 || t >= 0.5) continue;
      const float v = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440 * t));
      block.samples[2 * i] += v;
      block.samples[2 * i + 1] += v;
    }
  }

 private:
  Nanos start_;
};

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("kv_record_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// The client area (below the menu bar) of what the form shows.
std::vector<std::uint8_t> ClientPixels(TCustomForm* form) {
  const auto shot = kvplatform::ui::CaptureWindow(form->Handle());
  const int top = form->MenuBarHeight();
  return std::vector<std::uint8_t>(
      shot.rgb.begin() + static_cast<std::ptrdiff_t>(top) * shot.width * 3, shot.rgb.end());
}

double MeanDifference(const std::vector<std::uint8_t>& frame, int frameWidth,
                      const std::vector<std::uint8_t>& client, int width, int height) {
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      sum += std::abs(frame[static_cast<std::size_t>(y) * frameWidth * 3 + x] -
                      client[static_cast<std::size_t>(y) * width * 3 + x]);
  return sum / (static_cast<double>(width) * height * 3);
}

double Rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  to = std::min(to, s.size());
  for (std::size_t i = from; i < to; ++i) sum += s[i] * s[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

struct Case {
  const char* extension;
  const char* videoCodec;
  const char* audioCodec;
  double meanBound;  // the codec's error on flat colour, in levels of 255
};

class RecordTest : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { Application->DestroyForms(); }
};

TEST_P(RecordTest, ThreeSecondsDecodeBackWithPictureAndSoundInStep) {
  const Case c = GetParam();
  const std::string path = TempPath(std::string("three") + c.extension);
  record::RecordOptions options;
  options.path = path;
  options.progress = false;
  record::StartRecording(options);
  const Nanos base = kvplatform::Now();  // the first frame's instant: the form is shown at once
  TestForm*& form = TestForm::self;
  Application->CreateForm(form);
  form->Show();

  // The tone starts between two audio blocks and between two frames.
  const Nanos toneAt = base + 1012345678ns;
  Tone tone(toneAt);
  kvplatform::AudioOutput::Get().AddSource(&tone);
  // The headless capture at the instant of frame 45 (1.5 s), taken after the recorder's frame.
  std::vector<std::uint8_t> captured;
  kvplatform::ScheduleVirtual(base + 1500ms - kvplatform::Now(), [&] {
    captured = ClientPixels(form);
    return Nanos::zero();
  });
  const std::uint32_t start = GetTickCount();
  while (GetTickCount() - start < 2990) {  // frames 0 to 89
    form->SetColor(kColours[((GetTickCount() - start) / 50) % 8]);
    Application->ProcessMessages();
  }
  form->Close();
  Application->ProcessMessages();
  const auto summary = record::FinishRecording();
  kvplatform::AudioOutput::Get().RemoveSource(&tone);
  ASSERT_TRUE(summary);
  EXPECT_FALSE(record::Recording());
  EXPECT_EQ(summary->frames, 90);
  EXPECT_GT(summary->bytes, 0);

  const kvtest::Decoded d = kvtest::Decode(path);
  std::filesystem::remove(path);
  EXPECT_EQ(d.videoCodec, c.videoCodec);
  EXPECT_EQ(d.audioCodec, c.audioCodec);
  EXPECT_NEAR(d.duration, 3.0, 0.05);
  ASSERT_EQ(d.frames.size(), 90u);
  EXPECT_EQ(d.width, 160);
  EXPECT_EQ(d.height, 122);
  ASSERT_EQ(captured.size(), 160u * 121 * 3);
  EXPECT_LT(MeanDifference(d.frames[45], d.width, captured, 160, 121), c.meanBound);
  // The next colour, 50 ms on, is far from it: the frame is the one of its instant.
  EXPECT_GT(MeanDifference(d.frames[47], d.width, captured, 160, 121), 20);

  // Sound only where the tone is, and its onset within one frame of its virtual instant.
  ASSERT_GT(d.sampleRate, 0);
  const double toneSeconds = static_cast<double>((toneAt - base).count()) / 1e9;
  const auto rate = static_cast<std::size_t>(d.sampleRate);
  EXPECT_LT(Rms(d.left, 0, rate * 9 / 10), 0.003);
  EXPECT_GT(Rms(d.left, static_cast<std::size_t>((toneSeconds + 0.05) * d.sampleRate),
                static_cast<std::size_t>((toneSeconds + 0.45) * d.sampleRate)),
            0.15);
  EXPECT_LT(Rms(d.left, rate * 16 / 10, rate * 29 / 10), 0.003);
  std::size_t onset = 0;
  while (onset < d.left.size() && std::abs(d.left[onset]) < 0.02f) ++onset;
  EXPECT_NEAR(static_cast<double>(onset) / d.sampleRate, toneSeconds, 1.0 / 30);
}

INSTANTIATE_TEST_SUITE_P(Containers, RecordTest,
                         ::testing::Values(Case{".mp4", "h264", "aac", 2.0},
                                           Case{".webm", "vp9", "opus", 3.0}),
                         [](const auto& info) { return std::string(info.param.extension + 1); });

// The animated pictures for messengers: one second of the changing colours, with no sound,
// looping for ever; GIF read back frame by frame, WebP (which this FFmpeg cannot read back
// when animated) by its chunks: the loop count and the frames' durations adding up to 1 s.
class RecordPictureTest : public ::testing::Test {
 protected:
  void TearDown() override { Application->DestroyForms(); }

  record::RecordingSummary RecordOneSecond(const std::string& path) {
    record::RecordOptions options;
    options.path = path;
    options.progress = false;
    record::StartRecording(options);
    TestForm*& form = TestForm::self;
    Application->CreateForm(form);
    form->Show();
    const std::uint32_t start = GetTickCount();
    while (GetTickCount() - start < 990) {  // frames 0 to 29
      form->SetColor(kColours[((GetTickCount() - start) / 50) % 8]);
      Application->ProcessMessages();
    }
    form->Close();
    Application->ProcessMessages();
    const auto summary = record::FinishRecording();
    EXPECT_TRUE(summary);
    return summary.value_or(record::RecordingSummary{});
  }
};

TEST_F(RecordPictureTest, GifPlaysEveryFrameWithoutSound) {
  const std::string path = TempPath("one.gif");
  EXPECT_EQ(RecordOneSecond(path).frames, 30);
  const kvtest::Decoded d = kvtest::Decode(path);
  std::filesystem::remove(path);
  EXPECT_EQ(d.videoCodec, "gif");
  EXPECT_EQ(d.audioCodec, "");
  ASSERT_EQ(d.frames.size(), 30u);
  EXPECT_EQ(d.width, 160);
  // Frame 0 shows red, frame 2 (67 ms) lime, frame 4 (133 ms) blue: the palette's own levels
  // (its brightest is 252) at the frame of each instant.
  const std::size_t middle = (static_cast<std::size_t>(d.height / 2) * d.width + d.width / 2) * 3;
  const struct {
    std::size_t frame;
    int r, g, b;
  } expected[] = {{0, 255, 0, 0}, {2, 0, 255, 0}, {4, 0, 0, 255}};
  for (const auto& e : expected) {
    const auto& f = d.frames[e.frame];
    EXPECT_NEAR(f[middle], e.r, 3) << "frame " << e.frame;
    EXPECT_NEAR(f[middle + 1], e.g, 3) << "frame " << e.frame;
    EXPECT_NEAR(f[middle + 2], e.b, 3) << "frame " << e.frame;
  }
}

TEST_F(RecordPictureTest, WebpLoopsForEverAndLastsTheRecordedTime) {
  const std::string path = TempPath("one.webp");
  EXPECT_EQ(RecordOneSecond(path).frames, 30);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  ASSERT_GT(bytes.size(), 30u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WEBP");
  auto le = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  int loops = -1, frames = 0;
  std::uint32_t milliseconds = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = le(at + 4, 4);
    if (id == "ANIM") loops = static_cast<int>(le(at + 8 + 4, 2));
    if (id == "ANMF") {
      ++frames;
      milliseconds += le(at + 8 + 12, 3);
    }
    at += 8 + size + (size & 1);
  }
  EXPECT_EQ(loops, 0);
  EXPECT_GE(frames, 2);  // identical frames may be merged into one that lasts longer
  EXPECT_NEAR(milliseconds, 1000, 34);
}

class RecordNoteTest : public ::testing::Test {
 protected:
  void TearDown() override { Application->DestroyForms(); }
};

// The soft synth's first note, sent at a known virtual instant, sounds in the file within one
// frame of it: the whole path from the MIDI output through the audio output into the encoder.
TEST_F(RecordNoteTest, FirstNoteOfTheSoftSynthStartsWithinOneFrameOfItsInstant) {
  kvplatform::SetMidiOutput("synth");
  HMIDIOUT midi = nullptr;
  ASSERT_EQ(midiOutOpen(&midi, MIDI_MAPPER, 0, 0, 0), MMSYSERR_NOERROR);
  const std::string path = TempPath("note.mp4");
  record::RecordOptions options;
  options.path = path;
  options.progress = false;
  record::StartRecording(options);
  const std::uint32_t start = GetTickCount();
  TestForm*& form = TestForm::self;
  Application->CreateForm(form);
  form->Show();
  bool sent = false;
  while (GetTickCount() - start < 1990) {
    if (!sent && GetTickCount() - start >= 1000) {
      midiOutShortMsg(midi, 0x90 | 72 << 8 | 127 << 16);  // piano, C5, loudest
      sent = true;
    }
    Application->ProcessMessages();
  }
  midiOutShortMsg(midi, 0x80 | 72 << 8);
  form->Close();
  Application->ProcessMessages();
  record::FinishRecording();
  midiOutClose(midi);
  kvplatform::SetMidiOutput("null");

  const kvtest::Decoded d = kvtest::Decode(path);
  std::filesystem::remove(path);
  ASSERT_EQ(d.frames.size(), 60u);
  ASSERT_GT(d.sampleRate, 0);
  const auto rate = static_cast<std::size_t>(d.sampleRate);
  EXPECT_LT(Rms(d.left, 0, rate * 9 / 10), 0.003);
  EXPECT_GT(Rms(d.left, rate * 105 / 100, rate * 15 / 10), 0.02);
  std::size_t onset = 0;
  while (onset < d.left.size() && std::abs(d.left[onset]) < 0.01f) ++onset;
  EXPECT_NEAR(static_cast<double>(onset) / d.sampleRate, 1.0, 1.0 / 30);
}

TEST(RecordRefusal, PathsAndExtensionsThatCannotBeUsedAreRefusedBeforeAnythingRuns) {
  struct Refused {
    std::string path, says;
  };
  const Refused cases[] = {
      {TempPath("no-such-folder/card.mp4"), "cannot write"},
      {"/proc/card.mp4", "cannot write"},
      {TempPath("card.avi"), "'.avi' is not a video file"},
      {TempPath("no-such-folder/card.gif"), "cannot write"},
      {TempPath("card"), "no extension"},
  };
  const Nanos before = kvplatform::Now();
  for (const Refused& r : cases) {
    record::RecordOptions options;
    options.path = r.path;
    try {
      record::StartRecording(options);
      ADD_FAILURE() << r.path << " was accepted";
      record::FinishRecording();
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(r.says), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(record::Recording());
    EXPECT_FALSE(std::filesystem::exists(r.path)) << r.path;
  }
  EXPECT_EQ(kvplatform::Now(), before);
  record::RecordOptions fps;
  fps.path = TempPath("fps.mp4");
  fps.fps = 0;
  EXPECT_THROW(record::StartRecording(fps), Exception);
  EXPECT_FALSE(std::filesystem::exists(fps.path));
}

}  // namespace
