// The MIDI output calls: handle bookkeeping, header flags and the choice of backend.
#include "platform/midi/midiout.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/diagnostics.h"
#include "platform/core/failure.h"
#include "platform/core/immortal.h"
#include "platform/midi/midi_device.h"

namespace kvplatform {
namespace {

// Handles name a slot and the generation of its device, so a closed handle stays invalid when
// the slot is reused. Sends do not lock: they announce themselves in the slot's in-flight count,
// and a close waits for that count to drop before it destroys the device.
constexpr std::uintptr_t kSlots = 64;

// Both atomics are written under the registry mutex but read without it by DeviceUse. An open sets
// taken, raises generation and publishes device; a close swaps device to null, waits for inFlight
// and only then clears taken.
struct Slot {
  std::atomic<std::uintptr_t> generation{0};
  std::atomic<midi::MidiDevice*> device{nullptr};
  std::atomic<int> inFlight{0};
  bool taken = false;  // under the registry mutex; stays set until a close has finished
};

struct OutputRegistry {
  std::mutex mutex;
  std::array<Slot, kSlots> slots;
  std::string choice;  // empty: KORVANE_MIDI_OUT
  // Atomic, so that reading or setting the level does not need the mutex.
  std::atomic<double> synthVolume{1.0};
};

OutputRegistry& Registry() {
  static Immortal<OutputRegistry> registry;  // devices closed at exit still use it
  return registry.get();
}

constexpr const char* kChoices = "synth, alsa:CLIENT:PORT or null";

// Where the choice came from, for messages: "KORVANE_MIDI_OUT=bogus" or "MIDI output bogus".
std::string Described(const std::string& choice) {
  {
    // The mutex is not recursive, so a caller must not hold it when it calls this.
    std::lock_guard lock(Registry().mutex);
    if (!Registry().choice.empty()) return "MIDI output " + choice;
  }
  return "KORVANE_MIDI_OUT=" + choice;
}

// Slot 3 at generation 2 gives 2 * 64 + 3 + 1 = 132; DeviceUse and midiOutClose take off the 1 and
// get 131 % 64 = 3 and 131 / 64 = 2 back. Generations handed out start at 1, so the smallest
// handle is 65 and null stays free to mean no handle.
HMIDIOUT MakeHandle(std::uintptr_t slot, std::uintptr_t generation) {
  return reinterpret_cast<HMIDIOUT>(generation * kSlots + slot + 1);
}

// The device behind a handle, kept alive for the scope.
class DeviceUse {
 public:
  explicit DeviceUse(HMIDIOUT h) {
    const auto value = reinterpret_cast<std::uintptr_t>(h);
    if (value == 0) return;
    // The remainder keeps the index in range for whatever nonzero value the caller passes.
    slot_ = &Registry().slots[(value - 1) % kSlots];
    // The count has to go up before the device is read. Then either the close sees the count and
    // waits, or this use sees the null that the close stored. The other way round, the device
    // could be destroyed between the read and the count.
    slot_->inFlight.fetch_add(1);
    // A reused slot has a higher generation, and a closed one not yet reused still matches but
    // holds a null device. Either way device_ stays null and the caller answers
    // MMSYSERR_INVALHANDLE.
    if (slot_->generation.load() == (value - 1) / kSlots) device_ = slot_->device.load();
  }
  ~DeviceUse() {
    // The count was raised before the handle was checked, so it drops for a stale handle too; only
    // a null handle never touched a slot.
    if (slot_) slot_->inFlight.fetch_sub(1);
  }
  DeviceUse(const DeviceUse&) = delete;
  DeviceUse& operator=(const DeviceUse&) = delete;

  midi::MidiDevice* operator->() const { return device_; }
  explicit operator bool() const { return device_ != nullptr; }

