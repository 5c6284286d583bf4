// The whole card, headless on the virtual clock: Yes to the notice, Enter after each scene, the
// picture and the stage looked at in chosen moments of each scene, and the MIDI log through the
// recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card/kestoUnit1.h"
#include "card/pieces.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/jpeg.h"
#include "platform/midi/midiout.h"
#include "platform/ui/winuser.h"
#include "tests/card/card_run.h"

namespace {

using kvplatform::ui::RgbImage;

constexpr std::uint32_t kMint = 0x75DEAD;

// 0xRRGGBB of a 24-bit bitmap's pixel.
std::uint32_t BitmapPixel(TBitmap& b, int x, int y) {
  const std::uint8_t* p = b.ScanLine(y) + 3 * x;
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// How wide `text` is in a control's font.
int TextWidthIn(TCustomLabel* label, const std::string& text) {
  TCanvas measure;
  measure.Font()->Assign(*label->Font());
  return measure.TextWidth(text);
}

std::unique_ptr<TBitmap> Resource24(const char* name) {
  auto b = std::make_unique<TBitmap>();
  b->LoadFromResourceName(name);
  b->SetPixelFormat(pf24bit);
  return b;
}

// Pixels of exactly `colour` inside and outside a rectangle of the client area.
struct ColourCount {
  int inside = 0, outside = 0;
  TRect box;  // bounding box of the hits inside
};

std::uint8_t Dimmed(std::uint8_t p) {
  for (int percent : {90, 80, 70, 65})
    p = static_cast<std::uint8_t>(static_cast<int>(p * (percent * 0.01L)));
  return p;
}

struct NoteOn {
  double ms;
  int channel, key;
};
std::vector<NoteOn> NoteOns(const std::vector<kvplatform::MidiRecord>& log) {
  std::vector<NoteOn> out;
  for (const auto& r : log)
    if (r.kind == kvplatform::MidiRecord::Kind::Short && (r.bytes[0] >> 4) == 9 && r.bytes[2] > 0)
      out.push_back({r.time.count() / 1e6, r.bytes[0] & 15, r.bytes[1]});
  return out;
}
// Time of the first program change to `program` on channel 0, or -1.
double ProgramChangeAt(const std::vector<kvplatform::MidiRecord>& log, int program) {
  for (const auto& r : log)
    if (r.kind == kvplatform::MidiRecord::Kind::Short && r.bytes[0] == 0xC0 &&
        r.bytes[1] == program)
      return r.time.count() / 1e6;
  return -1;
}

// What the card showed at one moment of the run: the picture and the controls' state.
struct Moment {
  RgbImage frame;
  int menuBar = 0;  // rows of the frame above the client area
  int stage = -1;
  int markLeft = 0, markTop = 0;
  bool markVisible = false;
  bool promptVisible = false, textVisible = false, tateVisible = false, signatureVisible = false;
  int promptLeft = 0, promptWidth = 0;
  std::string promptCaption, textFont, signatureCaption;
  int textFontHeight = 0, headingWidth = 0;
  int signatureWidth = 0, signatureTextWidth = 0, signaturePrefixWidth = 0;
  std::array<bool, 10> tilesVisible{};
};

// The colour (0xRRGGBB) of a client pixel of the moment's picture.
std::uint32_t Pixel(const Moment& m, int x, int y) { return m.frame.At(x, y + m.menuBar); }

ColourCount CountColour(const Moment& m, std::uint32_t colour, TRect area) {
  ColourCount c;
  c.box = TRect(10000, 10000, -1, -1);
  for (int y = 0; y < 343; ++y)
    for (int x = 0; x < 480; ++x) {
      if (Pixel(m, x, y) != colour) continue;
      if (area.Contains(x, y)) {
        ++c.inside;
        c.box = TRect(std::min(c.box.Left, x), std::min(c.box.Top, y), std::max(c.box.Right, x + 1),
                      std::max(c.box.Bottom, y + 1));
      } else {
        ++c.outside;
      }
    }
  return c;
}

Moment Observe() {
  Moment m;
  m.frame = CardRun::Frame();
  m.menuBar = Form1->MenuBarHeight();
  m.stage = Form1->Stage();
  m.markLeft = Form1->Image3->Left();
  m.markTop = Form1->Image3->Top();
  m.markVisible = Form1->Image3->Visible();
  m.promptVisible = Form1->Label2->Visible();
  m.promptLeft = Form1->Label2->Left();
  m.promptWidth = Form1->Label2->Width();
  m.promptCaption = Form1->Label2->Caption();
  m.textVisible = Form1->Label1->Visible();
  m.textFont = Form1->Label1->Font()->Name();
  m.textFontHeight = Form1->Label1->Font()->Height();
  m.headingWidth = TextWidthIn(Form1->Label1, "あなたの今年の幸運色は");
  m.tateVisible = Form1->TateLabel1->Visible();
  m.signatureVisible = Form1->Label3->Visible();
  m.signatureCaption = Form1->Label3->Caption();
  m.signatureWidth = Form1->Label3->Width();
  m.signatureTextWidth = TextWidthIn(Form1->Label3, "2002 N-VALTE");
  m.signaturePrefixWidth = TextWidthIn(Form1->Label3, "2002 N-VAL");
  const auto tiles = Form1->ColorTiles();
  for (std::size_t k = 0; k < tiles.size(); ++k) m.tilesVisible[k] = tiles[k]->Visible();
  return m;
}

// The whole card, run once for all the scene tests below: Yes to the notice, Enter after each
// scene (and a key while a scene runs, and after the last has started), the card watched at
// chosen moments, Escape at the end; each test then looks at its scene's moments.
class CardScenes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CardRun run;
    for (std::uint32_t tick :
         {950u, 2150u, 5000u, 6500u, 8500u, 17000u, 50500u, 57000u, 59500u, 62500u, 69000u})
      run.At(tick, [tick] { moments_[tick] = Observe(); });
    run.Key(2000, VK_RETURN);  // during scene 1: ignored, and not kept for later
    run.Key(6000, VK_RETURN);
    run.Key(9000, VK_SPACE);
    run.Key(60000, VK_RETURN);
    run.Key(64000, VK_RETURN);  // after the last scene has started: nothing
    run.Key(70000, VK_ESCAPE);
    exit_ = run.Run();
    midi_ = kvplatform::RecordedMidi();
  }

