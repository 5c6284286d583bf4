// The model table and the tree renderer: world matrices through a tree, translucent nodes queued,
// sphere mapping, texture errors discarded, and models reloaded by ResetAll.
#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"
#include "tests/3dobj/scene_fixture.h"

namespace {

using namespace scenetest;
using KorvaneSystem::EKv3D;
using KorvaneSystem::EKv3DFile;
namespace Msg = KorvaneSystem::Messages;

// Every queued triangle, farthest bucket first.
std::vector<TKorvane3DTriangle> Queued(const TKorvane3D& d3d) {
  std::vector<TKorvane3DTriangle> out;
  for (int k = 255; k >= 0; --k) out.insert(out.end(), d3d.Bucket(k).begin(), d3d.Bucket(k).end());
  return out;
}

// Screen x and y of the first corner of every queued triangle, farthest bucket first.
std::vector<std::pair<float, float>> QueuedCorners(const TKorvane3D& d3d) {
  std::vector<std::pair<float, float>> out;
  for (int k = 255; k >= 0; --k) {
    for (const auto& t : d3d.Bucket(k)) out.emplace_back(t.vertices[1].sx, t.vertices[1].sy);
  }
  return out;
}

TEST_F(SceneTest, EachNodeIsDrawnWithItsTransformOnTopOfItsAncestorsAndTheCallers) {
  // Root translated by (0, 1, 0) with two children translated by (1, 0, 0); the root's sibling
  // untranslated. All translucent, so their screen positions can be read from the queue.
  d3d_->CreateObject("tree", WriteModel("tree.kvx", {Triangle("root", abAlpha, 0, 1),
                                                     Triangle("sibling", abAlpha)}));
  TKorvane3DObject* root = d3d_->Objects().at("tree")->Root();
  for (const char* name : {"left", "right"}) {
    auto child = std::make_unique<TKorvane3DObject>();
    TMemoryStream bytes(modeltest::Chain({Triangle(name, abAlpha, 1, 0)}));
    child->Load(nullptr, bytes);
    root->AddChild(std::move(child));
  }
  TKorvane3DMatrix caller = TKorvane3DMatrix::Identity();
  caller(4, 1) = -2;  // the caller's world moves everything 2 units left
  d3d_->SetWorldMatrix(caller);
  Frame([&] {
    d3d_->RenderObject("tree");
    EXPECT_EQ(d3d_->WorldMatrix(), caller);
    EXPECT_TRUE(d3d_->MatricesChanged());
    // 80 pixels per unit at the model's distance; a corner 0.1 above the node's origin.
    const auto corners = QueuedCorners(*d3d_);
    ASSERT_EQ(corners.size(), 4u);
    const std::pair<float, float> expected[] = {
        {320 - 160, 240 - 80 - 8},       // root: caller + (0, 1)
        {320 - 160 + 80, 240 - 80 - 8},  // left: + (1, 0)
        {320 - 160 + 80, 240 - 80 - 8},  // right
        {320 - 160, 240 - 8},            // sibling: the caller's world only
    };
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(corners[i].first, expected[i].first, 1e-3) << i;
      EXPECT_NEAR(corners[i].second, expected[i].second, 1e-3) << i;
    }
    d3d_->AlphaVertexRender();
  });
  // Between and after nodes the device is back at no blending, Gouraud shading, no texture.
  EXPECT_EQ(State(kvd3d::D3DRENDERSTATE_ALPHABLENDENABLE), 0u);
  EXPECT_EQ(State(kvd3d::D3DRENDERSTATE_ZENABLE), 0u);
  EXPECT_EQ(d3d_->CurrentMultiTexture(), mtNone);
}

TEST_F(SceneTest, TranslucentNodesAppearOnlyWithAlphaVertexRenderAndOpaqueOnesAtOnce) {
  auto opaque = Triangle("opaque", abNone, -1);
  auto added = Triangle("added", abAdd, 1);
  d3d_->CreateObject("pair", WriteModel("pair.kvx", {opaque, added}));
  // Corner 1 of each triangle is at its top; look just below it.
  Frame([&] {
    d3d_->RenderObject("pair");
    EXPECT_NE(Back(240, 240), 0u);
    EXPECT_EQ(Back(400, 240), 0u);
    d3d_->AlphaVertexRender();
  });
  EXPECT_NE(Back(240, 240), 0u);
  EXPECT_NE(Back(400, 240), 0u);
}

TEST_F(SceneTest, SphereMappingFromNormalsFacingTheCamera) {
  auto r = Triangle("chrome", abAlpha, 0, 0, 6);  // in front of the eye with an identity view
  r.attributes[4] = 1;                            // FEnvironmentMap
  d3d_->CreateObject("chrome", WriteModel("chrome.kvx", {r}));
  d3d_->SetViewMatrix(TKorvane3DMatrix::Identity());
  Frame([&] {
    d3d_->RenderObject("chrome");
    const auto queued = Queued(*d3d_);
    ASSERT_EQ(queued.size(), 1u);
    for (const auto& v : queued[0].vertices) {
      EXPECT_FLOAT_EQ(v.tu, 0.5f);
      EXPECT_FLOAT_EQ(v.tv, 0.5f);
    }
    d3d_->AlphaVertexRender();
  });
  // The node's own vertices keep their coordinates.
  EXPECT_EQ(d3d_->Objects().at("chrome")->Root()->Vertices()[0].tv, 1);
}

