// The software transform-and-lighting pipeline of TKorvane3D: positions through the four
// matrices, colours from the device's material, light 0 and ambient level, then the perspective
// division. Each stage has a vector form (float32, by the instruction-set chain of
// math_forms.h) and a scalar form (sums in double); the two agree within float32 rounding, and
// UseVectorMath() picks one per call.
//
// A vertex at the eye's plane (W = 0) or behind it is projected like any other: the division
// gives infinities or NaN, never a trap, and the translucent queue drops such triangles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvane/3d/kv3d.h"
#include "korvane/3d/math_forms.h"
#include "korvane/dx/d3d/d3d.h"

namespace Korvane3DSystem {

namespace {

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
  if (vector) {
    ChosenMath().light(k, out, in, count);
  } else {
    LightScalar(k, out, in, count);
  }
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
