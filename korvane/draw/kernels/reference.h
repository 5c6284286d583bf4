// The per-pixel formulas of every kernel in their plain scalar form. The reference kernels are
// built from these, and the vector forms use them for the pixels left over after the last whole
// vector, so a row's result never depends on how it was grouped.
//
// Everything here has internal linkage: the vector sources are compiled for other instruction
// sets, and a shared inline definition could be merged with one of those.
#pragma once

#include <cstdint>
#include <cstring>

#include "korvane/draw/kernels/kvblend.h"

namespace KorvaneDrawSystem::kernels {
namespace {

// ---- generic kernels: one channel of mask m, destination bits dm, source bits sm ----------

struct GenericAlphaOp {
  std::uint32_t a;
  std::uint32_t operator()(std::uint32_t dm, std::uint32_t sm, std::uint32_t m) const {
    return ((dm * (255 - a) + sm * a) >> 8) & m;
  }
};
struct GenericAddOp {
  std::uint32_t a;
  std::uint32_t operator()(std::uint32_t dm, std::uint32_t sm, std::uint32_t m) const {
    std::uint32_t t = dm + ((sm * a) >> 8);
    return t >= m ? m : (t & m);
  }
};
struct GenericInvSubOp {
  std::uint32_t a;
  std::uint32_t operator()(std::uint32_t dm, std::uint32_t sm, std::uint32_t m) const {
    std::uint32_t t = (m - dm) + (((m - sm) * a) >> 8);
    if (t >= m) t = m;
    return m - (t & m);
  }
};
struct GenericSubOp {
  std::uint32_t a;
  std::uint32_t operator()(std::uint32_t dm, std::uint32_t sm, std::uint32_t m) const {
    std::uint32_t t = (m - dm) + ((sm * a) >> 8);
    if (t >= m) t = m;
    return m - (t & m);
  }
};

// The colour byte of a channel: red from bits 16-23, green 8-15, blue 0-7 of the parameter.
inline std::uint32_t ColorByte(std::uint32_t param, int channel) {
  return (param >> (16 - 8 * channel)) & 0xFF;
}

// Source plus a constant per channel, saturated; the constant k[] is in place in its mask.
struct GenericAddColorOp {
  std::uint32_t k[3];
  GenericAddColorOp(std::uint32_t param, const KernelFormat& f) {
    const std::uint32_t masks[3] = {f.RedMask, f.GreenMask, f.BlueMask};
    for (int c = 0; c < 3; ++c) k[c] = ((ColorByte(param, c) * masks[c]) >> 8) & masks[c];
  }
  std::uint32_t Channel(int c, std::uint32_t sm, std::uint32_t m) const {
    std::uint32_t t = k[c] + sm;
    return t >= m ? m : t;
  }
};
struct GenericMulColorOp {
  std::uint32_t c[3];
  explicit GenericMulColorOp(std::uint32_t param) {
    for (int i = 0; i < 3; ++i) c[i] = ColorByte(param, i);
  }
  std::uint32_t Channel(int i, std::uint32_t sm, std::uint32_t m) const {
    return ((c[i] * sm) >> 8) & m;
  }
};

// A pixel of `step` bytes, least significant byte first.
inline std::uint32_t LoadPixel(const std::uint8_t* p, int step) {
  std::uint32_t v = 0;
  for (int i = 0; i < step; ++i) v |= std::uint32_t{p[i]} << (8 * i);
  return v;
}
inline void StorePixel(std::uint8_t* p, int step, std::uint32_t v) {
  for (int i = 0; i < step; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The destination-mixing effects (alpha, add, subtracts), keyed or not.
template <class Op>
inline std::uint32_t GenericMix(std::uint32_t d, std::uint32_t s, const KernelFormat& f, Op op,
                                bool keyed) {
  if (keyed && (s & f.ColorMask) == 0) return d;
  return (d & f.OtherMask) | op(d & f.RedMask, s & f.RedMask, f.RedMask) |
         op(d & f.GreenMask, s & f.GreenMask, f.GreenMask) |
         op(d & f.BlueMask, s & f.BlueMask, f.BlueMask);
}
// The tints: the destination's colour is replaced; black source pixels are skipped.
template <class Op>
inline std::uint32_t GenericTint(std::uint32_t d, std::uint32_t s, const KernelFormat& f,
                                 const Op& op) {
  if ((s & f.ColorMask) == 0) return d;
  return (d & f.OtherMask) | op.Channel(0, s & f.RedMask, f.RedMask) |
         op.Channel(1, s & f.GreenMask, f.GreenMask) | op.Channel(2, s & f.BlueMask, f.BlueMask);
}

// Calls px(d, s) -> new d for every pixel of the job, rows of `step` bytes per pixel.
template <class PixelFn>
inline void WalkPixels(const TKorvaneBlendJob* job, int step, std::uint32_t firstColumn,
                       PixelFn px) {
  auto* drow = static_cast<std::uint8_t*>(job->Dest);
  auto* srow = static_cast<const std::uint8_t*>(job->Src);
  for (std::uint32_t y = 0; y < job->Height; ++y) {
    for (std::uint32_t x = firstColumn; x < job->Width; ++x) {
      std::uint8_t* dp = drow + std::size_t{x} * step;
      StorePixel(dp, step, px(LoadPixel(dp, step), LoadPixel(srow + std::size_t{x} * step, step)));
    }
    drow += job->DestPitch;
    srow += job->SrcPitch;
  }
}

// ---- 16-bit kernels ------------------------------------------------------------------------

struct Layout555 {
  static constexpr std::uint32_t H[5] = {0, 0x3DEF, 0x1CE7, 0x0C63, 0x0421};
  static std::uint32_t Add(std::uint32_t x, std::uint32_t y) {
    std::uint32_t b = (x & 0x7BDF) + (y & 0x7BDF);
    std::uint32_t c = b & 0x8420;
    return (b | (c - (c >> 5))) & 0xFFFF;
  }
};
struct Layout565 {
  static constexpr std::uint32_t H[5] = {0, 0x7BEF, 0x39C7, 0x18C3, 0x0841};
  static std::uint32_t Add(std::uint32_t x, std::uint32_t y) {
    std::uint32_t b = ((x >> 1) & 0x7BEF) + ((y >> 1) & 0x7BEF);
    std::uint32_t c = b & 0x8410;
    return ((b | (c - (c >> 4))) << 1) & 0xFFFF;
  }
};

inline std::uint32_t Not16(std::uint32_t x) { return ~x & 0xFFFF; }
// Bit (8 - k) of the parameter's low byte: the weight 1/2^k takes part.
inline bool WeightBit(std::uint32_t a, int k) { return (a >> (8 - k)) & 1; }

// Source scaled by the top four bits of a.
template <class L>
inline std::uint32_t Weighted(std::uint32_t x, std::uint32_t a) {
  std::uint32_t w = 0;
  for (int k = 1; k <= 4; ++k)
    if (WeightBit(a, k)) w += (x >> k) & L::H[k];
  return w & 0xFFFF;
}

template <class L>
inline std::uint32_t Alpha16(std::uint32_t d, std::uint32_t s, std::uint32_t a) {
  if (a == 128) return (((d >> 1) & L::H[1]) + ((s >> 1) & L::H[1])) & 0xFFFF;
  std::uint32_t r = 0;
  for (int k = 1; k <= 4; ++k) r += ((WeightBit(a, k) ? s : d) >> k) & L::H[k];
  return r & 0xFFFF;
}
template <class L>
inline std::uint32_t AddW16(std::uint32_t d, std::uint32_t s, std::uint32_t a) {
  if (a == 255) return L::Add(d, s);
  return L::Add(d, Weighted<L>(s, a));
}
template <class L>
inline std::uint32_t InvSub16(std::uint32_t d, std::uint32_t s, std::uint32_t a) {
  if (a == 255) return Not16(L::Add(Not16(d), Not16(s)));
  std::uint32_t t = s;
  for (int k = 1; k <= 4; ++k)
    if (!WeightBit(a, k)) t += (Not16(s) >> k) & L::H[k];
  return Not16(L::Add(Not16(d), Not16(t & 0xFFFF)));
}
template <class L>
inline std::uint32_t Sub16(std::uint32_t d, std::uint32_t s, std::uint32_t a) {
  if (a == 255) return Not16(L::Add(Not16(d), s));
  return Not16(L::Add(Not16(d), Weighted<L>(s, a)));
}

// Applies the 16-bit formula f(d, s, a) to the columns [firstColumn, width) of every row.
template <class F>
inline void Walk16(const TKorvaneBlendJob* job, std::uint32_t firstColumn, F f) {
  const std::uint32_t a = job->Param;
  WalkPixels(job, 2, firstColumn, [&](std::uint32_t d, std::uint32_t s) { return f(d, s, a); });
}

// ---- the reference forms: one pixel at a time, straight from the formulas ------------------

inline bool UsableStep(int step) { return step >= 1 && step <= 4; }

template <class Op>
inline void RefMix(const TKorvaneBlendJob* job, bool keyed) {
  const KernelFormat& f = KernelPixelFormat();
  if (!UsableStep(f.PixelStep)) return;
  const Op op{job->Param};
  WalkPixels(job, f.PixelStep, 0,
             [&](std::uint32_t d, std::uint32_t s) { return GenericMix(d, s, f, op, keyed); });
}

template <class Op>
inline void RefTint(const TKorvaneBlendJob* job, const Op& op) {
  const KernelFormat& f = KernelPixelFormat();
  if (!UsableStep(f.PixelStep)) return;
  WalkPixels(job, f.PixelStep, 0,
             [&](std::uint32_t d, std::uint32_t s) { return GenericTint(d, s, f, op); });
}

// The generic kernels, named as in the kernel list.
struct Reference {
  template <bool keyed>
  static void Alpha(const TKorvaneBlendJob* j) {
    RefMix<GenericAlphaOp>(j, keyed);
  }
  template <bool keyed>
  static void Add(const TKorvaneBlendJob* j) {
    RefMix<GenericAddOp>(j, keyed);
  }
  template <bool keyed>
  static void InvSub(const TKorvaneBlendJob* j) {
    RefMix<GenericInvSubOp>(j, keyed);
  }
  template <bool keyed>
  static void Sub(const TKorvaneBlendJob* j) {
    RefMix<GenericSubOp>(j, keyed);
  }
  static void AddColor(const TKorvaneBlendJob* j) {
    RefTint(j, GenericAddColorOp(j->Param, KernelPixelFormat()));
  }
  static void MulColor(const TKorvaneBlendJob* j) { RefTint(j, GenericMulColorOp(j->Param)); }
};

// The 16-bit kernels of layout L.
template <class L>
struct Reference16 {
  static void Alpha(const TKorvaneBlendJob* j) { Walk16(j, 0, Alpha16<L>); }
  static void Add(const TKorvaneBlendJob* j) { Walk16(j, 0, AddW16<L>); }
  static void InvSub(const TKorvaneBlendJob* j) { Walk16(j, 0, InvSub16<L>); }
  static void Sub(const TKorvaneBlendJob* j) { Walk16(j, 0, Sub16<L>); }
};

}  // namespace
}  // namespace KorvaneDrawSystem::kernels
