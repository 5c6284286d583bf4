/*
 * Implements the DirectSound buffer object over a mixer voice, in two kinds: a primary buffer,
 * made without a format, which stands for the device's output, and secondary buffers, whose voice
 * is entered in the device's voice list. Calls that touch the cursor, the playing state or the
 * samples take the engine's lock, while volume, pan and frequency are atomics set without it.
 * Samples live in a store that duplicates share, so a write through one buffer is heard in all of
 * them. Lock and Unlock work as a pair, and the mode Lock picks is remembered until Unlock undoes
 * it.
 */
#include <algorithm>
#include <cstring>

#include "korvane/dx/sound/device.h"
#include "korvane/dx/sound/gain_law.h"
#include "platform/core/failure.h"

namespace kvdsound {
namespace {

using mix::Engine;

// How far the write cursor runs ahead of the play cursor while playing: 10 ms.
DWORD WriteLead(const mix::Voice& v) {
  // The extra frame keeps the lead above zero when the division gives 0. At 44100 Hz with 4-byte
  // frames it is (441 + 1) × 4 = 1768 bytes.
  return (v.Rate() / 100 + 1) * static_cast<DWORD>(v.layout.blockAlign);
}

}  // namespace

// A null format makes the primary buffer, which gets a store but no layout and no place in the
// voice list. For a secondary buffer the format must be one CheckFormat accepts, because the frame
// count divides by the layout's block size.
SoundBuffer::SoundBuffer(Device& device, DWORD flags, const WAVEFORMATEX* format, DWORD bytes)
    : device_(device), flags_(flags), primary_(format == nullptr) {
  device_.AddRef();
  if (format) {
    format_ = mix::Consistent(*format);
    // format_ holds the plain structure without any extension, so its extra size must say 0. For
    // the same reason the layout below comes from the caller's format: KindOf would refuse an
    // extensible one whose extra size is 0.
    format_.cbSize = 0;
    voice_.SetLayout(mix::CheckFormat(*format).layout);
    voice_.nativeRate = format_.nSamplesPerSec;
    // A trailing part of a frame is not counted: 1003 bytes at 4 per frame make 250 frames.
    voice_.frames = bytes / static_cast<DWORD>(voice_.layout.blockAlign);
  }
  // Unsigned 8-bit samples are centred on 128, so zero bytes would be full negative swing, not
  // silence.
  const std::uint8_t silence =
      format && voice_.layout.encoding == mix::SampleEncoding::U8 ? 0x80 : 0x00;
  voice_.data = std::make_shared<mix::SampleStore>(bytes, silence);
  if (!primary_) {
    std::lock_guard lk(Engine::Get().Lock());
    // The list holds a bare pointer to the member, so the voice is entered last, once it is
    // complete, and the destructor has to take it out.
    device_.Mix().voices.push_back(&voice_);
  }
}

// Makes a duplicate: it shares the original's sample store and copies its settings, but cursor,
// playing state and notifications are its own and are not copied. The engine's lock is held from
// before the first field is read, so the copy is consistent.
SoundBuffer::SoundBuffer(Device& device, const SoundBuffer& original)
    : device_(device), flags_(original.flags_), primary_(false) {
  device_.AddRef();
  std::lock_guard lk(Engine::Get().Lock());
  format_ = original.format_;
  voice_.volume = original.voice_.volume.load();
  voice_.pan = original.voice_.pan.load();
  voice_.frequency = original.voice_.frequency.load();
  voice_.data = original.voice_.data;
  voice_.SetLayout(original.voice_.layout);
  voice_.nativeRate = original.voice_.nativeRate;
  voice_.frames = original.voice_.frames;
  device_.Mix().voices.push_back(&voice_);
}

// The voice leaves the device's list under the lock before its memory goes. The block ends,
// dropping the lock, before the device reference taken in the constructor is given back.
SoundBuffer::~SoundBuffer() {
  if (primary_) {
    device_.PrimaryReleased();
  } else {
    std::lock_guard lk(Engine::Get().Lock());
    std::erase(device_.Mix().voices, &voice_);
    // A lock never undone ends with the buffer: duplicates play on.
    if (locked_ == LockKind::InPlace) --voice_.data->locksInPlace;
    FreeStaging();
  }
  device_.Release();
}

// Notifications are offered just to secondary buffers created with the position-notify flag;
// anything else unknown yields null.
void* SoundBuffer::FindInterface(REFIID riid) {
  if (riid == IID_IDirectSoundBuffer) return static_cast<IDirectSoundBuffer*>(this);
  if (riid == IID_IDirectSoundNotify && !primary_ && (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY)) {
    return static_cast<IDirectSoundNotify*>(this);
  }
  return nullptr;
}

// Cursors are byte offsets of whole frames; a primary buffer reports 0 for both. While playing,
// the write cursor wraps: with 176400 bytes, play at 176000 and a lead of 1768, it is 1368. When
// stopped the two are equal. The max with 1 keeps the modulo from dividing by zero.
HRESULT SoundBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
  std::lock_guard lk(Engine::Get().Lock());
  DWORD play = 0, write = 0;
  if (!primary_) {
    play = static_cast<DWORD>(voice_.pos >> 32) * static_cast<DWORD>(voice_.layout.blockAlign);
    write = voice_.playing ? (play + WriteLead(voice_)) % std::max<DWORD>(Size(), 1) : play;
  }
  if (playCursor) *playCursor = play;
  if (writeCursor) *writeCursor = write;
  return DS_OK;
}

