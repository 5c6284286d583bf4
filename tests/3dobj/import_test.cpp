// The model importer: small models of each kind made here (a concave OBJ ring, a glTF with a
// node tree and a PNG texture, a GLB with its texture inside, PLY with vertex colours, STL, a
// Collada file written by the import library from the glTF), each checked for triangles, area,
// winding, textures and tree; the model file and OBJ written from them; references that must not
// be followed.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/scene.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "korvane/3d/kv3dobj.h"
#include "platform/graphics/bitmap.h"
#include "tools/kvxconv/export.h"
#include "tools/kvxconv/import.h"
#include "tools/kvxconv/samples.h"
#include "tools/kvxconv/tree.h"

namespace {

using namespace Korvane3DSystem;
namespace fs = std::filesystem;

struct Vec {
  double x, y, z;
};
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec At(const TKorvane3DVertex& v) { return {v.x, v.y, v.z}; }

// Totals over a tree: triangles, area, and triangles whose front (clockwise in the records'
// left-handed space) faces away from their vertices' normals.
struct Measure {
  std::size_t triangles = 0, inverted = 0;
  double area = 0;
  void Add(const TKorvane3DObject* n) {
    for (; n; n = n->Next()) {
      const auto& v = n->Vertices();
      const auto& i = n->Indices();
      for (std::size_t k = 0; k + 2 < i.size(); k += 3) {
        const Vec a = At(v[i[k]]), b = At(v[i[k + 1]]), c = At(v[i[k + 2]]);
        const Vec f = Cross(Sub(b, a), Sub(c, a));
        area += std::sqrt(Dot(f, f)) / 2;
        const Vec normal{v[i[k]].nx + v[i[k + 1]].nx + v[i[k + 2]].nx,
                         v[i[k]].ny + v[i[k + 1]].ny + v[i[k + 2]].ny,
                         v[i[k]].nz + v[i[k + 1]].nz + v[i[k + 2]].nz};
        if (Dot(f, normal) <= 0) ++inverted;
        ++triangles;
      }
      Add(n->Child());
    }
  }
};

Measure Measured(const TKorvane3DObject* root) {
  Measure m;
  m.Add(root);
  return m;
}

// A 4 × 2 PNG: left half red, right half blue.
std::vector<std::uint8_t> Png() {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 2, 24, SDL_PIXELFORMAT_RGB24);
  for (int y = 0; y < 2; ++y) {
    auto* row = static_cast<std::uint8_t*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < 4; ++x) {
      row[3 * x] = x < 2 ? 255 : 0;
      row[3 * x + 1] = 0;
      row[3 * x + 2] = x < 2 ? 0 : 255;
    }
  }
  std::vector<std::uint8_t> out(4096);
  SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
  IMG_SavePNG_RW(s, rw, 0);
  out.resize(static_cast<std::size_t>(SDL_RWtell(rw)));
  SDL_RWclose(rw);
  SDL_FreeSurface(s);
  return out;
}

// A unit quad in the xy plane facing +z (glTF's front is counter-clockwise): positions,
// normals, texture coordinates and six indices, as one buffer.
std::vector<std::uint8_t> QuadBuffer() {
  const float data[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,  // positions
                        0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1,  // normals
                        0, 1, 1, 1, 1, 0, 0, 0};             // texture coordinates
  const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
  std::vector<std::uint8_t> out(sizeof data + sizeof indices);
  std::memcpy(out.data(), data, sizeof data);
  std::memcpy(out.data() + sizeof data, indices, sizeof indices);
  return out;  // 128 + 12 bytes
}

// A glTF scene: "base" moved up by 1 with the children "arm" (moved right by 1) and "leg",
// both drawing the quad with a textured material. `buffer` and `image` are the JSON of the
// buffer and of the image.
std::string Gltf(const std::string& buffer, const std::string& image, bool imageView) {
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"name":"base","translation":[0,1,0],"children":[1,2]},
         {"name":"arm","translation":[1,0,0],"mesh":0},{"name":"leg","mesh":0}],
