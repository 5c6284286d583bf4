// kvmidiplay: plays Standard MIDI Files one after another through TKorvaneMidi, on the soft synth
// (or another MIDI output), or renders them into one WAVE file as fast as the machine can.
// Tempos are kept exact by default (TKorvaneMidi::SetExactTempo).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "korvane/midi/kvmidi.h"
#include "platform/core/clock.h"
#include "platform/midi/midiout.h"
#include "tools/common/cli.h"
#include "tools/common/playback.h"
#include "tools/common/run.h"

namespace {

using KorvaneMidiSystem::TKorvaneMidi;

// Longer than this, a song rendered without -t counts as one that never ends.
constexpr double kLongestRender = 24 * 3600;
// An amplitude factor: 20 * log10(20) is about 26.02, so +26dB (19.95) is accepted and +27dB
// (22.4) is refused.
constexpr double kMaxVolume = 20;  // +26 dB

// The numeric fields that start at -1 mean "not given" and are tested with >= 0, because 0 is a
// real choice: a volume of 0 is silence and a fadeAt of 0 fades from the start.
struct Options {
  std::vector<std::string> files;
  std::string output;  // MIDI output choice; empty: the default
  std::string soundFont;
  std::string wav;     // render into this WAVE file
  double volume = -1;  // amplitude factor of the soft synth; -1: its own level
  bool loop = false;
  bool quiet = false;
  bool listOutputs = false;
  bool gsReset = false;
  bool roundedTempo = false;
  double fadeAt = -1;  // seconds into each song
  std::int64_t fadeMs = 3000;
  double duration = -1;  // seconds of each song
};

// Fills o and returns an exit status if the program should end here, or nothing if it should go
// on. Combinations that cannot work are refused now, before any output is opened.
std::optional<int> Parse(int argc, char** argv, Options& o) {
  kvtools::CommandLine cli(
      "FILE.mid...",
      "Plays Standard MIDI Files one after another through TKorvaneMidi, on the soft synth or\n"
      "another MIDI output, or renders them into one WAVE file.",
      "Environment: KORVANE_MIDI_OUT (the output when -o is not given), KORVANE_SOUNDFONT (the\n"
      "soft synth's SoundFont), KORVANE_AUDIO (sdl, null, wav:PATH: where the synth is heard).\n"
      "Progress goes to stderr when it is a terminal. Ctrl-C stops the song and silences the\n"
      "output; the exit status is then 130.");
  cli.Flag("-l", "--loop", "start again at the end (and at \"end\" cue points)", o.loop)
      .Seconds("-t", "--time", "stop each song after SEC seconds", o.duration)
      .Seconds("-f", "--fade-at", "start a fade-out SEC seconds into each song", o.fadeAt)
      .Integer("", "--fade-ms", "MS", "length of the fade-out (default 3000)", 0, 86400000,
               o.fadeMs)
      .Value("-o", "--out", "OUTPUT", "MIDI output: synth (default), alsa:CLIENT:PORT, null",
             "a MIDI output (synth, alsa:CLIENT:PORT or null)",
             [&o](std::string_view v) {
               // The library also accepts "recorder" as a choice, but this tool does not offer it.
               o.output = v;
               return kvplatform::IsMidiOutputChoice(o.output) && o.output != "recorder";
             })
      .Text("", "--soundfont", "FILE", "SoundFont of the soft synth", o.soundFont)
      .Value("-g", "--gain", "VOLUME",
             "level of the soft synth: percent (80, 80%) or decibels (-6dB), at most +26dB",
             "a volume such as 80% or -6dB, at most +26dB",
             [&o](std::string_view v) {
               // No value means the text could not be read as a volume. A readable one must still
               // pass the limit: -6dB gives about 0.5 and is accepted.
               const std::optional<double> factor = kvtools::ReadVolume(v);
               if (factor) o.volume = *factor;
               return factor && *factor <= kMaxVolume;
             })
      .Flag("", "--list-outputs", "list the MIDI outputs that can be opened, and exit",
            o.listOutputs)
      .Text("-w", "--wav", "FILE",
            "render into a WAVE file instead of playing (faster than real time)", o.wav)
      .Flag("", "--gs", "send a GS reset before each song", o.gsReset)
      .Flag("", "--rounded-tempo",
            "hold tempos in whole beats per minute, as TKorvaneMidi does by default",
            o.roundedTempo)
      .Flag("-q", "--quiet", "do not show the progress", o.quiet);
  // No minimum number of files is asked for here, so that --list-outputs works alone; the missing
  // file is refused two steps later.
  if (const std::optional<int> exit = cli.Parse(argc, argv, o.files, 0)) return exit;
  if (o.listOutputs) return std::nullopt;
  if (o.files.empty()) return cli.Refuse("missing FILE.mid...");
  // Only -t counts as an end here; a fade-out given with -f does not lift the refusal.
  if (!o.wav.empty() && o.loop && o.duration < 0)
    return cli.Refuse("-w with -l needs -t: a song in a loop never ends");
  // The output replaces its path only once whole, but an input must never be what it replaces.
  for (const std::string& file : o.files)
    if (!o.wav.empty() && kvplatform::SameFile(o.wav, file))
      return cli.Refuse("-w: " + o.wav + " is one of the inputs (" + file + ")");
  // Without -o the current setting decides, so an output chosen through the environment is judged
  // by the same rule.
  const bool synth =
      o.output.empty() ? kvplatform::CurrentMidiOutputSpec() == "synth" : o.output == "synth";
  if (!synth && (o.volume >= 0 || !o.soundFont.empty()))
    return cli.Refuse("--gain and --soundfont are for the soft synth (-o synth)");
  return std::nullopt;
}

// The call that lists the outputs also fills note when it has a reason to report, so note can only
// be tested after the loop. The status is 0 either way.
int ListOutputs() {
  std::string note;
  for (const kvplatform::MidiOutputInfo& output : kvplatform::ListMidiOutputs(&note))
    std::printf("%-16s %s\n", output.choice.c_str(), output.description.c_str());
  if (!note.empty()) std::printf("(no alsa:CLIENT:PORT outputs: %s)\n", note.c_str());
  return 0;
}

// Builds the status text, for example the file name, then elapsed / total, then "(loop)" and
// "fading" when they apply.
std::string Progress(const std::string& file, double elapsed, double total, bool loop,
                     bool fading) {
  std::string line =
      file + "  " + kvtools::FormatTime(elapsed) + " / " + kvtools::FormatTime(total);
  if (loop) line += "  (loop)";
  if (fading) line += "  fading";
  return line;
}

// Plays the loaded song until it ends, -t has passed or a stop signal came.
void PlaySong(TKorvaneMidi& midi, const Options& o, const std::string& file,
              kvtools::Pacer& pacer) {
  const double total = midi.LengthSeconds();
  // Sent before Play so that the reset cannot undo settings the song itself makes.
  if (o.gsReset) midi.MidiReset(KorvaneMidiSystem::mrGS);
  midi.Play(o.loop);
  // The pacer is shared by all songs; restarting it makes -f and -t count from the start of this
  // one.
  pacer.Restart();
  kvtools::StatusLine status;
  // Latches the fade so that SetFadeOut is called once per song and not again at every step.
  bool fading = false;
  while (midi.Playing() && !kvtools::StopRequested() && !kvtools::OutputFailed()) {
    // Time moves in steps of 10 ms, so a fade or stop takes effect at the first check at or after
    // its time, slightly late at most.
    pacer.Pass(10);
    const double t = pacer.Seconds();
    if (!fading && o.fadeAt >= 0 && t >= o.fadeAt) {
      // The option allows at most 86400000 ms, which fits an int, so the cast loses nothing.
      midi.SetFadeOut(static_cast<int>(o.fadeMs));
      fading = true;
    }
    if (o.duration >= 0 && t >= o.duration) break;
    if (!o.quiet) status.Show(Progress(file, t, total, o.loop, fading));
  }
  // Shown once more because leaving through -t skips the update inside the loop.
  if (!o.quiet) status.Show(Progress(file, pacer.Seconds(), total, o.loop, fading));
  status.Finish();
  midi.Stop();  // all notes off, sustain off
  // After Ctrl-C or a failed output there is nothing to wait for, so the half second is skipped.
  if (!kvtools::StopRequested() && !kvtools::OutputFailed())
    pacer.Pass(500);  // the released notes ring out
}

// Applies the output, SoundFont and volume choices first, then opens the player, then plays each
// file with the same player and pacer. The choices are made through global setters, so they have
// to come before Init.
int Run(const Options& o) {
  const bool rendering = !o.wav.empty();
  if (!kvtools::OpenPlayerOutput(o.wav)) return 1;
  if (!o.output.empty()) kvplatform::SetMidiOutput(o.output);
  if (!o.soundFont.empty()) kvplatform::SetSoundFont(o.soundFont);
  if (o.volume >= 0) kvplatform::SetSynthVolume(o.volume);
  // Asks about the current setting, not o.output, so a bad choice from the environment is reported
  // too.
  if (const std::string problem =
          kvplatform::MidiOutputProblem(kvplatform::CurrentMidiOutputSpec());
      !problem.empty())
    throw kvtools::ToolError(problem);

  // It lives on the stack and so has no owner that would delete it.
  TKorvaneMidi midi(nullptr);
  {
    // The braces limit the guard to Init; it must not last into the playing below.
    kvtools::BlockingCall opening;
    midi.Init();
  }
  // The output has said why it could not open; the player does not play to nothing.
  if (!midi.OutputOpen()) return 1;
  midi.SetExactTempo(!o.roundedTempo);
  kvtools::Pacer pacer(rendering);
  const int status = kvtools::PlayEach(o.files, [&](const std::string& file) {
    // Checked before loading so that a problem with the file itself gets its own message.
    if (const std::string why = kvtools::FileProblem(file); !why.empty())
      throw kvtools::CannotLoad(file, why);
    try {
      kvtools::BlockingCall loading;
      midi.Load(file);
    } catch (...) {
      // Must be called inside the handler, since it works on the exception being handled.
      kvtools::RethrowAsCannotLoad(file);
    }
    // Live playing skips these checks because Ctrl-C can end it; a render without -t has to reach
    // the song's end.
    if (rendering && o.duration < 0) {
      const double length = midi.LengthSeconds();
      // Tested before the limit so that an endless song gets its own message, and so that a NaN,
      // which no > comparison would catch, is refused as well.
      if (!std::isfinite(length))
        throw kvtools::ToolError(
            file + ": the song never ends (its division is 0); give -t to render part of it");
      if (length > kLongestRender)
        throw kvtools::ToolError(file + ": the song ends only after " +
                                 kvtools::FormatTime(length) + "; give -t to render part of it");
    }
    PlaySong(midi, o, file, pacer);
  });
  // The player closes its output before the run is wrapped up and the exit status settled.
  midi.CleanUp();
  return kvtools::FinishPlaying(status);
}

}  // namespace

// Listing the outputs takes the place of Run, so it opens no player and needs no files.
int main(int argc, char** argv) {
  return kvtools::Main<Options>(
      argc, argv, Parse, [](const Options& o) { return o.listOutputs ? ListOutputs() : Run(o); });
}
