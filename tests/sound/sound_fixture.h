// A virtual clock, the null audio output, a capture of what the output receives, and an open
// TKorvaneSound at the output's own rate.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "korvane/sound/kvsound.h"
#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"
#include "platform/core/failure.h"

namespace kvsoundtest {

// Records every block after the sources before it (the mixer) have added into it.
class Capture : public kvplatform::AudioSource {
 public:
  void Render(const kvplatform::AudioBlock& b) override {
    std::lock_guard lk(mu_);
    samples_.insert(samples_.end(), b.samples, b.samples + 2 * b.frames);
  }
  std::vector<float> Take() {
    std::lock_guard lk(mu_);
    return std::exchange(samples_, {});
  }

 private:
  std::mutex mu_;
  std::vector<float> samples_;
};

inline HWND AnyWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x1234}); }

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvplatform::UseVirtualClock();
    kvplatform::ReopenAudioOutput("null");
  }
  void TearDown() override {
    StopCapture();
    sound_.reset();
  }

  // An open component at 44100 Hz, 16-bit stereo, so the output shows the samples unchanged.
  KorvaneSoundSystem::TKorvaneSound& Open() {
    sound_ = std::make_unique<KorvaneSoundSystem::TKorvaneSound>(nullptr);
    sound_->SetSamplingRatio(kvplatform::kAudioRate);
    sound_->Init(AnyWindow());
    return *sound_;
  }
  void StartCapture() {
    capture_.Take();
    kvplatform::AudioOutput::Get().AddSource(&capture_);
    capturing_ = true;
  }
  void StopCapture() {
    if (capturing_) kvplatform::AudioOutput::Get().RemoveSource(&capture_);
    capturing_ = false;
  }

  kvplatform::ScopedFailures failures_;
  std::unique_ptr<KorvaneSoundSystem::TKorvaneSound> sound_;
  Capture capture_;
  bool capturing_ = false;
};

template <class E>
std::string MessageOf(const char* detail, const std::string& name = "") {
  return std::string(E::Prefix) + detail + name;
}

}  // namespace kvsoundtest
