// The program's one audio output. Every producer of sound (the soft synth, the sound mixer) is
// an AudioSource that adds its samples into each block. Backends, chosen by KORVANE_AUDIO:
//   sdl       (default) the SDL2 audio device; when no device can be opened, falls back to null
//   null      nothing is heard, but time passes: blocks are rendered at the real (or virtual) pace
//   wav:PATH  like null, and every block is written to a 16-bit stereo WAVE file (RF64 once it
//             outgrows 4 GiB)
// Under the virtual clock, null and wav render each block at its exact virtual instant. A choice
// that names nothing, a file that cannot be written and a missing sound device are each told
// once on stderr (kvplatform::WarnOnce) with the value and the reason; the output then goes on
// as null.
// Thread contract: every function may be called from any thread; AddSource and RemoveSource
// must not be called from inside a source's Render.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/clock.h"

namespace kvplatform {

inline constexpr int kAudioRate = 44100;
inline constexpr int kAudioChannels = 2;
// Frames per block when the platform paces rendering itself (null and wav): 10 ms.
inline constexpr int kAudioBlockFrames = 441;

struct AudioBlock {
  float* samples;           // interleaved stereo, already holding what earlier sources added
  int frames;               // frames in this block
  std::int64_t firstFrame;  // index of the block's first frame since the output opened
  Nanos startTime;          // clock time that the block's first frame stands for
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Adds this source's sound into block.samples. Runs on the audio thread (or the thread that
  // advances the virtual clock); must not block for long.
  virtual void Render(const AudioBlock& block) = 0;
};

enum class AudioBackendKind { Sdl, Null, Wav };

class AudioOutput {
 public:
  // The process-wide output, opened on first use with the backend KORVANE_AUDIO names.
  static AudioOutput& Get();

  // Adds a source; it is rendered from the next block on.
  virtual void AddSource(AudioSource* source) = 0;
  // Removes a source; when this returns, its Render is not running and will not run again.
  virtual void RemoveSource(AudioSource* source) = 0;

  // The backend now rendering (null once a chosen one could not open).
  virtual AudioBackendKind Kind() const = 0;
  // Frames rendered so far.
  virtual std::int64_t FramesRendered() const = 0;
  // The first thing that went wrong since the output was opened: the chosen WAVE file could not
  // be opened or written. Programs that promised a file exit with an error on it.
  virtual std::optional<std::string> Fault() const = 0;

 protected:
  virtual ~AudioOutput() = default;
};

// Every block the output renders, once mixed and clamped, in the order rendered: what a recorder
// takes. It runs on the rendering thread with the mixer held, so it must only copy. One tap at a
// time; an empty function removes it, and once SetAudioTap returns the old tap is not running.
using AudioTap = std::function<void(const AudioBlock& block)>;
void SetAudioTap(AudioTap tap);

// Closes and reopens the output with another backend ("sdl", "null", "wav:PATH"). Only when no
// source is attached (tests, tools). Finishes the WAVE file of a wav backend.
void ReopenAudioOutput(const std::string& choice);
// Finishes the output: a wav backend's file gets its final sizes and takes its path's place, or,
// when `keep` is false (a run that failed), is dropped and the path keeps what it had. Done at
// exit too (a step of the exit sequence, platform/core/exit.h, where a fault fails the program).
// Returns the output's Fault(), if any, once: a later call returns nothing for it.
std::optional<std::string> CloseAudioOutput(bool keep = true);

}  // namespace kvplatform
