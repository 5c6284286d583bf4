// The software transform-and-lighting pipeline of TKorvane3D: positions through the four
// matrices, colours from the device's material, light 0 and ambient level, then the perspective
// division. Each stage has a vector form (SSE, float32) and a scalar form (sums in double); the
// two agree within float32 rounding, and UseVectorMath() picks one per call.
//
// A vertex at the eye's plane (W = 0) or behind it is projected like any other: the division
// gives infinities or NaN, never a trap, and the translucent queue drops such triangles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvane/3d/kv3d.h"
#include "korvane/dx/d3d/d3d.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#define KV3D_PIPELINE_SSE 1
#endif

namespace Korvane3DSystem {

namespace {

// What one lighting call derives once from the material, light 0 and the ambient level.
struct Lighting {
  float n[9];        // upper 3 × 3 of world · view, row by row
  float diffuse[3];  // D per channel r, g, b
  float ambient[3];  // A
  float specular[3]; // S
  float alpha;       // material diffuse alpha
  float power;
  int wholePower;    // the power when it is a whole number from 1 to 1024, else 0
  float light[3];    // L: the negated, normalised light direction
};

// v clamped to [0, 1]; values at or above 1 (and NaN) are 1. A channel value below 0 lies
// outside what the stage handles; it is held at 0 so the byte stays a byte.
inline float Unit(float v) {
  if (!(v < 1)) return 1;
  return v > 0 ? v : 0;
}
// A byte from 255 · v truncated, v already scaled; held inside 0 … 255 (NaN gives 255).
inline std::uint32_t ByteOf(float v) {
  if (!(v < 255)) return 255;
  return v > 0 ? static_cast<std::uint32_t>(v) : 0;
}

void LightScalar(const Lighting& k, TKorvane3DTLVertex* out, const TKorvane3DVertex* in,
                 std::uint32_t count) {
  const std::uint32_t alpha = ByteOf(Unit(k.alpha) * 255);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TKorvane3DVertex& v = in[i];
    TKorvane3DVector n;
    n.x = static_cast<float>(double{v.nx} * k.n[0] + double{v.ny} * k.n[3] + double{v.nz} * k.n[6]);
    n.y = static_cast<float>(double{v.nx} * k.n[1] + double{v.ny} * k.n[4] + double{v.nz} * k.n[7]);
    n.z = static_cast<float>(double{v.nx} * k.n[2] + double{v.ny} * k.n[5] + double{v.nz} * k.n[8]);
    ScalarVectorNormalize(&n, &n);
    float d = static_cast<float>(double{n.x} * k.light[0] + double{n.y} * k.light[1] +
                                 double{n.z} * k.light[2]);
    if (!(d > 0)) d = 0;
    std::uint32_t rgb[3];
    for (int c = 0; c < 3; ++c) {
      rgb[c] = ByteOf(Unit(static_cast<float>(double{k.diffuse[c]} * d + k.ambient[c])) * 255);
    }
    out[i].color = alpha << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    const double s = k.power == 0 ? 0.0 : std::pow(double{d}, double{k.power});
    for (int c = 0; c < 3; ++c) rgb[c] = ByteOf(static_cast<float>(255.0 * k.specular[c] * s));
    out[i].specular = rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    out[i].tu = v.tu;
    out[i].tv = v.tv;
  }
}

#if KV3D_PIPELINE_SSE

// Four vertices at a time: their normals gathered into lanes, everything else in float32.
void LightVector4(const Lighting& k, TKorvane3DTLVertex* out, const TKorvane3DVertex* in) {
  __m128 a0 = _mm_loadu_ps(&in[0].x), a1 = _mm_loadu_ps(&in[1].x), a2 = _mm_loadu_ps(&in[2].x),
         a3 = _mm_loadu_ps(&in[3].x);
  __m128 b0 = _mm_loadu_ps(&in[0].ny), b1 = _mm_loadu_ps(&in[1].ny), b2 = _mm_loadu_ps(&in[2].ny),
         b3 = _mm_loadu_ps(&in[3].ny);
  _MM_TRANSPOSE4_PS(a0, a1, a2, a3);  // a3: nx of the four
  _MM_TRANSPOSE4_PS(b0, b1, b2, b3);  // b0: ny, b1: nz
  const __m128 nx = a3, ny = b0, nz = b1;
  auto row = [&](int j) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, _mm_set1_ps(k.n[j])),
                                 _mm_mul_ps(ny, _mm_set1_ps(k.n[3 + j]))),
                      _mm_mul_ps(nz, _mm_set1_ps(k.n[6 + j])));
  };
  __m128 x = row(0), y = row(1), z = row(2);
  const __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
  const __m128 keep = _mm_cmplt_ps(s, _mm_set1_ps(0.0001f));  // too short: unchanged
  const __m128 r = _mm_div_ps(_mm_set1_ps(1), _mm_sqrt_ps(s));
  x = _mm_or_ps(_mm_and_ps(keep, x), _mm_andnot_ps(keep, _mm_mul_ps(x, r)));
  y = _mm_or_ps(_mm_and_ps(keep, y), _mm_andnot_ps(keep, _mm_mul_ps(y, r)));
  z = _mm_or_ps(_mm_and_ps(keep, z), _mm_andnot_ps(keep, _mm_mul_ps(z, r)));
  __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(k.light[0])),
                                   _mm_mul_ps(y, _mm_set1_ps(k.light[1]))),
                        _mm_mul_ps(z, _mm_set1_ps(k.light[2])));
  d = _mm_max_ps(d, _mm_setzero_ps());  // NaN gives 0 too
  const __m128 one = _mm_set1_ps(1), zero = _mm_setzero_ps(), scale = _mm_set1_ps(255);
  auto channel = [&](int c) {
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(k.diffuse[c]), d), _mm_set1_ps(k.ambient[c]));
    // min first: a NaN becomes 1, as in the scalar form.
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_max_ps(_mm_min_ps(v, one), zero), scale));
  };
  const __m128i colour =
      _mm_or_si128(_mm_or_si128(_mm_slli_epi32(channel(0), 16), _mm_slli_epi32(channel(1), 8)),
                   _mm_or_si128(channel(2), _mm_set1_epi32(static_cast<int>(
                                                ByteOf(Unit(k.alpha) * 255) << 24))));
  alignas(16) std::uint32_t colours[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(colours), colour);
  // Specular: d raised to the power. A whole power (the usual case) by repeated squaring in the
  // lanes, which rounds no further than float32 does; any other power lane by lane.
  alignas(16) float shine[4];
  if (k.power == 0) {
    _mm_store_ps(shine, _mm_setzero_ps());
  } else if (k.wholePower > 0) {
    __m128 result = _mm_set1_ps(1), base = d;
    for (unsigned e = static_cast<unsigned>(k.wholePower); e != 0; e >>= 1) {
      if (e & 1) result = _mm_mul_ps(result, base);
      base = _mm_mul_ps(base, base);
    }
    _mm_store_ps(shine, result);
  } else {
    alignas(16) float dots[4];
    _mm_store_ps(dots, d);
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

void LightVector(const Lighting& k, TKorvane3DTLVertex* out, const TKorvane3DVertex* in,
                 std::uint32_t count) {
  std::uint32_t i = 0;
  for (; i + 4 <= count; i += 4) LightVector4(k, out + i, in + i);
  if (i < count) {
    // The last one to three vertices through a padded copy.
    TKorvane3DVertex v[4] = {};
    TKorvane3DTLVertex o[4] = {};
    std::memcpy(v, in + i, (count - i) * sizeof *v);
    LightVector4(k, o, v);
    for (std::uint32_t j = 0; j < count - i; ++j) {
      out[i + j].color = o[j].color;
      out[i + j].specular = o[j].specular;
      out[i + j].tu = o[j].tu;
      out[i + j].tv = o[j].tv;
    }
  }
}

#endif

}  // namespace

