// Model chains into Wavefront OBJ (with its MTL material library) or binary glTF 2.0 (GLB),
// through the import library's exporters.
//
// Each record becomes a node with its own mesh and material (diffuse, ambient, specular,
// emissive, power, opacity, the stage-0 texture); its matrix is kept as the node's transform
// (OBJ applies it to the positions). Coordinates go back to right-handed: z mirrored, texture v
// upwards, counter-clockwise fronts. Names pass through FitName, so no name can write a line of
// its own. OBJ names each texture by its file name; a GLB holds its textures as PNG inside.
// What the target cannot hold (the stage-1 texture, sphere mapping, flat shading, blend effects
// other than plain translucency) is reported as a warning.
//
// Nothing is written here: the files made are returned, for the caller to write each through a
// temporary file and to refuse replacing a material library or texture that exists.
//
// Thread contract: none; plain functions on the caller's data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "korvane/3d/kv3dobj.h"
#include "tools/kvxconv/names.h"

namespace kvxconv {

struct OutputFile {
  std::filesystem::path path;
  std::vector<std::uint8_t> bytes;
  bool companion = false;  // a material library or a texture beside the model
};

// The files that make `root`'s chain an OBJ (with its MTL and, when `textureFolder` is not the
// output's folder, copies of the BMP textures) or a GLB at `output`, by its extension.
// Textures named by the records are read from `textureFolder` (the input model's folder) and
// below. Raises ConvertError.
std::vector<OutputFile> ExportModel(const Korvane3DSystem::TKorvane3DObject& root,
                                    const std::filesystem::path& output,
                                    const std::filesystem::path& textureFolder,
                                    std::vector<std::string>& warnings);

}  // namespace kvxconv
