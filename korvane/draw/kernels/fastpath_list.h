// The fast-path rows of one instruction set, generated from the kernel list: each generic
// kernel in the three layouts with vector forms (8-bit channels of 4-byte pixels, 5-6-5 and
// 5-5-5), then each 16-bit kernel in its own layout. Included by each instruction set's source
// after simd_kernels.h and its traits class; before expanding KV_FASTPATH_ROWS the source defines
// KV_FASTPATH_SET (the set's name, a string literal) and KV_FASTPATH_TRAITS (its traits class).
#pragma once

#include "korvane/draw/kernels/kernel_list.h"
#include "korvane/draw/kernels/simd_kernels.h"

#define KV_FASTPATH_NAME(op, layout) \
  KV_FASTPATH_SET "_" #op "_" KV_LAYOUT_NAME(layout) "_" KV_LAYOUT_NAME(layout)

#define KV_FASTPATH_GENERIC(id, op, form)                                    \
  {KV_FASTPATH_NAME(op, X8R8G8B8), KernelId::id, KernelLayout::X8R8G8B8,     \
   Simd32<KV_FASTPATH_TRAITS>::form},                                        \
      {KV_FASTPATH_NAME(op, R5G6B5), KernelId::id, KernelLayout::R5G6B5,     \
       Simd16Generic<KV_FASTPATH_TRAITS, true>::form},                       \
      {KV_FASTPATH_NAME(op, X1R5G5B5), KernelId::id, KernelLayout::X1R5G5B5, \
       Simd16Generic<KV_FASTPATH_TRAITS, false>::form},

#define KV_FASTPATH_OWN16(id, op, layout, traits, form)              \
  {KV_FASTPATH_NAME(op, layout), KernelId::id, KernelLayout::layout, \
   Simd16<KV_FASTPATH_TRAITS, traits>::form},

#define KV_FASTPATH_ROWS KV_BLEND_KERNELS(KV_FASTPATH_GENERIC, KV_FASTPATH_OWN16)
