// The WAVE formats players play beside 8- and 16-bit PCM (24- and 32-bit integers, float, the
// extensible format, more than two channels), those refused as not supported, headers whose
// block alignment or byte rate disagree with their channels and bits, what a loaded sound costs
// in memory, and running out of memory while loading.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "korvane/base/kvmessages.h"
#include "korvane/dx/sound/mix_engine.h"
#include "tests/sound/sound_fixture.h"
#include "tests/sound/wave_files.h"

namespace kvsoundtest {
namespace {

namespace Msg = KorvaneSystem::Messages::SoundBuffer;
using KorvaneSoundSystem::EKvSoundBuffer;

constexpr std::uint32_t kRate = kvplatform::kAudioRate;
constexpr int kFrames = 2000;

// A test signal in −1…1 for frame i of channel c: distinct on every channel and frame.
double Signal(int i, int c) { return 0.9 * std::sin(0.013 * (i + 1) * (c + 1) + c); }

// A format chunk: `tag` 0xFFFE makes an extensible one with `sub` as the sub-format tag.
Bytes Format(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::uint16_t sub = 0,
             std::uint32_t mask = 0) {
  Bytes b = FormatBody(channels, kRate, bits, tag == 0xFFFE ? 22 : -1, tag);
  if (tag == 0xFFFE) {
    b.resize(18);
    Put16(b, bits);  // valid bits
    Put32(b, mask);
    const std::uint8_t guidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                       0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    Put32(b, sub);
    b.insert(b.end(), guidTail, guidTail + 12);
  }
  return b;
}

enum class Enc { S16, S24, S32, F32, F64 };

// The samples of Signal in an encoding.
Bytes Samples(Enc e, int channels) {
  Bytes b;
  for (int i = 0; i < kFrames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double x = Signal(i, c);
      switch (e) {
        case Enc::S16: Put16(b, static_cast<std::uint16_t>(std::lrint(x * 32768))); break;
        case Enc::S24: {
          const auto v = static_cast<std::uint32_t>(std::lrint(x * 8388608));
          b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)});
          break;
        }
        case Enc::S32: Put32(b, static_cast<std::uint32_t>(std::llrint(x * 2147483648.0))); break;
        case Enc::F32: {
          const float f = static_cast<float>(x);
          std::uint32_t u;
          std::memcpy(&u, &f, 4);
          Put32(b, u);
          break;
        }
        case Enc::F64: {
          std::uint64_t u;
          std::memcpy(&u, &x, 8);
          Put32(b, static_cast<std::uint32_t>(u));
          Put32(b, static_cast<std::uint32_t>(u >> 32));
          break;
        }
      }
    }
  }
  return b;
}

// What the device plays of a value: 16-bit output quantises it.
float Quantised(double x) {
  return static_cast<float>(std::clamp(std::nearbyint(x * 32768), -32768.0, 32767.0) / 32768);
}

// The stereo fold of 5.1 as players make it: centre and rears at −3 dB, no LFE, scaled so no
// side can exceed full scale.
double Fold51(int i, int side) {
  const double h = std::sqrt(0.5), norm = 1 / (1 + 2 * h);
  const double front = Signal(i, side), centre = Signal(i, 2), rear = Signal(i, 4 + side);
  return (front + h * centre + h * rear) * norm;
}

class Formats : public SoundTest {
 protected:
  // Plays `file` whole or streamed and returns what the output received (44100 Hz stereo).
  std::vector<float> Play(const std::string& name, const Bytes& file, bool streamed) {
    auto& sound = *sound_;
    sound.CreateBuffer(name, WriteScratch(name + ".wav", file), streamed);
    StartCapture();
    sound.Play(name, false);
    kvplatform::AdvanceVirtualMs(100);
    auto out = capture_.Take();
    StopCapture();
    sound.DeleteBuffer(name);
    return out;
  }
};

