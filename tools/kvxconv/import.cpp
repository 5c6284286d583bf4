/*
 * Reads a model through Assimp and turns it into a tree of records with their textures as BMP
 * files; Flatten can then reduce the tree to a single chain. ImportModel sets the order: header
 * checks, reading, post-processing, size limits, materials, and lastly the nodes. ConfinedIO and
 * Textures share one Companions object, which decides which files may be read and holds the
 * caller's warnings list. Materials are finished, texture names included, before TreeBuilder
 * copies them into records. Problems with the model itself raise ConvertError, while an unusable
 * companion file or texture costs only a warning.
 */
#include "tools/kvxconv/import.h"

#include <SDL2/SDL_image.h>
#include <sys/stat.h>

#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <algorithm>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <set>

#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"
#include "tools/kvxconv/memory_stream.h"
#include "tools/kvxconv/names.h"

namespace kvxconv {

using Korvane3DSystem::TKorvane3DMatrix;
using Korvane3DSystem::TKorvane3DObject;
using Korvane3DSystem::TKorvane3DVertex;
namespace fs = std::filesystem;

namespace {

// Vertex numbers then run from 0 to 65534 and fit the 16-bit indices that Fill writes.
constexpr std::size_t kRecordVertices = 65535;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Compares text, so both paths must already be resolved. With the folder /m/a, /m/a/x.png is
// inside but /m/ab is not, because a slash has to follow the prefix. A folder that itself ends in
// a slash, such as the root, needs no second one.
bool Inside(const fs::path& path, const fs::path& folder) {
  const std::string p = path.string(), f = folder.string();
  return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 &&
                    (f.back() == '/' || p[f.size()] == '/'));
}

// The companion files of one model: read only from its folder and below (after links are
// resolved) unless allowed elsewhere, each at most kMaxFileBytes. Refusals are warnings, once
// per reference; they name the reference and nothing of its content.
class Companions {
 public:
  Companions(const std::string& model, bool allowOutside, std::vector<std::string>& warnings)
      : model_(model), allowOutside_(allowOutside), warnings_(warnings) {
    std::error_code ec;
    // Made absolute before the parent is taken, so a bare "car.obj" gets the current folder
    // instead of an empty one.
    const fs::path absolute = fs::absolute(model, ec);
    folder_ = fs::weakly_canonical(absolute.parent_path(), ec);
    // If the model is a link, this is its target, while folder_ remains the folder in which the
    // link lies.
    modelReal_ = fs::weakly_canonical(absolute, ec);
  }

  const fs::path& Folder() const { return folder_; }

  // The file a reference names: backslashes are folder separators, a relative name is taken
  // from the model's folder (assimp hands over names already joined to it).
  static fs::path Normal(std::string reference) {
    // "tex\..\wood.png" becomes "wood.png". The replacement comes first because a backslash is an
    // ordinary character in a POSIX path.
    std::replace(reference.begin(), reference.end(), '\\', '/');
    return fs::path(reference).lexically_normal();
  }

  // Why `reference` (a path assimp or a material gives) is not read; empty when it may be.
  std::string Refusal(const std::string& reference, fs::path* real = nullptr) const {
    const fs::path path = Normal(reference);
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // Filled in before any verdict, so the caller gets the resolved path even for a refused
    // reference.
    if (real) *real = canonical;
    // The model itself passes wherever it lies. Without this, a model opened through a link would
    // be refused when the target is in another folder.
    if (canonical == modelReal_ || path == fs::path(model_).lexically_normal()) return {};
    if (!allowOutside_ && !Inside(canonical, folder_)) {
      return "outside the model's folder (--allow-outside reads it)";
    }
    return {};
  }

  // The bytes of `reference`, or nothing with the reason in `why`.
  std::optional<std::vector<std::uint8_t>> Read(const std::string& reference,
                                                std::string& why) const {
    fs::path real;
    why = Refusal(reference, &real);
    if (!why.empty()) return std::nullopt;
    const bool isModel = real == modelReal_;
    why = kvplatform::FileProblem(isModel ? model_ : real.string());
    if (!why.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) {
      why = std::strerror(errno);
      return std::nullopt;
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
      why = std::to_string(st.st_size) + " bytes; files of at most " +
            std::to_string(kMaxFileBytes >> 20) + " MiB are read";
      return std::nullopt;
    }
    std::ifstream in(real, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    // A file that turns out shorter than its reported size counts as a failure. An empty file
    // succeeds with an empty vector, so callers test the optional and not the size.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()))) {
      why = in ? "read failed" : std::strerror(errno ? errno : EIO);
      return std::nullopt;
    }
    return bytes;
  }

