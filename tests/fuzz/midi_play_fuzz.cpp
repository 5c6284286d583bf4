// Fuzz target of playback: the input's first four bytes choose what the owner does, the rest is a
// Standard MIDI File. The song is loaded and played on the periodic timer under the virtual clock
// into the recording output: with the loop on or off, exact tempo or whole BPM, a GS call at some
// tick, a fade-out, a Stop and a resume. It is played twice, on the fast path and on the general
// steps only, which must send the same messages at the same times; nothing may be sent after
// Stop (beyond the reset Stop itself sends), and a fade of N ticks must have stopped the song
// after N ticks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/base/kvmessages.h"
#include "korvane/midi/fast_tick.h"
#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
#include "platform/core/resources.h"
#include "platform/midi/midiout.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace Msg = KorvaneSystem::Messages::Midi;
using KorvaneMidiSystem::TKorvaneMidi;
using KorvaneSystem::EKvMidi;
using Record = kvplatform::MidiRecord;

constexpr const char* kSong = "fuzz-play.mid";
constexpr int kTicks = 400;  // 4 s of playback

struct Script {
  bool loop, exact;
  int gsAt, gsKind, gsValue;  // tick of the GS call (-1: none), which call, its ordinal
  int fadeAt, fadeMs;         // tick of SetFadeOut (-1: none) and its length
  int stopAt, resumeAt;       // tick of Stop (-1: none) and of the Play after it
};

Script ReadScript(const std::uint8_t* d) {
  Script s;
  s.loop = d[0] & 1;
  s.exact = d[0] & 2;
  s.gsAt = d[0] & 4 ? d[1] : -1;
  s.gsKind = (d[1] >> 5) % 5;
  s.gsValue = d[1] & 0x1F;
  s.fadeAt = d[0] & 8 ? d[2] : -1;
  s.fadeMs = 10 * (1 + (d[2] & 0x3F)) * (d[0] & 0x40 ? 7 : 1);
  s.stopAt = d[0] & 16 ? d[3] : -1;
  s.resumeAt = s.stopAt < 0 ? -1 : s.stopAt + 1 + (d[3] & 0x1F);
  return s;
}

void GsCall(TKorvaneMidi& midi, const Script& s) {
  using namespace KorvaneMidiSystem;
  switch (s.gsKind) {
    case 0: midi.MidiReset(static_cast<TMidiReset>(s.gsValue % 2)); break;
    case 1: midi.SetGSReverb(static_cast<TGSReverb>(s.gsValue % 8)); break;
    case 2: midi.SetGSChorus(static_cast<TGSChorus>(s.gsValue % 8)); break;
    case 3: midi.SetGSDelay(static_cast<TGSDelay>(s.gsValue % 10)); break;
    default: midi.ShortMsg(static_cast<std::uint8_t>(0xB0 | (s.gsValue & 15)), 7, 64); break;
  }
}

struct Sent {
  Record::Kind kind;
  kvplatform::Nanos at;  // from the first Play
  std::vector<std::uint8_t> bytes;
  bool operator==(const Sent&) const = default;
};

std::vector<Sent> Since(kvplatform::Nanos start) {
  std::vector<Sent> out;
  for (const Record& r : kvplatform::RecordedMidi())
    out.push_back({r.kind, r.time - start, r.bytes});
  return out;
}

// One run of the script; the log, or nothing when the song was refused.
std::vector<Sent> Play(const Script& s, bool fast) {
  KorvaneMidiSystem::SetFastTickEnabled(fast);
  TKorvaneMidi midi(nullptr);
  midi.Init();
  midi.SetExactTempo(s.exact);
  midi.Load(kSong);
  kvplatform::ClearRecordedMidi();
  const kvplatform::Nanos start = kvplatform::Now();
  midi.Play(s.loop);
  int fadeEnds = -1;
  for (int tick = 0; tick < kTicks; ++tick) {
    if (tick == s.gsAt) GsCall(midi, s);
    if (tick == s.fadeAt && midi.Playing()) {
      midi.SetFadeOut(s.fadeMs);
      fadeEnds = tick + s.fadeMs / 10;
    }
    if (tick == s.stopAt) {
      midi.Stop();
      fadeEnds = -1;
      const std::size_t sent = kvplatform::RecordedMidi().size();
      if (kvplatform::RecordedMidi().back().kind != Record::Kind::Reset)
        kvfuzz::Finding("Stop sent no reset");
      kvplatform::AdvanceVirtualMs(10 * static_cast<std::uint32_t>(s.resumeAt - s.stopAt));
      if (kvplatform::RecordedMidi().size() != sent)
        kvfuzz::Finding("a message went out after Stop");
      tick = s.resumeAt;
      midi.Play(s.loop);
    }
    if (fadeEnds >= 0 && tick >= fadeEnds && midi.Playing())
      kvfuzz::Finding("a fade of " + std::to_string(s.fadeMs / 10) +
                      " ticks has not stopped the song after them");
    kvplatform::AdvanceVirtualMs(10);
  }
  midi.CleanUp();
  KorvaneMidiSystem::SetFastTickEnabled(true);
  return Since(start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    kvplatform::UseVirtualClock(0);
    kvplatform::SetMidiOutput("recorder");
    return true;
  }();
  (void)ready;
  if (size < 4) return 0;
  const Script script = ReadScript(data);
  kvplatform::OwnedResource song("MIDI", kSong, std::vector<std::uint8_t>(data + 4, data + size));
  {
    TKorvaneMidi probe(nullptr);
    probe.Init();
    try {
      probe.Load(kSong);
    } catch (const EKvMidi& e) {
      kvfuzz::ExpectMessage(e.Message(), EKvMidi::Prefix);
      return 0;
    }
  }
  const std::vector<Sent> fast = Play(script, true);
  const std::vector<Sent> general = Play(script, false);
  if (fast.size() != general.size())
    kvfuzz::Finding("the fast path sent " + std::to_string(fast.size()) +
                    " messages, the general steps " + std::to_string(general.size()));
  for (std::size_t i = 0; i < fast.size(); ++i)
    if (!(fast[i] == general[i]))
      kvfuzz::Finding("message " + std::to_string(i) + " differs between the paths");
  return 0;
}
