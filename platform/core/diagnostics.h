// What the platform and the library tell the person running a program about its set-up: a
// setting that names nothing, or a backend that fell back to another, is reported once on
// stderr with the value and the reason; and the instruction-set forms of the fast paths can be
// switched off by name (KORVANE_DISABLE=avx2,sse2), so each form falls back to the next one
// down the chain and a user can rule a suspect one out without rebuilding; KORVANE_SEED fixes
// the draws that would otherwise differ from run to run.
// Thread contract: every function may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kvplatform {

// Prints "<program>: warning: <text>" on stderr the first time this text is given in the
// process; later calls with the same text print nothing. True when it printed.
bool WarnOnce(std::string_view text);

// False when KORVANE_DISABLE names `implementation` ("avx2", "sse2", ...). A family of
// instruction-set forms asks it beside the processor probe of cpu.h. The variable is a
// list separated by commas or spaces, compared without regard to case, read on first use; a
// name that no form is asked by (avx512, avx2, sse2, scalar, d3dspans) is warned about once,
// with the names that exist, and ignored.
bool ImplementationEnabled(std::string_view implementation);

// The seed that KORVANE_SEED fixes for a run that repeats exactly (the card's draw of colours,
// the 2D renderer's random tables): a whole number from 0 to 4294967295, read each call. Unset
// or empty gives nullopt; anything else is warned about once and gives nullopt, so the caller
// draws from its usual source.
std::optional<std::uint32_t> SeedSetting();

// For tests: the disabled list as if KORVANE_DISABLE held `names`; nullopt reads the
// environment again.
void OverrideDisabledImplementations(std::optional<std::string> names);

// For tests: warnings go to `sink` instead of stderr (an empty function restores stderr), and
// the record of what was printed is forgotten.
void RedirectWarnings(std::function<void(std::string_view line)> sink);

}  // namespace kvplatform
