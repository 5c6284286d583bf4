// Playback on the real timer thread while the owner stops, rewinds, reloads and sends on its own
// thread. Meant for a ThreadSanitizer build (label "tsan"), and a plain stress run otherwise.
#include <gtest/gtest.h>

#include <random>

#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
#include "platform/core/resources.h"
#include "platform/core/sync.h"
#include "platform/midi/midiout.h"
#include "smf_builder.h"

namespace midi_test {
namespace {

using KorvaneMidiSystem::TKorvaneMidi;

Bytes BusySong() {
  Bytes a = Cue(0, "repeat"), b;
  for (int i = 0; i < 200; ++i) {
    a = Cat({a, NoteOn(1, 0, static_cast<std::uint8_t>(40 + i % 40)), Raw(0, {0xB0, 7, 90})});
    b = Cat({b, NoteOn(1, 1, 50), Raw(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})});
  }
  return Song(1, 960, {Cat({a, Cue(1, "end"), Eot(0)}), Cat({b, Eot(0)})});
}

class Starter : public TThread {
 public:
  explicit Starter(TKorvaneMidi& m) : midi_(m) {}

 protected:
  void Execute() override { midi_.Play("busy", false); }

 private:
  TKorvaneMidi& midi_;
};

// The recorder, and the soft synth rendering on its own audio thread as a program hears it.
class MidiThreads : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { kvplatform::SetMidiOutput("recorder"); }
};

TEST_P(MidiThreads, OwnerCallsBetweenTicksDoNotRace) {
  const std::string output = GetParam();
  if (output == "synth" && kvplatform::DefaultSoundFontPath().empty())
    GTEST_SKIP() << "no GM SoundFont installed";
  kvplatform::SetMidiOutput(output);
  kvplatform::ClearRecordedMidi();
  kvplatform::OwnedResource song("MIDI", "busy", BusySong());
  TKorvaneMidi midi(nullptr);
  midi.Init();
  {
    auto starter = StartThread<Starter>(midi);  // as the card starts its jingle
    starter->WaitFor();
  }
  std::mt19937 random(7);
  for (int step = 0; step < 300; ++step) {
    switch (random() % 9) {
      case 0: midi.Stop(); break;
      case 1: midi.Play(random() % 2 == 0); break;
      case 2:
        if (!midi.Playing()) midi.Reset(true);
        break;
      case 3: midi.SetFadeOut(static_cast<int>(random() % 400)); break;
      case 4: midi.MidiReset(KorvaneMidiSystem::mrGS); break;
      case 5: midi.ShortMsg(0xB0, 7, 100); break;
      case 6:
        if (step % 40 == 0) midi.Play("busy", true);
        break;
      case 7:
        if (step % 60 == 0) {
          midi.CleanUp();
          midi.Init();
          midi.Load("busy");
        }
        break;
      default: midi.SetGSReverb(KorvaneMidiSystem::grHall2); break;
    }
    Sleep(3 + random() % 8);
    if (!midi.Playing() && random() % 3 == 0) midi.Play(true);
  }
  midi.CleanUp();
  EXPECT_FALSE(midi.Playing());
  EXPECT_EQ(kvplatform::RecordedMidi().empty(), output != "recorder");
}

INSTANTIATE_TEST_SUITE_P(Outputs, MidiThreads, ::testing::Values("recorder", "synth"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace midi_test
