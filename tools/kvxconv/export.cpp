/*
 * Turns a chain of records into an Assimp scene, lets the Assimp exporter encode it, and hands the
 * resulting files back as bytes. ExportModel drives this: SceneBuilder walks the records and
 * collects nodes, meshes, materials and textures, and CaptureIO catches whatever the exporter
 * writes. Nodes name meshes, meshes name materials and materials name embedded textures by
 * position, so the order in which the builder's vectors grow matters. The scene takes ownership of
 * the collected parts once the walk is over. A texture that cannot be used costs a warning,
 * whereas a model without triangles or a failed export raises ConvertError.
 */
#include "tools/kvxconv/export.h"

#include <SDL2/SDL_image.h>

#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/Exporter.hpp>
#include <assimp/IOSystem.hpp>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "tools/kvxconv/memory_stream.h"

namespace kvxconv {

using Korvane3DSystem::TKorvane3DAttributes;
using Korvane3DSystem::TKorvane3DMatrix;
using Korvane3DSystem::TKorvane3DObject;
using Korvane3DSystem::TKorvane3DVertex;
namespace fs = std::filesystem;

namespace {

// What the exporter writes, kept in memory until the caller writes the files.
class CaptureIO : public Assimp::IOSystem {
 public:
  // Answers from the captured files alone, so a file on disk under the same name has no influence
  // on the export.
  bool Exists(const char* file) const override { return files_.count(file) != 0; }
  char getOsSeparator() const override { return '/'; }
  // Reading is refused with null. Entries of a std::map keep their address when others are added,
  // so the exporter can have the OBJ and its material library open at the same time.
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (!std::strchr(mode, 'w')) return nullptr;
    // The exporter owns what Open returns until it calls Close.
    return MemoryStream::Writing(files_[file]).release();
  }
  // The unique_ptr takes the stream back from the exporter and deletes it at the closing brace.
  void Close(Assimp::IOStream* file) override { std::unique_ptr<Assimp::IOStream> owned(file); }
  std::map<std::string, std::vector<std::uint8_t>>& Files() { return files_; }

 private:
  std::map<std::string, std::vector<std::uint8_t>> files_;
};

// The inverse of the importer's matrix conversion: transposed and mirrored in z.
aiMatrix4x4 ToAssimp(const TKorvane3DMatrix& m) {
  aiMatrix4x4 r;
  // Relies on aiMatrix4x4 being sixteen floats in a row, starting at a1 and stored row by row.
  float* a = &r.a1;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      // Entries that mix z with another axis are negated, while the z-z entry is mirrored twice
      // and keeps its sign. A z translation of 5 at m[14] (row 3, column 2) lands in a[11] as -5.
      const float sign = (row == 2) != (col == 2) ? -1.0f : 1.0f;
      a[col * 4 + row] = sign * m.m[row * 4 + col];
    }
  return r;
}

// Raw arrays handed to the scene, which frees them.
template <class T>
T* Array(std::size_t n) {
  // The elements start zeroed, so pointer arrays hold nulls until filled. Allocation with new[]
  // matches the delete[] in Assimp's destructors.
  return std::make_unique<T[]>(n).release();
}

// Expects scan lines of three bytes per pixel in blue, green, red order. An empty result means
// failure, and Texture then warns and drops the reference.
std::vector<std::uint8_t> Png(const TBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
      SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_BGR24), SDL_FreeSurface);
  if (!surface) return {};
  for (int y = 0; y < h; ++y) {
    // Copied row by row because the surface may pad its rows, making the pitch larger than 3 * w.
    std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch,
                bitmap.ScanLine(y), std::size_t(w) * 3);
  }
  // The memory stream cannot grow, so room is set aside beforehand: a 100 x 100 picture gets 40000
  // + 65536 = 105536 bytes, trimmed to the real size afterwards.
  std::vector<std::uint8_t> out(std::size_t(w) * h * 4 + 65536);
  SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
  // The final 0 keeps the stream open, because its position is read next to learn how many bytes
  // were written.
  const bool ok = IMG_SavePNG_RW(surface.get(), rw, 0) == 0;
  const Sint64 size = SDL_RWtell(rw);
  SDL_RWclose(rw);
  if (!ok || size <= 0) return {};
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// Good for one Build, which moves the collected parts into the scene. Copies is filled during that
// walk, so it is read afterwards. The warnings vector belongs to the caller and must outlive the
// builder.
class SceneBuilder {
 public:
  SceneBuilder(const fs::path& textureFolder, bool embed, std::vector<std::string>& warnings)
      : textureFolder_(textureFolder), embed_(embed), warnings_(warnings) {
    std::error_code ec;
    realFolder_ = fs::weakly_canonical(fs::absolute(textureFolder, ec), ec);
  }

