/*
 * Sums the attached sources into a block, clamps it and shows it to the tap. One mutex guards the
 * source list, frame count and tap, and Render holds it throughout the mixing. Remove and SetTap
 * therefore return only when no mixing is under way, and a source or tap must not call back into
 * the mixer.
 */
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/audio/audio_backend.h"

namespace kvplatform::audio {

struct Mixer::State {
  mutable std::mutex mu;
  std::vector<AudioSource*> sources;
  std::int64_t frames = 0;
  AudioTap tap;
};

std::shared_ptr<Mixer::State> Mixer::MakeState() { return std::make_shared<State>(); }

void Mixer::Add(AudioSource* s) {
  std::lock_guard lk(state_->mu);
  if (std::find(state_->sources.begin(), state_->sources.end(), s) == state_->sources.end()) {
    state_->sources.push_back(s);
  }
}

void Mixer::Remove(AudioSource* s) {
  std::lock_guard lk(state_->mu);
  std::erase(state_->sources, s);
}

void Mixer::SetTap(AudioTap tap) {
  std::lock_guard lk(state_->mu);
  state_->tap = std::move(tap);
}

void Mixer::Render(float* samples, int frames, Nanos startTime) {
  std::fill(samples, samples + frames * kAudioChannels, 0.0f);
  std::lock_guard lk(state_->mu);
  const AudioBlock block{samples, frames, state_->frames, startTime};
  for (AudioSource* s : state_->sources) s->Render(block);
  state_->frames += frames;
  // Clamping waits until every source has added, so 0.8 + 0.7 - 0.6 keeps its true sum of 0.9.
  for (int i = 0; i < frames * kAudioChannels; ++i) {
    samples[i] = std::clamp(samples[i], -1.0f, 1.0f);
  }
  if (state_->tap) state_->tap(block);
}

std::int64_t Mixer::FramesRendered() const {
  std::lock_guard lk(state_->mu);
  return state_->frames;
}

}  // namespace kvplatform::audio
