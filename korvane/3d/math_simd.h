// The vector geometry math written once over an instruction-set traits class S of four float32
// lanes (math_sse2.cpp, math_float.cpp), instantiated in the source compiled for that set. The
// sums pair the products as (p1 + p2) + (p3 + p4), the same in every set.
//
// Internal linkage throughout: each instantiation belongs to its own source.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "korvane/3d/math_forms.h"

namespace Korvane3DSystem {
namespace {

template <class S>
inline typename S::F Dot4(typename S::F x, typename S::F y, typename S::F z, typename S::F w,
                          typename S::F m1, typename S::F m2, typename S::F m3, typename S::F m4) {
  return S::Add(S::Add(S::Mul(x, m1), S::Mul(y, m2)), S::Add(S::Mul(z, m3), S::Mul(w, m4)));
}

template <class S>
void NormalizeForm(TKorvane3DVector* out, const TKorvane3DVector* in) {
  const float x = in->x, y = in->y, z = in->z;
  const float s = x * x + y * y + z * z;
  if (s < kNormalizeThreshold) {
    *out = {x, y, z};
    return;
  }
  // All three components divided by the square root at once: exactly rounded, so unit axes
  // stay exact.
  alignas(16) float q[4] = {x, y, z, 0};
  S::Store(q, S::Div(S::Load(q), S::Set1(std::sqrt(s))));
  *out = {q[0], q[1], q[2]};
}

template <class S>
void MatrixMulForm(TKorvane3DMatrix* out, const TKorvane3DMatrix* a, const TKorvane3DMatrix* b) {
  const auto b1 = S::Load(b->m + 0), b2 = S::Load(b->m + 4), b3 = S::Load(b->m + 8),
             b4 = S::Load(b->m + 12);
  for (int r = 0; r < 4; ++r) {
    // The whole row of a is read before the same row of out is written, so out may be a.
    const float* row = a->m + 4 * r;
    const auto sum =
        Dot4<S>(S::Set1(row[0]), S::Set1(row[1]), S::Set1(row[2]), S::Set1(row[3]), b1, b2, b3, b4);
    S::Store(out->m + 4 * r, sum);
  }
}

template <class S>
void VertexTransformForm(TKorvane3DTLVertex* dst, const TKorvane3DTLVertex* src,
                         const TKorvane3DMatrix* m, std::int32_t n) {
  if (n <= 0) return;
  const auto m1 = S::Load(m->m + 0), m2 = S::Load(m->m + 4), m3 = S::Load(m->m + 8),
             m4 = S::Load(m->m + 12);
  for (std::int32_t i = 0; i < n; ++i) {
    const auto p = S::Load(&src[i].sx);  // sx, sy, sz, rhw
    S::Store(&dst[i].sx, Dot4<S>(S::template Lane<0>(p), S::template Lane<1>(p),
                                 S::template Lane<2>(p), S::template Lane<3>(p), m1, m2, m3, m4));
  }
}

// Four vertices at a time: their normals gathered into lanes, everything else in float32.
template <class S>
void Light4(const Lighting& k, TKorvane3DTLVertex* out, const TKorvane3DVertex* in) {
  auto a0 = S::Load(&in[0].x), a1 = S::Load(&in[1].x), a2 = S::Load(&in[2].x),
       a3 = S::Load(&in[3].x);
  auto b0 = S::Load(&in[0].ny), b1 = S::Load(&in[1].ny), b2 = S::Load(&in[2].ny),
       b3 = S::Load(&in[3].ny);
  S::Transpose(a0, a1, a2, a3);  // a3: nx of the four
  S::Transpose(b0, b1, b2, b3);  // b0: ny, b1: nz
  const auto nx = a3, ny = b0, nz = b1;
  auto row = [&](int j) {
    return S::Add(S::Add(S::Mul(nx, S::Set1(k.n[j])), S::Mul(ny, S::Set1(k.n[3 + j]))),
                  S::Mul(nz, S::Set1(k.n[6 + j])));
  };
  auto x = row(0), y = row(1), z = row(2);
  const auto s = S::Add(S::Add(S::Mul(x, x), S::Mul(y, y)), S::Mul(z, z));
  const auto threshold = S::Set1(kNormalizeThreshold);  // too short: unchanged
  const auto r = S::Div(S::Set1(1), S::Sqrt(s));
  x = S::SelectLess(s, threshold, x, S::Mul(x, r));
  y = S::SelectLess(s, threshold, y, S::Mul(y, r));
  z = S::SelectLess(s, threshold, z, S::Mul(z, r));
  auto d = S::Add(S::Add(S::Mul(x, S::Set1(k.light[0])), S::Mul(y, S::Set1(k.light[1]))),
                  S::Mul(z, S::Set1(k.light[2])));
  d = S::Max(d, S::Set1(0));  // NaN gives 0 too
  const auto one = S::Set1(1), zero = S::Set1(0), scale = S::Set1(255);
  auto channel = [&](int c) {
    const auto v = S::Add(S::Mul(S::Set1(k.diffuse[c]), d), S::Set1(k.ambient[c]));
    // min first: a NaN becomes 1, as in the scalar form.
    return S::Truncate(S::Mul(S::Max(S::Min(v, one), zero), scale));
  };
  const auto colour =
      S::OrI(S::OrI(S::template ShiftLeft<16>(channel(0)), S::template ShiftLeft<8>(channel(1))),
             S::OrI(channel(2), S::SetI(ByteOf(Unit(k.alpha) * 255) << 24)));
  alignas(16) std::uint32_t colours[4];
  S::StoreI(colours, colour);
  // Specular: d raised to the power. A whole power (the usual case) by repeated squaring in the
  // lanes, which rounds no further than float32 does; any other power lane by lane.
  alignas(16) float shine[4];
  if (k.power == 0) {
    S::Store(shine, S::Set1(0));
  } else if (k.wholePower > 0) {
    auto result = S::Set1(1), base = d;
    for (unsigned e = static_cast<unsigned>(k.wholePower); e != 0; e >>= 1) {
      if (e & 1) result = S::Mul(result, base);
      base = S::Mul(base, base);
    }
    S::Store(shine, result);
  } else {
    alignas(16) float dots[4];
    S::Store(dots, d);
    for (int i = 0; i < 4; ++i) shine[i] = std::pow(dots[i], k.power);
  }
  for (int i = 0; i < 4; ++i) {
    std::uint32_t rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = ByteOf(255 * k.specular[c] * shine[i]);
    out[i].color = colours[i];
    out[i].specular = rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    out[i].tu = in[i].tu;
    out[i].tv = in[i].tv;
  }
}

template <class S>
void LightForm(const Lighting& k, TKorvane3DTLVertex* out, const TKorvane3DVertex* in,
               std::uint32_t count) {
  std::uint32_t i = 0;
  for (; i + 4 <= count; i += 4) Light4<S>(k, out + i, in + i);
  if (i < count) {
    // The last one to three vertices through a padded copy.
    TKorvane3DVertex v[4] = {};
    TKorvane3DTLVertex o[4] = {};
    std::memcpy(v, in + i, (count - i) * sizeof *v);
    Light4<S>(k, o, v);
    for (std::uint32_t j = 0; j < count - i; ++j) {
      out[i + j].color = o[j].color;
      out[i + j].specular = o[j].specular;
      out[i + j].tu = o[j].tu;
      out[i + j].tv = o[j].tv;
    }
  }
}

// The table of the set S, named as KORVANE_DISABLE names it.
template <class S>
constexpr MathImplementation MathTable(const char* name, bool (*available)()) {
  return {name,        available, NormalizeForm<S>, MatrixMulForm<S>, VertexTransformForm<S>,
          LightForm<S>};
}

}  // namespace
}  // namespace Korvane3DSystem
