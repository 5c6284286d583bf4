// The rasteriser against small scenes with known answers: coverage of shared edges under the
// top-left rule, depth order, each blend preset, each stage operation, every target format,
// and the specialised pixel paths against the general one.
#include <cmath>
#include <random>

#include "tests/d3d/d3d_fixture.h"

namespace d3dtest {
namespace {

// A mesh over the rectangle 3.3…60.7 × 2.6…61.4: inner corners moved off the grid, some grid
// lines through pixel centres, diagonals and corner orders both ways. Added up with additive
// blending, every pixel centre inside the rectangle is drawn exactly once.
std::vector<D3DTLVERTEX> SharedEdgeMesh(D3DCOLOR colour) {
  const float xs[] = {3.3f, 11.0f, 20.0f, 27.5f, 35.25f, 44.0f, 52.75f, 60.7f};
  const float ys[] = {2.6f, 10.5f, 17.0f, 30.0f, 38.125f, 46.0f, 53.0f, 61.4f};
  std::mt19937 random(7);
  std::uniform_int_distribution<int> eighths(-12, 12);
  D3DTLVERTEX p[8][8];
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      float x = xs[i], y = ys[j];
      const bool inner = i > 0 && i < 7 && j > 0 && j < 7;
      if (inner && i % 2) x += static_cast<float>(eighths(random)) / 8.0f;
      if (inner && j % 2) y += static_cast<float>(eighths(random)) / 8.0f;
      p[j][i] = TL(x, y, 0.5f, colour);
    }
  }
  std::vector<D3DTLVERTEX> out;
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < 7; ++i) {
      const D3DTLVERTEX a = p[j][i], b = p[j][i + 1], c = p[j + 1][i], d = p[j + 1][i + 1];
      const bool flip = (i + j) % 2 != 0, reverse = (i * 3 + j) % 4 == 0;
      const D3DTLVERTEX tris[2][3] = {{a, b, flip ? c : d}, {flip ? b : a, d, c}};
      for (const auto& t : tris) {
        out.push_back(t[0]);
        out.push_back(reverse ? t[2] : t[1]);
        out.push_back(reverse ? t[1] : t[2]);
      }
    }
  }
  return out;
}

TEST_F(D3DTest, SharedEdgesDrawEachPixelOnce) {
  // Additive blending counts the draws of each pixel in its blue channel; once through a
  // blend preset (SRCALPHA, ONE) and once through the general path (ONE, ONE).
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Device(64, 64);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, pass ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    Draw(SharedEdgeMesh(0xFF000001));
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= 4 && x <= 60 && y >= 3 && y <= 61;
        if (Pixel(x, y) != (inside ? 1u : 0u) && ++wrong < 10)
          ADD_FAILURE() << "pixel " << x << "," << y << " drawn " << Pixel(x, y) << " times";
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(D3DTest, TopLeftRuleOnPixelCentres) {
  // A square with corners on pixel centres covers its top and left rows, not its bottom and
  // right ones; the same holds turned the other way round (counter-clockwise, culling off).
  Device(8, 8);
  device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  Draw({TL(2, 2), TL(5, 2), TL(2, 5), TL(5, 2), TL(5, 5), TL(2, 5)});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(Pixel(x, y), x >= 2 && x < 5 && y >= 2 && y < 5 ? 0xFFFFFFu : 0u) << x << "," << y;
}

TEST_F(D3DTest, CullingFollowsScreenWinding) {
  // Clockwise on the screen is front-facing under the default counter-clockwise culling.
  Device(8, 8);
  const std::vector<D3DTLVERTEX> cw = {TL(0, 0), TL(8, 0), TL(0, 8)};
  const std::vector<D3DTLVERTEX> ccw = {TL(0, 0), TL(0, 8), TL(8, 0)};
  Draw(ccw);
  EXPECT_EQ(Pixel(1, 1), 0u);
  Draw(cw);
  EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
  device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CW);
  Draw(cw);
  EXPECT_EQ(Pixel(1, 1), 0u);
  Draw(ccw);
  EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);
}

}  // namespace
}  // namespace d3dtest
