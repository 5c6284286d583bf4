// The public kernels and the choice between their vector and reference forms.
#include "korvane/draw/kernels/fastpath.h"

#include <vector>

namespace KorvaneDrawSystem::kernels {
namespace {

bool g_enabled = true;
const TKernelFastPath* g_active[kKernelCount] = {};

bool Is16BitKernel(TKernelId k) { return static_cast<int>(k) >= static_cast<int>(TKernelId::Alpha555); }
TKernelLayout OwnLayout(TKernelId k) {
  return static_cast<int>(k) >= static_cast<int>(TKernelId::Alpha565) ? TKernelLayout::R5G6B5
                                                                       : TKernelLayout::X1R5G5B5;
}

const std::vector<TKernelFastPath>& AllFastPaths() {
  static const std::vector<TKernelFastPath> all = [] {
    std::vector<TKernelFastPath> v;
    for (const TKernelFastPathTable& set : {Avx2FastPaths(), Sse2FastPaths()})
      v.insert(v.end(), set.Entries, set.Entries + set.Count);
    return v;
  }();
  return all;
}

// Chosen once, so that the format's layout is not recomputed on every kernel call.
struct InitialSelection {
  InitialSelection() { SelectFastPaths(); }
} g_initial;

inline void Run(TKernelId kernel, const TKorvaneBlendJob* job) {
  if (const TKernelFastPath* fp = g_active[static_cast<int>(kernel)]) {
    fp->Proc(job);
  } else {
    ReferenceKernel(kernel)(job);
  }
}

}  // namespace

TKernelLayout LayoutOf(const TKernelPixelFormat& f) {
  if (f.PixelStep == 4) {
    const std::uint32_t bytes[3] = {0xFF, 0xFF00, 0xFF0000};
    int found = 0;
    for (std::uint32_t m : {f.RedMask, f.GreenMask, f.BlueMask})
      for (std::uint32_t b : bytes) found += (m == b);
    if (found == 3 && f.ColorMask == 0xFFFFFF) return TKernelLayout::X8R8G8B8;
  }
  if (f.PixelStep == 2 && f.BlueMask == 0x1F) {
    if (f.RedMask == 0xF800 && f.GreenMask == 0x07E0) return TKernelLayout::R5G6B5;
    if (f.RedMask == 0x7C00 && f.GreenMask == 0x03E0) return TKernelLayout::X1R5G5B5;
  }
  return TKernelLayout::Other;
}

std::span<const TKernelFastPath> FastPaths() { return AllFastPaths(); }

void SetFastPathsEnabled(bool enabled) {
  g_enabled = enabled;
  SelectFastPaths();
}
bool FastPathsEnabled() { return g_enabled; }

const TKernelFastPath* ActiveFastPath(TKernelId kernel) {
  return g_active[static_cast<int>(kernel)];
}

void SelectFastPaths() {
  const TKernelLayout current = LayoutOf(KernelPixelFormat());
  for (int i = 0; i < kKernelCount; ++i) {
    const auto kernel = static_cast<TKernelId>(i);
    const TKernelLayout wanted = Is16BitKernel(kernel) ? OwnLayout(kernel) : current;
    g_active[i] = nullptr;
    if (!g_enabled) continue;
    for (const TKernelFastPath& fp : AllFastPaths()) {
      if (fp.Kernel == kernel && fp.Layout == wanted) {
        g_active[i] = &fp;
        break;
      }
    }
  }
}

}  // namespace KorvaneDrawSystem::kernels

namespace KorvaneDrawSystem {

using kernels::TKernelId;

void GenericAlpha(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::Alpha, j); }
void GenericAlphaKey(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::AlphaKey, j); }
void GenericAdd(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::Add, j); }
void GenericAddKey(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::AddKey, j); }
void GenericInvSub(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::InvSub, j); }
void GenericInvSubKey(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::InvSubKey, j); }
void GenericSub(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::Sub, j); }
void GenericSubKey(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::SubKey, j); }
void GenericAddColor(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::AddColor, j); }
void GenericMulColor(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::MulColor, j); }
void Alpha555(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::Alpha555, j); }
void Add555(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::Add555, j); }
void InvSub555(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::InvSub555, j); }
void Sub555(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::Sub555, j); }
void Alpha565(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::Alpha565, j); }
void Add565(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::Add565, j); }
void InvSub565(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::InvSub565, j); }
void Sub565(const TKorvaneBlendJob* j) { kernels::Run(TKernelId::Sub565, j); }

TKorvaneBlendProc GenericKernel(TBlendEffect effect) {
  static constexpr TKorvaneBlendProc kGeneric[kBlendEffectCount] = {
      nullptr,        GenericAlpha, GenericAlphaKey, GenericAdd,      GenericAddKey,  GenericInvSub,
      GenericInvSubKey, GenericSub, GenericSubKey,   GenericAddColor, GenericMulColor};
  return effect < kBlendEffectCount ? kGeneric[effect] : nullptr;
}

}  // namespace KorvaneDrawSystem
