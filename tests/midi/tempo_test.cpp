// Exact tempo against the whole-BPM arithmetic: over long songs with many tempo changes, exact
// mode sends every note within one 10 ms tick of its exact time, with no drift; the default mode
// sends each at the tick that whole BPM and whole milliseconds per beat give.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "midi_test_support.h"

namespace midi_test {
namespace {

struct TempoMap {
  const char* label;
  std::uint16_t division;
  std::vector<std::uint32_t> usPerBeat;  // one tempo per beat, repeated to the song's end
  int beats;
};

// A conductor track setting the tempo at every beat and a second track with a note on every
// beat, so that tempo changes and notes meet across tracks as in format 1 files.
Bytes TempoSong(const TempoMap& m) {
  Bytes conductor, notes;
  for (int b = 0; b < m.beats; ++b) {
    conductor =
        Cat({conductor, Tempo(b == 0 ? 0 : m.division, m.usPerBeat[b % m.usPerBeat.size()])});
    notes =
        Cat({notes, NoteOn(b == 0 ? 0 : m.division, 0, static_cast<std::uint8_t>(40 + b % 40))});
  }
  return Song(1, m.division, {Cat({conductor, Eot(m.division)}), Cat({notes, Eot(m.division)})});
}

// Exact onset of each beat, in milliseconds from Play.
std::vector<double> ExactOnsets(const TempoMap& m) {
  std::vector<double> out;
  double t = 0;
  for (int b = 0; b < m.beats; ++b) {
    out.push_back(t);
    t += m.usPerBeat[b % m.usPerBeat.size()] / 1000.0;
  }
  return out;
}

// The whole-BPM schedule: each 10 ms tick adds division × 10 to the remainder and plays
// remainder / (60000 / BPM) MIDI ticks; a tempo counts from the tick after the one that played it.
std::vector<double> WholeBpmOnsets(const TempoMap& m) {
  std::vector<double> out;
  std::uint64_t position = 0;  // MIDI ticks played so far
  std::uint32_t bpm = 120, remainder = 0;
  for (int tick = 1; static_cast<int>(out.size()) < m.beats; ++tick) {
    const std::uint32_t msPerBeat = 60000 / bpm;
    remainder += m.division * 10u;
    const std::uint32_t ticks = remainder / msPerBeat;
    remainder %= msPerBeat;
    if (ticks == 0) continue;  // a tick without a MIDI tick plays nothing
    position += ticks;
    std::uint32_t next = bpm;
    while (static_cast<int>(out.size()) < m.beats &&
           std::uint64_t{m.division} * out.size() <= position) {
      next = 60000000u / m.usPerBeat[out.size() % m.usPerBeat.size()];
      out.push_back(10.0 * tick);
    }
    bpm = next;
  }
  return out;
}

std::vector<std::uint32_t> Wandering(int count) {
  std::vector<std::uint32_t> us;
  for (int i = 0; i < count; ++i)
    us.push_back(static_cast<std::uint32_t>(420000 + (i * 7919) % 310000));
  return us;
}

const std::vector<TempoMap> kMaps = {
    {"steady 95 BPM, 5 minutes", 960, {631578}, 475},
    {"a change on every beat, 6 minutes", 480, Wandering(97), 600},
    {"accelerando then ritardando",
     384,
     {900000, 800000, 700000, 600000, 500000, 400000, 333333, 400000, 500000, 600000, 700000,
      800000},
     480},
    {"extreme: 3 ms beats", 96, {3000}, 20000},
    {"extreme: 16.7 s beats", 1000, {16777215}, 20},
    {"extreme: division 1", 1, {437123, 612345}, 400},
};

class ExactTempo : public MidiFixture {
 protected:
  std::vector<double> Onsets(const TempoMap& m, bool exact) {
    midi.SetExactTempo(exact);
    LoadSong(TempoSong(m), std::string(m.label) + (exact ? " exact" : ""));
    Start(false);
    const double last = std::max(ExactOnsets(m).back(), WholeBpmOnsets(m).back());
    Advance(static_cast<std::uint32_t>(last + 20000));
    std::vector<double> times;
    for (const Sent& s : Shorts())
      if ((s.bytes[0] & 0xF0) == 0x90) times.push_back(s.ms);
    midi.SetExactTempo(false);
    return times;
  }
};

TEST_F(ExactTempo, EveryNoteComesWithinOneTickOfItsExactTimeOverLongSongs) {
  for (const TempoMap& m : kMaps) {
    SCOPED_TRACE(m.label);
    const std::vector<double> exact = ExactOnsets(m);
    const std::vector<double> sent = Onsets(m, true);
    ASSERT_EQ(sent.size(), exact.size());
    double worst = 0;
    std::size_t at = 0;
    for (std::size_t b = 0; b < exact.size(); ++b)
      if (std::abs(sent[b] - exact[b]) > worst) worst = std::abs(sent[b] - exact[b]), at = b;
    EXPECT_LE(worst, 10.0) << "over " << exact.back() / 1000 << " s, at beat " << at << ": "
                           << sent[at] << " for " << exact[at];
  }
}

TEST_F(ExactTempo, TheDefaultKeepsTheWholeBpmSchedule) {
  for (const TempoMap& m : kMaps) {
    if (m.usPerBeat[0] < 1000 || m.beats > 5000) continue;  // the model is for ordinary tempos
    SCOPED_TRACE(m.label);
    EXPECT_EQ(Onsets(m, false), WholeBpmOnsets(m));
  }
  // And on tempo-heavy music it drifts, which is what exact mode is for.
  const TempoMap& heavy = kMaps[1];
  const std::vector<double> rounded = Onsets(heavy, false);
  EXPECT_GT(std::abs(rounded.back() - ExactOnsets(heavy).back()), 100.0);
}

TEST_F(ExactTempo, ATempoChangeWithinATickCountsFromItsOwnMidiTick) {
  // 100 ticks a beat: the first 10 ms tick covers 2 MIDI ticks at 120 BPM. The tempo event at
  // tick 1 makes the rest of the song run at 60 BPM from that tick on, not from the next tick.
  LoadSong(Song(
      0, 100,
      {Cat({NoteOn(0, 0, 60), Tempo(1, 1000000), NoteOn(99, 0, 61), NoteOn(100, 0, 62), Eot(0)})}));
  midi.SetExactTempo(true);
  Start(false);
  Advance(3000);
  std::vector<double> times;
  for (const Sent& s : Shorts()) times.push_back(s.ms);
  // Exact: 0 ms, then tick 1 at 5 ms, tick 100 at 5 + 990 = 995 ms, tick 200 at 1995 ms.
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[0], 10);
  EXPECT_NEAR(times[1], 995, 10);
  EXPECT_NEAR(times[2], 1995, 10);
  EXPECT_EQ(midi.Tempo(), 60);
  midi.SetExactTempo(false);
}

TEST_F(ExactTempo, LengthFollowsTheTempoMapInEitherArithmetic) {
  const TempoMap& m = kMaps[1];
  LoadSong(TempoSong(m), "length");
  const std::vector<double> exact = ExactOnsets(m);
  // The song ends one beat (at the last tempo) after its last note.
  const double end =
      (exact.back() + m.usPerBeat[(m.beats - 1) % m.usPerBeat.size()] / 1000.0) / 1000.0;
  midi.SetExactTempo(true);
  EXPECT_NEAR(midi.LengthSeconds(), end, 1e-6);
  midi.SetExactTempo(false);
  EXPECT_NEAR(midi.LengthSeconds(), WholeBpmOnsets(m).back() / 1000.0, 5.0)
      << "whole BPM drifts, within seconds";
  LoadSong(Song(0, 0, {Cat({NoteOn(0, 0, 60), Eot(10)})}), "division0");
  EXPECT_TRUE(std::isinf(midi.LengthSeconds()));
  LoadSong(Song(0, 96, {Cat({NoteOn(0, 0, 60), Cue(96, "end"), NoteOn(960, 0, 61), Eot(0)})}),
           "endcue");
  EXPECT_DOUBLE_EQ(midi.LengthSeconds(), 0.5) << "an end cue stops the song";
}

}  // namespace
}  // namespace midi_test