  std::unique_ptr<aiScene> Build(const TKorvane3DObject& root) {
    auto scene = std::make_unique<aiScene>();
    // A scene has a single root while a chain may have several top records, so they all hang below
    // this added node.
    auto top = std::make_unique<aiNode>("model");
    std::vector<aiNode*> children;
    for (const TKorvane3DObject* n = &root; n; n = n->Next())
      children.push_back(Node(*n, top.get()));
    Attach(*top, children);
    scene->mRootNode = top.release();
    scene->mNumMeshes = static_cast<unsigned>(meshes_.size());
    scene->mMeshes = Array<aiMesh*>(meshes_.size());
    // Each release passes ownership to the scene, whose destructor frees the meshes.
    for (std::size_t i = 0; i < meshes_.size(); ++i) scene->mMeshes[i] = meshes_[i].release();
    scene->mNumMaterials = static_cast<unsigned>(materials_.size());
    scene->mMaterials = Array<aiMaterial*>(materials_.size());
    for (std::size_t i = 0; i < materials_.size(); ++i)
      scene->mMaterials[i] = materials_[i].release();
    if (!textures_.empty()) {
      scene->mNumTextures = static_cast<unsigned>(textures_.size());
      scene->mTextures = Array<aiTexture*>(textures_.size());
      for (std::size_t i = 0; i < textures_.size(); ++i)
        scene->mTextures[i] = textures_[i].release();
    }
    return scene;
  }

  // BMP files to copy beside an OBJ: texture name → bytes.
  const std::map<std::string, std::vector<std::uint8_t>>& Copies() const { return copies_; }

 private:
  // Hands the children over to the parent, which frees them with itself. With no children the
  // array stays null and the count 0.
  static void Attach(aiNode& parent, const std::vector<aiNode*>& children) {
    if (children.empty()) return;
    parent.mNumChildren = static_cast<unsigned>(children.size());
    parent.mChildren = Array<aiNode*>(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
      parent.mChildren[i] = children[i];
      children[i]->mParent = &parent;
    }
  }

  // Walks depth first. The returned node belongs to nobody until the caller passes it to Attach.
  aiNode* Node(const TKorvane3DObject& record, aiNode* parent) {
    const std::string name =
        FitName(record.Name()).empty() ? "object" + std::to_string(count_) : FitName(record.Name());
    ++count_;
    auto node = std::make_unique<aiNode>(name);
    node->mParent = parent;
    node->mTransformation = ToAssimp(record.Attributes().FMatrix);
    Unkept(record, name);
    // A record without triangles still becomes a node, since its matrix applies to the children
    // below it.
    if (record.IndexCount() > 0) {
      node->mNumMeshes = 1;
      node->mMeshes = Array<unsigned>(1);
      node->mMeshes[0] = static_cast<unsigned>(meshes_.size());
      // Mesh has to run before Material: it takes materials_.size() as its material index, which
      // is the slot the next line fills. Both vectors grow together, so mesh 2 uses material 2.
      meshes_.push_back(Mesh(record, name));
      materials_.push_back(Material(record, name));
    }
    std::vector<aiNode*> children;
    for (const TKorvane3DObject* c = record.Child(); c; c = c->Next())
      children.push_back(Node(*c, node.get()));
    Attach(*node, children);
    return node.release();
  }

  // Only reports; the record is exported all the same, without these effects.
  void Unkept(const TKorvane3DObject& record, const std::string& name) {
    const TKorvane3DAttributes& a = record.Attributes();
    const std::string quoted = Quoted(name);
    if (a.FTexture1[0]) warnings_.push_back(quoted + ": the stage-1 texture is not kept");
    if (a.FEnvironmentMap) warnings_.push_back(quoted + ": sphere mapping is not kept");
    if (a.FFlat) warnings_.push_back(quoted + ": flat shading is not kept");
    if (a.FMultiTexture) warnings_.push_back(quoted + ": the multi-texture effect is not kept");
    if (a.FAlphaBlend > 1)
      warnings_.push_back(quoted + ": the blend effect is kept as plain translucency");
  }

