// The vector geometry math written once over an instruction-set traits class S of four float32
// lanes (math_sse2.cpp, math_float.cpp), instantiated in the source compiled for that set. The
// sums pair the products as (p1 + p2) + (p3 + p4), the same in every set.
//
// Internal linkage throughout: each instantiation belongs to its own source.
#pragma once

#include <cmath>
#include <cstdint>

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
    const auto sum = Dot4<S>(S::Set1(row[0]), S::Set1(row[1]), S::Set1(row[2]), S::Set1(row[3]),
                             b1, b2, b3, b4);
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

// The table of the set S, named as KORVANE_DISABLE names it.
template <class S>
constexpr MathImplementation MathTable(const char* name, bool (*available)()) {
  return {name, available, NormalizeForm<S>, MatrixMulForm<S>, VertexTransformForm<S>};
}

}  // namespace
}  // namespace Korvane3DSystem
