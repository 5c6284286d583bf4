// The OBJ converter: geometry kept through OBJ → model → OBJ, triangulation, vertex splitting,
// computed normals, the 65,535-vertex limit, materials, and the messages for what cannot be
// converted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvane/3d/kv3d.h"
#include "korvane/3d/kv3dobj.h"
#include "tools/kvxconv/objmodel.h"
#include "tools/kvxconv/samples.h"

namespace {

using namespace Korvane3DSystem;

// Feeds small OBJ texts to kvxconv::ReadObj and checks the records, vertices, materials and
// messages that come back. Each test works in its own folder: Put writes a file there, Read
// converts a text saved as m.obj and leaves the messages in warnings_, and Refusal turns a
// ConvertError into text that can be searched. A material library has to be Put before the OBJ
// that names it is read. The sample test goes further and sends each model through a KVX file and
// a second OBJ before comparing.
class ObjConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the folders apart when several test processes run at
    // once.
    dir_ =
        std::filesystem::temp_directory_path() /
        ("kvxconv-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Put(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a reader opens it.
    std::ofstream(path) << text;
    return path;
  }
  std::unique_ptr<TKorvane3DObject> Read(const std::string& obj) {
    // Cleared first, so warnings_ describes the latest conversion only.
    warnings_.clear();
    return kvxconv::ReadObj(Put("m.obj", obj), warnings_);
  }
  std::string Refusal(const std::string& obj) {
    try {
      Read(obj);
    } catch (const kvxconv::ConvertError& e) {
      return e.what();
    }
    // Matches none of the expected messages, so an input that converts by mistake fails the
    // search. Exceptions of other types are not caught and fail the test themselves.
    return "(converted)";
  }
  std::filesystem::path dir_;
  std::vector<std::string> warnings_;
};

// Follows Next() only, so children are not counted; a null pointer gives 0.
int Records(const TKorvane3DObject* n) {
  int count = 0;
  for (; n; n = n->Next()) ++count;
  return count;
}

