// kvmidiplay: plays a Standard MIDI File through TKorvaneMidi, on the soft synth (or another
// MIDI output), or renders it into a WAVE file as fast as the machine can.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvane/midi/kvmidi.h"
#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"
#include "platform/midi/midiout.h"

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

struct Options {
  std::string file;
  std::string output;      // MIDI output choice; empty: the default
  std::string wav;         // render into this WAVE file
  bool loop = false;
  bool quiet = false;
  double fadeAt = -1;      // seconds into the song
  int fadeMs = 3000;
  double duration = -1;    // seconds; stop then (fading if --fade-ms is given with it)
  bool gsReset = false;
};

void Usage() {
  std::fputs(
      "usage: kvmidiplay [options] FILE.mid\n"
      "  -l, --loop           start again at the end (and at \"end\" cue points)\n"
      "  -f, --fade-at SEC    start a fade-out SEC seconds into the song\n"
      "      --fade-ms MS     length of the fade-out (default 3000)\n"
      "  -t, --time SEC       stop after SEC seconds\n"
      "  -o, --out OUTPUT     MIDI output: synth (default), alsa:CLIENT:PORT, null\n"
      "  -w, --wav PATH       render into a WAVE file instead of playing (faster than real time)\n"
      "      --gs             send a GS reset before the song\n"
      "  -q, --quiet          do not show the elapsed time\n"
      "Environment: KORVANE_SOUNDFONT (SoundFont of the synth), KORVANE_AUDIO (sdl, null, wav:PATH).\n"
      "Ctrl-C stops the song and silences the output.\n",
      stderr);
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "-l" || a == "--loop") {
      o.loop = true;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "--gs") {
      o.gsReset = true;
    } else if ((a == "-f" || a == "--fade-at") && (v = value())) {
      o.fadeAt = std::atof(v);
    } else if (a == "--fade-ms" && (v = value())) {
      o.fadeMs = std::atoi(v);
    } else if ((a == "-t" || a == "--time") && (v = value())) {
      o.duration = std::atof(v);
    } else if ((a == "-o" || a == "--out") && (v = value())) {
      o.output = v;
    } else if ((a == "-w" || a == "--wav") && (v = value())) {
      o.wav = v;
    } else if (!a.empty() && a[0] != '-' && o.file.empty()) {
      o.file = argv[i];
    } else {
      return false;
    }
  }
  return !o.file.empty();
}

// Passes time: for real, or by advancing the virtual clock when rendering a file.
class Pacer {
 public:
  explicit Pacer(bool rendering) : rendering_(rendering) {}
  void Pass(std::uint32_t ms) {
    if (rendering_) {
      kvplatform::AdvanceVirtualMs(ms);
    } else {
      Sleep(ms);
    }
  }
  double Seconds() const {
    return std::chrono::duration<double>(kvplatform::Now() - start_).count();
  }

 private:
  bool rendering_;
  kvplatform::Nanos start_ = kvplatform::Now();
};

void ShowElapsed(double seconds, bool loop, bool fading) {
  const int s = static_cast<int>(seconds);
  std::fprintf(stderr, "\r  %d:%02d%s%s   ", s / 60, s % 60, loop ? "  (loop)" : "",
               fading ? "  fading" : "");
  std::fflush(stderr);
}

int Run(const Options& o) {
  const bool rendering = !o.wav.empty();
  if (rendering) {
    kvplatform::UseVirtualClock();
    kvplatform::ReopenAudioOutput("wav:" + o.wav);
  }
  if (!o.output.empty()) kvplatform::SetMidiOutput(o.output);

  KorvaneMidiSystem::TKorvaneMidi midi(nullptr);
  midi.Init();
  if (o.gsReset) midi.MidiReset(KorvaneMidiSystem::mrGS);
  midi.Play(o.file, o.loop);

  Pacer pacer(rendering);
  bool fading = false;
  int shown = -1;
  while (midi.Playing() && !gInterrupted) {
    pacer.Pass(10);
    const double t = pacer.Seconds();
    if (!fading && o.fadeAt >= 0 && t >= o.fadeAt) {
      midi.SetFadeOut(o.fadeMs);
      fading = true;
    }
    if (o.duration >= 0 && t >= o.duration) break;
    if (!o.quiet && static_cast<int>(t) != shown) {
      shown = static_cast<int>(t);
      ShowElapsed(t, o.loop, fading);
    }
  }
  if (!o.quiet) {
    ShowElapsed(pacer.Seconds(), o.loop, fading);
    std::fputs(gInterrupted ? "  stopped\n" : "\n", stderr);
  }
  midi.Stop();      // all notes off, sustain off
  pacer.Pass(500);  // let the released notes ring out
  midi.CleanUp();
  kvplatform::CloseAudioOutput();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    Usage();
    return 2;
  }
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  try {
    return Run(options);
  } catch (const Exception& e) {
    std::fprintf(stderr, "kvmidiplay: %s\n", e.Message().c_str());
    return 1;
  }
}
