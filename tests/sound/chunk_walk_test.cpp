// The WAVE loader: the chunk walk, every format error, and the public WAVE suite.
#include <algorithm>
#include <filesystem>

#include "korvane/base/kvmessages.h"
#include "platform/core/resources.h"
#include "tests/corpus.h"
#include "tests/sound/sound_fixture.h"
#include "tests/sound/wave_files.h"

namespace kvsoundtest {
namespace {

namespace Msg = KorvaneSystem::Messages::SoundBuffer;
using KorvaneSoundSystem::EKvSoundBuffer;

// One row of the walk table, loaded once whole and once streamed. When error is set the two
// numbers go unread, so those rows leave them 0.
struct WalkCase {
  const char* name;
  Bytes file;
  const char* error;           // the loader's detail, or null when the file loads
  std::uint32_t dataPosition;  // when it loads
  std::uint32_t dataSize;      // when it loads whole
};

// The file with the pad byte after its odd "junk" chunk (behind "fmt ") set to `pad`.
Bytes WithPad(Bytes file, std::uint8_t pad) {
  // The index adds the 12-byte RIFF header, the 24 bytes of "fmt " (8 of header, 16 of body), the
  // 8-byte "junk" header and its 3 bytes: 47, the pad. It fits only a file with a 16-byte format
  // body and a padded 3-byte chunk right behind it.
  file[12 + 24 + 8 + 3] = pad;
  return file;
}

std::vector<WalkCase> WalkCases() {
  const Bytes fmt = FormatBody(2, 22050, 16);
  // 100 frames of 2 channels at 2 bytes make the 400 bytes that the rows below expect.
  const Bytes s = Pattern16(100, 2);
  const Bytes canonical = CanonicalWave(2, 22050, 16, s);
  Bytes notRiff = canonical;
  // Only the last letter of the RIFF tag changes, so a refusal can come from nothing else.
  notRiff[3] = 'X';
  // Positions count from the file's start: 12 + 24 + 8 = 44 for the plain layout. "LIST" adds 8 +
  // 26 and "fact" 8 + 4, giving 90; the 3-byte "junk" adds 12 with its pad and 11 without; a
  // format body of 24 or 18 bytes instead of 16 moves 44 to 52 or 46. In huge_unknown_chunk, 44 +
  // 0xFFFFFFF0 would wrap to 28 in 32 bits, back inside "fmt ", so the walk has to refuse the size
  // rather than follow it.
  return {
      {"canonical", canonical, nullptr, 44, 400},
      {"list_and_fact",
       Riff({{"fmt ", fmt}, {"LIST", Bytes(26, 'x')}, {"fact", {4, 0, 0, 0}}, {"data", s}}),
       nullptr, 44 + 34 + 12, 400},
      {"odd_chunk_padded", Riff({{"fmt ", fmt}, {"junk", {1, 2, 3}}, {"data", s}}), nullptr, 56,
       400},
      {"odd_chunk_unpadded", Riff({{"fmt ", fmt}, {"junk", {1, 2, 3}, {}, false}, {"data", s}}),
       nullptr, 55, 400},
      {"format_with_extension", Riff({{"fmt ", FormatBody(2, 22050, 16, 6)}, {"data", s}}), nullptr,
       52, 400},
      {"format_of_18_bytes", Riff({{"fmt ", FormatBody(2, 22050, 16, 0)}, {"data", s}}), nullptr,
       46, 400},
      // Whole sounds take what the file holds, not what its header claims.
      {"truncated_data", Riff({{"fmt ", fmt}, {"data", s, 4000}}), nullptr, 44, 400},
      {"huge_claim", Riff({{"fmt ", fmt}, {"data", s, 0xFFFFFF00u}}), nullptr, 44, 400},
      {"extensible", Riff({{"fmt ", FormatBody(2, 22050, 16, 22, 0xFFFE)}, {"data", s}}),
       Msg::CreateFailed, 0, 0},
      {"float_samples", Riff({{"fmt ", FormatBody(1, 22050, 32, -1, 3)}, {"data", s}}), nullptr, 44,
       400},
      // A pad byte is a pad byte whatever its value.
      {"odd_chunk_pad_0xff", WithPad(Riff({{"fmt ", fmt}, {"junk", {1, 2, 3}}, {"data", s}}), 0xFF),
       nullptr, 56, 400},
      {"odd_chunk_pad_letter",
       WithPad(Riff({{"fmt ", fmt}, {"junk", {1, 2, 3}}, {"data", s}}), 'd'), nullptr, 56, 400},
      {"no_data", Riff({{"fmt ", fmt}}), Msg::BadFormat, 0, 0},
      {"empty_data", Riff({{"fmt ", fmt}, {"data", {}}}), Msg::BadFormat, 0, 0},
      {"data_without_bytes", Riff({{"fmt ", fmt}, {"data", {}, 400}}), Msg::BadFormat, 0, 0},
      {"no_format", Riff({{"data", s}}), Msg::BadFormat, 0, 0},
      {"data_before_format", Riff({{"data", s}, {"fmt ", fmt}}), Msg::BadFormat, 0, 0},
      {"cut_in_format", Bytes(canonical.begin(), canonical.begin() + 26), Msg::BadFormat, 0, 0},
      {"huge_unknown_chunk", Riff({{"fmt ", fmt}, {"junk", {}, 0xFFFFFFF0u}, {"data", s}}),
       Msg::BadFormat, 0, 0},
      {"not_riff", notRiff, Msg::NotRiff, 0, 0},
      {"shorter_than_riff_header", Bytes{'R', 'I', 'F', 'F', 0}, Msg::NotRiff, 0, 0},
      {"empty_file", Bytes{}, Msg::NotRiff, 0, 0},
      {"not_wave", Riff({{"fmt ", fmt}, {"data", s}}, "AVI "), Msg::NotWave, 0, 0},
      {"riff_header_only", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0}, Msg::NotWave, 0, 0},
  };
}

class WaveLoad : public SoundTest {};

TEST_F(WaveLoad, ChunkWalkCases) {
  auto& sound = Open();
  for (const WalkCase& c : WalkCases()) {
    SCOPED_TRACE(c.name);
    // One file serves both modes; its path is also part of the expected error text.
    const std::string path = WriteScratch(std::string(c.name) + ".wav", c.file);
    for (const bool streamed : {false, true}) {
      // Each mode needs its own name, because a buffer that loaded stays in the component and a
      // second CreateBuffer under its name would read nothing.
      const std::string name = std::string(c.name) + (streamed ? "/s" : "/w");
      if (c.error) {
        try {
          sound.CreateBuffer(name, path, streamed);
          ADD_FAILURE() << "loaded";
        } catch (const EKvSoundBuffer& e) {
          EXPECT_EQ(e.Message(), MessageOf<EKvSoundBuffer>(c.error, path));
        }
        // A refused load must not leave a half-made entry that later calls could find by name.
        EXPECT_EQ(sound.FindBuffer(name), nullptr);
        continue;
      }
      sound.CreateBuffer(name, path, streamed);
      const auto* b = sound.FindBuffer(name);
      // Ends the test here on null, since the checks below dereference b.
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->DataPosition(), c.dataPosition);
      EXPECT_EQ(b->FileName(), path);
      // A streamed buffer holds a ring in copy 0 and nothing in copy 1, so the size and per-copy
      // checks apply to whole sounds only.
      if (streamed) continue;
      EXPECT_EQ(b->DataSize(), c.dataSize);
      // Every copy holds the file's bytes from the data position on.
      for (int copy = 0; copy < KorvaneSoundSystem::kCopies; ++copy) {
        void* p1;
        void* p2;
        DWORD n1, n2;
        // The lock starts at 0 and spans the whole sound, so it does not wrap and p1 alone covers
        // every byte; the check of n1 keeps the comparison inside the locked region.
        ASSERT_EQ(b->Buffer(copy)->Lock(0, c.dataSize, &p1, &n1, &p2, &n2, 0), S_OK);
        ASSERT_EQ(n1, c.dataSize);
        EXPECT_TRUE(std::equal(c.file.begin() + c.dataPosition,
                               c.file.begin() + c.dataPosition + c.dataSize,
                               static_cast<std::uint8_t*>(p1)));
        b->Buffer(copy)->Unlock(p1, n1, p2, n2);
      }
    }
  }
}

