// The multimedia MIDI output (the MIDI mapper): the winmm calls the library sends through, with
// winmm's types and result codes. Every handle is one open instance of a backend, chosen when it
// is opened from KORVANE_MIDI_OUT (or SetMidiOutput, which tests use):
//   synth            (default) a General MIDI soft synth rendering into the program's audio
//                    output; the SoundFont is KORVANE_SOUNDFONT, else the system's default GM
//                    SoundFont
//   alsa:CLIENT:PORT an ALSA sequencer port connected to an external synth
//   null             every message is lost
//   recorder         every message is kept with its send time (tests read RecordedMidi)
// A choice that names nothing (an unknown value, a port that does not exist, a SoundFont that
// cannot be read) is reported once on stderr with its value and reason (kvplatform::WarnOnce);
// the open then fails and the program runs silently, as on a system without MIDI output.
// All calls may come from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/mmtimer.h"
#include "platform/core/wintypes.h"

struct HMIDIOUT__;
using HMIDIOUT = HMIDIOUT__*;
using LPHMIDIOUT = HMIDIOUT*;

inline constexpr UINT MIDI_MAPPER = static_cast<UINT>(-1);
inline constexpr DWORD CALLBACK_NULL = 0x00000000;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MIDIERR_UNPREPARED = 64;
inline constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
inline constexpr MMRESULT MIDIERR_NOTREADY = 67;

// MIDIHDR.dwFlags
inline constexpr DWORD MHDR_DONE = 0x00000001;      // the device has finished with the buffer
inline constexpr DWORD MHDR_PREPARED = 0x00000002;  // prepared by midiOutPrepareHeader
inline constexpr DWORD MHDR_INQUEUE = 0x00000004;   // the device still holds the buffer

struct MIDIHDR {
  char* lpData = nullptr;
  DWORD dwBufferLength = 0;
  DWORD dwBytesRecorded = 0;
  DWORD_PTR dwUser = 0;
  DWORD dwFlags = 0;
  MIDIHDR* lpNext = nullptr;
  DWORD_PTR reserved = 0;
  DWORD dwOffset = 0;
  DWORD_PTR dwReserved[8] = {};
};
using LPMIDIHDR = MIDIHDR*;

// Opens an output. uDeviceID is MIDI_MAPPER (or 0, the same device). Only CALLBACK_NULL is
// supported. Fails with MMSYSERR_ERROR when "winmm.midiOutOpen" is told to fail or the backend
// cannot start (no SoundFont, no sequencer); *phmo is then null.
MMRESULT midiOutOpen(LPHMIDIOUT phmo, UINT uDeviceID, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                     DWORD fdwOpen);
MMRESULT midiOutClose(HMIDIOUT hmo);
// dwMsg packs status | data1 << 8 | data2 << 16.
MMRESULT midiOutShortMsg(HMIDIOUT hmo, DWORD dwMsg);
MMRESULT midiOutPrepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
// Sends a prepared buffer of system-exclusive bytes. MIDIERR_NOTREADY while the device is busy
// with an earlier message (send again later). Once accepted the header is MHDR_INQUEUE until the
// device sets MHDR_DONE.
MMRESULT midiOutLongMsg(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
// MIDIERR_STILLPLAYING while the device still holds the buffer.
MMRESULT midiOutUnprepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh);
// Silences every sounding note on all channels (sustain off, all notes off) and hands back every
// buffer the device still holds, marked done.
MMRESULT midiOutReset(HMIDIOUT hmo);

