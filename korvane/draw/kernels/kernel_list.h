// The one list of blend kernels. Everything that names kernels one by one is generated from it:
// the kernel ids, the reference table, each instruction set's fast-path rows, the public entry
// points (GenericAlpha, ..., Sub565) and the generic table indexed by TBlendEffect. Adding a
// kernel is one row here, its formula in reference.h, its vector form in simd_kernels.h and its
// declaration in kvblend.h.
//
// KV_BLEND_KERNELS(GENERIC, OWN16) calls
//   GENERIC(id, op, form)              for the generic kernels: entry point Generic<id>, effect
//                                      be<id>; vector forms for every layout with one
//   OWN16(id, op, layout, traits, form) for the 16-bit kernels: entry point <id>, only for the
//                                      pixel layout `layout` (KernelLayout), formulas of `traits`
// `op` names the operation in the fast paths' names ("alphakey"), `form` the member of the
// reference and vector classes that implements it (Reference::form, Simd32<S>::form, ...).
// The order of the rows is the order of the kernel ids.
#pragma once

#define KV_BLEND_KERNELS(GENERIC, OWN16)                  \
  GENERIC(Alpha, alpha, Alpha<false>)                     \
  GENERIC(AlphaKey, alphakey, Alpha<true>)                \
  GENERIC(Add, add, Add<false>)                           \
  GENERIC(AddKey, addkey, Add<true>)                      \
  GENERIC(InvSub, invsub, InvSub<false>)                  \
  GENERIC(InvSubKey, invsubkey, InvSub<true>)             \
  GENERIC(Sub, sub, Sub<false>)                           \
  GENERIC(SubKey, subkey, Sub<true>)                      \
  GENERIC(AddColor, addcolor, AddColor)                   \
  GENERIC(MulColor, mulcolor, MulColor)                   \
  OWN16(Alpha555, alpha16, X1R5G5B5, Layout555, Alpha)    \
  OWN16(Add555, add16, X1R5G5B5, Layout555, Add)          \
  OWN16(InvSub555, invsub16, X1R5G5B5, Layout555, InvSub) \
  OWN16(Sub555, sub16, X1R5G5B5, Layout555, Sub)          \
  OWN16(Alpha565, alpha16, R5G6B5, Layout565, Alpha)      \
  OWN16(Add565, add16, R5G6B5, Layout565, Add)            \
  OWN16(InvSub565, invsub16, R5G6B5, Layout565, InvSub)   \
  OWN16(Sub565, sub16, R5G6B5, Layout565, Sub)

// A layout's name in the fast paths' names: KV_LAYOUT_NAME(R5G6B5) is "r5g6b5".
#define KV_LAYOUT_NAME(layout) KV_LAYOUT_NAME_##layout
#define KV_LAYOUT_NAME_X8R8G8B8 "x8r8g8b8"
#define KV_LAYOUT_NAME_R5G6B5 "r5g6b5"
#define KV_LAYOUT_NAME_X1R5G5B5 "x1r5g5b5"
