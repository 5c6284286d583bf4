// How a tick sends: its channel messages go out in one batch, but never after a system-exclusive
// message or a reset that followed them in the song; and the fast path against the general
// steps: every song, well formed or not, sends the same messages at the same times on both.
#include <filesystem>
#include <random>

#include "korvane/midi/fast_tick.h"
#include "midi_test_support.h"
#include "tests/corpus.h"

namespace midi_test {
namespace {

using KorvaneMidiSystem::SetFastTickEnabled;

class FastTick : public MidiFixture {
 protected:
  void TearDown() override {
    SetFastTickEnabled(true);
    midi.SetExactTempo(false);
    MidiFixture::TearDown();
  }

  // The log of `ms` of playback of the song `name` (a fade of `fadeMs` set before it starts, when
  // not 0), on the chosen path. Loading afresh puts back the tempo too.
  std::vector<Sent> PlayFor(const std::string& name, bool fast, bool loop, int fadeMs,
                            std::uint32_t ms) {
    SetFastTickEnabled(fast);
    midi.Load(name);
    if (fadeMs != 0) midi.SetFadeOut(fadeMs);
    Start(loop);
    Advance(ms);
    if (midi.Playing()) midi.Stop();
    return Log();
  }

  void ExpectSamePlayback(const std::string& name, bool loop, int fadeMs, std::uint32_t ms) {
    const std::vector<Sent> fast = PlayFor(name, true, loop, fadeMs, ms);
    const std::vector<Sent> general = PlayFor(name, false, loop, fadeMs, ms);
    ASSERT_EQ(fast.size(), general.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
      ASSERT_EQ(fast[i].kind, general[i].kind) << "message " << i;
      ASSERT_EQ(fast[i].bytes, general[i].bytes) << "message " << i;
      ASSERT_DOUBLE_EQ(fast[i].ms, general[i].ms) << "message " << i;
    }
  }
};

using Kind = kvplatform::MidiRecord::Kind;

TEST_F(MidiFixture, BatchedMessagesKeepTheirPlaceAroundSysexAndTheStop) {
  // All in one tick: two notes, a system-exclusive message, a note, then the end cue stops.
  LoadSong(Song(0, 96,
                {Cat({NoteOn(96, 0, 60), NoteOn(0, 0, 61), Raw(0, {0xF0, 0x03, 0x7E, 0x01, 0xF7}),
                      NoteOn(0, 0, 62), Cue(0, "end"), NoteOn(0, 0, 63), Eot(0)})}));
  Start(false);
  Advance(2000);
  std::vector<std::pair<Kind, int>> seen;  // kind, and the key of a note
  for (const Sent& s : Log()) seen.emplace_back(s.kind, s.kind == Kind::Short ? s.bytes[1] : 0);
  EXPECT_EQ(seen, (std::vector<std::pair<Kind, int>>{{Kind::Short, 60},
                                                     {Kind::Short, 61},
                                                     {Kind::Long, 0},
                                                     {Kind::Short, 62},
                                                     {Kind::Reset, 0}}));
}

TEST_F(MidiFixture, ATickWithMoreMessagesThanOneBatchSendsThemAllInOrder) {
  Bytes notes;
  for (int n = 0; n < 3000; ++n)
    notes = Cat({notes, NoteOn(0, 0, static_cast<std::uint8_t>(n % 128))});
  LoadSong(Song(0, 96, {Cat({notes, Eot(0)})}));
  Start(false);
  Advance(20);
  const std::vector<int> keys = NoteOnKeys(Log());
  ASSERT_EQ(keys.size(), 3000u);
  for (int n = 0; n < 3000; ++n) ASSERT_EQ(keys[n], n % 128) << "note " << n;
}

// Track bytes that are mostly events, with every irregularity the reader must survive: running
// status with and without a status before it, system bytes as statuses, long deltas, meta and
// system-exclusive events (cue points among them), and anything at all at the end.
// A short track loops many times within a test's playing time.
Bytes RandomTrack(std::mt19937& random, bool shortTrack) {
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  auto byte = [&](std::uint32_t below) { return static_cast<std::uint8_t>(pick(below)); };
  auto from = [&](std::uint8_t first, std::uint32_t count) {
    return static_cast<std::uint8_t>(first + pick(count));
  };
  Bytes out;
  auto add = [&](const Bytes& event) { out = Cat({out, event}); };
  const std::uint32_t events = 1 + pick(shortTrack ? 12 : 120);
  for (std::uint32_t e = 0; e < events; ++e) {
    const std::uint32_t delta = !shortTrack && pick(8) == 0 ? pick(3000) : pick(4);
    switch (pick(12)) {
      case 0: add(Raw(delta, {byte(0x80), byte(0x80)})); break;      // running status
      case 1: add(Raw(delta, {from(0xC0, 32), byte(0x80)})); break;  // program, pressure
      case 2: add(Raw(delta, {from(0xF1, 14), byte(0x80), byte(0x80)})); break;  // system bytes
      case 3:
        add(Raw(delta, {from(0xB0, 16), pick(2) ? std::uint8_t{7} : byte(128), byte(128)}));
        break;
      case 4: add(Raw(delta, {0xF0, 0x03, 0x7E, 0x01, 0xF7})); break;
      case 5: add(Cue(delta, pick(2) ? "repeat" : "end")); break;
      case 6: add(Tempo(delta, 200000 + pick(800000))); break;
      case 7: add(Meta(delta, 0x01, Text("text"))); break;
      default: add(Raw(delta, {from(0x80, 0x70), byte(0x80), byte(0x80)})); break;
    }
  }
  switch (pick(4)) {
    case 0: add(Eot(pick(10))); break;
    case 1:
      out.resize(out.size() - std::min<std::size_t>(out.size() - 1, 1 + pick(3)));
      break;                                // cut off
    case 2: add(Bytes{0x81, 0x80}); break;  // a delta cut off
    default: break;
  }
  return out;
}

TEST_F(FastTick, RandomSongsPlayTheSameOnBothPaths) {
  std::mt19937 random(2024);
  for (int song = 0; song < 200; ++song) {
    SCOPED_TRACE("song " + std::to_string(song));
    const std::uint16_t division = static_cast<std::uint16_t>(24 + random() % 1000);
    const std::string name = "random" + std::to_string(song);  // a name of its own: see LoadSong
    const bool shortSong = song % 4 < 2;
    LoadSong(Song(1, division,
                  {RandomTrack(random, shortSong), RandomTrack(random, shortSong),
                   RandomTrack(random, shortSong)}),
             name);
    const int fadeMs = song % 3 == 0 ? static_cast<int>(300 + random() % 900) : 0;
    midi.SetExactTempo(song % 2 == 0);  // both ways of holding the tempo
    ExpectSamePlayback(name, song % 4 != 3, fadeMs, 3000);
    if (HasFatalFailure()) return;
  }
}

TEST_F(FastTick, EdgesOfARunPlayTheSameOnBothPaths) {
  const std::vector<std::pair<const char*, Bytes>> songs{
      // The run reaches the end of the data, and the loop's first notes are due in that tick.
      {"endsAfterAChannelEvent",
       Song(0, 96, {Cat({NoteOn(0, 0, 60), NoteOn(0, 0, 61), NoteOn(5, 0, 62)})})},
      {"endsAfterRunningStatus", Song(0, 96, {Cat({NoteOn(0, 0, 60), Raw(3, {61, 100})})})},
      {"deltaAtTheEnd",
       Song(0, 96, {Cat({NoteOn(0, 0, 60), Raw(2, {0x91, 61, 100}), Bytes{0x00}})})},
      {"programChangeAtTheEnd", Song(0, 96, {Cat({NoteOn(1, 0, 60), Raw(0, {0xC0, 5})})})},
  };
  for (const auto& [label, bytes] : songs) {
    SCOPED_TRACE(label);
    LoadSong(bytes, label);
    ExpectSamePlayback(label, true, 0, 500);
    if (HasFatalFailure()) return;
  }
}

TEST_F(FastTick, CorpusPlaysTheSameOnBothPaths) {
  const auto suite = kvtest::CorpusSuite("midi");
  if (!suite) GTEST_SKIP() << kvtest::NoSuite("midi");
  const std::filesystem::path dir = *suite;
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".mid") continue;
    SCOPED_TRACE(entry.path().filename().string());
    try {
      midi.Load(entry.path().string());
    } catch (const KorvaneSystem::EKvMidi&) {
      continue;  // refused files are the loader tests' business
    }
    ExpectSamePlayback(entry.path().string(), true, 0, 5000);
    if (HasFatalFailure()) return;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace midi_test
