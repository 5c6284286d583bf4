// Screen-space quads: one cell of the stage-0 texture as an upright or turned rectangle in
// screen units, or as a rectangle placed in the scene and projected with the matrices. Nothing
// is drawn here; the quads wait in their queues for SpriteRender.
#include <cmath>

#include "korvane/3d/kv3d.h"

namespace Korvane3DSystem {

namespace {

TKorvane3DTLVertex Corner(float sx, float sy, float sz, float rhw, std::uint32_t color, float tu,
                          float tv) {
  return {sx, sy, sz, rhw, color, 0, tu, tv};
}

}  // namespace

std::array<float, 4> TKorvane3D::CellCoordinates(int cell) const {
  const TKorvane3DTexture* texture = FStageTextures[0];
  if (!texture) return {0, 0, 0, 0};
  // A cell wider than its bitmap leaves no column; such a texture is one cell from the origin.
  const int columns = texture->Columns() != 0 ? texture->Columns() : 1;
  const int column = cell % columns, row = cell / columns;
  const float u0 = static_cast<float>(column) * texture->CellWidthFraction();
  const float v0 = static_cast<float>(row) * texture->CellHeightFraction();
  return {u0, v0, u0 + texture->CellWidthFraction(), v0 + texture->CellHeightFraction()};
}

void TKorvane3D::QueueQuad(const TKorvane3DTLVertex v[4], TAlphaBlendEffect effect) {
  if (effect > abMul) return;  // no queue holds an undefined effect
  if (TKorvane3DTexture* texture = FStageTextures[0]) texture->PushRect(v, effect);
  else FQuads[effect].PushRect(v);
}

void TKorvane3D::DrawTexture(float x, float y, float width, float height, std::uint32_t color,
                             int cell, TAlphaBlendEffect effect) {
  // Screen units: one unit is half the back-surface width, y upwards from the centre.
  const float a = static_cast<float>(FHeight) / static_cast<float>(FWidth);
  const float h = static_cast<float>(FWidth) * 0.5f;
  const float left = h * (x + 1 - width * 0.5f), right = h * (x + 1 + width * 0.5f);
  const float top = h * (a - y - height * 0.5f), bottom = h * (a - y + height * 0.5f);
  const auto [u0, v0, u1, v1] = CellCoordinates(cell);
  const TKorvane3DTLVertex corners[4] = {
      Corner(left, bottom, 0, 1, color, u0, v1),
      Corner(left, top, 0, 1, color, u0, v0),
      Corner(right, bottom, 0, 1, color, u1, v1),
      Corner(right, top, 0, 1, color, u1, v0),
  };
  QueueQuad(corners, effect);
}

void TKorvane3D::RotDrawTexture(float x, float y, float width, float height, float angle,
                                std::uint32_t color, int cell, TAlphaBlendEffect effect) {
  const float a = static_cast<float>(FHeight) / static_cast<float>(FWidth);
  const float h = static_cast<float>(FWidth) * 0.5f;
  const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
  const float hw = width * 0.5f, hh = height * 0.5f;
  const auto [u0, v0, u1, v1] = CellCoordinates(cell);
  // Each corner shows the texel of the diagonally opposite corner of DrawTexture, so at angle
  // 0 the cell appears turned by half a turn and at π upright.
  auto corner = [&](float dx, float dy, float tu, float tv) {
    const auto tx = static_cast<float>(dx * c - dy * s);
    const auto ty = static_cast<float>(dx * s + dy * c);
    return Corner(h * (x + 1 + tx), h * (a - y - ty), 0, 1, color, tu, tv);
  };
  const TKorvane3DTLVertex corners[4] = {
      corner(-hw, -hh, u1, v0),
      corner(-hw, +hh, u1, v1),
      corner(+hw, -hh, u0, v0),
      corner(+hw, +hh, u0, v1),
  };
  QueueQuad(corners, effect);
}

void TKorvane3D::DrawTransformed(const TKorvane3DVector& position, float halfWidth,
                                 float halfHeight, std::uint32_t color, int cell,
                                 TAlphaBlendEffect effect) {
  TKorvane3DMatrix scaling = TKorvane3DMatrix::Identity();
  scaling(1, 1) = halfWidth;
  scaling(2, 2) = halfHeight;
  scaling(3, 3) = 0;
  TKorvane3DMatrix translation = TKorvane3DMatrix::Identity();
  translation(4, 1) = position.x;
  translation(4, 2) = position.y;
  translation(4, 3) = position.z;
  SetWorldMatrix(Multiply(scaling, translation));

  if (FMatricesChanged) {
    FCompositeMatrix =
        Multiply(Multiply(Multiply(FWorldMatrix, FViewMatrix), FProjectionMatrix), FScreenMatrix);
    FMatricesChanged = false;
  }
  const auto [u0, v0, u1, v1] = CellCoordinates(cell);
  TKorvane3DTLVertex corners[4] = {
      Corner(-1, 1, 0, 1, color, u0, v0),
      Corner(1, 1, 0, 1, color, u1, v0),
      Corner(-1, -1, 0, 1, color, u0, v1),
      Corner(1, -1, 0, 1, color, u1, v1),
  };
  (UseVectorMath() ? VertexTransform : ScalarVertexTransform)(corners, corners, &FCompositeMatrix,
                                                              4);
  for (TKorvane3DTLVertex& v : corners) {
    const float r = 1 / v.rhw;
    v.sx *= r;
    v.sy *= r;
    v.sz *= r;
    v.rhw = r;
  }
  QueueQuad(corners, effect);
}

}  // namespace Korvane3DSystem
