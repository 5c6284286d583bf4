#include "korvane/dx/sound/mix_kernels.h"

#include <atomic>
#include <cstring>

namespace kvdsound::mix {
namespace {

std::atomic<bool> g_fast{true};

template <int Ch, int Bits>
inline void LoadFrame(const std::uint8_t* d, std::uint32_t i, float& l, float& r) {
  if constexpr (Bits == 8) {
    l = static_cast<float>(static_cast<int>(d[std::size_t{i} * Ch]) - 128);
    r = Ch == 2 ? static_cast<float>(static_cast<int>(d[std::size_t{i} * Ch + 1]) - 128) : l;
  } else {
    std::int16_t s[Ch];
    std::memcpy(s, d + std::size_t{i} * Ch * 2, sizeof s);
    l = s[0];
    r = s[Ch - 1];
  }
}

template <int Ch, int Bits>
void RunDirect(const std::uint8_t* d, std::uint64_t pos, std::uint64_t, float gl, float gr,
               float* acc, int frames) {
  const std::uint32_t base = static_cast<std::uint32_t>(pos >> 32);
  for (int j = 0; j < frames; ++j) {
    float l, r;
    LoadFrame<Ch, Bits>(d, base + j, l, r);
    acc[2 * j] += l * gl;
    acc[2 * j + 1] += r * gr;
  }
}

template <int Ch, int Bits>
void RunLinear(const std::uint8_t* d, std::uint64_t pos, std::uint64_t step, float gl, float gr,
               float* acc, int frames) {
  for (int j = 0; j < frames; ++j, pos += step) {
    const std::uint32_t i = static_cast<std::uint32_t>(pos >> 32);
    const float f = static_cast<float>(static_cast<std::uint32_t>(pos)) * 0x1p-32f;
    float l0, r0, l1, r1;
    LoadFrame<Ch, Bits>(d, i, l0, r0);
    LoadFrame<Ch, Bits>(d, i + 1, l1, r1);
    acc[2 * j] += (l0 + (l1 - l0) * f) * gl;
    acc[2 * j + 1] += (r0 + (r1 - r0) * f) * gr;
  }
}

// The reference: every frame from its exact position, in double precision, one sample at a
// time through SampleAt.
template <int Ch, int Bits>
void RunReference(const std::uint8_t* d, std::uint64_t pos, std::uint64_t step, float gl,
                  float gr, float* acc, int frames) {
  for (int j = 0; j < frames; ++j) {
    const std::uint64_t p = pos + static_cast<std::uint64_t>(j) * step;
    const std::uint32_t i = static_cast<std::uint32_t>(p >> 32);
    const double f = static_cast<double>(p & kFractionMask) / 4294967296.0;
    for (int c = 0; c < 2; ++c) {
      const int ch = Ch == 2 ? c : 0;
      const double s0 = SampleAt(d, Ch, Bits, i, ch);
      const double s1 = f == 0.0 ? s0 : SampleAt(d, Ch, Bits, i + 1, ch);
      acc[2 * j + c] += static_cast<float>((s0 + (s1 - s0) * f) * (c == 0 ? gl : gr));
    }
  }
}

// Indexed by [channels − 1][bits == 16][interpolate].
constexpr RunKernel kFast[2][2][2] = {
    {{RunDirect<1, 8>, RunLinear<1, 8>}, {RunDirect<1, 16>, RunLinear<1, 16>}},
    {{RunDirect<2, 8>, RunLinear<2, 8>}, {RunDirect<2, 16>, RunLinear<2, 16>}},
};
constexpr RunKernel kReference[2][2] = {
    {RunReference<1, 8>, RunReference<1, 16>},
    {RunReference<2, 8>, RunReference<2, 16>},
};

}  // namespace

RunKernel SelectKernel(int channels, int bits, bool interpolate) {
  const int c = channels == 2 ? 1 : 0;
  const int b = bits == 16 ? 1 : 0;
  if (!g_fast.load(std::memory_order_relaxed)) return kReference[c][b];
  return kFast[c][b][interpolate ? 1 : 0];
}

void SetFastKernels(bool enabled) { g_fast = enabled; }
bool FastKernelsEnabled() { return g_fast; }

float SampleAt(const std::uint8_t* data, int channels, int bits, std::uint32_t frame,
               int channel) {
  const std::size_t index = std::size_t{frame} * channels + channel;
  if (bits == 8) return static_cast<float>(static_cast<int>(data[index]) - 128);
  std::int16_t s;
  std::memcpy(&s, data + index * 2, 2);
  return s;
}

}  // namespace kvdsound::mix
