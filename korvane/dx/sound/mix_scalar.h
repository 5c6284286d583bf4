// The portable forms of the kernels, shared by the scalar implementation and by the vector ones
// for the frames their wide loops leave over. Internal to the mixer.
//
// Internal linkage throughout: a source compiled for a wider instruction set makes its own
// copies, so the linker never hands the scalar table a copy that needs that set.
#pragma once

#include <cstdint>
#include <cstring>

#include "korvane/dx/sound/mix_kernels.h"

namespace kvdsound::mix::scalar {
namespace {

// One source frame as floats in the sample type's own scale (8-bit samples centred on 0).
template <int Ch, class T>
inline void LoadFrame(const std::uint8_t* d, std::uint32_t i, float& l, float& r) {
  T s[Ch];
  std::memcpy(s, d + std::size_t{i} * Ch * sizeof(T), sizeof s);
  if constexpr (sizeof(T) == 1) {
    l = static_cast<float>(static_cast<int>(s[0]) - 128);
    r = static_cast<float>(static_cast<int>(s[Ch - 1]) - 128);
  } else {
    l = static_cast<float>(s[0]);
    r = static_cast<float>(s[Ch - 1]);
  }
}

template <int Ch, class T>
void RunCopy(const std::uint8_t* d, std::uint32_t, std::uint64_t pos, std::uint64_t, float gl,
             float gr, float* acc, int frames) {
  const std::uint32_t base = static_cast<std::uint32_t>(pos >> 32);
  for (int j = 0; j < frames; ++j) {
    float l, r;
    LoadFrame<Ch, T>(d, base + static_cast<std::uint32_t>(j), l, r);
    acc[2 * j] += l * gl;
    acc[2 * j + 1] += r * gr;
  }
}

// The fraction of a position as the vector forms compute it: its top 24 bits, exactly.
inline float Fraction(std::uint64_t pos) {
  return static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) >> 8)) *
         0x1p-24f;
}

template <int Ch, class T>
void RunLinear(const std::uint8_t* d, std::uint32_t, std::uint64_t pos, std::uint64_t step,
               float gl, float gr, float* acc, int frames) {
  for (int j = 0; j < frames; ++j, pos += step) {
    const std::uint32_t i = static_cast<std::uint32_t>(pos >> 32);
    const float f = Fraction(pos);
    float l0, r0, l1, r1;
    LoadFrame<Ch, T>(d, i, l0, r0);
    LoadFrame<Ch, T>(d, i + 1, l1, r1);
    acc[2 * j] += (l0 + (l1 - l0) * f) * gl;
    acc[2 * j + 1] += (r0 + (r1 - r0) * f) * gr;
  }
}

}  // namespace
}  // namespace kvdsound::mix::scalar
