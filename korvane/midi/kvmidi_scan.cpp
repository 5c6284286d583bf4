// What the loaded song holds, from a walk over its events that reads them as the ticks do
// (running status, system-exclusive and meta lengths, cut-off data): how long it plays once
// (LengthSeconds, following the tempo map of all tracks together), and which programs it selects
// (told to the output at Load, so that an output that loads instruments does it before playing).
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "korvane/midi/kvmidi.h"
#include "korvane/midi/quantity.h"

namespace KorvaneMidiSystem {
namespace {

struct Walk {
  std::uint64_t endTick = 0;              // where the track's data or its end event is
  std::uint64_t endCueTick = UINT64_MAX;  // its first "end" cue point
};

bool IsEndCue(const std::uint8_t* text, std::uint32_t length) {
  if (length < 3) return false;
  for (int i = 0; i < 3; ++i) {
    std::uint8_t c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    if (c != static_cast<std::uint8_t>("end"[i])) return false;
  }
  return true;
}

// `channelEvent(status, data1, data2, tick)` is called for every channel message.
template <class ChannelEvent>
Walk WalkTrack(const TMidiTrack& t, std::map<std::uint64_t, std::uint32_t>& tempos,
               ChannelEvent&& channelEvent) {
  Walk w;
  const std::vector<std::uint8_t>& d = t.Data;
  const std::uint32_t length = t.Length;
  std::uint32_t p = 0;
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  // Every length is checked against what is left before it moves p, so p only moves forward and
  // stays within the data: the walk ends after at most one step per byte.
  while (p < length) {
    const Quantity delta = ReadQuantity(d.data(), p, length);
    if (!delta.complete) break;
    tick += delta.value;  // at most 0x0FFFFFFF an event: no overflow
    p = delta.next;
    if (p >= length) break;
    const std::uint8_t lead = d[p];
    if (lead == 0xFF) {
      if (p + 1 >= length) break;
      const std::uint8_t type = d[p + 1];
      const Quantity size = ReadQuantity(d.data(), p + 2, length);
      p = size.next;
      const std::uint32_t available = std::min(size.value, length - p);
      if (type == 0x2F) break;
      if (type == 0x51 && available >= 3) {
        const std::uint32_t us =
            std::uint32_t{d[p]} << 16 | std::uint32_t{d[p + 1]} << 8 | d[p + 2];
        if (us != 0) tempos[tick] = us;
      }
      if (type == 0x07 && IsEndCue(d.data() + p, available)) {
        w.endCueTick = std::min(w.endCueTick, tick);
      }
      p += available;
    } else if (lead == 0xF0) {
      const Quantity size = ReadQuantity(d.data(), p + 1, length);
      if (!size.complete || size.value > length - size.next) break;
      p = size.next + size.value;
    } else {
      if (lead >= 0x80) running = d[p++];
      const std::uint8_t kind = running & 0xF0;
      const std::uint32_t bytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
      if (length - p < bytes) break;
      channelEvent(running, d[p], bytes == 2 ? d[p + 1] : std::uint8_t{0}, tick);
      p += bytes;
    }
  }
  w.endTick = tick;
  return w;
}

}  // namespace

double TKorvaneMidi::LengthSeconds() const {
  std::lock_guard lock(FLock);
  if (!FLoaded) return 0;
  std::map<std::uint64_t, std::uint32_t> tempos;  // MIDI tick → microseconds per beat
  std::uint64_t end = 0, endCue = UINT64_MAX;
  for (std::uint32_t i = 0; i < FTrackCount; ++i) {
    if (!FTracks[i].Active) continue;
    const Walk w = WalkTrack(FTracks[i], tempos,
                             [](std::uint8_t, std::uint8_t, std::uint8_t, std::uint64_t) {});
    end = std::max(end, w.endTick);
    endCue = std::min(endCue, w.endCueTick);
  }
  end = std::min(end, endCue);
  if (end == 0) return 0;
  if (FDivision == 0) return std::numeric_limits<double>::infinity();
  // Seconds per MIDI tick at a tempo, in the arithmetic of the ticks.
  const double division = static_cast<double>(FDivision);
  auto secondsPerTick = [&](std::uint32_t us) {
    if (FExactTempo) return us / 1e6 / division;
    const std::uint32_t bpm = std::clamp<std::uint32_t>(60000000u / us, 1, 60000);
    return static_cast<double>(60000u / bpm) / 1e3 / division;
  };
  double seconds = 0;
  std::uint64_t at = 0;
  std::uint32_t us = 500000;
  for (const auto& [tick, tempo] : tempos) {
    if (tick >= end) break;
    seconds += static_cast<double>(tick - at) * secondsPerTick(us);
    at = tick;
    us = tempo;
  }
  return seconds + static_cast<double>(end - at) * secondsPerTick(us);
}

std::vector<kvplatform::MidiProgram> TKorvaneMidi::SongPrograms() const {
  std::vector<kvplatform::MidiProgram> programs;
  std::map<std::uint64_t, std::uint32_t> tempos;
  // Per channel, the first tick of a program change, and of a note that no program change
  // before it in its own track chose for, over all tracks: a channel that plays before it
  // chooses plays the program it starts with (0, or the drum kit).
  std::array<std::uint64_t, kChannelCount> firstNote, firstProgram;
  firstNote.fill(UINT64_MAX);
  firstProgram.fill(UINT64_MAX);
  for (std::uint32_t i = 0; i < FTrackCount; ++i) {
    if (!FTracks[i].Active) continue;
    std::array<std::uint8_t, kChannelCount> bank{};  // controller 0 of each channel in this track
    std::array<bool, kChannelCount> chosen{};        // a program change in this track
    WalkTrack(FTracks[i], tempos,
              [&](std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::uint64_t tick) {
                const std::uint8_t channel = status & 0x0F;
                if ((status & 0xF0) == 0x90 && d2 != 0 && !chosen[channel])
                  firstNote[channel] = std::min(firstNote[channel], tick);
                if ((status & 0xF0) == 0xB0 && d1 == 0) bank[channel] = d2 & 0x7F;
                if ((status & 0xF0) != 0xC0) return;
                firstProgram[channel] = std::min(firstProgram[channel], tick);
                chosen[channel] = true;
                const kvplatform::MidiProgram p{channel, bank[channel],
                                                static_cast<std::uint8_t>(d1 & 0x7F)};
                if (std::find(programs.begin(), programs.end(), p) == programs.end())
                  programs.push_back(p);
              });
  }
  // Those come first: they sound from the start. A note and a program change at the same tick
  // in different tracks may come in either order, so there the note counts as first.
  std::vector<kvplatform::MidiProgram> starting;
  for (std::uint8_t channel = 0; channel < kChannelCount; ++channel)
    if (firstNote[channel] != UINT64_MAX && firstNote[channel] <= firstProgram[channel])
      starting.push_back({channel, 0, 0});
  programs.insert(programs.begin(), starting.begin(), starting.end());
  return programs;
}

}  // namespace KorvaneMidiSystem