  // Warns once about a reference that is not read.
  void Warn(const std::string& reference, const std::string& why, const std::string& what) {
    // The normalised spelling is the key, so "tex\a.png" and "tex/a.png" give one warning between
    // them.
    const std::string shown = Normal(reference).string();
    if (warned_.insert(shown).second) {
      warnings_.push_back(what + " " + Quoted(shown) + " is not read: " + why);
    }
  }

  const std::string& Model() const { return model_; }
  std::vector<std::string>& Warnings() { return warnings_; }

 private:
  std::string model_;
  fs::path folder_, modelReal_;
  bool allowOutside_;
  std::vector<std::string>& warnings_;
  std::set<std::string> warned_;
};

// The file access given to the importer: reading only, and only what Companions permits. Files
// arrive as whole buffers in memory, so the importer never holds a file of its own open.
class ConfinedIO : public Assimp::IOSystem {
 public:
  explicit ConfinedIO(Companions& companions) : companions_(companions) {}
  bool Exists(const char* file) const override {
    std::error_code ec;
    // A refused file looks to the importer just like a missing one.
    return companions_.Refusal(file).empty() && fs::exists(Companions::Normal(file), ec);
  }
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (std::strchr(mode, 'w') || std::strchr(mode, 'a')) return nullptr;
    std::string why;
    std::optional<std::vector<std::uint8_t>> bytes = companions_.Read(file, why);
    if (!bytes) {
      // A failure on the model itself is kept for ImportModel, which raises it as the error. For
      // any other file a warning is enough and the import goes on.
      if (Companions::Normal(file) == Companions::Normal(companions_.Model())) {
        modelProblem_ = why;
      } else {
        companions_.Warn(file, why, "file");
      }
      return nullptr;
    }
    // The import library owns what Open returns until it calls Close.
    return MemoryStream::Reading(std::move(*bytes)).release();
  }
  // Takes the stream back from the importer and deletes it on leaving.
  void Close(Assimp::IOStream* file) override { std::unique_ptr<Assimp::IOStream> owned(file); }

  const std::string& ModelProblem() const { return modelProblem_; }

 private:
  Companions& companions_;
  std::string modelProblem_;
};

// The import library's matrices transform column vectors in a right-handed space; the
// records' transform row vectors in a left-handed one: transposed, and mirrored in z on both
// sides (the entries that mix z with another axis change sign).
TKorvane3DMatrix FromAssimp(const aiMatrix4x4& m) {
  TKorvane3DMatrix r = TKorvane3DMatrix::Identity();
  const float* a = &m.a1;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      // A z translation of 5 stands at a[11] and arrives in m[14] as -5, while the z-z entry keeps
      // its sign.
      const float sign = (row == 2) != (col == 2) ? -1.0f : 1.0f;
      r.m[row * 4 + col] = sign * a[col * 4 + row];
    }
  return r;
}

kvd3d::D3DCOLORVALUE Colour(const aiColor4D& c) { return {c.r, c.g, c.b, c.a}; }

// Textures of the materials: found, checked and named once per reference.
class Textures {
 public:
  Textures(const aiScene& scene, Companions& companions, const fs::path& output)
      : scene_(scene), companions_(companions) {
    std::error_code ec;
    // Resolved like the paths Companions returns, since Inside compares the two as text.
    output_ = fs::weakly_canonical(fs::absolute(output, ec), ec);
    // Used to name embedded pictures that carry no name: the first one in car.glb becomes
    // "car-texture1".
    stem_ = Ascii(fs::path(companions.Model()).stem().string());
  }

  // The record's texture name for `reference`; empty when there is none to name.
  std::string Name(const std::string& reference) {
    // Empty results are kept as well, so a reference is resolved, written and warned about only
    // once, however many materials use it.
    if (auto it = names_.find(reference); it != names_.end()) return it->second;
    std::string name = Resolve(reference);
    names_[reference] = name;
    return name;
  }

  // Empties the list, so it is called once all materials have been named.
  std::vector<TextureFile> Take() { return std::move(files_); }

