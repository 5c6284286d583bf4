// Model files and their object trees. A model file (KorvaneX) is a chain of object records, each
// one mesh (an indexed triangle list of TKorvane3DVertex) with its transform, material, two
// texture names and render flags; TKorvane3DFile loads such a file (a "KORVANEX" program resource
// of that name first, else the file) into a chain of TKorvane3DObject nodes and saves it back.
// A node may also have children (built by a program, never stored in a file); TKorvane3D's model
// table renders trees by name (kv3d_objects.cpp).
//
// Record layout (little-endian, n vertices, m indices): name (32 bytes), the attribute block
// (336 bytes, kept byte for byte), n (4), n × 32 bytes of vertices, m (4), m × 2 bytes of
// indices, continuation (4; non-zero when another record follows). Name fields are Shift_JIS in
// the file and UTF-8 in the program.
//
// Thread contract: a tree belongs to the thread that owns the 3D component rendering it; nothing
// here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/3d/kv3dmath.h"
#include "korvane/dx/d3d/d3d.h"

class TStream;

namespace Korvane3DSystem {

class TKorvane3D;

// The 336 bytes of a record from its offset 32 to 367, in file order. The reserved parts are
// carried unchanged.
struct TKorvane3DAttributes {
  std::uint8_t Reserved0[4];
  std::uint8_t FEnvironmentMap;  // non-zero: texture coordinates from the normals (sphere map)
  std::uint8_t Reserved1[2];
  std::uint8_t FFlat;          // non-zero: flat shading
  std::uint8_t FAlphaBlend;    // TAlphaBlendEffect
  std::uint8_t FMultiTexture;  // TMultiTextureEffect
  char FTexture0[32];          // Shift_JIS, zero-terminated; first byte 0 for none
  char FTexture1[32];
  std::uint8_t Reserved2[2];
  kvd3d::D3DMATERIAL7 FMaterial;
  TKorvane3DMatrix FMatrix;  // the node's transform relative to its parent
  std::uint8_t Reserved3[128];
};
static_assert(sizeof(TKorvane3DAttributes) == 336);
static_assert(offsetof(TKorvane3DAttributes, FTexture0) == 42 - 32);
static_assert(offsetof(TKorvane3DAttributes, FMaterial) == 108 - 32);
static_assert(offsetof(TKorvane3DAttributes, FMatrix) == 176 - 32);

// Size of a record holding n vertices and m indices.
constexpr std::uint64_t RecordSize(std::uint64_t n, std::uint64_t m) {
  return 380 + 32 * n + 2 * m;
}

class TKorvane3DObject {
 public:
  // An empty node: no siblings, children or geometry; name, textures and every attribute byte 0.
  TKorvane3DObject();
  // Frees the arrays, then the sibling chain, then the children (iteratively along chains).
  ~TKorvane3DObject();
  TKorvane3DObject(const TKorvane3DObject&) = delete;
  TKorvane3DObject& operator=(const TKorvane3DObject&) = delete;

  // Appends `node` at the end of this node's sibling chain.
  void AddNext(std::unique_ptr<TKorvane3DObject> node);
  // Makes `node` the first child, or appends it to the first child's sibling chain.
  void AddChild(std::unique_ptr<TKorvane3DObject> node);

  // Draws this node, its children and its following siblings (kv3d_objects.cpp).
  void Render(TKorvane3D& device);

  // Reads one record into this node and, while the continuation says so, the following records
  // into new nodes appended with AddNext. The records are checked before anything is kept: a
  // record that announces more bytes than the stream holds, an index count that is not a
  // multiple of 3 or an index at or above the vertex count raises EKv3DFile with the load
  // message and `sourceName`, leaving this node and the stream's owner's tree as they were.
  // Then each texture a record names is created in `device`'s texture table (errors discarded;
  // no device: none are created).
  void Load(TKorvane3D* device, TStream& stream, const std::string& sourceName = {});
  // Writes this node and its sibling chain as records. A short write raises EKv3DFile with the
  // save message.
  void Save(TStream& stream) const;

  // The name and texture names in UTF-8. Bytes that are not Shift_JIS show as '?'.
  std::string Name() const;
  std::string Texture0() const;
  std::string Texture1() const;
  // Set from UTF-8; more than 31 bytes of Shift_JIS, or text without a Shift_JIS form, raises
  // EKv3DFile with the save message and the text.
  void SetName(const std::string& name);
  void SetTexture0(const std::string& name);
  void SetTexture1(const std::string& name);

  const TKorvane3DAttributes& Attributes() const { return FAttributes; }
  TKorvane3DAttributes& Attributes() { return FAttributes; }

  const std::vector<TKorvane3DVertex>& Vertices() const { return FVertices; }
  const std::vector<std::uint16_t>& Indices() const { return FIndices; }
  std::uint32_t VertexCount() const { return static_cast<std::uint32_t>(FVertices.size()); }
  std::uint32_t IndexCount() const { return static_cast<std::uint32_t>(FIndices.size()); }
  // Replaces the mesh. An index count that is not a multiple of 3, an index at or above the
  // vertex count or more vertices than 16-bit indices reach raise std::invalid_argument.
  void SetMesh(std::vector<TKorvane3DVertex> vertices, std::vector<std::uint16_t> indices);

  TKorvane3DObject* Next() const { return FNext.get(); }
  TKorvane3DObject* Child() const { return FChild.get(); }

 private:
  // Draws this node alone and then its children, with the parent's world matrix saved around it.
  void RenderNode(TKorvane3D& device);

  std::unique_ptr<TKorvane3DObject> FNext;
  std::unique_ptr<TKorvane3DObject> FChild;
  char FName[32];
  std::vector<TKorvane3DVertex> FVertices;
  std::vector<std::uint16_t> FIndices;
  TKorvane3DAttributes FAttributes;
};

class TKorvane3DFile {
 public:
  TKorvane3DFile() = default;
  TKorvane3DFile(const TKorvane3DFile&) = delete;
  TKorvane3DFile& operator=(const TKorvane3DFile&) = delete;

  // Replaces the content with the records of the "KORVANEX" resource `fileName`, else the file.
  // Not found: EKv3DFile "KorvaneXの読み込みに失敗しました。\nファイル名：" + fileName, the root
  // then an empty node. A damaged source raises the same message and leaves no root. FileName()
  // is the name only after a load that succeeded.
  void LoadFile(TKorvane3D* device, const std::string& fileName);
  // Writes the root's chain to the file `fileName`: to a temporary file in the same folder,
  // renamed over `fileName` once complete. A file object without a root, a file that cannot be
  // created or a short write raise EKv3DFile "KorvaneXの保存に失敗しました。\nファイル名：" +
  // fileName, and a previous file of that name stays as it was; without a root no file is touched.
  void SaveFile(const std::string& fileName) const;

  // Draws the whole model with depth testing on (kv3d_objects.cpp).
  void Render(TKorvane3D& device);
  // The first node of the root's sibling chain whose name equals `name` without regard to the
  // case of Latin letters; children are not searched. None when nothing matches.
  TKorvane3DObject* FindObject(const std::string& name) const;

  TKorvane3DObject* Root() const { return FRoot.get(); }
  // Takes a tree built by a program (the file name stays as it is).
  void SetRoot(std::unique_ptr<TKorvane3DObject> root) { FRoot = std::move(root); }
  const std::string& FileName() const { return FFileName; }

 private:
  std::unique_ptr<TKorvane3DObject> FRoot;
  std::string FFileName;
};

}  // namespace Korvane3DSystem
