// TKorvaneSoundBuffer: loading a WAVE sound whole (a static buffer and three duplicates) or for
// streaming (a ring of two two-second halves with position notification).
#include <algorithm>
#include <new>

#include "korvane/base/kvmessages.h"
#include "korvane/dx/sound/source_format.h"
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
// Two seconds of 16-bit stereo at 44100 Hz: the half of a stream's ring is never cut below it.
constexpr std::uint64_t kMinStreamHalf = 2 * 44100 * 4;
}  // namespace

TKorvaneSoundBuffer::~TKorvaneSoundBuffer() { Reset(); }

// Returns at once unless Play started a streaming thread, so a whole sound, whose FEvents are
// empty, never reaches the event calls below.
void TKorvaneSoundBuffer::EndStreaming() {
  if (!FThread.Joinable()) return;
  FEvents[2]->SetEvent();
  FThread.Join();
  // A position signal left over from the ended playback would make the next thread refill a half
  // too early, and a leftover stop signal would end that thread at once.
  for (auto& e : FEvents) e->ResetEvent();
}

// The thread must end first because it reads the stream, the ring and the events through a
// reference to this object. The events go last, after the buffer that was given their addresses
// for notification.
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
  try {
    Load(device, fileName, mode);
  } catch (const std::bad_alloc&) {
    // Out of memory on the way: the buffer-creation message, and the entry goes.
    throw EKvSoundBuffer(Msg::CreateFailed, fileName);
  }
}

void TKorvaneSoundBuffer::Load(IDirectSound* device, const std::string& fileName,
                               std::uint8_t mode) {
  Reset();
  FStream = kvplatform::OpenResourceThenFile("WAVE", fileName);
  if (!FStream) throw EKvSoundBuffer(Msg::LoadFailed, fileName);

  WaveLayout layout = WalkWaveChunks(*FStream);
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
  desc.lpwfxFormat = &layout.format.Format;  // with the extension, when the chunk had one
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
    // Two seconds at the byte rate the sound layer plays, which it derives from the channels
    // and bits when the file's own disagrees (a wrong one would split frames between halves);
    // but no more than the whole frames the file holds or two seconds of CD sound, whichever is
    // larger, so that a header's claim of many channels or a high rate costs memory in step with
    // its data, as when loaded whole.
    const WAVEFORMATEX consistent = mix::Consistent(layout.format.Format);
    const std::uint64_t block = std::max<std::uint64_t>(consistent.nBlockAlign, 1);
    const std::uint64_t held = std::max<std::uint64_t>(
        std::min<std::uint64_t>(FDataSize, static_cast<std::uint64_t>(available)), kMinStreamHalf);
    const std::uint64_t half =
        std::min(std::uint64_t{consistent.nAvgBytesPerSec} * 2, (held + block - 1) / block * block);
    FHalfSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(half, DSBSIZE_MAX));
    FBitsPerSample = layout.format.Format.wBitsPerSample;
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

namespace KorvaneSoundSystem {

std::optional<WaveDescription> DescribeWave(const std::string& fileName) {
  const std::unique_ptr<TStream> stream = kvplatform::OpenResourceThenFile("WAVE", fileName);
  if (!stream) return std::nullopt;
  const WaveLayout layout = WalkWaveChunks(*stream);
  if (layout.error != WaveLayoutError::None) return std::nullopt;
  const WAVEFORMATEX& f = layout.format.Format;
  WaveDescription d;
  d.format = mix::DescribeFormat(f);
  d.unsupported = mix::CheckFormat(f).unsupported;
  const std::int64_t held = std::min<std::int64_t>(
      layout.dataSize, std::max<std::int64_t>(stream->Size() - layout.dataPosition, 0));
  const DWORD rate = mix::Consistent(f).nAvgBytesPerSec;
  if (rate) d.seconds = static_cast<double>(held) / rate;
  return d;
}

}  // namespace KorvaneSoundSystem
