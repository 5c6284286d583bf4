// The pixel path of the rasteriser: depth values, texel reads and filters, texture-stage
// operations, blending and pixel formats, and the span loop built from them. The loop is a
// template whose parameters either fix a part of the state (a depth mode, a texture read, a
// blend preset) or leave it to be read from the state per pixel; the general path leaves all
// of them. Every part is computed by the same functions in both, so a specialised loop gives
// exactly the pixels of the general one.
// Thread contract: pure functions of their arguments.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "korvane/dx/d3d/raster.h"

// The small parts of the pixel path are inlined into every loop whatever their size there.
#define KV_D3D_INLINE [[gnu::always_inline]] inline
#define KV_D3D_LAMBDA_INLINE __attribute__((always_inline))

namespace kvd3d::detail {

// ---- numbers ---------------------------------------------------------------------------------

// Nearest integer of a float, for values that are clamped into ±2^30 first.
KV_D3D_INLINE int RoundToInt(float f) {
  // Values beyond 2^30 are cut to it, so the conversion never overflows and callers can still add
  // one to the result. The conversion follows the current rounding mode, by default nearest with
  // ties to even: 2.5 gives 2 and 3.5 gives 4.
  f = std::min(std::max(f, -1073741824.0f), 1073741824.0f);
#if defined(__SSE2__)
  return _mm_cvtss_si32(_mm_set_ss(f));
#else
  return static_cast<int>(std::lrintf(f));
#endif
}

// A colour channel from its 0…255 float.
KV_D3D_INLINE std::uint32_t ToByte(float f) {
  // The clamp comes before the added half, so the largest sum is 255.5 and truncation gives 255,
  // never 256. Negative interpolation overshoot becomes 0, which also keeps the unsigned cast in
  // range.
  return static_cast<std::uint32_t>(std::min(std::max(f, 0.0f), 255.0f) + 0.5f);
}

// x / 255 rounded, for x up to 2 · 255 · 255.
KV_D3D_INLINE std::uint32_t Div255(std::uint32_t x) { return (x + 127) / 255; }
// The product of two channels in 0…255, with 255 standing for one: Mul255(255, x) is exactly x,
// and Mul255(128, 128) is (16384 + 127) / 255 = 64.
KV_D3D_INLINE std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) { return Div255(a * b); }

// Channels from 0 to 255, kept in 32 bits so that products and sums of two products fit before
// they are scaled back. Code that forms 255 - c relies on the range: a larger channel would wrap
// around.
struct Colour {
  std::uint32_t r, g, b, a;
};

KV_D3D_INLINE Colour Unpack(std::uint32_t argb) {
  // Alpha needs no mask because the unsigned shift leaves nothing above its eight bits.
  return {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24};
}

// ---- depth -----------------------------------------------------------------------------------

template <DepthFormat D>
KV_D3D_INLINE std::uint32_t DepthValue(float z) {
  // Depth outside 0…1 is clamped, not rejected; the clamp also keeps the cast to unsigned within
  // range.
  z = std::min(std::max(z, 0.0f), 1.0f);
  if constexpr (D == DepthFormat::D16) {
    // For D16 a depth of 0.5 gives 32767.5 + 0.5 = 32768. For D24X8 the result sits in the upper
    // 24 bits with a zero low byte, so 0.5 gives 0x80000000, directly comparable with what
    // LoadDepth returns.
    return static_cast<std::uint32_t>(z * 65535.0f + 0.5f);
  } else {
    // 16777215.5 rounds to 2^24 in float: the largest depth is kept in 24 bits.
    return std::min(static_cast<std::uint32_t>(z * 16777215.0f + 0.5f), 0xFFFFFFu) << 8;
  }
}

template <DepthFormat D>
KV_D3D_INLINE std::uint32_t LoadDepth(const std::uint8_t* p) {
  // The value has the same scale as DepthValue's for the same format; comparing values of two
  // different formats is meaningless. The copies through memcpy avoid alignment and aliasing
  // assumptions about the row.
  if constexpr (D == DepthFormat::D16) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    // The low byte is not depth, so it is masked off; otherwise leftover bits there would make an
    // equal depth compare as different.
    return v & 0xFFFFFF00u;
  }
}

template <DepthFormat D>
KV_D3D_INLINE void StoreDepth(std::uint8_t* p, std::uint32_t z) {
  if constexpr (D == DepthFormat::D16) {
    const auto v = static_cast<std::uint16_t>(z);
    std::memcpy(p, &v, 2);
  } else {
    // All four bytes are written, so the unused low byte becomes zero along with a value from
    // DepthValue.
    std::memcpy(p, &z, 4);
  }
}

// Serves both the depth test and the alpha test: the new value is on the left, the stored depth or
// the reference on the right. Smaller depth values pass D3DCMP_LESS.
inline bool Compare(DWORD func, std::uint32_t value, std::uint32_t stored) {
  switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < stored;
    case D3DCMP_EQUAL: return value == stored;
    case D3DCMP_LESSEQUAL: return value <= stored;
    case D3DCMP_GREATER: return value > stored;
    case D3DCMP_NOTEQUAL: return value != stored;
    case D3DCMP_GREATEREQUAL: return value >= stored;
    // Covers D3DCMP_ALWAYS and also any value outside the enumeration, which therefore lets the
    // pixel through.
    default: return true;
  }
}

// ---- texels ----------------------------------------------------------------------------------

KV_D3D_INLINE std::uint32_t Expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
// The top bits are repeated in the freed low bits so that the full range is reached: 63 becomes
// 252 | 3 = 255, where a plain shift would stop at 252. Shifting the result right by two gives the
// original value back.
KV_D3D_INLINE std::uint32_t Expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }

// One texel as A8R8G8B8.
template <TexelFormat F>
KV_D3D_INLINE std::uint32_t Texel(const TextureView& t, int x, int y) {
  // The pitch counts bytes, not texels. Nothing is range-checked here: x and y must already lie
  // inside the texture, which SampleAt ensures by masking or through Address.
  const std::uint8_t* row = t.bits + t.pitch * y;
  if constexpr (F == TexelFormat::A8R8G8B8 || F == TexelFormat::X8R8G8B8) {
    std::uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    // The top byte of an X8 texel has no meaning, so it is forced to opaque before it can act as
    // alpha.
    return F == TexelFormat::X8R8G8B8 ? v | 0xFF000000u : v;
  } else {
    std::uint16_t p;
    std::memcpy(&p, row + 2 * x, 2);
    const std::uint32_t v = p;
    if constexpr (F == TexelFormat::A4R4G4B4) {
      // Multiplying a nibble by 17 repeats it in both halves of the byte: 15 gives 255 and 8 gives
      // 136.
      return ((v >> 12) * 17) << 24 | (((v >> 8) & 15) * 17) << 16 | (((v >> 4) & 15) * 17) << 8 |
             (v & 15) * 17;
    } else if constexpr (F == TexelFormat::R5G6B5) {
      return 0xFF000000u | Expand5(v >> 11) << 16 | Expand6((v >> 5) & 63) << 8 | Expand5(v & 31);
    } else {
      // One-bit alpha is either 0 or 255; intermediate alphas from this format arise through the
      // linear filter. In X1R5G5B5 the top bit is ignored.
      const std::uint32_t a = F == TexelFormat::X1R5G5B5 || (v & 0x8000) ? 0xFF000000u : 0;
      return a | Expand5((v >> 10) & 31) << 16 | Expand5((v >> 5) & 31) << 8 | Expand5(v & 31);
    }
  }
}