  // The moment at `tick`; the test fails when the card ended before it.
  static const Moment* At(std::uint32_t tick) {
    const auto it = moments_.find(tick);
    if (it == moments_.end()) {
      ADD_FAILURE() << "the card never reached " << tick << " ms";
      return nullptr;
    }
    return &it->second;
  }

  inline static std::map<std::uint32_t, Moment> moments_;
  inline static std::vector<kvplatform::MidiRecord> midi_;
  inline static std::optional<int> exit_;
};

TEST_F(CardScenes, LogoFadesInAndTheMarkGlidesToRest) {
  // The logo, fully faded in, sits at 24, 76 on mint.
  if (const Moment* m = At(950)) {
    auto logo = Resource24("LOGO");
    int wrong = 0;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 432; ++x) wrong += Pixel(*m, 24 + x, 76 + y) != BitmapPixel(*logo, x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Pixel(*m, 5, 5), kMint);
    EXPECT_EQ(Pixel(*m, 470, 330), kMint);
  }
  // The mark has glided to rest at 385, 80, its mint showing the logo through; the Enter
  // pressed meanwhile changed nothing.
  if (const Moment* m = At(2150)) {
    EXPECT_EQ(m->markLeft, 385);
    EXPECT_EQ(m->markTop, 80);
    EXPECT_TRUE(m->markVisible);
    auto mark = Resource24("MARK");
    int teal = 0, wrong = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 45; ++x) {
        const std::uint32_t p = BitmapPixel(*mark, x, y);
        if (p == kMint) continue;
        teal += p == 0x008888;
        wrong += Pixel(*m, 385 + x, 80 + y) != p;
      }
    EXPECT_GT(teal, 500);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(m->stage, 0);
  }
}

TEST_F(CardScenes, StatementsInEnglishThenJapanese) {
  // The English statement stands in yellow on black; the prompt is live below it.
  if (const Moment* m = At(5000)) {
    EXPECT_EQ(m->stage, 1);
    EXPECT_TRUE(m->promptVisible);
    EXPECT_FALSE(m->textVisible);
    const ColourCount yellow = CountColour(*m, 0xFFFF00, TRect(24, 16, 461, 305));
    EXPECT_GT(yellow.inside, 1000);
    EXPECT_EQ(yellow.outside, 0);
  }
  if (const Moment* m = At(6500)) {
    EXPECT_EQ(m->stage, 0) << "at 6500 ms";
  }
  if (const Moment* m = At(8500)) {
    EXPECT_EQ(m->stage, 2);
    EXPECT_TRUE(m->textVisible);  // the Japanese statement is live, not stamped
    EXPECT_EQ(m->textFont, "ＭＳ Ｐ明朝");
  }
}