 private:
  // Looks inside the scene first and on disk second. A BMP that the loader reads is kept byte for
  // byte, by name or as a copy; other pictures are converted. An empty name means that the record
  // goes without a texture.
  std::string Resolve(const std::string& reference) {
    std::vector<std::string>& warnings = companions_.Warnings();
    if (const aiTexture* embedded = scene_.GetEmbeddedTexture(reference.c_str())) {
      std::vector<std::uint8_t> bmp;
      // A height of 0 marks a compressed picture whose width is its length in bytes; otherwise the
      // data is plain texels.
      if (embedded->mHeight == 0) {
        bmp = ImageToBmp(reinterpret_cast<const std::uint8_t*>(embedded->pcData), embedded->mWidth,
                         embedded->achFormatHint);
      } else {
        bmp = TexelsToBmp(*embedded);
      }
      if (bmp.empty()) {
        warnings.push_back("embedded texture " + Quoted(reference) +
                           " cannot be decoded; the record has none");
        return {};
      }
      // The stored name may be a whole path, and only the stem of its last part is used.
      std::string base =
          embedded->mFilename.length
              ? fs::path(Companions::Normal(embedded->mFilename.C_Str())).stem().string()
              : "";
      if (base.empty()) base = stem_ + "-texture" + std::to_string(++embeddedCount_);
      return Add(base, std::move(bmp), reference);
    }
    fs::path path = Companions::Normal(reference);
    // Joined to the model's folder, as it would otherwise be looked up from the current one.
    if (path.is_relative()) path = companions_.Folder() / path;
    std::string why;
    std::optional<std::vector<std::uint8_t>> bytes = companions_.Read(path.string(), why);
    if (!bytes) {
      companions_.Warn(reference, why + "; the record has none", "texture");
      return {};
    }
    const std::uint8_t* data = bytes->data();
    fs::path real;
    // Read has already accepted this path; the call is repeated only to obtain the resolved
    // location.
    companions_.Refusal(path.string(), &real);
    if (Readable(data, bytes->size())) {
      // A BMP in the output's folder or below is named where it is.
      if (Inside(real, output_)) {
        // With the output in /m, the file /m/tex/wood.bmp is named "tex/wood.bmp" and no copy is
        // made.
        const std::string relative = real.lexically_relative(output_).generic_string();
        // A name that FitName would change could not be stored as it stands, so that file is
        // copied under a new name instead.
        if (FitName(relative) == relative && relative.find("..") == std::string::npos) {
          return relative;
        }
      }
      return Add(real.stem().string(), std::vector<std::uint8_t>(data, data + bytes->size()),
                 reference);
    }
    std::vector<std::uint8_t> bmp = ImageToBmp(data, bytes->size(), real.extension().string());
    if (bmp.empty()) {
      warnings.push_back("texture " + Quoted(reference) +
                         " is not an image that can be read; the record has none");
      return {};
    }
    return Add(real.stem().string(), std::move(bmp), reference);
  }