// Two packed colours mixed by f/256 (f from 0 to 256), per channel.
KV_D3D_INLINE std::uint32_t Lerp(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
  // Two channels share one multiplication, each with eight empty bits above it. The weights add up
  // to 256, so a channel reaches at most 255 · 256 = 65280 and cannot carry into its neighbour.
  // The result is truncated: 0 and 255 at f = 128 give 127.
  const std::uint32_t rb = (((a & 0xFF00FF) * (256 - f) + (b & 0xFF00FF) * f) >> 8) & 0xFF00FF;
  // Alpha and green are moved down first to gain the same headroom. Their products then already
  // stand in the final position, so a mask takes the place of the shift by eight.
  const std::uint32_t ag =
      (((a >> 8) & 0xFF00FF) * (256 - f) + ((b >> 8) & 0xFF00FF) * f) & 0xFF00FF00u;
  return rb | ag;
}

inline int Address(int x, int size, DWORD mode) {
  switch (mode) {
    // The texel index is clamped, so everything outside repeats the edge texel. With a linear
    // filter both neighbours may become that same texel, which leaves its colour unblended.
    case D3DTADDRESS_CLAMP: return std::min(std::max(x, 0), size - 1);
    case D3DTADDRESS_MIRROR: {
      // The pattern repeats every two sizes, the second half running backwards. With size 4, x = 4
      // maps to 3, x = 5 to 2, and x = -1 becomes 7 and then 0, so edge texels appear twice in a
      // row.
      int m = x % (2 * size);
      if (m < 0) m += 2 * size;
      return m < size ? m : 2 * size - 1 - m;
    }
    default: {
      // Wrapping, also used for every mode not named above. The remainder of a negative number is
      // negative or zero in C++, hence the correction: with size 4, x = -1 gives 3. The size must
      // not be zero.
      int m = x % size;
      return m < 0 ? m + size : m;
    }
  }
}

// A texture coordinate in 1/256 texels: texel i covers u from i/size to (i + 1)/size; the
// linear filter centres its weights on the texel centres.
template <bool Linear>
KV_D3D_INLINE int TexelCoordinate(float u, int size) {
  // With size 64 and u = 0.5 the nearest form gives 8192, which is texel 32. The linear form gives
  // 8064, which is texel 31 with fraction 128: an even mix of texels 31 and 32, whose shared
  // border lies at that u.
  return RoundToInt(u * static_cast<float>(size) * 256.0f - (Linear ? 128.0f : 0.0f));
}

// The texture at texel coordinates (iu, iv). Wrap: the texture repeats with power-of-two sizes
// (as the fast loops require); otherwise the view's modes.
template <TexelFormat F, bool Linear, bool Wrap>
KV_D3D_INLINE std::uint32_t SampleAt(const TextureView& t, int iu, int iv) {
  const int x0 = iu >> 8, y0 = iv >> 8;
  if constexpr (Wrap) {
    const int wm = t.width - 1, hm = t.height - 1;
    if constexpr (!Linear) {
      return Texel<F>(t, x0 & wm, y0 & hm);
    } else {
      const int xa = x0 & wm, xb = (x0 + 1) & wm, ya = y0 & hm, yb = (y0 + 1) & hm;
      const auto fx = static_cast<std::uint32_t>(iu & 255),
                 fy = static_cast<std::uint32_t>(iv & 255);
      return Lerp(Lerp(Texel<F>(t, xa, ya), Texel<F>(t, xb, ya), fx),
                  Lerp(Texel<F>(t, xa, yb), Texel<F>(t, xb, yb), fx), fy);
    }
  } else {
    if constexpr (!Linear) {
      return Texel<F>(t, Address(x0, t.width, t.addressU), Address(y0, t.height, t.addressV));
    } else {
      const int xa = Address(x0, t.width, t.addressU), xb = Address(x0 + 1, t.width, t.addressU);
      const int ya = Address(y0, t.height, t.addressV), yb = Address(y0 + 1, t.height, t.addressV);
      const auto fx = static_cast<std::uint32_t>(iu & 255),
                 fy = static_cast<std::uint32_t>(iv & 255);
      return Lerp(Lerp(Texel<F>(t, xa, ya), Texel<F>(t, xb, ya), fx),
                  Lerp(Texel<F>(t, xa, yb), Texel<F>(t, xb, yb), fx), fy);
    }
  }
}

template <TexelFormat F, bool Linear, bool Wrap>
KV_D3D_INLINE std::uint32_t Sample(const TextureView& t, float u, float v) {
  return SampleAt<F, Linear, Wrap>(t, TexelCoordinate<Linear>(u, t.width),
                                   TexelCoordinate<Linear>(v, t.height));
}

// Whether a texture can be read by the fast wrapping form.
inline bool WrapsFast(const TextureView& t) {
  // Both axes must wrap, because SampleAt's masking form reads neither address mode.
  return t.pow2 && t.addressU == D3DTADDRESS_WRAP && t.addressV == D3DTADDRESS_WRAP;
}

template <TexelFormat F>
inline std::uint32_t SampleFormat(const TextureView& t, float u, float v) {
  if (WrapsFast(t))
    return t.linear ? Sample<F, true, true>(t, u, v) : Sample<F, false, true>(t, u, v);
  return t.linear ? Sample<F, true, false>(t, u, v) : Sample<F, false, false>(t, u, v);
}

inline std::uint32_t SampleAny(const TextureView& t, float u, float v) {
  switch (t.format) {
    case TexelFormat::A1R5G5B5: return SampleFormat<TexelFormat::A1R5G5B5>(t, u, v);
    case TexelFormat::X1R5G5B5: return SampleFormat<TexelFormat::X1R5G5B5>(t, u, v);
    case TexelFormat::R5G6B5: return SampleFormat<TexelFormat::R5G6B5>(t, u, v);
    case TexelFormat::A4R4G4B4: return SampleFormat<TexelFormat::A4R4G4B4>(t, u, v);
    case TexelFormat::A8R8G8B8: return SampleFormat<TexelFormat::A8R8G8B8>(t, u, v);
    case TexelFormat::X8R8G8B8: return SampleFormat<TexelFormat::X8R8G8B8>(t, u, v);
  }
  // Reached for a format value outside the enumeration: opaque white, which leaves the other
  // argument of a modulation unchanged.
  return 0xFFFFFFFFu;
}

