// Streamed sounds under the virtual clock: what reaches the output, when the ring stops, and
// the one thread that serves a buffer; and once on the steady clock with owner calls racing the
// streaming and audio threads (the ThreadSanitizer run).
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/sound/sound_fixture.h"
#include "tests/sound/wave_files.h"

namespace kvsoundtest {
namespace {

using namespace KorvaneSoundSystem;
constexpr int kRate = 44100;

float Sample(const Bytes& pcm, std::size_t index) {
  const auto v = static_cast<std::int16_t>(pcm[2 * index] | pcm[2 * index + 1] << 8);
  return static_cast<float>(v) / 32768.0f;
}

bool IsPlaying(const TKorvaneSoundBuffer& b) {
  DWORD status = 0;
  b.Buffer(0)->GetStatus(&status);
  return (status & kvdsound::DSBSTATUS_PLAYING) != 0;
}

class Streaming : public SoundTest {
 protected:
  // A 16-bit stereo file at the output's rate whose data chunk claims `claimedFrames`.
  void MakeFile(const std::string& name, std::size_t frames, std::size_t claimedFrames) {
    pcm_ = Pattern16(frames, 2, static_cast<int>(frames % 97));
    path_ =
        WriteScratch(name, Riff({{"fmt ", FormatBody(2, kRate, 16)},
                                 {"data", pcm_, static_cast<std::uint32_t>(claimedFrames * 4)}}));
  }
  // How many captured samples differ from the file's, frame i against frame i mod the length.
  std::size_t Mismatches(const std::vector<float>& out, std::size_t count) const {
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) wrong += out[i] != Sample(pcm_, i % (pcm_.size() / 2));
    return wrong;
  }
  Bytes pcm_;
  std::string path_;
};

TEST_F(Streaming, SoundPlayedOnceEndsAfterItsLastHalf) {
  struct Case {
    const char* what;
    double seconds;  // in the file
    double claimed;  // by its data chunk
    bool loop;
    int stopMs;  // the half holding the last data has played through
  };
  for (const Case c :
       {Case{"three_seconds", 3, 3, false, 4000}, Case{"two_whole_halves", 4, 4, false, 4000},
        Case{"one_second", 1, 1, false, 2000}, Case{"truncated_file", 1, 3, true, 2000}}) {
    SCOPED_TRACE(c.what);
    auto& sound = Open();
    const auto frames = static_cast<std::size_t>(c.seconds * kRate);
    MakeFile(std::string(c.what) + ".wav", frames, static_cast<std::size_t>(c.claimed * kRate));
    sound.CreateBuffer("s", path_, true);
    const TKorvaneSoundBuffer& b = *sound.FindBuffer("s");
    EXPECT_EQ(b.HalfSize(), 2u * kRate * 4);
    StartCapture();
    sound.Play("s", c.loop);
    EXPECT_EQ(b.Loop(), c.loop);
    kvplatform::AdvanceVirtualMs(c.stopMs - 10);
    EXPECT_TRUE(IsPlaying(b));
    kvplatform::AdvanceVirtualMs(20);
    EXPECT_FALSE(IsPlaying(b));
    kvplatform::AdvanceVirtualMs(200);
    kvplatform::WaitUntilIdle();
    EXPECT_FALSE(b.Loop());  // the thread cleared it as it ended

    const std::vector<float> out = capture_.Take();
    StopCapture();
    ASSERT_GE(out.size(), 2u * frames);
    EXPECT_EQ(Mismatches(out, 2 * frames), 0u) << "data";
    EXPECT_EQ(std::count_if(out.begin() + 2 * frames, out.end(), [](float x) { return x != 0; }), 0)
        << "silence after the data";
    sound_.reset();
  }
}

TEST_F(Streaming, LoopWrapsInsideAHalfWithoutAGap) {
  auto& sound = Open();
  const std::size_t frames = kRate * 5 / 2;  // 2.5 s against halves of 2 s
  MakeFile("loop.wav", frames, frames);
  sound.CreateBuffer("s", path_, true);
  StartCapture();
  sound.Play("s", true);
  kvplatform::AdvanceVirtualMs(6500);
  const std::vector<float> out = capture_.Take();
  ASSERT_GE(out.size(), 2u * kRate * 6);
  EXPECT_EQ(Mismatches(out, out.size()), 0u);

  const TKorvaneSoundBuffer& b = *sound.FindBuffer("s");
  EXPECT_TRUE(b.Loop());
  EXPECT_TRUE(b.Streaming());
  sound.Stop("s");
  EXPECT_FALSE(b.Streaming());
  EXPECT_FALSE(b.Loop());
  EXPECT_FALSE(IsPlaying(b));
}

TEST_F(Streaming, EightBitSilenceIs0x80) {
  auto& sound = Open();
  const Bytes pcm(kRate / 2, 0x10);  // half a second, mono
  sound.CreateBuffer("s", WriteScratch("eight.wav", CanonicalWave(1, kRate, 8, pcm)), true);
  sound.Play("s", false);
  kvplatform::WaitUntilIdle();  // the thread has filled the first half
  const TKorvaneSoundBuffer& b = *sound.FindBuffer("s");
  void* p1;
  void* p2;
  DWORD n1, n2;
  ASSERT_EQ(b.Buffer(0)->Lock(0, b.HalfSize(), &p1, &n1, &p2, &n2, 0), S_OK);
  const auto* bytes = static_cast<const std::uint8_t*>(p1);
  EXPECT_EQ(std::count(bytes, bytes + pcm.size(), 0x10), static_cast<long>(pcm.size()));
  EXPECT_EQ(std::count(bytes + pcm.size(), bytes + n1, 0x80), static_cast<long>(n1 - pcm.size()));
  b.Buffer(0)->Unlock(p1, n1, p2, n2);
}

TEST_F(Streaming, PlayAgainStartsOverWithOneThread) {
  auto& sound = Open();
  const std::size_t frames = kRate * 3;
  MakeFile("again.wav", frames, frames);
  sound.CreateBuffer("s", path_, true);
  sound.Play("s", true);
  kvplatform::AdvanceVirtualMs(2500);
  StartCapture();
  sound.Play("s", true);  // the old thread ends first and cannot clear the new loop flag
  kvplatform::AdvanceVirtualMs(1000);
  kvplatform::WaitUntilIdle();
  EXPECT_TRUE(sound.FindBuffer("s")->Loop());
  const std::vector<float> out = capture_.Take();
  EXPECT_EQ(Mismatches(out, out.size()), 0u);
}

TEST_F(Streaming, OwnerMayDiscardAPlayingStreamAtAnyTime) {
  const std::vector<std::function<void(TKorvaneSound&)>> discards = {
      [](TKorvaneSound& s) { s.DeleteBuffer("s"); },
      [](TKorvaneSound& s) { s.DeleteAllBuffer(); },
      [](TKorvaneSound& s) { s.CleanUp(); },
      [](TKorvaneSound& s) { s.Init(nullptr); },
  };
  MakeFile("discard.wav", kRate, kRate);
  for (const auto& discard : discards) {
    auto& sound = Open();
    sound.CreateBuffer("s", path_, true);
    sound.Play("s", true);
    kvplatform::AdvanceVirtualMs(2010);  // a refill has just happened
    discard(sound);
    EXPECT_EQ(sound.FindBuffer("s"), nullptr);
    kvplatform::AdvanceVirtualMs(100);
  }
}

// Real threads on the steady clock: the output's thread mixes, the streaming thread refills a
// ring that plays twelve times too fast, and the owner changes everything meanwhile.
TEST(StreamingSteady, OwnerCallsRaceTheStreamingAndAudioThreads) {
  kvplatform::UseSteadyClock();
  kvplatform::ReopenAudioOutput("null");
  {
    TKorvaneSound sound(nullptr);
    sound.Init(AnyWindow());
    Bytes pcm(8000 * 3);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7);
    sound.CreateBuffer("s", WriteScratch("race.wav", CanonicalWave(1, 8000, 8, pcm)), true);
    sound.CreateBuffer("w", WriteScratch("race_w.wav", CanonicalWave(1, 8000, 8, pcm)), false);
    sound.Play("s", true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      sound.SetFrequency("s", 96000 + i % 4000);
      sound.SetVolume("s", -(i % 500));
      sound.SetPan("s", i % 2000 - 1000);
      sound.Play("w", i % 2 == 0);
      if (i % 50 == 49) sound.Play("s", i % 100 != 99);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sound.Stop("s");
    EXPECT_FALSE(sound.FindBuffer("s")->Loop());
    sound.Play("s", false);
  }
  kvplatform::ReopenAudioOutput("null");
  kvplatform::UseVirtualClock();
}

}  // namespace
}  // namespace kvsoundtest
