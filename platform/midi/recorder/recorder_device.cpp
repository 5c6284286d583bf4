// The recorder: keeps every message with its send time in one process-wide log, and can play a
// device that is slow with system-exclusive buffers (see ScriptMidiLongBusy).
#include <mutex>

#include "platform/core/immortal.h"
#include "platform/midi/midi_device.h"

namespace kvplatform {
namespace {

// Shared by every recorder device and by the test calls. Its mutex also guards each device's held_
// and pollsLeft_.
struct RecorderState {
  std::mutex mutex;
  std::vector<MidiRecord> log;
  int notReadyAnswers = 0;
  int stillPlayingPolls = 0;
};

RecorderState& State() {
  static Immortal<RecorderState> state;  // outlives every static device
  return state.get();
}

}  // namespace

std::vector<MidiRecord> RecordedMidi() {
  std::lock_guard lock(State().mutex);
  // The copy is made before the lock is released, so the caller can read it while sends go on.
  return State().log;
}

void ClearRecordedMidi() {
  std::lock_guard lock(State().mutex);
  State().log.clear();
}

// Replaces what is left of an earlier script. With (2, 3), two sends are refused, the third is
// accepted, three polls find the buffer held and the fourth gets it back.
void ScriptMidiLongBusy(int notReadyAnswers, int stillPlayingPolls) {
  std::lock_guard lock(State().mutex);
  State().notReadyAnswers = notReadyAnswers;
  State().stillPlayingPolls = stillPlayingPolls;
}

namespace midi {
namespace {

class RecorderDevice final : public MidiDevice {
 public:
  void ShortMessage(DWORD packed) override { ShortMessages(&packed, 1); }

  void ShortMessages(const DWORD* packed, std::size_t count) override {
    // Read before the lock, so waiting for another thread does not shift the send time.
    const Nanos time = Now();
    std::lock_guard lock(State().mutex);
    for (std::size_t i = 0; i < count; ++i) {
      // 0x643C90 is logged as the bytes 90 3C 64; the top byte is dropped.
      const DWORD m = packed[i];
      State().log.push_back({MidiRecord::Kind::Short,
                             time,
                             {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
                              static_cast<std::uint8_t>(m >> 16)}});
    }
  }

  MMRESULT LongMessage(MIDIHDR& header) override {
    const Nanos time = Now();
    std::lock_guard lock(State().mutex);
    RecorderState& s = State();
    // Refused sends use up the script and are not logged.
    if (s.notReadyAnswers > 0) {
      --s.notReadyAnswers;
      return MIDIERR_NOTREADY;
    }
    if (held_ && pollsLeft_ > 0) return MIDIERR_NOTREADY;  // one buffer at a time
    const auto* data = reinterpret_cast<const std::uint8_t*>(header.lpData);
    s.log.push_back({MidiRecord::Kind::Long, time, {data, data + header.dwBufferLength}});
    if (s.stillPlayingPolls > 0) {
      held_ = &header;
      pollsLeft_ = s.stillPlayingPolls;
      // The script holds one buffer only; later ones are done at once until it is set again.
      s.stillPlayingPolls = 0;
    } else {
      MarkDone(header);
    }
    return MMSYSERR_NOERROR;
  }

  // Asking is what moves the hold along: each call uses up one poll, whether it comes from
  // midiOutUnprepareHeader or from midiOutLongMsg on a queued header.
  bool StillHolds(MIDIHDR& header) override {
    std::lock_guard lock(State().mutex);
    if (held_ == &header && pollsLeft_ > 0) {
      --pollsLeft_;
      return true;
    }
    if (held_ == &header) held_ = nullptr;
    MarkDone(header);
    return false;
  }

  void Reset() override {
    const Nanos time = Now();
    std::lock_guard lock(State().mutex);
    State().log.push_back({MidiRecord::Kind::Reset, time, {}});
    // Handed back at once, whatever polls are left; pollsLeft_ counts only while held_ is set.
    if (held_) MarkDone(*held_);
    held_ = nullptr;
  }

 private:
  // Not owned: the caller's header must stay alive until it is marked done.
  MIDIHDR* held_ = nullptr;
  int pollsLeft_ = 0;
};

}  // namespace

std::unique_ptr<MidiDevice> OpenRecorderDevice() { return std::make_unique<RecorderDevice>(); }

}  // namespace midi
}  // namespace kvplatform
