// A MIDI output with nothing behind it: every message is accepted and lost.
#include "platform/midi/midi_device.h"

namespace kvplatform::midi {
namespace {

class NullDevice final : public MidiDevice {
 public:
  void ShortMessage(DWORD) override {}
  void ShortMessages(const DWORD*, std::size_t) override {}
  MMRESULT LongMessage(MIDIHDR& header) override {
    MarkDone(header);
    return MMSYSERR_NOERROR;
  }
  bool StillHolds(MIDIHDR& header) override {
    MarkDone(header);
    return false;
  }
  void Reset() override {}
};

}  // namespace

std::unique_ptr<MidiDevice> OpenNullDevice() { return std::make_unique<NullDevice>(); }

}  // namespace kvplatform::midi
