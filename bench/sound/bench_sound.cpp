// Mixing cost of the software DirectSound: 4, 32 and 64 looping 16-bit stereo voices at
// 44.1 kHz into a 44.1 kHz stereo 16-bit device, with pan, volume and frequency changing every
// 10 ms block. Each iteration renders one second of output; "core_pct" is the CPU time that
// costs, in percent of one core (target for 64 voices: under 2). Beside it in the same run,
// "memcpy_pct" copies the voices' sample bytes of that second and "x_memcpy" is the ratio; the
// reference (unspecialised) mixing path runs too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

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
constexpr DWORD kVoiceBytes = kRate * 4 * 2;  // two seconds of 16-bit stereo

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One second of output per iteration, so CPU seconds per iteration is the fraction of a core.
void SetCore(benchmark::State& state, double cpuSeconds) {
  state.counters["core_pct"] = 100.0 * cpuSeconds / static_cast<double>(state.iterations());
}

// CPU seconds to copy `bytes` once, the best of a few runs.
double MemcpySeconds(std::size_t bytes) {
  std::vector<std::uint8_t> src(bytes, 1), dst(bytes);
  double best = 1e9;
  for (int run = 0; run < 20; ++run) {
    const double t0 = CpuSeconds();
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    best = std::min(best, CpuSeconds() - t0);
  }
  return best;
}

class Scene {
 public:
  explicit Scene(int voices) {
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
    std::mt19937 rng(1);
    d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
    d.dwBufferBytes = kVoiceBytes;
    d.lpwfxFormat = &f;
    voices_.resize(voices);
    for (auto& v : voices_) {
      ds_->CreateSoundBuffer(&d, v.Put(), nullptr);
      void* p1;
      void* p2;
      DWORD n1, n2;
      v->Lock(0, kVoiceBytes, &p1, &n1, &p2, &n2, 0);
      for (DWORD i = 0; i < n1; ++i) static_cast<std::uint8_t*>(p1)[i] = static_cast<std::uint8_t>(rng() >> 3);
      v->Unlock(p1, n1, p2, n2);
      v->Play(0, 0, DSBPLAY_LOOPING);
    }
    out_.resize(2 * kBlock);
  }
  ~Scene() {
    voices_.clear();
    primary_.Reset();
    ds_.Reset();
  }

  void RenderOneSecond() {
    for (int b = 0; b < kBlocksPerSecond; ++b, ++tick_) {
      for (std::size_t i = 0; i < voices_.size(); ++i) {
        const int k = static_cast<int>((tick_ + i * 7) % 200);
        voices_[i]->SetFrequency(static_cast<DWORD>(35000 + 97 * k));
        voices_[i]->SetPan((k - 100) * 50);
        voices_[i]->SetVolume(-10 * k - 600);
      }
      std::fill(out_.begin(), out_.end(), 0.0f);
      mix::Engine::Get().RenderInto(out_.data(), kBlock);
      benchmark::DoNotOptimize(out_.data());
    }
  }

 private:
  ComPtr<IDirectSound> ds_;
  ComPtr<IDirectSoundBuffer> primary_;
  std::vector<ComPtr<IDirectSoundBuffer>> voices_;
  std::vector<float> out_;
  std::uint64_t tick_ = 0;
};

void BM_Mix(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  mix::SetFastKernels(state.range(1) != 0);
  Scene scene(voices);
  const double t0 = CpuSeconds();
  for (auto _ : state) scene.RenderOneSecond();
  const double cpu = CpuSeconds() - t0;
  mix::SetFastKernels(true);
  SetCore(state, cpu);
  // Beside it in the same run: copying the second's sample bytes of every voice.
  const double copy = MemcpySeconds(static_cast<std::size_t>(voices) * kRate * 4);
  state.counters["memcpy_pct"] = 100.0 * copy;
  state.counters["x_memcpy"] = cpu / static_cast<double>(state.iterations()) / copy;
}
BENCHMARK(BM_Mix)
    ->ArgNames({"voices", "fast"})
    ->Args({4, 1})
    ->Args({32, 1})
    ->Args({64, 1})
    ->Args({64, 0})
    ->Unit(benchmark::kMillisecond);

// The same second's sample bytes of every voice, copied once.
void BM_MemcpyBaseline(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * kRate * 4;
  std::vector<std::uint8_t> src(bytes, 1), dst(bytes);
  const double t0 = CpuSeconds();
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetCore(state, CpuSeconds() - t0);
}
BENCHMARK(BM_MemcpyBaseline)->ArgName("voices")->Arg(4)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
