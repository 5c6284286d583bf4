// TKorvaneMidi's device resets and GS effect types.
#include "korvane/base/kvmessages.h"
#include "korvane/midi/gs_messages.h"
#include "korvane/midi/kvmidi.h"

namespace KorvaneMidiSystem {

namespace Msg = KorvaneSystem::Messages::Midi;

// Both resets go out as constant messages, and a kind other than mrGM or mrGS sends nothing and
// raises no error.
void TKorvaneMidi::MidiReset(TMidiReset kind) {
  if (!FInitialized) throw EKvMidi(Msg::NotInitialized);
  switch (kind) {
    case mrGM: LongMsg(gs::kGmSystemOn.data(), gs::kGmSystemOn.size()); break;
    case mrGS: LongMsg(gs::kGsReset.data(), gs::kGsReset.size()); break;
  }
}

// Sets the reverb type by sending the enumerator's number as the data byte of one effect message,
// so the order of values in TGSReverb matters to the device.
void TKorvaneMidi::SetGSReverb(TGSReverb type) {
  if (!FInitialized) throw EKvMidi(Msg::NotInitialized);
  const auto message = gs::EffectMessage(gs::kReverbMacro, static_cast<std::uint8_t>(type));
  // The bytes live in a local; that works because LongMsg returns only once the device has given
  // the buffer back.
  LongMsg(message.data(), message.size());
}

void TKorvaneMidi::SetGSChorus(TGSChorus type) {
  if (!FInitialized) throw EKvMidi(Msg::NotInitialized);
  const auto message = gs::EffectMessage(gs::kChorusMacro, static_cast<std::uint8_t>(type));
  LongMsg(message.data(), message.size());
}

void TKorvaneMidi::SetGSDelay(TGSDelay type) {
  if (!FInitialized) throw EKvMidi(Msg::NotInitialized);
  const auto message = gs::EffectMessage(gs::kDelayMacro, static_cast<std::uint8_t>(type));
  LongMsg(message.data(), message.size());
}

}  // namespace KorvaneMidiSystem
