// The software mixer behind every DirectSound device. Each device mixes its playing voices at
// its primary buffer's format (rate, channels, sample width, master volume) and converts that
// mix to the program's audio output, to which the engine is attached as one AudioSource while
// any device is open. One lock guards every voice and device; events are signalled while it is
// held, so a buffer that is stopped or released has no signal of its events still in flight.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "korvane/dx/sound/dsound.h"
#include "platform/audio/audio_output.h"

namespace kvdsound::mix {

using Fired = std::vector<TEvent*>;

// One secondary buffer as the mixer sees it.
struct Voice {
  std::shared_ptr<std::vector<std::uint8_t>> data;  // shared by duplicates
  int channels = 1;
  int bits = 16;
  int blockAlign = 2;
  std::uint32_t nativeRate = 22050;
  std::uint32_t frames = 0;  // whole frames in the data

  std::uint64_t pos = 0;     // play cursor, 32.32 frames
  bool playing = false;
  bool looping = false;
  std::uint32_t frequency = 0;  // 0: the native rate
  float gainLeft = 1.0f;        // volume × pan
  float gainRight = 1.0f;
  std::vector<DSBPOSITIONNOTIFY> notifications;

  std::uint32_t Rate() const { return frequency ? frequency : nativeRate; }
  void Stop(Fired& fired);  // stops a playing voice, collecting its stop events
};

// Mixes `frames` frames of one voice into `acc` (interleaved stereo) at `deviceRate`, advancing
// its cursor and collecting the events of the notification offsets it passes.
void MixVoice(Voice& v, float* acc, int frames, std::uint32_t deviceRate, Fired& fired);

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
  void Render(float* out, int frames, Fired& fired);

 private:
  void MixDeviceFrames(float* dst, std::size_t frames, Fired& fired);

  DeviceFormat format_;
  std::vector<float> pending_;  // device frames mixed but not yet passed (stereo)
  std::uint64_t phase_ = 0;     // next output frame's position in pending_, 32.32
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

 private:
  std::mutex mu_;
  std::mutex attachMu_;
  std::vector<MixDevice*> devices_;
  bool attached_ = false;
};

void SignalAll(const Fired& fired);

}  // namespace kvdsound::mix