  std::unique_ptr<aiMesh> Mesh(const TKorvane3DObject& record, const std::string& name) {
    auto mesh = std::make_unique<aiMesh>();
    mesh->mName = name;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mMaterialIndex = static_cast<unsigned>(materials_.size());
    const auto& vertices = record.Vertices();
    const std::size_t n = vertices.size();
    mesh->mNumVertices = static_cast<unsigned>(n);
    mesh->mVertices = Array<aiVector3D>(n);
    mesh->mNormals = Array<aiVector3D>(n);
    mesh->mTextureCoords[0] = Array<aiVector3D>(n);
    mesh->mNumUVComponents[0] = 2;
    for (std::size_t i = 0; i < n; ++i) {
      const TKorvane3DVertex& v = vertices[i];
      // The same mirroring in z as in ToAssimp; positions, normals and matrices have to agree, or
      // the parts would be placed wrongly.
      mesh->mVertices[i] = aiVector3D(v.x, v.y, -v.z);
      mesh->mNormals[i] = aiVector3D(v.nx, v.ny, -v.nz);
      mesh->mTextureCoords[0][i] = aiVector3D(v.tu, 1 - v.tv, 0);
    }
    const auto& indices = record.Indices();
    // An incomplete triangle at the end is dropped: 7 indices give 2 faces.
    const std::size_t faces = indices.size() / 3;
    mesh->mNumFaces = static_cast<unsigned>(faces);
    mesh->mFaces = Array<aiFace>(faces);
    for (std::size_t f = 0; f < faces; ++f) {
      aiFace& face = mesh->mFaces[f];
      face.mNumIndices = 3;
      face.mIndices = Array<unsigned>(3);
      // Clockwise fronts back to counter-clockwise ones.
      face.mIndices[0] = indices[3 * f];
      // Mirroring z reverses the winding of a triangle, so the last two corners change places: 0,
      // 1, 2 becomes 0, 2, 1.
      face.mIndices[1] = indices[3 * f + 2];
      face.mIndices[2] = indices[3 * f + 1];
    }
    return mesh;
  }

  std::unique_ptr<aiMaterial> Material(const TKorvane3DObject& record, const std::string& name) {
    auto m = std::make_unique<aiMaterial>();
    // Named by position, "m0", "m1" and so on, so records that share a name still get distinct
    // materials.
    const aiString materialName("m" + std::to_string(materials_.size()));
    m->AddProperty(&materialName, AI_MATKEY_NAME);
    const kvd3d::D3DMATERIAL7& d = record.Attributes().FMaterial;
    auto colour = [&](const kvd3d::D3DCOLORVALUE& c, const char* key, unsigned type,
                      unsigned index) {
      // Alpha is fixed at 1 here because translucency travels separately as the opacity property.
      const aiColor4D value(c.r, c.g, c.b, 1);
      m->AddProperty(&value, 1, key, type, index);
    };
    colour(d.dcvDiffuse, AI_MATKEY_COLOR_DIFFUSE);
    // The diffuse colour is stored a second time as base colour, the term of glTF's
    // metallic-roughness materials.
    colour(d.dcvDiffuse, AI_MATKEY_BASE_COLOR);
    colour(d.dcvAmbient, AI_MATKEY_COLOR_AMBIENT);
    colour(d.dcvSpecular, AI_MATKEY_COLOR_SPECULAR);
    colour(d.dcvEmissive, AI_MATKEY_COLOR_EMISSIVE);
    const float power = d.dvPower;
    m->AddProperty(&power, 1, AI_MATKEY_SHININESS);
    // Alpha counts only when the record blends. A diffuse alpha of 0.5 with FAlphaBlend at 0 is
    // exported as opacity 1.
    const float opacity = record.Attributes().FAlphaBlend ? d.dcvDiffuse.a : 1.0f;
    m->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
    const std::string texture = record.Texture0();
    if (!texture.empty()) {
      const std::string reference = Texture(texture, name);
      if (!reference.empty()) {
        const aiString path(reference);
        m->AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
        m->AddProperty(&path, AI_MATKEY_TEXTURE(aiTextureType_BASE_COLOR, 0));
      }
    }
    return m;
  }

