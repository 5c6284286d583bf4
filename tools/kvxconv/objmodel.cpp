/*
 * Parses OBJ and MTL text line by line into a chain of model records, and writes such a chain back
 * as text. On reading, faces go into a Builder that turns OBJ's separate position, texture and
 * normal numbers into one index per vertex; a change of group or material, or a full record, moves
 * it to a list of finished ones. A second pass over that list fills in missing normals and creates
 * the nodes, so it has to wait until the last face is read. On writing, one Writer walks the nodes
 * depth first and carries the running vertex and material numbers from node to node. Both
 * directions mirror z and v and swap two corners of a triangle, so a change to one side needs the
 * same change on the other.
 */
#include "tools/kvxconv/objmodel.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/core/exception.h"
#include "platform/core/text.h"

namespace kvxconv {

using Korvane3DSystem::TKorvane3DAttributes;
using Korvane3DSystem::TKorvane3DMatrix;
using Korvane3DSystem::TKorvane3DObject;
using Korvane3DSystem::TKorvane3DVertex;

namespace {

// Indices are 16-bit, so with this limit the highest one in a record is 65534.
constexpr std::size_t kMaxVertices = 65535;

// MTL's defaults: grey diffuse and ambient, no specular or emission, opaque.
struct Material {
  // The fourth component is alpha. Just the diffuse one is changed while reading (by `d` or `Tr`),
  // and it later decides whether the record is blended.
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  float ambient[4] = {0.8f, 0.8f, 0.8f, 1};
  float specular[4] = {0, 0, 0, 1};
  float emissive[4] = {0, 0, 0, 1};
  float power = 0;
};

kvd3d::D3DCOLORVALUE Colour(const float c[4]) { return {c[0], c[1], c[2], c[3]}; }

// Entries live in a std::map, whose elements stay where they are when others are added, so Builder
// and ReadMtl can hold plain pointers to them.
struct MtlEntry {
  Material material;
  std::string texture;  // map_Kd as written
};

using Vec3 = std::array<float, 3>;

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Unit(const Vec3& v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as a negation so that a NaN length also ends here; a zero vector stays zero instead of
  // being divided by zero.
  if (!(l > 0)) return {0, 0, 0};
  return {v[0] / l, v[1] / l, v[2] / l};
}

std::string Where(const std::string& path, int line) {
  return path + ":" + std::to_string(line) + ": ";
}

// The words are views into `line` and become invalid once the next line is read into the same
// string. A carriage return counts as a blank, so files with CRLF line ends parse the same way.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

float Number(std::string_view word, const std::string& where) {
  float v = 0;
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, v);
  // The whole word has to be used up: "1.5x" stops at the x and is refused. A value out of float
  // range fails through `ec`, and "inf" and "nan", which from_chars accepts, fail the finite test.
  if (ec != std::errc() || p != end || !std::isfinite(v)) {
    throw ConvertError(where + "'" + std::string(word) + "' is not a number");
  }
  return v;
}

// The rest of a line after its keyword (file names may hold spaces).
std::string Rest(std::string_view line, std::string_view keyword) {
  // `keyword` must be the first word of the line. Nothing but blanks can precede it, so the first
  // match is the keyword itself and not a part of the name after it.
  std::size_t i = line.find(keyword) + keyword.size();
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::size_t end = line.size();
  while (end > i && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r')) --end;
  return std::string(line.substr(i, end - i));
}

void ReadMtl(const std::filesystem::path& path, std::map<std::string, MtlEntry>& library,
             std::vector<std::string>& warnings) {
  std::ifstream in(path);
  if (!in) {
    // An unreadable library is no error: its materials stay undefined, and `usemtl` falls back to
    // the default for them.
    warnings.push_back("cannot read material library " + path.string() +
                       "; its materials are grey");
    return;
  }
  MtlEntry* current = nullptr;
  std::string line;
  std::set<std::string> ignored;
  for (int number = 1; std::getline(in, line); ++number) {
    const auto words = Words(line);
    if (words.empty() || words[0][0] == '#') continue;
    const std::string where = Where(path.string(), number);
    const std::string key(words[0]);
    if (key == "newmtl") {
      // A name seen before, in this library or an earlier one, reopens its entry: statements that
      // follow overwrite single values and the others stay.
      current = &library[Rest(line, "newmtl")];
      continue;
    }
    if (!current) throw ConvertError(where + "'" + key + "' before any newmtl");
    auto colour = [&](float* into) {
      if (words.size() < 2) throw ConvertError(where + key + " needs a colour");
      for (int c = 0; c < 3; ++c) {
        // Missing components repeat the last one given: "Kd 0.5" becomes 0.5 0.5 0.5, and "Kd 0.2
        // 0.4" becomes 0.2 0.4 0.4. Alpha is not touched, so `d` and `Kd` may come in either
        // order.
        into[c] = Number(words[std::min<std::size_t>(1 + c, words.size() - 1)], where);
      }
    };
    Material& m = current->material;
    if (key == "Kd") {
      colour(m.diffuse);
    } else if (key == "Ka") {
      colour(m.ambient);
    } else if (key == "Ks") {
      colour(m.specular);
    } else if (key == "Ke") {
      colour(m.emissive);
    } else if (key == "Ns" && words.size() >= 2) {
      m.power = Number(words[1], where);
    } else if (key == "d" && words.size() >= 2) {
      // The last word is taken because an option may stand before the value, as in "d -halo 0.6".
      m.diffuse[3] = Number(words.back(), where);
    } else if (key == "Tr" && words.size() >= 2) {
      // `Tr` counts the other way from `d`: "Tr 0.3" stores an alpha of 0.7.
      m.diffuse[3] = 1 - Number(words.back(), where);
    } else if (key == "map_Kd") {
      current->texture = Rest(line, "map_Kd");
      std::string lower = current->texture;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".bmp") != 0) {
        warnings.push_back(where + "texture " + current->texture +
                           " is not a BMP file; models load BMP textures only");
      }
    } else if (key == "illum" || key == "Ni") {
      // Illumination models and refraction have no counterpart; the light model is fixed.
    } else if (ignored.insert(key).second) {
      warnings.push_back(where + "'" + key + "' is not converted");
    }
  }
}

