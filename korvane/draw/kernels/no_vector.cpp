// Processors without vector forms of the kernels: every kernel runs its reference form.
#include "korvane/draw/kernels/fastpath.h"

namespace KorvaneDrawSystem::kernels {
FastPathTable Avx512FastPaths() { return {}; }
FastPathTable Avx2FastPaths() { return {}; }
FastPathTable Sse2FastPaths() { return {}; }
}  // namespace KorvaneDrawSystem::kernels
