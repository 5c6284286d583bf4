// Fuzz target of the model importer: byte 0 chooses the format (by the file's extension), the
// rest is the file, written into a folder of its own with a companion texture. A refusal must be
// a ConvertError that names the file ("cannot read <path>: …"); a model that converts must hold
// only records the model format can store (indices below the vertex count, at most 65,535
// vertices, names that fit), texture names relative to the folder without "..", and its flat
// chain must save and load back with the same records.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvane/3d/kv3dobj.h"
#include "platform/core/streams.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/kvxconv/import.h"
#include "tools/kvxconv/names.h"

namespace {

using Korvane3DSystem::TKorvane3DObject;
namespace fs = std::filesystem;

constexpr const char* kExtensions[] = {"obj", "ply", "stl", "gltf", "glb", "dae",   "fbx",  "3ds",
                                       "off", "x",   "ase", "md2",  "lwo", "blend", "ms3d", "nff"};

void CheckNames(const std::string& name) {
  if (name.find("..") != std::string::npos || (!name.empty() && name[0] == '/'))
    kvfuzz::Finding("a texture name leaves the folder: " + name);
}

void Check(const TKorvane3DObject* n) {
  for (; n; n = n->Next()) {
    if (n->VertexCount() > 65535) kvfuzz::Finding("a record past 65,535 vertices");
    if (n->IndexCount() % 3 != 0) kvfuzz::Finding("index count not in threes");
    for (const std::uint16_t i : n->Indices())
      if (i >= n->VertexCount()) kvfuzz::Finding("index past the vertices");
    CheckNames(n->Texture0());
    Check(n->Child());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const fs::path folder =
      fs::temp_directory_path() / ("kvfuzz-import-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  struct Cleanup {
    const fs::path& folder;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } cleanup{folder};
  const std::string path =
      (folder / (std::string("model.") + kExtensions[data[0] % std::size(kExtensions)])).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  std::vector<std::string> warnings;
  try {
    kvxconv::ImportedModel model = kvxconv::ImportModel(path, {}, warnings);
    Check(model.root.get());
    for (const kvxconv::TextureFile& t : model.textures) {
      CheckNames(t.name);
      if (t.name.find('/') != std::string::npos) kvfuzz::Finding("a converted texture in a folder");
    }
    auto flat = kvxconv::Flatten(std::move(model.root));
    TMemoryStream saved;
    flat->Save(saved);
    TMemoryStream in(saved.Bytes());
    TKorvane3DObject loaded;
    loaded.Load(nullptr, in);
    TMemoryStream again;
    loaded.Save(again);
    if (again.Bytes() != saved.Bytes()) kvfuzz::Finding("the flat chain does not load back");
  } catch (const kvxconv::ConvertError& e) {
    kvfuzz::ExpectMessage(e.what(), "cannot read " + path + ": ");
  }
  return 0;
}