TEST_F(ObjConvertTest, SamplesKeepTheirGeometryThroughObjAndBack) {
  for (const std::string& obj : kvxconv::WriteSamples(dir_.string())) {
    SCOPED_TRACE(obj);
    std::vector<std::string> warnings;
    auto first = kvxconv::ReadObj(obj, warnings);
    // Through a model file too: what the converter writes is what the loader reads.
    TKorvane3DFile file;
    // The tree moves into `file` and `first` is null from here on. The comparison therefore uses
    // file.Root() after LoadFile.
    file.SetRoot(std::move(first));
    const std::string kvx = (dir_ / "model.kvx").string();
    file.SaveFile(kvx);
    file.LoadFile(nullptr, kvx);
    const std::string back = (dir_ / "back.obj").string();
    kvxconv::WriteObj(*file.Root(), back, (dir_ / "back.mtl").string(), warnings);
    auto second = kvxconv::ReadObj(back, warnings);
    const TKorvane3DObject* a = file.Root();
    const TKorvane3DObject* b = second.get();
    // Stops at the end of the shorter chain; the two null checks after the loop catch chains of
    // different length.
    for (; a && b; a = a->Next(), b = b->Next()) {
      EXPECT_EQ(a->Name(), b->Name());
      EXPECT_EQ(a->Texture0(), b->Texture0());
      EXPECT_EQ(a->Attributes().FAlphaBlend, b->Attributes().FAlphaBlend);
      // Has to be an ASSERT: the loop below indexes b's vertices with a's count.
      ASSERT_EQ(a->VertexCount(), b->VertexCount());
      ASSERT_EQ(a->Indices(), b->Indices());
      for (std::size_t i = 0; i < a->Vertices().size(); ++i) {
        const TKorvane3DVertex &p = a->Vertices()[i], &q = b->Vertices()[i];
        const float pa[8] = {p.x, p.y, p.z, p.nx, p.ny, p.nz, p.tu, p.tv};
        const float qa[8] = {q.x, q.y, q.z, q.nx, q.ny, q.nz, q.tu, q.tv};
        for (int k = 0; k < 8; ++k) ASSERT_NEAR(pa[k], qa[k], 1e-6f) << "vertex " << i;
      }
      const auto& m = a->Attributes().FMaterial;
      const auto& n = b->Attributes().FMaterial;
      EXPECT_EQ(m.dcvDiffuse.r, n.dcvDiffuse.r);
      EXPECT_EQ(m.dcvDiffuse.a, n.dcvDiffuse.a);
      EXPECT_EQ(m.dvPower, n.dvPower);
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
  }
}

TEST_F(ObjConvertTest, PolygonsBecomeFansAndVerticesSplitWhereTheirPartsDiffer) {
  // A quad and a pentagon sharing an edge; the shared corners differ in texture coordinates.
  auto root = Read(
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 1.5 2 0\n"
      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
      "f 1/1 2/2 3/3 4/4\n"
      "f -6/1 -3/2 -2/3 -1/4 -5/1\n");
  // Negative corners count back from the seven vertices read so far: -6, -3, -2, -1 and -5 are
  // vertices 2, 5, 6, 7 and 3. A polygon of n corners gives n - 2 triangles, 2 for the quad and 3
  // for the pentagon, so 15 indices.
  ASSERT_EQ(Records(root.get()), 1);
  EXPECT_EQ(root->IndexCount(), 3u * (2 + 3));
  // 4 corners of the quad; the pentagon's corner 2/1 differs from 2/2, 3/4 from 3/3.
  EXPECT_EQ(root->VertexCount(), 9u);
  // z and v are mirrored, and computed normals face the OBJ front (+z) mirrored: (0, 0, -1).
  // The first fan triangle is taken the other way round: corners 1, 3, 2.
  const TKorvane3DVertex& v = root->Vertices()[1];
  EXPECT_FLOAT_EQ(v.x, 1);
  // Corner 3 has v = 1, mirrored to 0. Corner 2 also has x = 1, but its v = 0 would give 1, so
  // this line tells the two orders apart.
  EXPECT_FLOAT_EQ(v.tv, 0);
  for (const TKorvane3DVertex& c : root->Vertices()) {
    EXPECT_FLOAT_EQ(c.nz, -1);
    EXPECT_FLOAT_EQ(c.nx, 0);
  }
}

TEST_F(ObjConvertTest, GroupsMaterialsAndTheVertexLimitMakeRecords) {
  Put("m.mtl",
      "newmtl red\nKd 1 0 0\nKa 0.5 0 0\nKs 1 1 1\nNs 20\n"
      "newmtl glass\nKd 0 0 1\nd 0.25\nmap_Kd glass.bmp\n"
      "newmtl jpeg\nmap_Kd photo.jpg\n");
  auto root = Read(
      "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
      "o first\nusemtl red\nf 1 2 3\nusemtl glass\nf 1 2 3\n"
      "g second\nf 1 2 3\nusemtl nothing\nusemtl jpeg\nf 1 3 2\n");
  // A change of group or material starts a record: red, glass, "second" still with glass, then
  // jpeg. No face follows "usemtl nothing", so it adds a warning but no record.
  ASSERT_EQ(Records(root.get()), 4);
  const TKorvane3DObject* glass = root->Next();
  EXPECT_EQ(root->Name(), "first");
  EXPECT_EQ(glass->Name(), "first.1");
  EXPECT_EQ(glass->Next()->Name(), "second");
  EXPECT_FLOAT_EQ(root->Attributes().FMaterial.dcvSpecular.g, 1);
  EXPECT_FLOAT_EQ(root->Attributes().FMaterial.dvPower, 20);
  EXPECT_EQ(root->Attributes().FAlphaBlend, abNone);
  EXPECT_EQ(glass->Attributes().FAlphaBlend, abAlpha);
  EXPECT_FLOAT_EQ(glass->Attributes().FMaterial.dcvDiffuse.a, 0.25f);
  EXPECT_EQ(glass->Texture0(), "glass.bmp");
  // An undefined material and a texture the library cannot load are reported.
  ASSERT_EQ(warnings_.size(), 2u);
  EXPECT_NE(warnings_[0].find("photo.jpg"), std::string::npos);
  EXPECT_NE(warnings_[1].find("'nothing' is not defined"), std::string::npos);

  // 70,002 distinct corners: the first record stops at 65,535 vertices.
  std::string big;
  for (int i = 0; i < 70002; ++i)
    big += "v " + std::to_string(i) + " 0 " + std::to_string(i % 7) + "\n";
  // No vertex is shared between faces. 65,535 is 3 · 21,845, so the limit falls exactly between
  // two triangles and leaves 4,467 vertices for the second record.
  for (int i = 0; i < 70002; i += 3) {
    big += "f " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " " +
           std::to_string(i + 3) + "\n";
  }
  // Replaces the tree that `glass` was reached through, so `glass` must not be used after this
  // line.
  root = Read(big);
  ASSERT_EQ(Records(root.get()), 2);
  EXPECT_EQ(root->VertexCount(), 65535u);
  EXPECT_EQ(root->Next()->VertexCount(), 70002u - 65535u);
  EXPECT_EQ(root->Next()->Name(), "default.1");
}

TEST_F(ObjConvertTest, WhatCannotBeConvertedIsNamedWithItsLine) {
  struct Case {
    const char* obj;
    const char* expected;
  };
  // The expected texts are substrings, some with file and line. In the third case corner 1 exists,
  // so corner 2 is the first one reported.
  const Case cases[] = {
      {"v 0 0 0\nv 1 0 0\nf 1 2\n", "m.obj:3: a face needs at least three corners"},
      {"v 0 0 x\n", "m.obj:1: 'x' is not a number"},
      {"v 0 0 0\nf 1 2 3\n", "m.obj:2: corner '2' refers to an element not defined before it"},
      {"v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1/5 2 3\n", "corner '1/5' refers to an element"},
      {"v 0 0 0\nv 0 0 0\nv 0 0 0\nf 0 1 2\n", "'0' is not a face corner"},
      {"v 1 2 3\n", "no faces to convert"},
      {"v 0 0 0\nv 0 0 0\nv 0 0 0\nusemtl a\n"
       "mtllib x.mtl\n",
       "no faces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obj);
    EXPECT_NE(Refusal(c.obj).find(c.expected), std::string::npos) << Refusal(c.obj);
  }
  std::vector<std::string> warnings;
  EXPECT_THROW(kvxconv::ReadObj((dir_ / "absent.obj").string(), warnings), kvxconv::ConvertError);
  // The three kana take 9 bytes in UTF-8, the emoji counts for 1, and 24 of the 40 letters remain:
  // 34 bytes.
  EXPECT_EQ(kvxconv::FitName("ボディ🙂" + std::string(40, 'a')).size(), 9u + 1 + 24);
}

}  // namespace
