// The GS effect macros (reverb and chorus types chosen by system-exclusive data sets), which the
// soft synth does not interpret itself, mapped onto its reverb and chorus units.
#pragma once

#include <cstdint>
#include <span>

#include <fluidsynth.h>

namespace kvplatform::midi {

// When `sysex` (F0 ... F7) is a GS data set choosing the reverb or chorus macro, applies that
// macro to `synth` and returns true.
bool ApplyGsEffectMacro(fluid_synth_t* synth, std::span<const std::uint8_t> sysex);

}  // namespace kvplatform::midi
