// Mixing cost of the software DirectSound against OpenAL Soft doing the same work in the same
// run: 256, 1,024 and 4,096 looping 16-bit stereo voices, resampled into 44.1 kHz stereo, with
// frequency, pan and volume of every voice changed every 10 ms block. Sixteen sources of two
// seconds each are shared by the voices (duplicates here, one buffer per source there). OpenAL
// renders through its loopback device (offline, as fast as it can) with its linear resampler,
// no HRTF, float output.
//
// Each round renders one second of audio with ours, then one with the peer, timing the CPU of
// the calling thread; rounds alternate so the machine's load falls on both. Printed per voice
// count: "voices_per_core" (ours: voices one core mixes in real time), "peer_voices_per_core",
// and the ratio of the peer's cost to ours, its minimum and median over the rounds. The
// reference path runs beside them, to show what the kernels gain.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "bench/common/rounds.h"
#include "korvane/dx/sound/dsound.h"
#include "korvane/dx/sound/mix_engine.h"
#include "korvane/dx/sound/mix_kernels.h"
#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"

namespace {

using namespace kvdsound;

constexpr int kRate = kvplatform::kAudioRate;
constexpr int kBlock = kvplatform::kAudioBlockFrames;
constexpr int kBlocksPerSecond = kRate / kBlock;
constexpr int kSources = 16;
constexpr int kSourceFrames = 2 * kRate;

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The sources, 16-bit stereo noise, the same for both mixers.
const std::vector<std::vector<std::int16_t>>& Sources() {
  static const auto sources = [] {
    std::mt19937 rng(1);
    std::vector<std::vector<std::int16_t>> s(kSources);
    for (auto& v : s) {
      v.resize(2 * kSourceFrames);
      for (auto& x : v) x = static_cast<std::int16_t>(static_cast<int>(rng() % 40000) - 20000);
    }
    return s;
  }();
  return sources;
}

// The change every voice gets at every block: frequency, pan, volume (DirectSound's units).
struct Change {
  DWORD frequency;
  LONG pan;
  LONG volume;
};
Change ChangeOf(std::uint64_t tick, std::size_t voice) {
  const int k = static_cast<int>((tick + voice * 7) % 200);
  return {static_cast<DWORD>(35000 + 97 * k), (k - 100) * 50, -10 * k - 600};
}

class Ours {
 public:
  explicit Ours(int voices) {
    kvplatform::UseVirtualClock();  // the output renders nothing by itself meanwhile
    kvplatform::ReopenAudioOutput("null");
    DirectSoundCreate(nullptr, ds_.Put(), nullptr);
    ds_->SetCooperativeLevel(reinterpret_cast<HWND>(std::uintptr_t{1}), DSSCL_PRIORITY);
    DSBUFFERDESC d;
    d.dwSize = DSBUFFERDESC_SIZE;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
    ds_->CreateSoundBuffer(&d, primary_.Put(), nullptr);
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = kRate * 4;
    primary_->SetFormat(&f);
    d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
    d.dwBufferBytes = kSourceFrames * 4;
    d.lpwfxFormat = &f;
    for (const auto& s : Sources()) {
      ComPtr<IDirectSoundBuffer> b;
      ds_->CreateSoundBuffer(&d, b.Put(), nullptr);
      void* p1;
      void* p2;
      DWORD n1, n2;
      b->Lock(0, d.dwBufferBytes, &p1, &n1, &p2, &n2, 0);
      std::memcpy(p1, s.data(), n1);
      b->Unlock(p1, n1, p2, n2);
      sources_.push_back(std::move(b));
    }
    voices_.resize(static_cast<std::size_t>(voices));
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      ds_->DuplicateSoundBuffer(sources_[i % kSources].get(), voices_[i].Put());
      voices_[i]->SetCurrentPosition(static_cast<DWORD>((i * 977) % kSourceFrames) * 4);
      voices_[i]->Play(0, 0, DSBPLAY_LOOPING);
    }
    out_.resize(2 * kBlock);
  }
  ~Ours() {
    voices_.clear();
    sources_.clear();
    primary_.Reset();
    ds_.Reset();
  }

  void RenderOneSecond() {
    for (int b = 0; b < kBlocksPerSecond; ++b, ++tick_) {
      for (std::size_t i = 0; i < voices_.size(); ++i) {
        const Change c = ChangeOf(tick_, i);
        voices_[i]->SetFrequency(c.frequency);
        voices_[i]->SetPan(c.pan);
        voices_[i]->SetVolume(c.volume);
      }
      std::fill(out_.begin(), out_.end(), 0.0f);
      mix::Engine::Get().RenderInto(out_.data(), kBlock);
      benchmark::DoNotOptimize(out_.data());
    }
  }

 private:
  ComPtr<IDirectSound> ds_;
  ComPtr<IDirectSoundBuffer> primary_;
  std::vector<ComPtr<IDirectSoundBuffer>> sources_;
  std::vector<ComPtr<IDirectSoundBuffer>> voices_;
  std::vector<float> out_;
  std::uint64_t tick_ = 0;
};

