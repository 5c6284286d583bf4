// Models of every format the import library reads (glTF and GLB, FBX, Collada, OBJ with its MTL,
// PLY, STL, 3DS …) as trees of model records, through one path.
//
// The import library triangulates (concave polygons included), computes normals where the file
// has none, joins identical vertices and splits meshes at 65,535 vertices. Turning the model
// left-handed (z mirrored, texture v downwards, clockwise fronts) is done here: the library's
// own step computes missing normals before it turns the faces, so they would face backwards. Each
// node of the file becomes a node of the tree (children with AddChild, its transform as the
// record's matrix); a node's first mesh is the node's own geometry, further meshes are children of
// it. Materials give diffuse, ambient (the diffuse colour when the file has none), specular,
// emissive, power and opacity (below 1: the record is translucent). Vertex colours that are the
// same over a mesh are multiplied into its material; varying ones are warned about once per mesh.
//
// Companion files (material libraries, buffers, textures) are read only from the model's folder
// and below, after links are resolved, unless `allowOutside`; a reference elsewhere is a warning
// naming it, and nothing of a file that was not read is ever shown. Every file read is capped
// (kMaxFileBytes) and so are the counts of the model (kMaxVertices, kMaxTriangles).
//
// Textures: a BMP inside the output's folder is named by its path relative to that folder; any
// other texture (PNG, JPEG, TGA, a BMP elsewhere, one embedded in the file) becomes a BMP to be
// written beside the output, named so. A texture that cannot be found or read is a warning
// naming it, and the record has none.
//
// Thread contract: none; plain functions on the caller's data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvane/3d/kv3dobj.h"

namespace kvxconv {

inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxVertices = std::uint64_t{1} << 26;
inline constexpr std::uint64_t kMaxTriangles = std::uint64_t{1} << 26;

struct ImportOptions {
  // Where the model file will be: texture names are relative to it and converted textures are
  // written there. Empty: the model's own folder.
  std::filesystem::path outputFolder;
  bool allowOutside = false;
};

// A BMP to be written into the output's folder under `name` (relative to it).
struct TextureFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::string source;  // the reference in the model, for messages
};

struct ImportedModel {
  std::unique_ptr<Korvane3DSystem::TKorvane3DObject> root;
  std::vector<TextureFile> textures;
};

// Reads the model `path`. Warnings (what is not kept, references refused or missing) are
// appended to `warnings`. Raises ConvertError ("cannot read PATH: reason") when nothing can be
// converted.
ImportedModel ImportModel(const std::string& path, const ImportOptions& options,
                          std::vector<std::string>& warnings);

// The tree as the flat chain a model file holds: every node with geometry, in tree order, its
// matrix the product of its own and its ancestors'. Nodes without geometry pass their transform
// on and are dropped; a tree without any geometry keeps its root alone.
std::unique_ptr<Korvane3DSystem::TKorvane3DObject> Flatten(
    std::unique_ptr<Korvane3DSystem::TKorvane3DObject> tree);

// The pixels of an image file (BMP, PNG, JPEG, TGA, GIF …; `hint` is its extension, which TGA
// needs) as a 24-bit BMP; empty when it cannot be decoded.
std::vector<std::uint8_t> ImageToBmp(const std::uint8_t* data, std::size_t size,
                                     const std::string& hint);

}  // namespace kvxconv
