// TKorvaneSound: a non-visual component that plays WAVE sounds by name through DirectSound.
// Sounds load whole (four copies that may overlap) or stream from their file through a
// four-second ring that a thread refills half by half. Every failure raises EKvSound, or
// EKvSoundBuffer from the WAVE loader.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "korvane/base/kvautoptr.h"
#include "korvane/base/kverrors.h"
#include "korvane/dx/sound/dsound.h"
#include "platform/core/component.h"
#include "platform/core/streams.h"
#include "platform/core/sync.h"
#include "platform/core/wintypes.h"

namespace KorvaneSoundSystem {

using KorvaneSystem::EKvSound;
using KorvaneSystem::EKvSoundBuffer;

enum TSoundBits : std::uint8_t { sb8bit = 0, sb16bit = 1 };

// Buffer modes.
inline constexpr std::uint8_t kModeNone = 0;
inline constexpr std::uint8_t kModeWhole = 1;
inline constexpr std::uint8_t kModeStreamed = 2;
inline constexpr int kCopies = 4;

class TKorvaneSound;

// One named sound.
class TKorvaneSoundBuffer {
 public:
  TKorvaneSoundBuffer() = default;
  ~TKorvaneSoundBuffer();
  TKorvaneSoundBuffer(const TKorvaneSoundBuffer&) = delete;
  TKorvaneSoundBuffer& operator=(const TKorvaneSoundBuffer&) = delete;

  // Loads the "WAVE" resource or file `fileName` whole (mode 1) or for streaming (mode 2).
  void LoadWave(kvdsound::IDirectSound* device, const std::string& fileName, std::uint8_t mode);

  // Read-only views, for tools and tests.
  std::int32_t PlayCount() const { return FPlayCount; }
  bool Loop() const { return FLoop; }
  std::uint32_t DataPosition() const { return FDataPosition; }
  std::uint32_t DataSize() const { return FDataSize; }
  std::uint32_t HalfSize() const { return FHalfSize; }
  std::uint32_t BitsPerSample() const { return FBitsPerSample; }
  const std::string& FileName() const { return FFileName; }
  std::uint8_t Mode() const { return FMode; }
  kvdsound::IDirectSoundBuffer* Buffer(int copy) const { return FBuffers.at(copy).get(); }
  // True from a streamed Play until Stop, the next Play or the buffer's end has joined its
  // thread (which may have finished by itself before that).
  bool Streaming() const { return FThread.Joinable(); }

 private:
  friend class TKorvaneSound;
  friend class StreamRefill;

  void Reset();
  void Load(kvdsound::IDirectSound* device, const std::string& fileName, std::uint8_t mode);
  // Ends the streaming thread, if any, and waits for it; the events are cleared afterwards.
  void EndStreaming();

  std::int32_t FPlayCount = 0;
  std::atomic<bool> FLoop{false};
  std::uint32_t FDataPosition = 0;
  std::uint32_t FDataSize = 0;
  std::uint32_t FHalfSize = 0;
  std::uint32_t FBitsPerSample = 0;
  std::string FFileName;
  std::unique_ptr<TStream> FStream;
  std::uint8_t FMode = kModeNone;
  std::array<std::unique_ptr<TEvent>, 3> FEvents;
  kvdsound::ComPtr<kvdsound::IDirectSoundNotify> FNotify;
  std::array<kvdsound::ComPtr<kvdsound::IDirectSoundBuffer>, kCopies> FBuffers;
  kvplatform::PlatformThread FThread;
  TEvent FPrimed;  // the streaming thread has filled the first half
};

using TKorvaneSoundBufferMap = KorvaneSystem::TKorvaneNamedTable<TKorvaneSoundBuffer>;

class TKorvaneSound : public TComponent {
 public:
  explicit TKorvaneSound(TComponent* AOwner);
  ~TKorvaneSound() override;

  // Opens the device for `handle` (a null handle keeps the stored one).
  void Init(HWND handle = nullptr);
  void CleanUp();

  bool Initialized() const { return FInitialized; }
  bool Stereo() const { return FStereo; }
  std::int32_t Volume() const { return FVolume; }
  std::int32_t SamplingRatio() const { return FSamplingRatio; }
  TSoundBits SoundBits() const { return FSoundBits; }
  void SetStereo(bool value);
  void SetPrimaryVolume(std::int32_t value);
  void SetSamplingRatio(std::int32_t value);
  void SetBits(TSoundBits value);

  void CreateBuffer(const std::string& name, const std::string& fileName, bool streamed);
  void DeleteBuffer(const std::string& name);
  void DeleteAllBuffer();

  void Play(const std::string& name, bool loop);
  void Stop(const std::string& name);
  void SetPan(const std::string& name, std::int32_t pan);
  void SetVolume(const std::string& name, std::int32_t volume);
  void SetFrequency(const std::string& name, std::uint32_t frequency);

  // The refill loop of a streamed buffer (`buffer` is its TKorvaneSoundBuffer).
  static void StreamPlayThread(void* buffer);

  // The buffer under `name`, or null (tools and tests).
  TKorvaneSoundBuffer* FindBuffer(const std::string& name) const;
  kvdsound::IDirectSound* DirectSound() const { return FDirectSound.get(); }
  kvdsound::IDirectSoundBuffer* PrimaryBuffer() const { return FPrimaryBuffer.get(); }

 private:
  // The three checks every buffer operation starts with.
  TKorvaneSoundBuffer& Checked(const std::string& name) const;
  // The DirectSound buffer that SetPan, SetVolume and SetFrequency change.
  kvdsound::IDirectSoundBuffer* ControlTarget(TKorvaneSoundBuffer& b) const;

  bool FInitialized = false;
  bool FStereo = true;
  std::int32_t FVolume = 1;
  std::int32_t FSamplingRatio = 22050;
  TSoundBits FSoundBits = sb16bit;
  kvdsound::ComPtr<kvdsound::IDirectSound> FDirectSound;
  kvdsound::ComPtr<kvdsound::IDirectSoundBuffer> FPrimaryBuffer;
  HWND FHandle = nullptr;
  TKorvaneSoundBufferMap FBufferTable;
};

// What a WAVE source holds, for players that show it.
struct WaveDescription {
  std::string format;       // "16-bit PCM, 2 channels, 44100 Hz"
  std::string unsupported;  // why the sound layer cannot play it ("µ-law sound is not
                            // supported"); empty when it can
  double seconds = 0;       // the length of the samples the source holds
};
// The "WAVE" resource or file `fileName` described, or nothing when it is no WAVE file the
// loader accepts (CreateBuffer then raises the loader's message).
std::optional<WaveDescription> DescribeWave(const std::string& fileName);

// Puts TKorvaneSound on the palette page "Korvane".
void Register();

}  // namespace KorvaneSoundSystem