// ---- texture stages --------------------------------------------------------------------------

KV_D3D_INLINE std::uint32_t Sat(std::uint32_t v) { return std::min<std::uint32_t>(v, 255); }

// One channel of a stage operation. blend: the alpha of the BLEND… operations.
inline std::uint32_t Operate(DWORD op, std::uint32_t a1, std::uint32_t a2, std::uint32_t blend) {
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return Mul255(a1, a2);
    case D3DTOP_MODULATE2X: return Sat(2 * Mul255(a1, a2));
    case D3DTOP_MODULATE4X: return Sat(4 * Mul255(a1, a2));
    case D3DTOP_ADD: return Sat(a1 + a2);
    case D3DTOP_ADDSIGNED:
      return static_cast<std::uint32_t>(std::clamp(int(a1 + a2) - 128, 0, 255));
    case D3DTOP_ADDSIGNED2X:
      return static_cast<std::uint32_t>(std::clamp(2 * (int(a1 + a2) - 128), 0, 255));
    case D3DTOP_SUBTRACT: return a1 > a2 ? a1 - a2 : 0;
    case D3DTOP_ADDSMOOTH: return Sat(a1 + a2 - Mul255(a1, a2));
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA: return Div255(a1 * blend + a2 * (255 - blend));
    default: return a1;
  }
}

// What a stage can select from. RunStages replaces current and texture as it goes from stage to
// stage; diffuse, factor and specular stay the same for the whole pixel.
struct StageInputs {
  Colour diffuse, current, texture, factor, specular;
};

inline Colour Argument(DWORD arg, const StageInputs& in) {
  Colour c;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_CURRENT: c = in.current; break;
    case D3DTA_TEXTURE: c = in.texture; break;
    case D3DTA_TFACTOR: c = in.factor; break;
    case D3DTA_SPECULAR: c = in.specular; break;
    // D3DTA_DIFFUSE comes here, as does any selector not listed.
    default: c = in.diffuse; break;
  }
  // The modifiers can be combined: with both set, an alpha of 200 puts 55 into all four channels.
  if (arg & D3DTA_COMPLEMENT) c = {255 - c.r, 255 - c.g, 255 - c.b, 255 - c.a};
  if (arg & D3DTA_ALPHAREPLICATE) c.r = c.g = c.b = c.a;
  return c;
}

// The blend amount is always an alpha, even for a colour operation, and is taken before the
// stage's argument modifiers. The other operations ignore it in Operate, so 0 is just a filler.
inline std::uint32_t BlendAlphaOf(DWORD op, const StageInputs& in) {
  switch (op) {
    case D3DTOP_BLENDDIFFUSEALPHA: return in.diffuse.a;
    case D3DTOP_BLENDTEXTUREALPHA: return in.texture.a;
    case D3DTOP_BLENDFACTORALPHA: return in.factor.a;
    case D3DTOP_BLENDCURRENTALPHA: return in.current.a;
    default: return 0;
  }
}

// ---- targets and blending --------------------------------------------------------------------

template <TargetFormat T>
inline constexpr int kBytes = T == TargetFormat::X8R8G8B8 ? 4
                              : T == TargetFormat::R8G8B8 ? 3
                                                          : 2;

template <TargetFormat T>
KV_D3D_INLINE Colour LoadPixel(const std::uint8_t* p) {
  if constexpr (T == TargetFormat::X8R8G8B8) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 255};
  } else if constexpr (T == TargetFormat::R8G8B8) {
    return {p[2], p[1], p[0], 255};
  } else {
    std::uint16_t s;
    std::memcpy(&s, p, 2);
    const std::uint32_t v = s;
    if constexpr (T == TargetFormat::R5G6B5)
      return {Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31), 255};
    else return {Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), 255};
  }
}

template <TargetFormat T>
KV_D3D_INLINE void StorePixel(std::uint8_t* p, const Colour& c) {
  // Channels must not exceed 255, since in the packed formats an excess bit would spill into the
  // neighbouring channel. Alpha is dropped, and the unused high byte or top bit is written as
  // zero.
  if constexpr (T == TargetFormat::X8R8G8B8) {
    const std::uint32_t v = c.r << 16 | c.g << 8 | c.b;
    std::memcpy(p, &v, 4);
  } else if constexpr (T == TargetFormat::R8G8B8) {
    p[0] = static_cast<std::uint8_t>(c.b);
    p[1] = static_cast<std::uint8_t>(c.g);
    p[2] = static_cast<std::uint8_t>(c.r);
  } else if constexpr (T == TargetFormat::R5G6B5) {
    // Low bits are cut off, not rounded. As the expansion only fills low bits, loading a pixel and
    // storing it unchanged gives back the same 16 bits, so a blend that keeps the destination
    // causes no drift.
    const auto v = static_cast<std::uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
    std::memcpy(p, &v, 2);
  } else {
    const auto v = static_cast<std::uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
    std::memcpy(p, &v, 2);
  }
}

// A blend factor per channel of the source s and destination d.
inline Colour Factor(DWORD kind, const Colour& s, const Colour& d) {
  // Factors use 255 for one and are applied to the channels by Combine.
  switch (kind) {
    case D3DBLEND_ZERO: return {0, 0, 0, 0};
    case D3DBLEND_ONE: return {255, 255, 255, 255};
    case D3DBLEND_SRCCOLOR: return s;
    case D3DBLEND_INVSRCCOLOR: return {255 - s.r, 255 - s.g, 255 - s.b, 255 - s.a};
    case D3DBLEND_SRCALPHA: return {s.a, s.a, s.a, s.a};
    case D3DBLEND_INVSRCALPHA: {
      const std::uint32_t i = 255 - s.a;
      return {i, i, i, i};
    }
    case D3DBLEND_DESTALPHA: return {d.a, d.a, d.a, d.a};
    case D3DBLEND_INVDESTALPHA: {
      const std::uint32_t i = 255 - d.a;
      return {i, i, i, i};
    }
    case D3DBLEND_DESTCOLOR: return d;
    case D3DBLEND_INVDESTCOLOR: return {255 - d.r, 255 - d.g, 255 - d.b, 255 - d.a};
    case D3DBLEND_SRCALPHASAT: {
      // The colour factor is limited by what the destination alpha leaves free. With the alpha of
      // 255 that LoadPixel supplies, it comes to 0.
      const std::uint32_t f = std::min(s.a, 255 - d.a);
      return {f, f, f, 255};
    }
    default: return {255, 255, 255, 255};
  }
}

// Both products are added before the single rounding, which keeps the sum within Div255's limit of
// 2 · 255 · 255. It can still exceed one: 200 and 100 with both factors at 255 give 300, hence the
// saturation.
KV_D3D_INLINE Colour Combine(const Colour& s, const Colour& sf, const Colour& d, const Colour& df) {
  return {Sat(Div255(s.r * sf.r + d.r * df.r)), Sat(Div255(s.g * sf.g + d.g * df.g)),
          Sat(Div255(s.b * sf.b + d.b * df.b)), Sat(Div255(s.a * sf.a + d.a * df.a))};
}

