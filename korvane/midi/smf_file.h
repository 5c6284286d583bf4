// Reading the chunks of a Standard MIDI File: the header chunk and the track chunks, raw. What
// the events mean is the player's business, not the reader's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/streams.h"

namespace KorvaneMidiSystem::smf {

struct Header {
  std::uint16_t format;
  std::uint16_t trackCount;
  std::uint16_t division;
};

// Reads the 14 bytes of "MThd", its length (which is not used: the header is taken to be six
// bytes long) and the three header fields. Raises EKvMidi with the file-header message.
Header ReadHeader(TStream& source, const std::string& name);

// Reads the next chunk, which must be an "MTrk", and returns its bytes. Raises EKvMidi with the
// track-header message, or with the file-data message when the chunk claims more bytes than the
// source still holds (nothing is allocated for a length the data does not back).
std::vector<std::uint8_t> ReadTrack(TStream& source, const std::string& name);

}  // namespace KorvaneMidiSystem::smf