void TKorvane3D::TransformStage(TKorvane3DTLVertex* out, const TKorvane3DVertex* in,
                                std::uint32_t count) {
  const TKorvane3DMatrix m =
      Multiply(Multiply(Multiply(FWorldMatrix, FViewMatrix), FProjectionMatrix), FScreenMatrix);
  const bool vector = UseVectorMath();
  constexpr std::uint32_t kChunk = 1u << 30;  // the batch routine counts in 32-bit signed
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(count - done, kChunk);
    TKorvane3DTLVertex* o = out + done;
    for (std::uint32_t i = 0; i < n; ++i) {
      o[i].sx = in[done + i].x;
      o[i].sy = in[done + i].y;
      o[i].sz = in[done + i].z;
      o[i].rhw = 1;
    }
    if (vector) {
      VertexTransform(o, o, &m, static_cast<std::int32_t>(n));
    } else {
      ScalarVertexTransform(o, o, &m, static_cast<std::int32_t>(n));
    }
    done += n;
  }
}

void TKorvane3D::LightingStage(TKorvane3DTLVertex* out, const TKorvane3DVertex* in,
                               std::uint32_t count) {
  if (count == 0) return;
  const TKorvane3DMatrix n = Multiply(FWorldMatrix, FViewMatrix);
  kvd3d::D3DMATERIAL7 material;
  kvd3d::D3DLIGHT7 light;
  DWORD ambient = 0;
  if (FDevice) {
    FDevice->GetMaterial(&material);
    FDevice->GetLight(0, &light);
    FDevice->GetRenderState(kvd3d::D3DRENDERSTATE_AMBIENT, &ambient);
  }
  Lighting k;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) k.n[3 * r + c] = n(r + 1, c + 1);
  const float md[3] = {material.dcvDiffuse.r, material.dcvDiffuse.g, material.dcvDiffuse.b};
  const float ld[3] = {light.dcvDiffuse.r, light.dcvDiffuse.g, light.dcvDiffuse.b};
  const float ma[3] = {material.dcvAmbient.r, material.dcvAmbient.g, material.dcvAmbient.b};
  const float ms[3] = {material.dcvSpecular.r, material.dcvSpecular.g, material.dcvSpecular.b};
  const float ls[3] = {light.dcvSpecular.r, light.dcvSpecular.g, light.dcvSpecular.b};
  const int shift[3] = {16, 8, 0};
  for (int c = 0; c < 3; ++c) {
    k.diffuse[c] = md[c] * ld[c];
    k.ambient[c] = static_cast<float>((ambient >> shift[c]) & 0xFF) / 255.0f * ma[c];
    k.specular[c] = ms[c] * ls[c];
  }
  k.alpha = material.dcvDiffuse.a;
  k.power = material.dvPower;
  k.wholePower = k.power >= 1 && k.power <= 1024 && k.power == std::floor(k.power)
                     ? static_cast<int>(k.power)
                     : 0;
  TKorvane3DVector l{-light.dvDirection.x, -light.dvDirection.y, -light.dvDirection.z};
  const bool vector = UseVectorMath();
  if (vector) {
    VectorNormalize(&l, &l);
  } else {
    ScalarVectorNormalize(&l, &l);
  }
  k.light[0] = l.x;
  k.light[1] = l.y;
  k.light[2] = l.z;
#if KV3D_PIPELINE_SSE
  if (vector) {
    LightVector(k, out, in, count);
    return;
  }
#endif
  LightScalar(k, out, in, count);
}

void TKorvane3D::FinalizeStage(TKorvane3DTLVertex* out, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const float r = 1 / out[i].rhw;  // W = 0 gives an infinity here: no trap
    out[i].rhw = r;
    out[i].sx *= r;
    out[i].sy *= r;
    out[i].sz *= r;
  }
}

}  // namespace Korvane3DSystem
