// The programs in tools/ as a user meets them: run as child processes with their command lines,
// checked by exit status and what they print; and the value readers they share.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/child_process.h"
#include "tests/midi/smf_builder.h"
#include "tools/common/cli.h"
#include "tools/common/playback.h"
#include "tools/common/run.h"

namespace {

namespace fs = std::filesystem;
using midi_test::Bytes;

// What one child run left behind. RunTool fills it once the wait is over; `seconds` is wall time
// from just before the fork, so it includes the time spent in the `during` callback.
struct Result {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out, err;
  double seconds = 0;
  bool timedOut = false;
};

// A file that cannot be opened gives an empty string rather than an error, so a test that expects
// content has to check for it.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Without a newline, find gives npos and substr returns the whole text; empty text stays empty.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// A scratch folder for one test, removed with it.
class Scratch : public kvtest::ScratchDir {
 public:
  Scratch() : ScratchDir("kvtools") {}
  // The stream is a temporary that dies at the end of its statement, so the bytes are flushed and
  // the file closed before the path is returned and a child opens it.
  fs::path Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(*this / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return *this / name;
  }
};

// Runs `args` (args[0] is the program's path) with `env` added to the environment; `during`, if
// given, is called with the child's process id once it runs. Gives up after `timeout`.
Result RunTool(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {},
               std::function<void(pid_t)> during = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(20),
               const std::string& limits = {}) {
  // Output goes to files, not pipes, so a child that prints a lot cannot block while the parent
  // only waits. The folder goes away on return, so both files have to be read before that.
  Scratch scratch;
  const fs::path out = scratch / "out", err = scratch / "err";
  // Taken before the fork: the deadline is this moment plus `timeout`, and any sleep inside
  // `during` uses up part of it.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // From here to the end of the block only the child runs. Descriptors 1 and 2 survive the exec,
    // so whatever the program prints lands in these files.
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    // Standard input is at its end from the start, so a program that reads it cannot wait for the
    // terminal of whoever runs the tests.
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    // The last argument 1 replaces an inherited value; variables not named in `env` stay as they
    // were. An empty value sets the variable to nothing, it does not remove it.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<std::string> command = args;
    // The shell applies the limits, then exec puts the program in its place under the same process
    // id, so signals and exit status still belong to the program. With limits "ulimit -v 307200",
    // args[0] becomes $0 and the rest "$@", which passes arguments with spaces unchanged.
    if (!limits.empty()) command = {"/bin/sh", "-c", limits + " && exec \"$0\" \"$@\""};
    if (!limits.empty()) command.insert(command.end(), args.begin(), args.end());
    // The child's branch has to end here; going on would run the parent's half a second time in
    // the child.
    kvtest::ExecOrExit(std::move(command));
  }
  // Called in the parent, before the wait begins, so a callback can sleep and then send a signal
  // to a child that has not been reaped yet.
  if (during) during(pid);
  Result r;
  const kvtest::ChildExit ended = kvtest::WaitForChild(pid, start + timeout);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = ended.status;
  r.timedOut = ended.timedOut;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// These serve as args[0] of RunTool, so each has to be a path that can be executed; CheckTable
// takes the file name out of it for its labels.
const std::string kMidiPlay = KV_KVMIDIPLAY;
const std::string kWavePlay = KV_KVWAVEPLAY;
const std::string kFormDemo = KV_FORMDEMO;
const std::string kDrawDemo = KV_DRAWDEMO;
const std::string kCard = KV_CARD;
const std::string kViewer = KV_KVXVIEW;

// One second of notes at 120 BPM, 96 ticks a beat.
Bytes ShortSong() {
  using namespace midi_test;
  Bytes notes;
  // The notes start at ticks 0, 24, 48 and 72, and the release of note 60 follows 96 ticks later
  // at 168. That is 1.75 beats or 0.875 s, the length the rendering test counts on.
  for (int n = 0; n < 4; ++n)
    notes = Cat({notes, NoteOn(n == 0 ? 0 : 24, 0, static_cast<std::uint8_t>(60 + n))});
  return Song(0, 96, {Cat({notes, Raw(96, {0x80, 60, 0}), Eot(0)})});
}

// A 16-bit mono WAVE file of `frames` frames of a quiet square wave.
Bytes Wave(std::uint32_t frames) {
  using midi_test::Cat;
  // WAVE stores numbers with the least significant byte first, whatever the byte order of the
  // machine.
  auto le32 = [](std::uint32_t v) {
    return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  };
  Bytes samples;
  for (std::uint32_t i = 0; i < frames; ++i) {
    // The sign flips every 50 frames, starting at -3000, so a full wave takes 100 frames, about
    // 220 Hz at a rate of 22050. The volume test relies on the amplitude of 3000.
    const std::int16_t v = (i / 50) % 2 ? 3000 : -3000;
    samples.push_back(static_cast<std::uint8_t>(v));
    samples.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  // After the chunk size of 16 come tag 1 (PCM), one channel, 22050 frames a second, 44100 bytes a
  // second, 2 bytes a frame and 16 bits. The rate and the byte rate have to change together.
  const Bytes fmt =
      Cat({{'f', 'm', 't', ' '}, le32(16), {1, 0, 1, 0}, le32(22050), le32(44100), {2, 0, 16, 0}});
  const Bytes data =
      Cat({{'d', 'a', 't', 'a'}, le32(static_cast<std::uint32_t>(samples.size())), samples});
  // The RIFF size leaves out its own first 8 bytes. For 100 frames: 4 for "WAVE", 24 for the
  // format chunk and 208 for the data chunk make 236, in a file of 244 bytes. Two bytes a frame
  // keep the data even, so no pad byte is needed.
  return Cat({{'R', 'I', 'F', 'F'},
              le32(static_cast<std::uint32_t>(4 + fmt.size() + data.size())),
              {'W', 'A', 'V', 'E'},
              fmt,
              data});
}

// One row of a table: a command line, the environment added for it, and what the program must
// answer.
struct LineCase {
  std::vector<std::string> args;  // after the program
  std::map<std::string, std::string> env;
  int status;
  std::string firstLine;  // of stdout when the status is 0, else of stderr
};

// Runs each row as its own process. The checks are EXPECTs, so one wrong row does not hide the
// rows after it.
void CheckTable(const std::string& program, const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    std::vector<std::string> args{program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string label = fs::path(program).filename().string();
    for (const std::string& a : c.args) label += " " + a;
    // Makes the label read like a shell line, such as "KORVANE_AUDIO=bogus kvmidiplay -o null
    // song.mid". Each variable is put in front of those before it.
    for (const auto& [k, v] : c.env) label = k + "=" + v + " " + label;
    const Result r = RunTool(args, c.env);
    EXPECT_FALSE(r.timedOut) << label;
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    // The expected status picks the stream, not the one received, so a program that fails
    // unexpectedly is compared by its stdout and shows its stderr through the status check above.
    EXPECT_EQ(FirstLine(c.status == 0 ? r.out : r.err), c.firstLine) << label;
  }
}

// The rows fix the split between the two failure codes: 2 for a command line that is wrong in
// itself, 1 for a failure once it was understood. A bad output name is therefore 2 after -o but 1
// in KORVANE_MIDI_OUT.
TEST(ToolCommandLines, KvmidiplayAnswersEachCommandLineWithItsStatusAndFirstLine) {
  Scratch s;
  const std::string song = s.Write("song.mid", ShortSong());
  // Joining an empty name adds a trailing slash, and the expected messages repeat the path in just
  // that spelling.
  const std::string dir = (s / "").string();
  const std::string missing = (s / "missing.mid").string();
  // Fourteen bytes, as many as the header chunk of a MIDI file, but with the wrong content, so the
  // refusal concerns what the file says and not its length.
  const std::string text = s.Write(
      "text.mid", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n', '\n'});
  CheckTable(
      kMidiPlay,
      {
          {{"--help"}, {}, 0, "usage: kvmidiplay [options] FILE.mid..."},
          {{"-h"}, {}, 0, "usage: kvmidiplay [options] FILE.mid..."},
          {{"--version"}, {}, 0, "kvmidiplay (Korvane) " + std::string(kvtools::Version())},
          {{}, {}, 2, "kvmidiplay: missing FILE.mid..."},
          {{"-x", song}, {}, 2, "kvmidiplay: unknown option '-x'"},
          {{"--loop=yes", song}, {}, 2, "kvmidiplay: option '--loop' takes no value"},
          {{song, "-t"}, {}, 2, "kvmidiplay: option '-t' needs a value (SEC)"},
          {{"-t", "abc", song}, {}, 2, "kvmidiplay: -t: 'abc' is not a number of seconds"},
          {{"-t", "2x", song}, {}, 2, "kvmidiplay: -t: '2x' is not a number of seconds"},
          {{"-t", "-5", song}, {}, 2, "kvmidiplay: -t: '-5' is not a number of seconds"},
          {{"-f", "x", song}, {}, 2, "kvmidiplay: -f: 'x' is not a number of seconds"},
          {{"--fade-ms", "x", song},
           {},
           2,
           "kvmidiplay: --fade-ms: 'x' is not a whole number from 0 to 86400000"},
          {{"--gain", "loud", song},
           {},
           2,
           "kvmidiplay: --gain: 'loud' is not a volume such as 80% or -6dB, at most +26dB"},
          {{"-o", "foo", song},
           {},
           2,
           "kvmidiplay: -o: 'foo' is not a MIDI output (synth, alsa:CLIENT:PORT or null)"},
          {{"-l", "-w", (s / "x.wav").string(), song},
           {},
           2,
           "kvmidiplay: -w with -l needs -t: a song in a loop never ends"},
          {{"-o", "null", "--gain", "50%", song},
           {},
           2,
           "kvmidiplay: --gain and --soundfont are for the soft synth (-o synth)"},
          {{"-o", "null", missing},
           {},
           1,
           "kvmidiplay: cannot load " + missing + ": No such file or directory"},
          {{"-o", "null", dir}, {}, 1, "kvmidiplay: cannot load " + dir + ": Is a directory"},
          // The library's message says what is wrong with a file that can be read.
          {{"-o", "null", text},
           {},
           1,
           "kvmidiplay: cannot load " + text +
               ": TKorvaneMidi エラー: ファイルヘッダが不正です。ファイル名：" + text},
          {{"--soundfont", missing, song},
           {},
           1,
           "kvmidiplay: SoundFont " + missing + ": No such file or directory"},
          {{"--soundfont", song, song},
           {},
           1,
           "kvmidiplay: SoundFont " + song + ": not a SoundFont (SF2) file"},
          {{song},
           {{"KORVANE_MIDI_OUT", "bogus"}},
           1,
           "kvmidiplay: KORVANE_MIDI_OUT=bogus: not a MIDI output (synth, alsa:CLIENT:PORT or null)"},
          {{song},
           {{"KORVANE_SOUNDFONT", "/nonexistent.sf2"}},
           1,
           "kvmidiplay: KORVANE_SOUNDFONT=/nonexistent.sf2: No such file or directory"},
          {{"-o", "null", song},
           {{"KORVANE_AUDIO", "bogus"}},
           1,
           "kvmidiplay: KORVANE_AUDIO=bogus: not an audio output (sdl, null or wav:FILE)"},
          {{"-o", "null", "-q", song}, {}, 0, ""},
      });
}

TEST(ToolCommandLines, KvwaveplayAnswersEachCommandLineWithItsStatusAndFirstLine) {
  Scratch s;
  // A tenth of a second of sound, which keeps the row that really plays it short.
  const std::string sound = s.Write("sound.wav", Wave(2205));
  const std::string dir = (s / "").string();
  const std::string missing = (s / "missing.wav").string();
  const std::string text = s.Write(
      "text.wav", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n', '\n'});
  // Here the volume stops at 100%, so '150%' is refused, while the --gain of kvmidiplay goes up to
  // +26dB. The last row also shows that a value starting with a dash, '-6dB', is taken as the
  // value of -v and not as an option.
  CheckTable(
      kWavePlay,
      {
          {{"--help"}, {}, 0, "usage: kvwaveplay [options] FILE.wav..."},
          {{"--version"}, {}, 0, "kvwaveplay (Korvane) " + std::string(kvtools::Version())},
          {{}, {}, 2, "kvwaveplay: missing FILE.wav..."},
          {{"--bogus", sound}, {}, 2, "kvwaveplay: unknown option '--bogus'"},
          {{"-v", "abc", sound},
           {},
           2,
           "kvwaveplay: -v: 'abc' is not a volume such as 50% or -6dB, at most 100%"},
          {{"-v", "150%", sound},
           {},
           2,
           "kvwaveplay: -v: '150%' is not a volume such as 50% or -6dB, at most 100%"},
          {{"--volume-cb", "-20000", sound},
           {},
           2,
           "kvwaveplay: --volume-cb: '-20000' is not a whole number from -10000 to 0"},
          {{"-f", "50", sound},
           {},
           2,
           "kvwaveplay: -f: '50' is not 0 or a rate from 100 to 100000"},
          {{"-t", "soon", sound}, {}, 2, "kvwaveplay: -t: 'soon' is not a number of seconds"},
          {{missing}, {}, 1, "kvwaveplay: cannot load " + missing + ": No such file or directory"},
          {{dir}, {}, 1, "kvwaveplay: cannot load " + dir + ": Is a directory"},
          {{text},
           {},
           1,
           "kvwaveplay: cannot load " + text +
               ": TKorvaneSoundBuffer エラー: RIFFフォーマットではありません。ファイル名：" + text},
          {{"-q", "-v", "-6dB", sound}, {}, 0, ""},
      });
}

TEST(ToolCommandLines, TheDemosShareTheConventions) {
  Scratch s;
  // The folder "missing" is never made, so the name has a valid video extension and still cannot
  // be created: status 1, where the '.txt' name below is status 2.
  const std::string unwritable = (s / "missing" / "demo.webm").string();
  CheckTable(
      kFormDemo,
      {
          {{"--help"}, {}, 0, "usage: formdemo [options]"},
          {{"--version"}, {}, 0, "formdemo (Korvane) " + std::string(kvtools::Version())},
          {{"-x"}, {}, 2, "formdemo: unknown option '-x'"},
          {{"extra"}, {}, 2, "formdemo: unexpected operand 'extra'"},
          {{"--screenshot"}, {}, 2, "formdemo: option '--screenshot' needs a value (FILE.png)"},
          // A recording that cannot be written is a failure after a right command line.
          {{"--record", unwritable},
           {},
           1,
           "formdemo: recording: cannot write " + unwritable + ": No such file or directory"},
          {{"--record", "demo.txt"},
           {},
           2,
           "recording: demo.txt: '.txt' is not a video file (use .mp4, .mkv, .webm, .gif or .webp)"},
          {{"--screenshot", (s / "missing" / "demo.png").string()},
           {{"KORVANE_VIDEO", "headless"}},
           1,
           "formdemo: cannot write " + (s / "missing" / "demo.png").string() +
               ": No such file or directory"},
      });
  CheckTable(kDrawDemo,
             {
                 {{"--help"}, {}, 0, "usage: drawdemo [options]"},
                 {{"--version"}, {}, 0, "drawdemo (Korvane) " + std::string(kvtools::Version())},
                 {{"--frames", "many"},
                  {},
                  2,
                  "drawdemo: --frames: 'many' is not a whole number from 1 to 1000000"},
                 {{"--transition", "fade"},
                  {},
                  2,
                  "drawdemo: --transition: 'fade' is not a transition (none, wave, blend or add)"},
             });
  // Never written, so the viewer fails at opening it; the row before it stops at the unknown
  // option and gives status 2.
  const std::string model = (s / "none.kvx").string();
  CheckTable(kViewer,
             {
                 {{"-x", model}, {}, 2, "kvxview: unknown option '-x'"},
                 {{model}, {}, 1, "kvxview: cannot load " + model + ": No such file or directory"},
                 {{(s / "").string()},
                  {},
                  1,
                  "kvxview: cannot load " + (s / "").string() + ": Is a directory"},
             });
}

// The card: a bad command line is status 2; a recording that cannot start is a failure after
// the command line was read, status 1, as for every other tool.
TEST(ToolCommandLines, TheCardTellsABadCommandLineFromARecordingThatCannotStart) {
  Scratch s;
  const std::string unwritable = (s / "missing" / "card.webm").string();
  const std::string missing = (s / "none.toml").string();
  // A regular file used below as if it were a folder: making "plain/card.toml" then fails with
  // "Not a directory".
  const std::string plain = s.Write("plain", Bytes{'x'});
  CheckTable(
      kCard,
      {
          {{"--version"}, {}, 0, "korvane-card (Korvane) " + std::string(kvtools::Version())},
          {{"--fps", "0"}, {}, 2, "korvane-card: --fps: '0' is not a whole number from 1 to 120"},
          {{"extra"}, {}, 2, "korvane-card: unexpected operand 'extra'"},
          {{"--record", unwritable},
           {},
           1,
           "korvane-card: recording: cannot write " + unwritable + ": No such file or directory"},
          {{"--record", "card.txt"},
           {},
           2,
           "korvane-card: recording: card.txt: '.txt' is not a video file (use .mp4, .mkv, .webm, "
           ".gif or .webp)"},
          {{"--card", missing}, {}, 1, "korvane-card: " + missing + ": No such file or directory"},
          {{"--export-card", plain + "/card.toml"},
           {},
           1,
           "korvane-card: cannot create " + plain + ": Not a directory"},
      });
  // Without any display the first line is the card's own, with no library's line before it.
  const Result r = RunTool({kCard}, {{"DISPLAY", ""},
                                     {"WAYLAND_DISPLAY", ""},
                                     {"XDG_RUNTIME_DIR", ""},
                                     {"KORVANE_MIDI_OUT", "null"}});
  EXPECT_EQ(r.status, 1) << r.err;
  // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
  // line may go on after it, but nothing may come before it.
  EXPECT_EQ(FirstLine(r.err).rfind("korvane-card: cannot open the display (DISPLAY is not set)", 0),
            0u)
      << r.err;
}

TEST(ToolCommandLines, UsageNamesTheProgramNotItsPath) {
  const Result r = RunTool({kMidiPlay, "--help"});
  // Needs a program path with a folder in it: an empty parent path would be found at position 0
  // and fail the test.
  EXPECT_EQ(r.out.find(fs::path(kMidiPlay).parent_path().string()), std::string::npos);
}

TEST(ToolValues, ReadersTakeWhatPeopleWriteAndNothingElse) {
  // The readers return an optional, so a value of 0 differs from a refusal; comparing an empty
  // optional with a number is simply unequal and fails the check.
  EXPECT_EQ(kvtools::ReadSeconds("2.5"), 2.5);
  EXPECT_EQ(kvtools::ReadSeconds("0"), 0.0);
  // Besides plain nonsense this covers text a C number parser would accept: infinity,
  // not-a-number, a value too large for a double, and a leading space.
  for (const char* bad : {"", "abc", "2x", "-5", "inf", "nan", "1e999", " 2"})
    EXPECT_FALSE(kvtools::ReadSeconds(bad)) << bad;
  // A leading plus sign is fine; 11 and -1 are well-formed numbers refused for lying outside 0 to
  // 10.
  EXPECT_EQ(kvtools::ReadInteger("+7", 0, 10), 7);
  for (const char* bad : {"", "11", "-1", "3.0", "7 "})
    EXPECT_FALSE(kvtools::ReadInteger(bad, 0, 10)) << bad;
  // A bare number is a percentage, so "100" is 1.0. Decibels give 10^(dB/20): -6 is 0.50119, +6 is
  // 1.99526 and -20 is 0.1. Case and a space before the unit do not matter.
  struct {
    const char* text;
    double factor;
  } volumes[] = {{"100", 1.0}, {"50%", 0.5},      {"50 %", 0.5},      {"0", 0.0},
                 {"0dB", 1.0}, {"-6dB", 0.50119}, {"+6 db", 1.99526}, {"-20DB", 0.1}};
  for (const auto& v : volumes) {
    const std::optional<double> got = kvtools::ReadVolume(v.text);
    // ASSERT and not EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(got) << v.text;
    EXPECT_NEAR(*got, v.factor, 1e-4) << v.text;
  }
  for (const char* bad : {"", "loud", "-5%", "dB", "6dBx", "50%%"})
    EXPECT_FALSE(kvtools::ReadVolume(bad)) << bad;
  // Fractions are cut off, not rounded: 65.9 s shows as 1:05. Hours appear when needed, 3723 being
  // 3600 + 120 + 3, and an infinite time shows as dashes.
  EXPECT_EQ(kvtools::FormatTime(65.9), "1:05");
  EXPECT_EQ(kvtools::FormatTime(3723), "1:02:03");
  EXPECT_EQ(kvtools::FormatTime(INFINITY), "--:--");
  // The first line is joined to the rest with ": ", the blank line vanishes and later lines follow
  // without a separator. The "cannot load" rows above expect library messages in this form.
  EXPECT_EQ(
      kvtools::OneLine("TKorvaneMidi エラー\n\nMIDIの読み込みに失敗しました。\nファイル名：a.mid"),
      "TKorvaneMidi エラー: MIDIの読み込みに失敗しました。ファイル名：a.mid");
}

}  // namespace

namespace {

// The samples of a 16-bit WAVE file written by the audio output: the bytes after "data" and its
// size field.
std::vector<std::int16_t> Samples(const fs::path& wav) {
  const std::string bytes = ReadAll(wav);
  std::vector<std::int16_t> out;
  // Takes the first "data" in the file as the chunk's id, so the text must not occur earlier in
  // the header. Without it the result is empty.
  const std::size_t data = bytes.find("data");
  if (data == std::string::npos) return out;
  // Starts after the 4-byte id and 4-byte size and runs to the end of the file without using the
  // size, so a chunk after the samples would be read as sound. The low byte is made unsigned
  // first: bytes B8 0B give 3000, but a signed B8 would fill the high bits with ones.
  for (std::size_t i = data + 8; i + 1 < bytes.size(); i += 2)
    out.push_back(
        static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | bytes[i + 1] << 8));
  return out;
}

TEST(Kvmidiplay, RendersSeveralSongsIntoOneFileAndStopsAtTheirEnds) {
  Scratch s;
  const std::string song = s.Write("song.mid", ShortSong());
  const fs::path wav = s / "out.wav";
  const Result r = RunTool({kMidiPlay, "-w", wav.string(), song, song});
  ASSERT_EQ(r.status, 0) << r.err;
  // RunTool sends stderr to a file, which is not a terminal, so even without -q nothing may appear
  // there.
  EXPECT_EQ(r.err, "") << "progress is for terminals only";
  const std::vector<std::int16_t> samples = Samples(wav);
  // Each song: 0.875 s of notes and the half second the released notes ring out.
  const double seconds = samples.size() / 2.0 / 44100.0;
  // The samples are stereo at 44100 Hz, hence the division above. Two songs of 1.375 s make 2.75
  // s.
  EXPECT_NEAR(seconds, 2 * (0.875 + 0.5), 0.03);
  int loud = 0;
  // Counts samples well above silence, so a file of the right length but without sound fails.
  for (std::int16_t v : samples) loud += std::abs(v) > 1000;
  EXPECT_GT(loud, 1000) << "the soft synth is heard";
  // A WAVE file that cannot be written whole fails the run.
  for (const std::string& target : {std::string("/dev/full"), (s / "").string()})
    EXPECT_EQ(RunTool({kMidiPlay, "-q", "-w", target, song}).status, 1) << target;
  // One that cannot be created is said once, in the player's words.
  const std::string unwritable = (s / "missing" / "out.wav").string();
  EXPECT_EQ(RunTool({kMidiPlay, "-q", "-w", unwritable, song}).err,
            "kvmidiplay: cannot write " + unwritable + ": No such file or directory\n");
}

TEST(Kvmidiplay, ASongThatNeverEndsNeedsATimeToBeRendered) {
  using namespace midi_test;
  Scratch s;
  // With a division of 0 a tick has no length in time, so the end-of-track 10 ticks on is never
  // reached.
  const std::string endless =
      s.Write("endless.mid", Song(0, 0, {Cat({NoteOn(0, 0, 60), Eot(10)})}));
  // The largest delta a MIDI file can hold: 268435455 ticks at 96 a beat and half a second a beat
  // are about 1398101 s, which is the 388:21:41 in the message below.
  const std::string late =
      s.Write("late.mid", Song(0, 96, {Cat({NoteOn(0, 0, 60), Eot(0x0FFFFFFF)})}));
  const fs::path wav = s / "out.wav";
  Result r = RunTool({kMidiPlay, "-o", "null", "-w", wav.string(), endless});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(FirstLine(r.err),
            "kvmidiplay: " + endless +
                ": the song never ends (its division is 0); give -t to render part of it");
  r = RunTool({kMidiPlay, "-o", "null", "-w", wav.string(), late});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      FirstLine(r.err),
      "kvmidiplay: " + late + ": the song ends only after 388:21:41; give -t to render part of it");
  r = RunTool({kMidiPlay, "-o", "null", "-t", "2", "-w", wav.string(), endless});
  EXPECT_EQ(r.status, 0) << r.err;
  // Half a second more than the 2 s asked for, the same tail the finished songs have.
  EXPECT_NEAR(Samples(wav).size() / 2.0 / 44100.0, 2.5, 0.05);
}

TEST(Kvmidiplay, StopSignalsEndItWhilePlayingAndWhileItWaits) {
  using namespace midi_test;
  Scratch s;
  Bytes notes;
  // One note a beat for 200 beats lasts 100 s, far beyond both the signal's delay and RunTool's 20
  // s timeout, so the song cannot end by itself first.
  for (int n = 0; n < 200; ++n) notes = Cat({notes, NoteOn(96, 0, 60)});
  const std::string song = s.Write("long.mid", Song(0, 96, {Cat({notes, Eot(0)})}));
  // Builds a `during` callback for RunTool; signal and delay are captured by value because the
  // callback outlives this call.
  auto after = [](int signal, int ms) {
    return [signal, ms](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      kill(pid, signal);
    };
  };
  Result r = RunTool({kMidiPlay, "-o", "null", song}, {}, after(SIGINT, 400));
  // 128 plus the signal's number: SIGINT is 2, and SIGTERM, 15, gives the 143 below.
  EXPECT_EQ(r.status, 130);
  EXPECT_LT(r.seconds, 3.0);
  r = RunTool({kMidiPlay, "-o", "null", song}, {}, after(SIGTERM, 400));
  EXPECT_EQ(r.status, 143);
  // A named pipe is no file to load: refused at once, nothing waits for a writer.
  const fs::path fifo = s / "pipe.mid";
  // Opening a pipe for reading normally blocks until a writer comes, and none does here. The 5 s
  // timeout turns such a hang into a failed check.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  r = RunTool({kMidiPlay, "-o", "null", fifo.string()}, {}, {}, std::chrono::seconds(5));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": not a regular file"), std::string::npos) << r.err;
  r = RunTool({kWavePlay, fifo.string()}, {}, {}, std::chrono::seconds(5));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
}

TEST(Kvwaveplay, PlaysSeveralFilesAndRendersThem) {
  Scratch s;
  // 11025 frames at 22050 Hz are half a second each; the output is stereo at 44100 Hz whatever the
  // inputs are.
  const std::string a = s.Write("a.wav", Wave(11025)), b = s.Write("b.wav", Wave(11025));
  const fs::path wav = s / "out.wav";
  const Result r = RunTool({kWavePlay, "-v", "50%", "-w", wav.string(), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::int16_t> samples = Samples(wav);
  // Two half seconds, each ended at the next 20 ms poll.
  EXPECT_NEAR(samples.size() / 2.0 / 44100.0, 1.0, 0.08);
  std::int16_t peak = 0;
  for (std::int16_t v : samples)
    peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(v)));
  // Half of the 3000 that Wave writes; the margin of 60 leaves room for the change of sample rate.
  EXPECT_NEAR(peak, 1500, 60) << "-v 50% halves the amplitude";
}

// A model of many records takes seconds to load; a stop signal meanwhile ends the viewer at once
// rather than after the load and its first frame.
TEST(Kvxview, AStopSignalWhileAModelLoadsEndsItAtOnce) {
  Scratch s;
  std::string obj;
  // Each record is a small triangle in a grid 100 wide and 200 high: number 12345 sits at x 45, y
  // 123. The face uses negative indices, which count back from the latest vertex, so no running
  // total is needed.
  for (int i = 0; i < 20000; ++i) {
    const std::string x = std::to_string(i % 100), y = std::to_string(i / 100);
    obj += "o n" + std::to_string(i) + "\nv " + x + " " + y + " 0\nv " + x + ".5 " + y + " 0\nv " +
           x + " " + y + ".5 0\nf -3 -2 -1\n";
  }
  const std::string model = s.Write("many.obj", Bytes(obj.begin(), obj.end()));
  // The model has to take longer than these 300 ms to load, or the signal arrives after the load
  // and the test no longer covers its case.
  const Result r = RunTool({kViewer, model}, {{"KORVANE_VIDEO", "headless"}}, [](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_LT(r.seconds, 2.0) << "the load ran on";
}

// The file of -w never costs what was there: an output that is one of the inputs (by any name)
// is refused before anything opens, and a run that fails (an input refused, a write that fails
// part-way, as on a full disk) leaves the path as it was and nothing beside it.
TEST(PlayerOutputs, AFailedRunLeavesWhatWasThere) {
  struct Player {
    std::string program, name, ext;
    Bytes input;
  };
  for (const Player& p : {Player{kMidiPlay, "kvmidiplay", ".mid", ShortSong()},
                          Player{kWavePlay, "kvwaveplay", ".wav", Wave(44100)}}) {
    SCOPED_TRACE(p.name);
    Scratch s;
    const std::string in = s.Write("in" + p.ext, p.input);
    const fs::path link = s / ("link" + p.ext);
    // A second name for the same file: comparing path strings would not notice that writing to it
    // destroys the input.
    fs::create_hard_link(in, link);
    for (const std::string& out : {in, link.string()}) {
      const Result r = RunTool({p.program, "-q", "-w", out, in});
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_EQ(FirstLine(r.err), p.name + ": -w: " + out + " is one of the inputs (" + in + ")");
      // The refusal has to come before the output is opened, since opening it for writing could
      // already have emptied the input.
      EXPECT_EQ(ReadAll(in), std::string(p.input.begin(), p.input.end()));
    }
    const std::string previous = s.Write("prev.wav", Bytes{'p', 'r', 'e', 'v'});
    // Given after a good input, so the run is refused for its second file and not its first.
    const std::string bad = s.Write("bad" + p.ext, Bytes{'n', 'o', 'n', 'e'});
    struct Case {
      const char* what;
      std::vector<std::string> inputs;
      // Ignoring SIGXFSZ survives the exec, so a write beyond the file size limit returns "File
      // too large" instead of killing the player. POSIX counts the 16 in blocks of 512 bytes, 8
      // KiB, which both rendered inputs exceed.
      std::string limits;
      // An empty text is found in anything, so the first case checks no message.
      std::string message;  // part of stderr
    } cases[] = {
        {"an input refused", {in, bad}, "", ""},
        {"a write that fails",
         {in},
         "trap '' XFSZ; ulimit -f 16",
         p.name + ": audio output \"wav:" + previous + "\": cannot write " + previous +
             ": File too large"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<std::string> args{p.program, "-q", "-w", previous};
      args.insert(args.end(), c.inputs.begin(), c.inputs.end());
      const Result r = RunTool(args, {}, {}, std::chrono::seconds(20), c.limits);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(ReadAll(previous), "prev");
      // A partly written output left in the folder would be a fifth entry. The captured output of
      // RunTool does not count, as it lies in a scratch folder of its own.
      int files = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(s / "")) ++files;
      EXPECT_EQ(files, 4) << "in, link, prev and bad only";
    }
  }
  Scratch s;
  const std::string in = s.Write("in.wav", Wave(100));
  // A valid rate is still refused together with -w, as a command line error with status 2.
  const Result r = RunTool({kWavePlay, "--rate", "22050", "-w", (s / "out.wav").string(), in});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(FirstLine(r.err),
            "kvwaveplay: --rate: a file of -w is written at 44100 Hz; leave --rate out");
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces sanitizers through macros, Clang through __has_feature. That test stands in an #if
// of its own because a preprocessor without __has_feature could not parse it on the #elif line.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(Kvmidiplay, RunningOutOfMemorySaysSoAndFails) {
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
  Scratch s;
  // A song of one 512 MB track, as a sparse file: the player gets 300 MB of address space.
  const fs::path big = s / "big.mid";
  // The track declares exactly the 512 MB that the file is then extended by, so its length is
  // consistent and memory is what runs out.
  const Bytes head = midi_test::Cat(
      {midi_test::Header(0, 1, 96), {'M', 'T', 'r', 'k'}, midi_test::Be32(512u << 20)});
  s.Write("big.mid", head);
  fs::resize_file(big, head.size() + (512u << 20));
  // The shell counts this limit in KiB: 307200 / 1024 = 300 MB, less than the track alone.
  const Result r = RunTool({kMidiPlay, "-o", "null", "-q", big.string()}, {}, {},
                           std::chrono::seconds(20), "ulimit -v 307200");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(FirstLine(r.err), "kvmidiplay: cannot load " + big.string() + ": out of memory");
}

}  // namespace
