#include "platform/audio/audio_output.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/audio/audio_backend.h"
#include "platform/core/immortal.h"

namespace kvplatform {
namespace {

using audio::Backend;
using audio::Mixer;

// The backend table: the name of a choice picks its opener.
std::unique_ptr<Backend> OpenByName(Mixer& mixer, std::string_view choice) {
  if (choice.starts_with("wav:")) {
    if (auto b = audio::OpenWav(mixer, std::string(choice.substr(4)))) return b;
    return audio::OpenNull(mixer);
  }
  if (choice == "null") return audio::OpenNull(mixer);
  // A real device under the virtual clock would render in real time and break repeatability.
  if (CurrentClockKind() == ClockKind::Steady) {
    if (auto b = audio::OpenSdl(mixer)) return b;
  }
  // No device is a normal case: nothing is heard, time still passes.
  return audio::OpenNull(mixer);
}

class Output : public AudioOutput {
 public:
  void AddSource(AudioSource* s) override {
    std::lock_guard lk(mu_);
    EnsureOpen();
    mixer_.Add(s);
  }
  void RemoveSource(AudioSource* s) override { mixer_.Remove(s); }
  AudioBackendKind Kind() const override {
    std::lock_guard lk(mu_);
    const_cast<Output*>(this)->EnsureOpen();
    return backend_->Kind();
  }
  std::int64_t FramesRendered() const override { return mixer_.FramesRendered(); }

  void Reopen(const std::string& choice) {
    std::lock_guard lk(mu_);
    backend_.reset();
    backend_ = OpenByName(mixer_, choice);
  }
  void Close() {
    std::lock_guard lk(mu_);
    backend_.reset();
  }
  void EnsureOpen() {
    if (backend_) return;
    const char* env = std::getenv("KORVANE_AUDIO");
    backend_ = OpenByName(mixer_, env && *env ? env : "sdl");
    static bool hooked = false;
    if (!hooked) {
      hooked = true;
      std::atexit([] { CloseAudioOutput(); });
    }
  }

 private:
  mutable std::mutex mu_;
  Mixer mixer_;
  std::unique_ptr<Backend> backend_;
};

// Never destroyed: sources owned by static objects may detach during exit.
Output& TheOutput() {
  static Immortal<Output> o;
  return o.get();
}

}  // namespace

AudioOutput& AudioOutput::Get() { return TheOutput(); }

void ReopenAudioOutput(const std::string& choice) { TheOutput().Reopen(choice); }

void CloseAudioOutput() { TheOutput().Close(); }

}  // namespace kvplatform
