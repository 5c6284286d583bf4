/*
 * Turns the front of a MIDI file stream into header numbers and raw track bytes. The functions
 * keep no state of their own: the stream's position is what links the calls, so ReadHeader must
 * run first and ReadTrack then once per track, in file order. Multi-byte numbers are stored high
 * byte first and go through Be16 or Be32.
 */
#include "korvane/midi/smf_file.h"

#include <algorithm>
#include <cstring>

#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"

namespace KorvaneMidiSystem::smf {
namespace {

namespace Msg = KorvaneSystem::Messages::Midi;
using KorvaneSystem::EKvMidi;

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t Be32(const std::uint8_t* p) {
  // Each byte is widened before its shift, so a top byte of 0x80 or more never lands in the sign
  // bit of an int.
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

Header ReadHeader(TStream& source, const std::string& name) {
  std::uint8_t bytes[14];
  if (source.Read(bytes, sizeof bytes) != sizeof bytes || std::memcmp(bytes, "MThd", 4) != 0)
    throw EKvMidi(Msg::BadFileHeader, name);
  // Offset 8 skips the four tag bytes and the four length bytes.
  return {Be16(bytes + 8), Be16(bytes + 10), Be16(bytes + 12)};
}

std::vector<std::uint8_t> ReadTrack(TStream& source, const std::string& name) {
  std::uint8_t header[8];
  if (source.Read(header, sizeof header) != sizeof header || std::memcmp(header, "MTrk", 4) != 0)
    throw EKvMidi(Msg::BadTrackHeader, name);
  const std::uint32_t length = Be32(header + 4);
  // A position beyond the size counts as nothing left; 64-bit signed arithmetic keeps the
  // comparison with the length exact.
  const std::int64_t left = std::max<std::int64_t>(0, source.Size() - source.Position());
  if (length > left) throw EKvMidi(Msg::BadFileData, name);
  std::vector<std::uint8_t> data(length);
  if (source.Read(data.data(), length) != static_cast<std::int64_t>(length))
    throw EKvMidi(Msg::BadFileData, name);
  return data;
}

}  // namespace KorvaneMidiSystem::smf
