// The AVX2 forms of the kernels: eight output frames a round. Compiled with -mavx2 and called
// only when the processor has it.
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "korvane/dx/sound/mix_scalar.h"

namespace kvdsound::mix {
namespace {

#if defined(__x86_64__)
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
#else
bool HasAvx2() { return false; }
#endif

}  // namespace

const MixImplementation kAvx2Mix = {"avx2", HasAvx2, {}, {}};

}  // namespace kvdsound::mix
