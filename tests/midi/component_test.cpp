// The component's lifetime, its errors, the send primitives and the ready-made GS messages.
#include <functional>

#include "korvane/base/kvmessages.h"
#include "korvane/midi/kvmidi.h"
#include "midi_test_support.h"
#include "platform/core/diagnostics.h"
#include "platform/core/failure.h"

namespace midi_test {
namespace {

namespace Msg = KorvaneSystem::Messages::Midi;
using KorvaneMidiSystem::TKorvaneMidi;
using KorvaneSystem::EKvMidi;
using Kind = kvplatform::MidiRecord::Kind;

// An EKvMidi message is a fixed prefix plus the detail, so the tests compare the full text and not
// the detail alone.
std::string Text(const char* detail) { return std::string(EKvMidi::Prefix) + detail; }

// Picks the long messages out of the recorder's log in their recorded order, skipping other kinds
// such as Reset.
std::vector<Bytes> Longs() {
  std::vector<Bytes> out;
  for (const auto& r : kvplatform::RecordedMidi())
    if (r.kind == Kind::Long) out.push_back(r.bytes);
  return out;
}

struct GuardCase {
  const char* label;
  std::function<void(TKorvaneMidi&)> call;
};

// Does not build on MidiFixture, because these tests need a component on which Init has not been
// called.
class BeforeInit : public ::testing::TestWithParam<GuardCase> {};

TEST_P(BeforeInit, RaisesNotInitialised) {
  TKorvaneMidi midi(nullptr);
  // FAIL records the failure and returns without throwing, so the handler sees errors from the
  // call alone. An exception of another type leaves the test body and GoogleTest reports it as a
  // failure.
  try {
    GetParam().call(midi);
    FAIL() << "no error";
  } catch (const EKvMidi& e) {
    EXPECT_EQ(e.Message(), Text(Msg::NotInitialized));
  }
}

using KorvaneMidiSystem::gcChorus1;
using KorvaneMidiSystem::gdDelay1;
using KorvaneMidiSystem::grRoom1;
using KorvaneMidiSystem::mrGM;

// The label becomes part of the test name, so it must be unique and made of letters, digits or
// underscores. The calls that pass "x" must fail with the same text as the rest, so the state
// check has to come before the name is looked up.
INSTANTIATE_TEST_SUITE_P(
    Operations, BeforeInit,
    ::testing::Values(GuardCase{"Stop", [](TKorvaneMidi& m) { m.Stop(); }},
                      GuardCase{"Load", [](TKorvaneMidi& m) { m.Load("x"); }},
                      GuardCase{"Play", [](TKorvaneMidi& m) { m.Play(false); }},
                      GuardCase{"PlayName", [](TKorvaneMidi& m) { m.Play("x", true); }},
                      GuardCase{"SetFadeOut", [](TKorvaneMidi& m) { m.SetFadeOut(1000); }},
                      GuardCase{"Reset", [](TKorvaneMidi& m) { m.Reset(false); }},
                      GuardCase{"MidiReset", [](TKorvaneMidi& m) { m.MidiReset(mrGM); }},
                      GuardCase{"SetGSReverb", [](TKorvaneMidi& m) { m.SetGSReverb(grRoom1); }},
                      GuardCase{"SetGSChorus", [](TKorvaneMidi& m) { m.SetGSChorus(gcChorus1); }},
                      GuardCase{"SetGSDelay", [](TKorvaneMidi& m) { m.SetGSDelay(gdDelay1); }}),
    [](const auto& info) { return std::string(info.param.label); });

struct GsCase {
  const char* label;
  std::function<void(TKorvaneMidi&)> call;
  Bytes bytes;
};

// MidiFixture already brings testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class GsMessages : public MidiFixture, public ::testing::WithParamInterface<GsCase> {};

TEST_P(GsMessages, SendTheirBytes) {
  // Drops anything recorded during the fixture's set-up, so that the comparison demands exactly
  // one long message from the call.
  kvplatform::ClearRecordedMidi();
  GetParam().call(midi);
  EXPECT_EQ(Longs(), std::vector<Bytes>{GetParam().bytes});
}

using namespace KorvaneMidiSystem;

// The checksum is what brings address and data up to a multiple of 128. For grHall1, 0x40 + 0x01 +
// 0x30 + 0x03 is 116, which leaves 12, or 0x0C. For gcShortDelayFB the sum is already 128, so the
// checksum must be 0: a value of 128 would not fit in a seven-bit MIDI data byte. The GM message
// is a universal one and carries no checksum.
INSTANTIATE_TEST_SUITE_P(
    Bytes, GsMessages,
    ::testing::Values(GsCase{"GmSystemOn",
                             [](TKorvaneMidi& m) { m.MidiReset(mrGM); },
                             {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                      GsCase{"GsReset",
                             [](TKorvaneMidi& m) { m.MidiReset(mrGS); },
                             {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
                      GsCase{"ReverbHall1",
                             [](TKorvaneMidi& m) { m.SetGSReverb(grHall1); },
                             {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x03, 0x0C, 0xF7}},
                      GsCase{"ReverbPanningDelay",
                             [](TKorvaneMidi& m) { m.SetGSReverb(grPanningDelay); },
                             {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x07, 0x08, 0xF7}},
                      GsCase{"ChorusChorus3",
                             [](TKorvaneMidi& m) { m.SetGSChorus(gcChorus3); },
                             {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x38, 0x02, 0x05, 0xF7}},
                      GsCase{"ChorusShortDelayFB",
                             [](TKorvaneMidi& m) { m.SetGSChorus(gcShortDelayFB); },
                             {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x38, 0x07, 0x00, 0xF7}},
                      GsCase{"DelayDelay1",
                             [](TKorvaneMidi& m) { m.SetGSDelay(gdDelay1); },
                             {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x50, 0x00, 0x6F, 0xF7}},
                      GsCase{"DelayPanRepeat",
                             [](TKorvaneMidi& m) { m.SetGSDelay(gdPanRepeat); },
                             {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x50, 0x09, 0x66, 0xF7}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MidiFixture, MidiResetOfAnotherKindSendsNothing) {
  kvplatform::ClearRecordedMidi();
  // A value that is neither of the known resets is ignored without an error. The whole log is
  // checked, so a short message would fail the test too.
  midi.MidiReset(static_cast<TMidiReset>(2));
  EXPECT_TRUE(kvplatform::RecordedMidi().empty());
}

// The Roland checksum makes address + data + checksum a multiple of 128, for every macro.
TEST_F(MidiFixture, EveryEffectMessageCarriesTheRolandChecksum) {
  kvplatform::ClearRecordedMidi();
  // The casts walk the macros by number from 0, which gives 8 + 8 + 10 = 26 messages in all.
  for (int t = 0; t < 8; ++t) midi.SetGSReverb(static_cast<TGSReverb>(t));
  for (int t = 0; t < 8; ++t) midi.SetGSChorus(static_cast<TGSChorus>(t));
  for (int t = 0; t < 10; ++t) midi.SetGSDelay(static_cast<TGSDelay>(t));
  const auto longs = Longs();
  ASSERT_EQ(longs.size(), 26u);
  for (const Bytes& m : longs) {
    int sum = 0;
    // Skips F0 and the four header bytes: indexes 5 to 7 are the address, 8 is the data and 9 the
    // checksum. For grHall1 that is 64 + 1 + 48 + 3 + 12 = 128.
    for (int i = 5; i <= 9; ++i) sum += m[i];
    EXPECT_EQ(sum % 128, 0);
  }
}

TEST_F(MidiFixture, LongMsgRetriesABusyDeviceUpTo200Times) {
  const Bytes sysex{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  kvplatform::ClearRecordedMidi();
  // The first argument is the number of busy answers to give before a message is accepted, the
  // second how many polls the device then keeps the buffer.
  kvplatform::ScriptMidiLongBusy(199, 0);
  midi.LongMsg(sysex.data(), static_cast<std::uint32_t>(sysex.size()));
  EXPECT_EQ(Longs().size(), 1u) << "accepted at the 200th attempt";

  // With 200 busy answers every attempt is used up. The message is lost without an exception, so
  // the count stays at 1.
  kvplatform::ScriptMidiLongBusy(200, 0);
  midi.LongMsg(sysex.data(), static_cast<std::uint32_t>(sysex.size()));
  EXPECT_EQ(Longs().size(), 1u) << "dropped after 200 busy answers";

  midi.LongMsg(sysex.data(), static_cast<std::uint32_t>(sysex.size()));
  EXPECT_EQ(Longs().size(), 2u) << "the next one goes out again";
}

TEST_F(MidiFixture, LongMsgReturnsOnlyOnceTheDeviceHasLetGoOfTheBuffer) {
  const Bytes sysex{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  kvplatform::ClearRecordedMidi();
  kvplatform::ScriptMidiLongBusy(0, 500);
  {
    // The buffer lives on the heap in its own block, so it is freed as soon as LongMsg has
    // returned.
    auto buffer = std::make_unique<Bytes>(sysex);
    midi.LongMsg(buffer->data(), static_cast<std::uint32_t>(buffer->size()));
  }
  // The device held the buffer for 500 polls; had LongMsg returned earlier, it would have let go
  // of a freed buffer, and the next message would find the device still busy with it.
  midi.LongMsg(sysex.data(), static_cast<std::uint32_t>(sysex.size()));
  EXPECT_EQ(Longs(), (std::vector<Bytes>{sysex, sysex}));
}

TEST(MidiLifetime, WithoutAnOutputEverythingWorksAndNothingIsSent) {
  kvplatform::SetMidiOutput("recorder");
  kvplatform::ClearRecordedMidi();
  // Has to be armed before Init, which opens the output. The failed open must not raise: the
  // component still counts as initialised.
  kvplatform::FailNext("winmm.midiOutOpen");
  TKorvaneMidi midi(nullptr);
  midi.Init();
  EXPECT_TRUE(midi.Initialized());
  kvplatform::OwnedResource song("MIDI", "silent", Song(0, 96, {Cat({NoteOn(0, 0, 60), Eot(96)})}));
  midi.Play("silent", false);
  EXPECT_TRUE(midi.Playing());
  // The clock is virtual, so the song's end is reached by this call and not by waiting. Playing
  // must follow the song even though no device takes its notes.
  kvplatform::AdvanceVirtualMs(1000);
  EXPECT_FALSE(midi.Playing()) << "the song runs its course";
  midi.MidiReset(mrGS);
  EXPECT_TRUE(kvplatform::RecordedMidi().empty());
}

TEST(MidiLifetime, ASettingThatNamesNothingIsReportedOnceAndInitStillSucceeds) {
  std::vector<std::string> warnings;
  // The handler refers to the local vector, so it has to be removed before the test returns.
  kvplatform::RedirectWarnings([&](std::string_view line) { warnings.emplace_back(line); });
  const struct {
    const char* output;
    const char* soundFont;
    const char* reason;
  } cases[] = {
      {"bogus", "",
       "MIDI output bogus: not a MIDI output (synth, alsa:CLIENT:PORT or null); MIDI stays silent"},
      {"alsa:", "",
       "MIDI output alsa:: not a MIDI output (synth, alsa:CLIENT:PORT or null); MIDI stays silent"},
      {"synth", "/nonexistent.sf2",
       "SoundFont /nonexistent.sf2: No such file or directory; MIDI stays silent"},
  };
  for (const auto& c : cases) {
    warnings.clear();
    kvplatform::SetMidiOutput(c.output);
    kvplatform::SetSoundFont(c.soundFont);
    // Two components open the same bad setting in turn; the second must succeed as well but add no
    // further warning.
    for (int i = 0; i < 2; ++i) {
      TKorvaneMidi midi(nullptr);
      midi.Init();
      EXPECT_TRUE(midi.Initialized());
    }
    ASSERT_EQ(warnings.size(), 1u)
        << c.output << " " << c.soundFont << ": once, however often it opens";
    EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
    // MidiOutputProblem gives the bare reason without the suffix. It also covers the SoundFont set
    // above, since the synth case passes only "synth" and still gets the file error.
    EXPECT_EQ(kvplatform::MidiOutputProblem(c.output) + "; MIDI stays silent", c.reason);
  }
  // These settings outlive the component, so they are put back for the tests that run afterwards.
  kvplatform::SetSoundFont("");
  kvplatform::SetMidiOutput("recorder");
  kvplatform::RedirectWarnings({});
}

TEST(MidiLifetime, NullOutputLosesEverySend) {
  kvplatform::SetMidiOutput("null");
  kvplatform::ClearRecordedMidi();
  TKorvaneMidi midi(nullptr);
  midi.Init();
  // One short and one long message, so that both ways of sending are covered.
  midi.ShortMsg(0x90, 60, 100);
  midi.MidiReset(mrGM);
  EXPECT_TRUE(kvplatform::RecordedMidi().empty());
  kvplatform::SetMidiOutput("recorder");
}

TEST_F(MidiFixture, TimerRefusedRaisesAndLeavesItStopped) {
  LoadSong(Song(0, 96, {Cat({NoteOn(0, 0, 60), Eot(96)})}));
  // Makes a single timer request fail. The second Play below is not affected and shows that the
  // song is still loaded after the error.
  kvplatform::FailNext("winmm.timeSetEvent");
  try {
    midi.Play(false);
    FAIL();
  } catch (const EKvMidi& e) {
    EXPECT_EQ(e.Message(), Text(Msg::TimerFailed));
  }
  EXPECT_FALSE(midi.Playing());
  midi.Play(false);
  EXPECT_TRUE(midi.Playing());
}

TEST_F(MidiFixture, CleanUpStopsReleasesAndMayBeRepeated) {
  LoadSong(Song(0, 96, {Cat({NoteOn(0, 0, 60), Eot(960)})}));
  midi.Play(true);
  midi.CleanUp();
  // The second call finds everything already released and must do nothing harmful.
  midi.CleanUp();
  EXPECT_FALSE(midi.Initialized());
  EXPECT_FALSE(midi.Playing());
  // Stopping may itself write to the log, so it is cleared after CleanUp; whatever appears later
  // could come only from a timer still running.
  kvplatform::ClearRecordedMidi();
  kvplatform::AdvanceVirtualMs(100);
  EXPECT_TRUE(kvplatform::RecordedMidi().empty()) << "no tick outlives CleanUp";

  // The song went with CleanUp: a new Init has nothing to play.
  midi.Init();
  EXPECT_FALSE(midi.Loaded());
  // The component is initialised again, so the error must now be the one for a missing song and
  // not the one for a missing Init.
  try {
    midi.Play(false);
    FAIL();
  } catch (const EKvMidi& e) {
    EXPECT_EQ(e.Message(), Text(Msg::NotLoaded));
  }
}

TEST_F(MidiFixture, InitBeginsWithCleanUp) {
  LoadSong(Song(0, 96, {Cat({NoteOn(0, 0, 60), Eot(960)})}));
  midi.Play(true);
  midi.Init();  // a second time: the first output is closed and the song goes with it
  EXPECT_TRUE(midi.Initialized());
  EXPECT_FALSE(midi.Playing());
  EXPECT_FALSE(midi.Loaded());
  // Cleared after the second Init, because closing the first output may leave records of its own.
  kvplatform::ClearRecordedMidi();
  kvplatform::AdvanceVirtualMs(100);
  EXPECT_TRUE(kvplatform::RecordedMidi().empty()) << "no tick of the first Init's song";
}

TEST_F(MidiFixture, StopWhileStoppedOnlyResetsTheOutput) {
  kvplatform::ClearRecordedMidi();
  midi.Stop();
  // Takes the whole log and not just the long messages, so any extra message sent by Stop would
  // raise the count above 1.
  const auto log = kvplatform::RecordedMidi();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, Kind::Reset);
}

TEST_F(MidiFixture, ShortMsgPacksStatusAndData) {
  kvplatform::ClearRecordedMidi();
  // In the packed word of the Windows multimedia API the status is the lowest byte, so these three
  // make 0x3412E3. The recorder lists them in the order they are sent.
  midi.ShortMsg(0xE3, 0x12, 0x34);
  const auto log = kvplatform::RecordedMidi();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].bytes, (Bytes{0xE3, 0x12, 0x34}));
}

TEST(MidiLifetime, OwnerDestroysTheComponentAndRegisterUsesThePalettePage) {
  kvplatform::SetMidiOutput("recorder");
  {
    TComponent form(nullptr);
    // The form owns the component and destroys it at the end of the block, so the plain pointer
    // must not be deleted here.
    auto* midi = NewComponent<TKorvaneMidi>(&form);
    midi->Init();
    // Declared after the form, so it is destroyed first: the resource goes away while the
    // component is still playing from it.
    kvplatform::OwnedResource song("MIDI", "owned",
                                   Song(0, 96, {Cat({NoteOn(0, 0, 60), Eot(960)})}));
    midi->Play("owned", true);
    kvplatform::AdvanceVirtualMs(50);
  }
  // The component is gone by now. A timer that outlived it would show up as new records once the
  // clock moves on.
  kvplatform::ClearRecordedMidi();
  kvplatform::AdvanceVirtualMs(100);
  EXPECT_TRUE(kvplatform::RecordedMidi().empty());

  KorvaneMidiSystem::Register();
  EXPECT_TRUE(kvplatform::PaletteHas("Korvane", "TKorvaneMidi"));
}

}  // namespace
}  // namespace midi_test