TEST_F(SceneTest, TexturesNamedByAFileAreCreatedAndAMissingOneKeepsThePreviousBinding) {
  AddBitmap("red.bmp", 0xFF0000);
  AddBitmap("before", 0x00FF00);
  auto named = Triangle("named", abAlpha);
  std::memcpy(named.attributes + modeltest::kTexture0At, "red.bmp", 8);
  auto missing = Triangle("missing", abAlpha);
  std::memcpy(missing.attributes + modeltest::kTexture0At, "absent.bmp", 11);
  d3d_->CreateObject("textured", WriteModel("textured.kvx", {named, missing}));
  ASSERT_EQ(d3d_->Textures().count("red.bmp"), 1u);
  EXPECT_EQ(d3d_->Textures().count("absent.bmp"), 0u);
  d3d_->CreateTexture("before", "before", 0, 0);
  d3d_->SetTexture("before", 0);
  Frame([&] {
    d3d_->RenderObject("textured");
    const auto bucket = Queued(*d3d_);
    ASSERT_EQ(bucket.size(), 2u);
    EXPECT_EQ(bucket[0].texture0, d3d_->Textures().at("red.bmp").get());
    // "named" unbound stage 0 afterwards, so the missing texture leaves it unbound.
    EXPECT_EQ(bucket[1].texture0, nullptr);
    d3d_->AlphaVertexRender();
  });
  // Bound before the model: a node naming a missing texture draws with it.
  d3d_->SetTexture("before", 0);
  d3d_->CreateObject("missing", WriteModel("missing.kvx", {missing}));
  Frame([&] {
    d3d_->RenderObject("missing");
    const auto queued = Queued(*d3d_);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].texture0, d3d_->Textures().at("before").get());
    d3d_->AlphaVertexRender();
  });
}

TEST_F(SceneTest, ModelTableFollowsTheNamedTableProtocol) {
  const std::string first = WriteModel("first.kvx", {Triangle("first", abNone)});
  const std::string second = WriteModel("second.kvx", {Triangle("second", abNone)});
  d3d_->CreateObject("m", first);
  d3d_->CreateObject("m", second);  // the name is taken: the first model stays
  EXPECT_EQ(d3d_->Objects().at("m")->Root()->Name(), "first");
  const std::string absent = (dir_ / "absent.kvx").string();
  try {
    d3d_->CreateObject("bad", absent);
    ADD_FAILURE();
  } catch (const EKv3DFile& e) {
    EXPECT_EQ(e.Message(), std::string(EKv3DFile::Prefix) + Msg::D3DFile::LoadFailed + absent);
  }
  EXPECT_EQ(d3d_->Objects().count("bad"), 0u);
  try {
    d3d_->RenderObject("nothing");
    ADD_FAILURE();
  } catch (const EKv3D& e) {
    EXPECT_EQ(e.Message(), std::string(EKv3D::Prefix) + Msg::D3D::NoObject + "nothing");
  }
  d3d_->DeleteObject("absent");
  d3d_->DeleteObject("m");
  EXPECT_TRUE(d3d_->Objects().empty());
  d3d_->CreateObject("a", first);
  d3d_->CreateObject("b", second);
  d3d_->DeleteAllObject();
  EXPECT_TRUE(d3d_->Objects().empty());
  d3d_->CleanUp();
  try {
    d3d_->CreateObject("late", first);
    ADD_FAILURE();
  } catch (const EKv3D& e) {
    EXPECT_EQ(e.Message(), std::string(EKv3D::Prefix) + Msg::NotInitialized);
  }
}

TEST_F(SceneTest, ResetAllReloadsEveryModelFromItsFileAfterTheTextures) {
  AddBitmap("skin.bmp", 0x808080);
  auto r = Triangle("v1", abNone);
  std::memcpy(r.attributes + modeltest::kTexture0At, "skin.bmp", 9);
  const std::string path = WriteModel("model.kvx", {r});
  d3d_->CreateObject("model", path);
  std::memcpy(r.name, "v2", 3);
  WriteModel("model.kvx", {r});
  d3d_->SetWidth(320);  // rebuilds the device through ResetAll
  ASSERT_TRUE(d3d_->Initialized());
  EXPECT_EQ(d3d_->Objects().at("model")->Root()->Name(), "v2");
  EXPECT_EQ(d3d_->Objects().at("model")->FileName(), path);
  EXPECT_EQ(d3d_->Textures().count("skin.bmp"), 1u);
}

}  // namespace