namespace kvplatform {

// Picks the backend for outputs opened from now on ("synth", "alsa:C:P", "null", "recorder");
// an empty choice goes back to KORVANE_MIDI_OUT.
void SetMidiOutput(const std::string& choice);
// The choice that the next midiOutOpen uses.
std::string CurrentMidiOutputSpec();
// Whether `choice` is written as a MIDI output choice ("synth", "null", "recorder",
// "alsa:CLIENT:PORT"), whether or not that output exists.
bool IsMidiOutputChoice(const std::string& choice);
// Why an output opened now with `choice` would not sound, with the setting's value
// ("KORVANE_MIDI_OUT=bogus: not a MIDI output ...", "no ALSA sequencer port 999:0 ...",
// "KORVANE_SOUNDFONT=/x.sf2: No such file or directory"); empty when it would. Opens nothing
// that lasts. Programs that treat a bad setting as an error ask this before opening.
std::string MidiOutputProblem(const std::string& choice);

// The outputs that could be opened now: each choice with what it is ("synth" with its SoundFont,
// "null", every ALSA sequencer port that takes MIDI). `note` receives why a kind of output is
// missing (no sequencer), if one is.
struct MidiOutputInfo {
  std::string choice;
  std::string description;
};
std::vector<MidiOutputInfo> ListMidiOutputs(std::string* note = nullptr);

// The SoundFont synth outputs opened from now on load; empty goes back to KORVANE_SOUNDFONT and
// the system's GM SoundFont.
void SetSoundFont(const std::string& path);
// The level of synth outputs opened from now on, as an amplitude factor of the synth's own level
// (1, the default), from 0 to 20.
void SetSynthVolume(double factor);

// Sends `count` packed channel messages in order, as that many midiOutShortMsg calls would, but
// checks the handle once for the lot, and a device that locks or reads the clock to take a
// message does so once: the whole batch gets the send time of its call. For a sender that has
// many messages at one moment (a sequencer's tick).
MMRESULT SendShortMessages(HMIDIOUT hmo, const DWORD* messages, std::size_t count);

// A program a song selects: on `channel`, after bank select `bank` (controller 0).
struct MidiProgram {
  std::uint8_t channel, bank, program;
  bool operator==(const MidiProgram&) const = default;
};
// Tells the output which programs the song about to play will select, before it plays; a channel
// that plays before it selects one plays the program it starts with, named as program 0 after
// bank 0 (the drum kit on channel 10). An output that loads instruments when they are chosen (the
// soft synth, which keeps only the samples of chosen instruments in memory, and chooses a
// channel's first program only at its first note) loads them now, on the caller's thread, so
// that no program change during the song waits for samples; those of the previous call are let
// go. Others ignore it.
MMRESULT PrepareMidiPrograms(HMIDIOUT hmo, const std::vector<MidiProgram>& programs);

// How many reads of its SoundFont file the synth backend's audio thread has made while rendering,
// in this process: none, as long as every instrument it plays was loaded elsewhere.
std::uint64_t SynthReadsWhileRendering();
// The SoundFont the synth backend loads: SetSoundFont's, else KORVANE_SOUNDFONT, else the first
// of the system's GM SoundFonts that exists (/usr/share/sounds/sf2/default-GM.sf2, then
// Debian's TimGM6mb.sf2 and FluidR3_GM.sf2, then other distributions' places). Empty when none
// exists.
std::string DefaultSoundFontPath();
// Why the synth could not load that SoundFont (it does not exist, cannot be read, is no SF2
// file; or none was found), with the setting it came from; empty when it can.
std::string SoundFontProblem();

// What the recorder backend saw.
struct MidiRecord {
  enum class Kind { Short, Long, Reset };
  Kind kind;
  Nanos time;                       // kvplatform::Now() at the send
  std::vector<std::uint8_t> bytes;  // Short: status, data1, data2; Long: the buffer; Reset: none
};
std::vector<MidiRecord> RecordedMidi();
void ClearRecordedMidi();

// Makes the recorder's next long message busy: midiOutLongMsg answers MIDIERR_NOTREADY
// `notReadyAnswers` times before accepting, and the accepted buffer then stays in the device
// for `stillPlayingPolls` calls of midiOutUnprepareHeader before it is done.
void ScriptMidiLongBusy(int notReadyAnswers, int stillPlayingPolls);

}  // namespace kvplatform
