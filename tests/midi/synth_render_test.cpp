// The real soft synth, rendered into a WAVE file: sound where the song has notes, silence where
// it has none.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "midi_test_support.h"
#include "platform/audio/audio_output.h"

namespace midi_test {
namespace {

// The 16-bit stereo samples of a WAVE file, as floats.
std::vector<float> ReadWaveSamples(const std::filesystem::path& path) {
  // Walks the RIFF chunks to the first "data" chunk and reads its samples, left and right
  // interleaved as stored. A file that is missing, too short or not RIFF gives an empty vector, so
  // callers check the size before trusting a silence.
  std::ifstream in(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples;
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0) return samples;
  std::size_t p = 12;
  while (p + 8 <= file.size()) {
    std::uint32_t size;
    std::memcpy(&size, &file[p + 4], 4);
    if (std::memcmp(&file[p], "data", 4) == 0) {
      // A declared size that runs past the end of the file is cut to the bytes present.
      const std::size_t end = std::min(file.size(), p + 8 + size);
      // The test on i + 1 leaves out an odd last byte, which is only half a sample.
      for (std::size_t i = p + 8; i + 1 < end; i += 2) {
        std::int16_t v;
        std::memcpy(&v, &file[i], 2);
        samples.push_back(v / 32768.0f);
      }
      break;
    }
    // RIFF chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14 before the
    // next begins.
    p += 8 + size + (size & 1);
  }
  return samples;
}

double Rms(const std::vector<float>& samples, double fromSec, double toSec) {
  const auto first = static_cast<std::size_t>(fromSec * kvplatform::kAudioRate) * 2;
  const auto last =
      std::min(samples.size(), static_cast<std::size_t>(toSec * kvplatform::kAudioRate) * 2);
  double sum = 0;
  for (std::size_t i = first; i < last; ++i) sum += double{samples[i]} * samples[i];
  return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
}

TEST(SoftSynth, SoundWhereTheNotesAreAndSilenceBetween) {
  if (kvplatform::DefaultSoundFontPath().empty()) GTEST_SKIP() << "no GM SoundFont installed";
  const auto wav = std::filesystem::temp_directory_path() /
                   ("kv_midi_synth_" + std::to_string(::getpid()) + ".wav");
  kvplatform::ReopenAudioOutput("wav:" + wav.string());
  kvplatform::SetMidiOutput("synth");
  {
    // 120 BPM, 96 ticks a beat: a chord 0-0.5 s, silence, a chord 1.5-2.0 s, silence to 3 s.
    const Bytes chordOn = Cat({Raw(0, {0x90, 60, 110}), Raw(0, {64, 110}), Raw(0, {67, 110})});
    const Bytes chordOff = Cat({Raw(96, {0x80, 60, 0}), Raw(0, {64, 0}), Raw(0, {67, 0})});
    const Bytes song = Song(0, 96,
                            {Cat({Raw(0, {0xC0, 0}), chordOn, chordOff, Raw(192, {0x90, 60, 110}),
                                  Raw(0, {64, 110}), Raw(0, {67, 110}), chordOff, Eot(192)})});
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
    if (Rms(samples, t, t + 0.001) > first / 4) {
      onset = t;
      break;
    }
  double firstOnset = 0;
  for (double t = 0.0; t < 0.2; t += 0.001)
    if (Rms(samples, t, t + 0.001) > first / 4) {
      firstOnset = t;
      break;
    }
  EXPECT_NEAR(onset - firstOnset, 1.5, 0.012);
}

// What the synth renders of `song`, played after `prepare` has sent its messages.
std::vector<float> Render(const std::function<void(KorvaneMidiSystem::TKorvaneMidi&)>& prepare,
                          const Bytes& song, std::uint32_t ms) {
  const auto wav = std::filesystem::temp_directory_path() /
                   ("kv_midi_gs_" + std::to_string(::getpid()) + ".wav");
  kvplatform::ReopenAudioOutput("wav:" + wav.string());
  kvplatform::SetMidiOutput("synth");
  {
    kvplatform::OwnedResource resource("MIDI", "gs", song);
    KorvaneMidiSystem::TKorvaneMidi midi(nullptr);
    midi.Init();
    prepare(midi);
    midi.Play("gs", false);
    kvplatform::AdvanceVirtualMs(ms);
  }
  kvplatform::CloseAudioOutput();
  kvplatform::SetMidiOutput("recorder");
  auto samples = ReadWaveSamples(wav);
  std::filesystem::remove(wav);
  return samples;
}

// A quarter-second note with all of its send on one effect: `controller` 91 (reverb) or 93
// (chorus).
Bytes EffectNote(std::uint8_t controller) {
  const std::uint8_t other = controller == 91 ? 93 : 91;
  return Song(0, 96,
              {Cat({Raw(0, {0xC0, 0}), Raw(0, {0xB0, controller, 127}), Raw(0, {0xB0, other, 0}),
                    Raw(0, {0x90, 60, 120}), Raw(48, {0x80, 60, 0}), Eot(300)})});
}

TEST(SoftSynth, GsEffectTypesChangeTheSoundAndAResetPutsThePowerOnEffectsBack) {
  if (kvplatform::DefaultSoundFontPath().empty()) GTEST_SKIP() << "no GM SoundFont installed";
  using namespace KorvaneMidiSystem;
  using Prepare = std::function<void(TKorvaneMidi&)>;
  // The reverb's tail after the note has been released.
  auto tail = [](const Prepare& prepare) {
    return Rms(Render(prepare, EffectNote(91), 1500), 0.5, 1.0);
  };
  const double plain = tail([](TKorvaneMidi&) {});
  const double room = tail([](TKorvaneMidi& m) { m.SetGSReverb(grRoom1); });
  const double hall = tail([](TKorvaneMidi& m) { m.SetGSReverb(grHall2); });
  EXPECT_GT(plain, 0.0005);
  EXPECT_GT(hall, room * 3) << "a hall rings longer than a room";
  EXPECT_GT(std::abs(room - plain), plain / 2) << "the room macro is not the power-on reverb";
  // GS Reset and GM System On return a GS device to its power-on effects.
  EXPECT_NEAR(tail([](TKorvaneMidi& m) {
                m.SetGSReverb(grRoom1);
                m.MidiReset(mrGS);
              }),
              plain, plain / 20);
  EXPECT_NEAR(tail([](TKorvaneMidi& m) {
                m.SetGSReverb(grHall2);
                m.MidiReset(mrGM);
              }),
              plain, plain / 20);

  // Chorus macros differ in level: the sound of the note itself changes.
  auto note = [](const Prepare& prepare) {
    return Rms(Render(prepare, EffectNote(93), 400), 0.1, 0.25);
  };
  const double plainChorus = note([](TKorvaneMidi&) {});
  const double flanger = note([](TKorvaneMidi& m) { m.SetGSChorus(gcFlanger); });
  EXPECT_GT(std::abs(flanger - plainChorus), plainChorus / 20);
  EXPECT_NEAR(note([](TKorvaneMidi& m) {
                m.SetGSChorus(gcFlanger);
                m.MidiReset(mrGS);
              }),
              plainChorus, plainChorus / 50);
}

// The root-mean-square difference of two renderings.
double Distance(const std::vector<float>& a, const std::vector<float>& b) {
  // Compares only the length both have. With nothing to compare the result is 1.0, a large
  // distance for samples within -1 to 1, so an empty rendering is not taken for a match.
  const std::size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += double{a[i] - b[i]} * (a[i] - b[i]);
  return n ? std::sqrt(sum / static_cast<double>(n)) : 1.0;
}

TEST(SoftSynth, IsAGsDeviceWithId16ThatGmSystemOnAndGsResetSwitch) {
  if (kvplatform::DefaultSoundFontPath().empty()) GTEST_SKIP() << "no GM SoundFont installed";
  using KorvaneMidiSystem::TKorvaneMidi;
  // Key 38 on channel 1, a piano there unless part 1 is made a rhythm part (GS 40 11 15 01).
  const Bytes song = Song(
      0, 96, {Cat({Raw(0, {0xC0, 0}), Raw(0, {0x90, 38, 120}), Raw(48, {0x80, 38, 0}), Eot(100)})});
  const Bytes rhythm{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x01, 0x19, 0xF7};
  Bytes otherDevice = rhythm;
  otherDevice[2] = 0x11;
  auto send = [](TKorvaneMidi& m, const Bytes& b) {
    m.LongMsg(b.data(), static_cast<std::uint32_t>(b.size()));
  };
  const auto piano = Render([](TKorvaneMidi&) {}, song, 800);
  const auto drum = Render([&](TKorvaneMidi& m) { send(m, rhythm); }, song, 800);
  ASSERT_GT(Distance(piano, drum), Rms(piano, 0.0, 0.3) / 4) << "the rhythm part changes the sound";

  struct Case {
    const char* label;
    std::function<void(TKorvaneMidi&)> prepare;
    bool drums;
  };
  using namespace KorvaneMidiSystem;
  for (const Case& c : std::vector<Case>{
           {"another device id", [&](TKorvaneMidi& m) { send(m, otherDevice); }, false},
           {"GM System On leaves GS mode",
            [&](TKorvaneMidi& m) {
              m.MidiReset(mrGM);
              send(m, rhythm);
            },
            false},
           {"GS Reset returns to it",
            [&](TKorvaneMidi& m) {
              m.MidiReset(mrGM);
              m.MidiReset(mrGS);
              send(m, rhythm);
            },
            true},
           {"GS Reset clears the rhythm part",
            [&](TKorvaneMidi& m) {
              send(m, rhythm);
              m.MidiReset(mrGS);
            },
            false}}) {
    SCOPED_TRACE(c.label);
    const auto sound = Render(c.prepare, song, 800);
    EXPECT_LT(Distance(sound, c.drums ? drum : piano), Distance(piano, drum) / 20);
  }
}

TEST(SoftSynth, EffectDataSetsWithAWrongChecksumAreIgnored) {
  if (kvplatform::DefaultSoundFontPath().empty()) GTEST_SKIP() << "no GM SoundFont installed";
  using KorvaneMidiSystem::TKorvaneMidi;
  const Bytes hall{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7};
  Bytes badSum = hall;
  badSum[9] = 0x0C;
  auto tail = [](const Bytes& sysex) {
    return Rms(Render(
                   [&](TKorvaneMidi& m) {
                     if (!sysex.empty())
                       m.LongMsg(sysex.data(), static_cast<std::uint32_t>(sysex.size()));
                   },
                   EffectNote(91), 1500),
               0.5, 1.0);
  };
  const double plain = tail({});
  EXPECT_GT(tail(hall), plain * 3);
  EXPECT_NEAR(tail(badSum), plain, plain / 20);
}

}  // namespace
}  // namespace midi_test

namespace midi_test {
namespace {

// A channel that plays without choosing a program plays the one it starts with (the piano, the
// drum kit on channel 10), which the song's scan names so that it is loaded before the song: the
// song sounds exactly as one that chooses those programs first, with nothing read on the audio
// thread.
TEST(SoftSynth, ChannelsThatPlayWithoutAProgramChangeStartOnTheirFirstProgramAtOnce) {
  if (kvplatform::DefaultSoundFontPath().empty()) GTEST_SKIP() << "no GM SoundFont installed";
  auto song = [](bool choose) {
    const Bytes notes = Cat({Raw(0, {0x90, 60, 110}), Raw(0, {0x99, 38, 110}),
                             Raw(96, {0x80, 60, 0}), Raw(0, {0x89, 38, 0}), Eot(96)});
    return Song(0, 96, {choose ? Cat({Raw(0, {0xC0, 0}), Raw(0, {0xC9, 0}), notes}) : notes});
  };
  const std::uint64_t readsBefore = kvplatform::SynthReadsWhileRendering();
  const std::vector<float> starting = Render([](auto&) {}, song(false), 1200),
                           chosen = Render([](auto&) {}, song(true), 1200);
  EXPECT_EQ(kvplatform::SynthReadsWhileRendering(), readsBefore);
  EXPECT_GT(Rms(starting, 0.0, 0.5), 0.005) << "the notes are heard";
  EXPECT_EQ(starting, chosen);
}

// The instruments a song will choose are loaded before it plays; one that a program change asks
// for unforeseen is loaded off the audio thread, which holds back the messages from that program
// change on meanwhile. Either way the audio thread reads nothing of the SoundFont, and what is
// heard is the same: unforeseen, it starts later by the wait, in steps of the synth's 64 frames,
// with the spacing and order of the messages held back. Cases: a program, a bank the SoundFont
// lacks, the drum channel, and a program after a device reset. Both channels send no effects, so
// that the reverb's and chorus's own motion does not make a later start sound different.
TEST(SoftSynth, InstrumentsLoadOffTheAudioThreadAndSoundTheSameForeseenOrNot) {
  if (kvplatform::DefaultSoundFontPath().empty()) GTEST_SKIP() << "no GM SoundFont installed";
  struct Case {
    kvplatform::MidiProgram program;
    bool reset;
  };
  const Case cases[] = {
      {{0, 0, 40}, false}, {{2, 5, 19}, false}, {{9, 0, 25}, false}, {{1, 0, 73}, true}};
  auto render = [&](const Case& c, bool prepare) {
    const auto wav = std::filesystem::temp_directory_path() /
                     ("kv_midi_prepared_" + std::to_string(::getpid()) + ".wav");
    kvplatform::ReopenAudioOutput("wav:" + wav.string());
    kvplatform::SetMidiOutput("synth");
    HMIDIOUT out = nullptr;
    EXPECT_EQ(midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const kvplatform::MidiProgram& p = c.program;
    const int other = p.channel == 3 ? 4 : 3;  // on the first program, held in both runs
    const kvplatform::MidiProgram otherFirst{static_cast<std::uint8_t>(other), 0, 0};
    if (prepare) kvplatform::PrepareMidiPrograms(out, {p, otherFirst});
    else kvplatform::PrepareMidiPrograms(out, {otherFirst});
    auto shortMsg = [&](int status, int d1, int d2) {
      midiOutShortMsg(out, status | d1 << 8 | d2 << 16);
    };
    for (int ch : {int{p.channel}, other}) {
      shortMsg(0xB0 | ch, 91, 0);
      shortMsg(0xB0 | ch, 93, 0);
    }
    kvplatform::AdvanceVirtualMs(50);
    if (c.reset) {
      std::uint8_t gmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
      MIDIHDR header{};
      header.lpData = reinterpret_cast<char*>(gmOn);
      header.dwBufferLength = sizeof gmOn;
      midiOutPrepareHeader(out, &header, sizeof header);
      midiOutLongMsg(out, &header, sizeof header);
      midiOutUnprepareHeader(out, &header, sizeof header);
      for (int ch : {int{p.channel}, other}) {
        shortMsg(0xB0 | ch, 91, 0);
        shortMsg(0xB0 | ch, 93, 0);
      }
    }
    shortMsg(0xB0 | p.channel, 0, p.bank);
    shortMsg(0xC0 | p.channel, p.program, 0);
    shortMsg(0x90 | p.channel, 60, 100);
    shortMsg(0x90 | other, 55, 90);  // held back with the program change's channel
    kvplatform::AdvanceVirtualMs(30);
    shortMsg(0x80 | p.channel, 60, 0);
    shortMsg(0x90 | p.channel, 64, 100);
    kvplatform::AdvanceVirtualMs(400);
    midiOutClose(out);
    kvplatform::CloseAudioOutput();
    std::vector<float> samples = ReadWaveSamples(wav);
    std::filesystem::remove(wav);
    return samples;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("channel " + std::to_string(c.program.channel) + ", bank " +
                 std::to_string(c.program.bank) + ", program " + std::to_string(c.program.program) +
                 (c.reset ? " after GM System On" : ""));
    const std::uint64_t readsBefore = kvplatform::SynthReadsWhileRendering();
    const std::vector<float> prepared = render(c, true), unforeseen = render(c, false);
    EXPECT_EQ(kvplatform::SynthReadsWhileRendering(), readsBefore);
    ASSERT_GT(prepared.size(), 40000u);
    ASSERT_EQ(prepared.size(), unforeseen.size());
    EXPECT_GT(Rms(prepared, 0.05, 0.3), 0.001) << "the notes are heard";
    // Both are silent until the first note; the unforeseen one starts later by a whole number of
    // the synth's 64-frame steps and is from there on the prepared one, to a thousandth of full
    // scale (the 16-bit file's last bits).
    auto firstSound = [](const std::vector<float>& v) {
      return static_cast<std::size_t>(
          std::find_if(v.begin(), v.end(), [](float x) { return x != 0; }) - v.begin());
    };
    const std::size_t start = firstSound(prepared), later = firstSound(unforeseen);
    ASSERT_LT(later, unforeseen.size());
    ASSERT_GT(later, start);
    EXPECT_EQ((later - start) / 2 % 64, 0u);
    EXPECT_LE(later - start, 2u * 3 * kvplatform::kAudioBlockFrames) << "a wait of a block or two";
    float worst = 0;
    for (std::size_t i = start; i + (later - start) < prepared.size(); ++i)
      worst = std::max(worst, std::fabs(prepared[i] - unforeseen[i + (later - start)]));
    EXPECT_LT(worst, 1e-3f);
  }
  kvplatform::SetMidiOutput("recorder");
}

}  // namespace
}  // namespace midi_test
