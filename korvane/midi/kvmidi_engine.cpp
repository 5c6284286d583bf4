// TKorvaneMidi's playback engine: the 10 ms tick that turns elapsed time into MIDI ticks at the
// current tempo and plays every event that has fallen due, track by track; loops, cue points
// and the fade-out.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/base/kvmessages.h"
#include "korvane/midi/fast_tick.h"
#include "korvane/midi/kvmidi.h"
#include "korvane/midi/quantity.h"

namespace KorvaneMidiSystem {
namespace {

namespace Msg = KorvaneSystem::Messages::Midi;

constexpr std::uint8_t kMetaCuePoint = 0x07;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaSetTempo = 0x51;
// Above this, a beat would last less than a millisecond.
constexpr std::int32_t kMaxTempo = 60000;
// A loop whose body takes no time would jump back forever within one tick; after this many
// jumps in a tick, the rest waits for the next tick.
constexpr int kMaxJumpsPerTick = 1;
// Exact tempo: passes over the tracks after the first within one tick, for the MIDI ticks that
// tempo changes in the tick gave back (each pass's own changes may give back more).
constexpr int kMaxExtraPasses = 4;

std::atomic<bool> gFastTick{true};

inline Quantity TrackQuantity(const TMidiTrack& t) {
  return ReadQuantity(t.Data.data(), t.Position, t.Length);
}

// Data bytes after a status byte: one for program change and channel pressure, else two (system
// bytes and status 0 included).
constexpr std::uint32_t DataBytes(std::uint8_t status) {
  const std::uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

bool StartsWithNoCase(const std::uint8_t* text, std::uint32_t length, std::string_view keyword) {
  if (length < keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    std::uint8_t c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    if (c != static_cast<std::uint8_t>(keyword[i])) return false;
  }
  return true;
}

}  // namespace

void SetFastTickEnabled(bool enabled) { gFastTick.store(enabled, std::memory_order_relaxed); }
bool FastTickEnabled() { return gFastTick.load(std::memory_order_relaxed); }

void TKorvaneMidi::Play(bool loop) {
  if (!FInitialized) throw EKvMidi(Msg::NotInitialized);
  std::lock_guard lock(FLock);  // the first tick waits until FTimerID is set
  if (!FLoaded) throw EKvMidi(Msg::NotLoaded);
  if (FPlaying) return;
  FTimeRemainder = 0;
  FExactRemainder = 0;
  FLoop = loop;
  FTimerID =
      timeSetEvent(static_cast<UINT>(FPeriod), static_cast<UINT>(FResolution),
                   &TKorvaneMidi::MidiPlayProc, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
  if (FTimerID == 0) throw EKvMidi(Msg::TimerFailed);
  timeBeginPeriod(static_cast<UINT>(FResolution));
  FPlaying = true;
}

void TKorvaneMidi::Play(const std::string& name, bool loop) {
  Load(name);
  Play(loop);
}

void TKorvaneMidi::SetFadeOut(int ms) {
  if (!FInitialized) throw EKvMidi(Msg::NotInitialized);
  std::lock_guard lock(FLock);
  FFadeCount = static_cast<std::uint32_t>(ms) / static_cast<std::uint32_t>(FPeriod);
  if (FFadeCount == 0) return;
  FFadeVolume = 1.0f;
  FFadeStep = 1.0f / static_cast<float>(FFadeCount);
}

void TKorvaneMidi::Reset(bool loop) {
  if (!FInitialized) throw EKvMidi(Msg::NotInitialized);
  std::lock_guard lock(FLock);
  if (FPlaying) throw EKvMidi(Msg::ResetWhilePlaying);
  FLoop = loop;
  for (TMidiTrack& t : FTracks) {
    t.Ended = false;
    t.Position = 0;
    t.LoopPosition = 0;
    t.LastStatus = 0;
    t.Elapsed = 0;
  }
  SetChannelDefaults();
}

void TKorvaneMidi::MidiPlayProc(UINT uTimerID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) {
  auto* self = reinterpret_cast<TKorvaneMidi*>(dwUser);
  std::lock_guard lock(self->FLock);
  // A tick that started while Stop was killing its timer has nothing left to play.
  if (!self->FPlaying || self->FTimerID != uTimerID) return;
  self->SmfPlay();
}

// The channel records follow the song, so a fade starts from the volume the song has set.
// Returns false for a volume change that is held back because the fade sends the volume.
bool TKorvaneMidi::RecordController(std::uint8_t channel, std::uint8_t controller,
                                    std::uint8_t value) {
  TMidiChannel& c = FChannels[channel];
  switch (controller) {
    case 7: c.Volume = value; return FFadeCount == 0;
    case 10: c.Pan = value; break;
    case 11: c.Expression = value; break;
    case 91: c.Reverb = value; break;
    case 93: c.Chorus = value; break;
    case 94: c.Delay = value; break;
    default: break;
  }
  return true;
}

// Defined ahead of the loops that call them for every event, so that they are inlined there.
inline void TKorvaneMidi::QueueShortMsg(std::uint8_t status, std::uint8_t data1,
                                        std::uint8_t data2) {
  if (FTickMessageCount == FTickMessages.size()) FlushTickMessages();
  FTickMessages[FTickMessageCount++] = DWORD{status} | DWORD{data1} << 8 | DWORD{data2} << 16;
}

inline void TKorvaneMidi::SendSongEvent(std::uint8_t status, std::uint8_t data1,
                                        std::uint8_t data2) {
  if ((status & 0xF0) == 0xB0 && !RecordController(status & 0x0F, data1, data2)) return;
  QueueShortMsg(status, data1, data2);
}

bool TKorvaneMidi::ExactTempo() const {
  std::lock_guard lock(FLock);
  return FExactTempo;
}

void TKorvaneMidi::SetExactTempo(bool value) {
  std::lock_guard lock(FLock);
  if (value != FExactTempo) FExactRemainder = 0;
  FExactTempo = value;
}

std::uint32_t TKorvaneMidi::TicksDue() {
  if (FExactTempo) {
    FExactRemainder += std::int64_t{static_cast<std::uint32_t>(FDivision)} * FPeriod * 1000;
    if (FExactRemainder <= 0) return 0;
    const std::int64_t ticks = FExactRemainder / FTempoMicros;
    FExactRemainder -= ticks * FTempoMicros;
    return static_cast<std::uint32_t>(ticks);
  }
  const std::uint32_t msPerBeat =
      60000u / static_cast<std::uint32_t>(std::clamp(FTempo, 1, kMaxTempo));
  FTimeRemainder += static_cast<std::uint32_t>(FDivision) * static_cast<std::uint32_t>(FPeriod);
  const std::uint32_t ticks = FTimeRemainder / msPerBeat;
  FTimeRemainder %= msPerBeat;
  return ticks;
}

void TKorvaneMidi::SetTempo(int track, std::uint32_t usPerBeat) {
  const std::uint32_t before = std::exchange(FTempoMicros, usPerBeat);
  FTempo = static_cast<std::int32_t>(60000000u / usPerBeat);
  if (!FExactTempo) return;
  // The MIDI ticks of this tick that lie past the tempo event were counted at the old tempo:
  // what they took at it, less what they take at the new one, is carried to the next ticks.
  const std::uint32_t after = std::min(FTracks[track].Elapsed, FTicksThisTick);
  FExactRemainder += std::int64_t{after} * (std::int64_t{before} - std::int64_t{usPerBeat});
}

void TKorvaneMidi::SmfPlay() {
  const std::uint32_t stopsBefore = FStopCount;
  FJumpsThisTick = 0;
  const std::uint32_t ticks = TicksDue();
  // Events at delta 0 are due at once in exact time, even in a tick too short for a MIDI tick.
  if (ticks != 0 || FExactTempo) PlayTracks(ticks, stopsBefore);
  // A tempo change in this tick that made its MIDI ticks longer gives back time: the whole MIDI
  // ticks in it are due now, not at the next tick.
  for (int pass = 0; FExactTempo && pass < kMaxExtraPasses && !Halted(stopsBefore); ++pass) {
    if (FExactRemainder < FTempoMicros) break;
    const std::int64_t extra = FExactRemainder / FTempoMicros;
    FExactRemainder -= extra * FTempoMicros;
    PlayTracks(static_cast<std::uint32_t>(extra), stopsBefore);
  }
  if (FStopCount == stopsBefore) FadeStep();
  FlushTickMessages();
}

bool TKorvaneMidi::Halted(std::uint32_t stopsBefore) const {
  return FStopCount != stopsBefore || FJumpsThisTick > kMaxJumpsPerTick;
}

void TKorvaneMidi::PlayTracks(std::uint32_t ticks, std::uint32_t stopsBefore) {
  FTicksThisTick = ticks;
  auto halted = [&] { return Halted(stopsBefore); };
  const bool fast = FastTickEnabled();
  // Between ticks the song's bytes fall out of the caches; asking for every track's next bytes
  // at once overlaps the misses, which the walk below would otherwise wait for one by one.
  for (const TMidiTrack& t : std::span(FTracks).first(FTrackCount))
    if (t.Position < t.Length) __builtin_prefetch(t.Data.data() + t.Position);
  bool anyActive = false;
  for (std::uint32_t i = 0; i < FTrackCount && !halted(); ++i) {
    TMidiTrack& t = FTracks[i];
    anyActive = anyActive || t.Active;
    if (!t.Active || t.Ended) continue;
    t.Elapsed += ticks;
    while (!t.Ended && !halted()) {
      if (fast && PlayDueChannelEvents(t)) {
        if (t.Position >= t.Length) EndTrack(static_cast<int>(i));
        continue;  // what stopped the run is left to the general steps
      }
      if (t.Position >= t.Length) {
        EndTrack(static_cast<int>(i));
        break;
      }
      const Quantity delta = TrackQuantity(t);
      if (!delta.complete) {
        t.Position = t.Length;
        EndTrack(static_cast<int>(i));
        break;
      }
      if (delta.value > t.Elapsed) break;
      t.Elapsed -= delta.value;
      t.Position = delta.next;
      if (t.Position >= t.Length) {
        EndTrack(static_cast<int>(i));
        break;
      }
      const std::uint8_t lead = t.Data[t.Position];
      if (lead == 0xF0) {
        SystemExclusive(static_cast<int>(i));
      } else if (lead == 0xFF) {
        MetaEvent(static_cast<int>(i));
      } else if (lead < 0x80) {
        RunningStatus(static_cast<int>(i));
      } else {
        ShortEvent(static_cast<int>(i));
      }
      if (!t.Ended && t.Position >= t.Length) EndTrack(static_cast<int>(i));
    }
  }
  // A song without a single track has ended as soon as it starts.
  if (!anyActive && !halted()) EventEot();
}

// Plays the track's channel events from Position on while they are due, stopping before the
// first one that the general steps must see: a system-exclusive or meta event, a delta or a
// message cut off by the end of the data, or a delta that ends the data. The same messages and
// state as those steps would give, but with the track held in locals. Returns whether it played
// any.
bool TKorvaneMidi::PlayDueChannelEvents(TMidiTrack& t) {
  const std::uint8_t* const data = t.Data.data();
  const std::uint32_t length = t.Length;
  std::uint32_t pos = t.Position;
  std::uint32_t elapsed = t.Elapsed;
  std::uint8_t running = t.LastStatus;
  bool played = false;
  while (pos < length) {
    const Quantity delta =
        data[pos] < 0x80 ? Quantity{data[pos], pos + 1, true} : ReadQuantity(data, pos, length);
    if (!delta.complete || delta.value > elapsed || delta.next >= length) break;
    std::uint32_t at = delta.next;
    std::uint8_t status = running;
    if (data[at] >= 0x80) {
      if (data[at] == 0xF0 || data[at] == 0xFF) break;
      status = data[at++];
    }
    const std::uint32_t size = DataBytes(status);
    if (length - at < size) break;
    const std::uint8_t d1 = data[at];
    const std::uint8_t d2 = size == 2 ? data[at + 1] : 0;
    pos = at + size;
    elapsed -= delta.value;
    running = status;
    played = true;
    SendSongEvent(status, d1, d2);
  }
  t.Position = pos;
  t.Elapsed = elapsed;
  t.LastStatus = running;
  return played;
}

void TKorvaneMidi::FadeStep() {
  if (FFadeCount == 0) return;
  if ((FFadeCount & 15) == 0) {
    for (int c = 0; c < kChannelCount; ++c) {
      const int v = static_cast<int>(static_cast<float>(FChannels[c].Volume) * FFadeVolume);
      QueueShortMsg(static_cast<std::uint8_t>(0xB0 + c), 7,
                    static_cast<std::uint8_t>(std::max(v, 0)));
    }
  }
  FFadeVolume -= FFadeStep;
  if (--FFadeCount == 0) StopPlayback();
}

void TKorvaneMidi::EndTrack(int track) {
  FTracks[track].Ended = true;
  EventEot();
}

void TKorvaneMidi::EventEot() {
  for (std::uint32_t i = 0; i < FTrackCount; ++i)
    if (FTracks[i].Active && !FTracks[i].Ended) return;
  if (!FLoop) {
    StopPlayback();
    return;
  }
  ++FJumpsThisTick;
  for (std::uint32_t i = 0; i < FTrackCount; ++i) {
    TMidiTrack& t = FTracks[i];
    if (!t.Active) continue;
    t.Ended = false;
    t.Position = t.LoopPosition;
    t.Elapsed = 0;
    t.LastStatus = 0;
  }
}

void TKorvaneMidi::JumpToLoopPoints() {
  for (std::uint32_t i = 0; i < FTrackCount; ++i) {
    TMidiTrack& t = FTracks[i];
    if (!t.Active) continue;
    t.Ended = false;
    t.Position = t.LoopPosition;
    t.Elapsed = t.LoopElapsed;
  }
}

void TKorvaneMidi::MetaEvent(int track) {
  TMidiTrack& t = FTracks[track];
  ++t.Position;  // 0xFF
  if (t.Position >= t.Length) return;
  const std::uint8_t type = t.Data[t.Position++];
  const std::uint32_t length = GetValue(track);
  const std::uint32_t body = t.Position;
  // A body that runs past the end of the track is cut off there.
  const std::uint32_t bodyEnd =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{body} + length, t.Length));
  const std::uint32_t available = bodyEnd - body;
  const std::uint8_t* text = t.Data.data() + body;