TEST_F(WaveLoad, StreamedBufferIsTwoSecondHalves) {
  auto& sound = Open();
  // One second of sound, 22050 * 4 = 88200 bytes, is less than a single half, so the sizes checked
  // below follow from the format and not from the file's length.
  const std::string path =
      WriteScratch("stream22k.wav", CanonicalWave(2, 22050, 16, Pattern16(22050, 2)));
  sound.CreateBuffer("s", path, true);
  const auto* b = sound.FindBuffer("s");
  EXPECT_EQ(b->Mode(), KorvaneSoundSystem::kModeStreamed);
  // 22050 frames * 4 bytes * 2 seconds = 176400.
  EXPECT_EQ(b->HalfSize(), 176400u);
  EXPECT_EQ(b->BitsPerSample(), 16u);
  EXPECT_EQ(b->Buffer(1), nullptr);
  void* p1;
  void* p2;
  DWORD n1, n2;
  ASSERT_EQ(b->Buffer(0)->Lock(0, 352800, &p1, &n1, &p2, &n2, 0), S_OK);
  EXPECT_EQ(n1, 352800u);  // the ring holds exactly two halves
  b->Buffer(0)->Unlock(p1, n1, p2, n2);
}

TEST_F(WaveLoad, ResourceComesBeforeFileOfTheSameName) {
  auto& sound = Open();
  const std::string path = WriteScratch("both.wav", CanonicalWave(1, 22050, 16, Pattern16(100, 1)));
  // The resource takes the file's path as its name and holds 30 mono frames, 60 bytes, against the
  // file's 200. The size read back tells which source was used.
  kvplatform::OwnedResource res("WAVE", path, CanonicalWave(1, 22050, 16, Pattern16(30, 1)));
  sound.CreateBuffer("r", path, false);
  EXPECT_EQ(sound.FindBuffer("r")->DataSize(), 60u);
}

