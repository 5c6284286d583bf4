// libFuzzer target: any bytes as a song, loaded and then played for a few hundred ticks with
// the loop on, on the null output. Built with clang only (target fuzz_midi_smf).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
#include "platform/core/resources.h"
#include "platform/midi/midiout.h"

namespace {

class TickDriver : public KorvaneMidiSystem::TKorvaneMidi {
 public:
  TickDriver() : TKorvaneMidi(nullptr) {}
  using TKorvaneMidi::SmfPlay;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    kvplatform::UseVirtualClock(0);
    kvplatform::SetMidiOutput("null");
    return true;
  }();
  (void)ready;
  kvplatform::OwnedResource song("MIDI", "fuzz", std::vector<std::uint8_t>(data, data + size));
  TickDriver midi;
  midi.Init();
  try {
    midi.Load("fuzz");
  } catch (const KorvaneSystem::EKvMidi&) {
    return 0;
  }
  midi.Reset(true);
  for (int tick = 0; tick < 300; ++tick) midi.SmfPlay();
  return 0;
}
