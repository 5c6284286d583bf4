// The real soft synth, rendered into a WAVE file: sound where the song has notes, silence where
// it has none.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "midi_test_support.h"
#include "platform/audio/audio_output.h"

namespace midi_test {
namespace {

// The 16-bit stereo samples of a WAVE file, as floats.
std::vector<float> ReadWaveSamples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples;
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0) return samples;
  std::size_t p = 12;
  while (p + 8 <= file.size()) {
    std::uint32_t size;
    std::memcpy(&size, &file[p + 4], 4);
    if (std::memcmp(&file[p], "data", 4) == 0) {
      const std::size_t end = std::min(file.size(), p + 8 + size);
      for (std::size_t i = p + 8; i + 1 < end; i += 2) {
        std::int16_t v;
        std::memcpy(&v, &file[i], 2);
        samples.push_back(v / 32768.0f);
      }
      break;
    }
    p += 8 + size + (size & 1);
  }
  return samples;
}

double Rms(const std::vector<float>& samples, double fromSec, double toSec) {
  const auto first = static_cast<std::size_t>(fromSec * kvplatform::kAudioRate) * 2;
  const auto last = std::min(samples.size(), static_cast<std::size_t>(toSec * kvplatform::kAudioRate) * 2);
  double sum = 0;
  for (std::size_t i = first; i < last; ++i) sum += double{samples[i]} * samples[i];
  return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
}

TEST(SoftSynth, SoundWhereTheNotesAreAndSilenceBetween) {
  if (kvplatform::DefaultSoundFontPath().empty()) GTEST_SKIP() << "no GM SoundFont installed";
  const auto wav = std::filesystem::temp_directory_path() / ("kv_midi_synth_" + std::to_string(::getpid()) + ".wav");
  kvplatform::ReopenAudioOutput("wav:" + wav.string());
  kvplatform::SetMidiOutput("synth");
  {
    // 120 BPM, 96 ticks a beat: a chord 0-0.5 s, silence, a chord 1.5-2.0 s, silence to 3 s.
    const Bytes chordOn = Cat({Raw(0, {0x90, 60, 110}), Raw(0, {64, 110}), Raw(0, {67, 110})});
    const Bytes chordOff = Cat({Raw(96, {0x80, 60, 0}), Raw(0, {64, 0}), Raw(0, {67, 0})});
    const Bytes song = Song(0, 96, {Cat({Raw(0, {0xC0, 0}), chordOn, chordOff,
                                         Raw(192, {0x90, 60, 110}), Raw(0, {64, 110}), Raw(0, {67, 110}),
                                         chordOff, Eot(192)})});
    kvplatform::OwnedResource resource("MIDI", "chords", song);
    KorvaneMidiSystem::TKorvaneMidi midi(nullptr);
    midi.Init();
    midi.Play("chords", false);
    kvplatform::AdvanceVirtualMs(3300);
    EXPECT_FALSE(midi.Playing());
  }
  kvplatform::CloseAudioOutput();
  kvplatform::SetMidiOutput("recorder");

  const auto samples = ReadWaveSamples(wav);
  std::filesystem::remove(wav);
  ASSERT_GE(samples.size(), static_cast<std::size_t>(3.2 * kvplatform::kAudioRate * 2));
  const double first = Rms(samples, 0.05, 0.45), gap = Rms(samples, 1.2, 1.5),
               second = Rms(samples, 1.55, 1.95), tail = Rms(samples, 2.8, 3.2),
               before = Rms(samples, 0.0, 0.015);
  EXPECT_GT(first, 0.01);
  EXPECT_GT(second, 0.01);
  EXPECT_LT(gap, first / 30);
  EXPECT_LT(tail, second / 30);
  EXPECT_LT(before, first / 30) << "nothing before the first tick";
  // The second chord starts where the tick put it (1.5 s after the first, to a few ms).
  double onset = 0;
  for (double t = 1.3; t < 1.7; t += 0.001)
    if (Rms(samples, t, t + 0.001) > first / 4) { onset = t; break; }
  double firstOnset = 0;
  for (double t = 0.0; t < 0.2; t += 0.001)
    if (Rms(samples, t, t + 0.001) > first / 4) { firstOnset = t; break; }
  EXPECT_NEAR(onset - firstOnset, 1.5, 0.012);
}

}  // namespace
}  // namespace midi_test