TEST_F(CardScenes, GreetingCaptionsBackdropAndVerticalGreetings) {
  // Caption 2 of the thirteen, "ねぇ？", in lime at 0, 200 during its hold.
  if (const Moment* m = At(17000)) {
    EXPECT_EQ(m->stage, 0);
    const ColourCount lime = CountColour(*m, 0x00FF00, TRect(0, 200, 200, 260));
    EXPECT_GT(lime.inside, 100);
    EXPECT_EQ(lime.outside, 0);
    EXPECT_LE(lime.box.Left, 8);
    EXPECT_LE(lime.box.Top, 212);
  }
  // The backdrop, dimmed in four steps to about a third.
  if (const Moment* m = At(50500)) {
    TJPEGImage jpeg;
    jpeg.LoadFromResourceName("LAND");
    TBitmap land;
    land.Assign(jpeg);
    land.SetPixelFormat(pf24bit);
    double shown = 0, original = 0;
    int wrong = 0;
    for (int y = 0; y < 343; y += 7)
      for (int x = 0; x < 480; x += 7) {
        const std::uint32_t p = BitmapPixel(land, x, y), s = Pixel(*m, x, y);
        for (int shift : {0, 8, 16}) {
          const std::uint8_t o = (p >> shift) & 0xFF, d = (s >> shift) & 0xFF;
          original += o;
          shown += d;
          wrong += d != Dimmed(o);
        }
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_NEAR(shown / original, 0.9 * 0.8 * 0.7 * 0.65, 0.02);
  }
  // The two vertical greetings and the signature, stamped into the picture.
  if (const Moment* m = At(57000)) {
    EXPECT_FALSE(m->tateVisible);
    EXPECT_FALSE(m->signatureVisible);
    for (TRect column : {TRect(360, 10, 420, 343), TRect(320, 50, 370, 343)}) {
      const ColourCount pink = CountColour(*m, 0xFF0080, column);
      EXPECT_GT(pink.inside, 100);
      EXPECT_GT(pink.box.Height(), 4 * pink.box.Width()) << "written top to bottom";
    }
    const ColourCount purple = CountColour(*m, 0x8000FF, TRect(30, 250, 230, 290));
    EXPECT_GT(purple.inside, 100);
    // The signature fits the box the form gives it, to its last letter.
    EXPECT_EQ(m->signatureCaption, "2002 N-VALTE");
    EXPECT_LE(m->signatureTextWidth, m->signatureWidth);
    EXPECT_GT(purple.box.Right, 30 + m->signaturePrefixWidth + 8) << "the T and E show";
  }
  if (const Moment* m = At(59500)) {
    EXPECT_EQ(m->stage, 3);
    EXPECT_TRUE(m->promptVisible);
    EXPECT_EQ(m->promptLeft, 30);
  }
}

TEST_F(CardScenes, LuckyColourDrawShowsOneBallAndItsName) {
  if (const Moment* m = At(62500)) {
    EXPECT_EQ(m->stage, 4);
    for (bool visible : m->tilesVisible) EXPECT_TRUE(visible);
  }
  // The draw is over: white, one ball, its name and the end line; the Enter after the last
  // scene had started changed nothing.
  if (const Moment* m = At(69000)) {
    EXPECT_EQ(m->stage, 4);
    const auto& tiles = m->tilesVisible;
    ASSERT_EQ(std::count(tiles.begin(), tiles.end(), true), 1);
    const int w = static_cast<int>(std::find(tiles.begin(), tiles.end(), true) - tiles.begin());
    EXPECT_EQ(m->signatureCaption, std::string(kColorNames[w]) + "です");
    EXPECT_EQ(m->promptCaption, "おわり(Press ESC)");
    for (int k = 0; k < 10; ++k) {
      const int cx = 80 + 48 * (k % 5) + 24, cy = 130 + 56 * (k / 5) + 25;
      if (k == w) EXPECT_NE(Pixel(*m, cx, cy), 0xFFFFFFu);
      else EXPECT_EQ(Pixel(*m, cx, cy), 0xFFFFFFu) << "tile " << k;
    }
    EXPECT_EQ(Pixel(*m, 470, 100), 0xFFFFFFu);
    // The heading stands on one line, and the end line inside the window.
    const ColourCount heading = CountColour(*m, 0xFF00FF, TRect(0, 0, 480, 130));
    EXPECT_GT(heading.inside, 500);
    EXPECT_LT(heading.box.Bottom, 10 + m->textFontHeight * -1 + 4);
    EXPECT_GT(heading.box.Right, 20 + m->headingWidth);
    EXPECT_LE(m->promptLeft + m->promptWidth, 480);
    EXPECT_GT(CountColour(*m, 0x000000, TRect(160, 250, 480, 300)).inside, 50);
    EXPECT_GT(CountColour(*m, 0x008080, TRect(240, 300, 480, 343)).inside, 20);
  }
  EXPECT_EQ(exit_, 0) << "Escape ends the card";
}

// The jingle from the start, the main tune from the end of scene 1, looping, still playing.
TEST_F(CardScenes, TuneFollowsTheJingleAndLoopsSeamlessly) {
  const double jingle = ProgramChangeAt(midi_, 56), tune = ProgramChangeAt(midi_, 77);
  EXPECT_GE(jingle, 0);
  EXPECT_LT(jingle, 100);
  EXPECT_NEAR(tune, 3910, 40);
  const auto& log = midi_;
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const kvplatform::MidiRecord& r) {
    const double ms = r.time.count() / 1e6;
    return r.kind == kvplatform::MidiRecord::Kind::Reset && ms > jingle && ms <= tune;
  })) << "loading the main tune silences the jingle";
  const std::vector<NoteOn> notes = NoteOns(midi_);
  const double beat = 631;
  auto melodyAt = [&](double ms, int key) {
    return std::any_of(notes.begin(), notes.end(), [&](const NoteOn& n) {
      return n.channel == 0 && n.key == key && std::fabs(n.ms - ms) < 25;
    });
  };
  EXPECT_TRUE(melodyAt(tune, 69));              // the pickup
  EXPECT_TRUE(melodyAt(tune + beat, 74));       // bar 1
  EXPECT_TRUE(melodyAt(tune + 61 * beat, 74));  // bar 1 again, the loop seamless
  EXPECT_FALSE(melodyAt(tune + 61 * beat, 69)) << "the pickup plays once";
  EXPECT_TRUE(
      std::any_of(notes.begin(), notes.end(), [](const NoteOn& n) { return n.ms > 68000; }));
}

}  // namespace

