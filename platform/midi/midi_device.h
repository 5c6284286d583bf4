// The backends behind the MIDI output handles. Each handle owns one device; the dispatcher
// (midiout.cpp) checks handles and header flags, the device only delivers messages.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/midiout.h"

namespace kvplatform::midi {

class MidiDevice {
 public:
  virtual ~MidiDevice() = default;
  // A device that needs the send time (to render or record the message) reads kvplatform::Now()
  // itself, so that devices that do not pay nothing for it.
  virtual void ShortMessage(DWORD packed) = 0;
  // Messages sent at one moment, in order. A device that locks or reads the clock per message
  // overrides this to do it once.
  virtual void ShortMessages(const DWORD* packed, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) ShortMessage(packed[i]);
  }
  // The header is prepared and marked MHDR_INQUEUE. Either answers MIDIERR_NOTREADY (nothing
  // taken) or accepts; a device that is done with the buffer at once marks it MHDR_DONE and
  // clears MHDR_INQUEUE itself.
  virtual MMRESULT LongMessage(MIDIHDR& header) = 0;
  // Called for a header still MHDR_INQUEUE: true while the device holds it; when it lets go it
  // marks it done.
  virtual bool StillHolds(MIDIHDR& header) = 0;
  // Sustain off and all notes off on every channel; lets go of every buffer it holds.
  virtual void Reset() = 0;
  // See kvplatform::PrepareMidiPrograms.
  virtual void PreparePrograms(const std::vector<MidiProgram>&) {}
};

// Marks a header as handed back by the device.
inline void MarkDone(MIDIHDR& header) {
  header.dwFlags = (header.dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
}

// The backends. Each returns null when it cannot start.
std::unique_ptr<MidiDevice> OpenNullDevice();
std::unique_ptr<MidiDevice> OpenRecorderDevice();
std::unique_ptr<MidiDevice> OpenSynthDevice();
std::unique_ptr<MidiDevice> OpenAlsaDevice(const std::string& address);

// Why no MIDI can be sent to the ALSA sequencer port `address` ("CLIENT:PORT"); empty when it can.
std::string AlsaPortProblem(const std::string& address);
// Every ALSA sequencer port that takes MIDI, as "alsa:CLIENT:PORT" choices; `problem` receives
// why there is no sequencer when there is none.
std::vector<MidiOutputInfo> AlsaOutputPorts(std::string& problem);

// SetSynthVolume's factor.
double SynthVolume();

}  // namespace kvplatform::midi