// The blend of the state: the both-alpha source factors decide the destination factor too.
inline Colour BlendGeneral(DWORD src, DWORD dst, const Colour& s, const Colour& d) {
  if (src == D3DBLEND_BOTHSRCALPHA || src == D3DBLEND_BOTHINVSRCALPHA) {
    // The destination gets the complement of the source weight, and dst is not looked at.
    const std::uint32_t a = src == D3DBLEND_BOTHSRCALPHA ? s.a : 255 - s.a;
    return Combine(s, {a, a, a, a}, d, {255 - a, 255 - a, 255 - a, 255 - a});
  }
  return Combine(s, Factor(src, s, d), d, Factor(dst, s, d));
}

// ---- the span loop ---------------------------------------------------------------------------

enum class ZMode : std::uint8_t { Off, D16, D24, General };
// None: the diffuse colour. Mod1555: stage 0 modulates an A1R5G5B5 texture (the 3D component's
// texture format) by it. TwoStage1555: that, then stage 1 combines a second A1R5G5B5 texture
// with the result by its colour operation (the multi-texture presets), keeping the alpha.
enum class TexMode : std::uint8_t { None, Mod1555, TwoStage1555, General };
// The blend forms with a loop of their own, each named by its source and destination factors:
// Alpha SRCALPHA/INVSRCALPHA (and BOTHSRCALPHA), Add SRCALPHA/ONE, Sub ZERO/INVSRCCOLOR, Mul
// ZERO/SRCCOLOR (and DESTCOLOR/ZERO), AddOne ONE/ONE, Premultiplied ONE/INVSRCALPHA, Screen
// INVDESTCOLOR/ONE.
enum class BlendMode : std::uint8_t {
  Off,
  Alpha,
  Add,
  Sub,
  Mul,
  AddOne,
  Premultiplied,
  Screen,
  General
};

template <BlendMode B>
KV_D3D_INLINE Colour BlendFixed(const PixelState& ps, const Colour& s, const Colour& d) {
  if constexpr (B == BlendMode::Alpha) {
    const std::uint32_t a = s.a, i = 255 - a;
    return Combine(s, {a, a, a, a}, d, {i, i, i, i});
  } else if constexpr (B == BlendMode::Add) {
    const std::uint32_t a = s.a;
    return Combine(s, {a, a, a, a}, d, {255, 255, 255, 255});
  } else if constexpr (B == BlendMode::Sub) {
    return Combine(s, {0, 0, 0, 0}, d, {255 - s.r, 255 - s.g, 255 - s.b, 255 - s.a});
  } else if constexpr (B == BlendMode::Mul) {
    return Combine(s, {0, 0, 0, 0}, d, s);
  } else if constexpr (B == BlendMode::AddOne) {
    return Combine(s, {255, 255, 255, 255}, d, {255, 255, 255, 255});
  } else if constexpr (B == BlendMode::Premultiplied) {
    const std::uint32_t i = 255 - s.a;
    return Combine(s, {255, 255, 255, 255}, d, {i, i, i, i});
  } else if constexpr (B == BlendMode::Screen) {
    return Combine(s, {255 - d.r, 255 - d.g, 255 - d.b, 255 - d.a}, d, {255, 255, 255, 255});
  } else {
    return BlendGeneral(ps.srcBlend, ps.dstBlend, s, d);
  }
}

// The stages of the state over one pixel's inputs.
inline Colour RunStages(const PixelState& ps, const Colour& diffuse, const Colour& specular,
                        const float* v, float w) {
  // The first stage sees the diffuse colour as current, so with no stages the pixel is simply its
  // diffuse colour.
  StageInputs in{diffuse, diffuse, {255, 255, 255, 255}, Unpack(ps.tfactor), specular};
  for (int s = 0; s < ps.stageCount; ++s) {
    const StageSetup& st = ps.stages[s];
    if (st.texture >= 0) {
      // Coordinates are multiplied by w to undo the perspective scaling, and v follows u in the
      // attribute array. A stage without a texture reads opaque white instead, not the texel of
      // the stage before.
      in.texture = Unpack(SampleAny(ps.textures[st.texture], v[st.set] * w, v[st.set + 1] * w));
    } else {
      in.texture = {255, 255, 255, 255};
    }
    const Colour c1 = Argument(st.colorArg1, in), c2 = Argument(st.colorArg2, in);
    const std::uint32_t cb = BlendAlphaOf(st.colorOp, in);
    // The result is built in a separate variable, so the alpha operation below still sees the
    // previous stage's colour and alpha. A disabled alpha operation passes the previous alpha on.
    Colour out{Operate(st.colorOp, c1.r, c2.r, cb), Operate(st.colorOp, c1.g, c2.g, cb),
               Operate(st.colorOp, c1.b, c2.b, cb), in.current.a};
    if (st.alphaOp != D3DTOP_DISABLE) {
      const Colour a1 = Argument(st.alphaArg1, in), a2 = Argument(st.alphaArg2, in);
      out.a = Operate(st.alphaOp, a1.a, a2.a, BlendAlphaOf(st.alphaOp, in));
    }
    in.current = out;
  }
  return in.current;
}