// A caller may pass a null format to ask for the size alone. For the primary buffer the answer is
// built from the device's current mix format, so it follows SetFormat; 48000 Hz, 2 channels and 16
// bits give a block of 4 and 192000 bytes a second.
HRESULT SoundBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) {
  if (!format && !sizeWritten) return DSERR_INVALIDPARAM;
  WAVEFORMATEX f = format_;
  if (primary_) {
    std::lock_guard lk(Engine::Get().Lock());
    const mix::DeviceFormat d = device_.Mix().Format();
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(d.channels);
    f.nSamplesPerSec = d.rate;
    f.wBitsPerSample = static_cast<WORD>(d.bits);
    f.nBlockAlign = static_cast<WORD>(d.channels * d.bits / 8);
    f.nAvgBytesPerSec = d.rate * f.nBlockAlign;
  }
  if (format) {
    if (sizeAllocated < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
    *format = f;
  }
  if (sizeWritten) *sizeWritten = sizeof(WAVEFORMATEX);
  return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LONG* volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  *volume = voice_.volume;
  return DS_OK;
}

HRESULT SoundBuffer::GetPan(LONG* pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  *pan = voice_.pan;
  return DS_OK;
}

HRESULT SoundBuffer::GetFrequency(DWORD* frequency) {
  if (!frequency) return DSERR_INVALIDPARAM;
  // The result is the voice's rate and not the stored setting, which can be the
  // DSBFREQUENCY_ORIGINAL marker.
  if (primary_ || !(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  *frequency = voice_.Rate();
  return DS_OK;
}

HRESULT SoundBuffer::GetStatus(DWORD* status) {
  if (!status) return DSERR_INVALIDPARAM;
  std::lock_guard lk(Engine::Get().Lock());
  *status = 0;
  if (voice_.playing) *status |= DSBSTATUS_PLAYING;
  // The looping flag may outlast playback, so it counts just while the voice plays.
  if (voice_.playing && voice_.looping) *status |= DSBSTATUS_LOOPING;
  return DS_OK;
}

// Looks for any playing voice on the same store, this buffer's own or a duplicate's. The caller
// must hold the engine's lock, since this walks the voice list.
bool SoundBuffer::SamplesPlaying() const {
  for (const mix::Voice* v : device_.Mix().voices) {
    if (v->data == voice_.data && v->playing) return true;
  }
  return false;
}

void SoundBuffer::FreeStaging() {
  // The size is taken off the engine's count before the swap empties the vector. Swapping with a
  // temporary gives the memory back, which clear() would not. With nothing staged it subtracts 0,
  // so calling it then does no harm.
  Engine::Get().CountHeld(-static_cast<std::int64_t>(staging_.size()));
  std::vector<std::uint8_t>().swap(staging_);
}

// Hands out up to two regions of the ring, either in the store itself or in a staging copy, and
// remembers them for Unlock. One lock per buffer may be open at a time. The outputs are cleared
// first, so a refused call leaves null pointers and zero sizes.
HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, void** audioPtr1, DWORD* audioBytes1,
                          void** audioPtr2, DWORD* audioBytes2, DWORD flags) {
  if (!audioPtr1 || !audioBytes1) return DSERR_INVALIDPARAM;
  *audioPtr1 = nullptr;
  *audioBytes1 = 0;
  if (audioPtr2) *audioPtr2 = nullptr;
  if (audioBytes2) *audioBytes2 = 0;
  if (kvplatform::ShouldFail("dsound.Lock")) return DSERR_GENERIC;
  if (primary_) return DSERR_PRIOLEVELNEEDED;
  std::lock_guard lk(Engine::Get().Lock());
  if (locked_ != LockKind::None) return DSERR_INVALIDCALL;
  const DWORD size = Size();
  const DWORD align = static_cast<DWORD>(voice_.layout.blockAlign);
  if (flags & DSBLOCK_FROMWRITECURSOR) {
    offset = voice_.playing
                 ? (static_cast<DWORD>(voice_.pos >> 32) * align + WriteLead(voice_)) % size
                 : static_cast<DWORD>(voice_.pos >> 32) * align;
  }
  // The offset still applies: an entire-buffer lock from the middle yields the tail first and then
  // the beginning.
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  // With 1000 bytes, a lock of 300 at offset 900 splits into 100 at the end and 200 from the
  // start. A lock that wraps is refused, not shortened, if the caller has no place for the second
  // region.
  const DWORD first = std::min(bytes, size - offset);
  const DWORD second = bytes - first;
  if (second && (!audioPtr2 || !audioBytes2)) return DSERR_INVALIDPARAM;
  std::uint8_t* data = voice_.data->bytes.data();
  std::uint8_t* region = nullptr;
  if (!SamplesPlaying()) {
    // Nothing plays these samples: the caller writes them in place, and the mixer leaves them
    // alone until Unlock (a Play meanwhile holds still).
    ++voice_.data->locksInPlace;
    locked_ = LockKind::InPlace;
    region = data + offset;
  } else {
    // Playing: the caller writes a copy, which Unlock puts in under the lock and frees.
    try {
      // The resize is the step that can throw. It comes before the count and locked_ change, so a
      // failure leaves the buffer unlocked and the count as it was.
      staging_.resize(bytes);
    } catch (const std::bad_alloc&) {
      FreeStaging();
      return DSERR_OUTOFMEMORY;
    }
    Engine::Get().CountHeld(static_cast<std::int64_t>(bytes));
    // The copy starts from the current samples, so bytes the caller leaves alone go back with the
    // values they had here.
    std::memcpy(staging_.data(), data + offset, first);
    std::memcpy(staging_.data() + first, data, second);
    locked_ = LockKind::Staged;
    region = staging_.data();
  }
  lockOffset_ = offset;
  lockBytes1_ = first;
  lockBytes2_ = second;
  *audioPtr1 = region;
  *audioBytes1 = first;
  // In place, the second region is the start of the store; in staging it directly follows the
  // first.
  if (second) {
    *audioPtr2 = locked_ == LockKind::InPlace ? data : region + first;
    *audioBytes2 = second;
  }
  return DS_OK;
}

// The pointers must be those Lock gave out; the sizes may be smaller, and then just that many
// staged bytes are copied back. A mismatch returns before anything changes, so the lock stays open
// and Unlock can be called again.
HRESULT SoundBuffer::Unlock(void* audioPtr1, DWORD audioBytes1, void* audioPtr2,
                            DWORD audioBytes2) {
  std::lock_guard lk(Engine::Get().Lock());
  if (locked_ == LockKind::None) return DSERR_INVALIDCALL;
  std::uint8_t* data = voice_.data->bytes.data();
  // The mode comes from locked_, not from a fresh look at what plays, because playback may have
  // started or stopped since Lock.
  const bool inPlace = locked_ == LockKind::InPlace;
  std::uint8_t* first = inPlace ? data + lockOffset_ : staging_.data();
  std::uint8_t* second = inPlace ? data : staging_.data() + lockBytes1_;
  if (audioPtr1 != first || audioBytes1 > lockBytes1_ ||
      (audioPtr2 && (audioPtr2 != second || audioBytes2 > lockBytes2_))) {
    return DSERR_INVALIDPARAM;
  }
  if (inPlace) {
    --voice_.data->locksInPlace;
  } else {
    std::memcpy(data + lockOffset_, staging_.data(), audioBytes1);
    if (audioPtr2) std::memcpy(data, staging_.data() + lockBytes1_, audioBytes2);
    FreeStaging();
  }
  locked_ = LockKind::None;
  return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD reserved1, DWORD, DWORD flags) {
  if (kvplatform::ShouldFail("dsound.Play")) return DSERR_GENERIC;
  if (reserved1 != 0) return DSERR_INVALIDPARAM;
  if (device_.CooperativeLevel() == 0) return DSERR_PRIOLEVELNEEDED;
  // The primary buffer accepts looping play alone, and nothing is changed for it.
  if (primary_) return (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
  std::lock_guard lk(Engine::Get().Lock());
  // The cursor is not moved, so play goes on from where it stands; on a playing buffer the call
  // just updates looping.
  voice_.playing = true;
  voice_.looping = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD newPosition) {
  if (kvplatform::ShouldFail("dsound.SetCurrentPosition")) return DSERR_GENERIC;
  if (primary_) return DSERR_INVALIDCALL;
  std::lock_guard lk(Engine::Get().Lock());
  if (newPosition >= Size()) return DSERR_INVALIDPARAM;
  const DWORD frame = newPosition / static_cast<DWORD>(voice_.layout.blockAlign);
  // The offset is rounded down to a frame and the fraction cleared. The clamp matters when the
  // size ends in part of a frame: for 1003 bytes at 4 per frame, offset 1002 gives frame 250, held
  // to 249.
  voice_.pos = std::uint64_t{std::min(frame, voice_.frames ? voice_.frames - 1 : 0)} << 32;
  return DS_OK;
}

// Changes the device's mix format through the primary buffer; format_ is left alone, as GetFormat
// reads the mix instead.
HRESULT SoundBuffer::SetFormat(const WAVEFORMATEX* format) {
  if (kvplatform::ShouldFail("dsound.SetFormat")) return DSERR_GENERIC;
  if (!primary_) return DSERR_INVALIDCALL;
  if (!format) return DSERR_INVALIDPARAM;
  if (device_.CooperativeLevel() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
  if (!IsOutputFormat(*format)) return DSERR_BADFORMAT;
  std::lock_guard lk(Engine::Get().Lock());
  device_.Mix().SetFormat({format->nSamplesPerSec, format->nChannels, format->wBitsPerSample});
  return DS_OK;
}

HRESULT SoundBuffer::SetVolume(LONG volume) {
  if (kvplatform::ShouldFail("dsound.SetVolume")) return DSERR_GENERIC;
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  voice_.volume.store(volume, std::memory_order_release);
  // The primary's volume acts as the master gain of the whole device mix.
  if (primary_) {
    std::lock_guard lk(Engine::Get().Lock());
    device_.Mix().masterGain = mix::AttenuationToGain(volume);
  }
  return DS_OK;
}

HRESULT SoundBuffer::SetPan(LONG pan) {
  if (kvplatform::ShouldFail("dsound.SetPan")) return DSERR_GENERIC;
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  voice_.pan.store(pan, std::memory_order_release);  // the primary's pan is kept, not applied
  return DS_OK;
}

HRESULT SoundBuffer::SetFrequency(DWORD frequency) {
  if (kvplatform::ShouldFail("dsound.SetFrequency")) return DSERR_GENERIC;
  if (primary_ || !(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  // DSBFREQUENCY_ORIGINAL is 0, below the permitted minimum, so it needs its own exemption from
  // the range check.
  if (frequency != DSBFREQUENCY_ORIGINAL &&
      (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) {
    return DSERR_INVALIDPARAM;
  }
  voice_.frequency.store(frequency, std::memory_order_release);
  return DS_OK;
}

HRESULT SoundBuffer::Stop() {
  if (kvplatform::ShouldFail("dsound.Stop")) return DSERR_GENERIC;
  // The voice fills this list as it stops, and the events are signalled afterwards, still under
  // the lock.
  mix::EventsToSignal events;
  std::lock_guard lk(Engine::Get().Lock());
  voice_.Stop(events);
  mix::SignalAll(events);
  return DS_OK;
}

// Replaces the whole list, and a count of 0 clears it. Every entry is checked before the
// assignment, so one bad entry leaves the old list in force.
HRESULT SoundBuffer::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
  if (kvplatform::ShouldFail("dsound.SetNotificationPositions")) return DSERR_GENERIC;
  if (count > 0 && !positions) return DSERR_INVALIDPARAM;
  std::lock_guard lk(Engine::Get().Lock());
  if (voice_.playing) return DSERR_INVALIDCALL;
  for (DWORD i = 0; i < count; ++i) {
    const DSBPOSITIONNOTIFY& p = positions[i];
    // The stop marker is no real offset and would fail the size check, so it is let through by
    // name.
    if (!p.hEventNotify || (p.dwOffset != DSBPN_OFFSETSTOP && p.dwOffset >= Size())) {
      return DSERR_INVALIDPARAM;
    }
  }
  voice_.notifications.assign(positions, positions + count);
  return DS_OK;
}

}  // namespace kvdsound