TEST_F(Formats, PlayedAsTheirSamplesSay) {
  Open();
  struct Case {
    const char* name;
    Bytes fmt;
    Enc enc;
    int channels;
    std::function<double(int i, int side)> expected;
  };
  const auto same = [](int i, int side) { return Signal(i, side); };
  const auto mono = [](int i, int) { return Signal(i, 0); };
  const std::vector<Case> cases = {
      {"pcm24_stereo", Format(1, 2, 24), Enc::S24, 2, same},
      {"pcm32_stereo", Format(1, 2, 32), Enc::S32, 2, same},
      {"float32_mono", Format(3, 1, 32), Enc::F32, 1, mono},
      {"float32_stereo", Format(3, 2, 32), Enc::F32, 2, same},
      {"float64_stereo", Format(3, 2, 64), Enc::F64, 2, same},
      {"extensible_pcm16", Format(0xFFFE, 2, 16, 1, 3), Enc::S16, 2, same},
      {"extensible_pcm24", Format(0xFFFE, 2, 24, 1, 3), Enc::S24, 2, same},
      {"extensible_float", Format(0xFFFE, 1, 32, 3, 4), Enc::F32, 1, mono},
      {"extensible_5_1", Format(0xFFFE, 6, 16, 1, 0x3F), Enc::S16, 6, Fold51},
      {"pcm16_5_1_without_mask", Format(1, 6, 16), Enc::S16, 6, Fold51},
      {"pcm24_quad", Format(1, 4, 24), Enc::S24, 4,
       [](int i, int side) {  // front and back of a side, the back at −3 dB, scaled
         const double h = std::sqrt(0.5);
         return (Signal(i, side) + h * Signal(i, 2 + side)) / (1 + h);
       }},
  };
  for (const Case& c : cases) {
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (streamed ? " streamed" : " whole"));
      const Bytes samples = Samples(c.enc, c.channels);
      const auto out = Play(c.name, Riff({{"fmt ", c.fmt}, {"data", samples}}), streamed);
      ASSERT_GE(out.size(), 2u * kFrames);
      int wrong = 0;
      for (int i = 0; i < kFrames; ++i) {
        for (int side = 0; side < 2; ++side) {
          // Within one step of 16-bit output: the source's own rounding may tip it.
          wrong += std::abs(out[2 * i + side] - Quantised(c.expected(i, side))) > 1.01f / 32768;
        }
      }
      EXPECT_EQ(wrong, 0);
      // 16-bit sources come out exactly.
      if (c.enc == Enc::S16 && c.channels == 2) {
        for (int i = 0; i < kFrames; ++i) {
          ASSERT_EQ(out[2 * i], std::lrint(Signal(i, 0) * 32768) / 32768.0f) << i;
        }
      }
    }
  }
}

// RF64, as the WAVE-file output writes past 4 GiB (a "ds64" chunk where a plain file has room
// for it, both 32-bit sizes at their largest), plays as the samples its "ds64" counts, whole or
// streamed; what follows the data is not played.
TEST_F(Formats, Rf64PlaysTheDataItsDs64Counts) {
  Open();
  const Bytes samples = Samples(Enc::S16, 2);
  Bytes ds64;
  const std::uint64_t sizes[3] = {0, samples.size(), samples.size() / 4};
  for (const std::uint64_t v : sizes) {
    Put32(ds64, static_cast<std::uint32_t>(v));
    Put32(ds64, static_cast<std::uint32_t>(v >> 32));
  }
  Put32(ds64, 0);  // no table
  Bytes file = Riff(
      {{"ds64", ds64}, {"fmt ", Format(1, 2, 16)}, {"data", samples}, {"LIST", Bytes(4000, 0x55)}});
  std::memcpy(file.data(), "RF64", 4);
  std::fill_n(file.begin() + 4, 4, 0xFF);
  const auto data =
      std::search(file.begin(), file.end(), std::begin("data"), std::begin("data") + 4);
  std::fill_n(data + 4, 4, 0xFF);
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "whole");
    const auto out = Play("rf64", file, streamed);
    ASSERT_GE(out.size(), 2u * kFrames + 2);
    for (int i = 0; i < kFrames; ++i)
      ASSERT_EQ(out[2 * i], std::lrint(Signal(i, 0) * 32768) / 32768.0f) << i;
    EXPECT_EQ(out[2 * kFrames], 0.0f) << "the chunk after the data is not played";
  }
  const auto described = KorvaneSoundSystem::DescribeWave(WriteScratch("rf64.wav", file));
  ASSERT_TRUE(described.has_value());
  EXPECT_DOUBLE_EQ(described->seconds, static_cast<double>(kFrames) / kRate);
}

TEST_F(Formats, CompressedSoundsAreRefusedAsNotSupported) {
  auto& sound = Open();
  struct Case {
    const char* name;
    Bytes fmt;
    const char* reason;
  };
  for (const Case& c :
       {Case{"mulaw", Format(7, 1, 8), "µ-law sound is not supported"},
        Case{"alaw", Format(6, 1, 8), "A-law sound is not supported"},
        Case{"adpcm", Format(2, 1, 4), "ADPCM sound is not supported"},
        Case{"ima_adpcm", Format(0x11, 1, 4), "ADPCM sound is not supported"},
        Case{"extensible_mulaw", Format(0xFFFE, 1, 8, 7), "µ-law sound is not supported"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratch(std::string(c.name) + ".wav",
                                          Riff({{"fmt ", c.fmt}, {"data", Bytes(800, 0x55)}}));
    const auto d = KorvaneSoundSystem::DescribeWave(path);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->unsupported, c.reason);
    for (const bool streamed : {false, true}) {
      try {
        sound.CreateBuffer(c.name, path, streamed);
        ADD_FAILURE() << "loaded";
      } catch (const EKvSoundBuffer& e) {
        EXPECT_EQ(e.Message(), MessageOf<EKvSoundBuffer>(Msg::CreateFailed, path));
      }
      EXPECT_EQ(sound.FindBuffer(c.name), nullptr);
    }
  }
  const auto d = KorvaneSoundSystem::DescribeWave(
      WriteScratch("described.wav",
                   Riff({{"fmt ", Format(0xFFFE, 6, 24, 1, 0x3F)}, {"data", Bytes(18 * 44100)}})));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->format, "24-bit PCM (extensible), 6 channels, 44100 Hz");
  EXPECT_EQ(d->unsupported, "");
  EXPECT_DOUBLE_EQ(d->seconds, 1.0);
  EXPECT_FALSE(KorvaneSoundSystem::DescribeWave(WriteScratch("no.wav", Bytes{'R', 'I'})));
}

