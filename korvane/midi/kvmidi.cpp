// TKorvaneMidi: construction, the device lifetime and Stop.
#include "korvane/midi/kvmidi.h"

#include <mutex>
#include <utility>

#include "korvane/base/kvmessages.h"

namespace KorvaneMidiSystem {

namespace Msg = KorvaneSystem::Messages::Midi;

TKorvaneMidi::TKorvaneMidi(TComponent* AOwner) : TComponent(AOwner) {}

TKorvaneMidi::~TKorvaneMidi() { CleanUp(); }

void TKorvaneMidi::Init() {
  CleanUp();  // a second Init must not leak the first output
  // Without a usable output the component still works: every message is then lost.
  midiOutOpen(&FMidiOut, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
  FInitialized = true;
}

void TKorvaneMidi::CleanUp() {
  if (FInitialized) StopPlayback();
  if (FMidiOut) {
    midiOutClose(FMidiOut);
    FMidiOut = nullptr;
  }
  {
    std::lock_guard lock(FLock);
    ReleaseSong();
    // The table is empty now; a Play after the next Init must not run over nothing forever.
    FLoaded = false;
  }
  FInitialized = false;
}

void TKorvaneMidi::Stop() {
  if (!FInitialized) throw EKvMidi(Msg::NotInitialized);
  StopPlayback();
}

void TKorvaneMidi::StopPlayback() {
  UINT timer = 0;
  {
    std::lock_guard lock(FLock);
    FlushTickMessages();  // a Stop inside a tick: its events go out before the reset
    timer = std::exchange(FTimerID, 0);
    FPlaying = false;
    FFadeCount = 0;
    ++FStopCount;
  }
  // Killing waits for a tick in progress, which needs FLock: so not under the lock. Called from
  // inside a tick, the kill returns at once and this tick is the last.
  if (timer != 0) {
    timeKillEvent(timer);
    timeEndPeriod(static_cast<UINT>(FResolution));
  }
  midiOutReset(FMidiOut);
}

bool TKorvaneMidi::Playing() const {
  std::lock_guard lock(FLock);
  return FPlaying;
}

int TKorvaneMidi::Tempo() const {
  std::lock_guard lock(FLock);
  return FTempo;
}

void TKorvaneMidi::ReleaseSong() {
  for (TMidiTrack& t : FTracks) t = TMidiTrack{};
  FTrackCount = 0;
}

void TKorvaneMidi::SetChannelDefaults() { FChannels.fill(TMidiChannel{100, 64, 127, 40, 0, 0}); }

void Register() { kvplatform::RegisterComponents("Korvane", {"TKorvaneMidi"}); }

}  // namespace KorvaneMidiSystem
