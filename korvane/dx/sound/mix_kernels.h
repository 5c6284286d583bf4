// The inner loops of the mixer: one voice's frames added into a stereo float block. Positions
// are 32.32 fixed point in source frames, so the phase carries exactly from block to block.
//
// Each kernel of the list (mix_kernel_list.h) has a reference form and a chain of
// implementations, fastest first: avx512, avx2, sse2, scalar. A kernel comes from the first
// implementation in the chain that the processor has, that KORVANE_DISABLE does not name
// (kvplatform::ImplementationEnabled) and that has a form of it; the scalar one has them all.
// Tests switch the chain off to compare it with the reference path.
// Thread contract: SelectKernel may be called from any thread at any time; ReselectKernels and
// SetFastKernels too, a render in progress finishing with the kernels it had.
#pragma once

#include <cstdint>
#include <span>

#include "korvane/dx/sound/mix_kernel_list.h"

namespace kvdsound::mix {

enum class MixKernel : int {
#define KV_MIX_ENUM(name, channels, type) name,
  KV_MIX_KERNELS(KV_MIX_ENUM)
#undef KV_MIX_ENUM
};
inline constexpr int kMixKernelCount = 0
#define KV_MIX_COUNT(name, channels, type) +1
    KV_MIX_KERNELS(KV_MIX_COUNT)
#undef KV_MIX_COUNT
    ;

// Adds `frames` output frames into `acc` (interleaved stereo). Output frame j reads the source
// at position pos + j × step; when interpolating it also reads the frame after, which the
// caller guarantees lies inside the data's `dataFrames` frames. Gains already include the
// sample scale (1/128, 1/32768 or 1).
using RunKernel = void (*)(const std::uint8_t* data, std::uint32_t dataFrames, std::uint64_t pos,
                           std::uint64_t step, float gainL, float gainR, float* acc, int frames);

// One instruction set's forms of the kernels; a null entry falls back to the next one.
struct MixImplementation {
  const char* name;                   // as KORVANE_DISABLE names it
  bool (*available)();                // whether this processor has the instructions
  RunKernel copy[kMixKernelCount];    // step of exactly one frame from a whole frame
  RunKernel linear[kMixKernelCount];  // any step, linear interpolation
};

// The forms of an instruction set's source, by the list's channels and sample type: null (the
// chain falls back) unless the source specialises them for its own tag type, declared in its
// unnamed namespace as MixSet. KV_MIX_TABLE then makes the source's table. Data only, so a
// source compiled for a wider set lends no code to the others.
template <class Set, int Ch, class T>
constexpr RunKernel kCopyForm = nullptr;
template <class Set, int Ch, class T>
constexpr RunKernel kLinearForm = nullptr;

#define KV_MIX_COPY_FORM(name, channels, type) kCopyForm<MixSet, channels, type>,
#define KV_MIX_LINEAR_FORM(name, channels, type) kLinearForm<MixSet, channels, type>,
#define KV_MIX_TABLE(setName, available)                                                           \
  MixImplementation {                                                                              \
    setName, available, {KV_MIX_KERNELS(KV_MIX_COPY_FORM)}, { KV_MIX_KERNELS(KV_MIX_LINEAR_FORM) } \
  }

// The chain, fastest first.
std::span<const MixImplementation* const> MixImplementations();

// The kernel for a source layout; without interpolation, step must be exactly one frame and
// pos a whole frame.
RunKernel SelectKernel(MixKernel kernel, bool interpolate);
// The name of the implementation SelectKernel hands out ("reference" when switched off).
const char* SelectedImplementation(MixKernel kernel, bool interpolate);
// Chooses again, reading KORVANE_DISABLE's switches anew (tests override them).
void ReselectKernels();

// The chain is on by default; off, SelectKernel hands out the reference path.
void SetFastKernels(bool enabled);
bool FastKernelsEnabled();

inline constexpr std::uint64_t kOneFrame = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kFractionMask = kOneFrame - 1;

// The tables of the instruction sets, each in its own source file.
extern const MixImplementation kAvx512Mix;
extern const MixImplementation kAvx2Mix;
extern const MixImplementation kSse2Mix;
extern const MixImplementation kScalarMix;

}  // namespace kvdsound::mix
