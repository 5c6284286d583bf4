// Small Standard MIDI Files made in the test, byte by byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace midi_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Seven bits go in each byte, highest group first. The lowest group is made first with bit 7
// clear, since it ends the number, and each higher group is put in front with bit 7 set: 200 gives
// 0x81 0x48. Zero still gives one byte.
inline Bytes Vlq(std::uint32_t v) {
  Bytes out{static_cast<std::uint8_t>(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

inline Bytes Be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

inline Bytes Be16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// The length field is taken from the body, so the two agree.
inline Bytes Chunk(std::string_view type, const Bytes& body) {
  return Cat(
      {Bytes(type.begin(), type.end()), Be32(static_cast<std::uint32_t>(body.size())), body});
}

inline Bytes Header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division,
                    std::uint32_t length = 6) {
  Bytes body = Cat({Be16(format), Be16(tracks), Be16(division)});
  // A length other than 6 cuts the three fields short or pads them with zeros, so the chunk still
  // holds as many bytes as it declares.
  body.resize(length, 0);
  return Cat({Bytes{'M', 'T', 'h', 'd'}, Be32(length), body});
}

// No end-of-track event is added; the caller puts Eot in `events`.
inline Bytes Track(const Bytes& events) { return Chunk("MTrk", events); }

// A whole file of the given tracks' event bytes.
inline Bytes Song(std::uint16_t format, std::uint16_t division,
                  std::initializer_list<Bytes> tracks) {
  Bytes out = Header(format, static_cast<std::uint16_t>(tracks.size()), division);
  for (const Bytes& t : tracks) out = Cat({out, Track(t)});
  return out;
}

// Events, each with its delta time.
inline Bytes NoteOn(std::uint32_t delta, std::uint8_t channel, std::uint8_t key,
                    std::uint8_t velocity = 100) {
  // The channel must be 0 to 15: 32 would turn the status into 0xB0, a control change.
  return Cat({Vlq(delta), {static_cast<std::uint8_t>(0x90 | channel), key, velocity}});
}
// Bytes that start below 0x80 rely on running status from the event before.
inline Bytes Raw(std::uint32_t delta, Bytes bytes) { return Cat({Vlq(delta), bytes}); }
inline Bytes Meta(std::uint32_t delta, std::uint8_t type, const Bytes& body) {
  return Cat({Vlq(delta), {0xFF, type}, Vlq(static_cast<std::uint32_t>(body.size())), body});
}
inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cue(std::uint32_t delta, std::string_view text) {
  return Meta(delta, 0x07, Text(text));
}
// Only the low 24 bits are kept: 500000 is written as 07 A1 20.
inline Bytes Tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
  return Meta(
      delta, 0x51,
      {static_cast<std::uint8_t>(usPerQuarter >> 16), static_cast<std::uint8_t>(usPerQuarter >> 8),
       static_cast<std::uint8_t>(usPerQuarter)});
}
inline Bytes Eot(std::uint32_t delta) { return Meta(delta, 0x2F, {}); }

}  // namespace midi_test
