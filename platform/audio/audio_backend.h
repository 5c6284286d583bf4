// The contract between the audio output and its backends. A backend decides when blocks are
// rendered (a device callback, a paced thread, the virtual clock) and where they go; the mixer
// decides what is in them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/audio_output.h"

namespace kvplatform::audio {

// Sums every source into one block. Thread-safe; RemoveSource waits for a render in progress.
class Mixer {
 public:
  void Add(AudioSource* s);
  void Remove(AudioSource* s);
  // The tap that sees each finished block (SetAudioTap).
  void SetTap(AudioTap tap);
  // Fills `samples` (interleaved stereo, `frames` frames) with the mix of all sources.
  void Render(float* samples, int frames, Nanos startTime);
  std::int64_t FramesRendered() const;

 private:
  struct State;
  std::shared_ptr<State> state_ = MakeState();
  static std::shared_ptr<State> MakeState();
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual AudioBackendKind Kind() const = 0;
  // Closing after this keeps nothing of what the backend wrote (a wav file's path keeps what it
  // had).
  virtual void Abandon() {}
};

// Each returns nothing when the backend cannot open, and then says why in `why`.
std::unique_ptr<Backend> OpenSdl(Mixer& mixer, std::string& why);
std::unique_ptr<Backend> OpenNull(Mixer& mixer);

struct WavOptions {
  // Told once, from the rendering thread or the one closing the backend, when a write fails (the
  // text names file and reason).
  std::function<void(const std::string& text)> report;
  // The largest RIFF size a plain WAVE file holds; beyond it the file becomes RF64.
  std::uint64_t riffLimit = 0xFFFFFFFFu;
};
std::unique_ptr<Backend> OpenWav(Mixer& mixer, const std::string& path, const WavOptions& options,
                                 std::string& why);

// Renders blocks of kAudioBlockFrames at the clock's pace, steady or virtual, handing each
// finished block to `sink` (which may be empty). Shared by the null and wav backends.
class PacedRenderer {
 public:
  using Sink = std::function<void(const float* samples, int frames)>;
  PacedRenderer(Mixer& mixer, Sink sink);
  ~PacedRenderer();
  PacedRenderer(const PacedRenderer&) = delete;
  PacedRenderer& operator=(const PacedRenderer&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvplatform::audio