  // What the material names for the texture `name`: "*N" for one held inside, else the name.
  std::string Texture(const std::string& name, const std::string& record) {
    // Failures are remembered too, as empty references, so a texture shared by many records is
    // read once and warned about once.
    if (auto it = references_.find(name); it != references_.end()) return it->second;
    // The empty entry is made before any check. Returns that leave it empty thereby record the
    // failure, and the map keeps the reference valid meanwhile.
    std::string& reference = references_[name];
    const fs::path relative = fs::path(name).lexically_normal();
    std::string why;
    std::vector<std::uint8_t> bytes;
    // Judged on the name alone, before the disk is touched. Two dots anywhere are refused, even
    // inside a file name, and so is a name that FitName would alter.
    if (relative.is_absolute() || name.find("..") != std::string::npos || FitName(name) != name) {
      why = "not a name relative to the model's folder";
    } else {
      std::error_code ec;
      // Links are resolved first, so a link inside the folder is judged by the file it leads to.
      const fs::path real = fs::weakly_canonical(textureFolder_ / relative, ec);
      why = kvplatform::FileProblem(real.string());
      // The added slash keeps a neighbour apart: with the folder /models/a, the file
      // /models/ab/x.bmp does not match.
      if (why.empty() && real.string().rfind(realFolder_.string() + "/", 0) != 0) {
        why = "outside the model's folder";
      }
      if (why.empty()) {
        std::ifstream in(real, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
    TBitmap bitmap;
    if (why.empty()) {
      try {
        // Decoded even when the file is only to be copied, to establish that the texture loader
        // can read it. The bitmap itself is used only for embedding.
        TBytesStream stream(bytes);
        bitmap.LoadFromStream(stream);
      } catch (const std::exception&) {
        why = "not a BMP file the texture loader reads";
      }
    }
    if (!why.empty()) {
      warnings_.push_back("texture " + Quoted(name) + " of " + Quoted(record) +
                          " is not kept: " + why);
      return reference;
    }
    if (embed_) {
      std::vector<std::uint8_t> png = Png(bitmap);
      if (png.empty()) {
        warnings_.push_back("texture " + Quoted(name) + " cannot be turned into PNG; not kept");
        return reference;
      }
      auto texture = std::make_unique<aiTexture>();
      // In Assimp a height of 0 marks a compressed picture, and the width then holds its length in
      // bytes.
      texture->mWidth = static_cast<unsigned>(png.size());
      texture->mHeight = 0;
      std::strcpy(texture->achFormatHint, "png");
      texture->mFilename = aiString(fs::path(name).stem().string() + ".png");
      // The storage is counted in texels of four bytes, rounded up: 10 bytes need (10 + 3) / 4 = 3
      // texels.
      texture->pcData = Array<aiTexel>((png.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel));
      std::memcpy(texture->pcData, png.data(), png.size());
      // Taken before the push, so the first embedded texture is "*0", its index in the scene.
      reference = "*" + std::to_string(textures_.size());
      textures_.push_back(std::move(texture));
    } else {
      reference = relative.generic_string();
      // Keyed by the normalised name, so two spellings of one path share a single copy.
      copies_[reference] = std::move(bytes);
    }
    return reference;
  }

  fs::path textureFolder_, realFolder_;
  bool embed_;
  std::vector<std::string>& warnings_;
  int count_ = 0;
  std::vector<std::unique_ptr<aiMesh>> meshes_;
  std::vector<std::unique_ptr<aiMaterial>> materials_;
  std::vector<std::unique_ptr<aiTexture>> textures_;
  std::map<std::string, std::string> references_;
  std::map<std::string, std::vector<std::uint8_t>> copies_;
};

}  // namespace

// The extension, compared without regard to case, selects GLB; any other gives OBJ. Build has to
// come before the export and before Copies is read.
std::vector<OutputFile> ExportModel(const TKorvane3DObject& root, const fs::path& output,
                                    const fs::path& textureFolder,
                                    std::vector<std::string>& warnings) {
  std::string ext = output.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool glb = ext == ".glb";
  SceneBuilder builder(textureFolder, glb, warnings);
  std::unique_ptr<aiScene> scene = builder.Build(root);
  if (scene->mNumMeshes == 0)
    throw ConvertError("cannot write " + output.string() + ": no triangles");
  Assimp::Exporter exporter;
  auto io = std::make_unique<CaptureIO>();
  // Taken before ownership passes to the exporter. It stays valid as long as the exporter does,
  // which covers the loop that collects the files.
  CaptureIO& captured = *io;
  exporter.SetIOHandler(io.release());  // the exporter owns it
  if (exporter.Export(scene.get(), glb ? "glb2" : "obj", output.string()) != AI_SUCCESS) {
    throw ConvertError("cannot write " + output.string() + ": " + exporter.GetErrorString());
  }
  std::vector<OutputFile> files;
  for (auto& [path, bytes] : captured.Files()) {
    // The exporter is given the output path itself, so the file captured under that path is the
    // model, and the rest are companions.
    const bool model = fs::path(path) == output;
    files.push_back({fs::path(path), std::move(bytes), !model});
  }
  // Textures beside an OBJ in another folder than the model file's are copied there.
  std::error_code ec;
  // Both folders are resolved before they are compared, so "out" and "./out" count as the same one
  // and no texture is listed for copying onto itself.
  const fs::path outFolder = fs::weakly_canonical(fs::absolute(output.parent_path(), ec), ec);
  const fs::path inFolder = fs::weakly_canonical(fs::absolute(textureFolder, ec), ec);
  if (!glb && outFolder != inFolder) {
    for (const auto& [name, bytes] : builder.Copies()) {
      files.push_back({output.parent_path() / name, bytes, true});
    }
  }
  return files;
}

}  // namespace kvxconv
