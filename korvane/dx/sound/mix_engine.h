// The software mixer behind every DirectSound device. Each device mixes its playing voices at
// its primary buffer's format (rate, channels, sample width, master volume) and converts that
// mix to the program's audio output, to which the engine is attached as one AudioSource while
// any device is open. Voices play their buffer's own sample format: 8- and 16-bit and float
// mono or stereo through the kernels directly, the others (24- and 32-bit, more than two
// channels) decoded to stereo float piece by piece on the way.
// Thread contract: one lock (Engine::Lock) guards every voice, sample store and device; events
// are signalled while it is held, so a buffer that is stopped or released has no signal of its
// events still in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "korvane/dx/sound/dsound.h"
#include "korvane/dx/sound/mix_kernels.h"
#include "korvane/dx/sound/source_format.h"
#include "platform/audio/audio_output.h"

namespace kvdsound::mix {

// The events a render or a Stop has to signal once it is done with the voices.
using EventsToSignal = std::vector<TEvent*>;

// The samples of a buffer, shared by its duplicates. Their bytes count in the engine's
// HeldBytes for as long as they live.
struct SampleStore {
  SampleStore(std::size_t size, std::uint8_t silence);
  ~SampleStore();
  SampleStore(const SampleStore&) = delete;
  SampleStore& operator=(const SampleStore&) = delete;

  std::vector<std::uint8_t> bytes;
  // Locks that handed out the bytes themselves: while any is open the application may be
  // writing them, so the mixer does not read them (its voices hold still).
  int locksInPlace = 0;
};

// One secondary buffer as the mixer sees it.
struct Voice {
  std::shared_ptr<SampleStore> data;
  SourceLayout layout;
  bool direct = true;  // the kernels read the layout as it is
  MixKernel kernel = MixKernel::Mono16;
  float scale = 1.0f / 32768;  // of the direct kernel's samples
  std::uint32_t nativeRate = 22050;
  std::uint32_t frames = 0;  // whole frames in the data

  std::uint64_t pos = 0;  // play cursor, 32.32 frames
  bool playing = false;
  bool looping = false;
  std::vector<DSBPOSITIONNOTIFY> notifications;

  // What the application sets, without the engine's lock (DirectSound's units; frequency 0 is
  // the native rate). A render takes them as its block starts.
  std::atomic<LONG> volume{0};
  std::atomic<LONG> pan{0};
  std::atomic<std::uint32_t> frequency{0};
  // Volume and pan folded into one gain pair, once per block and only when they changed.
  float gainLeft = 1.0f;
  float gainRight = 1.0f;
  LONG foldedVolume = 0;
  LONG foldedPan = 0;

  // Sets layout and the kernel that plays it.
  void SetLayout(SourceLayout l);
  // Takes the controls into the gain pair (engine lock held).
  void FoldGains();
  std::uint32_t Rate() const {
    const std::uint32_t f = frequency.load(std::memory_order_acquire);
    return f ? f : nativeRate;
  }
  void Stop(EventsToSignal& events);  // stops a playing voice, collecting its stop events
};

// Mixes `frames` frames of one voice into `acc` (interleaved stereo) at `deviceRate`, advancing
// its cursor and collecting the events of the notification offsets it passes. `scratch` holds
// decoded frames of voices the kernels cannot read directly.
void MixVoice(Voice& v, float* acc, int frames, std::uint32_t deviceRate, EventsToSignal& events,
              std::vector<float>& scratch);

struct DeviceFormat {
  std::uint32_t rate = 22050;
  int channels = 2;
  int bits = 8;
};

// The mix of one device and its conversion to the output's rate.
class MixDevice {
 public:
  DeviceFormat Format() const { return format_; }
  void SetFormat(const DeviceFormat& f);
  float masterGain = 1.0f;
  std::vector<Voice*> voices;

  // Adds `frames` output frames (kAudioRate, stereo) into `out`.
  void Render(float* out, int frames, EventsToSignal& events);

 private:
  void MixDeviceFrames(float* dst, std::size_t frames, EventsToSignal& events);

  DeviceFormat format_;
  std::vector<float> pending_;  // device frames mixed but not yet passed (stereo)
  std::uint64_t phase_ = 0;     // next output frame's position in pending_, 32.32
  std::vector<float> scratch_;  // decoded source frames
};

class Engine final : public kvplatform::AudioSource {
 public:
  static Engine& Get();

  std::mutex& Lock() { return mu_; }
  // The first attached device attaches the engine to the audio output; the last detached one
  // takes it off again. Neither may be called with Lock() held.
  void Attach(MixDevice* device);
  void Detach(MixDevice* device);

  void Render(const kvplatform::AudioBlock& block) override;
  // Renders into `out` (stereo, zeroed by the caller) without the audio output: benchmarks.
  void RenderInto(float* out, int frames);

  // Bytes of samples and lock copies that buffers hold now, in the whole process.
  std::int64_t HeldBytes() const { return held_.load(std::memory_order_relaxed); }
  void CountHeld(std::int64_t delta) { held_.fetch_add(delta, std::memory_order_relaxed); }

 private:
  std::mutex mu_;
  std::mutex attachMu_;
  std::vector<MixDevice*> devices_;
  bool attached_ = false;
  std::atomic<std::int64_t> held_{0};
};

void SignalAll(const EventsToSignal& events);

}  // namespace kvdsound::mix
