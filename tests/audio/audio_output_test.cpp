#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"

namespace {

using namespace std::chrono_literals;
using kvplatform::AudioBlock;
using kvplatform::AudioOutput;

// A source that adds a fixed value to the left channel and remembers every block it saw.
struct Recorder : kvplatform::AudioSource {
  float value = 0.25f;
  std::vector<AudioBlock> blocks;
  void Render(const AudioBlock& b) override {
    blocks.push_back(b);
    for (int i = 0; i < b.frames; ++i) b.samples[2 * i] += value;
  }
};

TEST(AudioOutput, NullBackendRendersEachBlockAtItsVirtualInstant) {
  kvplatform::UseVirtualClock();
  kvplatform::ReopenAudioOutput("null");
  Recorder r;
  AudioOutput::Get().AddSource(&r);
  const std::int64_t before = AudioOutput::Get().FramesRendered();
  kvplatform::AdvanceVirtual(35ms);
  AudioOutput::Get().RemoveSource(&r);
  ASSERT_EQ(r.blocks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.blocks[i].frames, kvplatform::kAudioBlockFrames);
    EXPECT_EQ(r.blocks[i].startTime, std::chrono::milliseconds(10 * i));
    EXPECT_EQ(r.blocks[i].firstFrame, before + static_cast<std::int64_t>(i) * 441);
  }
  kvplatform::AdvanceVirtual(30ms);
  EXPECT_EQ(r.blocks.size(), 3u);  // removed sources are not rendered
  EXPECT_EQ(AudioOutput::Get().Kind(), kvplatform::AudioBackendKind::Null);
}

std::vector<unsigned char> ReadFile(const std::filesystem::path& p) {
  std::vector<unsigned char> out(std::filesystem::file_size(p));
  std::FILE* f = std::fopen(p.c_str(), "rb");
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  std::fclose(f);
  return out;
}

std::uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// Two sources sum, the sum is clipped, and the file's header always matches its data.
TEST(AudioOutput, WavBackendWritesTheMixAsPcm) {
  kvplatform::UseVirtualClock();
  const auto path = std::filesystem::temp_directory_path() / "kv-audio-test.wav";
  kvplatform::ReopenAudioOutput("wav:" + path.string());
  EXPECT_EQ(AudioOutput::Get().Kind(), kvplatform::AudioBackendKind::Wav);
  Recorder a, b;
  b.value = 0.9f;
  AudioOutput::Get().AddSource(&a);
  kvplatform::AdvanceVirtual(20ms);
  AudioOutput::Get().AddSource(&b);
  kvplatform::AdvanceVirtual(10ms);
  auto bytes = ReadFile(path);  // readable while still open
  ASSERT_EQ(bytes.size(), 44u + 3 * 441 * 4);
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32(&bytes[4]), bytes.size() - 8);
  EXPECT_EQ(U32(&bytes[24]), 44100u);
  EXPECT_EQ(U32(&bytes[40]), 3u * 441 * 4);
  auto sample = [&](int frame, int ch) {
    const unsigned char* p = &bytes[44 + frame * 4 + ch * 2];
    return static_cast<std::int16_t>(p[0] | p[1] << 8);
  };
  EXPECT_EQ(sample(0, 0), std::lrint(0.25 * 32767));
  EXPECT_EQ(sample(0, 1), 0);
  EXPECT_EQ(sample(2 * 441, 0), 32767);  // 0.25 + 0.9 clipped
  AudioOutput::Get().RemoveSource(&a);
  AudioOutput::Get().RemoveSource(&b);
  kvplatform::CloseAudioOutput();
  std::filesystem::remove(path);
}

// The default output is the real device; on a machine without one it falls back to the null
// output, which still renders in real time.
TEST(AudioOutput, DefaultIsTheRealDeviceOrItsFallback) {
  kvplatform::UseSteadyClock();
  kvplatform::ReopenAudioOutput("sdl");
  const auto kind = AudioOutput::Get().Kind();
  EXPECT_TRUE(kind == kvplatform::AudioBackendKind::Sdl || kind == kvplatform::AudioBackendKind::Null);
  Recorder r;
  AudioOutput::Get().AddSource(&r);
  const std::int64_t start = AudioOutput::Get().FramesRendered();
  std::this_thread::sleep_for(150ms);
  AudioOutput::Get().RemoveSource(&r);
  EXPECT_GT(AudioOutput::Get().FramesRendered() - start, 2 * 441);
  EXPECT_FALSE(r.blocks.empty());
  kvplatform::CloseAudioOutput();
}

}  // namespace