  switch (type) {
    case kMetaCuePoint:
      if (StartsWithNoCase(text, available, "repeat")) {
        for (TMidiTrack& each : FTracks) {
          each.LoopPosition = each.Position;
          each.LoopElapsed = each.Elapsed;
        }
        t.LoopPosition = bodyEnd;
      } else if (StartsWithNoCase(text, available, "end")) {
        if (FLoop) {
          JumpToLoopPoints();
          FTimeRemainder = 0;  // exact time keeps its remainder: it must not drift per loop
          ++FJumpsThisTick;
          return;  // this track now stands on its loop position
        }
        StopPlayback();
      }
      break;
    case kMetaEndOfTrack:
      t.Position = bodyEnd;
      EndTrack(track);
      return;
    case kMetaSetTempo:
      if (available >= 3) {
        const std::uint32_t usPerBeat =
            std::uint32_t{text[0]} << 16 | std::uint32_t{text[1]} << 8 | text[2];
        if (usPerBeat != 0) SetTempo(track, usPerBeat);
      }
      break;
    default: break;
  }
  t.Position = bodyEnd;
}

void TKorvaneMidi::SystemExclusive(int track) {
  TMidiTrack& t = FTracks[track];
  ++t.Position;  // 0xF0
  const std::uint32_t length = GetValue(track);
  if (std::uint64_t{t.Position} + length > t.Length) {
    t.Position = t.Length;  // cut off by the end of the track: not sent
    return;
  }
  std::vector<std::uint8_t> message(std::size_t{length} + 1);
  message[0] = 0xF0;
  std::memcpy(message.data() + 1, t.Data.data() + t.Position, length);
  FlushTickMessages();  // the events before it go out before it
  LongMsg(message.data(), static_cast<std::uint32_t>(message.size()));
  t.Position += length;
}

void TKorvaneMidi::ShortEvent(int track) {
  TMidiTrack& t = FTracks[track];
  const std::uint8_t status = t.Data[t.Position++];
  t.LastStatus = status;
  ChannelEvent(track, status);
}

void TKorvaneMidi::RunningStatus(int track) { ChannelEvent(track, FTracks[track].LastStatus); }

void TKorvaneMidi::ChannelEvent(int track, std::uint8_t status) {
  TMidiTrack& t = FTracks[track];
  const std::uint32_t dataBytes = DataBytes(status);
  if (std::uint64_t{t.Position} + dataBytes > t.Length) {
    t.Position = t.Length;  // a message cut off by the end of the track is not sent
    return;
  }
  const std::uint8_t d1 = t.Data[t.Position];
  const std::uint8_t d2 = dataBytes == 2 ? t.Data[t.Position + 1] : 0;
  t.Position += dataBytes;
  SendSongEvent(status, d1, d2);
}

void TKorvaneMidi::FlushTickMessages() {
  kvplatform::SendShortMessages(FMidiOut, FTickMessages.data(), FTickMessageCount);
  FTickMessageCount = 0;
}

std::uint32_t TKorvaneMidi::GetValue(int track) {
  const Quantity q = TrackQuantity(FTracks[track]);
  FTracks[track].Position = q.next;
  return q.value;
}

std::uint32_t TKorvaneMidi::CheckValue(int track) { return TrackQuantity(FTracks[track]).value; }

}  // namespace KorvaneMidiSystem
