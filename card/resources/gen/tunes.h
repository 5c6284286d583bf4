// The card's two tunes as Standard MIDI File bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace cardgen {

// The title jingle: format 1, two tracks, 960 ticks per quarter, 270 BPM, 16 beats.
std::vector<std::uint8_t> MakeTitleJingle();
// The main tune: format 1, one track, 960 ticks per quarter, 95 BPM, 61 beats. A one-beat pickup
// plays once; the 60 beats after it repeat between a "repeat" and an "end" cue point, so the
// loop comes round on the bar line without a gap.
std::vector<std::uint8_t> MakeMainTune();

}  // namespace cardgen
