// DirectSound's volume and pan laws: attenuation in hundredths of a decibel, the minimum meaning
// silence. Pan attenuates one side only: negative values the right, positive values the left.
#pragma once

#include <cmath>

#include "korvane/dx/sound/dsound.h"

namespace kvdsound::mix {

// Gain of an attenuation in hundredths of a decibel: 0 → 1, −600 → about 0.5, −10000 → 0.
inline float AttenuationToGain(LONG hundredthsDb) {
  if (hundredthsDb <= DSBVOLUME_MIN) return 0.0f;
  if (hundredthsDb >= 0) return 1.0f;
  // 10^(cB / 2000) as a power of two: a fraction of the cost of pow, the same to a few ulps.
  constexpr float kLog2Of10Per2000 = 3.32192809488736234787f / 2000.0f;
  return std::exp2(static_cast<float>(hundredthsDb) * kLog2Of10Per2000);
}

struct StereoGain {
  float left;
  float right;
};

inline StereoGain PanToGains(LONG pan) {
  if (pan > 0) return {AttenuationToGain(-pan), 1.0f};
  if (pan < 0) return {1.0f, AttenuationToGain(pan)};
  return {1.0f, 1.0f};
}

}  // namespace kvdsound::mix
