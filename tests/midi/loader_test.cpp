// Loading songs: what is accepted, what is refused with which message, and where songs come from.
#include <filesystem>
#include <fstream>

#include "korvane/base/kvmessages.h"
#include "midi_test_support.h"
#include "platform/core/failure.h"

namespace midi_test {
namespace {

namespace Msg = KorvaneSystem::Messages::Midi;
using KorvaneSystem::EKvMidi;

// Every EKvMidi message starts with the class's Prefix; a refused load adds the name asked for,
// while messages such as NotLoaded carry none, hence the empty default.
std::string Expected(const char* text, const std::string& name = "") {
  return std::string(EKvMidi::Prefix) + text + name;
}

// A track that plays one note and ends.
Bytes OneNote(std::uint8_t key) { return Cat({NoteOn(0, 0, key), Eot(10)}); }

// Track i plays key i, so the keys heard show which tracks were read and in which order. Keep
// count at 128 or below, since a MIDI key has seven bits.
Bytes ManyTracks(int count) {
  Bytes file = Header(1, static_cast<std::uint16_t>(count), 96);
  for (int i = 0; i < count; ++i) file = Cat({file, Track(OneNote(static_cast<std::uint8_t>(i)))});
  return file;
}

// At seven bits a byte, the ten length bytes hold 1 + 56 + 7 = 64 bits, which as a signed number
// is -12: exactly the size of this event with a one-byte delta (1 + 1 + 10). The four-byte limit
// stops the reading long before that.
const Bytes kOverlongSysex{0xF0, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x74};

struct LoadCase {
  // Becomes part of the test's name, so it must be unique within the table and hold only letters,
  // digits or underscores.
  const char* label;
  Bytes file;
  const char* error;       // nullptr: loads
  std::vector<int> notes;  // played when it loads
};

class LoadTable : public MidiFixture, public ::testing::WithParamInterface<LoadCase> {};

// A null error selects the playing half of the test; otherwise Load must throw, and the engine
// must then behave as if nothing were loaded.
TEST_P(LoadTable, LoadsOrRefusesWithItsMessage) {
  const LoadCase& c = GetParam();
  // Registers the bytes without loading them, so that the call to Load, and whatever it throws,
  // falls inside the checks below.
  resource = std::make_unique<kvplatform::OwnedResource>("MIDI", "case", c.file);
  if (!c.error) {
    ASSERT_NO_THROW(midi.Load("case"));
    EXPECT_TRUE(midi.Loaded());
    Start(false);
    // Ample for these songs: the longest ends 10 ticks in, about 52 ms at 96 ticks per beat and
    // 120 BPM.
    Advance(200);
    EXPECT_EQ(NoteOnKeys(Log()), c.notes);
    EXPECT_FALSE(midi.Playing()) << "the song ends by itself";
    // Guards against counting a cut-off quantity as time: the four bytes read in overlongDelta
    // give 0x200000 ticks, which would make the song about three hours long.
    EXPECT_LT(midi.LengthSeconds(), 1.0);
    return;
  }
  try {
    midi.Load("case");
    // FAIL returns from the test instead of throwing, so the catch below sees only what Load
    // throws.
    FAIL() << "loaded";
  } catch (const EKvMidi& e) {
    EXPECT_EQ(e.Message(), Expected(c.error, "case"));
  }
  EXPECT_FALSE(midi.Loaded());
  try {
    midi.Play(false);
    FAIL() << "played";
  } catch (const EKvMidi& e) {
    EXPECT_EQ(e.Message(), Expected(Msg::NotLoaded));
  }
}

// The keys 0 to n - 1 in order, as ManyTracks(n) plays them.
std::vector<int> Range(int n) {
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) v[i] = i;
  return v;
}

// The message depends on how far reading gets: a missing or cut MThd header gives BadFileHeader,
// anything but a whole MTrk header where one is due gives BadTrackHeader, and a track length
// greater than the bytes left gives BadFileData. Tracks without events still load and simply end
// without a note.
INSTANTIATE_TEST_SUITE_P(
    Smf, LoadTable,
    ::testing::Values(
        LoadCase{"format0", Song(0, 96, {OneNote(60)}), nullptr, {60}},
        LoadCase{
            "format1", Song(1, 96, {OneNote(60), OneNote(61), OneNote(62)}), nullptr, {60, 61, 62}},
        LoadCase{"format2", Song(2, 96, {OneNote(60)}), Msg::NotFormat0Or1, {}},
        // The 65th chunk is not even a track: it must not be read.
        LoadCase{"tracks65", Cat({ManyTracks(64), Chunk("XXXX", {1, 2, 3})}), nullptr, Range(64)},
        LoadCase{"emptyTrack", Song(0, 96, {Bytes{}}), nullptr, {}},
        LoadCase{"noTracks", Song(0, 96, {}), nullptr, {}},
        LoadCase{"headerLength8",
                 Cat({Header(0, 1, 96, 8), Track(OneNote(60))}),
                 Msg::BadTrackHeader,
                 {}},
        LoadCase{
            "foreignChunk",
            Cat({Header(1, 2, 96), Track(OneNote(60)), Chunk("XFIH", {0}), Track(OneNote(61))}),
            Msg::BadTrackHeader,
            {}},
        LoadCase{
            "missingTrack", Cat({Header(1, 2, 96), Track(OneNote(60))}), Msg::BadTrackHeader, {}},
        LoadCase{"cutTrackHeader",
                 Cat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0}}),
                 Msg::BadTrackHeader,
                 {}},
        LoadCase{"shortTrack",
                 Cat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k'}, Be32(100), OneNote(60)}),
                 Msg::BadFileData,
                 {}},
        // A length that nothing backs is refused before anything is allocated for it.
        LoadCase{"hugeTrack",
                 Cat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k'}, Be32(0xFFFFFFF0u), OneNote(60)}),
                 Msg::BadFileData,
                 {}},
        LoadCase{
            "shortHeader", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, Msg::BadFileHeader, {}},
        LoadCase{"notMidi",
                 Cat({Bytes{'R', 'I', 'F', 'F'}, Be32(6), Bytes(6, 0), Track(OneNote(60))}),
                 Msg::BadFileHeader,
                 {}},
        LoadCase{"empty", Bytes{}, Msg::BadFileHeader, {}},
        // A quantity runs at most four bytes: a longer one (here a system-exclusive length of ten
        // bytes, once read as a length that wrapped the position back to the start) ends the
        // track's data, with or without tempo events before it.
        LoadCase{"overlongSysexLength",
                 Song(0, 96, {Cat({NoteOn(0, 0, 60), Raw(0, kOverlongSysex), NoteOn(0, 0, 61)})}),
                 nullptr,
                 {60}},
        LoadCase{"overlongAfterTempo",
                 Song(0, 96, {Cat({Tempo(1, 500000), NoteOn(0, 0, 60), Raw(0, kOverlongSysex)})}),
                 nullptr,
                 {60}},
        LoadCase{"overlongDelta",
                 Song(0, 96,
                      {Cat({NoteOn(0, 0, 60), Bytes{0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 61, 1}})}),
                 nullptr,
                 {60}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MidiFixture, NameWithoutResourceOrFileIsRefused) {
  try {
    midi.Load("no such song.mid");
    FAIL();
  } catch (const EKvMidi& e) {
    EXPECT_EQ(e.Message(), Expected(Msg::LoadFailed, "no such song.mid"));
  }
}

