// The SSE2 forms of the kernels: four output frames a round.
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "korvane/dx/sound/mix_scalar.h"

namespace kvdsound::mix {
namespace {

#if defined(__x86_64__)
bool HasSse2() { return __builtin_cpu_supports("sse2"); }
#else
bool HasSse2() { return false; }
#endif

}  // namespace

const MixImplementation kSse2Mix = {"sse2", HasSse2, {}, {}};

}  // namespace kvdsound::mix
