// The card's pictures, drawn procedurally.
#pragma once

#include "card/resources/gen/raster.h"

namespace cardgen {

// The greeting's backdrop: first sunrise over a snowy peak, hills and winter fields (480 × 360).
Canvas MakeLandscape();
// A glossy ball of `colour` on white, with a soft shadow (48 × 56).
Canvas MakeBall(Rgb colour);

// The maker's logo lettering on mint (432 × 160) and the exclamation mark that glides onto it
// (45 × 100, teal on the same mint). `fontDir`-free: fonts are found through fontconfig.
Canvas MakeLogo();
Canvas MakeMark();

inline constexpr Rgb kMint{117, 222, 173};
inline constexpr Rgb kTeal{0, 136, 136};

}  // namespace cardgen
