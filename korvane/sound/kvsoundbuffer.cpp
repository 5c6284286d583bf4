// TKorvaneSoundBuffer: loading a WAVE sound whole (a static buffer and three duplicates) or for
// streaming (a ring of two two-second halves with position notification).
#include <algorithm>

#include "korvane/base/kvmessages.h"
#include "korvane/sound/kvsound.h"
#include "korvane/sound/wave_chunks.h"

namespace KorvaneSoundSystem {

namespace Msg = KorvaneSystem::Messages::SoundBuffer;
using namespace kvdsound;

namespace {
constexpr DWORD kWholeFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                              DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                              DSBCAPS_GETCURRENTPOSITION2;
constexpr DWORD kStreamFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFREQUENCY |
                               DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                               DSBCAPS_GETCURRENTPOSITION2;
static_assert(kWholeFlags == 0x180E2 && kStreamFlags == 0x181E0);
}  // namespace

TKorvaneSoundBuffer::~TKorvaneSoundBuffer() { Reset(); }

void TKorvaneSoundBuffer::EndStreaming() {
  if (!FThread.Joinable()) return;
  FEvents[2]->SetEvent();
  FThread.Join();
  for (auto& e : FEvents) e->ResetEvent();
}

void TKorvaneSoundBuffer::Reset() {
  EndStreaming();
  FPlayCount = 0;
  FDataPosition = 0;
  FDataSize = 0;
  FMode = kModeNone;
  FLoop = false;
  FFileName.clear();
  FStream.reset();
  FNotify.Reset();
  for (auto& b : FBuffers) b.Reset();
  for (auto& e : FEvents) e.reset();
}

void TKorvaneSoundBuffer::LoadWave(IDirectSound* device, const std::string& fileName,
                                   std::uint8_t mode) {
  Reset();
  FStream = kvplatform::OpenResourceThenFile("WAVE", fileName);
  if (!FStream) throw EKvSoundBuffer(Msg::LoadFailed, fileName);

  TWaveLayout layout = WalkWaveChunks(*FStream);
  switch (layout.error) {
    case WaveLayoutError::NotRiff: throw EKvSoundBuffer(Msg::NotRiff, fileName);
    case WaveLayoutError::NotWave: throw EKvSoundBuffer(Msg::NotWave, fileName);
    case WaveLayoutError::BadFormat: throw EKvSoundBuffer(Msg::BadFormat, fileName);
    case WaveLayoutError::None: break;
  }
  FDataPosition = layout.dataPosition;
  FDataSize = layout.dataSize;
  // The file's own claim is never trusted for memory: the samples it really holds count.
  const std::int64_t available = std::max<std::int64_t>(FStream->Size() - FDataPosition, 0);
  if (available == 0) throw EKvSoundBuffer(Msg::BadFormat, fileName);

  DSBUFFERDESC desc;
  desc.dwSize = DSBUFFERDESC_SIZE;
  desc.lpwfxFormat = &layout.format;
  if (mode == kModeWhole) {
    FDataSize = static_cast<std::uint32_t>(std::min<std::int64_t>(FDataSize, available));
    desc.dwFlags = kWholeFlags;
    desc.dwBufferBytes = FDataSize;
    if (FAILED(device->CreateSoundBuffer(&desc, FBuffers[0].Put(), nullptr))) {
      throw EKvSoundBuffer(Msg::CreateFailed, fileName);
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(FBuffers[0]->Lock(0, FDataSize, &p1, &n1, &p2, &n2, 0))) {
      throw EKvSoundBuffer(Msg::LockFailed, fileName);
    }
    FStream->SetPosition(FDataPosition);
    FStream->Read(p1, n1);
    if (p2) FStream->Read(p2, n2);
    FBuffers[0]->Unlock(p1, n1, p2, n2);
    for (int i = 1; i < kCopies; ++i) {
      if (FAILED(device->DuplicateSoundBuffer(FBuffers[0].get(), FBuffers[i].Put()))) {
        throw EKvSoundBuffer(Msg::DuplicateFailed, fileName);
      }
    }
    FStream.reset();
  } else {
    const std::uint64_t half = std::uint64_t{layout.format.nAvgBytesPerSec} * 2;
    FHalfSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(half, DSBSIZE_MAX));
    FBitsPerSample = layout.format.wBitsPerSample;
    desc.dwFlags = kStreamFlags;
    desc.dwBufferBytes = static_cast<DWORD>(std::min<std::uint64_t>(half * 2, 0xFFFFFFFFu));
    if (FAILED(device->CreateSoundBuffer(&desc, FBuffers[0].Put(), nullptr))) {
      throw EKvSoundBuffer(Msg::CreateFailed, fileName);
    }
    if (FAILED(FBuffers[0]->QueryInterface(IID_IDirectSoundNotify, FNotify.PutVoid()))) {
      throw EKvSoundBuffer(Msg::NotifyFailed, fileName);
    }
    for (auto& e : FEvents) e = std::make_unique<TEvent>(false, false);
    const DSBPOSITIONNOTIFY positions[3] = {
        {0, FEvents[0].get()}, {FHalfSize, FEvents[1].get()}, {DSBPN_OFFSETSTOP, FEvents[2].get()}};
    if (FAILED(FNotify->SetNotificationPositions(3, positions))) {
      throw EKvSoundBuffer(Msg::NotifyFailedBufferName, fileName);
    }
  }
  FFileName = fileName;
  FMode = mode;
}

}  // namespace KorvaneSoundSystem
