// The table of vector forms for one instruction-set traits class S; `prefix` names the set.
// Included by each instruction set's source after simd_kernels.h.
#pragma once

#include "korvane/draw/kernels/simd_kernels.h"

namespace KorvaneDrawSystem::kernels {
namespace {

#define KV_FASTPATH_TABLE(prefix, S)                                                             \
  {#prefix "_alpha_x8r8g8b8_x8r8g8b8", TKernelId::Alpha, TKernelLayout::X8R8G8B8,              \
   Simd32<S>::Alpha<false>},                                                                    \
      {#prefix "_alphakey_x8r8g8b8_x8r8g8b8", TKernelId::AlphaKey, TKernelLayout::X8R8G8B8,    \
       Simd32<S>::Alpha<true>},                                                                 \
      {#prefix "_add_x8r8g8b8_x8r8g8b8", TKernelId::Add, TKernelLayout::X8R8G8B8,              \
       Simd32<S>::Add<false>},                                                                  \
      {#prefix "_addkey_x8r8g8b8_x8r8g8b8", TKernelId::AddKey, TKernelLayout::X8R8G8B8,        \
       Simd32<S>::Add<true>},                                                                   \
      {#prefix "_invsub_x8r8g8b8_x8r8g8b8", TKernelId::InvSub, TKernelLayout::X8R8G8B8,        \
       Simd32<S>::InvSub<false>},                                                               \
      {#prefix "_invsubkey_x8r8g8b8_x8r8g8b8", TKernelId::InvSubKey, TKernelLayout::X8R8G8B8,  \
       Simd32<S>::InvSub<true>},                                                                \
      {#prefix "_sub_x8r8g8b8_x8r8g8b8", TKernelId::Sub, TKernelLayout::X8R8G8B8,              \
       Simd32<S>::Sub<false>},                                                                  \
      {#prefix "_subkey_x8r8g8b8_x8r8g8b8", TKernelId::SubKey, TKernelLayout::X8R8G8B8,        \
       Simd32<S>::Sub<true>},                                                                   \
      {#prefix "_addcolor_x8r8g8b8_x8r8g8b8", TKernelId::AddColor, TKernelLayout::X8R8G8B8,    \
       Simd32<S>::AddColor},                                                                    \
      {#prefix "_mulcolor_x8r8g8b8_x8r8g8b8", TKernelId::MulColor, TKernelLayout::X8R8G8B8,    \
       Simd32<S>::MulColor},                                                                    \
      {#prefix "_alpha_r5g6b5_r5g6b5", TKernelId::Alpha, TKernelLayout::R5G6B5,   \
       Simd16Generic<S, true>::Alpha<false>},  \
      {#prefix "_alphakey_r5g6b5_r5g6b5", TKernelId::AlphaKey, TKernelLayout::R5G6B5,   \
       Simd16Generic<S, true>::Alpha<true>},  \
      {#prefix "_add_r5g6b5_r5g6b5", TKernelId::Add, TKernelLayout::R5G6B5,   \
       Simd16Generic<S, true>::Add<false>},  \
      {#prefix "_addkey_r5g6b5_r5g6b5", TKernelId::AddKey, TKernelLayout::R5G6B5,   \
       Simd16Generic<S, true>::Add<true>},  \
      {#prefix "_invsub_r5g6b5_r5g6b5", TKernelId::InvSub, TKernelLayout::R5G6B5,   \
       Simd16Generic<S, true>::InvSub<false>},  \
      {#prefix "_invsubkey_r5g6b5_r5g6b5", TKernelId::InvSubKey, TKernelLayout::R5G6B5,   \
       Simd16Generic<S, true>::InvSub<true>},  \
      {#prefix "_sub_r5g6b5_r5g6b5", TKernelId::Sub, TKernelLayout::R5G6B5,   \
       Simd16Generic<S, true>::Sub<false>},  \
      {#prefix "_subkey_r5g6b5_r5g6b5", TKernelId::SubKey, TKernelLayout::R5G6B5,   \
       Simd16Generic<S, true>::Sub<true>},  \
      {#prefix "_addcolor_r5g6b5_r5g6b5", TKernelId::AddColor, TKernelLayout::R5G6B5,   \
       Simd16Generic<S, true>::AddColor},  \
      {#prefix "_mulcolor_r5g6b5_r5g6b5", TKernelId::MulColor, TKernelLayout::R5G6B5,   \
       Simd16Generic<S, true>::MulColor},  \
      {#prefix "_alpha_x1r5g5b5_x1r5g5b5", TKernelId::Alpha, TKernelLayout::X1R5G5B5,   \
       Simd16Generic<S, false>::Alpha<false>},  \
      {#prefix "_alphakey_x1r5g5b5_x1r5g5b5", TKernelId::AlphaKey, TKernelLayout::X1R5G5B5,   \
       Simd16Generic<S, false>::Alpha<true>},  \
      {#prefix "_add_x1r5g5b5_x1r5g5b5", TKernelId::Add, TKernelLayout::X1R5G5B5,   \
       Simd16Generic<S, false>::Add<false>},  \
      {#prefix "_addkey_x1r5g5b5_x1r5g5b5", TKernelId::AddKey, TKernelLayout::X1R5G5B5,   \
       Simd16Generic<S, false>::Add<true>},  \
      {#prefix "_invsub_x1r5g5b5_x1r5g5b5", TKernelId::InvSub, TKernelLayout::X1R5G5B5,   \
       Simd16Generic<S, false>::InvSub<false>},  \
      {#prefix "_invsubkey_x1r5g5b5_x1r5g5b5", TKernelId::InvSubKey, TKernelLayout::X1R5G5B5,   \
       Simd16Generic<S, false>::InvSub<true>},  \
      {#prefix "_sub_x1r5g5b5_x1r5g5b5", TKernelId::Sub, TKernelLayout::X1R5G5B5,   \
       Simd16Generic<S, false>::Sub<false>},  \
      {#prefix "_subkey_x1r5g5b5_x1r5g5b5", TKernelId::SubKey, TKernelLayout::X1R5G5B5,   \
       Simd16Generic<S, false>::Sub<true>},  \
      {#prefix "_addcolor_x1r5g5b5_x1r5g5b5", TKernelId::AddColor, TKernelLayout::X1R5G5B5,   \
       Simd16Generic<S, false>::AddColor},  \
      {#prefix "_mulcolor_x1r5g5b5_x1r5g5b5", TKernelId::MulColor, TKernelLayout::X1R5G5B5,   \
       Simd16Generic<S, false>::MulColor},  \
      {#prefix "_alpha16_x1r5g5b5_x1r5g5b5", TKernelId::Alpha555, TKernelLayout::X1R5G5B5,     \
       Simd16<S, Layout555>::Alpha},                                                            \
      {#prefix "_add16_x1r5g5b5_x1r5g5b5", TKernelId::Add555, TKernelLayout::X1R5G5B5,         \
       Simd16<S, Layout555>::Add},                                                              \
      {#prefix "_invsub16_x1r5g5b5_x1r5g5b5", TKernelId::InvSub555, TKernelLayout::X1R5G5B5,   \
       Simd16<S, Layout555>::InvSub},                                                           \
      {#prefix "_sub16_x1r5g5b5_x1r5g5b5", TKernelId::Sub555, TKernelLayout::X1R5G5B5,         \
       Simd16<S, Layout555>::Sub},                                                              \
      {#prefix "_alpha16_r5g6b5_r5g6b5", TKernelId::Alpha565, TKernelLayout::R5G6B5,           \
       Simd16<S, Layout565>::Alpha},                                                            \
      {#prefix "_add16_r5g6b5_r5g6b5", TKernelId::Add565, TKernelLayout::R5G6B5,               \
       Simd16<S, Layout565>::Add},                                                              \
      {#prefix "_invsub16_r5g6b5_r5g6b5", TKernelId::InvSub565, TKernelLayout::R5G6B5,         \
       Simd16<S, Layout565>::InvSub},                                                           \
  {                                                                                             \
    #prefix "_sub16_r5g6b5_r5g6b5", TKernelId::Sub565, TKernelLayout::R5G6B5,                   \
        Simd16<S, Layout565>::Sub                                                               \
  }

}  // namespace
}  // namespace KorvaneDrawSystem::kernels