"meshes":[{"name":"quad","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},
  "indices":3,"material":0}]}],
"materials":[{"name":"paint","pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1],
  "baseColorTexture":{"index":0}}}],
"textures":[{"source":0}],"images":[)" +
         image + R"(],
"buffers":[)" +
         buffer +
         R"(],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":48},
  {"buffer":0,"byteOffset":96,"byteLength":32},{"buffer":0,"byteOffset":128,"byteLength":12})" +
         (imageView ? R"(,{"buffer":0,"byteOffset":140,"byteLength":PNGSIZE})" : "") + R"(],
"accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
  {"bufferView":1,"componentType":5126,"count":4,"type":"VEC3"},
  {"bufferView":2,"componentType":5126,"count":4,"type":"VEC2"},
  {"bufferView":3,"componentType":5123,"count":6,"type":"SCALAR"}]})";
}

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kvximport-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "model");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Put(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string Put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return Put(name, std::string(bytes.begin(), bytes.end()));
  }
  kvxconv::ImportedModel Import(const std::string& path, const fs::path& output = {},
                                bool allowOutside = false) {
    warnings_.clear();
    kvxconv::ImportOptions options;
    options.outputFolder = output;
    options.allowOutside = allowOutside;
    return kvxconv::ImportModel(path, options, warnings_);
  }
  std::string Warnings() const {
    std::string all;
    for (const auto& w : warnings_) all += w + "\n";
    return all;
  }
  fs::path dir_;
  std::vector<std::string> warnings_;
};

const TKorvane3DObject* Find(const TKorvane3DObject* n, const std::string& name) {
  for (; n; n = n->Next()) {
    if (n->Name() == name) return n;
    if (const TKorvane3DObject* c = Find(n->Child(), name)) return c;
  }
  return nullptr;
}

TEST_F(ImportTest, AConcaveRingIsFilledAsItIsWithEveryTriangleFacingOneWay) {
  // A ring three quarters round: 33 corners outside (radius 2), 33 back inside (radius 1), one
  // polygon of 66 corners, counter-clockwise seen from +z.
  std::string obj;
  const double pi = std::acos(-1.0), sweep = 1.5 * pi;
  for (int i = 0; i < 33; ++i) {
    const double a = sweep * i / 32;
    obj += "v " + std::to_string(2 * std::cos(a)) + " " + std::to_string(2 * std::sin(a)) + " 0\n";
  }
  for (int i = 32; i >= 0; --i) {
    const double a = sweep * i / 32;
    obj += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
  }
  obj += "f";
  for (int i = 1; i <= 66; ++i) obj += " " + std::to_string(i);
  auto model = Import(Put("model/ring.obj", obj + "\n"));
  const Measure m = Measured(model.root.get());
  EXPECT_EQ(m.triangles, 64u);
  // The polygon's own area: 32 trapezoids between the two arcs.
  double area = 0;
  for (int i = 0; i < 32; ++i) area += 0.5 * (4 - 1) * std::sin(sweep / 32);
  EXPECT_NEAR(m.area, area, 1e-3);
  EXPECT_EQ(m.inverted, 0u);
  // z is mirrored, so the front that faced +z faces -z.
  const auto flat = kvxconv::Flatten(std::move(model.root));
  for (const TKorvane3DObject* n = flat.get(); n; n = n->Next())
    for (const auto& v : n->Vertices()) EXPECT_NEAR(v.nz, -1, 1e-5);
}