// A 16-bit stereo sound played at full volume into the WAVE-file output comes out bit for bit,
// every value from −32768 to 32767 included.
TEST_F(Formats, SixteenBitSoundReachesTheWaveFileExactly) {
  const std::string out = testing::TempDir() + "kv-exact-" + std::to_string(::getpid()) + ".wav";
  kvplatform::ReopenAudioOutput("wav:" + out);
  auto& sound = Open();
  Bytes samples;
  for (int k = 0; k < 65536; ++k) {
    Put16(samples, static_cast<std::uint16_t>(k));
    Put16(samples, static_cast<std::uint16_t>(65535 - k));
  }
  sound.CreateBuffer("every", WriteScratch("every.wav", CanonicalWave(2, kRate, 16, samples)),
                     false);
  sound.Play("every", false);
  kvplatform::AdvanceVirtualMs(1600);
  sound_.reset();
  ASSERT_EQ(kvplatform::CloseAudioOutput(), std::nullopt);
  std::FILE* f = std::fopen(out.c_str(), "rb");
  ASSERT_TRUE(f);
  Bytes file(std::filesystem::file_size(out));
  ASSERT_EQ(std::fread(file.data(), 1, file.size(), f), file.size());
  std::fclose(f);
  std::filesystem::remove(out);
  const auto data = std::search(file.begin(), file.end(), samples.begin(), samples.begin() + 64);
  ASSERT_NE(data, file.end()) << "the sound's first frames are not in the file";
  ASSERT_GE(static_cast<std::size_t>(file.end() - data), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), data));
  kvplatform::ReopenAudioOutput("null");
}

// Block alignment and byte rate come from the channels and bits when the header says
// otherwise: the samples play as they are, and a stream's halves hold whole frames.
TEST_F(Formats, InconsistentAlignmentAndByteRateAreDerived) {
  Open();
  struct Case {
    const char* name;
    std::uint16_t align;
    std::uint32_t byteRate;
  };
  for (const Case& c : {Case{"align_zero", 0, kRate * 4}, Case{"align_off_by_one", 5, kRate * 4},
                        Case{"rate_zero", 4, 0}, Case{"rate_off_by_one", 4, kRate * 4 + 1},
                        Case{"both_zero", 0, 0}}) {
    Bytes fmt = FormatBody(2, kRate, 16);
    fmt[8] = static_cast<std::uint8_t>(c.byteRate);
    fmt[9] = static_cast<std::uint8_t>(c.byteRate >> 8);
    fmt[10] = static_cast<std::uint8_t>(c.byteRate >> 16);
    fmt[11] = static_cast<std::uint8_t>(c.byteRate >> 24);
    fmt[12] = static_cast<std::uint8_t>(c.align);
    fmt[13] = 0;
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (streamed ? " streamed" : " whole"));
      const Bytes file = Riff({{"fmt ", fmt}, {"data", Samples(Enc::S16, 2)}});
      if (streamed) {
        sound_->CreateBuffer("half", WriteScratch("half.wav", file), true);
        EXPECT_EQ(sound_->FindBuffer("half")->HalfSize(), 2u * kRate * 4);
        sound_->DeleteBuffer("half");
      }
      const auto out = Play(c.name, file, streamed);
      ASSERT_GE(out.size(), 2u * kFrames);
      for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(out[2 * i + 1], std::lrint(Signal(i, 1) * 32768) / 32768.0f) << i;
      }
    }
  }
}