 private:
  Slot* slot_ = nullptr;
  midi::MidiDevice* device_ = nullptr;
};

// Null means either an unknown choice or a backend that could not start; midiOutOpen asks
// MidiOutputProblem which it was. For "alsa:128:0" the backend receives "128:0".
std::unique_ptr<midi::MidiDevice> OpenBackend(const std::string& choice) {
  if (choice == "synth") return midi::OpenSynthDevice();
  if (choice == "null") return midi::OpenNullDevice();
  if (choice == "recorder") return midi::OpenRecorderDevice();
  if (choice.starts_with("alsa:")) return midi::OpenAlsaDevice(choice.substr(5));
  return nullptr;
}

bool ValidHeader(const MIDIHDR* pmh, UINT cbmh) { return pmh && cbmh >= sizeof(MIDIHDR); }

}  // namespace

void SetMidiOutput(const std::string& choice) {
  std::lock_guard lock(Registry().mutex);
  Registry().choice = choice;
}

std::string CurrentMidiOutputSpec() {
  {
    std::lock_guard lock(Registry().mutex);
    if (!Registry().choice.empty()) return Registry().choice;
  }
  const char* env = std::getenv("KORVANE_MIDI_OUT");
  // A variable that is set but empty counts as unset.
  return env && *env ? env : "synth";
}

bool IsMidiOutputChoice(const std::string& choice) {
  // The prefix "alsa:" is five characters long, so it is refused when nothing follows. Whether the
  // rest names a port is left to AlsaPortProblem.
  return choice == "synth" || choice == "null" || choice == "recorder" ||
         (choice.starts_with("alsa:") && choice.size() > 5);
}

std::string MidiOutputProblem(const std::string& choice) {
  if (!IsMidiOutputChoice(choice))
    return Described(choice) + ": not a MIDI output (" + kChoices + ")";
  // Returned without Described, as this text already names the setting that the SoundFont came
  // from.
  if (choice == "synth") return SoundFontProblem();
  if (choice.starts_with("alsa:")) {
    const std::string why = midi::AlsaPortProblem(choice.substr(5));
    return why.empty() ? why : Described(choice) + ": " + why;
  }
  return {};
}

std::vector<MidiOutputInfo> ListMidiOutputs(std::string* note) {
  std::vector<MidiOutputInfo> outputs;
  const std::string soundFont = DefaultSoundFontPath();
  const std::string soundFontProblem = SoundFontProblem();
  // The synth is listed even when it cannot open, with the reason in its description.
  outputs.push_back({"synth", soundFontProblem.empty()
                                  ? "the soft synth, with the SoundFont " + soundFont
                                  : "the soft synth, which cannot open: " + soundFontProblem});
  outputs.push_back({"null", "no sound: every message is lost"});
  std::string problem;
  for (MidiOutputInfo& port : midi::AlsaOutputPorts(problem)) outputs.push_back(std::move(port));
  // Written on success too, so a text left from an earlier call is cleared.
  if (note) *note = problem;
  return outputs;
}

void SetSynthVolume(double factor) { Registry().synthVolume.store(factor); }

namespace midi {
double SynthVolume() { return Registry().synthVolume.load(); }
}  // namespace midi

MMRESULT PrepareMidiPrograms(HMIDIOUT hmo, const std::vector<MidiProgram>& programs) {
  DeviceUse device(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  device->PreparePrograms(programs);
  return MMSYSERR_NOERROR;
}

MMRESULT SendShortMessages(HMIDIOUT hmo, const DWORD* messages, std::size_t count) {
  DeviceUse device(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  // An empty batch still reports a bad handle, but the device is not called and messages is not
  // read.
  if (count != 0) device->ShortMessages(messages, count);
  return MMSYSERR_NOERROR;
}

}  // namespace kvplatform

using kvplatform::DeviceUse;

// The backend is opened before the registry mutex is taken: CurrentMidiOutputSpec and Described
// lock it themselves, and a slow open does not hold up other opens and closes. *phmo is cleared
// first, so each later failure leaves it null.
MMRESULT midiOutOpen(LPHMIDIOUT phmo, UINT uDeviceID, DWORD_PTR, DWORD_PTR, DWORD fdwOpen) {
  if (!phmo) return MMSYSERR_INVALPARAM;
  *phmo = nullptr;
  if (uDeviceID != MIDI_MAPPER && uDeviceID != 0) return MMSYSERR_BADDEVICEID;
  if (fdwOpen != CALLBACK_NULL) return MMSYSERR_INVALPARAM;
  if (kvplatform::ShouldFail("winmm.midiOutOpen")) return MMSYSERR_ERROR;
  // One copy serves both the open and the warning, so they speak of the same choice even if
  // SetMidiOutput runs in between.
  const std::string choice = kvplatform::CurrentMidiOutputSpec();
  std::unique_ptr<kvplatform::midi::MidiDevice> device = kvplatform::OpenBackend(choice);
  if (!device) {
    std::string why = kvplatform::MidiOutputProblem(choice);
    // The check can find nothing wrong although the open failed; the warning then needs a general
    // text.
    if (why.empty())
      why = choice == "synth"
                ? "SoundFont " + kvplatform::DefaultSoundFontPath() + ": the synth cannot load it"
                : kvplatform::Described(choice) + ": the output cannot open";
    kvplatform::WarnOnce(why + "; MIDI stays silent");
    return MMSYSERR_NODRIVER;
  }
  auto& registry = kvplatform::Registry();
  std::lock_guard lock(registry.mutex);
  for (std::uintptr_t i = 0; i < kvplatform::kSlots; ++i) {
    kvplatform::Slot& slot = registry.slots[i];
    // Tests taken, not device: a slot whose close is still waiting for sends already has a null
    // device but must not be reused yet.
    if (slot.taken) continue;
    slot.taken = true;
    const std::uintptr_t generation = slot.generation.load() + 1;
    // The generation goes up before the device is published; in the other order a handle from the
    // previous generation would match the new device for a moment.
    slot.generation.store(generation);
    slot.device.store(device.release());
    *phmo = kvplatform::MakeHandle(i, generation);
    return MMSYSERR_NOERROR;
  }
  // The unique_ptr was not released, so it destroys the backend on return, after the mutex is let
  // go.
  return MMSYSERR_ERROR;  // every slot is open
}

// Works in three steps: take the device out under the mutex, wait for running sends and destroy it
// without the mutex, then free the slot under the mutex. It must not be called from inside a
// device call on the same handle, as it would wait for that call forever.
MMRESULT midiOutClose(HMIDIOUT hmo) {
  const auto value = reinterpret_cast<std::uintptr_t>(hmo);
  if (value == 0) return MMSYSERR_INVALHANDLE;
  auto& registry = kvplatform::Registry();
  kvplatform::Slot& slot = registry.slots[(value - 1) % kvplatform::kSlots];
  std::unique_ptr<kvplatform::midi::MidiDevice> device;
  {
    std::lock_guard lock(registry.mutex);
    // Check and exchange share one lock, so when two threads close the same handle one gets the
    // device and the other MMSYSERR_INVALHANDLE.
    if (slot.generation.load() != (value - 1) / kvplatform::kSlots || !slot.device.load())
      return MMSYSERR_INVALHANDLE;
    device.reset(slot.device.exchange(nullptr));
  }
  while (slot.inFlight.load() != 0) std::this_thread::yield();  // a send still under way
  device.reset();
  std::lock_guard lock(registry.mutex);
  // From here midiOutOpen may reuse the slot. The generation is left as it is; the next open
  // raises it.
  slot.taken = false;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsg(HMIDIOUT hmo, DWORD dwMsg) {
  DeviceUse device(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  device->ShortMessage(dwMsg);
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
  DeviceUse device(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!kvplatform::ValidHeader(pmh, cbmh) || !pmh->lpData) return MMSYSERR_INVALPARAM;
  // Adds the flag and keeps the others, so preparing a header twice changes nothing.
  pmh->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutLongMsg(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
  DeviceUse device(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!kvplatform::ValidHeader(pmh, cbmh)) return MMSYSERR_INVALPARAM;
  if (!(pmh->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  // A queued header is asked about first: once the device has let go, the same buffer may be sent
  // again without a new prepare.
  if ((pmh->dwFlags & MHDR_INQUEUE) && device->StillHolds(*pmh)) return MIDIERR_STILLPLAYING;
  // The flag is set before the call because a device may finish at once and mark the header done
  // inside LongMessage; setting it afterwards would queue a finished buffer. With the null device
  // the flags go from 2 to 6 and then to 3.
  pmh->dwFlags = (pmh->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
  const MMRESULT result = device->LongMessage(*pmh);
  // A refused buffer goes back to prepared only, flags 6 to 2, so the caller can send it again as
  // it is.
  if (result != MMSYSERR_NOERROR) pmh->dwFlags &= ~MHDR_INQUEUE;
  return result;
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT hmo, LPMIDIHDR pmh, UINT cbmh) {
  DeviceUse device(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!kvplatform::ValidHeader(pmh, cbmh)) return MMSYSERR_INVALPARAM;
  // The device is asked only about a queued header; one that was never sent or is already done is
  // released straight away.
  if ((pmh->dwFlags & MHDR_INQUEUE) && device->StillHolds(*pmh)) return MIDIERR_STILLPLAYING;
  pmh->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT hmo) {
  DeviceUse device(hmo);
  if (!device) return MMSYSERR_INVALHANDLE;
  device->Reset();
  return MMSYSERR_NOERROR;
}
