/*
 * Creates sound buffers for one DirectSound object and ties its mixing state to the shared engine.
 * Initialize must succeed first: it attaches that state, and until then the other calls return
 * DSERR_UNINITIALIZED. Primary requests share a single buffer, while each secondary request or
 * duplicate gets a new one. Arguments are checked before anything is allocated, and running out of
 * memory becomes a result code.
 */
#include "korvane/dx/sound/device.h"

#include <new>

#include "platform/core/failure.h"

namespace kvdsound {

// The derived fields must agree exactly: 16-bit stereo at 44100 Hz needs a block of 2 * 16 / 8 = 4
// bytes and 176400 bytes per second.
bool IsOutputFormat(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels != 1 && f.nChannels != 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

Device::~Device() {
  // Only Initialize attaches, so an object that never got that far has nothing to detach.
  if (initialized_) mix::Engine::Get().Detach(&mix_);
}

void* Device::FindInterface(REFIID riid) {
  return riid == IID_IDirectSound ? static_cast<IDirectSound*>(this) : nullptr;
}

// Works once; a failed call changes nothing and can be repeated.
HRESULT Device::Initialize(const GUID* device) {
  if (kvplatform::ShouldFail("dsound.Initialize")) return DSERR_GENERIC;
  if (initialized_) return DSERR_ALREADYINITIALIZED;
  if (device) return DSERR_NODRIVER;  // only the default device exists
  initialized_ = true;
  mix::Engine::Get().Attach(&mix_);
  return DS_OK;
}

HRESULT Device::SetCooperativeLevel(HWND window, DWORD level) {
  if (kvplatform::ShouldFail("dsound.SetCooperativeLevel")) return DSERR_GENERIC;
  if (!initialized_) return DSERR_UNINITIALIZED;
  if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  window_ = window;
  level_ = level;
  return DS_OK;
}

// The out-pointer is cleared first, so every later failure leaves it null.
HRESULT Device::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                                  IUnknown* outer) {
  if (!buffer) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (kvplatform::ShouldFail("dsound.CreateSoundBuffer")) return DSERR_GENERIC;
  if (!initialized_) return DSERR_UNINITIALIZED;
  if (outer) return DSERR_NOAGGREGATION;
  if (!desc || (desc->dwSize != DSBUFFERDESC_SIZE && desc->dwSize != DSBUFFERDESC1_SIZE)) {
    return DSERR_INVALIDPARAM;
  }
  try {
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      constexpr DWORD kNotForPrimary =
          DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY;
      // The primary takes neither size nor format at creation.
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat || (desc->dwFlags & kNotForPrimary)) {
        return DSERR_INVALIDPARAM;
      }
      if (primary_) {
        // Later requests get another reference to the existing primary, and their flags have no
        // effect on it. The pointer itself holds no reference.
        primary_->AddRef();
      } else {
        primary_ = new SoundBuffer(*this, desc->dwFlags, nullptr, 0);
      }
      *buffer = primary_;
      return DS_OK;
    }
    if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) {
      return DSERR_INVALIDPARAM;
    }
    if (!mix::CheckFormat(*desc->lpwfxFormat).unsupported.empty()) return DSERR_BADFORMAT;
    *buffer = new SoundBuffer(*this, desc->dwFlags, desc->lpwfxFormat, desc->dwBufferBytes);
    return DS_OK;
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
}

HRESULT Device::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) {
  if (!duplicate) return DSERR_INVALIDPARAM;
  *duplicate = nullptr;
  if (kvplatform::ShouldFail("dsound.DuplicateSoundBuffer")) return DSERR_GENERIC;
  if (!initialized_) return DSERR_UNINITIALIZED;
  // The cast gives null for a null or foreign object; a buffer of another device is refused as
  // well.
  auto* source = dynamic_cast<SoundBuffer*>(original);
  if (!source || &source->Owner() != this) return DSERR_INVALIDPARAM;
  if (source->IsPrimary()) return DSERR_INVALIDCALL;
  try {
    *duplicate = new SoundBuffer(*this, *source);
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}

}  // namespace kvdsound