// One record being built.
struct Builder {
  // `vertices`, `computedNormal` and `positionOf` run in parallel and must grow together.
  // `indices` holds three entries per triangle and counts from 0 within this record, whereas the
  // numbers in `positionOf` and `made` refer to the whole OBJ file.
  std::string name;
  const MtlEntry* material = nullptr;
  std::vector<TKorvane3DVertex> vertices;
  std::vector<std::uint16_t> indices;
  std::vector<bool> computedNormal;  // per vertex: its normal is to be computed
  std::vector<int> positionOf;       // per vertex: the OBJ position it came from
  // Maps a position/texture/normal triple to the vertex already made for it, so corners that agree
  // in all three share one vertex.
  std::map<std::tuple<int, int, int>, std::uint16_t> made;
};

struct Corner {
  int v, vt, vn;  // 0-based; -1 for none
};

}  // namespace

std::string FitName(const std::string& name) {
  std::string out;
  for (const char32_t c : kvplatform::Utf8ToUtf32(name)) {
    std::string ch = kvplatform::Utf32ToUtf8(std::u32string(1, c));
    std::string sjis;
    try {
      sjis = kvplatform::Utf8ToCp932(ch);
    } catch (const Exception&) {
      sjis = "_";
      ch = "_";
    }
    // The length is measured in Shift_JIS, not UTF-8. Fifteen two-byte characters take 30 bytes; a
    // sixteenth would make 32, so the name ends there. The loop stops instead of skipping, so a
    // shorter character further on cannot slip in.
    if (kvplatform::Utf8ToCp932(out).size() + sjis.size() > 31) break;
    out += ch;
  }
  return out;
}

