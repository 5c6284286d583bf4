// Processors without vector forms of the kernels: every kernel runs its reference form.
#include "korvane/draw/kernels/fastpath.h"

namespace KorvaneDrawSystem::kernels {
std::span<const TKernelFastPath> Avx2FastPaths() { return {}; }
std::span<const TKernelFastPath> Sse2FastPaths() { return {}; }
}  // namespace KorvaneDrawSystem::kernels
