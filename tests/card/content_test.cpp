// The card's embedded content has the shape the scenes and the sequencer rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/core/resources.h"

namespace {

std::span<const std::uint8_t> Resource(const char* type, const char* name) {
  auto r = kvplatform::FindResource(type, name);
  EXPECT_TRUE(r.has_value()) << type << " " << name;
  return r ? *r : std::span<const std::uint8_t>{};
}

std::uint32_t Be(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

struct SmfEvent {
  std::uint32_t tick;
  std::uint8_t status;  // 0xFF for meta events
  std::uint8_t type;    // meta type, or the first data byte
  std::uint8_t data2;
  std::string text;  // meta body
};

struct Smf {
  int format = -1, tracks = 0, division = 0;
  std::vector<std::vector<SmfEvent>> events;
};

// A plain reading of the file, independent of the sequencer's own.
Smf ReadSmf(std::span<const std::uint8_t> b) {
  Smf s;
  if (b.size() < 14 || std::string(b.begin(), b.begin() + 4) != "MThd") return s;
  s.format = static_cast<int>(Be(b, 8, 2));
  s.tracks = static_cast<int>(Be(b, 10, 2));
  s.division = static_cast<int>(Be(b, 12, 2));
  std::size_t p = 14;
  for (int t = 0; t < s.tracks; ++t) {
    EXPECT_EQ(std::string(b.begin() + p, b.begin() + p + 4), "MTrk");
    const std::size_t end = p + 8 + Be(b, p + 4, 4);
    p += 8;
    std::vector<SmfEvent> ev;
    std::uint32_t tick = 0;
    auto varLen = [&] {
      std::uint32_t v = 0;
      std::uint8_t c;
      do {
        c = b[p++];
        v = (v << 7) | (c & 0x7F);
      } while (c & 0x80);
      return v;
    };
    while (p < end) {
      tick += varLen();
      const std::uint8_t st = b[p++];
      if (st == 0xFF) {
        const std::uint8_t type = b[p++];
        const std::uint32_t n = varLen();
        ev.push_back({tick, st, type, 0, std::string(b.begin() + p, b.begin() + p + n)});
        p += n;
      } else if (st == 0xF0) {
        p += varLen();
      } else {
        const bool oneByte = (st >> 4) == 0xC || (st >> 4) == 0xD;
        ev.push_back({tick, st, b[p], oneByte ? std::uint8_t{0} : b[p + 1], {}});
        p += oneByte ? 1 : 2;
      }
    }
    s.events.push_back(std::move(ev));
  }
  return s;
}

std::uint32_t TempoOf(const Smf& s) {
  for (const SmfEvent& e : s.events.at(0))
    if (e.status == 0xFF && e.type == 0x51)
      return (std::uint32_t(std::uint8_t(e.text[0])) << 16) | (std::uint8_t(e.text[1]) << 8) |
             std::uint8_t(e.text[2]);
  return 0;
}

std::uint32_t EndTick(const std::vector<SmfEvent>& track) {
  return track.empty() ? 0 : track.back().tick;
}

// Keys sounding at `tick` (note-ons not yet matched by an off at or before it).
int NotesSoundingAfter(const std::vector<SmfEvent>& track, std::uint32_t tick) {
  std::map<int, int> on;
  for (const SmfEvent& e : track) {
    if (e.tick > tick) break;
    const int hi = e.status >> 4, key = (e.status & 15) * 128 + e.type;
    if (hi == 9 && e.data2 > 0) ++on[key];
    else if (hi == 8 || (hi == 9 && e.data2 == 0)) --on[key];
  }
  int n = 0;
  for (auto& [k, c] : on) n += c;
  return n;
}

TEST(CardContent, TunesHaveTheirShape) {
  struct Case {
    const char* name;
    int tracks;
    std::uint32_t tempo;
    std::uint32_t beats;
  } cases[] = {{"QV_TUNE", 2, 222222, 16}, {"MORAVELL", 1, 631578, 61}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Smf s = ReadSmf(Resource("MIDI", c.name));
    EXPECT_EQ(s.format, 1);
    ASSERT_EQ(s.tracks, c.tracks);
    EXPECT_EQ(s.division, 960);
    EXPECT_EQ(TempoOf(s), c.tempo);
    for (const auto& track : s.events) {
      EXPECT_EQ(EndTick(track), c.beats * 960);
      EXPECT_EQ(NotesSoundingAfter(track, c.beats * 960), 0);
      EXPECT_GT(track.size(), 20u);  // real parts, not placeholders
    }
  }
}

TEST(CardContent, MainTuneLoopsOnItsCuePoints) {
  const Smf s = ReadSmf(Resource("MIDI", "MORAVELL"));
  ASSERT_EQ(s.tracks, 1);
  const auto& t = s.events[0];
  std::vector<std::pair<std::uint32_t, std::string>> cues;
  std::size_t endCue = 0;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i].status == 0xFF && t[i].type == 0x07) {
      cues.emplace_back(t[i].tick, t[i].text);
      if (t[i].text == "end") endCue = i;
    }
  ASSERT_EQ(cues.size(), 2u);
  // One pickup beat plays once; the 60 beats after it (whole 3/4 bars) repeat.
  EXPECT_EQ(cues[0], (std::pair<std::uint32_t, std::string>{960, "repeat"}));
  EXPECT_EQ(cues[1], (std::pair<std::uint32_t, std::string>{61 * 960, "end"}));
  // Nothing may still sound when the end cue jumps back, or its note-off would never come.
  std::vector<SmfEvent> beforeJump(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(endCue));
  EXPECT_EQ(NotesSoundingAfter(beforeJump, 61 * 960), 0);
  // Something starts right on the loop's first beat, so the seam is on the bar line.
  bool downbeat = false;
  for (const SmfEvent& e : t) downbeat = downbeat || (e.tick == 960 && (e.status >> 4) == 9);
  EXPECT_TRUE(downbeat);
}

}  // namespace
