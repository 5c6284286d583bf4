// TKorvaneMidi::Load: a song from a "MIDI" resource or a file into the track table.
#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "korvane/base/kvmessages.h"
#include "korvane/midi/kvmidi.h"
#include "korvane/midi/smf_file.h"

namespace KorvaneMidiSystem {

namespace Msg = KorvaneSystem::Messages::Midi;

void TKorvaneMidi::Load(const std::string& name) {
  if (!FInitialized) throw EKvMidi(Msg::NotInitialized);
  StopPlayback();  // no tick runs past this point
  std::lock_guard lock(FLock);
  FLoaded = false;

  std::unique_ptr<TStream> source = kvplatform::OpenResourceThenFile("MIDI", name);
  if (!source) throw EKvMidi(Msg::LoadFailed, name);

  const smf::Header header = smf::ReadHeader(*source, name);
  FFormat = header.format;
  FTrackCount = header.trackCount;
  FDivision = header.division;
  if (FFormat != 0 && FFormat != 1) throw EKvMidi(Msg::NotFormat0Or1, name);
  FTrackCount = std::min<std::uint32_t>(FTrackCount, kMaxTracks);

  const std::uint32_t trackCount = FTrackCount;
  ReleaseSong();
  FTrackCount = trackCount;
  try {
    for (std::uint32_t i = 0; i < FTrackCount; ++i) {
      TMidiTrack& track = FTracks[i];
      track.Data = smf::ReadTrack(*source, name);
      track.Active = true;
      track.Length = static_cast<std::uint32_t>(track.Data.size());
    }
  } catch (const std::bad_alloc&) {
    // A song that does not fit in memory is refused as its data, and none of it is kept: the
    // memory goes back at once. The cause travels with the error for programs that show it.
    ReleaseSong();
    std::throw_with_nested(EKvMidi(Msg::BadFileData, name));
  }
  SetChannelDefaults();
  // An output that loads instruments when they are chosen loads the song's now, not while it plays.
  kvplatform::PrepareMidiPrograms(FMidiOut, SongPrograms());
  FTempo = 120;
  FTempoMicros = 500000;
  FLoaded = true;
}

}  // namespace KorvaneMidiSystem