// A sound loaded whole costs its size once, shared by its four copies; a lock of a playing
// buffer copies only what it locks, for as long as it is locked.
TEST_F(Formats, AWholeSoundCostsItsSizeOnce) {
  auto& sound = Open();
  auto& engine = kvdsound::mix::Engine::Get();
  const std::int64_t before = engine.HeldBytes();
  const std::size_t bytes = 2'000'000;
  sound.CreateBuffer("big", WriteScratch("big.wav", CanonicalWave(2, kRate, 16, Bytes(bytes, 1))),
                     false);
  EXPECT_EQ(engine.HeldBytes() - before, static_cast<std::int64_t>(bytes));
  sound.Play("big", true);
  kvplatform::AdvanceVirtualMs(20);
  kvdsound::IDirectSoundBuffer* b = sound.FindBuffer("big")->Buffer(0);
  void* p1;
  void* p2;
  DWORD n1, n2;
  ASSERT_EQ(b->Lock(0, 4000, &p1, &n1, &p2, &n2, 0), kvdsound::DS_OK);
  EXPECT_EQ(engine.HeldBytes() - before, static_cast<std::int64_t>(bytes) + 4000);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kvdsound::DS_OK);
  EXPECT_EQ(engine.HeldBytes() - before, static_cast<std::int64_t>(bytes));
  sound.DeleteBuffer("big");
  EXPECT_EQ(engine.HeldBytes(), before);
}

// A header that claims many channels costs memory in step with its data, whole or streamed (a
// stream's half is two seconds at most, and no more than the file's frames or two seconds of CD
// sound), and both ways take or refuse the same files.
TEST_F(Formats, ManyChannelsCostTheirDataWholeOrStreamed) {
  auto& sound = Open();
  auto& engine = kvdsound::mix::Engine::Get();
  constexpr std::size_t kData = 4608;
  for (const std::uint16_t channels :
       {std::uint16_t{2}, std::uint16_t{256}, std::uint16_t{65535}}) {
    const std::string file = WriteScratch(
        "many.wav", Riff({{"fmt ", Format(1, channels, 16)}, {"data", Bytes(kData, 1)}}));
    std::string outcome[2];
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::to_string(channels) + (streamed ? " streamed" : " whole"));
      const std::int64_t before = engine.HeldBytes();
      try {
        sound.CreateBuffer("many", file, streamed);
        outcome[streamed] = "loaded";
        // Two halves of whole frames, each at most two seconds of CD sound rounded up to a frame.
        const std::int64_t half =
            (2 * 44100 * 4 + 2 * channels - 1) / (2 * channels) * (2 * channels);
        EXPECT_LE(engine.HeldBytes() - before,
                  streamed ? 2 * half : static_cast<std::int64_t>(kData));
        sound.DeleteBuffer("many");
      } catch (const EKvSoundBuffer& e) {
        outcome[streamed] = e.Message();
      }
      EXPECT_EQ(engine.HeldBytes(), before);
    }
    EXPECT_EQ(outcome[0], outcome[1]) << channels << " channels";
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KV_SANITIZED 1
#endif
#endif

// Out of memory while loading a 200 MB sound: the component's buffer-creation message, no
// entry left, and the next sound loads. In a child process under an address-space limit.
TEST_F(Formats, OutOfMemoryIsTheBufferCreationMessage) {
#ifdef KV_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than any limit leaves";
#else
  const std::string big = testing::TempDir() + "kv-huge-" + std::to_string(::getpid()) + ".wav";
  {
    Bytes header = CanonicalWave(2, kRate, 16, {});
    const std::uint32_t size = 200u << 20;
    header[40] = 0, header[41] = 0, header[42] = static_cast<std::uint8_t>(size >> 16),
    header[43] = static_cast<std::uint8_t>(size >> 24);
    std::FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(header.data(), 1, header.size(), f);
    std::fclose(f);
    std::filesystem::resize_file(big, header.size() + size);  // sparse: no disk used
  }
  const std::string small = WriteScratch("small.wav", CanonicalWave(2, kRate, 16, Bytes(4000, 1)));
  auto& sound = Open();
  const pid_t child = ::fork();
  if (child == 0) {
    rlimit limit{};
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!statm || std::fscanf(statm, "%lu", &pages) != 1) ::_exit(10);
    std::fclose(statm);
    limit.rlim_cur = limit.rlim_max = pages * ::sysconf(_SC_PAGESIZE) + (100u << 20);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);
    for (const bool streamed : {false}) {
      try {
        sound.CreateBuffer("huge", big, streamed);
        ::_exit(12);
      } catch (const EKvSoundBuffer& e) {
        if (e.Message() != MessageOf<EKvSoundBuffer>(Msg::CreateFailed, big)) ::_exit(13);
      } catch (...) {
        ::_exit(14);
      }
    }
    if (sound.FindBuffer("huge")) ::_exit(15);
    sound.CreateBuffer("small", small, false);
    ::_exit(sound.FindBuffer("small") ? 0 : 16);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::filesystem::remove(big);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10-11 set-up, 12 loaded, 13 other message, 14 other "
                                       "exception, 15 entry left, 16 the next sound failed";
#endif
}

}  // namespace
}  // namespace kvsoundtest
