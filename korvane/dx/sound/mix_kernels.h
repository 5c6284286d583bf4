// The inner loops of the mixer: one voice's frames added into a stereo float block. Positions
// are 32.32 fixed point in source frames, so the phase carries exactly from block to block.
// A table of kernels specialised by source layout sits beside a plain reference path; tests
// switch the table off to compare the two.
#pragma once

#include <cstdint>

namespace kvdsound::mix {

// Adds `frames` output frames into `acc` (interleaved stereo). Output frame j reads the source
// at position pos + j × step; when interpolating it also reads the frame after, which the
// caller guarantees lies inside the data. Gains already include the sample scale.
using RunKernel = void (*)(const std::uint8_t* data, std::uint64_t pos, std::uint64_t step,
                           float gainL, float gainR, float* acc, int frames);

// channels 1 or 2, bits 8 or 16. Without interpolation, step must be exactly one frame and
// pos a whole frame.
RunKernel SelectKernel(int channels, int bits, bool interpolate);

// The fast table is on by default; off, SelectKernel hands out the reference path.
void SetFastKernels(bool enabled);
bool FastKernelsEnabled();

// One source sample as a float in the source's own scale (−128…127 or −32768…32767).
float SampleAt(const std::uint8_t* data, int channels, int bits, std::uint32_t frame,
               int channel);

inline constexpr std::uint64_t kOneFrame = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kFractionMask = kOneFrame - 1;

}  // namespace kvdsound::mix
