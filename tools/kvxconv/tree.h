// A model's node tree as text: one line per node (children indented) with its name, vertex and
// triangle counts, textures and effects.
//
// Thread contract: none.
#pragma once

#include <string>

#include "korvane/3d/kv3dobj.h"

namespace kvxconv {

std::string DescribeTree(const Korvane3DSystem::TKorvane3DObject& root);

}  // namespace kvxconv
