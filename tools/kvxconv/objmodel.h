// Conversion between Wavefront OBJ (with its MTL material library) and model chains.
//
// OBJ → model: each group or object (`g`, `o`) becomes a record, split again where the material
// changes (`usemtl`) and where a record would pass 65,535 vertices; polygons are triangulated as
// fans; a vertex is made for each distinct position/texture/normal triple; corners without a
// normal get the smooth normal of the faces around their position. OBJ is right-handed with
// texture v upwards, the model format left-handed with v downwards: z and v are mirrored both
// ways, and each face's corners are taken the other way round (OBJ's front is counter-clockwise,
// the model's clockwise). From MTL: Kd, Ka, Ks, Ke, Ns, d (or Tr; below 1 makes the record translucent) and
// map_Kd (the stage-0 texture, a BMP named as the record will look it up).
//
// Model → OBJ: each record of the chain (children after their parent) becomes an `o` with its own
// material; each node's transform (with its ancestors') is applied to its positions and normals.
// What OBJ cannot hold is reported as a warning.
//
// Thread contract: none; plain functions on the caller's data.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/3d/kv3dobj.h"

namespace kvxconv {

// A file that cannot be read or written, or a statement that cannot be converted; the text
// names the file and line.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads `objPath` and the material libraries it names (relative to its folder). Texture map
// names are kept as written in the MTL file. Warnings (things ignored) are appended to
// `warnings`. Raises ConvertError.
std::unique_ptr<Korvane3DSystem::TKorvane3DObject> ReadObj(const std::string& objPath,
                                                           std::vector<std::string>& warnings);

// Writes `root`'s chain to `objPath` and its materials to `mtlPath` (named in the OBJ by its
// file name). Raises ConvertError.
void WriteObj(const Korvane3DSystem::TKorvane3DObject& root, const std::string& objPath,
              const std::string& mtlPath, std::vector<std::string>& warnings);

// A record name of at most 31 bytes of Shift_JIS made from UTF-8 `name` (characters without a
// Shift_JIS form become '_', a longer name is cut at a character boundary).
std::string FitName(const std::string& name);

}  // namespace kvxconv
