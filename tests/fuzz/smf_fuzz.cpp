// Fuzz target of the Standard MIDI File loader: any bytes as a "MIDI" resource, loaded and then
// played for a few hundred ticks with the loop on, on the null output. A refusal must be EKvMidi
// with the component's message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/base/kvmessages.h"
#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
#include "platform/core/resources.h"
#include "platform/midi/midiout.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace Msg = KorvaneSystem::Messages::Midi;
using KorvaneSystem::EKvMidi;

constexpr const char* kSong = "fuzz-input.mid";

class TickDriver : public KorvaneMidiSystem::TKorvaneMidi {
 public:
  TickDriver() : TKorvaneMidi(nullptr) {}
  using TKorvaneMidi::SmfPlay;
};

void ExpectLoaderMessage(const EKvMidi& e) {
  for (const char* detail : {Msg::LoadFailed, Msg::BadFileHeader, Msg::NotFormat0Or1,
                             Msg::BadTrackHeader, Msg::BadFileData})
    if (e.Message() == std::string(EKvMidi::Prefix) + detail + kSong) return;
  kvfuzz::Finding("refused with a foreign message: " + e.Message());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    kvplatform::UseVirtualClock(0);
    kvplatform::SetMidiOutput("null");
    return true;
  }();
  (void)ready;
  kvplatform::OwnedResource song("MIDI", kSong, std::vector<std::uint8_t>(data, data + size));
  TickDriver midi;
  midi.Init();
  try {
    midi.Load(kSong);
  } catch (const EKvMidi& e) {
    ExpectLoaderMessage(e);
    return 0;
  }
  midi.Reset(true);
  for (int tick = 0; tick < 300; ++tick) midi.SmfPlay();
  return 0;
}
