// The device's own vertex processing for untransformed vertices (D3DFVF_VERTEX): world, view
// and projection, the viewport, lighting by a directional light with material, ambient level
// and specular, normals through the inverse transpose, and clipping at the near plane.
#include <cmath>

#include "tests/d3d/d3d_fixture.h"

namespace d3dtest {
namespace {

class TransformTest : public D3DTest {
 protected:
  // A 64 × 48 target with the 3D component's camera: the eye 6 units in front of the origin,
  // a field of view of 2·atan(0.5), near plane 1, far plane 50.
  void SetUp() override {
    D3DTest::SetUp();
    Device(64, 48, 32, 16);
    D3DMATRIX view;
    view._11 = view._22 = view._33 = view._44 = 1;
    view._43 = 6;
    D3DMATRIX projection;
    const float q = 50.0f / 49.0f;
    projection._11 = 0.75f * 2, projection._22 = 2, projection._33 = q, projection._34 = 1;
    projection._43 = -q;
    device_->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    device_->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
    D3DLIGHT7 light;
    light.dltType = D3DLIGHT_DIRECTIONAL;
    light.dcvDiffuse = {1, 1, 1, 0};
    light.dcvSpecular = {0.5f, 0.5f, 0.5f, 0};
    light.dvDirection = {-1, -1, 1};
    device_->SetLight(0, &light);
    device_->LightEnable(0, TRUE);
    D3DMATERIAL7 material;
    material.dcvDiffuse = material.dcvAmbient = material.dcvSpecular = {1, 1, 1, 1};
    material.dvPower = 10;
    device_->SetMaterial(&material);
    device_->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00202020);
    device_->SetRenderState(D3DRENDERSTATE_LOCALVIEWER, FALSE);
  }

  // A square of half size h at the origin facing the eye, with normals n.
  void Square(float h, D3DVECTOR n = {0, 0, -1}) {
    const D3DVERTEX v[4] = {{-h, h, 0, n.x, n.y, n.z, 0, 0},
                            {h, h, 0, n.x, n.y, n.z, 1, 0},
                            {-h, -h, 0, n.x, n.y, n.z, 0, 1},
                            {h, -h, 0, n.x, n.y, n.z, 1, 1}};
    const WORD indices[6] = {0, 1, 2, 1, 3, 2};
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, v, 4, indices, 6, 0),
              D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
  }

  static int Lit(double diffuseDot, double specularTerm) {
    return int(std::min(1.0, 32.0 / 255 + diffuseDot) * 255 + 0.5) + int(specularTerm * 255 + 0.5);
  }
};

TEST_F(TransformTest, TheOriginLandsOnTheCentrePixel) {
  // 8 pixels per unit at the distance of the origin: the square of half size 0.5 covers
  // pixels 28…35 across and 20…27 down, its edges on pixel centres.
  device_->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  Square(0.5f);
  for (int y = 16; y < 32; ++y)
    for (int x = 24; x < 40; ++x)
      EXPECT_EQ(Pixel(x, y), x >= 28 && x < 36 && y >= 20 && y < 28 ? 0xFFFFFFu : 0u)
          << x << "," << y;
}

TEST_F(TransformTest, DirectionalLightMaterialAmbientAndSpecular) {
  const double nl = 1 / std::sqrt(3.0);  // the normal (0, 0, −1) against the light (1, 1, −1)/√3
  const double hz = (nl + 1) / std::sqrt(2 * nl * nl + (nl + 1) * (nl + 1));
  Square(1);
  EXPECT_NEAR(double(Pixel(32, 24) & 0xFF), Lit(nl, 0), 1);
  device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
  Square(1);
  EXPECT_NEAR(double(Pixel(32, 24) & 0xFF), Lit(nl, 0.5 * std::pow(hz, 10)), 1);
  device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, FALSE);
  // Facing away from the light: the ambient term alone.
  Square(1, {0, 0, 1});
  EXPECT_NEAR(double(Pixel(32, 24) & 0xFF), 32, 1);
}

TEST_F(TransformTest, NormalsFollowTheWorldMatrixAndMayBeNormalised) {
  const double nl = 1 / std::sqrt(3.0);
  // A world scaled by 2 halves the transformed normals (inverse transpose).
  D3DMATRIX world;
  world._11 = world._22 = world._33 = 2;
  world._44 = 1;
  device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  Square(0.5f);
  EXPECT_NEAR(double(Pixel(32, 24) & 0xFF), Lit(nl / 2, 0), 1);
  device_->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, TRUE);
  Square(0.5f);
  EXPECT_NEAR(double(Pixel(32, 24) & 0xFF), Lit(nl, 0), 1);
}

TEST_F(TransformTest, GeometryThroughTheNearPlaneIsClipped) {
  // A floor below the eye from 10 units behind it to 10 units ahead: only what lies in front
  // of the near plane is drawn, below the horizon.
  device_->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  const D3DVERTEX v[4] = {{-3, -1, 10, 0, 1, 0, 0, 0},
                          {3, -1, 10, 0, 1, 0, 1, 0},
                          {-3, -1, -16, 0, 1, 0, 0, 1},
                          {3, -1, -16, 0, 1, 0, 1, 1}};
  const WORD indices[6] = {0, 1, 2, 1, 3, 2};
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, v, 4, indices, 6, 0),
            D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  for (int y = 0; y < 48; ++y) {
    // The floor's far edge, 16 units from the eye, lies on row 27, three below the centre.
    const bool floor = y >= 27;
    EXPECT_EQ(Pixel(32, y), floor ? 0xFFFFFFu : 0u) << y;
  }
  EXPECT_EQ(Pixel(0, 47), 0xFFFFFFu);
  EXPECT_EQ(Pixel(63, 47), 0xFFFFFFu);
}

}  // namespace
}  // namespace d3dtest
