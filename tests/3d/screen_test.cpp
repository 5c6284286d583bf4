// Screen-space quads: the corners DrawTexture, RotDrawTexture and DrawTransformed queue, their
// texture coordinates and queues, and DrawTransformed's world matrix.
#include <cmath>
#include <cstring>
#include <numbers>

#include "tests/3d/three_d_fixture.h"

namespace test3d {
namespace {

using namespace kvd3d;

constexpr float kQ = 50.0f / 49.0f;

// The four corners P0 … P3 of the last quad of a queue (triangles (P0, P1, P2), (P2, P1, P3)).
std::array<TKorvane3DTLVertex, 4> LastQuad(const TKorvane3DTLStack& q) {
  EXPECT_GE(q.Count(), 2);
  const TKorvane3DTLVertex* v = q.Vertices() + (q.Count() - 2) * 3;
  EXPECT_EQ(std::memcmp(&v[3], &v[2], sizeof *v), 0);
  EXPECT_EQ(std::memcmp(&v[4], &v[1], sizeof *v), 0);
  return {v[0], v[1], v[2], v[5]};
}

TEST_F(ThreeDTest, DrawTextureCoversItsRectangleInScreenUnits) {
  d3d_->Init(nullptr);
  struct Case {
    float x, y, w, h;
    float left, right, top, bottom;
  };
  const Case cases[] = {
      {0, 0, 2, 1.5f, 0, 640, 0, 480},            // the whole surface
      {-1, 0.75f, 0.5f, 0.5f, -80, 80, -80, 80},  // centred on the top-left corner
      {0.5f, -0.25f, 0.25f, 0.5f, 440, 520, 240, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    // No texture on stage 0: the untextured queue of the effect, coordinates (0, 0), the cell
    // ignored.
    d3d_->DrawTexture(c.x, c.y, c.w, c.h, 0x80FF8040, 7, abAlpha);
    const auto p = LastQuad(d3d_->UntexturedQueue(abAlpha));
    const float pos[4][2] = {
        {c.left, c.bottom}, {c.left, c.top}, {c.right, c.bottom}, {c.right, c.top}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(p[i].sx, pos[i][0]) << i;
      EXPECT_FLOAT_EQ(p[i].sy, pos[i][1]) << i;
      EXPECT_EQ(p[i].sz, 0);
      EXPECT_EQ(p[i].rhw, 1);
      EXPECT_EQ(p[i].color, 0x80FF8040u);
      EXPECT_EQ(p[i].specular, 0u);
      EXPECT_EQ(p[i].tu, 0);
      EXPECT_EQ(p[i].tv, 0);
    }
  }
  EXPECT_EQ(d3d_->UntexturedQueue(abNone).Count(), 0);
  // An effect no queue has is dropped.
  d3d_->DrawTexture(0, 0, 1, 1, kOpaqueWhite, 0, static_cast<TAlphaBlendEffect>(5));
  EXPECT_EQ(d3d_->UntexturedQueue(abAlpha).Count(), 6);
}

TEST_F(ThreeDTest, DrawTextureMapsTheCellUprightAndRotDrawTextureTurnsIt) {
  AddBitmap("quads", 64, 64);
  d3d_->Init(nullptr);
  d3d_->CreateTexture("quads", "quads", 32, 32);
  d3d_->SetTexture("quads", 0);
  const TKorvane3DTLStack& q = d3d_->Textures().at("quads")->Queue(abAdd);
  // Cell 3 spans u 0.5…1, v 0.5…1; its bottom-left texel is (0.5, 1).
  d3d_->DrawTexture(0, 0, 0.5f, 0.5f, kOpaqueWhite, 3, abAdd);
  const auto upright = LastQuad(q);
  const float uv[4][2] = {{0.5f, 1}, {0.5f, 0.5f}, {1, 1}, {1, 0.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(upright[i].tu, uv[i][0]) << i;
    EXPECT_EQ(upright[i].tv, uv[i][1]) << i;
  }

  // The corner at a screen position (left/right, top/bottom) and its texture coordinates.
  auto cornerAt = [](const std::array<TKorvane3DTLVertex, 4>& quad, float sx, float sy) {
    for (const TKorvane3DTLVertex& v : quad)
      if (std::abs(v.sx - sx) < 1e-3f && std::abs(v.sy - sy) < 1e-3f)
        return std::array<float, 2>{v.tu, v.tv};
    ADD_FAILURE() << "no corner at " << sx << ", " << sy;
    return std::array<float, 2>{-1, -1};
  };
  // Angle 0: the same rectangle, with the texel of the bottom-left at the top-right.
  d3d_->RotDrawTexture(0, 0, 0.5f, 0.5f, 0, kOpaqueWhite, 3, abAdd);
  const auto turned = LastQuad(q);
  EXPECT_EQ(cornerAt(turned, 400, 160), (std::array<float, 2>{0.5f, 1}));
  EXPECT_EQ(cornerAt(turned, 240, 320), (std::array<float, 2>{1, 0.5f}));
  // π/2, counter-clockwise on the screen: that texel is at the top-left.
  d3d_->RotDrawTexture(0, 0, 0.5f, 0.5f, std::numbers::pi_v<float> / 2, kOpaqueWhite, 3, abAdd);
  const auto quarter = LastQuad(q);
  EXPECT_EQ(cornerAt(quarter, 240, 160), (std::array<float, 2>{0.5f, 1}));
  EXPECT_EQ(cornerAt(quarter, 400, 320), (std::array<float, 2>{1, 0.5f}));
  EXPECT_EQ(q.Count(), 6);
  EXPECT_EQ(d3d_->UntexturedQueue(abAdd).Count(), 0);
}

TEST_F(ThreeDTest, DrawTransformedProjectsAQuadAtAWorldPosition) {
  d3d_->Init(nullptr);
  d3d_->DrawTransformed({0, 0, 0}, 1, 1, kOpaqueWhite, 4, abSub);
  const auto p = LastQuad(d3d_->UntexturedQueue(abSub));
  // 80 pixels a world unit at the distance 6; the P0, P1 edge is the upper one.
  const float pos[4][2] = {{240, 160}, {400, 160}, {240, 320}, {400, 320}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(p[i].sx, pos[i][0]) << i;
    EXPECT_FLOAT_EQ(p[i].sy, pos[i][1]) << i;
    EXPECT_FLOAT_EQ(p[i].sz, 5 * kQ / 6) << i;
    EXPECT_FLOAT_EQ(p[i].rhw, 1.0f / 6) << i;
    EXPECT_EQ(p[i].tu, 0);
  }
  // The quad's scaling and translation stay the world matrix, on the device too; the
  // composite was formed from it.
  d3d_->DrawTransformed({1, -0.5f, 0}, 0.5f, 2, kOpaqueWhite, 0, abSub);
  TKorvane3DMatrix world = TKorvane3DMatrix::Identity();
  world(1, 1) = 0.5f;
  world(2, 2) = 2;
  world(3, 3) = 0;
  world(4, 1) = 1;
  world(4, 2) = -0.5f;
  EXPECT_EQ(d3d_->WorldMatrix(), world);
  EXPECT_FALSE(d3d_->MatricesChanged());
  D3DMATRIX device;
  d3d_->Device()->GetTransform(D3DTRANSFORMSTATE_WORLD, &device);
  EXPECT_EQ(device._11, 0.5f);
  EXPECT_EQ(device._42, -0.5f);
  EXPECT_EQ(device._33, 0);
  const auto q = LastQuad(d3d_->UntexturedQueue(abSub));
  EXPECT_FLOAT_EQ(q[0].sx, 320 + 80 * 0.5f);
  EXPECT_FLOAT_EQ(q[3].sx, 320 + 80 * 1.5f);
  EXPECT_FLOAT_EQ(q[0].sy, 240 - 80 * 1.5f);
  EXPECT_FLOAT_EQ(q[3].sy, 240 + 80 * 2.5f);

  // With a texture: the top of the cell at the upper edge.
  AddBitmap("strip", 64, 16);
  d3d_->CreateTexture("strip", "strip", 16, 16);
  d3d_->SetTexture("strip", 0);
  d3d_->DrawTransformed({0, 0, 0}, 1, 1, kOpaqueWhite, 2, abSub);
  const auto t = LastQuad(d3d_->Textures().at("strip")->Queue(abSub));
  const float uv[4][2] = {{0.5f, 0}, {0.75f, 0}, {0.5f, 1}, {0.75f, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i].tu, uv[i][0]) << i;
    EXPECT_EQ(t[i].tv, uv[i][1]) << i;
  }
}

}  // namespace
}  // namespace test3d