TEST_F(ImportTest, GltfKeepsItsNodeTreeAndItsPngTextureArrivesAsABmp) {
  const auto png = Png();
  const auto buffer = QuadBuffer();
  Put("model/quad.bin", buffer);
  Put("model/tex.png", png);
  const std::string gltf = Put("model/scene.gltf", Gltf(R"({"uri":"quad.bin","byteLength":140})",
                                                        R"({"uri":"tex.png"})", false));
  // Written into another folder: the converted texture goes there.
  auto model = Import(gltf, dir_ / "out");
  EXPECT_EQ(Warnings(), "");
  EXPECT_EQ(kvxconv::DescribeTree(*model.root),
            "base: 0 vertices, 0 triangles\n"
            "  arm: 4 vertices, 2 triangles, texture tex.bmp\n"
            "  leg: 4 vertices, 2 triangles, texture tex.bmp\n");
  ASSERT_EQ(model.textures.size(), 1u);
  EXPECT_EQ(model.textures[0].name, "tex.bmp");
  TBitmap bitmap;
  TBytesStream bmp(model.textures[0].bytes);
  bitmap.LoadFromStream(bmp);
  ASSERT_EQ(bitmap.Width(), 4);
  EXPECT_EQ(bitmap.ScanLine(0)[2], 255);      // red on the left (B, G, R)
  EXPECT_EQ(bitmap.ScanLine(0)[3 * 3], 255);  // blue on the right

  const Measure m = Measured(model.root.get());
  EXPECT_EQ(m.triangles, 4u);
  EXPECT_NEAR(m.area, 2, 1e-6);
  EXPECT_EQ(m.inverted, 0u);
  // The transforms: arm is at (1, 1) relative to the scene, leg at (0, 1); v is downwards.
  auto flat = kvxconv::Flatten(std::move(model.root));
  const TKorvane3DObject* arm = flat.get();
  ASSERT_EQ(arm->Name(), "arm");
  ASSERT_NE(arm->Next(), nullptr);
  EXPECT_EQ(arm->Next()->Name(), "leg");
  EXPECT_EQ(arm->Next()->Next(), nullptr);
  EXPECT_FLOAT_EQ(arm->Attributes().FMatrix(4, 1), 1);
  EXPECT_FLOAT_EQ(arm->Attributes().FMatrix(4, 2), 1);
  EXPECT_FLOAT_EQ(arm->Next()->Attributes().FMatrix(4, 1), 0);
  for (const auto& v : arm->Vertices()) EXPECT_FLOAT_EQ(v.tv, 1 - v.y);
}

TEST_F(ImportTest, GlbWithItsTextureInsideAndColladaFbxAnd3dsWrittenFromIt) {
  const auto png = Png();
  auto bin = QuadBuffer();
  bin.insert(bin.end(), png.begin(), png.end());
  while (bin.size() % 4) bin.push_back(0);
  std::string json = Gltf(R"({"byteLength":)" + std::to_string(bin.size()) + "}",
                          R"({"bufferView":4,"mimeType":"image/png"})", true);
  json.replace(json.find("PNGSIZE"), 7, std::to_string(png.size()));
  while (json.size() % 4) json += ' ';
  std::vector<std::uint8_t> glb;
  auto word = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) glb.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  word(0x46546C67);
  word(2);
  word(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  word(static_cast<std::uint32_t>(json.size()));
  word(0x4E4F534A);
  glb.insert(glb.end(), json.begin(), json.end());
  word(static_cast<std::uint32_t>(bin.size()));
  word(0x004E4942);
  glb.insert(glb.end(), bin.begin(), bin.end());
  const std::string path = Put("model/scene.glb", glb);
  auto model = Import(path);
  EXPECT_EQ(Warnings(), "");
  ASSERT_EQ(model.textures.size(), 1u);
  const TKorvane3DObject* arm = Find(model.root.get(), "arm");
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(arm->Texture0(), model.textures[0].name);
  EXPECT_EQ(Measured(model.root.get()).triangles, 4u);

  // The same scene as Collada, FBX (text: the library reads its own binary FBX back wrong)
  // and 3DS, written by the import library itself: the same
  // triangles, area and winding, the named nodes, the texture.
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, 0);
  ASSERT_NE(scene, nullptr);
  for (const auto& [format, extension] :
       {std::pair{"collada", "dae"}, std::pair{"fbxa", "fbx"}, std::pair{"3ds", "3ds"}}) {
    SCOPED_TRACE(format);
    Assimp::Exporter exporter;
    const std::string file = (dir_ / "model" / (std::string("scene.") + extension)).string();
    ASSERT_EQ(exporter.Export(scene, format, file), AI_SUCCESS) << exporter.GetErrorString();
    auto written = Import(file);
    const Measure m = Measured(written.root.get());
    EXPECT_EQ(m.triangles, 4u);
    EXPECT_NEAR(m.area, 2, 1e-5);
    EXPECT_EQ(m.inverted, 0u);
    EXPECT_NE(Find(written.root.get(), "arm"), nullptr) << kvxconv::DescribeTree(*written.root);
    EXPECT_NE(Find(written.root.get(), "leg"), nullptr);
    // The texture written out with the scene arrives as a BMP (assimp's 3DS writer keeps none).
    if (std::string(format) != "3ds") {
      const TKorvane3DObject* arm = Find(written.root.get(), "arm");
      ASSERT_NE(arm, nullptr);
      ASSERT_EQ(written.textures.size(), 1u);
      EXPECT_EQ(arm->Texture0(), written.textures[0].name);
    }
  }
}

