/*
 * Walks a model tree depth first and streams it out as OBJ text and MTL text in step. WriteObj
 * opens both files, runs one Writer over the root and its siblings, and checks the streams at the
 * end. Writer::Node emits a material, then vertices and faces, then descends into the children
 * with the matrix it has just computed. The running vertex total and material number live in
 * Writer, so one Writer must serve the whole chain.
 */
#include "tools/kvxconv/objmodel.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace kvxconv {

using Korvane3DSystem::TKorvane3DAttributes;
using Korvane3DSystem::TKorvane3DObject;
using Korvane3DSystem::TKorvane3DVertex;

namespace {

// Computes a × b for row-major matrices that act on row vectors, so `a` is applied first. `out`
// must not overlap `a` or `b`, since its elements are written while those are still being read.
void Multiply(float out[16], const float a[16], const float b[16]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double{a[r * 4 + k]} * b[k * 4 + c];
      out[r * 4 + c] = static_cast<float>(s);
    }
}

struct Writer {
  std::ostream& obj;
  std::ostream& mtl;
  std::vector<std::string>& warnings;
  std::size_t written = 0;  // vertices so far (OBJ indices are global)
  int count = 0;

  void Node(const TKorvane3DObject& node, const float parent[16]) {
    const TKorvane3DAttributes& a = node.Attributes();
    float world[16];
    Multiply(world, a.FMatrix.m, parent);
    // The number keeps material names distinct even when two nodes share a name; it also stands in
    // for an empty node name.
    const std::string mat = "m" + std::to_string(count++);
    std::string name = FitName(node.Name());
    if (name.empty()) name = mat;
    if (a.FTexture1[0])
      warnings.push_back(name + ": the stage-1 texture " + node.Texture1() + " is not kept");
    if (a.FEnvironmentMap) warnings.push_back(name + ": sphere mapping is not kept");
    if (a.FFlat) warnings.push_back(name + ": flat shading is not kept");
    if (a.FMultiTexture) warnings.push_back(name + ": the multi-texture effect is not kept");
    if (a.FAlphaBlend > 1)
      warnings.push_back(name + ": the blend effect is kept as plain translucency");

    const kvd3d::D3DMATERIAL7& m = a.FMaterial;
    auto colour = [&](const char* key, const kvd3d::D3DCOLORVALUE& c) {
      mtl << key << ' ' << c.r << ' ' << c.g << ' ' << c.b << "\n";
    };
    mtl << "newmtl " << mat << "\n";
    colour("Kd", m.dcvDiffuse);
    colour("Ka", m.dcvAmbient);
    colour("Ks", m.dcvSpecular);
    colour("Ke", m.dcvEmissive);
    mtl << "Ns " << m.dvPower << "\n";
    // Diffuse alpha counts only when blending is on; with FAlphaBlend 0 the material is opaque
    // whatever the alpha.
    mtl << "d " << (a.FAlphaBlend ? m.dcvDiffuse.a : 1.0f) << "\n";
    if (a.FTexture0[0]) mtl << "map_Kd " << FitName(node.Texture0()) << "\n";
    mtl << "\n";

    obj << "o " << name << "\nusemtl " << mat << "\n";
    for (const TKorvane3DVertex& v : node.Vertices()) {
      const float p[3] = {v.x, v.y, v.z}, n[3] = {v.nx, v.ny, v.nz};
      float wp[3], wn[3];
      for (int c = 0; c < 3; ++c) {
        wp[c] = static_cast<float>(double{p[0]} * world[c] + double{p[1]} * world[4 + c] +
                                   double{p[2]} * world[8 + c] + world[12 + c]);
        wn[c] = static_cast<float>(double{n[0]} * world[c] + double{n[1]} * world[4 + c] +
                                   double{n[2]} * world[8 + c]);
      }
      obj << "v " << wp[0] << ' ' << wp[1] << ' ' << -wp[2] << "\n";
      obj << "vt " << v.tu << ' ' << 1 - v.tv << "\n";
      obj << "vn " << wn[0] << ' ' << wn[1] << ' ' << -wn[2] << "\n";
    }
    const auto& idx = node.Indices();
    for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
      obj << 'f';
      for (const int k : {0, 2, 1}) {  // back to counter-clockwise
        // Indices are local to the node and start at 0, OBJ's at 1 across the whole file: with 4
        // vertices written before, triangle 0, 1, 2 becomes 5, 7, 6.
        const std::size_t g = written + idx[i + k] + 1;
        obj << ' ' << g << '/' << g << '/' << g;
      }
      obj << "\n";
    }
    // Raised only after this node's faces, and before the children, whose vertices follow these in
    // the file.
    written += node.Vertices().size();
    for (const TKorvane3DObject* c = node.Child(); c; c = c->Next()) Node(*c, world);
  }
};

}  // namespace

void WriteObj(const TKorvane3DObject& root, const std::string& objPath, const std::string& mtlPath,
              std::vector<std::string>& warnings) {
  std::ofstream obj(objPath), mtl(mtlPath);
  if (!obj) throw ConvertError(objPath + ": " + std::strerror(errno));
  if (!mtl) throw ConvertError(mtlPath + ": " + std::strerror(errno));
  obj.precision(9);
  mtl.precision(9);
  obj << "# written by kvxconv\nmtllib " << std::filesystem::path(mtlPath).filename().string()
      << "\n";
  Writer w{obj, mtl, warnings};
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (const TKorvane3DObject* n = &root; n; n = n->Next()) w.Node(*n, identity);
  obj.flush();
  mtl.flush();
  if (!obj) throw ConvertError(objPath + ": write failed");
  if (!mtl) throw ConvertError(mtlPath + ": write failed");
}

}  // namespace kvxconv
