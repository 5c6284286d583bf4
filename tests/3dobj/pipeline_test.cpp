// The transform-and-lighting stages in both arithmetic forms, and the depth buckets of the
// translucent queue.
#include <cmath>
#include <random>

#include "tests/3dobj/scene_fixture.h"

namespace {

using namespace scenetest;

// Every pipeline case runs once with the vector form and once with the scalar form.
class PipelineTest : public SceneTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The parameter picks the arithmetic form for the whole test case: false disables the sse2 and
  // avx2 implementations by name, which leaves the scalar code.
  void SetUp() override {
    SceneTest::SetUp();
    kvplatform::OverrideDisabledImplementations(GetParam() ? "" : "sse2,avx2");
  }
  // Runs the three stages over `in`.
  std::vector<TKorvane3DTLVertex> Run(const std::vector<TKorvane3DVertex>& in) {
    // All three stages work on the same output array, so it is sized up front. FinalizeStage gets
    // no input vertices and works only from what the two stages before it left there, so it has to
    // come last.
    std::vector<TKorvane3DTLVertex> out(in.size());
    d3d_->TransformStage(out.data(), in.data(), static_cast<std::uint32_t>(in.size()));
    d3d_->LightingStage(out.data(), in.data(), static_cast<std::uint32_t>(in.size()));
    d3d_->FinalizeStage(out.data(), static_cast<std::uint32_t>(in.size()));
    return out;
  }
};

