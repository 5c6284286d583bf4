// Card files: the reader's complaints, each with its line; the built-in card exported and played
// by the card player against the built-in card itself, frame for frame and message for message;
// and the example cards played and recorded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "card/cardfile/cardfile.h"
#include "card/cardfile/player.h"
#include "card/kestoCard.h"
#include "platform/audio/audio_output.h"
#include "platform/graphics/bitmap.h"
#include "platform/midi/midiout.h"
#include "platform/ui/capture.h"
#include "platform/ui/forms/application.h"
#include "platform/ui/forms/image.h"
#include "platform/ui/headless/script.h"
#include "platform/ui/winuser.h"
#include "tests/card/card_run.h"

namespace {

namespace fs = std::filesystem;
using kesto::cardfile::CardError;
using kesto::cardfile::ParseCard;

// A fresh folder for one test's files, removed afterwards.
class Folder {
 public:
  // The process id and the test's name make the path unique, so tests running side by side in
  // separate processes do not touch each other's files.
  Folder()
      : path_(fs::temp_directory_path() /
              ("kv-cardfile-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // Clears whatever an earlier run that died left under the same name; removing a path that does
    // not exist is no error.
    fs::remove_all(path_);
    // Creates the root and the card's folder in one call. The card sits one level down so that a
    // test can put a file in Root() that exists but lies outside the card's folder.
    fs::create_directories(path_ / "card");
  }
  ~Folder() { fs::remove_all(path_); }
  fs::path Card() const { return path_ / "card"; }
  fs::path Root() const { return path_; }
  void Write(const fs::path& path, std::string_view bytes) const {
    // The length comes from the view, so the many zero bytes in a std::string such as BmpHeader's
    // are written too; binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path path_;
};

// The header of a 24-bit BMP of the given size (enough for the reader, which looks only at it).
std::string BmpHeader(int width, int height) {
  // A 14-byte file header plus a 40-byte info header, with no pixels after them. Fields not set
  // below stay zero.
  std::string b(54, '\0');
  b[0] = 'B', b[1] = 'M';
  // Stores 32 bits with the low byte first, as BMP wants: a width of 480 (0x1E0) becomes E0 01 00
  // 00.
  auto put = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  // Offset 10 holds where the pixels would start, 14 the info header's size, 18 the width and 22
  // the height.
  put(10, 54), put(14, 40), put(18, static_cast<std::uint32_t>(width)),
      put(22, static_cast<std::uint32_t>(height));
  // One plane and 24 bits per pixel. Both are 16-bit fields whose high bytes are already zero.
  b[26] = 1, b[28] = 24;
  return b;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(CardFileReader, EachMistakeIsReportedWithItsLine) {
  Folder folder;
  folder.Write(folder.Card() / "pic.bmp", BmpHeader(480, 343));
  folder.Write(folder.Card() / "huge.bmp", BmpHeader(5000, 10));
  folder.Write(folder.Card() / "notes.txt", "just words");
  folder.Write(folder.Card() / "tune.mid", "MThd\0\0\0\6\0\0\0\1\1\xE0");
  folder.Write(folder.Root() / "outside.bmp", BmpHeader(10, 10));
  // The link's own name lies inside the card's folder while its target does not, so comparing
  // names alone would let it through; the reader has to follow the link.
  fs::create_symlink(folder.Root() / "outside.bmp", folder.Card() / "link.bmp");
  const std::string scene = "[[scene]]\n";
  struct Case {
    std::string text, expected;
  };
  // Each expected text starts at the colon after the path. The two cases that expect just ":1: "
  // pin the line and leave the wording open: an unclosed string, and a title whose byte C3 opens a
  // two-byte UTF-8 character that 28 cannot finish.
  const Case cases[] = {
      {"title = \"unfinished\n" + scene, ":1: "},
      {"titel = \"x\"\n" + scene, ":1: unknown key \"titel\" in the card"},
      {scene + "colour = \"#000000\"\nfade = 3\n", ":3: unknown key \"fade\" in [[scene]]"},
      {scene + "[[scene.caption]]\ntext = \"a\"\nvertikal = true\n",
       ":4: unknown key \"vertikal\" in a caption"},
      {scene + "[[scene.step]]\nwait = 10\nhold = 5\n",
       ":4: unknown key \"hold\" in a \"wait\" step"},
      {"width = \"wide\"\n" + scene, ":1: \"width\" must be a whole number"},
      {"\nwidth = 10\n" + scene, ":2: \"width\" must be from 64 to 1920"},
      {"colour = \"red\"\n" + scene, ":1: \"colour\" must be a colour such as \"#FFC020\""},
      {"title = \"no scenes\"\n", ":1: a card needs at least one [[scene]]"},
      {scene + "backdrop = \"missing.jpg\"\n", ":2: picture \"missing.jpg\" not found"},
      {scene + "backdrop = \"../outside.bmp\"\n",
       ":2: picture \"../outside.bmp\" lies outside the card's folder"},
      {scene + "backdrop = \"link.bmp\"\n",
       ":2: picture \"link.bmp\" lies outside the card's folder"},
      {scene + "backdrop = \"" + (folder.Card() / "pic.bmp").string() + "\"\n",
       ": name it relative to the card file's folder"},
      {scene + "backdrop = \"notes.txt\"\n",
       ":2: picture \"notes.txt\" is neither a BMP nor a JPEG picture"},
      {scene + "\nbackdrop = \"huge.bmp\"\n",
       ":3: picture \"huge.bmp\" is 5000 × 10 pixels; a picture may be at most 4096 × 4096"},
      {scene + "music = \"notes.txt\"\n",
       ":2: tune \"notes.txt\" is neither a Standard MIDI File nor a WAVE file"},
      {scene + "sound = \"tune.mid\"\n", ":2: sound \"tune.mid\" is not a WAVE file"},
      {Repeat(scene, 101), ":101: a card holds at most 100 scenes"},
      {scene + "[[scene.caption]]\ntext = \"" + std::string(2001, 'x') + "\"\n",
       ":3: \"text\" is longer than 2000 bytes"},
      {scene + "[[scene.step]]\nshow = \"ghost\"\n", ":3: no label or sprite named \"ghost\""},
      {scene + "[[scene.step]]\nwait = 1\nfill = \"#000000\"\n",
       ":2: a step does one thing: \"wait\" and \"fill\" stand in the same step"},
      {scene + "end = \"time\"\n", ":2: a scene that ends on \"time\" needs \"time\" (ms)"},
      {scene + "end = \"later\"\n", ":2: \"end\" is \"key\", \"time\", \"both\" or \"never\""},
      {"[[label]]\nname = \"a\"\n[[label]]\nname = \"a\"\n" + scene, ":4: \"a\" is named twice"},
      {scene + "[[scene.step]]\nmove = \"picture\"\nsteps = 2\n",
       ":3: no label or sprite named \"picture\""},
      {"title = \"\xC3\x28\"\n" + scene, ":1: "},
  };
  // No card.toml is written here: ParseCard gets the text directly, and the path serves to name
  // the card in messages and to find the pictures and tunes beside it.
  const std::string path = (folder.Card() / "card.toml").string();
  for (const Case& c : cases) {
    // Cut to 80 bytes because one case carries a caption of 2001 characters.
    SCOPED_TRACE(c.text.substr(0, 80));
    try {
      ParseCard(c.text, path);
      // Records the failure without leaving the loop, so the remaining cases are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const CardError& e) {
      const std::string what = e.what();
      // With a start position of 0, rfind can match only at the very beginning, which makes this a
      // "starts with" test.
      EXPECT_EQ(what.rfind(path + ":", 0), 0u) << what;
      // The search begins right after the path, so nothing in the path itself can satisfy it. It
      // looks for a part of the message, since some cases give only its start or its end.
      EXPECT_NE(what.find(c.expected, path.size()), std::string::npos) << what;
    }
  }
}

TEST(CardFileReader, AFileThatCannotBeReadIsNamed) {
  Folder folder;
  const std::string missing = (folder.Card() / "missing.toml").string();
  try {
    kesto::cardfile::ReadCard(missing);
    ADD_FAILURE() << "accepted";
  } catch (const CardError& e) {
    // The whole message is compared: the path and the system's own error text, with no line number
    // because no line was ever read.
    EXPECT_EQ(std::string(e.what()), missing + ": No such file or directory");
  }
}

TEST(CardFileReader, ReadsAShortCard) {
  Folder folder;
  folder.Write(folder.Card() / "pic.bmp", BmpHeader(480, 343));
  folder.Write(folder.Card() / "tune.mid", "MThd\0\0\0\6\0\0\0\1\1\xE0");
  const auto card = ParseCard(
      "title = \"Hi\"\nmusic = \"tune.mid\"\n[[scene]]\nbackdrop = \"pic.bmp\"\nfade_in = 1000\n"
      "caption = [{ text = \"Hello\", hold = 500 }, { text = \"縦\", vertical = true, fade_out = 800 }]\n",
      (folder.Card() / "card.toml").string());
  EXPECT_EQ(card.title, "Hi");
  ASSERT_EQ(card.scenes.size(), 1u);
  // The text declares no [[label]]; the two labels come from the two captions. ASSERT stops the
  // test here, before labels[1] is used.
  ASSERT_EQ(card.labels.size(), 2u);
  EXPECT_TRUE(card.labels[1].vertical);
  using kesto::cardfile::StepKind;
  std::vector<StepKind> kinds;
  for (const auto& s : card.scenes[0].steps) kinds.push_back(s.kind);
  // The short keys must unfold into this exact order. The first caption, without fade_out, closes
  // with Hide and Wait; the second, with fade_out, closes with Hide and Fade.
  const std::vector<StepKind> expected = {
      StepKind::Music, StepKind::Hide, StepKind::Backdrop, StepKind::Fade,  // tune, backdrop
      StepKind::Set,   StepKind::Show, StepKind::Wait,     StepKind::Stamp,
      StepKind::Hide,  StepKind::Wait,  // first
      StepKind::Set,   StepKind::Show, StepKind::Wait,     StepKind::Stamp,
      StepKind::Hide,  StepKind::Fade};  // second
  EXPECT_EQ(kinds, expected);
  // Step 3 is the backdrop's Fade; fade_in = 1000 gives it a delay of 100, a tenth of the whole.
  EXPECT_EQ(card.scenes[0].steps[3].delay, 100);
  // Step 10 is the Set of the second caption. The text names no font, so this one comes from
  // vertical = true; on Windows a leading @ selects the face with glyphs turned for vertical
  // writing.
  EXPECT_EQ(*card.scenes[0].steps[10].props.font, "@ＭＳ Ｐ明朝");
}

// What a run of a card showed and sent: a hash of the window every 100 ms and the MIDI log.
struct Show {
  // Entry i was taken at (i + 1) * 100 ms. Only hashes are kept, not the pictures.
  std::vector<std::size_t> frames;
  std::vector<kvplatform::MidiRecord> midi;
  // Stays empty when the program returns without throwing CardExit.
  std::optional<int> exit;
};

// Runs the program under one fixed script of captures and keys. Two programs can be compared only
// because both get this same script, so a change to it must apply to both runs.
Show Watch(const std::function<int()>& program) {
  Show show;
  CardRun run;
  auto frames = std::make_shared<std::vector<std::size_t>>();
  // Ticks 100 to 69900 give 699 captures; the last comes before the Escape at 70000.
  for (std::uint32_t tick = 100; tick < 70000; tick += 100)
    run.At(tick, [frames] {
      const auto frame = kvplatform::ui::CaptureWindow(Application->MainForm()->Handle());
      frames->push_back(std::hash<std::string_view>{}(
          std::string_view(reinterpret_cast<const char*>(frame.rgb.data()), frame.rgb.size())));
    });
  run.Key(6000, VK_RETURN);
  run.Key(9000, VK_SPACE);
  run.Key(60000, VK_RETURN);
  run.Key(70000, VK_ESCAPE);
  try {
    // The return value is dropped: the exit code is taken from the CardExit that the program
    // throws.
    program();
  } catch (const CardExit& e) {
    show.exit = e.code;
  }
  show.frames = *frames;
  show.midi = kvplatform::RecordedMidi();
  return show;
}

TEST(CardFilePlayer, TheExportedBuiltInCardPlaysAsTheBuiltInCard) {
  Folder folder;
  const std::string path = (folder.Card() / "builtin.toml").string();
  // The card goes out to text and comes back through the reader, so a detail lost in either
  // direction shows up as a differing frame or message.
  kesto::cardfile::ExportBuiltInCard(path);
  const auto card = kesto::cardfile::ReadCard(path);
  const Show builtIn = Watch([] {
    // Queues a Yes for the message box before WinMain starts; the run of the exported card gets no
    // such answer.
    kvplatform::headless::AnswerNextBox(IDYES);
    return WinMain();
  });
  const Show played = Watch([&card] { return kesto::cardfile::PlayCard(card); });
  EXPECT_EQ(builtIn.exit, std::optional<int>(0));
  EXPECT_EQ(played.exit, std::optional<int>(0));
  // One for each scheduled capture. A run that ended early would have fewer, and the loop below
  // relies on equal sizes.
  ASSERT_EQ(builtIn.frames.size(), 699u);
  ASSERT_EQ(played.frames.size(), builtIn.frames.size());
  // Stops at the first difference, which is the one that tells where the two runs part.
  for (std::size_t i = 0; i < builtIn.frames.size(); ++i)
    ASSERT_EQ(played.frames[i], builtIn.frames[i])
        << "the frames part at " << (i + 1) * 100 << " ms";
  ASSERT_EQ(played.midi.size(), builtIn.midi.size());
  // Keeps two empty or nearly empty logs from passing as equal.
  ASSERT_GT(builtIn.midi.size(), 1000u);
  for (std::size_t i = 0; i < builtIn.midi.size(); ++i) {
    ASSERT_EQ(played.midi[i].time, builtIn.midi[i].time) << "message " << i;
    ASSERT_EQ(played.midi[i].bytes, builtIn.midi[i].bytes) << "message " << i;
  }
}

// Pixels of exactly `colour` in the client area, and their bounding box.
struct Hits {
  // The starting values lie beyond any real pixel, so the first hit replaces all four. With a
  // count of 0 the box means nothing.
  int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Hits Find(std::uint32_t colour) {
  const auto frame = kvplatform::ui::CaptureWindow(Application->MainForm()->Handle());
  // The capture includes the menu bar. Rows are scanned from below it and its height is taken off,
  // so that y = 0 is the top of the client area.
  const int menu = Application->MainForm()->MenuBarHeight();
  Hits h;
  for (int y = menu; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if (frame.At(x, y) == colour) {
        ++h.count;
        // Both edges are inclusive: a single hit gives left equal to right.
        h.left = std::min(h.left, x), h.right = std::max(h.right, x);
        h.top = std::min(h.top, y - menu), h.bottom = std::max(h.bottom, y - menu);
      }
  return h;
}

// A mono 16-bit WAVE of `ms` milliseconds of a square wave at 22050 Hz.
std::string Wave(int ms) {
  // At two bytes a sample, 500 ms gives 11025 frames and 22050 bytes.
  const std::uint32_t frames = 22050u * static_cast<std::uint32_t>(ms) / 1000u, bytes = frames * 2;
  // The four dots hold the place of the RIFF size, which is filled in once the whole length is
  // known.
  std::string w = "RIFF....WAVEfmt ";
  auto put = [&w](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w += static_cast<char>(v >> (8 * i));
  };
  // The format chunk: 16 bytes long, PCM, one channel, 22050 samples and 44100 bytes a second, 2
  // bytes a frame, 16 bits a sample.
  put(16, 4), put(1, 2), put(1, 2), put(22050, 4), put(44100, 4), put(2, 2), put(16, 2);
  w += "data";
  put(bytes, 4);
  // The sign changes every 25 samples, so a full wave takes 50 and sounds at 441 Hz.
  for (std::uint32_t i = 0; i < frames; ++i)
    put((i / 25) % 2 ? 12000u : static_cast<std::uint16_t>(-12000), 2);
  // The RIFF size leaves out the first 8 bytes: for 500 ms, 44 + 22050 - 8 = 22086.
  const std::uint32_t riff = static_cast<std::uint32_t>(w.size() - 8);
  for (int i = 0; i < 4; ++i) w[4 + i] = static_cast<char>(riff >> (8 * i));
  return w;
}

// A card with WAVE music and a WAVE sound, over a picture smaller than the card: the sounds
// reach the audio output (silence before, sound after), and the picture stands centred on the
// card's colour.
TEST(CardFilePlayer, PlaysWaveFilesAndCentresASmallPicture) {
  Folder folder;
  {
    TBitmap small;
    small.SetPixelFormat(pf24bit);
    small.SetSize(100, 50);
    small.Canvas()->Brush()->SetColor(clRed);
    small.Canvas()->FillRect(TRect(0, 0, 100, 50));
    small.SaveToFile((folder.Card() / "small.bmp").string());
  }
  folder.Write(folder.Card() / "tune.wav", Wave(500));
  folder.Write(folder.Card() / "click.wav", Wave(100));
  // The first scene is silent for 500 ms, then plays the tune once and waits for the Return at
  // 1000; the second scene lasts 1000 ms, so the capture at 1500 falls inside it.
  folder.Write(
      folder.Card() / "card.toml",
      "colour = \"#0000FF\"\n[[scene]]\nstep = [{ wait = 500 }, { music = \"tune.wav\", loop = false }]\n"
      "[[scene]]\nbackdrop = \"small.bmp\"\nsound = \"click.wav\"\nend = \"time\"\ntime = 1000\n");
  const auto card = kesto::cardfile::ReadCard((folder.Card() / "card.toml").string());
  struct Loudness {
    std::mutex lock;
    double before = 0, after = 0;
  };
  auto loudness = std::make_shared<Loudness>();
  // The tap shares ownership of the totals, and the lock covers blocks that arrive on another
  // thread.
  kvplatform::SetAudioTap([loudness](const kvplatform::AudioBlock& b) {
    double sum = 0;
    // Two samples for each frame, hence twice the frame count.
    for (int i = 0; i < 2 * b.frames; ++i) sum += std::abs(b.samples[i]);
    std::lock_guard hold(loudness->lock);
    (b.startTime < std::chrono::milliseconds(450) ? loudness->before : loudness->after) += sum;
  });
  CardRun run;
  std::uint32_t corner = 0, centre = 0;
  run.Key(1000, VK_RETURN);
  run.At(1500, [&] {
    const auto frame = kvplatform::ui::CaptureWindow(Application->MainForm()->Handle());
    const int menu = Application->MainForm()->MenuBarHeight();
    // The point (240, 171) is the middle of a 480 × 343 area and must show the red picture; (5, 5)
    // is far outside a centred 100 × 50 picture and must show the card's blue.
    corner = frame.At(5, menu + 5), centre = frame.At(240, menu + 171);
  });
  std::optional<int> exit;
  try {
    kesto::cardfile::PlayCard(card);
  } catch (const CardExit& e) {
    exit = e.code;
  }
  // Takes the tap off so that it does not go on listening during later tests.
  kvplatform::SetAudioTap({});
  EXPECT_EQ(exit, std::optional<int>(0));  // the last scene's time ends the card
  // Fails if the capture at 1500 never ran, in which case both colours would still hold their
  // initial 0.
  EXPECT_EQ(run.ChecksNotRun(), 0);
  EXPECT_EQ(corner, 0x0000FFu);
  EXPECT_EQ(centre, 0xFF0000u);
  std::lock_guard hold(loudness->lock);
  // Exactly zero is required; the split at 450 ms leaves 50 ms before the tune is due.
  EXPECT_EQ(loudness->before, 0);
  EXPECT_GT(loudness->after, 1000);
}

std::string Example(const char* name) {
  return std::string(KV_CARD_EXAMPLES_DIR) + "/" + name + "/card.toml";
}

// The New Year example: the greeting written top to bottom over the dimmed sunrise, then the
// draw leaves one ball of ten and names it; the tune loops throughout.
TEST(CardFileExamples, TheNewYearCardWritesItsGreetingVerticallyAndDrawsOneColour) {
  const auto card = kesto::cardfile::ReadCard(Example("newyear-2027"));
  CardRun run;
  Hits greeting, year;
  // Tells a count that never ran (-1) from one that found no ball (0).
  int balls = -1;
  run.At(10000, [&] {
    greeting = Find(0xFF0080);
    year = Find(0x80FFFF);
  });
  run.Key(12000, VK_RETURN);
  run.At(19000, [&] {
    balls = 0;
    TCustomForm* form = Application->MainForm();
    // A ball is recognised as a visible image 48 pixels wide, so another image of that width in
    // the card would be counted as well.
    for (int i = 0; i < form->ControlCount(); ++i)
      if (auto* image = dynamic_cast<TImage*>(form->Controls(i));
          image && image->Visible() && image->Width() == 48)
        ++balls;
  });
  run.Key(19500, VK_ESCAPE);
  std::optional<int> exit;
  try {
    kesto::cardfile::PlayCard(card);
  } catch (const CardExit& e) {
    exit = e.code;
  }
  EXPECT_EQ(exit, std::optional<int>(0));
  EXPECT_EQ(run.ChecksNotRun(), 0);
  EXPECT_GT(greeting.count, 200);
  // Text running downwards makes a tall box: one 40 pixels wide must be more than 120 high. The
  // year is tested the other way round, as a horizontal line.
  EXPECT_GT(greeting.bottom - greeting.top,
            3 * (greeting.right - greeting.left));  // columns, not lines
  EXPECT_GE(greeting.left, 390);
  EXPECT_GT(year.count, 100);
  EXPECT_GT(year.right - year.left, 3 * (year.bottom - year.top));
  EXPECT_EQ(balls, 1);
  int loops = 0;
  // Counts note-ons, not repeats of the tune. A note-on with velocity 0 is a note-off in MIDI and
  // is left out.
  for (const auto& r : kvplatform::RecordedMidi())
    if (r.kind == kvplatform::MidiRecord::Kind::Short && (r.bytes[0] & 0xF0) == 0x90 &&
        r.bytes[2] > 0)
      ++loops;
  EXPECT_GT(loops, 50);
}

}  // namespace
