// The playback engine on the virtual clock: when events go out, in which order, and how loops,
// cue points, tempo changes, stops and rewinds behave.
#include <algorithm>
#include <cmath>
#include <map>

#include "korvane/base/kvmessages.h"
#include "midi_test_support.h"

namespace midi_test {
namespace {

namespace Msg = KorvaneSystem::Messages::Midi;
using Kind = kvplatform::MidiRecord::Kind;

TEST_F(MidiFixture, At95BpmAndDivision960EachTickPlays15Or16TicksAndBeatsDoNotDrift) {
  Bytes beats = Tempo(0, 631578);  // 95 BPM
  for (int n = 0; n < 60; ++n) beats = Cat({beats, NoteOn(n == 0 ? 0 : 960, 0, 60)});
  Bytes dense;  // one note per MIDI tick on another channel
  for (int n = 0; n < 400; ++n) dense = Cat({dense, NoteOn(1, 1, 70)});
  LoadSong(Song(1, 960, {Cat({beats, Eot(0)}), Cat({dense, Eot(0)})}));
  Start(false);
  Advance(40000);

  std::vector<double> beatTimes;
  std::map<long, int> denseNotesPerTick;
  for (const auto& s : Shorts()) {
    if (s.bytes[0] == 0x90) beatTimes.push_back(s.ms);
    if (s.bytes[0] == 0x91) ++denseNotesPerTick[std::lround(s.ms)];
  }
  ASSERT_EQ(beatTimes.size(), 60u);
  EXPECT_DOUBLE_EQ(beatTimes[0], 10.0) << "the first tick comes one period after Play";
  // A beat lasts 631 ms; each goes out within one tick of its time, with no drift over 37 s.
  for (std::size_t n = 1; n < beatTimes.size(); ++n)
    EXPECT_NEAR(beatTimes[n], 631.0 * n, 10.0) << "beat " << n;

  // The first tick still runs at the 120 BPM every load starts with; the tempo event it plays
  // counts from the next one.
  ASSERT_GT(denseNotesPerTick.size(), 20u);
  int total = 0, counted = 0;
  for (auto it = std::next(denseNotesPerTick.begin()); counted < 20; ++it, ++counted) {
    EXPECT_TRUE(it->second == 15 || it->second == 16) << it->second << " at " << it->first << " ms";
    total += it->second;
  }
  EXPECT_NEAR(total / 20.0, 15.2, 0.1);
}

TEST_F(MidiFixture, TempoChangeTakesEffectFromTheNextTick) {
  Bytes notes = Tempo(0, 1000000);  // 60 BPM, set in the first tick
  for (int n = 0; n < 6; ++n) notes = Cat({notes, NoteOn(1, 0, static_cast<std::uint8_t>(60 + n))});
  LoadSong(Song(0, 100, {Cat({notes, Eot(0)})}));
  Start(false);
  Advance(100);
  std::vector<double> times;
  for (const auto& s : Shorts()) times.push_back(s.ms);
  // First tick at 120 BPM: 100 × 10 / 500 = 2 MIDI ticks. Then 60 BPM: one per tick.
  EXPECT_EQ(times, (std::vector<double>{10, 10, 20, 30, 40, 50}));
  EXPECT_EQ(midi.Tempo(), 60);
}

TEST_F(MidiFixture, TempoIsHeldInWholeBeatsPerMinute) {
  // Microseconds per quarter note and the tempo they give, rounded down.
  for (const auto& [us, bpm] : std::vector<std::pair<std::uint32_t, int>>{
           {631578, 95}, {222222, 270}, {500001, 119}, {1000000, 60}}) {
    LoadSong(Song(0, 96, {Cat({Tempo(0, us), Eot(0)})}), "tempo" + std::to_string(us));
    Start(false);
    Advance(20);
    EXPECT_EQ(midi.Tempo(), bpm) << us << " us";
  }
}

struct EventCase {
  const char* label;
  Bytes events;
  std::vector<Bytes> shorts;
  std::vector<Bytes> longs;
};

class EventTable : public MidiFixture, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventTable, SendsWhatTheTrackHolds) {
  const EventCase& c = GetParam();
  LoadSong(Song(0, 96, {c.events}));
  Start(false);
  Advance(100);
  std::vector<Bytes> shorts, longs;
  for (const auto& s : Log()) {
    if (s.kind == Kind::Short) shorts.push_back(s.bytes);
    if (s.kind == Kind::Long) longs.push_back(s.bytes);
  }
  EXPECT_EQ(shorts, c.shorts);
  EXPECT_EQ(longs, c.longs);
  EXPECT_FALSE(midi.Playing());
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventTable,
    ::testing::Values(EventCase{"runningStatusAcrossMeta",
                                Cat({Raw(0, {0x90, 0x3C, 0x64}), Meta(0, 0x01, Text("abc")),
                                     Raw(0, {0x3D, 0x65}), Eot(0)}),
                                {{0x90, 0x3C, 0x64}, {0x90, 0x3D, 0x65}},
                                {}},
                      EventCase{"runningStatusAcrossSysex",
                                Cat({Raw(0, {0x92, 0x3C, 0x64}),
                                     Raw(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
                                     Raw(0, {0x3D, 0x65}), Eot(0)}),
                                {{0x92, 0x3C, 0x64}, {0x92, 0x3D, 0x65}},
                                {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}},
                      EventCase{"statusF7IsAChannelMessage",
                                Cat({Raw(0, {0xF7, 0x01, 0x02}), Eot(0)}),
                                {{0xF7, 0x01, 0x02}},
                                {}},
                      EventCase{"systemByteAndItsRunningStatus",
                                Cat({Raw(0, {0xF1, 0x05, 0x06}), Raw(0, {0x07, 0x08}), Eot(0)}),
                                {{0xF1, 0x05, 0x06}, {0xF1, 0x07, 0x08}},
                                {}},
                      EventCase{
                          "programChangeTakesOneByte",
                          Cat({Raw(0, {0xC3, 0x05}), Raw(0, {0x06}), Raw(0, {0xD3, 0x07}), Eot(0)}),
                          {{0xC3, 0x05, 0x00}, {0xC3, 0x06, 0x00}, {0xD3, 0x07, 0x00}},
                          {}},
                      EventCase{"noStatusYetSendsStatus0",
                                Cat({Raw(0, {0x3C, 0x40}), Eot(0)}),
                                {{0x00, 0x3C, 0x40}},
                                {}},
                      EventCase{"messageCutByTheEnd", Raw(0, {0x90, 0x3C}), {}, {}},
                      EventCase{"sysexLongerThanTheTrack", Raw(0, {0xF0, 0x7F, 0x7E}), {}, {}},
                      EventCase{"metaLongerThanTheTrack",
                                Cat({Raw(0, {0x90, 0x3C, 0x64}),
                                     Raw(0, {0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'})}),
                                {{0x90, 0x3C, 0x64}},
                                {}},
                      EventCase{"deltaCutByTheEnd",
                                Cat({Raw(0, {0x90, 0x3C, 0x64}), Bytes{0x81, 0x80}}),
                                {{0x90, 0x3C, 0x64}},
                                {}},
                      EventCase{"tempoOfZeroIsIgnored",
                                Cat({Tempo(0, 0), NoteOn(9, 0, 60), Eot(0)}),
                                {{0x90, 60, 100}},
                                {}},
                      EventCase{"tempoAboveOneBeatPerMillisecond",
                                Cat({Tempo(0, 1), NoteOn(96, 0, 60), Eot(0)}),
                                {{0x90, 60, 100}},
                                {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Track 0 loops between its cues; track 1 plays along and must jump back with it.
Bytes CueSong(const char* repeatText, const char* endText) {
  return Song(1, 96,
              {Cat({NoteOn(0, 0, 60), Cue(96, repeatText), NoteOn(0, 0, 61), NoteOn(96, 0, 62),
                    Cue(96, endText), NoteOn(0, 0, 63), Eot(96)}),
               Cat({NoteOn(0, 1, 70), NoteOn(96, 1, 71), NoteOn(96, 1, 72), Eot(200)})});
}

struct CueCase {
  const char* label;
  const char* repeatText;
  const char* endText;
  std::vector<int> firstKeys;  // with loop on
};

class CueTable : public MidiFixture, public ::testing::WithParamInterface<CueCase> {};

TEST_P(CueTable, LoopsBetweenTheCuePoints) {
  const CueCase& c = GetParam();
  LoadSong(CueSong(c.repeatText, c.endText));
  Start(true);
  Advance(4000);
  std::vector<int> keys = NoteOnKeys(Log());
  ASSERT_GE(keys.size(), c.firstKeys.size());
  keys.resize(c.firstKeys.size());
  EXPECT_EQ(keys, c.firstKeys);
  EXPECT_TRUE(midi.Playing());
}

INSTANTIATE_TEST_SUITE_P(
    Cues, CueTable,
    ::testing::Values(
        CueCase{"lowerCase", "repeat", "end", {60, 70, 61, 71, 62, 72, 61, 71, 62, 72, 61, 71}},
        CueCase{"capitals", "REPEAT", "END", {60, 70, 61, 71, 62, 72, 61, 71, 62, 72}},
        CueCase{"keywordWithMore",
                "Repeat here",
                "end of loop",
                {60, 70, 61, 71, 62, 72, 61, 71, 62, 72}},
        // "rep" is no keyword: the end cue jumps back to the very start.
        CueCase{"tooShortForRepeat", "rep", "end", {60, 70, 61, 71, 62, 72, 60, 70}}),
    [](const auto& info) { return std::string(info.param.label); });

// Division 100 at 120 BPM: two MIDI ticks a period, so an event at MIDI tick T goes out at 5T ms.
// Track 0 meets "repeat" at 500 ms, while track 1 is 50 ticks into the wait for its note 71.
struct CueTimingCase {
  const char* label;
  Bytes track0End;                            // what follows note 61 in track 0
  std::vector<std::pair<int, double>> notes;  // key and time, with loop on
};

class CueTiming : public MidiFixture, public ::testing::WithParamInterface<CueTimingCase> {};

TEST_P(CueTiming, TracksResumeWithTheirOwnWaitOrFromScratch) {
  LoadSong(Song(1, 100,
                {Cat({Cue(100, "repeat"), NoteOn(100, 0, 61), GetParam().track0End}),
                 Cat({NoteOn(50, 1, 70), NoteOn(100, 1, 71), NoteOn(100, 1, 72), Eot(30)})}));
  Start(true);
  Advance(2600);
  std::vector<std::pair<int, double>> notes;
  for (const Sent& s : Shorts())
    if ((s.bytes[0] & 0xF0) == 0x90) notes.emplace_back(s.bytes[1], s.ms);
  ASSERT_GE(notes.size(), GetParam().notes.size());
  notes.resize(GetParam().notes.size());
  EXPECT_EQ(notes, GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, CueTiming,
    ::testing::Values(
        // The end cue at 1500 ms puts every track back where "repeat" found it, with the ticks it
        // had waited then: note 71 comes 250 ms after the jump, as it came 250 ms after "repeat".
        CueTimingCase{
            "endCueRestoresTheWait",
            Cat({Cue(100, "end"), Eot(0)}),
            {{70, 250}, {71, 750}, {61, 1000}, {72, 1250}, {71, 1750}, {61, 2000}, {72, 2250}}},
        // The song's end at 1500 ms restarts every track at its loop point with nothing waited:
        // note 71 waits its whole 100 ticks again.
        CueTimingCase{"songEndWaitsAfresh",
                      Eot(100),
                      {{70, 250}, {71, 750}, {61, 1000}, {72, 1250}, {71, 1990}, {61, 2000}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MidiFixture, EndCueWithoutLoopStopsTheSongThere) {
  LoadSong(CueSong("repeat", "end"));
  Start(false);
  Advance(4000);
  EXPECT_EQ(NoteOnKeys(Log()), (std::vector<int>{60, 70, 61, 71, 62, 72}));
  EXPECT_FALSE(midi.Playing());
  EXPECT_EQ(Log().back().kind, Kind::Reset);
}

TEST_F(MidiFixture, StopInsideATickSendsNothingAfterTheReset) {
  // The end cue stops the song in the same tick in which track 1 has a note due.
  LoadSong(Song(
      1, 96, {Cat({Cue(96, "end"), Eot(0)}), Cat({NoteOn(0, 1, 69), NoteOn(96, 1, 70), Eot(96)})}));
  Start(false);
  Advance(2000);
  const auto log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().kind, Kind::Reset);
  EXPECT_EQ(NoteOnKeys(log), std::vector<int>{69});
}

TEST_F(MidiFixture, LoopedSongRestartsFromTheStartWithRunningStatusCleared) {
  LoadSong(Song(0, 96, {Cat({Raw(0, {0x3C, 0x40}), NoteOn(0, 0, 61), Eot(96)})}));
  Start(true);
  Advance(1600);
  const auto shorts = Shorts();
  ASSERT_GE(shorts.size(), 6u);
  for (std::size_t i = 0; i < 6; i += 2) {
    EXPECT_EQ(shorts[i].bytes, (Bytes{0x00, 0x3C, 0x40})) << "pass " << i / 2;
    EXPECT_EQ(shorts[i + 1].bytes, (Bytes{0x90, 61, 100}));
  }
  EXPECT_NEAR(shorts[2].ms - shorts[0].ms, 500, 10);  // 96 ticks at 120 BPM
  EXPECT_NEAR(shorts[4].ms - shorts[2].ms, 500, 10);
}

struct SpinCase {
  const char* label;
  Bytes events;
};

class ZeroLengthLoop : public MidiFixture, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(ZeroLengthLoop, DoesNotSpinInsideATick) {
  LoadSong(Song(0, 96, {GetParam().events}));
  Start(true);
  Advance(100);  // returns: no tick runs forever
  EXPECT_TRUE(midi.Playing());
  EXPECT_LE(Shorts().size(), 40u);  // at most a couple of passes per tick
  midi.Stop();
  EXPECT_FALSE(midi.Playing());
}

INSTANTIATE_TEST_SUITE_P(
    Loops, ZeroLengthLoop,
    ::testing::Values(SpinCase{"onlyEndOfTrack", Eot(0)},
                      SpinCase{"noteThenEnd", Cat({NoteOn(0, 0, 60), Eot(0)})},
                      SpinCase{"repeatThenEndCue",
                               Cat({Cue(0, "repeat"), NoteOn(0, 0, 60), Cue(0, "end"), Eot(0)})},
                      SpinCase{"endCueAtTheStart", Cat({NoteOn(0, 0, 60), Cue(0, "end"), Eot(0)})}),
    [](const auto& info) { return std::string(info.param.label); });

Bytes FourBeats() {
  return Song(
      0, 96,
      {Cat({NoteOn(0, 0, 60), NoteOn(96, 0, 61), NoteOn(96, 0, 62), NoteOn(96, 0, 63), Eot(96)})});
}

TEST_F(MidiFixture, StopThenPlayContinuesAndResetRewinds) {
  LoadSong(FourBeats());
  Start(false);
  Advance(700);  // beats at 10 and 510 ms
  midi.Stop();
  EXPECT_EQ(Log().back().kind, Kind::Reset);
  Advance(5000);
  midi.Play(false);
  Advance(1100);
  EXPECT_EQ(NoteOnKeys(Log()), (std::vector<int>{60, 61, 62, 63}));

  midi.Stop();
  midi.Reset(false);
  Start(false);
  Advance(100);
  EXPECT_EQ(NoteOnKeys(Log()), std::vector<int>{60});
}

TEST_F(MidiFixture, PlayWhilePlayingKeepsTheLoopFlag) {
  LoadSong(FourBeats());
  Start(false);
  Advance(100);
  midi.Play(true);
  Advance(3000);
  EXPECT_FALSE(midi.Playing()) << "still the first Play's loop flag: the song ended";
  EXPECT_EQ(NoteOnKeys(Log()), (std::vector<int>{60, 61, 62, 63}));
}

TEST_F(MidiFixture, ResetWhilePlayingIsRefused) {
  LoadSong(FourBeats());
  Start(false);
  try {
    midi.Reset(true);
    FAIL();
  } catch (const KorvaneSystem::EKvMidi& e) {
    EXPECT_EQ(e.Message(), std::string(KorvaneSystem::EKvMidi::Prefix) + Msg::ResetWhilePlaying);
  }
  EXPECT_TRUE(midi.Playing());
}

Bytes HeldNote(std::initializer_list<Bytes> before = {}) {
  Bytes events;
  for (const Bytes& b : before) events = Cat({events, b});
  return Song(0, 96, {Cat({events, NoteOn(0, 0, 60), Eot(96 * 20)})});
}

// The fade's control changes, per batch: time and the volume sent on each channel.
std::vector<std::pair<double, std::vector<int>>> FadeBatches(const std::vector<Sent>& shorts) {
  std::vector<std::pair<double, std::vector<int>>> batches;
  for (const auto& s : shorts) {
    if ((s.bytes[0] & 0xF0) != 0xB0 || s.bytes[1] != 7) continue;
    if (batches.empty() || batches.back().first != s.ms) batches.push_back({s.ms, {}});
    batches.back().second.push_back(s.bytes[2]);
  }
  return batches;
}

TEST_F(MidiFixture, FadeOutSendsFallingVolumesEvery16TicksThenStops) {
  LoadSong(HeldNote());
  Start(false);
  Advance(1000);
  const double fadeStart = 1000;
  midi.SetFadeOut(3000);  // 300 ticks
  Advance(2990);
  EXPECT_TRUE(midi.Playing());
  Advance(10);
  EXPECT_FALSE(midi.Playing());
  EXPECT_EQ(Log().back().kind, Kind::Reset);

  const auto batches = FadeBatches(Shorts());
  ASSERT_EQ(batches.size(), 300u / 16);
  // The first batch is at the first tick whose remaining count (300, 299, ...) is a multiple of
  // 16: the 13th, with 288 left.
  EXPECT_DOUBLE_EQ(batches[0].first, fadeStart + 130);
  for (std::size_t b = 0; b < batches.size(); ++b) {
    if (b > 0) {
      EXPECT_DOUBLE_EQ(batches[b].first - batches[b - 1].first, 160);
    }
    ASSERT_EQ(batches[b].second.size(), 16u);
    const double ticksDone = (batches[b].first - fadeStart) / 10 - 1;
    const double expected = 100.0 * (1.0 - ticksDone / 300.0);
    for (int v : batches[b].second) EXPECT_NEAR(v, expected, 1.0) << "batch " << b;
  }
}

TEST_F(MidiFixture, FadeStartsFromTheVolumeTheSongSetAndHoldsBackItsVolumeChanges) {
  LoadSong(Song(
      0, 96,
      {Cat({Raw(0, {0xB0, 7, 50}), NoteOn(0, 0, 60), Raw(96 * 2, {0xB0, 7, 90}), Eot(96 * 20)})}));
  Start(false);
  Advance(100);
  midi.SetFadeOut(1600);  // 160 ticks; the song's own change falls in the fade at 1 s
  Advance(1700);
  const auto batches = FadeBatches(Shorts());
  ASSERT_GE(batches.size(), 3u);
  // Before the fade: the song's own 50. Then channel 0 fades from 50 until the song's 90 is
  // recorded, and never jumps to an unscaled value.
  EXPECT_EQ(batches[0].second, std::vector<int>{50});
  EXPECT_NEAR(batches[1].second[0], 50, 1);
  for (std::size_t b = 1; b < batches.size(); ++b) {
    EXPECT_EQ(batches[b].second.size(), 16u);
    EXPECT_LE(batches[b].second[0], 90 * (1.0 - (b - 1) / 10.0) + 1);
    EXPECT_LE(batches[b].second[1], 100 * (1.0 - (b - 1) / 10.0) + 1);
  }
}

TEST_F(MidiFixture, ResetPutsTheChannelRecordsBack) {
  // The song turns channel 0 down to 50 half a second in; the fade after a rewind starts again
  // from the default 100 until the song gets there.
  LoadSong(Song(0, 96, {Cat({NoteOn(0, 0, 60), Raw(96, {0xB0, 7, 50}), Eot(96 * 20)})}));
  Start(false);
  Advance(1000);
  midi.Stop();
  midi.Reset(false);
  midi.SetFadeOut(3000);
  Start(false);
  Advance(200);
  const auto batches = FadeBatches(Shorts());
  ASSERT_FALSE(batches.empty());
  EXPECT_NEAR(batches[0].second[0], 100 * (1.0 - 12 / 300.0), 1.0);
}

TEST_F(MidiFixture, FadeShorterThanATickDoesNothing) {
  LoadSong(HeldNote());
  Start(false);
  midi.SetFadeOut(9);
  Advance(1000);
  EXPECT_TRUE(midi.Playing());
  EXPECT_TRUE(FadeBatches(Shorts()).empty());
}

TEST_F(MidiFixture, FadeSetWhileStoppedRunsWithTheNextPlayAndStopCancelsIt) {
  LoadSong(HeldNote());
  midi.SetFadeOut(200);
  Start(false);
  Advance(200);
  EXPECT_FALSE(midi.Playing());
  midi.SetFadeOut(200);
  midi.Stop();
  Start(false);
  Advance(400);
  EXPECT_TRUE(midi.Playing());
}

}  // namespace
}  // namespace midi_test

namespace midi_test {
namespace {

class ValueReader : public KorvaneMidiSystem::TKorvaneMidi {
 public:
  ValueReader() : TKorvaneMidi(nullptr) {}
  using TKorvaneMidi::CheckValue;
  using TKorvaneMidi::GetValue;
};

TEST(MidiValues, VariableLengthQuantitiesNeverReadPastTheTrack) {
  kvplatform::SetMidiOutput("null");
  kvplatform::OwnedResource song(
      "MIDI", "values",
      Song(0, 96, {Bytes{0x00, 0x81, 0x00, 0xFF, 0xFF, 0x7F, 0x81, 0x80, 0x80, 0x00, 0x81, 0x80}}));
  ValueReader reader;
  reader.Init();
  reader.Load("values");
  EXPECT_EQ(reader.CheckValue(0), 0u);
  EXPECT_EQ(reader.GetValue(0), 0u);
  EXPECT_EQ(reader.CheckValue(0), 128u) << "CheckValue does not move";
  EXPECT_EQ(reader.GetValue(0), 128u);
  EXPECT_EQ(reader.GetValue(0), 0x1FFFFFu);
  EXPECT_EQ(reader.GetValue(0), 0x200000u);
  // Cut off by the end of the track: what was read, and the position stays at the end.
  EXPECT_EQ(reader.GetValue(0), 128u);
  EXPECT_EQ(reader.GetValue(0), 0u);
  EXPECT_EQ(reader.CheckValue(0), 0u);
  // A fifth byte is not read: the quantity counts as reaching the end of the track.
  kvplatform::OwnedResource overlong("MIDI", "overlong",
                                     Song(0, 96, {Bytes{0x81, 0x80, 0x80, 0x80, 0x00, 0x00}}));
  reader.Load("overlong");
  EXPECT_EQ(reader.GetValue(0), 0x200000u);
  EXPECT_EQ(reader.CheckValue(0), 0u) << "nothing after it is read";
  EXPECT_EQ(reader.GetValue(0), 0u);
  kvplatform::SetMidiOutput("recorder");
}

}  // namespace
}  // namespace midi_test