// A span of one colour blended by a fixed form onto the target, with neither depth nor
// texture: the screen-space quads. Each form is d' = min(255, a + (k + d · m) / 255) per
// channel with a, k and m fixed for the span, the values Combine gives for it (a multiple of
// 255 inside Combine's sum comes out of the rounded division whole). With m = 255 and k = 0 the
// form is a saturating addition.
template <TargetFormat T, BlendMode B>
void ConstantSpan(std::uint8_t* px, int n, const Colour& s, bool vectors) {
  std::uint32_t add[3] = {}, k[3] = {}, m[3] = {};
  const std::uint32_t sc[3] = {s.r, s.g, s.b};
  for (int c = 0; c < 3; ++c) {
    if constexpr (B == BlendMode::Alpha) k[c] = sc[c] * s.a, m[c] = 255 - s.a;
    if constexpr (B == BlendMode::Add) add[c] = Mul255(sc[c], s.a), m[c] = 255;
    if constexpr (B == BlendMode::Sub) m[c] = 255 - sc[c];
    if constexpr (B == BlendMode::Mul) m[c] = sc[c];
    if constexpr (B == BlendMode::AddOne) add[c] = sc[c], m[c] = 255;
    if constexpr (B == BlendMode::Premultiplied) add[c] = sc[c], m[c] = 255 - s.a;
    if constexpr (B == BlendMode::Screen) k[c] = 255 * sc[c], m[c] = 255 - sc[c];
  }
  constexpr bool adds = B == BlendMode::Add || B == BlendMode::AddOne;
  constexpr bool offsets = B == BlendMode::Premultiplied;  // a is not zero after the division
  auto one = [&](std::uint8_t* p) {
    if constexpr (B == BlendMode::Off) {
      StorePixel<T>(p, s);
    } else {
      const Colour d = LoadPixel<T>(p);
      const std::uint32_t dc[3] = {d.r, d.g, d.b};
      std::uint32_t o[3];
      for (int c = 0; c < 3; ++c)
        o[c] = adds ? Sat(dc[c] + add[c]) : Sat(add[c] + Div255(k[c] + dc[c] * m[c]));
      StorePixel<T>(p, {o[0], o[1], o[2], 255});
    }
  };
  int i = 0;
#if defined(__SSE2__)
  // x / 255 rounded in 16-bit lanes, as Div255, given t = x + 127 up to 65535: t · 32897 / 2^23
  // exceeds t / 255 by less than 1/256, less than any fraction t / 255 can leave short of the
  // next integer, so both have the same integer part.
  auto div255 = [](__m128i t) {
    return _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16(short(0x8081))), 7);
  };
  if (vectors && T == TargetFormat::X8R8G8B8 && B != BlendMode::Off) {
    // Four pixels a round in 16-bit lanes. The unused byte's lanes have k = m = 0, so they
    // come out zero as StorePixel writes them.
    const __m128i zero = _mm_setzero_si128(), rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i plus = _mm_set1_epi32(static_cast<int>(add[0] << 16 | add[1] << 8 | add[2]));
    if constexpr (adds) {
      for (; i + 4 <= n; i += 4) {
        std::uint8_t* p = px + 4 * i;
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        d = _mm_and_si128(_mm_adds_epu8(d, plus), rgb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), d);
      }
    } else {
      auto lane = [](std::uint32_t v) { return static_cast<short>(v); };
      const __m128i kk = _mm_setr_epi16(lane(k[2] + 127), lane(k[1] + 127), lane(k[0] + 127), 0,
                                        lane(k[2] + 127), lane(k[1] + 127), lane(k[0] + 127), 0);
      const __m128i mm = _mm_setr_epi16(lane(m[2]), lane(m[1]), lane(m[0]), 0, lane(m[2]),
                                        lane(m[1]), lane(m[0]), 0);
      auto blend = [&](__m128i d16) { return div255(_mm_add_epi16(_mm_mullo_epi16(d16, mm), kk)); };
      for (; i + 4 <= n; i += 4) {
        std::uint8_t* p = px + 4 * i;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i o =
            _mm_packus_epi16(blend(_mm_unpacklo_epi8(d, zero)), blend(_mm_unpackhi_epi8(d, zero)));
        if constexpr (offsets) o = _mm_adds_epu8(o, plus);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), o);
      }
    }
  }
  if (vectors && (T == TargetFormat::R5G6B5 || T == TargetFormat::R5G5B5) && B != BlendMode::Off) {
    // Eight pixels a round, each channel widened to 8 bits in its own 16-bit lanes.
    constexpr int gBits = T == TargetFormat::R5G6B5 ? 6 : 5, rShift = 5 + gBits;
    const __m128i five = _mm_set1_epi16(31), gMask = _mm_set1_epi16((1 << gBits) - 1),
                  top = _mm_set1_epi16(255);
    auto widen5 = [](__m128i c) {
      return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2));
    };
    auto widenG = [](__m128i c) {
      if constexpr (gBits == 6) return _mm_or_si128(_mm_slli_epi16(c, 2), _mm_srli_epi16(c, 4));
      else return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2));
    };
    auto channel = [&](__m128i d, int c) {
      const __m128i plus = _mm_set1_epi16(static_cast<short>(add[c]));
      if constexpr (adds) {
        return _mm_min_epi16(_mm_add_epi16(d, plus), top);
      } else {
        const __m128i t =
            _mm_add_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(static_cast<short>(m[c]))),
                          _mm_set1_epi16(static_cast<short>(k[c] + 127)));
        const __m128i q = div255(t);
        if constexpr (offsets) return _mm_min_epi16(_mm_add_epi16(q, plus), top);
        else return q;
      }
    };
    for (; i + 8 <= n; i += 8) {
      std::uint8_t* p = px + 2 * i;
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i r = channel(widen5(_mm_and_si128(_mm_srli_epi16(d, rShift), five)), 0);
      const __m128i g = channel(widenG(_mm_and_si128(_mm_srli_epi16(d, 5), gMask)), 1);
      const __m128i b = channel(widen5(_mm_and_si128(d, five)), 2);
      const __m128i out =
          _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), rShift),
                                    _mm_slli_epi16(_mm_srli_epi16(g, 8 - gBits), 5)),
                       _mm_srli_epi16(b, 3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
    }
  }
#endif
  for (; i < n; ++i) one(px + kBytes<T> * i);
}

#if defined(__SSE2__)
// The first `count` (1 to 4) words of `Bytes` bytes at p in the low lanes of a vector, the rest
// zero, and back: nothing past them is read or written, and each is one load or store of a
// register, so a short span costs no copy through memory.
template <int Bytes>
KV_D3D_INLINE __m128i LoadLanes(const std::uint8_t* p, int count) {
  auto load32 = [](const std::uint8_t* q) {
    std::int32_t v;
    std::memcpy(&v, q, 4);
    return v;
  };
  if constexpr (Bytes == 4) {
    switch (count) {
      case 1: return _mm_cvtsi32_si128(load32(p));
      case 2: return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      case 3:
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                  _mm_cvtsi32_si128(load32(p + 8)));
      default: return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
  } else {
    std::uint16_t last;
    switch (count) {
      case 1: std::memcpy(&last, p, 2); return _mm_cvtsi32_si128(last);
      case 2: return _mm_cvtsi32_si128(load32(p));
      case 3:
        std::memcpy(&last, p + 4, 2);
        return _mm_insert_epi16(_mm_cvtsi32_si128(load32(p)), last, 2);
      default: return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
  }
}

template <int Bytes>
KV_D3D_INLINE void StoreLanes(std::uint8_t* p, __m128i v, int count) {
  auto store32 = [](std::uint8_t* q, __m128i w) {
    const std::int32_t x = _mm_cvtsi128_si32(w);
    std::memcpy(q, &x, 4);
  };
  auto store16 = [](std::uint8_t* q, int x) {
    const auto h = static_cast<std::uint16_t>(x);
    std::memcpy(q, &h, 2);
  };
  if constexpr (Bytes == 4) {
    switch (count) {
      case 1: store32(p, v); return;
      case 2: _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); return;
      case 3:
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        store32(p + 8, _mm_srli_si128(v, 8));
        return;
      default: _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); return;
    }
  } else {
    switch (count) {
      case 1: store16(p, _mm_extract_epi16(v, 0)); return;
      case 2: store32(p, v); return;
      case 3:
        store32(p, v);
        store16(p + 4, _mm_extract_epi16(v, 2));
        return;
      default: _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); return;
    }
  }
}

