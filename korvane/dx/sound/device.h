// The DirectSound object and its buffers: validation of every call, DirectSound's result codes,
// and the state the mixer reads.
// Thread contract: a buffer's calls may come from any thread (the application's, a streaming
// thread). What the mixer reads is kept under the engine's lock, except volume, pan and
// frequency, which are atomics the mixer takes as each block starts.
#pragma once

#include <vector>

#include "korvane/dx/com/object.h"
#include "korvane/dx/sound/dsound.h"
#include "korvane/dx/sound/mix_engine.h"

namespace kvdsound {

class SoundBuffer;

// Every DirectSound object: queries may be refused through "dsound.QueryInterface"; a missing
// out-pointer is E_POINTER.
inline constexpr kvcom::ComRules kComRules{"dsound.QueryInterface", E_POINTER};

class Device final : public kvcom::ComObject<kComRules, IDirectSound> {
 public:
  Device() = default;

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer,
                            IUnknown* outer) override;
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original,
                               IDirectSoundBuffer** duplicate) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
  HRESULT Initialize(const GUID* device) override;

  DWORD CooperativeLevel() const { return level_; }
  mix::MixDevice& Mix() { return mix_; }
  void PrimaryReleased() { primary_ = nullptr; }

 private:
  ~Device() override;
  void* FindInterface(REFIID riid) override;

  bool initialized_ = false;
  DWORD level_ = 0;
  HWND window_ = nullptr;
  SoundBuffer* primary_ = nullptr;  // not owned: it tells us when it goes
  mix::MixDevice mix_;
};

// A primary or secondary buffer; a secondary one with DSBCAPS_CTRLPOSITIONNOTIFY also answers
// for IDirectSoundNotify.
class SoundBuffer final
    : public kvcom::ComObject<kComRules, IDirectSoundBuffer, IDirectSoundNotify> {
 public:
  // A primary buffer (format null), or a secondary one with `format` and `bytes` of silence.
  // Throws std::bad_alloc when the samples cannot be allocated.
  SoundBuffer(Device& device, DWORD flags, const WAVEFORMATEX* format, DWORD bytes);
  // A duplicate of `original`: the same samples and settings, stopped at the start.
  SoundBuffer(Device& device, const SoundBuffer& original);

  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override;
  HRESULT GetVolume(LONG* volume) override;
  HRESULT GetPan(LONG* pan) override;
  HRESULT GetFrequency(DWORD* frequency) override;
  HRESULT GetStatus(DWORD* status) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** audioPtr1, DWORD* audioBytes1, void** audioPtr2,
               DWORD* audioBytes2, DWORD flags) override;
  HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD newPosition) override;
  HRESULT SetFormat(const WAVEFORMATEX* format) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* audioPtr1, DWORD audioBytes1, void* audioPtr2, DWORD audioBytes2) override;

  HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;

  bool IsPrimary() const { return primary_; }
  const Device& Owner() const { return device_; }

 private:
  ~SoundBuffer() override;
  void* FindInterface(REFIID riid) override;
  DWORD Size() const { return static_cast<DWORD>(voice_.data->bytes.size()); }
  // Whether this buffer or a duplicate is playing the samples (engine lock held).
  bool SamplesPlaying() const;
  void FreeStaging();

  Device& device_;  // holds one reference
  const DWORD flags_;
  const bool primary_;
  WAVEFORMATEX format_{};
  mix::Voice voice_;

  // A lock of samples that nothing plays hands out the samples themselves (the mixer leaves
  // them alone until Unlock); a lock of playing samples hands out a copy, which Unlock writes
  // back under the engine's lock and frees, so the mixer never reads half-written bytes and a
  // loaded sound costs its size once.
  enum class LockKind { None, InPlace, Staged };
  std::vector<std::uint8_t> staging_;
  LockKind locked_ = LockKind::None;
  DWORD lockOffset_ = 0;
  DWORD lockBytes1_ = 0;
  DWORD lockBytes2_ = 0;
};

// A format the primary buffer takes as the device's output: PCM, 8 or 16 bits, one or two
// channels, a rate within the frequency range, and consistent block alignment and byte rate.
// Secondary buffers play any format mix::CheckFormat accepts.
bool IsOutputFormat(const WAVEFORMATEX& f);

}  // namespace kvdsound