std::unique_ptr<TKorvane3DObject> ReadObj(const std::string& objPath,
                                          std::vector<std::string>& warnings) {
  std::ifstream in(objPath);
  if (!in) throw ConvertError(objPath + ": " + std::strerror(errno));
  const std::filesystem::path folder = std::filesystem::path(objPath).parent_path();

  std::vector<Vec3> positions, normals;
  std::vector<std::array<float, 2>> texcoords;
  std::map<std::string, MtlEntry> library;
  // Stands for "no material" and for undefined ones. Materials are compared by address, so two
  // undefined names in a row do not split a record.
  static const MtlEntry kDefault;

  std::vector<Builder> done;
  Builder current;
  current.name = "default";
  current.material = &kDefault;
  std::set<std::string> ignored;
  std::set<std::string> missingMaterials;

  // Closes the record being built; the next one continues its group and material.
  auto finish = [&]() {
    // Name and material are copied before `current` is moved from. A record without triangles is
    // dropped, so a `g` directly followed by `usemtl` leaves no empty node. Vertices and the
    // `made` map start afresh, which restarts the indices at 0.
    Builder next;
    next.name = current.name;
    next.material = current.material;
    if (!current.indices.empty()) done.push_back(std::move(current));
    current = std::move(next);
  };

  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const auto words = Words(line);
    if (words.empty() || words[0][0] == '#') continue;
    const std::string where = Where(objPath, number);
    const std::string key(words[0]);
    auto number3 = [&](std::size_t need) {
      if (words.size() < 1 + need)
        throw ConvertError(where + key + " needs " + std::to_string(need) + " numbers");
      Vec3 v{0, 0, 0};
      for (std::size_t i = 0; i < need; ++i) v[i] = Number(words[1 + i], where);
      return v;
    };
    if (key == "v") {
      positions.push_back(number3(3));
    } else if (key == "vn") {
      normals.push_back(number3(3));
    } else if (key == "vt") {
      const Vec3 t = number3(1);
      // The second coordinate is optional and defaults to 0; a third one is ignored.
      texcoords.push_back({t[0], words.size() >= 3 ? Number(words[2], where) : 0.0f});
    } else if (key == "g" || key == "o") {
      // Must run before the new name is set, or the faces read so far would be filed under it.
      finish();
      current.name = words.size() >= 2 ? Rest(line, key) : "default";
    } else if (key == "usemtl") {
      const std::string name = Rest(line, "usemtl");
      // The lookup happens when the statement is met, so a library named further down does not
      // help this `usemtl`.
      auto it = library.find(name);
      if (it == library.end() && missingMaterials.insert(name).second) {
        warnings.push_back(where + "material '" + name + "' is not defined; it is grey");
      }
      const MtlEntry* m = it == library.end() ? &kDefault : &it->second;
      if (m != current.material) {
        finish();
        current.material = m;
      }
    } else if (key == "mtllib") {
      // Several libraries may be named on one line.
      for (std::size_t i = 1; i < words.size(); ++i)
        ReadMtl(folder / std::string(words[i]), library, warnings);
    } else if (key == "f") {
      if (words.size() < 4) throw ConvertError(where + "a face needs at least three corners");
      std::vector<Corner> corners;
      for (std::size_t i = 1; i < words.size(); ++i) {
        Corner c{-1, -1, -1};
        int* slot[3] = {&c.v, &c.vt, &c.vn};
        // Taken at this line, because negative numbers count back from the elements read so far.
        const std::size_t counts[3] = {positions.size(), texcoords.size(), normals.size()};
        std::string_view w = words[i];
        // "7//3" runs through three parts: 7 sets the position, the empty part leaves the texture
        // at -1, and 3 sets the normal.
        for (int k = 0; k < 3 && !w.empty(); ++k) {
          const std::size_t slash = w.find('/');
          const std::string_view part = w.substr(0, slash);
          if (!part.empty()) {
            long long idx = 0;
            auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), idx);
            if (ec != std::errc() || p != part.data() + part.size() || idx == 0) {
              throw ConvertError(where + "'" + std::string(words[i]) + "' is not a face corner");
            }
            // With 8 positions read, both 8 and -1 give index 7. Zero was refused above, as OBJ
            // counts from 1.
            const long long resolved = idx > 0 ? idx - 1 : static_cast<long long>(counts[k]) + idx;
            if (resolved < 0 || resolved >= static_cast<long long>(counts[k])) {
              throw ConvertError(where + "corner '" + std::string(words[i]) +
                                 "' refers to an element not defined before it");
            }
            *slot[k] = static_cast<int>(resolved);
          }
          if (slash == std::string_view::npos) break;
          w = w.substr(slash + 1);
        }
        if (c.v < 0)
          throw ConvertError(where + "corner '" + std::string(words[i]) + "' has no position");
        corners.push_back(c);
      }
      // A fan; a record that would pass the vertex limit is closed first.
      // Mirroring z keeps what a camera sees, so OBJ's counter-clockwise front turns into the
      // model's clockwise front by taking the corners the other way round.
      for (std::size_t t = 1; t + 1 < corners.size(); ++t) {
        // A face with corners 0 1 2 3 gives the triangles 0 2 1 and 0 3 2.
        const Corner tri[3] = {corners[0], corners[t + 1], corners[t]};
        int fresh = 0;
        // Counts the vertices the triangle would add before any is made, so a triangle is not
        // split between two records. At 65533 vertices two new ones still fit; three would make
        // 65536, so the record is closed and the triangle starts the next one with all its corners
        // made anew.
        for (const Corner& c : tri) fresh += current.made.count({c.v, c.vt, c.vn}) ? 0 : 1;
        if (current.vertices.size() + fresh > kMaxVertices) finish();
        for (const Corner& c : tri) {
          // The next free index is offered; if the triple is already known, emplace leaves the map
          // alone and `it` gives the old index.
          auto [it, inserted] =
              current.made.emplace(std::make_tuple(c.v, c.vt, c.vn),
                                   static_cast<std::uint16_t>(current.vertices.size()));
          if (inserted) {
            TKorvane3DVertex v{};
            v.x = positions[c.v][0];
            v.y = positions[c.v][1];
            v.z = -positions[c.v][2];
            if (c.vn >= 0) {
              v.nx = normals[c.vn][0];
              v.ny = normals[c.vn][1];
              v.nz = -normals[c.vn][2];
            }
            if (c.vt >= 0) {
              v.tu = texcoords[c.vt][0];
              v.tv = 1 - texcoords[c.vt][1];
            }
            current.vertices.push_back(v);
            // Such a vertex keeps a zero normal until the pass after reading.
            current.computedNormal.push_back(c.vn < 0);
            current.positionOf.push_back(c.v);
          }
          current.indices.push_back(it->second);
        }
      }
    } else if (key == "s") {
      // Smoothing groups: normals come from the file or are computed smooth.
    } else if (ignored.insert(key).second) {
      warnings.push_back(where + "'" + key + "' statements are not converted");
    }
  }
  // Stores the last record, which no later statement closes.
  finish();
  if (done.empty()) throw ConvertError(objPath + ": no faces to convert");

  // Missing normals: the sum of the face normals (weighted by area) around each position.
  std::unique_ptr<TKorvane3DObject> root;
  std::map<std::string, int> used;
  for (Builder& b : done) {
    // Keyed by OBJ position and not by vertex, so vertices that differ just in their texture
    // coordinates get the same normal. The sums belong to one record: faces of a neighbouring
    // record do not contribute.
    std::map<int, Vec3> sums;
    for (std::size_t i = 0; i + 2 < b.indices.size(); i += 3) {
      const TKorvane3DVertex* p[3];
      for (int k = 0; k < 3; ++k) p[k] = &b.vertices[b.indices[i + k]];
      const Vec3 a{p[0]->x, p[0]->y, p[0]->z}, c1{p[1]->x, p[1]->y, p[1]->z},
          c2{p[2]->x, p[2]->y, p[2]->z};
      // Clockwise (as the camera sees it) is the front in the left-handed model space.
      const Vec3 n = Cross(Sub(c1, a), Sub(c2, a));
      for (int k = 0; k < 3; ++k) {
        Vec3& s = sums[b.positionOf[b.indices[i + k]]];
        for (int j = 0; j < 3; ++j) s[j] += n[j];
      }
    }
    for (std::size_t i = 0; i < b.vertices.size(); ++i) {
      if (!b.computedNormal[i]) continue;
      const Vec3 n = Unit(sums[b.positionOf[i]]);
      b.vertices[i].nx = n[0];
      b.vertices[i].ny = n[1];
      b.vertices[i].nz = n[2];
    }

    auto node = std::make_unique<TKorvane3DObject>();
    std::string name = FitName(b.name);
    // Counts by fitted name, so long names that become equal when cut are told apart too: the
    // first "wheel" keeps its name, the second becomes "wheel.1".
    const int seen = used[name]++;
    if (seen > 0) name = FitName(b.name.substr(0, 24)) + "." + std::to_string(seen);
    node->SetName(FitName(name));
    TKorvane3DAttributes& a = node->Attributes();
    const Material& mat = b.material->material;
    a.FMaterial.dcvDiffuse = Colour(mat.diffuse);
    a.FMaterial.dcvAmbient = Colour(mat.ambient);
    a.FMaterial.dcvSpecular = Colour(mat.specular);
    a.FMaterial.dcvEmissive = Colour(mat.emissive);
    a.FMaterial.dvPower = mat.power;
    a.FMatrix = TKorvane3DMatrix::Identity();
    if (b.material->material.diffuse[3] < 1) a.FAlphaBlend = 1;  // abAlpha
    if (!b.material->texture.empty()) {
      std::string texture = b.material->texture;
      // A name that FitName would shorten is refused instead of being cut, since the cut name
      // would no longer be that of the texture file.
      if (kvplatform::Utf8ToCp932(FitName(texture)) != kvplatform::Utf8ToCp932(texture)) {
        throw ConvertError(objPath + ": texture name '" + texture +
                           "' does not fit the 31 bytes of a record");
      }
      node->SetTexture0(texture);
    }
    // Moves the arrays out of the builder, so the normals must be finished before this.
    node->SetMesh(std::move(b.vertices), std::move(b.indices));
    if (root) {
      root->AddNext(std::move(node));
    } else {
      root = std::move(node);
    }
  }
  return root;
}