TEST_P(PipelineTest, StagesGiveTheEdgeCases) {
  // With this k, (k, k, −k) is a unit normal equal to L, so its dot product with L is exactly the
  // d = 1 of the first case, and the negated normal gives d = −1.
  const float k = 1 / std::sqrt(3.0f);  // the light shines along (−1, −1, 1): L = (1, 1, −1)/√3
  struct Case {
    const char* what;
    float diffuseAlpha, power;
    TKorvane3DVertex in;
    std::uint32_t color, specular;
  };
  const Case cases[] = {
      // d = 1: 1 + 0.5 clamps to 255 in every channel; alpha 0.5 → 127; specular 255 · 1.
      {"facing the light", 0.5f, 8, {0, 0, 0, k, k, -k, 0.25f, 0.75f}, 0x7FFFFFFF, 0x00FFFFFF},
      // d ≤ 0: the ambient term 128/255 · 1 only, no specular.
      {"facing away", 1, 8, {0, 0, 0, -k, -k, k, 0, 0}, 0xFF808080, 0},
      {"zero normal", 1, 8, {0, 0, 0, 0, 0, 0, 0, 0}, 0xFF808080, 0},
      {"power 0", 1, 0, {0, 0, 0, k, k, -k, 0, 0}, 0xFFFFFFFF, 0},
      // A normal of any length is normalised: (2, 2, −2) lights as (1, 1, −1)/√3.
      {"long normal", 1, 1, {0, 0, 0, 2, 2, -2, 0, 0}, 0xFFFFFFFF, 0x00FFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMaterial(1, 1, 1, c.diffuseAlpha, 1, 1, c.power);
    const auto out = Run({c.in});
    // The origin lies on the view axis and so lands on the screen centre. It is 6 units from the
    // eye, so W = 6 and rhw = 1/6; the depth before the division is (6 − 1) · 1.0204082 ≈ 5.102,
    // which gives sz ≈ 0.850.
    EXPECT_FLOAT_EQ(out[0].sx, 320);
    EXPECT_FLOAT_EQ(out[0].sy, 240);
    EXPECT_FLOAT_EQ(out[0].sz, 5 * 1.0204082f / 6);
    EXPECT_FLOAT_EQ(out[0].rhw, 1.0f / 6);
    EXPECT_EQ(out[0].color, c.color);
    // d · d^p may round just below 1: the specular bytes within one.
    for (int shift = 0; shift < 32; shift += 8) {
      // The shift binds tighter than the mask, so this takes one byte at a time. Comparing whole
      // words would turn a difference of one in a high channel into thousands.
      EXPECT_NEAR(int(out[0].specular >> shift & 0xFF), int(c.specular >> shift & 0xFF), 1);
    }
    EXPECT_EQ(out[0].tu, c.in.tu);
    EXPECT_EQ(out[0].tv, c.in.tv);
  }
  // count 0 touches nothing.
  TKorvane3DTLVertex untouched{1, 2, 3, 4, 5, 6, 7, 8};
  // The call with count 0 still gets valid pointers; the distinct start values 1 to 8 would show a
  // write to the fields checked below.
  const TKorvane3DVertex v{};
  d3d_->TransformStage(&untouched, &v, 0);
  d3d_->LightingStage(&untouched, &v, 0);
  d3d_->FinalizeStage(&untouched, 0);
  EXPECT_EQ(untouched.sx, 1);
  EXPECT_EQ(untouched.color, 5u);
}

TEST_P(PipelineTest, AVertexAtOrBehindTheEyeNeverReachesTheQueue) {
  SetMaterial(1, 1, 1, 0.5f, 1, 0, 0);
  d3d_->SetAlphaBlend(abAlpha);
  // z = −6 is the eye's plane (W = 0); z = −8 lies behind it.
  for (const float z : {-6.0f, -8.0f}) {
    const std::vector<TKorvane3DVertex> in = {
        {0, 0, z, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 0, -1, 0, 0}, {0, 1, 0, 0, 0, -1, 0, 0}};
    const auto out = Run(in);  // no trap
    // Either sign of trouble is accepted: at z = −6 the reciprocal of W = 0 is not finite, at z =
    // −8 W is −2 and rhw is negative. A corner is usable only if rhw is both positive and finite.
    EXPECT_FALSE(out[0].rhw > 0 && std::isfinite(out[0].rhw));
    // The first triangle uses the bad corner 0 and must be dropped whole. The second uses only
    // good corners, which shows that one bad vertex does not discard the rest of the call. Two
    // depths with one surviving triangle each make the 2 expected below.
    const std::uint16_t indices[] = {0, 1, 2, 1, 2, 1};
    d3d_->DrawIndexedAlphaVertex(in.data(), 3, indices, 6);
  }
  int queued = 0;
  for (int k = 0; k < 256; ++k) queued += static_cast<int>(d3d_->Bucket(k).size());
  EXPECT_EQ(queued, 2);  // only the two triangles of corners 1, 2, 1
  d3d_->SetAlphaBlend(abNone);
  Frame([&] { d3d_->AlphaVertexRender(); });
}

INSTANTIATE_TEST_SUITE_P(BothForms, PipelineTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Vector" : "Scalar"; });

// The fixed seed gives the same vertices on every run. 1001 is 8 · 125 + 1, so code that takes 4
// or 8 vertices at a time also has a remainder to handle.
TEST_F(SceneTest, VectorAndScalarFormsAgreeWithinRounding) {
  std::mt19937 random(12);
  std::uniform_real_distribution<float> u(-2, 2);
  std::vector<TKorvane3DVertex> in(1001);
  for (auto& v : in)
    v = {u(random), u(random), u(random), u(random), u(random), u(random), u(random), u(random)};
  // A rotation about z (0.8² + 0.6² = 1, so lengths are kept) plus a shift of 1.5 in depth. Input
  // z from −2 to 2 becomes −0.5 to 3.5, well in front of the eye at −6, so no W comes near 0 and
  // the small tolerances hold.
  TKorvane3DMatrix world = TKorvane3DMatrix::Identity();
  world(1, 1) = 0.8f;
  world(1, 2) = 0.6f;
  world(2, 1) = -0.6f;
  world(2, 2) = 0.8f;
  world(4, 3) = 1.5f;
  d3d_->SetWorldMatrix(world);
  SetMaterial(0.7f, 0.5f, 0.3f, 0.8f, 0.4f, 0.9f, 13);
  std::vector<TKorvane3DTLVertex> forms[2];
  for (int f = 0; f < 2; ++f) {
    kvplatform::OverrideDisabledImplementations(f == 0 ? "" : "sse2,avx2");
    forms[f].resize(in.size());
    d3d_->TransformStage(forms[f].data(), in.data(), 1001);
    d3d_->LightingStage(forms[f].data(), in.data(), 1001);
    d3d_->FinalizeStage(forms[f].data(), 1001);
  }
  for (std::size_t i = 0; i < in.size(); ++i) {
    const TKorvane3DTLVertex &a = forms[0][i], &b = forms[1][i];
    EXPECT_NEAR(a.sx, b.sx, 1e-3f);
    EXPECT_NEAR(a.sy, b.sy, 1e-3f);
    EXPECT_NEAR(a.sz, b.sz, 1e-5f);
    EXPECT_NEAR(a.rhw, b.rhw, 1e-6f);
    // Colours are compared per channel, since rounding may differ by one step in any of the four
    // bytes.
    for (int shift = 0; shift < 32; shift += 8) {
      EXPECT_NEAR(int(a.color >> shift & 0xFF), int(b.color >> shift & 0xFF), 1) << i;
      EXPECT_NEAR(int(a.specular >> shift & 0xFF), int(b.specular >> shift & 0xFF), 1) << i;
    }
  }
}

// With every matrix the identity, a vertex's depth is its z, so buckets can be aimed at.
class BucketTest : public SceneTest {
 protected:
  // The identity projection also keeps W at 1, so corners with a negative z still count as in
  // front of the eye and are queued.
  void SetUp() override {
    SceneTest::SetUp();
    const TKorvane3DMatrix id = TKorvane3DMatrix::Identity();
    d3d_->SetViewMatrix(id);
    d3d_->SetProjectionMatrix(id);
    d3d_->SetScreenMatrix(id);
    SetMaterial(1, 1, 1, 0.5f, 0, 0, 0);
    d3d_->SetAlphaBlend(abAlpha);
  }
  // Queues one triangle with a chosen depth at each corner. The offset x moves it sideways without
  // changing its bucket, so a test can tell triangles in one bucket apart.
  void Queue(float z0, float z1, float z2, float x = 0) {
    const TKorvane3DVertex v[3] = {
        {x, 0, z0, 0, 0, -1, 0, 0}, {x, 1, z1, 0, 0, -1, 0, 0}, {x + 1, 0, z2, 0, 0, -1, 0, 0}};
    const std::uint16_t i[3] = {0, 1, 2};
    d3d_->DrawIndexedAlphaVertex(v, 3, i, 3);
  }
  // Returns −1 if nothing is queued. A second filled bucket fails the test, so the result is
  // meaningful only when everything lies in one.
  int BucketOfOnly() {
    int found = -1;
    for (int k = 0; k < 256; ++k) {
      if (!d3d_->Bucket(k).empty()) {
        EXPECT_EQ(found, -1) << "two buckets";
        found = k;
      }
    }
    return found;
  }
};

TEST_F(BucketTest, MeanDepthChoosesTheBucket) {
  struct Case {
    float z0, z1, z2;
    int bucket;
  };
  // The mean depth is scaled by 255, cut to a whole number and clamped to 0..255: 0.3 · 255 = 76.5
  // gives 76, 0.5 · 255 = 127.5 gives 127, a mean of 3 gives 255 and −0.2 gives 0.
  const Case cases[] = {{0.2f, 0.3f, 0.4f, 76},   {1, 1, 1, 255}, {2, 3, 4, 255},
                        {-0.1f, -0.2f, -0.3f, 0}, {0, 0, 0, 0},   {0.5f, 0.5f, 0.5f, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    Queue(c.z0, c.z1, c.z2);
    EXPECT_EQ(BucketOfOnly(), c.bucket);
    // Bucket() only hands out const references, hence the cast. Without the clearing, the next
    // case would find the triangle of this one too.
    for (int k = 0; k < 256; ++k) const_cast<TKorvane3DTriangleVector&>(d3d_->Bucket(k)).clear();
  }
}

TEST_F(BucketTest, TrianglesKeepTheirStateAndQueuingOrder) {
  d3d_->SetFlatShading(true);
  d3d_->SetMultiTexture(mtAdd);
  Queue(0.5f, 0.5f, 0.5f, 0);
  // Changed between the two calls: the first triangle must keep abAlpha, because the state is
  // recorded when a triangle is queued, not when it is drawn.
  d3d_->SetAlphaBlend(abAdd);
  Queue(0.5f, 0.5f, 0.5f, 7);
  // An index count of 0 queues nothing.
  const TKorvane3DVertex v{};
  d3d_->DrawIndexedAlphaVertex(&v, 1, nullptr, 0);
  const auto& bucket = d3d_->Bucket(127);
  ASSERT_EQ(bucket.size(), 2u);
  // The state word holds flat shading in bit 0, the blend mode from bit 8 and the multitexture
  // mode from bit 16.
  EXPECT_EQ(bucket[0].state, 1u | abAlpha << 8 | mtAdd << 16);
  EXPECT_EQ(bucket[1].state, 1u | abAdd << 8 | mtAdd << 16);
  EXPECT_EQ(bucket[1].vertices[0].sx, 7);
  EXPECT_EQ(bucket[0].vertices[1].sy, 1);
  d3d_->SetFlatShading(false);
  d3d_->SetMultiTexture(mtNone);
  d3d_->SetAlphaBlend(abNone);
  Frame([&] { d3d_->AlphaVertexRender(); });
  EXPECT_TRUE(d3d_->Bucket(127).empty());
}

TEST_F(SceneTest, AnEmptyFrameLeavesTheStateReset) {
  AddBitmap("tex", 0xFFFFFF);
  d3d_->CreateTexture("tex", "tex", 0, 0);
  d3d_->SetTexture("tex", 0);
  d3d_->SetAlphaBlend(abAdd);
  d3d_->SetMultiTexture(mtMul);
  d3d_->SetFlatShading(true);
  Frame([&] { d3d_->AlphaVertexRender(); });
  EXPECT_EQ(State(kvd3d::D3DRENDERSTATE_ZENABLE), 0u);
  EXPECT_EQ(State(kvd3d::D3DRENDERSTATE_SHADEMODE), kvd3d::D3DSHADE_GOURAUD);
  EXPECT_EQ(State(kvd3d::D3DRENDERSTATE_ALPHABLENDENABLE), 0u);
  EXPECT_FALSE(d3d_->FlatShading());
  EXPECT_EQ(d3d_->CurrentAlphaBlend(), abNone);
  EXPECT_EQ(d3d_->CurrentMultiTexture(), mtNone);
  EXPECT_EQ(d3d_->StageTexture(0), nullptr);
  // A non-null start value that is never dereferenced: finding null afterwards proves that
  // GetTexture wrote it, and that the device itself, not just the component's record, has nothing
  // bound.
  kvddraw::IDirectDrawSurface7* bound = reinterpret_cast<kvddraw::IDirectDrawSurface7*>(1);
  Device()->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  EXPECT_EQ(Back(320, 240), 0u);
}

TEST_F(SceneTest, TranslucentTrianglesAreDrawnFarthestFirst) {
  // Two overlapping squares, the near one red and queued first, the far one blue.
  // Normals towards the light, so each is lit fully.
  auto square = [&](float z) {
    const float n = 1;
    const TKorvane3DVertex v[4] = {{-1, -1, z, n, n, -n, 0, 0},
                                   {-1, 1, z, n, n, -n, 0, 0},
                                   {1, 1, z, n, n, -n, 0, 0},
                                   {1, -1, z, n, n, -n, 0, 0}};
    const std::uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    d3d_->DrawIndexedAlphaVertex(v, 4, i, 6);
  };
  Frame([&] {
    d3d_->SetAlphaBlend(abAlpha);
    SetMaterial(1, 0, 0, 0.5f, 0, 0, 0);
    // The eye is at z = −6, so this square is 5 units away and the next one 9. Queuing the near
    // one first means that plain queuing order would give the wrong picture.
    square(-1);
    SetMaterial(0, 0, 1, 0.5f, 0, 0, 0);
    square(3);
    d3d_->SetAlphaBlend(abNone);
    EXPECT_EQ(Back(320, 240), 0u);  // nothing drawn yet
    d3d_->AlphaVertexRender();
  });
  // Blue first over black, then red over that: red ≈ 127, blue ≈ 63.
  const std::uint32_t c = Back(320, 240);
  // Blue at half strength over black is about 127, and red over it halves that to about 63. Drawn
  // in the other order, the two values would be swapped.
  EXPECT_NEAR(int(c >> 16), 127, 3);
  EXPECT_NEAR(int(c & 0xFF), 63, 3);
}

TEST_F(SceneTest, TheFirstTriangleOfAFrameSetsItsStateEvenWhenTheComponentHoldsItAlready) {
  AddBitmap("green", 0x00FF00);
  d3d_->CreateTexture("green", "green", 0, 0);
  // The component holds the triangle's own state (alpha blending, no textures, Gouraud) …
  d3d_->SetAlphaBlend(abAlpha);
  SetMaterial(1, 0, 0, 0.5f, 0, 0, 0);
  const float n = 1;
  const TKorvane3DVertex v[4] = {{-1, -1, 0, n, n, -n, 0, 0},
                                 {-1, 1, 0, n, n, -n, 0, 0},
                                 {1, 1, 0, n, n, -n, 0, 0},
                                 {1, -1, 0, n, n, -n, 0, 0}};
  const std::uint16_t i[6] = {0, 1, 2, 0, 2, 3};
  // Queued before the frame starts, so the triangle already carries its state when the device is
  // altered below.
  d3d_->DrawIndexedAlphaVertex(v, 4, i, 6);
  // … while the device was changed behind its back: blending off, a texture on stage 0.
  Device()->SetRenderState(kvd3d::D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  Device()->SetTexture(0, d3d_->Textures().at("green")->Surface());
  Frame([&] { d3d_->AlphaVertexRender(); });
  // Half of red over black, untextured.
  const std::uint32_t c = Back(320, 240);
  // Had the renderer skipped the state as already set, blending would have stayed off and red
  // could not come out at half strength.
  EXPECT_NEAR(int(c >> 16), 127, 3);
  EXPECT_EQ(c & 0xFFFF, 0u);
}

TEST_F(SceneTest, TrianglesOfADeletedTextureNeverReachTheDevice) {
  AddBitmap("white", 0xFFFFFF);
  // The three ways to lose a texture while a triangle that uses it is queued: deleting it by name,
  // deleting all textures, and tearing the component down and starting it again.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    if (!d3d_->Initialized()) d3d_->Init(nullptr);
    d3d_->CreateTexture("white", "white", 0, 0);
    d3d_->SetTexture("white", 0);
    d3d_->SetAlphaBlend(abAlpha);
    // Opaque white, so a triangle that was drawn after all would show clearly against the black
    // background.
    SetMaterial(1, 1, 1, 1, 1, 0, 0);
    const TKorvane3DVertex v[3] = {
        {-1, -1, 0, 0, 0, -1, 0, 1}, {0, 1, 0, 0, 0, -1, 0.5f, 0}, {1, -1, 0, 0, 0, -1, 1, 1}};
    const std::uint16_t i[3] = {0, 1, 2};
    d3d_->DrawIndexedAlphaVertex(v, 3, i, 3);
    d3d_->SetAlphaBlend(abNone);
    if (way == 0) d3d_->DeleteTexture("white");
    if (way == 1) d3d_->DeleteAllTexture();
    if (way == 2) {
      d3d_->CleanUp();
      d3d_->Init(nullptr);
    }
    Frame([&] { d3d_->AlphaVertexRender(); });
    // At 80 pixels per unit the corners fall at (240, 320), (320, 160) and (400, 320), so this
    // pixel is well inside the triangle and black means that it was not drawn.
    EXPECT_EQ(Back(320, 250), 0u);
  }
}

}  // namespace