  // True when the texture loader reads these bytes as they are.
  static bool Readable(const std::uint8_t* data, std::size_t size) {
    // The size is tested first, so the two signature bytes exist when they are read.
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return false;
    try {
      TBytesStream stream(std::span<const std::uint8_t>(data, size));
      TBitmap bitmap;
      // Loading is the test itself. A bad file shows by the exception, and the bitmap is thrown
      // away.
      bitmap.LoadFromStream(stream);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  static std::vector<std::uint8_t> TexelsToBmp(const aiTexture& t) {
    // Multiplied in 64 bits: 70000 x 70000 is 4900000000, which would wrap in 32. The empty result
    // is reported by Resolve as a picture that cannot be decoded.
    if (t.mWidth == 0 || std::uint64_t{t.mWidth} * t.mHeight > kMaxVertices) return {};
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(static_cast<int>(t.mWidth), static_cast<int>(t.mHeight));
    for (unsigned y = 0; y < t.mHeight; ++y) {
      std::uint8_t* row = bitmap.ScanLine(static_cast<int>(y));
      for (unsigned x = 0; x < t.mWidth; ++x) {
        const aiTexel& p = t.pcData[std::size_t{y} * t.mWidth + x];
        // Scan lines hold blue first, three bytes per pixel; the texel's alpha is dropped.
        row[3 * x] = p.b;
        row[3 * x + 1] = p.g;
        row[3 * x + 2] = p.r;
      }
    }
    TMemoryStream out;
    bitmap.SaveToStream(out);
    return out.Bytes();
  }

  // Letters, digits, '-' and '_' of `s`; others become '_'.
  static std::string Ascii(const std::string& s) {
    std::string out;
    // Works on bytes, not characters, so a letter stored as two UTF-8 bytes becomes two
    // underscores.
    for (const unsigned char c : s) out += std::isalnum(c) || c == '-' || c == '_' ? char(c) : '_';
    return out.empty() ? "texture" : out;
  }

  // A BMP beside the output under a name of its own, at most 31 bytes.
  std::string Add(const std::string& base, std::vector<std::uint8_t> bmp,
                  const std::string& reference) {
    // 22 bytes leave room for a dash, four digits and ".bmp": 22 + 1 + 4 + 4 = 31.
    std::string stem = Ascii(base).substr(0, 22);
    std::string name = stem + ".bmp";
    // Names are compared in lower case, so they stay apart on file systems that ignore case: after
    // "Wood.bmp", "wood.bmp" becomes "wood-2.bmp". Only names given out in this import are
    // considered, not files already on disk.
    for (int n = 2; taken_.count(Lower(name)); ++n) name = stem + "-" + std::to_string(n) + ".bmp";
    taken_.insert(Lower(name));
    files_.push_back({name, std::move(bmp), reference});
    return name;
  }

  const aiScene& scene_;
  Companions& companions_;
  fs::path output_;
  std::string stem_;
  int embeddedCount_ = 0;
  std::map<std::string, std::string> names_;
  std::set<std::string> taken_;
  std::vector<TextureFile> files_;
};

// One per material of the scene and in the same order, so that a mesh's material index can pick it
// directly.
struct Material {
  Korvane3DSystem::TKorvane3DAttributes attributes{};
  std::string texture;
  bool isDefault = false;
};

Material MaterialOf(const aiMaterial& m, Textures& textures) {
  Material out;
  kvd3d::D3DMATERIAL7& d = out.attributes.FMaterial;
  aiColor4D c(0.8f, 0.8f, 0.8f, 1);
  // Get leaves its target alone when the property is missing. Diffuse is preferred, then base
  // colour, and with neither the grey of 0.8 remains.
  if (m.Get(AI_MATKEY_COLOR_DIFFUSE, c) != AI_SUCCESS) m.Get(AI_MATKEY_BASE_COLOR, c);
  float opacity = 1;
  // An opacity property replaces the colour's own alpha. It is clamped, so 1.5 becomes 1 and does
  // not count as translucent.
  if (m.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS) c.a = std::clamp(opacity, 0.0f, 1.0f);
  d.dcvDiffuse = Colour(c);
  // A material without an ambient colour takes its diffuse one.
  aiColor4D ambient = c;
  m.Get(AI_MATKEY_COLOR_AMBIENT, ambient);
  d.dcvAmbient = Colour(ambient);
  aiColor4D specular(0, 0, 0, 1), emissive(0, 0, 0, 1);
  m.Get(AI_MATKEY_COLOR_SPECULAR, specular);
  m.Get(AI_MATKEY_COLOR_EMISSIVE, emissive);
  d.dcvSpecular = Colour(specular);
  d.dcvEmissive = Colour(emissive);
  float shine = 0;
  m.Get(AI_MATKEY_SHININESS, shine);
  // An infinite, undefined or negative shininess becomes 0.
  d.dvPower = std::isfinite(shine) ? std::max(shine, 0.0f) : 0;
  if (c.a < 1) out.attributes.FAlphaBlend = 1;  // abAlpha
  out.attributes.FMatrix = TKorvane3DMatrix::Identity();
  aiString path;
  // The base colour slot is consulted only when there is no diffuse texture.
  if (m.GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS ||
      m.GetTexture(aiTextureType_BASE_COLOR, 0, &path) == AI_SUCCESS) {
    out.texture = textures.Name(path.C_Str());
  }
  aiString name;
  // Marks the material that Assimp supplies when the file has none. Its colour means nothing, so
  // BakeColours may replace it.
  out.isDefault = m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS &&
                  std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0;
  return out;
}

// Makes records from nodes recursively. The materials are its own copy, while the scene and the
// warnings must outlive it. Names are numbered across the whole tree.
class TreeBuilder {
 public:
  TreeBuilder(const aiScene& scene, std::vector<Material> materials,
              std::vector<std::string>& warnings)
      : scene_(scene), materials_(std::move(materials)), warnings_(warnings) {}

  std::unique_ptr<TKorvane3DObject> Node(const aiNode& node) {
    auto record = std::make_unique<TKorvane3DObject>();
    const std::string name = node.mName.length ? node.mName.C_Str() : "node";
    record->SetName(Unique(name));
    // Set before Fill, which saves this matrix while it overwrites the other attributes.
    record->Attributes().FMatrix = FromAssimp(node.mTransformation);
    bool first = true;
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
      if (node.mMeshes[i] >= scene_.mNumMeshes) continue;
      const aiMesh& mesh = *scene_.mMeshes[node.mMeshes[i]];
      // A record holds one mesh. The node's first mesh goes into its own record, and further ones
      // become child records.
      if (first) {
        Fill(*record, mesh);
        first = false;
      } else {
        auto part = std::make_unique<TKorvane3DObject>();
        part->SetName(Unique(mesh.mName.length ? mesh.mName.C_Str() : name));
        Fill(*part, mesh);
        // The parent record already carries the node's matrix, so a second application here would
        // move the part twice.
        part->Attributes().FMatrix = TKorvane3DMatrix::Identity();
        record->AddChild(std::move(part));
      }
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i) {
      if (node.mChildren[i]) record->AddChild(Node(*node.mChildren[i]));
    }
    return record;
  }

 private:
  // Repeats get a number: "wheel", "wheel.1", "wheel.2". The wanted name is cut to 24 bytes first,
  // so that the suffix is not lost when FitName limits the length.
  std::string Unique(const std::string& wanted) {
    std::string name = FitName(wanted);
    const int seen = used_[name]++;
    if (seen > 0) name = FitName(FitName(wanted.substr(0, 24)) + "." + std::to_string(seen));
    return name;
  }

  void Fill(TKorvane3DObject& record, const aiMesh& mesh) {
    const TKorvane3DMatrix matrix = record.Attributes().FMatrix;
    const std::string name = record.Name();
    // An index beyond the list gives plain default attributes instead of reading past the end.
    Material material =
        mesh.mMaterialIndex < materials_.size() ? materials_[mesh.mMaterialIndex] : Material{};
    // This overwrites all attributes, so the matrix is put back after it, and the texture and
    // baked colours follow later still.
    record.Attributes() = material.attributes;
    record.Attributes().FMatrix = matrix;
    if (!material.texture.empty()) record.SetTexture0(material.texture);
    if (mesh.mColors[0]) BakeColours(record, mesh, material.isDefault, name);

    std::vector<TKorvane3DVertex> vertices(mesh.mNumVertices);
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
      TKorvane3DVertex& v = vertices[i];
      // z mirrored (left-handed), v downwards.
      v.x = mesh.mVertices[i].x;
      v.y = mesh.mVertices[i].y;
      v.z = -mesh.mVertices[i].z;
      // Normals and texture coordinates are optional in a mesh; without them the vertex keeps its
      // initial values.
      if (mesh.mNormals) {
        v.nx = mesh.mNormals[i].x;
        v.ny = mesh.mNormals[i].y;
        v.nz = -mesh.mNormals[i].z;
      }
      if (mesh.mTextureCoords[0]) {
        v.tu = mesh.mTextureCoords[0][i].x;
        // The texture origin moves from the bottom to the top: 0.25 becomes 0.75.
        v.tv = 1 - mesh.mTextureCoords[0][i].y;
      }
    }
    std::vector<std::uint16_t> indices;
    indices.reserve(std::size_t{mesh.mNumFaces} * 3);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      // Skipping anything but triangles keeps the index list a multiple of three.
      if (face.mNumIndices != 3) continue;
      // Counter-clockwise fronts become clockwise ones.
      for (const unsigned k : {0u, 2u, 1u})
        indices.push_back(static_cast<std::uint16_t>(face.mIndices[k]));
    }
    record.SetMesh(std::move(vertices), std::move(indices));
  }

  // Records have no colour per vertex, so a mesh of one uniform colour passes it to the material.
  // Varying colours leave the material untouched and give a warning.
  void BakeColours(TKorvane3DObject& record, const aiMesh& mesh, bool replace,
                   const std::string& name) {
    const aiColor4D first = mesh.mColors[0][0];
    for (unsigned i = 1; i < mesh.mNumVertices; ++i) {
      const aiColor4D& c = mesh.mColors[0][i];
      // 1/512 is about half a step of an 8-bit channel, so colours that differ only by rounding
      // still count as equal.
      if (std::fabs(c.r - first.r) > 1.0f / 512 || std::fabs(c.g - first.g) > 1.0f / 512 ||
          std::fabs(c.b - first.b) > 1.0f / 512 || std::fabs(c.a - first.a) > 1.0f / 512) {
        warnings_.push_back(name + ": its vertex colours vary, and records hold none; the " +
                            "material's colour is kept");
        return;
      }
    }
    kvd3d::D3DMATERIAL7& m = record.Attributes().FMaterial;
    for (kvd3d::D3DCOLORVALUE* c : {&m.dcvDiffuse, &m.dcvAmbient}) {
      // A real material is tinted by the product, while the default one gives way entirely: a
      // vertex red of 0.5 would otherwise be darkened by the grey of 0.8 to 0.4.
      c->r = replace ? first.r : c->r * first.r;
      c->g = replace ? first.g : c->g * first.g;
      c->b = replace ? first.b : c->b * first.b;
    }
    m.dcvDiffuse.a = replace ? first.a : m.dcvDiffuse.a * first.a;
    // Can only switch blending on; a blend that the material already asked for is kept.
    if (m.dcvDiffuse.a < 1) record.Attributes().FAlphaBlend = 1;
  }

  const aiScene& scene_;
  std::vector<Material> materials_;
  std::vector<std::string>& warnings_;
  std::map<std::string, int> used_;
};

