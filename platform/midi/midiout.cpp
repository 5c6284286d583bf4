// The MIDI output calls: handle bookkeeping, header flags and the choice of backend. Handles
// are never reused, so a closed handle stays invalid; a device lives while any call uses it.
#include "platform/midi/midiout.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/failure.h"
#include "platform/midi/midi_device.h"

namespace kvplatform {
namespace {

struct OutputRegistry {
  std::mutex mutex;
  std::map<HMIDIOUT, std::shared_ptr<midi::MidiDevice>> open;
  std::uintptr_t nextHandle = 1;
  std::string spec;  // empty: KORVANE_MIDI_OUT
};

OutputRegistry& Registry() {
  static OutputRegistry* registry = new OutputRegistry;  // used by devices closed at exit
  return *registry;
}

std::shared_ptr<midi::MidiDevice> Find(HMIDIOUT h) {
  std::lock_guard lock(Registry().mutex);
  auto it = Registry().open.find(h);
  return it == Registry().open.end() ? nullptr : it->second;
}

std::unique_ptr<midi::MidiDevice> OpenBackend(const std::string& spec) {
  if (spec.empty() || spec == "synth") return midi::OpenSynthDevice();
  if (spec == "null") return midi::OpenNullDevice();
  if (spec == "recorder") return midi::OpenRecorderDevice();
  if (spec.starts_with("alsa:")) return midi::OpenAlsaDevice(spec.substr(5));
  return nullptr;
}

bool ValidHeader(const MIDIHDR* pmh, UINT cbmh) { return pmh && cbmh >= sizeof(MIDIHDR); }

}  // namespace

void SetMidiOutput(const std::string& spec) {
  std::lock_guard lock(Registry().mutex);
  Registry().spec = spec;
}

std::string CurrentMidiOutputSpec() {
  {
    std::lock_guard lock(Registry().mutex);
    if (!Registry().spec.empty()) return Registry().spec;
  }
  const char* env = std::getenv("KORVANE_MIDI_OUT");
  return env && *env ? env : "synth";
}

}  // namespace kvplatform

using kvplatform::Find;

MMRESULT midiOutOpen(LPHMIDIOUT phmo, UINT uDeviceID, DWORD_PTR, DWORD_PTR, DWORD fdwOpen) {
  if (!phmo) return MMSYSERR_INVALPARAM;
  *phmo = nullptr;
  if (uDeviceID != MIDI_MAPPER && uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  if (fdwOpen != CALLBACK_NULL) return MMSYSERR_INVALPARAM;
  if (kvplatform::ShouldFail("winmm.midiOutOpen")) return MMSYSERR_ERROR;
  std::shared_ptr<kvplatform::midi::MidiDevice> device =
      kvplatform::OpenBackend(kvplatform::CurrentMidiOutputSpec());
  if (!device) return MMSYSERR_NODRIVER;
  auto& registry = kvplatform::Registry();
  std::lock_guard lock(registry.mutex);
  HMIDIOUT handle = reinterpret_cast<HMIDIOUT>(registry.nextHandle++);
  registry.open.emplace(handle, std::move(device));
  *phmo = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT hmo) {
  std::shared_ptr<kvplatform::midi::MidiDevice> device;
  {
    auto& registry = kvplatform::Registry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.open.find(hmo);
    if (it == registry.open.end()) return MMSYSERR_INVALHANDLE;
    device = std::move(it->second);
    registry.open.erase(it);
  }
  return MMSYSERR_NOERROR;  // the device closes when the last call using it returns
}

MMRESULT midiOutShortMsg(HMIDIOUT hmo, DWORD dwMsg) {
  auto device = Find(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  device->ShortMessage(dwMsg, kvplatform::Now());
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
  if (!Find(hmo)) return MMSYSERR_INVALHANDLE;
  if (!kvplatform::ValidHeader(pmh, cbmh) || !pmh->lpData) return MMSYSERR_INVALPARAM;
  pmh->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutLongMsg(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
  auto device = Find(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!kvplatform::ValidHeader(pmh, cbmh)) return MMSYSERR_INVALPARAM;
  if (!(pmh->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  if ((pmh->dwFlags & MHDR_INQUEUE) && device->StillHolds(*pmh)) return MIDIERR_STILLPLAYING;
  pmh->dwFlags = (pmh->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
  MMRESULT result = device->LongMessage(*pmh, kvplatform::Now());
  if (result != MMSYSERR_NOERROR) pmh->dwFlags &= ~MHDR_INQUEUE;
  return result;
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
  auto device = Find(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!kvplatform::ValidHeader(pmh, cbmh)) return MMSYSERR_INVALPARAM;
  if ((pmh->dwFlags & MHDR_INQUEUE) && device->StillHolds(*pmh)) return MIDIERR_STILLPLAYING;
  pmh->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT hmo) {
  auto device = Find(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  device->Reset(kvplatform::Now());
  return MMSYSERR_NOERROR;
}
