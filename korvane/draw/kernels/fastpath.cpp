// The public kernels and the chain that chooses the form each one runs.
#include "korvane/draw/kernels/fastpath.h"

#include <array>
#include <atomic>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/core/diagnostics.h"

namespace KorvaneDrawSystem::kernels {
namespace {

// The chain, best first; the reference ends it.
const Implementation& Top() {
  static const Implementation reference{"reference", ReferenceForms(), nullptr};
  static const Implementation sse2{"sse2", Sse2FastPaths(), &reference};
  static const Implementation avx2{"avx2", Avx2FastPaths(), &sse2};
  static const Implementation avx512{"avx512", Avx512FastPaths(), &avx2};
  return avx512;
}

std::atomic<bool> g_enabled{true};

// Whether a link takes part now: the reference always, a vector set unless switched off.
bool InForce(const Implementation& imp) {
  if (!imp.Fallback) return true;
  return g_enabled.load() && kvplatform::ImplementationEnabled(imp.Name);
}

// The layout a kernel's forms must have: the 16-bit kernels their own, the generic ones that of
// the current format (Other here).
constexpr KernelLayout kOwnLayout[] = {
#define KV_OWN_NONE(...) KernelLayout::Other,
#define KV_OWN_LAYOUT(id, op, layout, ...) KernelLayout::layout,
    KV_BLEND_KERNELS(KV_OWN_NONE, KV_OWN_LAYOUT)
#undef KV_OWN_NONE
#undef KV_OWN_LAYOUT
};

// Until the first choice, each kernel's entry is a form that chooses and then runs the kernel:
// the entries are constant-initialised, so a kernel may run while static objects are still
// being constructed, and nothing is chosen before the first call.
template <KernelId kernel>
void ChooseThenRun(const TKorvaneBlendJob* job);

constexpr FastPath kUnchosen[] = {
#define KV_UNCHOSEN(id, ...) \
  {"unchosen", KernelId::id, KernelLayout::Any, ChooseThenRun<KernelId::id>},
    KV_BLEND_KERNELS(KV_UNCHOSEN, KV_UNCHOSEN)
#undef KV_UNCHOSEN
};
static_assert(std::size(kUnchosen) == kKernelCount && std::size(kOwnLayout) == kKernelCount);

std::atomic<bool> g_chosen{false};
std::atomic<const FastPath*> g_active[kKernelCount] = {
#define KV_UNCHOSEN_ENTRY(id, ...) &kUnchosen[static_cast<int>(KernelId::id)],
    KV_BLEND_KERNELS(KV_UNCHOSEN_ENTRY, KV_UNCHOSEN_ENTRY)
#undef KV_UNCHOSEN_ENTRY
};

template <KernelId kernel>
void ChooseThenRun(const TKorvaneBlendJob* job) {
  if (!g_chosen.load(std::memory_order_acquire)) SelectFastPaths();
  g_active[static_cast<int>(kernel)].load(std::memory_order_acquire)->Proc(job);
}

inline void Run(KernelId kernel, const TKorvaneBlendJob* job) {
  g_active[static_cast<int>(kernel)].load(std::memory_order_acquire)->Proc(job);
}

const FastPath& Choose(KernelId kernel, KernelLayout wanted) {
  for (const Implementation* imp = &Top(); imp; imp = imp->Fallback) {
    if (!InForce(*imp)) continue;
    for (std::size_t i = 0; i < imp->Paths.Count; ++i) {
      const FastPath& fp = imp->Paths.Entries[i];
      if (fp.Kernel == kernel && (fp.Layout == wanted || fp.Layout == KernelLayout::Any)) {
        return fp;
      }
    }
  }
  return ReferenceForms().Entries[static_cast<int>(kernel)];  // the chain ends with every kernel
}

std::mutex g_selectMutex;

}  // namespace

KernelLayout LayoutOf(const KernelFormat& f) {
  if (f.PixelStep == 4) {
    const std::uint32_t bytes[3] = {0xFF, 0xFF00, 0xFF0000};
    int found = 0;
    for (std::uint32_t m : {f.RedMask, f.GreenMask, f.BlueMask})
      for (std::uint32_t b : bytes) found += (m == b);
    if (found == 3 && f.ColorMask == 0xFFFFFF) return KernelLayout::X8R8G8B8;
  }
  if (f.PixelStep == 2 && f.BlueMask == 0x1F) {
    if (f.RedMask == 0xF800 && f.GreenMask == 0x07E0) return KernelLayout::R5G6B5;
    if (f.RedMask == 0x7C00 && f.GreenMask == 0x03E0) return KernelLayout::X1R5G5B5;
  }
  return KernelLayout::Other;
}

std::span<const FastPath> FastPaths() {
  static const std::vector<FastPath> all = [] {
    std::vector<FastPath> v;
    for (const Implementation* imp = &Top(); imp->Fallback; imp = imp->Fallback)
      v.insert(v.end(), imp->Paths.Entries, imp->Paths.Entries + imp->Paths.Count);
    return v;
  }();
  return all;
}

void SetFastPathsEnabled(bool enabled) {
  g_enabled.store(enabled);
  SelectFastPaths();
}
bool FastPathsEnabled() { return g_enabled.load(); }

const FastPath* ActiveFastPath(KernelId kernel) {
  if (!g_chosen.load(std::memory_order_acquire)) SelectFastPaths();
  const FastPath* fp = g_active[static_cast<int>(kernel)].load(std::memory_order_acquire);
  return fp->Layout == KernelLayout::Any ? nullptr : fp;
}

void SelectFastPaths() {
  std::lock_guard lock(g_selectMutex);
  const KernelLayout current = LayoutOf(KernelPixelFormat());
  for (int i = 0; i < kKernelCount; ++i) {
    const KernelLayout wanted = kOwnLayout[i] == KernelLayout::Other ? current : kOwnLayout[i];
    g_active[i].store(&Choose(static_cast<KernelId>(i), wanted), std::memory_order_release);
  }
  g_chosen.store(true, std::memory_order_release);
}

}  // namespace KorvaneDrawSystem::kernels

namespace KorvaneDrawSystem {

// The public entry points: Generic<id> for the generic kernels, <id> for the 16-bit ones.
#define KV_ENTRY_GENERIC(id, ...) \
  void Generic##id(const TKorvaneBlendJob* j) { kernels::Run(kernels::KernelId::id, j); }
#define KV_ENTRY_OWN16(id, ...) \
  void id(const TKorvaneBlendJob* j) { kernels::Run(kernels::KernelId::id, j); }
KV_BLEND_KERNELS(KV_ENTRY_GENERIC, KV_ENTRY_OWN16)
#undef KV_ENTRY_GENERIC
#undef KV_ENTRY_OWN16

TKorvaneBlendProc GenericKernel(TBlendEffect effect) {
  static constexpr auto kGeneric = [] {
    std::array<TKorvaneBlendProc, kBlendEffectCount> table{};  // beNone has no kernel
#define KV_GENERIC_ENTRY(id, ...) table[be##id] = Generic##id;
#define KV_NOT_GENERIC(...)
    KV_BLEND_KERNELS(KV_GENERIC_ENTRY, KV_NOT_GENERIC)
#undef KV_GENERIC_ENTRY
#undef KV_NOT_GENERIC
    return table;
  }();
  return effect < kBlendEffectCount ? kGeneric[effect] : nullptr;
}

}  // namespace KorvaneDrawSystem
