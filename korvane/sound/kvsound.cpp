// The component: properties, opening and closing the device, the named buffer table.
#include "korvane/sound/kvsound.h"

#include "korvane/base/kvmessages.h"
#include "platform/ui/forms/control.h"

namespace KorvaneSoundSystem {

namespace Msg = KorvaneSystem::Messages::Sound;
using namespace kvdsound;

namespace {
constexpr WORD kBitsOf[2] = {8, 16};
// DirectSound accepts SetVolume only on a buffer created with the volume control flag, and both
// Init and SetPrimaryVolume call it on this one.
constexpr DWORD kPrimaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
}  // namespace

TKorvaneSound::TKorvaneSound(TComponent* AOwner) : TComponent(AOwner) {
  CoInitialize(nullptr);
  // A windowed owner lends its window to the cooperative level (made now if need be).
  if (auto* windowed = dynamic_cast<TWinControl*>(AOwner)) FHandle = windowed->Handle();
}

TKorvaneSound::~TKorvaneSound() {
  // The DirectSound objects must be released while COM is still up, so this comes before
  // CoUninitialize.
  CleanUp();
  CoUninitialize();
}

// Lets go of the sounds first, then the primary buffer, then the device that made them. The window
// handle and the format and volume settings stay, so a later Init can reuse them.
void TKorvaneSound::CleanUp() {
  KorvaneSystem::EraseAll(FBufferTable);
  FPrimaryBuffer.Reset();
  FDirectSound.Reset();
  FInitialized = false;
}

void TKorvaneSound::Init(HWND handle) {
  // Opening again starts from nothing: every named sound is dropped and has to be created anew.
  CleanUp();
  if (handle) FHandle = handle;
  // Always throws, so the steps after a failed call never run on a missing interface.
  auto fail = [this](const char* detail) {
    CleanUp();
    throw EKvSound(detail);
  };
  if (FAILED(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                              FDirectSound.PutVoid()))) {
    fail(Msg::ComCreateFailed);
  }
  if (FAILED(FDirectSound->Initialize(nullptr))) fail(Msg::InitFailed);
  // Priority level is what allows SetFormat on the primary buffer further down.
  if (FAILED(FDirectSound->SetCooperativeLevel(FHandle, DSSCL_PRIORITY))) {
    fail(Msg::CooperativeLevelFailed);
  }
  DSBUFFERDESC desc;
  desc.dwSize = DSBUFFERDESC_SIZE;
  desc.dwFlags = kPrimaryFlags;
  if (FAILED(FDirectSound->CreateSoundBuffer(&desc, FPrimaryBuffer.Put(), nullptr))) {
    fail(Msg::PrimaryBufferFailed);
  }
  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = FStereo ? 2 : 1;
  format.nSamplesPerSec = static_cast<DWORD>(FSamplingRatio);
  format.wBitsPerSample = kBitsOf[FSoundBits];
  // With the defaults, 2 channels of 16 bits give 2 * 16 / 8 = 4 bytes per frame, and 4 * 22050 =
  // 88200 bytes per second.
  format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  format.cbSize = 0;
  if (FAILED(FPrimaryBuffer->SetFormat(&format))) fail(Msg::WaveFormatFailed);
  // A failing master volume leaves the device held but the component not initialised.
  if (FVolume != 1 && FAILED(FPrimaryBuffer->SetVolume(FVolume))) {
    throw EKvSound(Msg::MasterVolumeFailed);
  }
  FInitialized = true;
}

// Only stores the choice, as do SetSamplingRatio and SetBits; an open primary buffer keeps its
// format until the next Init.
void TKorvaneSound::SetStereo(bool value) {
  if (value != FStereo) FStereo = value;
}

void TKorvaneSound::SetSamplingRatio(std::int32_t value) {
  if (value != FSamplingRatio) FSamplingRatio = value;
}

void TKorvaneSound::SetBits(TSoundBits value) {
  if (value != FSoundBits) FSoundBits = value;
}

void TKorvaneSound::SetPrimaryVolume(std::int32_t value) {
  if (value == FVolume) return;
  // Stored before the device is asked, so a volume set while closed is applied by Init, and one
  // the device refuses is still what Volume() reports.
  FVolume = value;
  if (FInitialized && FAILED(FPrimaryBuffer->SetVolume(FVolume))) {
    throw EKvSound(Msg::MasterVolumeFailed);
  }
}

void TKorvaneSound::CreateBuffer(const std::string& name, const std::string& fileName,
                                 bool streamed) {
  KorvaneSystem::CreateNamed<EKvSound>(
      FBufferTable, FInitialized, name, [&](TKorvaneSoundBuffer& b) {
        // The device is passed in because a sound keeps no pointer to it.
        b.LoadWave(FDirectSound.get(), fileName, streamed ? kModeStreamed : kModeWhole);
      });
}

void TKorvaneSound::DeleteBuffer(const std::string& name) { FBufferTable.erase(name); }

void TKorvaneSound::DeleteAllBuffer() { KorvaneSystem::EraseAll(FBufferTable); }

// The table keeps ownership: the pointer dies with DeleteBuffer, DeleteAllBuffer, CleanUp or
// another Init.
TKorvaneSoundBuffer* TKorvaneSound::FindBuffer(const std::string& name) const {
  const auto it = FBufferTable.find(name);
  return it == FBufferTable.end() ? nullptr : it->second.get();
}

void Register() { kvplatform::RegisterComponents("Korvane", {"TKorvaneSound"}); }

}  // namespace KorvaneSoundSystem