TEST_F(WaveLoad, MissingSourceAndSecondCreateUnderTheSameName) {
  auto& sound = Open();
  try {
    sound.CreateBuffer("m", "no such sound", false);
    ADD_FAILURE();
  } catch (const EKvSoundBuffer& e) {
    EXPECT_EQ(e.Message(), MessageOf<EKvSoundBuffer>(Msg::LoadFailed, "no such sound"));
  }
  EXPECT_EQ(sound.FindBuffer("m"), nullptr);
  const std::string a = WriteScratch("a.wav", CanonicalWave(1, 22050, 16, Pattern16(10, 1)));
  sound.CreateBuffer("x", a, false);
  sound.CreateBuffer("x", "no such sound", true);  // the name exists: nothing is read
  // Had the second call taken effect, it would have thrown for the missing source or left a
  // streamed buffer.
  EXPECT_EQ(sound.FindBuffer("x")->Mode(), KorvaneSoundSystem::kModeWhole);
}

// Every file of the public suite loads or is refused with one of the loader's messages, in
// both modes; the plain PCM files this mixer plays all load.
TEST_F(WaveLoad, PublicSuite) {
  auto& sound = Open();
  const auto suite = kvtest::CorpusSuite("wave");
  if (!suite) GTEST_SKIP() << kvtest::NoSuite("wave");
  const std::filesystem::path root = *suite;
  const std::vector<std::string> details = {Msg::LoadFailed, Msg::NotRiff, Msg::NotWave,
                                            Msg::BadFormat, Msg::CreateFailed};
  // Paths relative to the suite's root, with forward slashes, as rel is built below.
  const std::vector<std::string> mustLoad = {
      "valid/mono_pcm_8_44100.wav",
      "valid/mono_pcm_16_44100.wav",
      "valid/stereo_pcm_8_44100.wav",
      "valid/stereo_pcm_16_44100.wav",
      "valid/mono_pcm_16_44100_junk_chunk_with_padding_byte.wav",
      "valid/mono_pcm_8_44100_with_padding_byte.wav",
      "valid/format_chunk_with_extra_bytes.wav",
      "valid/with_smpl_chunk_before_data_chunk.wav"};
  int files = 0, loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".wav") continue;
    ++files;
    const std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
    const std::string path = entry.path().string();
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(rel + (streamed ? " streamed" : " whole"));
      try {
        sound.CreateBuffer(rel, path, streamed);
        ++loaded;
        sound.Play(rel, false);
        // The output renders only as virtual time advances, so this step gives the mixer a stretch
        // of the loaded sound to play.
        kvplatform::AdvanceVirtualMs(20);
        // Frees the name for the next mode; with the entry still there, the streamed pass would
        // load nothing and count anyway.
        sound.DeleteBuffer(rel);
      } catch (const EKvSoundBuffer& e) {
        const std::string m = e.Message();
        bool known = false;
        for (const auto& d : details) known |= m == MessageOf<EKvSoundBuffer>(d.c_str(), path);
        EXPECT_TRUE(known) << m;
        // A known message is still a failure for a file on the must-load list.
        EXPECT_EQ(std::find(mustLoad.begin(), mustLoad.end(), rel), mustLoad.end()) << m;
      }
    }
  }
  // Guards against a wrong or near-empty directory, where the loop would pass without testing
  // much.
  EXPECT_GT(files, 100);
  // Each mode that loads counts once, so the 8 listed files alone account for 16.
  EXPECT_GE(loaded, 2 * static_cast<int>(mustLoad.size()));
}

}  // namespace
}  // namespace kvsoundtest
