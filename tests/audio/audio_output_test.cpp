// The audio output: blocks at their instants, the WAVE-file writer (exact samples, checked
// writes, RF64 past the 32-bit sizes), and the warnings for choices that name nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_backend.h"
#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"
#include "platform/core/diagnostics.h"
#include "platform/core/failure.h"

namespace {

using namespace std::chrono_literals;
using kvplatform::AudioBackendKind;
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

// Every 16-bit value in turn, as the sound mixer hands them out (k / 32768), on both sides.
struct EverySample : kvplatform::AudioSource {
  int next = -32768;
  void Render(const AudioBlock& b) override {
    for (int i = 0; i < b.frames; ++i, next = next == 32767 ? -32768 : next + 1) {
      b.samples[2 * i] += static_cast<float>(next) / 32768.0f;
      b.samples[2 * i + 1] += static_cast<float>(-1 - next) / 32768.0f;
    }
  }
};

// Captures the warnings for one test.
class Warnings {
 public:
  Warnings() {
    kvplatform::RedirectWarnings([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~Warnings() { kvplatform::RedirectWarnings({}); }
  std::string All() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> lines;
};

std::filesystem::path Scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("kv-audio-" + std::to_string(::getpid()) + "-" + name);
}

std::vector<unsigned char> ReadFile(const std::filesystem::path& p) {
  std::vector<unsigned char> out(std::filesystem::file_size(p));
  std::FILE* f = std::fopen(p.c_str(), "rb");
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  std::fclose(f);
  return out;
}

std::uint32_t U32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t U64(const unsigned char* p) { return U32(p) | std::uint64_t{U32(p + 4)} << 32; }

// The offset of chunk `id` in a RIFF/RF64 file, walking from the first chunk.
std::size_t FindChunk(const std::vector<unsigned char>& f, const char* id) {
  for (std::size_t at = 12; at + 8 <= f.size(); at += 8 + U32(&f[at + 4]) + (U32(&f[at + 4]) & 1)) {
    if (std::memcmp(&f[at], id, 4) == 0) return at;
    if (U32(&f[at + 4]) == 0xFFFFFFFFu) break;
  }
  return 0;
}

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
  EXPECT_EQ(AudioOutput::Get().Kind(), AudioBackendKind::Null);
}

// Two sources sum, the sum is clipped, the header always matches its data, and every 16-bit
// value the mixer can hand out comes back exactly.
TEST(AudioOutput, WavBackendWritesTheMixExactly) {
  kvplatform::UseVirtualClock();
  const auto path = Scratch("mix.wav");
  kvplatform::ReopenAudioOutput("wav:" + path.string());
  EXPECT_EQ(AudioOutput::Get().Kind(), AudioBackendKind::Wav);
  Recorder a, b;
  b.value = 0.9f;
  AudioOutput::Get().AddSource(&a);
  kvplatform::AdvanceVirtual(20ms);
  AudioOutput::Get().AddSource(&b);
  kvplatform::AdvanceVirtual(10ms);
  AudioOutput::Get().RemoveSource(&a);
  AudioOutput::Get().RemoveSource(&b);
  EverySample every;
  AudioOutput::Get().AddSource(&every);
  kvplatform::AdvanceVirtual(1490ms);  // 149 blocks: all 65536 values
  AudioOutput::Get().RemoveSource(&every);
  EXPECT_FALSE(std::filesystem::exists(path)) << "the path gets the file once it is whole";
  EXPECT_EQ(kvplatform::CloseAudioOutput(), std::nullopt);
  const auto bytes = ReadFile(path);

  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32(&bytes[4]), bytes.size() - 8);
  const std::size_t fmt = FindChunk(bytes, "fmt ");
  const std::size_t data = FindChunk(bytes, "data");
  ASSERT_NE(fmt, 0u);
  ASSERT_NE(data, 0u);
  EXPECT_EQ(U32(&bytes[fmt + 12]), 44100u);
  ASSERT_EQ(U32(&bytes[data + 4]), 152u * 441 * 4);
  ASSERT_EQ(bytes.size(), data + 8 + 152 * 441 * 4);
  auto sample = [&](int frame, int ch) {
    const unsigned char* p = &bytes[data + 8 + frame * 4 + ch * 2];
    return static_cast<std::int16_t>(p[0] | p[1] << 8);
  };
  EXPECT_EQ(sample(0, 0), 8192);
  EXPECT_EQ(sample(0, 1), 0);
  EXPECT_EQ(sample(2 * 441, 0), 32767);  // 0.25 + 0.9 clipped
  int wrong = 0;
  for (int k = 0; k < 65536; ++k) {
    wrong += sample(3 * 441 + k, 0) != k - 32768 || sample(3 * 441 + k, 1) != 32767 - k;
  }
  EXPECT_EQ(wrong, 0);
  std::filesystem::remove(path);
}

// A file that cannot be opened is told once with the choice and the reason; one that cannot be
// written is told by no warning but as the output's fault, for the program to fail on. Time
// still passes.
TEST(AudioOutput, WavFilesThatCannotBeWrittenAreReported) {
  kvplatform::UseVirtualClock();
  const auto dir = Scratch("dir");
  std::filesystem::create_directories(dir);
  struct Case {
    std::string path;
    const char* reason;
    AudioBackendKind kind;  // what renders afterwards
  };
  for (const Case& c :
       {Case{"/dev/full", "No space left on device", AudioBackendKind::Wav},
        Case{dir.string(), "Is a directory", AudioBackendKind::Null},
        Case{"/nonexistent-kv/x.wav", "No such file or directory", AudioBackendKind::Null},
        Case{"", "names no file", AudioBackendKind::Null}}) {
    SCOPED_TRACE(c.path);
    Warnings w;
    kvplatform::ReopenAudioOutput("wav:" + c.path);
    Recorder r;
    AudioOutput::Get().AddSource(&r);
    kvplatform::AdvanceVirtual(30ms);
    AudioOutput::Get().RemoveSource(&r);
    EXPECT_EQ(r.blocks.size(), 3u);
    EXPECT_EQ(AudioOutput::Get().Kind(), c.kind);
    ASSERT_EQ(w.lines.size(), c.kind == AudioBackendKind::Null ? 1u : 0u) << w.All();
    if (!w.lines.empty()) {
      EXPECT_NE(w.lines[0].find("wav:" + c.path), std::string::npos) << w.lines[0];
      EXPECT_NE(w.lines[0].find(c.reason), std::string::npos) << w.lines[0];
    }
    const auto fault = kvplatform::CloseAudioOutput();
    ASSERT_TRUE(fault.has_value());
    EXPECT_NE(fault->find("wav:" + c.path), std::string::npos) << *fault;
    EXPECT_NE(fault->find(c.reason), std::string::npos) << *fault;
    EXPECT_EQ(kvplatform::CloseAudioOutput(), std::nullopt) << "handed over once";
  }
  // A write that fails later gives the file up: what was at the path stays, and no temporary
  // file is left beside it. So does a run that the program closes as failed.
  const auto path = Scratch("cut.wav");
  std::ofstream(path) << "previous";
  Warnings w;
  kvplatform::ReopenAudioOutput("wav:" + path.string());
  Recorder r;
  AudioOutput::Get().AddSource(&r);
  kvplatform::AdvanceVirtual(20ms);
  kvplatform::FailNext("audio.WriteWav");
  kvplatform::AdvanceVirtual(20ms);
  AudioOutput::Get().RemoveSource(&r);
  EXPECT_TRUE(AudioOutput::Get().Fault().has_value());
  const auto fault = kvplatform::CloseAudioOutput();
  ASSERT_TRUE(fault.has_value());
  EXPECT_NE(fault->find("cannot write " + path.string()), std::string::npos) << *fault;
  EXPECT_EQ(w.lines.size(), 0u) << w.All();
  auto text = [](const std::filesystem::path& p) {
    const auto b = ReadFile(p);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(text(path), "previous");
  kvplatform::ReopenAudioOutput("wav:" + path.string());
  AudioOutput::Get().AddSource(&r);
  kvplatform::AdvanceVirtual(20ms);
  AudioOutput::Get().RemoveSource(&r);
  EXPECT_EQ(kvplatform::CloseAudioOutput(false), std::nullopt);
  EXPECT_EQ(text(path), "previous");
  int beside = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
    beside += e.path().filename().string().starts_with(path.filename().string() + ".part");
  EXPECT_EQ(beside, 0);
  std::filesystem::remove(path);
  std::filesystem::remove(dir);
}

// Past the largest size a RIFF header can state, the file turns into RF64 and keeps every
// sample (the limit is lowered here so a test need not write 4 GiB).
TEST(AudioOutput, WavFileBecomesRf64AtTheSizeLimit) {
  kvplatform::UseVirtualClock();
  const auto path = Scratch("rf64.wav");
  kvplatform::audio::Mixer mixer;
  Recorder r;
  mixer.Add(&r);
  kvplatform::audio::WavOptions options;
  options.report = [](const std::string& text) { ADD_FAILURE() << text; };
  options.riffLimit = 72 + 2 * 441 * 4;
  std::string why;
  auto backend = kvplatform::audio::OpenWav(mixer, path.string(), options, why);
  ASSERT_TRUE(backend) << why;
  kvplatform::AdvanceVirtual(20ms);  // at the limit: still a RIFF file
  backend.reset();
  auto bytes = ReadFile(path);
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(U32(&bytes[4]), bytes.size() - 8);
  backend = kvplatform::audio::OpenWav(mixer, path.string(), options, why);
  ASSERT_TRUE(backend) << why;
  kvplatform::AdvanceVirtual(40ms);
  backend.reset();
  bytes = ReadFile(path);
  const std::uint64_t dataBytes = 4 * 441 * 4;
  ASSERT_EQ(bytes.size(), 80 + dataBytes);
  EXPECT_EQ(std::memcmp(bytes.data(), "RF64", 4), 0);
  EXPECT_EQ(U32(&bytes[4]), 0xFFFFFFFFu);
  EXPECT_EQ(std::memcmp(&bytes[12], "ds64", 4), 0);
  EXPECT_EQ(U64(&bytes[20]), bytes.size() - 8);
  EXPECT_EQ(U64(&bytes[28]), dataBytes);
  EXPECT_EQ(U64(&bytes[36]), 4u * 441);
  EXPECT_EQ(std::memcmp(&bytes[72], "data", 4), 0);
  EXPECT_EQ(U32(&bytes[76]), 0xFFFFFFFFu);
  EXPECT_EQ(bytes[80 + 4 * 441 * 3], 0x00);  // the last block's first sample: 8192
  EXPECT_EQ(bytes[80 + 4 * 441 * 3 + 1], 0x20);
  std::filesystem::remove(path);
}

// A choice that names no output is told once and the default is used; so is a missing device.
TEST(AudioOutput, UnknownChoiceAndMissingDeviceAreTold) {
  Warnings w;
  kvplatform::UseVirtualClock();
  kvplatform::ReopenAudioOutput("bogus");
  EXPECT_EQ(AudioOutput::Get().Kind(), AudioBackendKind::Null);
  ASSERT_EQ(w.lines.size(), 1u) << w.All();
  EXPECT_NE(w.lines[0].find("\"bogus\": not an audio output"), std::string::npos) << w.All();
  kvplatform::ReopenAudioOutput("bogus");
  EXPECT_EQ(w.lines.size(), 1u) << "told once";

  kvplatform::ScopedFailures failures;
  kvplatform::UseSteadyClock();
  kvplatform::FailNext("audio.OpenSdl");
  kvplatform::ReopenAudioOutput("sdl");
  EXPECT_EQ(AudioOutput::Get().Kind(), AudioBackendKind::Null);
  ASSERT_EQ(w.lines.size(), 2u) << w.All();
  EXPECT_NE(w.lines[1].find("no sound device (the device refused to open)"), std::string::npos)
      << w.All();
  EXPECT_EQ(kvplatform::CloseAudioOutput(), std::nullopt) << "a missing device is no fault";
  kvplatform::UseVirtualClock();
}

// The default output is the real device; on a machine without one it falls back to the null
// output, which still renders in real time.
TEST(AudioOutput, DefaultIsTheRealDeviceOrItsFallback) {
  Warnings w;
  kvplatform::UseSteadyClock();
  kvplatform::ReopenAudioOutput("sdl");
  const auto kind = AudioOutput::Get().Kind();
  EXPECT_TRUE(kind == AudioBackendKind::Sdl || kind == AudioBackendKind::Null);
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
