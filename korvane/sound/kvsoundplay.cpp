// Playing, stopping and adjusting named sounds.
#include <stdexcept>
#include "korvane/base/kvmessages.h"
#include "korvane/sound/kvsound.h"

#include "platform/core/failure.h"

namespace KorvaneSoundSystem {

namespace Msg = KorvaneSystem::Messages::Sound;
using namespace kvdsound;

TKorvaneSoundBuffer& TKorvaneSound::Checked(const std::string& name) const {
  if (!FInitialized) throw EKvSound(Msg::NotInitialized);
  TKorvaneSoundBuffer* b = FindBuffer(name);
  if (!b) throw EKvSound(Msg::NoBuffer, name);
  if (b->FMode == kModeNone) throw EKvSound(Msg::BufferNotInitialized, name);
  return *b;
}

IDirectSoundBuffer* TKorvaneSound::ControlTarget(TKorvaneSoundBuffer& b) const {
  // A whole sound changes the copy that the next Play starts.
  const int k = b.FMode == kModeWhole
                    ? static_cast<int>(static_cast<std::uint32_t>(b.FPlayCount) % kCopies)
                    : 0;
  return b.FBuffers[k].get();
}

void TKorvaneSound::Play(const std::string& name, bool loop) {
  TKorvaneSoundBuffer& b = Checked(name);
  const int k = static_cast<int>(static_cast<std::uint32_t>(b.FPlayCount) % kCopies);
  IDirectSoundBuffer* copy = b.FBuffers[k].get();
  if (FAILED(copy->Stop())) throw EKvSound(Msg::StopBeforePlayFailed, name);
  if (FAILED(copy->SetCurrentPosition(0))) throw EKvSound(Msg::SeekFailed, name);
  if (b.FMode == kModeWhole) {
    if (FAILED(copy->Play(0, 0, loop ? DSBPLAY_LOOPING : 0))) throw EKvSound(Msg::PlayFailed, name);
    // The count wraps like the unsigned value that selects the copy.
    b.FPlayCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(b.FPlayCount) + 1u);
    return;
  }
  // One streaming thread per buffer: the old one has ended before the new one starts, so its
  // end cannot clear the new playback's loop flag.
  b.EndStreaming();
  b.FStream->SetPosition(b.FDataPosition);
  b.FLoop = loop;
  try {
    if (kvplatform::ShouldFail("sound.CreateThread")) throw std::runtime_error("injected");
    b.FThread.Start([&b] { StreamPlayThread(&b); });
  } catch (const std::exception&) {
    throw EKvSound(Msg::ThreadFailed, name);
  }
  // The ring starts only once its first half holds this sound, not what the last one left.
  b.FPrimed.WaitFor(INFINITE);
  if (FAILED(copy->Play(0, 0, DSBPLAY_LOOPING))) throw EKvSound(Msg::StreamPlayFailed, name);
}

void TKorvaneSound::Stop(const std::string& name) {
  TKorvaneSoundBuffer& b = Checked(name);
  for (auto& copy : b.FBuffers) {
    if (copy && FAILED(copy->Stop())) throw EKvSound(Msg::StopFailed, name);
  }
  b.EndStreaming();
}

void TKorvaneSound::SetPan(const std::string& name, std::int32_t pan) {
  TKorvaneSoundBuffer& b = Checked(name);
  if (FAILED(ControlTarget(b)->SetPan(pan))) throw EKvSound(Msg::PanFailed, name);
}

void TKorvaneSound::SetVolume(const std::string& name, std::int32_t volume) {
  TKorvaneSoundBuffer& b = Checked(name);
  if (FAILED(ControlTarget(b)->SetVolume(volume))) throw EKvSound(Msg::VolumeFailed, name);
}

void TKorvaneSound::SetFrequency(const std::string& name, std::uint32_t frequency) {
  TKorvaneSoundBuffer& b = Checked(name);
  if (FAILED(ControlTarget(b)->SetFrequency(frequency))) {
    throw EKvSound(Msg::FrequencyFailed, name);
  }
}

}  // namespace KorvaneSoundSystem