TEST_F(ImportTest, PlyColoursAreBakedWhenUniformAndStlKeepsItsWinding) {
  const std::string header =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
      "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
  auto uniform = Import(Put("model/u.ply", header + "0 0 0 255 128 0\n1 0 0 255 128 0\n"
                                                    "0 1 0 255 128 0\n3 0 1 2\n"));
  EXPECT_EQ(Warnings(), "");
  auto flat = kvxconv::Flatten(std::move(uniform.root));
  EXPECT_FLOAT_EQ(flat->Attributes().FMaterial.dcvDiffuse.r, 1);
  EXPECT_NEAR(flat->Attributes().FMaterial.dcvDiffuse.g, 128 / 255.0, 1e-6);
  EXPECT_FLOAT_EQ(flat->Attributes().FMaterial.dcvDiffuse.b, 0);
  auto varying = Import(Put("model/v.ply", header + "0 0 0 255 0 0\n1 0 0 0 255 0\n"
                                                    "0 1 0 0 0 255\n3 0 1 2\n"));
  ASSERT_EQ(warnings_.size(), 1u) << Warnings();
  EXPECT_NE(warnings_[0].find("vertex colours vary"), std::string::npos);

  // A tetrahedron with outward normals: four triangles, none inverted, its area.
  const char* stl =
      "solid t\n"
      "facet normal 0 0 -1\nouter loop\nvertex 0 0 0\nvertex 0 1 0\nvertex 1 0 0\nendloop\nendfacet\n"
      "facet normal 0 -1 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\nendloop\nendfacet\n"
      "facet normal -1 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 1\nvertex 0 1 0\nendloop\nendfacet\n"
      "facet normal 1 1 1\nouter loop\nvertex 1 0 0\nvertex 0 1 0\nvertex 0 0 1\nendloop\nendfacet\n"
      "endsolid t\n";
  auto tetra = Import(Put("model/t.stl", stl));
  const Measure m = Measured(tetra.root.get());
  EXPECT_EQ(m.triangles, 4u);
  EXPECT_NEAR(m.area, 1.5 + std::sqrt(3.0) / 2, 1e-5);
  EXPECT_EQ(m.inverted, 0u);
}