// OpenAL Soft through its loopback device.
class Peer {
 public:
  explicit Peer(int voices) {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open || !render_ || !(device_ = open(nullptr))) return;
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            kRate,
                            ALC_HRTF_SOFT,
                            ALC_FALSE,
                            ALC_MONO_SOURCES,
                            0,
                            ALC_STEREO_SOURCES,
                            voices,
                            0};
    context_ = alcCreateContext(device_, attrs);
    if (!context_ || !alcMakeContextCurrent(context_)) return;
    buffers_.resize(kSources);
    alGenBuffers(kSources, buffers_.data());
    for (int i = 0; i < kSources; ++i) {
      alBufferData(buffers_[static_cast<std::size_t>(i)], AL_FORMAT_STEREO16,
                   Sources()[static_cast<std::size_t>(i)].data(), kSourceFrames * 4, kRate);
    }
    ALint linear = -1;
    if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
      auto name = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
      const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
      for (ALint i = 0; name && i < count; ++i) {
        if (std::string_view(name(AL_RESAMPLER_NAME_SOFT, i)) == "Linear") linear = i;
      }
    }
    sources_.resize(static_cast<std::size_t>(voices));
    alGenSources(voices, sources_.data());
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      const ALuint s = sources_[i];
      alSourcei(s, AL_BUFFER, static_cast<ALint>(buffers_[i % kSources]));
      alSourcei(s, AL_LOOPING, AL_TRUE);
      if (linear >= 0) alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, linear);
      alSourcei(s, AL_SAMPLE_OFFSET, static_cast<ALint>((i * 977) % kSourceFrames));
    }
    alSourcePlayv(voices, sources_.data());
    ok_ = alGetError() == AL_NO_ERROR;
    out_.resize(2 * kBlock);
  }
  ~Peer() {
    if (!sources_.empty()) alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
    if (!buffers_.empty()) alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
    alcMakeContextCurrent(nullptr);
    if (context_) alcDestroyContext(context_);
    if (device_) alcCloseDevice(device_);
  }
  bool Ok() const { return ok_; }

  // The same changes: pitch as the frequency's ratio to the source's rate, gain from the
  // attenuation, and the pan as the angles of the stereo source's two channels.
  void RenderOneSecond() {
    for (int b = 0; b < kBlocksPerSecond; ++b, ++tick_) {
      for (std::size_t i = 0; i < sources_.size(); ++i) {
        const Change c = ChangeOf(tick_, i);
        const ALuint s = sources_[i];
        alSourcef(s, AL_PITCH, static_cast<float>(c.frequency) / kRate);
        const float turn = static_cast<float>(c.pan) / 10000.0f * 0.5236f;
        const ALfloat angles[2] = {0.5236f - turn, -0.5236f - turn};
        alSourcefv(s, AL_STEREO_ANGLES, angles);
        alSourcef(s, AL_GAIN, std::pow(10.0f, static_cast<float>(c.volume) / 2000.0f));
      }
      render_(device_, out_.data(), kBlock);
      benchmark::DoNotOptimize(out_.data());
    }
  }

 private:
  LPALCRENDERSAMPLESSOFT render_ = nullptr;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  std::vector<ALuint> buffers_;
  std::vector<ALuint> sources_;
  std::vector<float> out_;
  std::uint64_t tick_ = 0;
  bool ok_ = false;
};

template <class Mixer>
double TimeOneSecond(Mixer& m) {
  const double t0 = ThreadCpuSeconds();
  m.RenderOneSecond();
  return ThreadCpuSeconds() - t0;
}

using kvbench::Median;

void BM_MixAgainstOpenAl(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  Ours ours(voices);
  Peer peer(voices);
  if (!peer.Ok()) {
    state.SkipWithError("OpenAL Soft's loopback device did not open");
    return;
  }
  ours.RenderOneSecond();  // warm both
  peer.RenderOneSecond();
  std::vector<double> ratios, oursCpu, peerCpu;
  for (auto _ : state) {
    const double a = TimeOneSecond(ours);
    const double b = TimeOneSecond(peer);
    oursCpu.push_back(a);
    peerCpu.push_back(b);
    ratios.push_back(b / a);
  }
  state.counters["voices_per_core"] = voices / Median(oursCpu);
  state.counters["peer_voices_per_core"] = voices / Median(peerCpu);
  state.counters["x_peer_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["x_peer_median"] = Median(ratios);
}
BENCHMARK(BM_MixAgainstOpenAl)
    ->ArgName("voices")
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

// The chain against the reference path, rounds interleaved likewise.
void BM_KernelsAgainstReference(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  Ours ours(voices);
  std::vector<double> ratios, fastCpu;
  for (auto _ : state) {
    mix::SetFastKernels(false);
    const double reference = TimeOneSecond(ours);
    mix::SetFastKernels(true);
    const double fast = TimeOneSecond(ours);
    fastCpu.push_back(fast);
    ratios.push_back(reference / fast);
  }
  state.counters["voices_per_core"] = voices / Median(fastCpu);
  state.counters["x_reference_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["x_reference_median"] = Median(ratios);
}
BENCHMARK(BM_KernelsAgainstReference)
    ->ArgName("voices")
    ->Arg(1024)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
