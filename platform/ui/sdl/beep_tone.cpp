#include "platform/ui/sdl/beep_tone.h"

#include <atomic>
#include <cmath>
#include <numbers>

#include "platform/audio/audio_output.h"
#include "platform/core/immortal.h"

namespace kvplatform::ui {
namespace {

// 120 ms of 880 Hz that dies away, restarted by every beep.
class BeepTone final : public AudioSource {
 public:
  static constexpr int kFrames = kAudioRate * 120 / 1000;

  void Start() { remaining_.store(kFrames); }

  void Render(const AudioBlock& block) override {
    int left = remaining_.load();
    if (left <= 0) return;
    const int frames = std::min(left, block.frames);
    for (int i = 0; i < frames; ++i) {
      const int n = kFrames - left + i;
      const float envelope = 1.0f - static_cast<float>(n) / kFrames;
      const float s =
          0.25f * envelope * std::sin(2.0f * std::numbers::pi_v<float> * 880.0f * n / kAudioRate);
      block.samples[2 * i] += s;
      block.samples[2 * i + 1] += s;
    }
    remaining_.store(left - frames);
  }

 private:
  std::atomic<int> remaining_{0};
};

}  // namespace

void PlayBeepTone() {
  // Attached once and never removed: it lives as long as the output.
  // Never destroyed either: the audio thread may render it while the process exits.
  static BeepTone* tone = [] {
    static Immortal<BeepTone> instance;
    AudioOutput::Get().AddSource(&instance.get());
    return &instance.get();
  }();
  tone->Start();
}

}  // namespace kvplatform::ui