namespace {

// Everything one headless run shows and sends: the frames at fixed moments (also inside the
// fades and the draw of colours) and every MIDI message with its time.
struct RunTrace {
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> midi;
  std::optional<int> exit;
};

RunTrace TraceOneRun() {
  RunTrace trace;
  CardRun run;
  run.Key(6000, VK_RETURN);
  run.Key(9000, VK_RETURN);
  run.Key(60000, VK_RETURN);
  for (std::uint32_t tick :
       {500u, 950u, 4000u, 7500u, 20000u, 45000u, 59000u, 62000u, 64500u, 66000u, 69000u}) {
    run.At(tick, [&trace] { trace.frames.push_back(CardRun::Frame().rgb); });
  }
  run.Key(70000, VK_ESCAPE);
  trace.exit = run.Run();
  for (const auto& r : kvplatform::RecordedMidi()) {
    std::vector<std::uint8_t> message{static_cast<std::uint8_t>(r.kind)};
    message.insert(message.end(), r.bytes.begin(), r.bytes.end());
    trace.midi.emplace_back(r.time.count(), std::move(message));
  }
  return trace;
}

}  // namespace

// The virtual clock makes a headless run repeat exactly, the draw of colours included (the
// tests fix its seed, which is otherwise the real time).
TEST(Card, TwoHeadlessRunsShowAndPlayTheSame) {
  const RunTrace first = TraceOneRun();
  // Let a real second pass, so a draw seeded from the machine's time would come out differently.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const RunTrace second = TraceOneRun();
  EXPECT_EQ(first.exit, 0);
  EXPECT_EQ(second.exit, 0);
  ASSERT_EQ(first.frames.size(), 11u);
  ASSERT_EQ(second.frames.size(), first.frames.size());
  for (std::size_t i = 0; i < first.frames.size(); ++i) {
    EXPECT_TRUE(first.frames[i] == second.frames[i]) << "frame " << i << " differs";
  }
  EXPECT_GT(first.midi.size(), 1000u);
  EXPECT_TRUE(first.midi == second.midi) << "the MIDI logs differ";
}

// Outside the tests the draw is seeded from the real time, so every showing and recording
// draws anew; KORVANE_SEED fixes it when it holds a seed, and anything else falls back.
TEST(Card, TheDrawIsSeededFromTheRealTimeUnlessKorvaneSeedFixesIt) {
  const std::string kept = std::getenv("KORVANE_SEED") ? std::getenv("KORVANE_SEED") : "";
  const struct {
    const char* setting;           // nullptr: unset
    std::optional<unsigned> seed;  // nullopt: the time
  } cases[] = {{"42", 42u},
               {"0", 0u},
               {"4294967295", 4294967295u},
               {nullptr, std::nullopt},
               {"", std::nullopt},
               {"-1", std::nullopt},
               {"12x", std::nullopt},
               {"4294967296", std::nullopt},
               {"lucky", std::nullopt}};
  for (const auto& c : cases) {
    if (c.setting) setenv("KORVANE_SEED", c.setting, 1);
    else unsetenv("KORVANE_SEED");
    const auto before = static_cast<unsigned>(std::time(nullptr));
    const unsigned seed = kesto::DrawSeed();
    const auto after = static_cast<unsigned>(std::time(nullptr));
    if (c.seed) EXPECT_EQ(seed, *c.seed) << c.setting;
    else
      EXPECT_TRUE(seed >= before && seed <= after)
          << (c.setting ? c.setting : "unset") << ": " << seed;
  }
  setenv("KORVANE_SEED", kept.c_str(), 1);
}
