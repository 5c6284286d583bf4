// The GS effect macros (reverb and chorus types chosen by system-exclusive data sets), which the
// soft synth does not interpret itself, mapped onto its reverb and chorus units; and the effect
// settings the synth opens with, which a device reset puts back.
#pragma once

#include <cstdint>
#include <span>

#include <fluidsynth.h>

namespace kvplatform::midi {

// When `sysex` (F0 ... F7) is a GS data set choosing the reverb or chorus macro, with a right
// checksum, applies that macro to `synth` and returns true.
bool ApplyGsEffectMacro(fluid_synth_t* synth, std::span<const std::uint8_t> sysex);

// Whether `sysex` is GS Reset or GM System On: the messages that return a device to its
// power-on settings, effect types included.
bool IsDeviceReset(std::span<const std::uint8_t> sysex);

// The reverb and chorus settings of a synth.
struct EffectSettings {
  double roomsize = 0, damp = 0, width = 0, reverbLevel = 0;
  int chorusVoices = 0;
  double chorusLevel = 0, chorusSpeedHz = 0, chorusDepthMs = 0;
};
EffectSettings ReadEffectSettings(fluid_synth_t* synth);
void WriteEffectSettings(fluid_synth_t* synth, const EffectSettings& settings);

// What the soft synth does with one system-exclusive message (F0 ... F7; anything else is
// ignored): a GS effect macro is applied as above, any other message goes to the synth, and
// after GS Reset or GM System On the effects are put back to `powerOn`.
void ApplySystemExclusive(fluid_synth_t* synth, std::span<const std::uint8_t> sysex,
                          const EffectSettings& powerOn);

}  // namespace kvplatform::midi
