#include "platform/audio/audio_output.h"

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/audio/audio_backend.h"
#include "platform/core/diagnostics.h"
#include "platform/core/exit.h"
#include "platform/core/immortal.h"

namespace kvplatform {
namespace {

using audio::Backend;
using audio::Mixer;

class Output : public AudioOutput {
 public:
  void AddSource(AudioSource* s) override { mixer_.Add(s); }
  void RemoveSource(AudioSource* s) override { mixer_.Remove(s); }
  void SetTap(AudioTap tap) { mixer_.SetTap(std::move(tap)); }
  AudioBackendKind Kind() const override {
    std::lock_guard lk(mu_);
    return backend_ ? backend_->Kind() : AudioBackendKind::Null;
  }
  std::int64_t FramesRendered() const override { return mixer_.FramesRendered(); }
  std::optional<std::string> Fault() const override {
    std::lock_guard lk(faultMu_);
    return fault_;
  }

  // `label` says where the choice came from, for the warnings.
  void Open(const std::string& choice, const std::string& label) {
    std::lock_guard lk(mu_);
    backend_.reset();
    {
      std::lock_guard f(faultMu_);
      fault_.reset();
    }
    backend_ = OpenByName(choice, label);
    FinishAtExit();
  }
  // Opens the backend KORVANE_AUDIO names unless one is open.
  void EnsureOpen() {
    std::lock_guard lk(mu_);
    if (backend_) return;
    const char* env = std::getenv("KORVANE_AUDIO");
    const std::string choice = env && *env ? env : "sdl";
    backend_ = OpenByName(choice, "KORVANE_AUDIO=" + choice);
    FinishAtExit();
  }
  // The fault is handed over once: to the program that closes the output, or to the exit step.
  std::optional<std::string> Close(bool keep) {
    std::lock_guard lk(mu_);
    if (backend_ && !keep) backend_->Abandon();
    backend_.reset();
    std::lock_guard f(faultMu_);
    return std::exchange(fault_, std::nullopt);
  }

 private:
  // A WAVE file gets its final sizes however the program ends (a step of the way out,
  // platform/core/exit.h), and one that could not be written fails the program. Runs with mu_
  // held.
  void FinishAtExit() {
    if (hooked_) return;
    hooked_ = true;
    AddExitStep(ExitStage::Sound, [] { return CloseAudioOutput(true).value_or(std::string()); });
  }

  // A fault is kept for the program to ask about; one that only changes where the sound goes
  // (`warn`) is also told at once, while a failed write is the program's error when it closes.
  void Report(const std::string& text, bool warn) {
    if (warn) WarnOnce(text);
    std::lock_guard f(faultMu_);
    if (!fault_) fault_ = text;
  }

  // The backend table: the name of a choice picks its opener. Runs with mu_ held.
  std::unique_ptr<Backend> OpenByName(std::string_view choice, const std::string& label) {
    if (choice.starts_with("wav:")) {
      audio::WavOptions options;
      options.report = [this, label](const std::string& text) {
        Report(label + ": " + text, false);
      };
      std::string why;
      if (auto b = audio::OpenWav(mixer_, std::string(choice.substr(4)), options, why)) return b;
      Report(label + ": " + why + "; nothing is written", true);
      return audio::OpenNull(mixer_);
    }
    if (choice == "null") return audio::OpenNull(mixer_);
    if (choice != "sdl") {
      WarnOnce(label + ": not an audio output (sdl, null or wav:FILE); the sound device is used");
    }
    // A real device under the virtual clock would render in real time and break repeatability.
    if (CurrentClockKind() == ClockKind::Steady) {
      std::string why;
      if (auto b = audio::OpenSdl(mixer_, why)) return b;
      // No device is a normal case: nothing is heard, time still passes.
      WarnOnce("no sound device (" + why + "); nothing is heard");
    }
    return audio::OpenNull(mixer_);
  }

  mutable std::mutex mu_;  // the backend
  mutable std::mutex faultMu_;
  std::optional<std::string> fault_;
  Mixer mixer_;
  std::unique_ptr<Backend> backend_;
  bool hooked_ = false;
};

// Never destroyed: sources owned by static objects may detach during exit.
Output& TheOutput() {
  static Immortal<Output> o;
  return o.get();
}

}  // namespace

AudioOutput& AudioOutput::Get() {
  Output& o = TheOutput();
  o.EnsureOpen();
  return o;
}

void ReopenAudioOutput(const std::string& choice) {
  TheOutput().Open(choice, "audio output \"" + choice + "\"");
}

void SetAudioTap(AudioTap tap) { TheOutput().SetTap(std::move(tap)); }

std::optional<std::string> CloseAudioOutput(bool keep) { return TheOutput().Close(keep); }

}  // namespace kvplatform
