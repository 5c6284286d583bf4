// Fuzz target of the WAVE loader: any bytes as a "WAVE" resource, made into a whole sound and a
// streamed one through TKorvaneSound::CreateBuffer, on the null output and the virtual clock.
// A refusal must be EKvSoundBuffer with one of the loader's messages, and DescribeWave must
// agree with the loader: a file it calls unsupported is refused with the buffer-creation message,
// a file it cannot describe is refused by the chunk walk. The samples must start after a data
// chunk header; a whole sound must hold exactly the file's sample bytes; a streamed
// one is played for a few seconds, so the streaming thread reads the file to its end and wraps
// or stops.
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  for (const char* detail :
       {Msg::LoadFailed, Msg::NotRiff, Msg::NotWave, Msg::BadFormat, Msg::CreateFailed,
        Msg::LockFailed, Msg::DuplicateFailed, Msg::NotifyFailed, Msg::NotifyFailedBufferName})
    if (e.Message() == std::string(EKvSoundBuffer::Prefix) + detail + kFile) return;
  kvfuzz::Finding("refused with a foreign message: " + e.Message());
}

// A whole sound holds the file's sample bytes, as many as the file has of what it claims.
void ExpectSamples(const TKorvaneSoundBuffer& b, const std::uint8_t* samples, std::size_t left) {
  if (b.DataSize() > left) kvfuzz::Finding("a whole sound outgrew its file");
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (FAILED(b.Buffer(0)->Lock(0, b.DataSize(), &p1, &n1, &p2, &n2, 0)))
    kvfuzz::Finding("a whole sound does not lock");
  const bool same = n1 == b.DataSize() && std::memcmp(p1, samples, n1) == 0;
  b.Buffer(0)->Unlock(p1, n1, p2, n2);
  if (!same) kvfuzz::Finding("a whole sound holds other bytes than its file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TKorvaneSound& sound = Sound();
  kvplatform::OwnedResource wave("WAVE", kFile, std::vector<std::uint8_t>(data, data + size));
  const auto description = DescribeWave(kFile);
  for (const bool streamed : {false, true}) {
    try {
      sound.CreateBuffer("fuzz", kFile, streamed);
    } catch (const EKvSoundBuffer& e) {
      ExpectLoaderMessage(e);
      const auto is = [&](const char* detail) {
        return e.Message() == std::string(EKvSoundBuffer::Prefix) + detail + kFile;
      };
      if (description && !description->unsupported.empty() && !is(Msg::CreateFailed) &&
          !is(Msg::BadFormat))
        kvfuzz::Finding("an unsupported format was refused with another message");
      continue;
    }
    if (!description) kvfuzz::Finding("a sound loaded that DescribeWave cannot describe");
    if (!description->unsupported.empty())
      kvfuzz::Finding("a sound loaded that DescribeWave calls unsupported: " +
                      description->unsupported);
    const TKorvaneSoundBuffer& b = *sound.FindBuffer("fuzz");
    const std::uint32_t at = b.DataPosition();
    if (at < 20 || at > size || std::memcmp(data + at - 8, "data", 4) != 0)
      kvfuzz::Finding("the samples do not follow a data chunk header");
    if (!streamed) ExpectSamples(b, data + at, size - at);
    sound.Play("fuzz", streamed && size % 2 == 0);  // streamed: played once or looping
    kvplatform::AdvanceVirtualMs(streamed ? 4500 : 50);
    kvplatform::WaitUntilIdle();
    sound.Stop("fuzz");
    sound.DeleteBuffer("fuzz");
  }
  return 0;
}