namespace {

// Row-major, and `out` must not be `a` or `b`, because it is filled while they are still being
// read.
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
    // Points are row vectors, so the node's own matrix stands on the left and is applied before
    // its ancestors'.
    Multiply(world, a.FMatrix.m, parent);
    // Materials are numbered, not named after the node, so nodes with equal names still get
    // separate materials. The number also serves as the name of an unnamed node.
    const std::string mat = "m" + std::to_string(count++);
    std::string name = node.Name();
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
    // Without blending the diffuse alpha is left out and 1 is written; a value below 1 would turn
    // the record translucent when read back.
    mtl << "d " << (a.FAlphaBlend ? m.dcvDiffuse.a : 1.0f) << "\n";
    if (a.FTexture0[0]) mtl << "map_Kd " << node.Texture0() << "\n";
    mtl << "\n";

    obj << "o " << name << "\nusemtl " << mat << "\n";
    for (const TKorvane3DVertex& v : node.Vertices()) {
      const float p[3] = {v.x, v.y, v.z}, n[3] = {v.nx, v.ny, v.nz};
      float wp[3], wn[3];
      for (int c = 0; c < 3; ++c) {
        // Elements 12 to 14 hold the translation. They are added to the position but not to the
        // normal, which is a direction.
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
        // Each vertex writes one `v`, one `vt` and one `vn`, so one number serves for all three.
        // With 100 vertices already written, local index 0 becomes "101/101/101".
        const std::size_t g = written + idx[i + k] + 1;
        obj << ' ' << g << '/' << g << '/' << g;
      }
      obj << "\n";
    }
    // Advanced after this node's faces and before its children, whose numbers start from it.
    written += node.Vertices().size();
    // The loop covers the children and the recursion their descendants; siblings of the top node
    // are left to WriteObj.
    for (const TKorvane3DObject* c = node.Child(); c; c = c->Next()) Node(*c, world);
  }
};

}  // namespace

void WriteObj(const TKorvane3DObject& root, const std::string& objPath, const std::string& mtlPath,
              std::vector<std::string>& warnings) {
  std::ofstream obj(objPath), mtl(mtlPath);
  if (!obj) throw ConvertError(objPath + ": " + std::strerror(errno));
  if (!mtl) throw ConvertError(mtlPath + ": " + std::strerror(errno));
  // Nine significant digits are enough to read a float back to the same value.
  obj.precision(9);
  mtl.precision(9);
  // Just the file name is written, which fits ReadObj's lookup relative to the OBJ's folder and
  // lets both files be moved together.
  obj << "# written by kvxconv\nmtllib " << std::filesystem::path(mtlPath).filename().string()
      << "\n";
  Writer w{obj, mtl, warnings};
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (const TKorvane3DObject* n = &root; n; n = n->Next()) w.Node(*n, identity);
  // Pushes buffered text out first, so that a full disk shows up in the checks below and not
  // unnoticed in the destructors.
  obj.flush();
  mtl.flush();
  if (!obj) throw ConvertError(objPath + ": write failed");
  if (!mtl) throw ConvertError(mtlPath + ": write failed");
}

}  // namespace kvxconv
