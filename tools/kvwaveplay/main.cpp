// kvwaveplay: plays WAVE files one after another through TKorvaneSound, loaded whole or streamed
// from disk, once or in a loop, with volume, pan and frequency; or renders them into one WAVE
// file faster than real time.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "korvane/sound/kvsound.h"
#include "korvane/sound/wave_chunks.h"
#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"
#include "platform/core/streams.h"
#include "tools/common/cli.h"
#include "tools/common/playback.h"
#include "tools/common/run.h"

namespace {

// Filled by Parse and then only read, by Run and PlayFile. Empty wav means live playback,
// frequency 0 means the file's own rate, and a negative duration means no time limit.
struct Options {
  std::vector<std::string> files;
  std::string wav;  // render into this WAVE file
  bool stream = false;
  bool loop = false;
  bool quiet = false;
  std::int64_t volumeCb = 0;  // DirectSound attenuation, hundredths of a decibel
  std::int64_t pan = 0;
  std::int64_t frequency = 0;
  std::int64_t rate = 44100;
  bool eightBit = false;
  bool mono = false;
  double duration = -1;  // seconds of each file
};

// DirectSound's attenuation in hundredths of a decibel for an amplitude factor of at most 1.
std::int64_t Centibels(double factor) {
  // The logarithm has no value at 0, so silence goes straight to the floor of the scale.
  if (factor <= 0) return -10000;
  // Half amplitude gives 2000 * log10(0.5) = -602. A factor of 0.000001 would give -12000 and is
  // held at -10000.
  return std::max<std::int64_t>(-10000, std::llround(2000.0 * std::log10(factor)));
}

std::optional<int> Parse(int argc, char** argv, Options& o) {
  kvtools::CommandLine cli(
      "FILE.wav...",
      "Plays WAVE files one after another through TKorvaneSound, or renders them into one WAVE\n"
      "file.",
      "Environment: KORVANE_AUDIO (sdl, null, wav:PATH). A sound played once ends the player at\n"
      "its end; Ctrl-C stops it (exit status 130). Progress goes to stderr when it is a terminal.");
  cli.Flag("-s", "--stream", "stream from the file instead of loading it whole", o.stream)
      .Flag("-l", "--loop", "play in a loop until Ctrl-C (or -t)", o.loop)
      .Value("-v", "--volume", "VOLUME",
             "volume: percent (50, 50%) or decibels (-6dB), at most 100% (0dB)",
             "a volume such as 50% or -6dB, at most 100%",
             [&o](std::string_view v) {
               const std::optional<double> factor = kvtools::ReadVolume(v);
               // The 1e-9 of slack accepts a 0 dB or 100% that rounding left a hair above 1.
               // Centibels still rounds such a factor to 0, so volumeCb stays within -10000..0. A
               // refused text leaves volumeCb as it was.
               if (factor && *factor <= 1 + 1e-9) o.volumeCb = Centibels(*factor);
               return factor && *factor <= 1 + 1e-9;
             })
      .Integer("", "--volume-cb", "CB",
               "volume as DirectSound's attenuation in hundredths of a dB, -10000..0", -10000, 0,
               o.volumeCb)
      .Integer("-p", "--pan", "CB", "-10000 (left only) .. 10000 (right only) (default 0)", -10000,
               10000, o.pan)
      .Integer("-f", "--frequency", "HZ",
               "playback rate, 100..100000; 0 is the file's own (default)", 0, 100000, o.frequency)
      .Seconds("-t", "--time", "stop each file after SEC seconds", o.duration)
      .Integer("", "--rate", "HZ", "output rate of the device (default 44100)", 8000, 192000,
               o.rate)
      .Flag("", "--8bit", "8-bit output instead of 16-bit", o.eightBit)
      .Flag("", "--mono", "one output channel instead of two", o.mono)
      .Text("-w", "--wav", "FILE",
            "render into a WAVE file instead of playing (faster than real time)", o.wav)
      .Flag("-q", "--quiet", "do not show the progress", o.quiet);
  // A value here is an exit status and goes straight up. The checks below compare options with one
  // another and with the inputs, so they can run only once the whole command line has been read.
  if (const std::optional<int> exit = cli.Parse(argc, argv, o.files)) return exit;
  // The option's own range has to admit 0, which lets 1 to 99 through as well; they are refused
  // here.
  if (o.frequency != 0 && o.frequency < 100)
    return cli.Refuse("-f: '" + std::to_string(o.frequency) +
                      "' is not 0 or a rate from 100 to 100000");
  if (!o.wav.empty() && o.loop && o.duration < 0)
    return cli.Refuse("-w with -l needs -t: a sound in a loop never ends");
  // The output replaces its path only once whole, but an input must never be what it replaces.
  for (const std::string& file : o.files)
    if (!o.wav.empty() && kvplatform::SameFile(o.wav, file))
      return cli.Refuse("-w: " + o.wav + " is one of the inputs (" + file + ")");
  if (!o.wav.empty() && o.rate != kvplatform::kAudioRate)
    return cli.Refuse("--rate: a file of -w is written at " +
                      std::to_string(kvplatform::kAudioRate) + " Hz; leave --rate out");
  return std::nullopt;
}

// What the file holds and how long it lasts, from its format chunk; empty when it has none.
struct WaveInfo {
  std::string format;
  // Stays -1 when the length cannot be worked out, which PlayFile passes on as an unknown total.
  double seconds = -1;
  std::uint32_t rate = 0;
};

// Serves the status line only. A file whose chunks cannot be walked gives empty or partial
// information instead of an error, and it is left to CreateBuffer to accept or refuse the file.
WaveInfo Describe(const std::string& file) {
  WaveInfo info;
  try {
    TFileStream stream(file, TFileMode::fmOpenRead);
    const KorvaneSoundSystem::WaveLayout layout = KorvaneSoundSystem::WalkWaveChunks(stream);
    if (layout.error != KorvaneSoundSystem::WaveLayoutError::None) return info;
    const auto& f = layout.format.Format;
    // The extensible record names its real format by the first field of its sub-format.
    const bool extensible = f.wFormatTag == 0xFFFE;
    // A tag of 0xFFFE whose sub-format begins with 1 is therefore shown as "PCM" with
    // "(extensible)" behind it.
    const std::uint32_t tag = extensible ? layout.format.SubFormat.Data1 : f.wFormatTag;
    const char* kind = tag == 1   ? "PCM"
                       : tag == 3 ? "float"
                       : tag == 6 ? "A-law"
                       : tag == 7 ? "µ-law"
                       : tag == 2 ? "ADPCM"
                                  : nullptr;
    info.format = kind ? kind : "format " + std::to_string(tag);
    if (extensible) info.format += " (extensible)";
    info.format.append(" ").append(std::to_string(f.wBitsPerSample)).append("-bit ");
    info.format += f.nChannels == 1   ? "mono"
                   : f.nChannels == 2 ? "stereo"
                                      : std::to_string(f.nChannels) + " channels";
    info.format.append(" ").append(std::to_string(f.nSamplesPerSec)).append(" Hz");
    info.rate = f.nSamplesPerSec;
    // Bits are rounded up to whole bytes per sample: 16-bit stereo gives 2 * ((16 + 7) / 8) = 4
    // bytes a frame, and 12-bit mono gives 2.
    const std::uint32_t frameBytes = f.nChannels * ((f.wBitsPerSample + 7u) / 8u);
    // Both divisors come from the file and may be 0, in which case the length stays unknown.
    // Otherwise 176400 bytes in frames of 4 bytes at 44100 Hz make 1 second.
    if (frameBytes != 0 && f.nSamplesPerSec != 0)
      info.seconds = static_cast<double>(layout.dataSize) / frameBytes / f.nSamplesPerSec;
  } catch (const Exception&) {
  }
  return info;
}

// A sound has kCopies slots and any of them may be the one that plays, so all are asked. An empty
// slot or a failed status query counts as silent, which lets the loop in PlayFile end instead of
// waiting on it.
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

// Creates the sound, sets it up, starts it, polls until it ends and deletes it again. The path
// doubles as the sound's name, so the deletion at the end is what lets a file listed twice be
// created afresh.
void PlayFile(KorvaneSoundSystem::TKorvaneSound& sound, const Options& o, const std::string& file,
              kvtools::Pacer& pacer) {
  if (const std::string why = kvtools::FileProblem(file); !why.empty())
    throw kvtools::CannotLoad(file, why);
  const WaveInfo info = Describe(file);
  const std::string name = file;
  try {
    // The guard's scope is the load alone; it is gone before the sound starts.
    kvtools::BlockingCall loading;
    sound.CreateBuffer(name, file, o.stream);
  } catch (...) {
    kvtools::RethrowAsCannotLoad(file);
  }
  // These reach the copy that the coming Play starts.
  sound.SetVolume(name, static_cast<std::int32_t>(o.volumeCb));
  sound.SetPan(name, static_cast<std::int32_t>(o.pan));
  sound.SetFrequency(name, static_cast<std::uint32_t>(o.frequency));
  sound.Play(name, o.loop);

  // Found under the name just created, and used by the polling loop until DeleteBuffer below ends
  // its use.
  const KorvaneSoundSystem::TKorvaneSoundBuffer& buffer = *sound.FindBuffer(name);
  // Played at another rate, the sound lasts its frames at that rate.
  const double total = info.seconds < 0 || info.rate == 0 ? -1
                       : o.frequency == 0
                           ? info.seconds
                           : info.seconds * info.rate / static_cast<double>(o.frequency);
  kvtools::StatusLine status;
  auto show = [&] {
    if (o.quiet) return;
    std::string line = file;
    if (!info.format.empty()) line += "  " + info.format;
    line += "  " + kvtools::FormatTime(pacer.Seconds()) + " / " + kvtools::FormatTime(total);
    if (o.loop) line += "  (loop)";
    status.Show(line);
  };
  // Restarted after Play, so that loading time counts neither in the display nor against -t.
  pacer.Restart();
  constexpr std::uint32_t kPollMs = 20;
  // Four things end the wait: a stop request, the end of the sound, a failed output, and the time
  // limit tested inside. A looping sound does not end by itself, so it relies on the other three.
  while (!kvtools::StopRequested() && AnyCopyPlaying(buffer) && !kvtools::OutputFailed()) {
    // Tested once per 20 ms step, so a sound may run up to about one step past its limit. A limit
    // of 0 leaves at once.
    if (o.duration >= 0 && pacer.Seconds() >= o.duration) break;
    show();
    pacer.Pass(kPollMs);
  }
  // Drawn once more so that the finished line shows the time at which the loop ended.
  show();
  status.Finish();
  // After a time limit or a stop request the sound is still playing, so it is stopped before its
  // buffer is deleted.
  sound.Stop(name);
  sound.DeleteBuffer(name);
}

// One sound system and one pacer serve the whole list. The output is opened first, and the rate,
// sample size and channel count are set before Init.
int Run(const Options& o) {
  const bool rendering = !o.wav.empty();
  if (!kvtools::OpenPlayerOutput(o.wav)) return 1;
  using namespace KorvaneSoundSystem;
  TKorvaneSound sound(nullptr);
  sound.SetSamplingRatio(static_cast<std::int32_t>(o.rate));
  sound.SetBits(o.eightBit ? sb8bit : sb16bit);
  sound.SetStereo(!o.mono);
  {
    kvtools::BlockingCall opening;
    // No window of its own: any handle serves for the cooperative level.
    sound.Init(reinterpret_cast<HWND>(std::uintptr_t{1}));
  }
  // Told whether this is a render or live playback; PlayFile restarts it for each file.
  kvtools::Pacer pacer(rendering);
  const int status =
      kvtools::PlayEach(o.files, [&](const std::string& file) { PlayFile(sound, o, file, pacer); });
  sound.CleanUp();
  return kvtools::FinishPlaying(status);
}

}  // namespace

int main(int argc, char** argv) {
  return kvtools::Main<Options>(argc, argv, Parse, [](const Options& o) { return Run(o); });
}
