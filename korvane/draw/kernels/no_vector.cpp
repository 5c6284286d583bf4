// Processors without vector forms of the kernels: every kernel runs its reference form.
#include "korvane/draw/kernels/fastpath.h"

namespace KorvaneDrawSystem::kernels {
TKernelFastPathTable Avx2FastPaths() { return {}; }
TKernelFastPathTable Sse2FastPaths() { return {}; }
}  // namespace KorvaneDrawSystem::kernels
