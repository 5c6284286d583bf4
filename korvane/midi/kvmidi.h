// TKorvaneMidi: a MIDI sequencer component. It loads a Standard MIDI File (format 0 or 1) from a
// program resource of type "MIDI" or a file, and plays it on the MIDI output from a 10 ms
// periodic timer, with song loops, cue-point loops ("repeat" / "end"), fade-out, device resets
// and GS effect types.
//
// Threads: every operation runs on the owner's thread; the ticks run on the timer thread under
// FLock. Owner operations that touch the song or the playback state take FLock too, and never
// while they wait for the timer to end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/base/kverrors.h"
#include "platform/core/component.h"
#include "platform/core/sync.h"
#include "platform/midi/midiout.h"

namespace KorvaneMidiSystem {

using KorvaneSystem::EKvMidi;

// A fixed underlying type: a value outside the two kinds is well defined, and MidiReset ignores it.
enum TMidiReset : int { mrGM, mrGS };
enum TGSReverb { grRoom1, grRoom2, grRoom3, grHall1, grHall2, grPlate, grDelay, grPanningDelay };
enum TGSChorus {
  gcChorus1,
  gcChorus2,
  gcChorus3,
  gcChorus4,
  gcFeedbackChorus,
  gcFlanger,
  gcShortDelay,
  gcShortDelayFB
};
enum TGSDelay {
  gdDelay1,
  gdDelay2,
  gdDelay3,
  gdDelay4,
  gdPanDelay1,
  gdPanDelay2,
  gdPanDelay3,
  gdPanDelay4,
  gdDelayToReverb,
  gdPanRepeat
};

inline constexpr int kMaxTracks = 64;
inline constexpr int kChannelCount = 16;

// One track of the song and where playback stands in it.
struct TMidiTrack {
  bool Active = false;
  bool Ended = false;
  std::uint8_t LastStatus = 0;     // running status; 0 after a restart
  std::uint32_t Position = 0;      // read position in Data
  std::uint32_t Elapsed = 0;       // MIDI ticks since the last event played
  std::uint32_t LoopPosition = 0;  // where the song resumes when it loops
  std::uint32_t LoopElapsed = 0;   // Elapsed restored by a loop-end cue
  std::uint32_t Length = 0;        // bytes in Data
  std::vector<std::uint8_t> Data;  // the track's event bytes, without the chunk header
};

// The song's present value of six controllers on one channel; the fade-out scales Volume.
struct TMidiChannel {
  std::uint8_t Volume = 0;      // controller 7
  std::uint8_t Pan = 0;         // 10
  std::uint8_t Expression = 0;  // 11
  std::uint8_t Reverb = 0;      // 91
  std::uint8_t Chorus = 0;      // 93
  std::uint8_t Delay = 0;       // 94
};

class TKorvaneMidi : public TComponent {
 public:
  explicit TKorvaneMidi(TComponent* AOwner);
  ~TKorvaneMidi() override;

  // Device lifetime.
  void Init();
  void CleanUp();

  // Songs and playback.
  void Load(const std::string& name);
  void Play(bool loop);
  void Play(const std::string& name, bool loop);
  void Stop();
  void SetFadeOut(int ms);
  void Reset(bool loop);

  // Messages.
  void ShortMsg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void LongMsg(const std::uint8_t* data, std::uint32_t length);
  void MidiReset(TMidiReset kind);
  void SetGSReverb(TGSReverb type);
  void SetGSChorus(TGSChorus type);
  void SetGSDelay(TGSDelay type);

  // Exact tempo (false by default): the ticks convert time to MIDI ticks from the tempo in
  // microseconds per quarter note, without rounding it to whole beats per minute and whole
  // milliseconds per beat, so that songs with many tempo changes keep their time over any length
  // (a tempo change within a tick counts from its own MIDI tick, not from the next tick). Off,
  // the component keeps the whole-BPM arithmetic. May be changed at any time; takes effect from
  // the next tick.
  bool ExactTempo() const;
  void SetExactTempo(bool value);

  // Read-only state for owners that show it.
  bool Initialized() const { return FInitialized; }
  // Whether Init opened an output (without one, every message is lost).
  bool OutputOpen() const { return FMidiOut != nullptr; }
  bool Loaded() const { return FLoaded; }
  bool Playing() const;
  int Tempo() const;
  // How long the loaded song plays once from its start, in seconds, at its own tempos (in the
  // arithmetic ExactTempo chooses): until the last track ends, or an "end" cue point stops it.
  // Infinity for a song that never ends by itself (a division of 0); 0 when nothing is loaded.
  double LengthSeconds() const;

 protected:
  // The scheduler; protected so that tools driving it without a timer can derive.
  static void MidiPlayProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                           DWORD_PTR dw2);
  void SmfPlay();
  void EventEot();
  void MetaEvent(int track);
  void SystemExclusive(int track);
  void ShortEvent(int track);
  void RunningStatus(int track);
  std::uint32_t GetValue(int track);
  std::uint32_t CheckValue(int track);

 private:
  std::vector<kvplatform::MidiProgram> SongPrograms() const;
  std::uint32_t TicksDue();
  void PlayTracks(std::uint32_t ticks, std::uint32_t stopsBefore);
  bool Halted(std::uint32_t stopsBefore) const;
  void SetTempo(int track, std::uint32_t usPerBeat);
  bool PlayDueChannelEvents(TMidiTrack& t);
  void ChannelEvent(int track, std::uint8_t status);
  void SendSongEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  bool RecordController(std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
  void QueueShortMsg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void FlushTickMessages();
  void EndTrack(int track);
  void JumpToLoopPoints();
  void StopPlayback();
  void ReleaseSong();
  void SetChannelDefaults();
  void FadeStep();

  bool FInitialized = false;
  HMIDIOUT FMidiOut = nullptr;
  std::uint32_t FTimerID = 0;
  mutable TCriticalSection FLock;
  bool FLoaded = false;
  bool FPlaying = false;
  bool FLoop = false;
  std::uint32_t FFadeCount = 0;
  float FFadeVolume = 0;
  float FFadeStep = 0;
  std::uint32_t FTrackCount = 0;
  std::int32_t FFormat = 0;
  std::int32_t FDivision = 0;
  std::int32_t FTempo = 120;
  std::uint32_t FTimeRemainder = 0;
  // Exact tempo: the tempo in microseconds per quarter note and the time carried between ticks
  // in microseconds × MIDI ticks per quarter note; negative after a tempo change has slowed
  // MIDI ticks that this tick had already counted at the faster tempo.
  bool FExactTempo = false;
  std::uint32_t FTempoMicros = 500000;
  std::int64_t FExactRemainder = 0;
  std::uint32_t FTicksThisTick = 0;
  std::int32_t FPeriod = 10;
  std::int32_t FResolution = 5;
  std::array<TMidiTrack, kMaxTracks> FTracks{};
  std::array<TMidiChannel, kChannelCount> FChannels{};

  // Guards of one tick: a Stop during the tick ends it, and a song whose loop takes no time
  // cannot spin the tick forever.
  std::uint32_t FStopCount = 0;
  int FJumpsThisTick = 0;

  // The tick's channel messages, sent as one batch when the tick ends, or sooner when the tick
  // sends anything else (a system-exclusive message, the reset of a Stop) or the batch is full:
  // the output is looked up and locked once per tick, not once per event. Empty between ticks.
  std::array<DWORD, 1024> FTickMessages{};
  std::size_t FTickMessageCount = 0;
};

// Puts TKorvaneMidi on the component palette page "Korvane".
void Register();

}  // namespace KorvaneMidiSystem
