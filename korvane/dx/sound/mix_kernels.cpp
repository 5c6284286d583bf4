/*
 * Decides which function runs for each kernel in its copying and interpolating forms, and keeps
 * the result in a table of atomics. The choice is made on first use and again on request; after
 * that, picking a kernel is a single load. The tables are indexed by MixKernel's value, which
 * works because they and the enumeration expand the same list in the same order.
 */
#include "korvane/dx/sound/mix_kernels.h"

#include <array>
#include <atomic>

#include "korvane/dx/sound/mix_scalar.h"
#include "platform/core/diagnostics.h"
#include "platform/core/immortal.h"

namespace kvdsound::mix {
namespace {

// The reference: every frame from its exact position, in double precision.
template <int Ch, class T>
void RunReference(const std::uint8_t* d, std::uint32_t, std::uint64_t pos, std::uint64_t step,
                  float gl, float gr, float* acc, int frames) {
  for (int j = 0; j < frames; ++j) {
    // Multiplying from the start keeps the position exact and independent of the previous frame.
    const std::uint64_t p = pos + static_cast<std::uint64_t>(j) * step;
    const std::uint32_t i = static_cast<std::uint32_t>(p >> 32);
    const double f = static_cast<double>(p & kFractionMask) / 4294967296.0;
    float l0, r0, l1 = 0, r1 = 0;
    scalar::LoadFrame<Ch, T>(d, i, l0, r0);
    // The next frame is loaded only for a fractional position, so a run may end on the data's last
    // whole frame. With samples 100 and 200 and f = 0.25 the result is 125 before gain.
    if (f != 0.0) scalar::LoadFrame<Ch, T>(d, i + 1, l1, r1);
    const double l = f == 0.0 ? l0 : l0 + (double{l1} - l0) * f;
    const double r = f == 0.0 ? r0 : r0 + (double{r1} - r0) * f;
    acc[2 * j] += static_cast<float>(l * gl);
    acc[2 * j + 1] += static_cast<float>(r * gr);
  }
}

constexpr RunKernel kReference[kMixKernelCount] = {
#define KV_MIX_REFERENCE(name, channels, type) RunReference<channels, type>,
    KV_MIX_KERNELS(KV_MIX_REFERENCE)
#undef KV_MIX_REFERENCE
};

constexpr const MixImplementation* kChain[] = {&kAvx512Mix, &kAvx2Mix, &kSse2Mix, &kScalarMix};

struct Selection {
  const char* name = "reference";
  RunKernel kernel = nullptr;
};

// The choice for every kernel, made once and again on ReselectKernels / SetFastKernels.
struct Choices {
  // Initialized before the constructor body calls Choose, which reads it.
  std::atomic<bool> fast{true};
  // Slot 2 * k holds the copying form of kernel k and slot 2 * k + 1 the interpolating one; names
  // uses the same layout.
  std::array<std::atomic<RunKernel>, 2 * kMixKernelCount> kernels{};
  std::array<std::atomic<const char*>, 2 * kMixKernelCount> names{};

  Choices() { Choose(); }
  void Choose() {
    for (int k = 0; k < kMixKernelCount; ++k) {
      for (int linear = 0; linear < 2; ++linear) {
        // The reference stays in place when the chain is off or yields nothing, so a slot never
        // ends up null.
        Selection s{"reference", kReference[k]};
        if (fast) {
          for (const MixImplementation* impl : kChain) {
            if (!impl->available() || !kvplatform::ImplementationEnabled(impl->name)) continue;
            const RunKernel r = linear ? impl->linear[k] : impl->copy[k];
            // A missing form moves only this slot down the chain; other kernels can still use the
            // faster implementation.
            if (r) {
              s = {impl->name, r};
              break;
            }
          }
        }
        // Slots are replaced one at a time, so a concurrent SelectKernel gets the old or the new
        // function, and both are callable.
        kernels[2 * k + linear] = s.kernel;
        names[2 * k + linear] = s.name;
      }
    }
  }
};

Choices& TheChoices() {
  static kvplatform::Immortal<Choices> c;
  return c.get();
}

bool Always() { return true; }

}  // namespace

const MixImplementation kScalarMix = {
    "scalar",
    Always,
    {
#define KV_MIX_COPY(name, channels, type) scalar::RunCopy<channels, type>,
        KV_MIX_KERNELS(KV_MIX_COPY)
#undef KV_MIX_COPY
    },
    {
#define KV_MIX_LINEAR(name, channels, type) scalar::RunLinear<channels, type>,
        KV_MIX_KERNELS(KV_MIX_LINEAR)
#undef KV_MIX_LINEAR
    },
};

std::span<const MixImplementation* const> MixImplementations() { return kChain; }

// Relaxed order suffices because the pointer leads to code, not to data that must be published
// with it.
RunKernel SelectKernel(MixKernel kernel, bool interpolate) {
  return TheChoices().kernels[2 * static_cast<int>(kernel) + (interpolate ? 1 : 0)].load(
      std::memory_order_relaxed);
}

const char* SelectedImplementation(MixKernel kernel, bool interpolate) {
  return TheChoices().names[2 * static_cast<int>(kernel) + (interpolate ? 1 : 0)].load(
      std::memory_order_relaxed);
}

void ReselectKernels() { TheChoices().Choose(); }

void SetFastKernels(bool enabled) {
  // The switch must be stored first, since Choose reads it to decide whether to walk the chain.
  TheChoices().fast = enabled;
  TheChoices().Choose();
}
bool FastKernelsEnabled() { return TheChoices().fast; }

}  // namespace kvdsound::mix