// An untextured span on a 32-bit target over a depth test (less or equal, with write) blended
// SRCALPHA/INVSRCALPHA: translucent models, whose spans are mostly one to three pixels long.
// Four pixels a round, a span's last one to three in a round of their own, with the fragments
// kept in registers and only the attributes this form reads evaluated (depth, 1/w, the
// colours). The same arithmetic as the one-pixel form: a pixel that fails its test keeps its
// colour and its whole depth word, one that passes gets the whole word StoreDepth writes.
template <ZMode Z>
void AlphaDepthSpan(const PixelState& ps, const Span& span) {
  constexpr int zbytes = Z == ZMode::D16 ? 2 : 4;
  const int n = span.count;
  const float* v0 = span.v;
  const float* dv = span.dv;
  std::uint8_t* px = ps.bits + ps.pitch * span.y + 4 * span.x;
  std::uint8_t* zrow = ps.zbits + ps.zpitch * span.y + zbytes * span.x;
  const bool persp = span.perspective, constant = span.constantColour, specular = ps.specular;
  const __m128 fzero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), f255 = _mm_set1_ps(255.0f),
               half = _mm_set1_ps(0.5f), lanes = _mm_setr_ps(0, 1, 2, 3);
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), r127 = _mm_set1_epi16(127),
                all = _mm_set1_epi32(-1);
  auto toByte = [&](__m128 f) KV_D3D_LAMBDA_INLINE {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(f255, _mm_max_ps(fzero, f)), half));
  };
  // Colour bytes b, g, r, 0 a pixel from three channels' lanes.
  auto pack = [](__m128i r, __m128i g, __m128i b) KV_D3D_LAMBDA_INLINE {
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
  };
  // A constant span's source colour and alpha hold for every round.
  __m128i constantSource = zero, constantAlpha = zero;
  if (constant) {
    Colour c{ToByte(v0[kAttrDiffuse]), ToByte(v0[kAttrDiffuse + 1]), ToByte(v0[kAttrDiffuse + 2]),
             ToByte(v0[kAttrDiffuse + 3])};
    if (specular)
      c = {Sat(c.r + ToByte(v0[kAttrSpecular])), Sat(c.g + ToByte(v0[kAttrSpecular + 1])),
           Sat(c.b + ToByte(v0[kAttrSpecular + 2])), c.a};
    constantSource = _mm_set1_epi32(static_cast<int>(c.r << 16 | c.g << 8 | c.b));
    constantAlpha = _mm_set1_epi32(static_cast<int>(c.a));
  }
  for (int i = 0; i < n; i += 4) {
    const int count = std::min(n - i, 4);
    const __m128 fi = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), lanes);
    auto at = [&](int j) KV_D3D_LAMBDA_INLINE {
      return _mm_add_ps(_mm_set1_ps(v0[j]), _mm_mul_ps(fi, _mm_set1_ps(dv[j])));
    };
    std::uint8_t* p = px + 4 * i;
    std::uint8_t* zp = zrow + zbytes * i;
    // Depth values, the test and the depth words to store.
    const __m128 zc = _mm_min_ps(one, _mm_max_ps(fzero, at(kAttrZ)));
    const __m128i raw = LoadLanes<zbytes>(zp, count);
    __m128i pass, depth;
    if constexpr (Z == ZMode::D16) {
      const __m128i z = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(zc, _mm_set1_ps(65535.0f)), half));
      const __m128i stored = _mm_unpacklo_epi16(raw, zero);
      pass = _mm_xor_si128(_mm_cmpgt_epi32(z, stored), all);  // both below 2^16
      // Values below 2^16 packed to 16 bits (shifted so the signed pack keeps them).
      const __m128i merged = _mm_or_si128(_mm_and_si128(pass, z), _mm_andnot_si128(pass, stored));
      const __m128i s16 = _mm_srai_epi32(_mm_slli_epi32(merged, 16), 16);
      depth = _mm_packs_epi32(s16, s16);
    } else {
      __m128i d = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(zc, _mm_set1_ps(16777215.0f)), half));
      const __m128i top = _mm_set1_epi32(0xFFFFFF), over = _mm_cmpgt_epi32(d, top);
      d = _mm_or_si128(_mm_andnot_si128(over, d), _mm_and_si128(over, top));
      const __m128i z = _mm_slli_epi32(d, 8);
      const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
      const __m128i stored = _mm_and_si128(raw, _mm_set1_epi32(static_cast<int>(0xFFFFFF00u)));
      pass =
          _mm_xor_si128(_mm_cmpgt_epi32(_mm_xor_si128(z, bias), _mm_xor_si128(stored, bias)), all);
      depth = _mm_or_si128(_mm_and_si128(pass, z), _mm_andnot_si128(pass, raw));
    }
    // Lanes past the span are left out of the test.
    if (count < 4)
      pass =
          _mm_and_si128(pass, _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(count)));
    if (_mm_movemask_epi8(pass) == 0) continue;
    StoreLanes<zbytes>(zp, depth, count);
    // Source colour and alpha.
    __m128i src = constantSource, alpha = constantAlpha;
    if (!constant) {
      const __m128 w = persp ? _mm_div_ps(one, at(kAttrQ)) : one;
      src =
          pack(toByte(_mm_mul_ps(at(kAttrDiffuse), w)), toByte(_mm_mul_ps(at(kAttrDiffuse + 1), w)),
               toByte(_mm_mul_ps(at(kAttrDiffuse + 2), w)));
      if (specular)
        src = _mm_adds_epu8(src, pack(toByte(_mm_mul_ps(at(kAttrSpecular), w)),
                                      toByte(_mm_mul_ps(at(kAttrSpecular + 1), w)),
                                      toByte(_mm_mul_ps(at(kAttrSpecular + 2), w))));
      alpha = toByte(_mm_mul_ps(at(kAttrDiffuse + 3), w));
    }
    // Alpha in every 16-bit lane of its pixel, 255 − alpha beside it for the destination.
    const __m128i a2 = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
    const __m128i aLo = _mm_unpacklo_epi32(a2, a2), aHi = _mm_unpackhi_epi32(a2, a2);
    const __m128i dst = LoadLanes<4>(p, count);
    // s · a + d · (255 − a) + 127 stays below 2^16; its division by 255 as in ConstantSpan.
    auto blend = [&](__m128i s, __m128i d, __m128i a) KV_D3D_LAMBDA_INLINE {
      const __m128i t = _mm_add_epi16(
          _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a))), r127);
      return _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16(short(0x8081))), 7);
    };
    const __m128i lo = blend(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero), aLo);
    const __m128i hi = blend(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero), aHi);
    const __m128i out = _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
    StoreLanes<4>(p, _mm_or_si128(_mm_and_si128(pass, out), _mm_andnot_si128(pass, dst)), count);
  }
}
#endif

