// What the engine tests share: a song registered as a "MIDI" resource, the recorder's log seen
// from the moment playback started, and the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
#include "platform/core/failure.h"
#include "platform/core/resources.h"
#include "platform/midi/midiout.h"
#include "smf_builder.h"

namespace midi_test {

// A message as the recorder saw it, with its time in milliseconds from a reference instant.
struct Sent {
  kvplatform::MidiRecord::Kind kind;
  double ms;
  Bytes bytes;
};

inline std::vector<Sent> SentSince(kvplatform::Nanos start) {
  std::vector<Sent> out;
  for (const auto& r : kvplatform::RecordedMidi())
    out.push_back(
        {r.kind, std::chrono::duration<double, std::milli>(r.time - start).count(), r.bytes});
  return out;
}

inline std::vector<Sent> ShortsSince(kvplatform::Nanos start) {
  std::vector<Sent> out;
  for (auto& s : SentSince(start))
    if (s.kind == kvplatform::MidiRecord::Kind::Short) out.push_back(s);
  return out;
}

// Keys of the note-ons sent, in order.
inline std::vector<int> NoteOnKeys(const std::vector<Sent>& sent) {
  std::vector<int> keys;
  for (const Sent& s : sent)
    if (s.kind == kvplatform::MidiRecord::Kind::Short && (s.bytes[0] & 0xF0) == 0x90)
      keys.push_back(s.bytes[1]);
  return keys;
}

// A component on the recorder with a song of its own, played under the virtual clock.
class MidiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kvplatform::SetMidiOutput("recorder");
    kvplatform::ClearRecordedMidi();
    midi.Init();
  }
  void TearDown() override {
    midi.CleanUp();
    kvplatform::ClearFailures();
  }

  // Registers `bytes` as a "MIDI" resource and loads it.
  void LoadSong(const Bytes& bytes, const std::string& name = "song") {
    resource = std::make_unique<kvplatform::OwnedResource>("MIDI", name, bytes);
    midi.Load(name);
  }
  void Start(bool loop) {
    kvplatform::ClearRecordedMidi();
    start = kvplatform::Now();
    midi.Play(loop);
  }
  void Advance(std::uint32_t ms) { kvplatform::AdvanceVirtualMs(ms); }
  std::vector<Sent> Log() const { return SentSince(start); }
  std::vector<Sent> Shorts() const { return ShortsSince(start); }

  KorvaneMidiSystem::TKorvaneMidi midi{nullptr};
  std::unique_ptr<kvplatform::OwnedResource> resource;
  kvplatform::Nanos start{};
};

}  // namespace midi_test
