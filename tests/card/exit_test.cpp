// Leaving the card: Escape, File > Exit and the close button end it at once, also inside a fade
// or a wait; a No to the start notice ends it before the window shows. Each way out also stops
// the sequencer when the forms go.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "card/effects.h"
#include "card/exit.h"
#include "card/kestoCard.h"
#include "card/kestoUnit1.h"
#include "platform/core/clock.h"
#include "platform/midi/midiout.h"
#include "platform/ui/headless/script.h"
#include "platform/ui/version.h"
#include "platform/ui/winuser.h"
#include "tests/card/card_run.h"

namespace {

int NoteOnsSent() {
  const auto log = kvplatform::RecordedMidi();
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [](const kvplatform::MidiRecord& r) {
        return r.kind == kvplatform::MidiRecord::Kind::Short && (r.bytes[0] >> 4) == 9 &&
               r.bytes[2] > 0;
      }));
}

TEST(CardExit, EndsAtOnceFromAnyMoment) {
  struct Case {
    const char* what;
    std::uint32_t tick;
    void (*leave)(CardRun&, std::uint32_t);
    bool inFade;
  } cases[] = {
      {"Escape in the logo's fade to black", 3000,
       [](CardRun& r, std::uint32_t t) { r.Key(t, VK_ESCAPE); }, true},
      {"File > Exit while the mark glides", 1500,
       [](CardRun&, std::uint32_t t) { kvplatform::headless::MenuAt(t, "File/Exit"); }, false},
      {"the close button in a wait", 2100, [](CardRun& r, std::uint32_t t) { r.Close(t); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardRun run;
    bool busyBefore = false;
    run.At(c.tick - 1, [&] { busyBefore = EffectBusy; });
    c.leave(run, c.tick);
    EXPECT_EQ(run.Run(), 0);
    const std::uint32_t ended = GetTickCount();
    EXPECT_GE(ended, c.tick);
    EXPECT_LE(ended, c.tick + 3) << "within one pass of the wait loop";
    EXPECT_EQ(busyBefore, c.inFade);
    EXPECT_FALSE(EffectBusy);
    EXPECT_EQ(Form1->Stage(), 0);
    // On the way out the forms go, and with them the tune: the output is reset and falls silent.
    kesto::ShutDown();
    const int sent = NoteOnsSent();
    EXPECT_GT(sent, 0);
    EXPECT_EQ(kvplatform::RecordedMidi().back().kind, kvplatform::MidiRecord::Kind::Reset);
    kvplatform::AdvanceVirtualMs(2000);
    EXPECT_EQ(NoteOnsSent(), sent);
  }
}

TEST(CardExit, EscapeDuringTheDrawOfColours) {
  CardRun run;
  run.Key(5000, VK_RETURN);
  run.Key(8000, VK_RETURN);
  run.Key(59000, VK_RETURN);
  int visibleAtEnd = 0;
  run.Key(63250, VK_ESCAPE);  // the draw began at 62000: three tiles are gone
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(Form1->Stage(), 4);
  for (TImage* t : Form1->ColorTiles()) visibleAtEnd += t->Visible();
  EXPECT_EQ(visibleAtEnd, 7);
  EXPECT_LE(GetTickCount(), 63253u);
}

TEST(CardExit, NoticeByPlatformAndNoEndsBeforeTheWindowShows) {
  struct Case {
    kvplatform::VersionPlatform platform;
    const char* notice;
  } cases[] = {{kvplatform::VersionPlatform::Nt, kesto::kNoticeNT},
               {kvplatform::VersionPlatform::Win9x, kesto::kNoticeOther}};
  for (const Case& c : cases) {
    CardRun run;
    kvplatform::OverrideVersionPlatform(c.platform);
    run.Answer(IDNO);
    EXPECT_EQ(run.Run(), 0);
    kvplatform::OverrideVersionPlatform(std::nullopt);
    const auto boxes = kvplatform::headless::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.notice);
    EXPECT_EQ(boxes[0].caption, "Ostrelle - N-VALTE");
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(Form1->Image1->Visible());
    EXPECT_EQ(NoteOnsSent(), 0) << "nothing played";
    EXPECT_LT(GetTickCount(), 5u);
  }
}

}  // namespace