// A single-line, printable form of the import library's message.
std::string Printable(const std::string& text) {
  std::string out;
  // Cut to 300 bytes, with control characters turned into spaces, so that line breaks in the text
  // cannot split the message.
  for (const unsigned char c : text.substr(0, 300)) out += c < 0x20 || c == 0x7F ? ' ' : char(c);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Inputs the import library cannot be trusted with: a PLY header that never ends (its reader
// then searches past the header for ever), and a PLY or OFF header that announces more elements
// than the file can hold (the readers reserve room for all of them first, so a few bytes could
// ask for many gigabytes). Each element takes at least two bytes as text, or one per property in
// binary.
// Empty when the file is none of them.
std::string KnownFault(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const std::uint64_t fileSize = fs::file_size(path, ec);
  // Zeroed, so a file shorter than four bytes leaves zeros behind and matches neither signature.
  char magic[4] = {};
  in.read(magic, 4);
  if (std::memcmp(magic, "OFF", 3) == 0 && std::isspace(static_cast<unsigned char>(magic[3]))) {
    // OFF: the vertex and face counts follow; each takes at least two bytes of text.
    std::string line;
    // The first line read is the rest of the one with the signature, so both "OFF 8 6" and counts
    // on a later line are found; blank lines in between are skipped.
    while (std::getline(in, line) && line.find_first_not_of(" \t\r") == std::string::npos) {
    }
    unsigned long long vertices = 0, faces = 0;
    // A file of 100 bytes may announce 50 vertices but not 51. A line that does not start with two
    // numbers is left for the import library to judge.
    if (std::sscanf(line.c_str(), "%llu %llu", &vertices, &faces) == 2 &&
        (vertices > fileSize / 2 || faces > fileSize / 2)) {
      return "its header announces " + std::to_string(vertices) + " vertices and " +
             std::to_string(faces) + " faces, more than its " + std::to_string(fileSize) +
             " bytes can hold";
    }
    return {};
  }
  if (std::memcmp(magic, "ply", 3) != 0 || (magic[3] != '\n' && magic[3] != '\r')) return {};
  bool binary = false;
  struct Element {
    std::string name;
    std::uint64_t count = 0, properties = 0;
  };
  std::vector<Element> elements;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, 7, "format ") == 0) binary = line.find("binary") != std::string::npos;
    if (line.compare(0, 8, "element ") == 0) {
      Element e;
      // For "element vertex 8" the last space separates the count 8 from the name "vertex".
      const std::size_t space = line.rfind(' ');
      // The name ends up in an error message, so it is made printable and cut to 40 bytes.
      e.name = Printable(line.substr(8, space > 8 ? space - 8 : 0).substr(0, 40));
      // strtoull stops at its largest value on overflow, so an absurdly long number still fails
      // the size test.
      e.count = std::strtoull(line.c_str() + space + 1, nullptr, 10);
      elements.push_back(e);
    }
    // Properties belong to the element line before them; one that comes earlier than any element
    // is ignored.
    if (line.compare(0, 9, "property ") == 0 && !elements.empty()) ++elements.back().properties;
    if (line == "end_header") {
      for (const Element& e : elements) {
        const std::uint64_t least = binary ? std::max<std::uint64_t>(e.properties, 1) : 2;
        // Dividing the file size avoids a product that could overflow. With three binary
        // properties a file of 300 bytes allows 100 elements, and as text it allows 150.
        if (e.count > fileSize / least) {
          return "its header announces " + std::to_string(e.count) + " " + e.name +
                 " elements, more than its " + std::to_string(fileSize) + " bytes can hold";
        }
      }
      return {};
    }
  }
  return "a PLY header without end_header";
}

}  // namespace