// What the fast loops compute of a pixel before its depth test: the depth value, the colours
// and the texel coordinates.
struct Fragment {
  // In the scale of DepthValue for the loop's depth format; it stays 0 when the loop has no depth.
  std::uint32_t z;
  Colour diffuse, specular;
  int iu, iv;    // stage 0's texture
  int iu1, iv1;  // stage 1's
};

template <TargetFormat T, ZMode Z, TexMode X, BlendMode B>
void ShadeSpan(const PixelState& ps, const Span& span) {
#if defined(__SSE2__)
  if constexpr (X == TexMode::None && B == BlendMode::Alpha && T == TargetFormat::X8R8G8B8 &&
                (Z == ZMode::D16 || Z == ZMode::D24)) {
    if (ps.vectors) {
      AlphaDepthSpan<Z>(ps, span);
      return;
    }
  }
#endif
  constexpr int bytes = kBytes<T>;
  constexpr bool general = X == TexMode::General;
  const int n = span.count;
  const int attrs = ps.attributes;
  const float* v0 = span.v;
  const float* dv = span.dv;
  const bool persp = span.perspective;
  const bool constant = span.constantColour;
  std::uint8_t* px = ps.bits + ps.pitch * span.y + bytes * span.x;
  Colour constantDiffuse{}, constantSpecular{};
  if (constant) {
    constantDiffuse = {ToByte(v0[kAttrDiffuse]), ToByte(v0[kAttrDiffuse + 1]),
                       ToByte(v0[kAttrDiffuse + 2]), ToByte(v0[kAttrDiffuse + 3])};
    constantSpecular = {ToByte(v0[kAttrSpecular]), ToByte(v0[kAttrSpecular + 1]),
                        ToByte(v0[kAttrSpecular + 2]), 255};
  }
  if constexpr (X == TexMode::None && Z == ZMode::Off && B != BlendMode::General) {
    if (constant) {
      Colour c = constantDiffuse;
      if (ps.specular)
        c = {Sat(c.r + constantSpecular.r), Sat(c.g + constantSpecular.g),
             Sat(c.b + constantSpecular.b), c.a};
      ConstantSpan<T, B>(px, n, c, ps.vectors);
      return;
    }
  }
  const int zbytes = ps.depth == DepthFormat::D16 ? 2 : 4;
  std::uint8_t* zrow = ps.zbits ? ps.zbits + ps.zpitch * span.y + zbytes * span.x : nullptr;
  const StageSetup& st0 = ps.stages[0];
  const TextureView& tex0 = ps.textures[st0.texture < 0 ? 0 : st0.texture];
  const int set = st0.set;
  constexpr TexelFormat F = TexelFormat::A1R5G5B5;
  constexpr bool twoStages = X == TexMode::TwoStage1555;
  const StageSetup& st1 = ps.stages[1];
  const TextureView& tex1 = ps.textures[twoStages ? st1.texture : 0];
  const int set1 = twoStages ? st1.set : set;

  // Attribute j at pixel i is v0[j] + i · dv[j] in every path, so that all give the same
  // values whichever way they compute them.
  if constexpr (general) {
    for (int i = 0; i < n; ++i) {
      std::uint8_t* p = px + bytes * i;
      std::uint8_t* zp = zrow ? zrow + zbytes * i : nullptr;
      float v[kMaxAttrs];
      const float fi = static_cast<float>(i);
      for (int j = 0; j < attrs; ++j) v[j] = v0[j] + fi * dv[j];
      std::uint32_t z = 0;
      bool pass = true;
      if (ps.depth == DepthFormat::D16) {
        z = DepthValue<DepthFormat::D16>(v[kAttrZ]);
        pass = Compare(ps.zFunc, z, LoadDepth<DepthFormat::D16>(zp));
      } else if (ps.depth == DepthFormat::D24X8) {
        z = DepthValue<DepthFormat::D24X8>(v[kAttrZ]);
        pass = Compare(ps.zFunc, z, LoadDepth<DepthFormat::D24X8>(zp));
      }
      if (!pass) continue;
      const float w = persp ? 1.0f / v[kAttrQ] : 1.0f;
      const Colour diffuse =
          constant ? constantDiffuse
                   : Colour{ToByte(v[kAttrDiffuse] * w), ToByte(v[kAttrDiffuse + 1] * w),
                            ToByte(v[kAttrDiffuse + 2] * w), ToByte(v[kAttrDiffuse + 3] * w)};
      const Colour specular =
          constant ? constantSpecular
                   : Colour{ToByte(v[kAttrSpecular] * w), ToByte(v[kAttrSpecular + 1] * w),
                            ToByte(v[kAttrSpecular + 2] * w), 255};
      Colour c = RunStages(ps, diffuse, specular, v, w);
      if (ps.specular)
        c = {Sat(c.r + specular.r), Sat(c.g + specular.g), Sat(c.b + specular.b), c.a};
      if (ps.alphaTest && !Compare(ps.alphaFunc, c.a, ps.alphaRef)) continue;
      if (ps.blend) c = BlendGeneral(ps.srcBlend, ps.dstBlend, c, LoadPixel<T>(p));
      StorePixel<T>(p, c);
      if (ps.zWrite && ps.depth == DepthFormat::D16) StoreDepth<DepthFormat::D16>(zp, z);
      if (ps.zWrite && ps.depth == DepthFormat::D24X8) StoreDepth<DepthFormat::D24X8>(zp, z);
    }
  } else {
    // The rest of a pixel once its fragment is known.
    auto finish = [&](int i, const Fragment& f) KV_D3D_LAMBDA_INLINE {
      std::uint8_t* p = px + bytes * i;
      std::uint8_t* zp = zrow ? zrow + zbytes * i : nullptr;
      if constexpr (Z == ZMode::D16) {
        if (f.z > LoadDepth<DepthFormat::D16>(zp)) return;
      } else if constexpr (Z == ZMode::D24) {
        if (f.z > LoadDepth<DepthFormat::D24X8>(zp)) return;
      }
      Colour c;
      if constexpr (X == TexMode::None) {
        c = f.diffuse;
      } else {
        const Colour t = Unpack(SampleAt<F, true, true>(tex0, f.iu, f.iv));
        c = {Mul255(t.r, f.diffuse.r), Mul255(t.g, f.diffuse.g), Mul255(t.b, f.diffuse.b),
             Mul255(t.a, f.diffuse.a)};
        if constexpr (twoStages) {
          const Colour t1 = Unpack(SampleAt<F, true, true>(tex1, f.iu1, f.iv1));
          const DWORD op = st1.colorOp;
          const std::uint32_t blend = f.diffuse.a;
          c = {Operate(op, t1.r, c.r, blend), Operate(op, t1.g, c.g, blend),
               Operate(op, t1.b, c.b, blend), c.a};
        }
      }
      if (ps.specular)
        c = {Sat(c.r + f.specular.r), Sat(c.g + f.specular.g), Sat(c.b + f.specular.b), c.a};
      if constexpr (B != BlendMode::Off) c = BlendFixed<B>(ps, c, LoadPixel<T>(p));
      StorePixel<T>(p, c);
      if constexpr (Z == ZMode::D16) StoreDepth<DepthFormat::D16>(zp, f.z);
      if constexpr (Z == ZMode::D24) StoreDepth<DepthFormat::D24X8>(zp, f.z);
    };
    int i = 0;
#if defined(__SSE2__)
    // Four fragments a round: the same operations as the one-pixel form below, in vectors.
    if (ps.vectors) {
      const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), c255 = _mm_set1_ps(255.0f),
                   half = _mm_set1_ps(0.5f), lanes = _mm_setr_ps(0, 1, 2, 3);
      auto toByte = [&](__m128 f) {
        return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(c255, _mm_max_ps(zero, f)), half));
      };
      auto roundToInt = [](__m128 f) {
        const __m128 limit = _mm_set1_ps(1073741824.0f);
        return _mm_cvtps_epi32(
            _mm_min_ps(limit, _mm_max_ps(_mm_sub_ps(_mm_setzero_ps(), limit), f)));
      };
      alignas(16) std::int32_t zs[4] = {}, col[7][4] = {}, us[4] = {}, vs[4] = {}, us1[4] = {},
                               vs1[4] = {};
      Fragment frags[4];
      for (; i + 4 <= n; i += 4) {
        const __m128 fi = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), lanes);
        auto at = [&](int j) {
          return _mm_add_ps(_mm_set1_ps(v0[j]), _mm_mul_ps(fi, _mm_set1_ps(dv[j])));
        };
        if constexpr (Z != ZMode::Off) {
          const __m128 zc = _mm_min_ps(one, _mm_max_ps(zero, at(kAttrZ)));
          if constexpr (Z == ZMode::D16) {
            _mm_store_si128(
                reinterpret_cast<__m128i*>(zs),
                _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(zc, _mm_set1_ps(65535.0f)), half)));
          } else {
            __m128i d =
                _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(zc, _mm_set1_ps(16777215.0f)), half));
            const __m128i top = _mm_set1_epi32(0xFFFFFF), over = _mm_cmpgt_epi32(d, top);
            d = _mm_or_si128(_mm_andnot_si128(over, d), _mm_and_si128(over, top));
            _mm_store_si128(reinterpret_cast<__m128i*>(zs), _mm_slli_epi32(d, 8));
          }
        }
        const __m128 w = persp ? _mm_div_ps(one, at(kAttrQ)) : one;
        if (!constant) {
          for (int k = 0; k < 4; ++k)
            _mm_store_si128(reinterpret_cast<__m128i*>(col[k]),
                            toByte(_mm_mul_ps(at(kAttrDiffuse + k), w)));
          if (ps.specular)
            for (int k = 0; k < 3; ++k)
              _mm_store_si128(reinterpret_cast<__m128i*>(col[4 + k]),
                              toByte(_mm_mul_ps(at(kAttrSpecular + k), w)));
        }
        if constexpr (X != TexMode::None) {
          const __m128 u = _mm_mul_ps(at(set), w), vv = _mm_mul_ps(at(set + 1), w);
          const __m128 wt = _mm_set1_ps(static_cast<float>(tex0.width)),
                       ht = _mm_set1_ps(static_cast<float>(tex0.height)),
                       s256 = _mm_set1_ps(256.0f), c128 = _mm_set1_ps(128.0f);
          _mm_store_si128(reinterpret_cast<__m128i*>(us),
                          roundToInt(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(u, wt), s256), c128)));
          _mm_store_si128(reinterpret_cast<__m128i*>(vs),
                          roundToInt(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(vv, ht), s256), c128)));
          if constexpr (twoStages) {
            const __m128 u1 = _mm_mul_ps(at(set1), w), v1 = _mm_mul_ps(at(set1 + 1), w);
            const __m128 wt1 = _mm_set1_ps(static_cast<float>(tex1.width)),
                         ht1 = _mm_set1_ps(static_cast<float>(tex1.height));
            _mm_store_si128(reinterpret_cast<__m128i*>(us1),
                            roundToInt(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(u1, wt1), s256), c128)));
            _mm_store_si128(reinterpret_cast<__m128i*>(vs1),
                            roundToInt(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(v1, ht1), s256), c128)));
          }
        }
        for (int l = 0; l < 4; ++l) {
          Fragment& f = frags[l];
          f.z = static_cast<std::uint32_t>(zs[l]);
          if (constant) {
            f.diffuse = constantDiffuse;
            f.specular = constantSpecular;
          } else {
            f.diffuse = {std::uint32_t(col[0][l]), std::uint32_t(col[1][l]),
                         std::uint32_t(col[2][l]), std::uint32_t(col[3][l])};
            // Zero lanes when the state has no specular colour, which then reads none.
            f.specular = {std::uint32_t(col[4][l]), std::uint32_t(col[5][l]),
                          std::uint32_t(col[6][l]), 255};
          }
          f.iu = us[l];
          f.iv = vs[l];
          f.iu1 = us1[l];
          f.iv1 = vs1[l];
          finish(i + l, f);
        }
      }
    }
