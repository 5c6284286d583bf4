// A small Standard MIDI File writer: events are collected with absolute times and encoded
// sorted, so a tune can be written part by part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cardgen {

class SmfTrack {
 public:
  void Note(std::uint32_t tick, std::uint32_t length, int channel, int key, int velocity);
  void Program(std::uint32_t tick, int channel, int program);
  void Control(std::uint32_t tick, int channel, int controller, int value);
  void Tempo(std::uint32_t tick, std::uint32_t microsPerQuarter);
  void TimeSignature(std::uint32_t tick, int numerator, int denominatorPower);
  void KeySignature(std::uint32_t tick, int sharps, bool minor);
  void Text(std::uint32_t tick, int metaType, const std::string& text);
  // A cue point; "repeat" and "end" mark the loop the sequencer plays. It sorts after the note-offs
  // of its instant and before everything that starts there.
  void Cue(std::uint32_t tick, const std::string& text);
  void SysEx(std::uint32_t tick, const std::vector<std::uint8_t>& bodyWithF7);

  // The chunk body, ending with end-of-track at `endTick` (or just after the last event).
  std::vector<std::uint8_t> Encode(std::uint32_t endTick) const;

 private:
  // Events at one instant go out in this order.
  enum class Rank { Setup, NoteOff, Cue, Control, NoteOn };
  struct Event {
    std::uint32_t tick;
    Rank rank;
    std::size_t seq;
    std::vector<std::uint8_t> bytes;
  };
  void Add(std::uint32_t tick, Rank rank, std::vector<std::uint8_t> bytes);
  std::vector<Event> events_;
};

// A whole file: header chunk then one MTrk chunk per track.
std::vector<std::uint8_t> WriteSmf(int format, int division, const std::vector<SmfTrack>& tracks,
                                   std::uint32_t endTick);

}  // namespace cardgen
