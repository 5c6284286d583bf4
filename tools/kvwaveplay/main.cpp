// kvwaveplay: plays a WAVE file (or "WAVE" resource) through TKorvaneSound, loaded whole or
// streamed from disk, once or in a loop, with volume, pan and frequency; or renders it into a
// WAVE file faster than real time.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvane/sound/kvsound.h"
#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

struct Options {
  std::string file;
  std::string wav;  // render into this WAVE file
  bool stream = false;
  bool loop = false;
  long volume = 0;
  long pan = 0;
  unsigned long frequency = 0;
  long rate = 44100;
  bool eightBit = false;
  bool mono = false;
  double duration = -1;  // seconds
};

void Usage() {
  std::fputs(
      "usage: kvwaveplay [options] FILE.wav\n"
      "  -s, --stream         stream from the file instead of loading it whole\n"
      "  -l, --loop           play in a loop until Ctrl-C (or --time)\n"
      "  -v, --volume CB      attenuation in hundredths of a decibel, -10000..0 (default 0)\n"
      "  -p, --pan CB         -10000 (left only) .. 10000 (right only) (default 0)\n"
      "  -f, --frequency HZ   playback rate, 100..100000; 0 is the file's own (default)\n"
      "  -t, --time SEC       stop after SEC seconds\n"
      "      --rate HZ        output rate of the device (default 44100)\n"
      "      --8bit           8-bit output instead of 16-bit\n"
      "      --mono           one output channel instead of two\n"
      "  -w, --wav PATH       render into a WAVE file instead of playing (faster than real time)\n"
      "Environment: KORVANE_AUDIO (sdl, null, wav:PATH).\n"
      "The player ends at the end of a sound played once, or on Ctrl-C.\n",
      stderr);
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "-s" || a == "--stream") {
      o.stream = true;
    } else if (a == "-l" || a == "--loop") {
      o.loop = true;
    } else if (a == "--8bit") {
      o.eightBit = true;
    } else if (a == "--mono") {
      o.mono = true;
    } else if ((a == "-v" || a == "--volume") && (v = value())) {
      o.volume = std::strtol(v, nullptr, 10);
    } else if ((a == "-p" || a == "--pan") && (v = value())) {
      o.pan = std::strtol(v, nullptr, 10);
    } else if ((a == "-f" || a == "--frequency") && (v = value())) {
      o.frequency = std::strtoul(v, nullptr, 10);
    } else if ((a == "-t" || a == "--time") && (v = value())) {
      o.duration = std::atof(v);
    } else if (a == "--rate" && (v = value())) {
      o.rate = std::strtol(v, nullptr, 10);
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

bool AnyCopyPlaying(const KorvaneSoundSystem::TKorvaneSoundBuffer& b) {
  for (int i = 0; i < KorvaneSoundSystem::kCopies; ++i) {
    DWORD status = 0;
    if (b.Buffer(i) && SUCCEEDED(b.Buffer(i)->GetStatus(&status)) &&
        (status & kvdsound::DSBSTATUS_PLAYING)) {
      return true;
    }
  }
  return false;
}

int Run(const Options& o) {
  const bool rendering = !o.wav.empty();
  if (rendering) {
    kvplatform::UseVirtualClock();
    kvplatform::ReopenAudioOutput("wav:" + o.wav);
  }
  using namespace KorvaneSoundSystem;
  TKorvaneSound sound(nullptr);
  sound.SetSamplingRatio(static_cast<std::int32_t>(o.rate));
  sound.SetBits(o.eightBit ? sb8bit : sb16bit);
  sound.SetStereo(!o.mono);
  // No window of its own: any handle serves for the cooperative level.
  sound.Init(reinterpret_cast<HWND>(std::uintptr_t{1}));
  const std::string name = "sound";
  sound.CreateBuffer(name, o.file, o.stream);
  // These reach the copy that the coming Play starts.
  sound.SetVolume(name, static_cast<std::int32_t>(o.volume));
  sound.SetPan(name, static_cast<std::int32_t>(o.pan));
  sound.SetFrequency(name, static_cast<std::uint32_t>(o.frequency));
  sound.Play(name, o.loop);

  const TKorvaneSoundBuffer& buffer = *sound.FindBuffer(name);
  const kvplatform::Nanos start = kvplatform::Now();
  constexpr std::uint32_t kPollMs = 20;
  while (!gInterrupted && AnyCopyPlaying(buffer)) {
    const double elapsed = std::chrono::duration<double>(kvplatform::Now() - start).count();
    if (o.duration >= 0 && elapsed >= o.duration) break;
    if (rendering) {
      kvplatform::AdvanceVirtualMs(kPollMs);
    } else {
      Sleep(kPollMs);
    }
  }
  sound.Stop(name);
  sound.CleanUp();
  kvplatform::CloseAudioOutput();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    Usage();
    return 2;
  }
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  try {
    return Run(o);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
}