// Decodes a picture and saves it again as a 24-bit BMP; an empty result stands for any failure.
// The hint may be an extension with its dot or a bare format name, so ".png" and "png" both become
// "PNG".
std::vector<std::uint8_t> ImageToBmp(const std::uint8_t* data, std::size_t size,
                                     const std::string& hint) {
  if (!data || size == 0 || size > kMaxFileBytes) return {};
  std::string type = hint;
  if (!type.empty() && type[0] == '.') type.erase(0, 1);
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  // The 1 hands the stream to SDL_image, which closes it whether or not the picture loads.
  SDL_Surface* loaded = IMG_LoadTyped_RW(rw, 1, type.c_str());
  if (!loaded) return {};
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> image(loaded, SDL_FreeSurface);
  // The dimensions are known only after decoding. The product is taken in 64 bits and held to the
  // limit before the converted copies are made.
  if (std::uint64_t(image->w) * std::uint64_t(image->h) > kMaxVertices) return {};
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> bgr(
      SDL_ConvertSurfaceFormat(image.get(), SDL_PIXELFORMAT_BGR24, 0), SDL_FreeSurface);
  if (!bgr) return {};
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(bgr->w, bgr->h);
  for (int y = 0; y < bgr->h; ++y) {
    // Rows are copied singly because the surface's pitch may include padding.
    std::memcpy(bitmap.ScanLine(y), static_cast<const std::uint8_t*>(bgr->pixels) + y * bgr->pitch,
                std::size_t(bgr->w) * 3);
  }
  TMemoryStream out;
  bitmap.SaveToStream(out);
  return out.Bytes();
}

