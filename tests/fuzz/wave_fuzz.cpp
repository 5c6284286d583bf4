// Fuzz target of the WAVE loader: any bytes as a "WAVE" resource, made into a whole sound and a
// streamed one through TKorvaneSound::CreateBuffer, on the null output and the virtual clock.
// A refusal must be EKvSoundBuffer with one of the loader's messages; a whole sound must hold no
// more than the input's bytes; a streamed one is played for a few seconds, so the streaming
// thread reads the file through to its end and wraps or stops.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/base/kvmessages.h"
#include "korvane/sound/kvsound.h"
#include "platform/audio/audio_output.h"
#include "platform/core/clock.h"
#include "platform/core/resources.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace KorvaneSoundSystem;
namespace Msg = KorvaneSystem::Messages::SoundBuffer;

constexpr const char* kFile = "fuzz-input.wav";

TKorvaneSound& Sound() {
  static const std::unique_ptr<TKorvaneSound> sound = [] {
    kvplatform::UseVirtualClock();
    kvplatform::ReopenAudioOutput("null");
    auto s = std::make_unique<TKorvaneSound>(nullptr);
    s->SetSamplingRatio(kvplatform::kAudioRate);
    s->Init(reinterpret_cast<HWND>(std::uintptr_t{0x1234}));  // any window will do
    return s;
  }();
  return *sound;
}

void ExpectLoaderMessage(const EKvSoundBuffer& e) {
  for (const char* detail : {Msg::LoadFailed, Msg::NotRiff, Msg::NotWave, Msg::BadFormat,
                             Msg::CreateFailed, Msg::LockFailed, Msg::DuplicateFailed,
                             Msg::NotifyFailed, Msg::NotifyFailedBufferName})
    if (e.Message() == std::string(EKvSoundBuffer::Prefix) + detail + kFile) return;
  kvfuzz::Finding("refused with a foreign message: " + e.Message());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TKorvaneSound& sound = Sound();
  kvplatform::OwnedResource wave("WAVE", kFile, std::vector<std::uint8_t>(data, data + size));
  for (const bool streamed : {false, true}) {
    try {
      sound.CreateBuffer("fuzz", kFile, streamed);
    } catch (const EKvSoundBuffer& e) {
      ExpectLoaderMessage(e);
      continue;
    }
    const TKorvaneSoundBuffer& b = *sound.FindBuffer("fuzz");
    if (!streamed && b.DataSize() > size) kvfuzz::Finding("a whole sound outgrew its file");
    sound.Play("fuzz", streamed && size % 2 == 0);  // streamed: played once or looping
    kvplatform::AdvanceVirtualMs(streamed ? 4500 : 50);
    kvplatform::WaitUntilIdle();
    sound.Stop("fuzz");
    sound.DeleteBuffer("fuzz");
  }
  return 0;
}
