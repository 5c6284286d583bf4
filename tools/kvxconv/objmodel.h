// Model chains into Wavefront OBJ (with its MTL material library).
//
// Each record of the chain (children after their parent) becomes an `o` with its own material;
// each node's transform (with its ancestors') is applied to its positions and normals; z and v
// are mirrored and the corners taken the other way round (OBJ is right-handed with v upwards and
// counter-clockwise fronts). Names pass through FitName, so none can write a line of its own.
// What OBJ cannot hold is reported as a warning.
//
// Thread contract: none; plain functions on the caller's data.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korvane/3d/kv3dobj.h"
#include "tools/kvxconv/names.h"

namespace kvxconv {

// Writes `root`'s chain to `objPath` and its materials to `mtlPath` (named in the OBJ by its
// file name). Raises ConvertError.
void WriteObj(const Korvane3DSystem::TKorvane3DObject& root, const std::string& objPath,
              const std::string& mtlPath, std::vector<std::string>& warnings);

}  // namespace kvxconv