TEST_F(ImportTest, SamplesKeepTheirGeometryThroughModelFileAndObj) {
  for (const std::string& obj : kvxconv::WriteSamples((dir_ / "model").string())) {
    SCOPED_TRACE(obj);
    auto first = kvxconv::Flatten(Import(obj).root);
    EXPECT_EQ(Warnings(), "");
    const Measure before = Measured(first.get());
    EXPECT_EQ(before.inverted, 0u);
    TKorvane3DFile file;
    file.SetRoot(std::move(first));
    const std::string kvx = (dir_ / "model" / "model.kvx").string();
    file.SaveFile(kvx);
    file.LoadFile(nullptr, kvx);
    const fs::path back = dir_ / "model" / "back.obj";
    for (const auto& out : kvxconv::ExportModel(*file.Root(), back, dir_ / "model", warnings_))
      Put(fs::relative(out.path, dir_).string(), out.bytes);
    auto second = kvxconv::Flatten(Import(back.string()).root);
    const Measure after = Measured(second.get());
    EXPECT_EQ(before.triangles, after.triangles);
    EXPECT_NEAR(before.area, after.area, before.area * 1e-5);
    EXPECT_EQ(after.inverted, 0u);
    const TKorvane3DObject* a = file.Root();
    const TKorvane3DObject* b = second.get();
    for (; a && b; a = a->Next(), b = b->Next()) {
      EXPECT_EQ(a->Texture0(), b->Texture0());
      EXPECT_EQ(a->Attributes().FAlphaBlend, b->Attributes().FAlphaBlend);
      EXPECT_EQ(a->IndexCount(), b->IndexCount());
      EXPECT_FLOAT_EQ(a->Attributes().FMaterial.dcvDiffuse.r,
                      b->Attributes().FMaterial.dcvDiffuse.r);
      EXPECT_FLOAT_EQ(a->Attributes().FMaterial.dvPower, b->Attributes().FMaterial.dvPower);
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
  }
}

TEST_F(ImportTest, LargeMeshesSplitAtTheRecordLimit) {
  // 70,002 distinct corners in triangles of their own.
  std::string big;
  for (int i = 0; i < 70002; ++i)
    big += "v " + std::to_string(i) + " 0 " + std::to_string(i % 7) + "\n";
  for (int i = 0; i < 70002; i += 3) {
    big += "f " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " " +
           std::to_string(i + 3) + "\n";
  }
  auto flat = kvxconv::Flatten(Import(Put("model/big.obj", big)).root);
  std::size_t vertices = 0, triangles = 0, records = 0;
  for (const TKorvane3DObject* n = flat.get(); n; n = n->Next()) {
    EXPECT_LE(n->VertexCount(), 65535u);
    vertices += n->VertexCount();
    triangles += n->IndexCount() / 3;
    ++records;
  }
  EXPECT_GE(records, 2u);
  EXPECT_EQ(triangles, 70002u / 3);
  EXPECT_GE(vertices, 70002u);
}

// References a model must not follow, and what each gives: a warning that names it, nothing
// of a file that was not read, and the model converted all the same.
TEST_F(ImportTest, CompanionFilesOutsideTheModelsFolderAreNotReadNorShown) {
  const std::string secret = Put("secret", "root:SECRET:20228:0:99999:7:::\n");
  Put("outside.mtl", "newmtl red\nKd 1 0 0\nSECRET line\n");
  Put("outside.bmp", std::string("BM") + std::string(60, '\0'));
  {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 2);
    bitmap.SaveToFile((dir_ / "model" / "tex.bmp").string());
  }
  fs::create_symlink(dir_ / "outside.mtl", dir_ / "model" / "link.mtl");
  ASSERT_EQ(::mkfifo((dir_ / "model" / "fifo.mtl").c_str(), 0600), 0);
  Put("model/uses.mtl", "newmtl red\nKd 1 0 0\nmap_Kd TEXTURE\n");
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
  struct Case {
    std::string mtllib, texture;  // the library named, and the texture that library names
    const char* warning;          // in the warnings; empty: none at all
    std::string stored;           // the record's texture name
  };
  const Case cases[] = {
      {"../outside.mtl", "", "outside the model's folder", ""},
      {(dir_ / "outside.mtl").string(), "", "is not read", ""},
      {"link.mtl", "", "outside the model's folder", ""},
      {"/dev/zero", "", "is not read", ""},
      {"fifo.mtl", "", "not a regular file", ""},
      {"uses.mtl", "../outside.bmp", "outside the model's folder", ""},
      {"uses.mtl", (dir_ / "outside.bmp").string(), "outside the model's folder", ""},
      {"uses.mtl", "missing.png", "'missing.png' is not read: No such file", ""},
      {"uses.mtl", ".\\tex.bmp", "", "tex.bmp"},
      {"uses.mtl", (dir_ / "model" / "tex.bmp").string(), "", "tex.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mtllib + " " + c.texture);
    std::string mtl = "newmtl red\nKd 1 0 0\nmap_Kd " + c.texture + "\n";
    Put("model/uses.mtl", c.texture.empty() ? "newmtl red\nKd 1 0 0\n" : mtl);
    auto model = Import(Put("model/m.obj", "mtllib " + c.mtllib + "\n" + triangle));
    const std::string all = Warnings();
    if (*c.warning) {
      EXPECT_NE(all.find(c.warning), std::string::npos) << all;
    } else {
      EXPECT_EQ(all, "");
    }
    EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
    auto flat = kvxconv::Flatten(std::move(model.root));
    EXPECT_EQ(flat->Texture0(), c.stored);
    EXPECT_TRUE(model.textures.empty());
  }
  // Read when the user says so.
  auto allowed = Import(Put("model/m.obj", "mtllib ../outside.mtl\n" + triangle), {}, true);
  EXPECT_FLOAT_EQ(kvxconv::Flatten(std::move(allowed.root))->Attributes().FMaterial.dcvDiffuse.g,
                  0);
  // A model that is no model, or a link to one: refused without a word of its content.
  fs::create_symlink(secret, dir_ / "model" / "evil.obj");
  for (const std::string& path : {(dir_ / "model" / "evil.obj").string(), secret}) {
    try {
      Import(path);
      ADD_FAILURE() << path << " converted";
    } catch (const kvxconv::ConvertError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("cannot read " + path + ": ", 0), 0u) << e.what();
      EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
    }
  }
  // Bounded: headers that announce more than their file holds, and a PLY header that never
  // ends, are refused before the import library sees them.
  const std::string ply =
      "ply\nformat FORMAT 1.0\nelement vertex 2000000000\nproperty float x\nproperty float y\n"
      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
  struct Refused {
    std::string name, text, message;
  };
  const Refused refused[] = {
      {"model/a.ply", ply.substr(0, ply.find("FORMAT")) + "ascii" + ply.substr(ply.find(" 1.0")),
       "announces 2000000000 vertex elements"},
      {"model/b.ply",
       ply.substr(0, ply.find("FORMAT")) + "binary_little_endian" + ply.substr(ply.find(" 1.0")) +
           std::string(48, '\0'),
       "announces 2000000000 vertex elements"},
      {"model/c.ply", "ply\nformat ascii 1.0\nelement vertex 3\n9end_header\n0 0 0\n",
       "a PLY header without end_header"},
      {"model/d.off", "OFF\n2000000000 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
       "announces 2000000000 vertices and 1 faces"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    try {
      Import(Put(r.name, r.text));
      ADD_FAILURE() << "converted";
    } catch (const kvxconv::ConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
  // A file past the cap is refused before it is read (a sparse file costs nothing).
  const fs::path huge = dir_ / "model" / "huge.obj";
  Put("model/huge.obj", triangle);
  fs::resize_file(huge, kvxconv::kMaxFileBytes + 1);
  try {
    Import(huge.string());
    ADD_FAILURE() << "converted";
  } catch (const kvxconv::ConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("files of at most 1024 MiB are read"), std::string::npos)
        << e.what();
  }
}

TEST_F(ImportTest, NoNameWritesALineOfItsOwnIntoAnObj) {
  auto root = std::make_unique<TKorvane3DObject>();
  root->SetName("a\nv 9 9 9\rf 1 1 1");
  std::vector<TKorvane3DVertex> v(3);
  v[1].x = 1;
  v[2].y = 1;
  root->SetMesh(v, {0, 1, 2});
  root->SetTexture0("t\nmap_Kd x.bmp");
  root->Attributes().FMatrix = TKorvane3DMatrix::Identity();
  const auto files =
      kvxconv::ExportModel(*root, dir_ / "model" / "n.obj", dir_ / "model", warnings_);
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) {
    const std::string text(f.bytes.begin(), f.bytes.end());
    EXPECT_EQ(text.find("\nv 9 9 9"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nf 1 1 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nmap_Kd x.bmp"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
  }
  EXPECT_NE(Warnings().find("is not kept"), std::string::npos) << Warnings();
}

}  // namespace
