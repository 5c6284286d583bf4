// What the MIDI benchmarks share: the dense song (64 tracks, an event on every MIDI tick on every
// track) and the peer that only walks its bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bench_midi {

using Bytes = std::vector<std::uint8_t>;

inline void Put(Bytes& b, std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); }
inline void PutBe32(Bytes& b, std::uint32_t v) {
  Put(b, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

struct DenseSong {
  Bytes file;
  std::vector<Bytes> tracks;  // the event bytes of each track, as in the file
};

// 64 tracks at 95 BPM and 960 ticks a beat; every track has an event on every MIDI tick
// (running-status note-ons and -offs, a controller now and then), so each 10 ms tick plays
// 64 × 15 or 16 events. About a minute long; it loops.
inline const DenseSong& Dense() {
  static const DenseSong song = [] {
    DenseSong s;
    s.file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 64, 0x03, 0xC0};
    for (int t = 0; t < 64; ++t) {
      Bytes events;
      if (t == 0) Put(events, {0x00, 0xFF, 0x51, 0x03, 0x09, 0xA3, 0x1A});  // 631578 µs
      const std::uint8_t channel = static_cast<std::uint8_t>(t % 16);
      Put(events, {0x00, static_cast<std::uint8_t>(0x90 | channel), 60, 90});
      for (int n = 0; n < 90000; ++n) {
        if (n % 64 == 0) {
          Put(events, {0x01, static_cast<std::uint8_t>(0xB0 | channel), 11,
                       static_cast<std::uint8_t>(n % 128)});
          Put(events, {0x00, static_cast<std::uint8_t>(0x90 | channel), 60, 90});
        } else {
          Put(events, {0x01, static_cast<std::uint8_t>(36 + n % 60),
                       static_cast<std::uint8_t>(n % 2 ? 0 : 80)});
        }
      }
      Put(events, {0x00, 0xFF, 0x2F, 0x00});
      Put(s.file, {'M', 'T', 'r', 'k'});
      PutBe32(s.file, static_cast<std::uint32_t>(events.size()));
      s.file.insert(s.file.end(), events.begin(), events.end());
      s.tracks.push_back(std::move(events));
    }
    return s;
  }();
  return song;
}

// A song as a program plays them, with many program changes: one track, 120 BPM at 480 ticks
// a beat (a 10 ms tick is about 10 MIDI ticks); each of the 16 channels sounds a note every
// half beat, and every 96 ticks (100 ms) one channel, in turn, changes to the next
// of `programs` distinct instruments (the drum channel to the next drum kit), so every
// instrument is chosen several times in the song's minute, and each change is followed at once
// by notes on it.
inline Bytes ProgramSong(int programs) {
  Bytes events;
  Put(events, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500000 µs a beat
  int next = 0, channel = 0;
  for (int step = 0; step < 600; ++step) {  // 96 ticks each: one minute
    const auto ch = static_cast<std::uint8_t>(channel);
    const int program = (next++ * 37) % programs;  // spread over the GM families
    Put(events, {0x00, static_cast<std::uint8_t>(0xC0 | ch),
                 static_cast<std::uint8_t>(ch == 9 ? (program % 8) * 8 : program)});
    channel = (channel + 1) % 16;
    for (int half = 0; half < 4; ++half) {  // 24 ticks apart
      for (int c = 0; c < 16; ++c) {
        const auto on = static_cast<std::uint8_t>(0x90 | c);
        Put(events, {0x00, on, static_cast<std::uint8_t>(48 + (step * 5 + c * 3) % 36), 96});
      }
      for (int c = 0; c < 16; ++c) {
        const std::uint8_t delta = c == 0 ? 24 : 0;
        Put(events, {delta, static_cast<std::uint8_t>(0x80 | c),
                     static_cast<std::uint8_t>(48 + (step * 5 + c * 3) % 36), 0});
      }
    }
  }
  Put(events, {0x00, 0xFF, 0x2F, 0x00});
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
  Put(file, {'M', 'T', 'r', 'k'});
  PutBe32(file, static_cast<std::uint32_t>(events.size()));
  file.insert(file.end(), events.begin(), events.end());
  return file;
}

// The peer: the same time-to-ticks arithmetic and a walk over the same bytes (deltas, status
// bytes, data bytes, meta bodies, loops at the end), adding up the data bytes instead of
// sending them. No dispatch, no output, no state beyond a position per track. It asks for each
// track's next bytes ahead, as the tick does, so that both wait for memory alike.
class EventWalker {
 public:
  explicit EventWalker(const std::vector<Bytes>& tracks) : tracks_(tracks), at_(tracks.size()) {}

  void Tick() {
    const std::uint32_t msPerBeat = 60000u / tempo_;
    remainder_ += 960u * 10u;
    const std::uint32_t ticks = remainder_ / msPerBeat;
    remainder_ %= msPerBeat;
    for (std::size_t i = 0; i < tracks_.size(); ++i)
      __builtin_prefetch(tracks_[i].data() + at_[i].pos);
    for (std::size_t i = 0; i < tracks_.size(); ++i) Walk(tracks_[i], at_[i], ticks);
    benchmark::DoNotOptimize(sum_);
  }

 private:
  struct Place {
    std::uint32_t pos = 0, elapsed = 0;
    std::uint8_t status = 0;
  };

  static std::uint32_t Vlq(const Bytes& d, std::uint32_t& p) {
    std::uint32_t v = 0;
    while (p < d.size()) {
      const std::uint8_t b = d[p++];
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return v;
  }

  void Walk(const Bytes& d, Place& at, std::uint32_t ticks) {
    at.elapsed += ticks;
    for (;;) {
      if (at.pos >= d.size()) at = Place{};  // the song loops
      std::uint32_t p = at.pos;
      const std::uint32_t delta = Vlq(d, p);
      if (delta > at.elapsed) return;
      at.elapsed -= delta;
      if (d[p] == 0xFF) {
        const std::uint8_t type = d[p + 1];
        p += 2;
        const std::uint32_t length = Vlq(d, p);
        if (type == 0x51)
          tempo_ =
              60000000u / (std::uint32_t{d[p]} << 16 | std::uint32_t{d[p + 1]} << 8 | d[p + 2]);
        p += length;
      } else {
        if (d[p] & 0x80) at.status = d[p++];
        const std::uint8_t kind = at.status & 0xF0;
        sum_ += d[p++];
        if (kind != 0xC0 && kind != 0xD0) sum_ += d[p++];
      }
      at.pos = p;
    }
  }

  const std::vector<Bytes>& tracks_;
  std::vector<Place> at_;
  std::uint32_t tempo_ = 120, remainder_ = 0;
  std::uint64_t sum_ = 0;
};

}  // namespace bench_midi
