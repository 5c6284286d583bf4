// The real output: an SDL2 audio device pulling float blocks from the mixer.
#include <SDL.h>
#include <alsa/asoundlib.h>

#include "platform/audio/audio_backend.h"
#include "platform/core/failure.h"

namespace kvplatform::audio {
namespace {

// A machine without a sound card is a normal case here; alsa-lib would report each probe SDL
// makes on stderr.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

class SdlBackend : public Backend {
 public:
  explicit SdlBackend(Mixer& mixer) : mixer_(mixer) {}
  ~SdlBackend() override {
    if (dev_) SDL_CloseAudioDevice(dev_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  AudioBackendKind Kind() const override { return AudioBackendKind::Sdl; }

  bool Open(std::string& why) {
    if (ShouldFail("audio.OpenSdl")) {
      why = "the device refused to open";
      return false;
    }
    snd_lib_error_set_handler(&QuietAlsa);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = SDL_GetError();
      return false;
    }
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_F32SYS;
    want.channels = kAudioChannels;
    want.samples = 512;
    want.callback = &SdlBackend::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev_ == 0) {
      why = SDL_GetError();
      return false;
    }
    SDL_PauseAudioDevice(dev_, 0);
    return true;
  }

 private:
  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlBackend*>(user);
    const int frames = len / static_cast<int>(sizeof(float) * kAudioChannels);
    // The device asks for a block when the previous one has gone out: it stands for the time
    // that just passed, so producers' messages of that time land at their offsets.
    const Nanos span(static_cast<std::int64_t>(frames) * 1'000'000'000 / kAudioRate);
    self->mixer_.Render(reinterpret_cast<float*>(stream), frames, Now() - span);
  }

  Mixer& mixer_;
  SDL_AudioDeviceID dev_ = 0;
  bool subsystem_ = false;
};

}  // namespace

std::unique_ptr<Backend> OpenSdl(Mixer& mixer, std::string& why) {
  auto backend = std::make_unique<SdlBackend>(mixer);
  if (!backend->Open(why)) return nullptr;
  return backend;
}

}  // namespace kvplatform::audio
