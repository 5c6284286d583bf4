// The reference implementation, the end of the chain: one form of every kernel, for every
// layout, generated from the kernel list.
#include "korvane/draw/kernels/reference.h"

#include <iterator>

#include "korvane/draw/kernels/fastpath.h"

namespace KorvaneDrawSystem::kernels {
namespace {

#define KV_REFERENCE_GENERIC(id, op, form) \
  {"reference_" #op, KernelId::id, KernelLayout::Any, Reference::form},
#define KV_REFERENCE_OWN16(id, op, layout, traits, form)                                 \
  {"reference_" #op "_" KV_LAYOUT_NAME(layout) "_" KV_LAYOUT_NAME(layout), KernelId::id, \
   KernelLayout::Any, Reference16<traits>::form},
constexpr FastPath kReference[] = {KV_BLEND_KERNELS(KV_REFERENCE_GENERIC, KV_REFERENCE_OWN16)};
#undef KV_REFERENCE_GENERIC
#undef KV_REFERENCE_OWN16
static_assert(std::size(kReference) == kKernelCount);

}  // namespace

FastPathTable ReferenceForms() { return {kReference, std::size(kReference)}; }

TKorvaneBlendProc ReferenceKernel(KernelId kernel) {
  return kReference[static_cast<int>(kernel)].Proc;
}

}  // namespace KorvaneDrawSystem::kernels