#endif
    for (; i < n; ++i) {
      const float fi = static_cast<float>(i);
      auto at = [&](int j) { return v0[j] + fi * dv[j]; };
      Fragment f{};
      if constexpr (Z == ZMode::D16) f.z = DepthValue<DepthFormat::D16>(at(kAttrZ));
      if constexpr (Z == ZMode::D24) f.z = DepthValue<DepthFormat::D24X8>(at(kAttrZ));
      const float w = persp ? 1.0f / at(kAttrQ) : 1.0f;
      f.diffuse = constant
                      ? constantDiffuse
                      : Colour{ToByte(at(kAttrDiffuse) * w), ToByte(at(kAttrDiffuse + 1) * w),
                               ToByte(at(kAttrDiffuse + 2) * w), ToByte(at(kAttrDiffuse + 3) * w)};
      if (ps.specular)
        f.specular = constant
                         ? constantSpecular
                         : Colour{ToByte(at(kAttrSpecular) * w), ToByte(at(kAttrSpecular + 1) * w),
                                  ToByte(at(kAttrSpecular + 2) * w), 255};
      if constexpr (X != TexMode::None) {
        f.iu = TexelCoordinate<true>(at(set) * w, tex0.width);
        f.iv = TexelCoordinate<true>(at(set + 1) * w, tex0.height);
        if constexpr (twoStages) {
          f.iu1 = TexelCoordinate<true>(at(set1) * w, tex1.width);
          f.iv1 = TexelCoordinate<true>(at(set1 + 1) * w, tex1.height);
        }
      }
      finish(i, f);
    }
  }
}

}  // namespace kvd3d::detail