// Keeps a file in the temporary directory for as long as the object lives, so it must outlive
// every Load that should find it.
class ScratchFile {
 public:
  ScratchFile(const std::string& leaf, const Bytes& bytes)
      : path_(std::filesystem::temp_directory_path() / leaf) {
    // The unnamed stream closes at the end of this statement, so the bytes are written out before
    // the constructor returns. Binary mode keeps line-end translation from altering them.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

TEST_F(MidiFixture, ResourceComesBeforeFileAndFileIsTheFallback) {
  // The process id keeps test runs going on at the same time from sharing, or removing, each
  // other's file.
  const ScratchFile file("kv_midi_test_" + std::to_string(::getpid()) + ".mid",
                         Song(0, 96, {OneNote(61)}));

  midi.Load(file.Path());
  Start(false);
  Advance(100);
  EXPECT_EQ(NoteOnKeys(Log()), std::vector<int>{61}) << "the file, when no resource has the name";

  // Resource names compare without regard to case: the upper-case resource wins over the file.
  std::string upper = file.Path();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char in a path can have.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  kvplatform::OwnedResource res("MIDI", upper, Song(0, 96, {OneNote(62)}));
  // Same path as before, with the file still in place: key 62 instead of 61 can come only from the
  // resource.
  midi.Load(file.Path());
  Start(false);
  Advance(100);
  EXPECT_EQ(NoteOnKeys(Log()), std::vector<int>{62});
}

TEST_F(MidiFixture, LoadStopsTheSongAndSilencesTheOutput) {
  // The end lies 960 ticks away, ten beats or 5 s at 120 BPM, so the song is still sounding when
  // the second load comes.
  LoadSong(Song(0, 96, {Cat({NoteOn(0, 0, 60), Eot(960)})}));
  Start(true);
  Advance(50);
  ASSERT_TRUE(midi.Playing());
  LoadSong(Song(0, 96, {OneNote(61)}), "other");
  EXPECT_FALSE(midi.Playing());
  ASSERT_FALSE(Log().empty());
  // Nothing is started after the second load, so the log ends with what stopping the first song
  // sent.
  EXPECT_EQ(Log().back().kind, kvplatform::MidiRecord::Kind::Reset);
}

}  // namespace
}  // namespace midi_test