ImportedModel ImportModel(const std::string& path, const ImportOptions& options,
                          std::vector<std::string>& warnings) {
  if (const std::string problem = kvplatform::FileProblem(path); !problem.empty()) {
    throw ConvertError("cannot read " + path + ": " + problem);
  }
  // Runs before the importer sees the file, since its reader could hang or exhaust memory on such
  // a header.
  if (const std::string why = KnownFault(path); !why.empty()) {
    throw ConvertError("cannot read " + path + ": " + why);
  }
  // Declared before the importer and so destroyed after it, because the importer's ConfinedIO
  // holds a reference to it.
  Companions companions(path, options.allowOutside, warnings);
  Assimp::Importer importer;
  auto io = std::make_unique<ConfinedIO>(companions);
  // Taken before ownership passes to the importer, to ask later why the model could not be opened.
  ConfinedIO& confined = *io;
  importer.SetIOHandler(io.release());  // the importer owns it
  importer.SetPropertyInteger(AI_CONFIG_PP_SLM_VERTEX_LIMIT, static_cast<int>(kRecordVertices));
  // Set very high so that the vertex limit alone decides where a mesh is split.
  importer.SetPropertyInteger(AI_CONFIG_PP_SLM_TRIANGLE_LIMIT, 1 << 30);
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                              aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene* scene = nullptr;
  try {
    // Read and checked first, post-processed after: the readers may leave a mesh's primitive
    // types out of step with its faces, which the triangulation step asserts on (ending the
    // process), so they are counted again from the faces in between.
    scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    if (scene) {
      for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        aiMesh& mesh = *scene->mMeshes[i];
        unsigned types = 0;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
          const unsigned n = mesh.mFaces[f].mNumIndices;
          // The ConvertError passes through the handler below, which catches only std::bad_alloc.
          if (n == 0 || !mesh.mFaces[f].mIndices) {
            throw ConvertError("cannot read " + path + ": a face without corners");
          }
          // Kinds are combined bit by bit: a mesh of triangles and quads gets both TRIANGLE and
          // POLYGON.
          types |= n == 1   ? aiPrimitiveType_POINT
                   : n == 2 ? aiPrimitiveType_LINE
                   : n == 3 ? aiPrimitiveType_TRIANGLE
                            : aiPrimitiveType_POLYGON;
        }
        mesh.mPrimitiveTypes = types;
      }
      // Returns null on failure, which the check after the try block reports along with a failed
      // read. Points and lines are removed here, leaving triangles.
      scene = importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                           aiProcess_GenSmoothNormals | aiProcess_SplitLargeMeshes |
                                           aiProcess_SortByPType);
    }
  } catch (const std::bad_alloc&) {
    throw ConvertError("cannot read " + path + ": out of memory");
  }
  if (!scene) {
    // The reason noted by ConfinedIO is preferred, as it tells why the model could not be opened;
    // the import library's own message covers the rest.
    const std::string why = !confined.ModelProblem().empty() ? confined.ModelProblem()
                                                             : Printable(importer.GetErrorString());
    throw ConvertError("cannot read " + path + ": " + why);
  }
  std::uint64_t vertices = 0, triangles = 0;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
    const aiMesh& mesh = *scene->mMeshes[i];
    // Fill narrows indices to 16 bits, so a larger mesh would wrap around and join the wrong
    // vertices.
    if (mesh.mNumVertices > kRecordVertices) {
      throw ConvertError("cannot read " + path + ": a mesh of " +
                         std::to_string(mesh.mNumVertices) + " vertices was not split");
    }
    vertices += mesh.mNumVertices;
    triangles += mesh.mNumFaces;
  }
  // Counted after post-processing, so the limits apply to what will really be converted, including
  // vertices repeated by splitting.
  if (vertices > kMaxVertices || triangles > kMaxTriangles) {
    throw ConvertError("cannot read " + path + ": " + std::to_string(vertices) + " vertices and " +
                       std::to_string(triangles) + " triangles; at most " +
                       std::to_string(kMaxVertices) + " of each are converted");
  }
  // This also catches a model made only of points and lines, since those are gone by now.
  if (triangles == 0 || !scene->mRootNode) {
    throw ConvertError("cannot read " + path + ": no triangles to convert");
  }
  // Without an output folder the textures are named relative to the model's own.
  Textures textures(*scene, companions,
                    options.outputFolder.empty() ? companions.Folder() : options.outputFolder);
  std::vector<Material> materials;
  // Unused materials are converted too, so that positions in the list match the indices in the
  // meshes.
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    materials.push_back(MaterialOf(*scene->mMaterials[i], textures));
  }
  ImportedModel model;
  TreeBuilder builder(*scene, std::move(materials), warnings);
  model.root = builder.Node(*scene->mRootNode);
  model.textures = textures.Take();
  return model;
}

