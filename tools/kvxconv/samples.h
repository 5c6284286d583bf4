// The sample models, made here instead of stored: a torus knot, a lathed pot of tea with a
// translucent glass lid, and a textured cube, as OBJ files with their MTL libraries and BMP
// textures.
//
// Thread contract: none.
#pragma once

#include <string>
#include <vector>

namespace kvxconv {

// Writes torusknot.obj, pot.obj, cube.obj, samples.mtl, checker.bmp and stripes.bmp into
// `folder` (made when it does not exist). Returns the OBJ paths. Raises ConvertError when a file
// cannot be written.
std::vector<std::string> WriteSamples(const std::string& folder);

}  // namespace kvxconv
