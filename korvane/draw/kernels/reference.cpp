// The scalar reference kernels: one pixel at a time, straight from the formulas.
#include "korvane/draw/kernels/reference.h"

#include "korvane/draw/kernels/fastpath.h"

namespace KorvaneDrawSystem::kernels {
namespace {

bool UsableStep(int step) { return step >= 1 && step <= 4; }

template <class Op>
void RefMix(const TKorvaneBlendJob* job, bool keyed) {
  const TKernelPixelFormat& f = KernelPixelFormat();
  if (!UsableStep(f.PixelStep)) return;
  const Op op{job->Param};
  WalkPixels(job, f.PixelStep, 0,
             [&](std::uint32_t d, std::uint32_t s) { return GenericMix(d, s, f, op, keyed); });
}

template <class Op>
void RefTint(const TKorvaneBlendJob* job, const Op& op) {
  const TKernelPixelFormat& f = KernelPixelFormat();
  if (!UsableStep(f.PixelStep)) return;
  WalkPixels(job, f.PixelStep, 0,
             [&](std::uint32_t d, std::uint32_t s) { return GenericTint(d, s, f, op); });
}

void RefAlpha(const TKorvaneBlendJob* j) { RefMix<GenericAlphaOp>(j, false); }
void RefAlphaKey(const TKorvaneBlendJob* j) { RefMix<GenericAlphaOp>(j, true); }
void RefAdd(const TKorvaneBlendJob* j) { RefMix<GenericAddOp>(j, false); }
void RefAddKey(const TKorvaneBlendJob* j) { RefMix<GenericAddOp>(j, true); }
void RefInvSub(const TKorvaneBlendJob* j) { RefMix<GenericInvSubOp>(j, false); }
void RefInvSubKey(const TKorvaneBlendJob* j) { RefMix<GenericInvSubOp>(j, true); }
void RefSub(const TKorvaneBlendJob* j) { RefMix<GenericSubOp>(j, false); }
void RefSubKey(const TKorvaneBlendJob* j) { RefMix<GenericSubOp>(j, true); }
void RefAddColor(const TKorvaneBlendJob* j) {
  RefTint(j, GenericAddColorOp(j->Param, KernelPixelFormat()));
}
void RefMulColor(const TKorvaneBlendJob* j) { RefTint(j, GenericMulColorOp(j->Param)); }

void RefAlpha555(const TKorvaneBlendJob* j) { Walk16(j, 0, Alpha16<Layout555>); }
void RefAdd555(const TKorvaneBlendJob* j) { Walk16(j, 0, AddW16<Layout555>); }
void RefInvSub555(const TKorvaneBlendJob* j) { Walk16(j, 0, InvSub16<Layout555>); }
void RefSub555(const TKorvaneBlendJob* j) { Walk16(j, 0, Sub16<Layout555>); }
void RefAlpha565(const TKorvaneBlendJob* j) { Walk16(j, 0, Alpha16<Layout565>); }
void RefAdd565(const TKorvaneBlendJob* j) { Walk16(j, 0, AddW16<Layout565>); }
void RefInvSub565(const TKorvaneBlendJob* j) { Walk16(j, 0, InvSub16<Layout565>); }
void RefSub565(const TKorvaneBlendJob* j) { Walk16(j, 0, Sub16<Layout565>); }

constexpr TKorvaneBlendProc kReference[kKernelCount] = {
    RefAlpha,    RefAlphaKey, RefAdd,       RefAddKey, RefInvSub,   RefInvSubKey,
    RefSub,      RefSubKey,   RefAddColor,  RefMulColor,
    RefAlpha555, RefAdd555,   RefInvSub555, RefSub555,
    RefAlpha565, RefAdd565,   RefInvSub565, RefSub565,
};

}  // namespace

TKorvaneBlendProc ReferenceKernel(TKernelId kernel) {
  return kReference[static_cast<int>(kernel)];
}

}  // namespace KorvaneDrawSystem::kernels