// Consumes the tree and returns a chain of new records, one for each node with triangles, whose
// matrices lead straight to world space. Meshes are copied, and the tree is freed on return.
std::unique_ptr<TKorvane3DObject> Flatten(std::unique_ptr<TKorvane3DObject> tree) {
  std::unique_ptr<TKorvane3DObject> chain;
  TKorvane3DObject* tail = nullptr;
  // Depth first, children before the next sibling, with an explicit stack of (node, the world
  // matrix of its parent).
  std::vector<std::pair<TKorvane3DObject*, TKorvane3DMatrix>> stack, level;
  auto push = [&](TKorvane3DObject* first, const TKorvane3DMatrix& parent) {
    level.clear();
    for (TKorvane3DObject* n = first; n; n = n->Next()) level.push_back({n, parent});
    // Siblings go on in reverse, so the first is popped first: A, B, C are stacked as C, B, A.
    // Children pushed later lie on top and are finished before the next sibling.
    stack.insert(stack.end(), level.rbegin(), level.rend());
  };
  push(tree.get(), TKorvane3DMatrix::Identity());
  while (!stack.empty()) {
    // Copied out of the stack, since the pop and the pushes that follow would invalidate a
    // reference.
    const auto [node, parent] = stack.back();
    stack.pop_back();
    // Row vectors meet the left matrix first, so the node's own comes before its parent's.
    const TKorvane3DMatrix world = Multiply(node->Attributes().FMatrix, parent);
    // Done before the test for triangles, because an empty node may still have children with
    // meshes.
    push(node->Child(), world);
    if (node->IndexCount() == 0) continue;
    auto record = std::make_unique<TKorvane3DObject>();
    record->SetName(node->Name());
    record->Attributes() = node->Attributes();
    record->Attributes().FMatrix = world;
    record->SetMesh(node->Vertices(), node->Indices());
    TKorvane3DObject* added = record.get();
    // Appending at the remembered tail keeps the order of the walk without following the chain
    // from its start each time.
    if (tail) {
      tail->AddNext(std::move(record));
    } else {
      chain = std::move(record);
    }
    tail = added;
  }
  // With no triangles at all the result is a single empty record under the root's name and
  // attributes, so the caller always receives a chain.
  if (!chain) {
    chain = std::make_unique<TKorvane3DObject>();
    if (tree) {
      chain->SetName(tree->Name());
      chain->Attributes() = tree->Attributes();
    }
  }
  return chain;
}

}  // namespace kvxconv
