// The mixer's kernels, one row each: the name, the source's channels and its sample type. The
// kernel enumeration, the reference path and every implementation's table are made from this
// list, so a kernel is added here and nowhere else.
#pragma once

#include <cstdint>

#define KV_MIX_KERNELS(X)      \
  X(Mono8, 1, std::uint8_t)    \
  X(Stereo8, 2, std::uint8_t)  \
  X(Mono16, 1, std::int16_t)   \
  X(Stereo16, 2, std::int16_t) \
  X(MonoFloat, 1, float)       \
  X(StereoFloat, 2, float)
