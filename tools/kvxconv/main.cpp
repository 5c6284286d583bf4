// kvxconv: converts a model of any format the import library reads (glTF, GLB, FBX, Collada,
// OBJ, PLY, STL, 3DS …) into a model file with its textures as BMP files beside it, and models
// into OBJ or GLB; prints a model's node tree; writes the sample models. Every file is written
// through a temporary file renamed when complete.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/3d/kv3dobj.h"
#include "platform/core/streams.h"
#include "tools/common/cli.h"
#include "tools/common/run.h"
#include "tools/kvxconv/export.h"
#include "tools/kvxconv/import.h"
#include "tools/kvxconv/samples.h"
#include "tools/kvxconv/tree.h"

namespace {

namespace fs = std::filesystem;

// Some flags outrank others in Run: samples is tested before print, and strict before quiet, so
// with both --strict and --quiet the warnings are still printed, as errors.
struct Options {
  bool quiet = false, print = false, samples = false, strict = false, allowOutside = false,
       force = false;
};

// The extension in lower case with its dot, so "Pot.GLB" gives ".glb"; a name without an extension
// gives an empty string.
std::string Extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  // std::tolower is undefined for negative values, which a plain char above 127 may be, hence the
  // cast to unsigned char first.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // The error_code overload returns false instead of throwing when the paths cannot be compared,
  // as when the output does not exist yet. Two spellings of one file, or a link to it, count as
  // the same.
  return fs::equivalent(a, b, ec);
}

// A file that cannot be opened gives an empty vector, not an error, so callers that must tell
// missing from empty test for existence themselves.
std::vector<std::uint8_t> Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, std::span<const std::uint8_t> bytes) {
  // ReplaceFile reports failure as a non-empty reason; throwing it ends Run at the first file that
  // cannot be written.
  if (const std::string why = kvplatform::ReplaceFile(path, bytes); !why.empty()) {
    throw kvxconv::ConvertError("cannot write " + path + ": " + why);
  }
}

int Run(const std::vector<std::string>& files, const Options& o) {
  // Handled before anything else because files[0] is a folder here, not a model.
  if (o.samples) {
    for (const std::string& path : kvxconv::WriteSamples(files[0])) std::puts(path.c_str());
    return 0;
  }
  const std::string& input = files[0];
  std::vector<std::string> warnings;
  // Called after the import and again after the export, both times before any file is written, so
  // --strict leaves nothing behind. The whole batch is printed before the throw, and clearing it
  // keeps the second call from repeating the first one's warnings.
  auto flush = [&] {
    for (const std::string& w : warnings) {
      if (o.strict) {
        kvtools::Error(w);
      } else if (!o.quiet) {
        kvtools::Error("warning: " + w);
      }
    }
    const bool any = !warnings.empty();
    warnings.clear();
    if (o.strict && any) throw kvxconv::ConvertError(input + ": not converted (--strict)");
  };

  // A model file is read as it is; any other model through the import library.
  Korvane3DSystem::TKorvane3DFile model;
  std::vector<kvxconv::TextureFile> textures;
  if (Extension(input) == ".kvx") {
    if (const std::string problem = kvtools::FileProblem(input); !problem.empty()) {
      throw kvxconv::ConvertError("cannot read " + input + ": " + problem);
    }
    model.LoadFile(nullptr, input);
  } else {
    kvxconv::ImportOptions options;
    // With --print there is no files[1]. The path is made absolute first because a bare "pot.kvx"
    // has an empty parent path, which ImportModel would take to mean the input's folder.
    options.outputFolder = fs::absolute(o.print ? input : files[1]).parent_path();
    options.allowOutside = o.allowOutside;
    kvxconv::ImportedModel imported = kvxconv::ImportModel(input, options, warnings);
    flush();
    // Printed before Flatten, which would drop the nodes without geometry and the nesting this
    // option is meant to show.
    if (o.print) {
      std::fputs(kvxconv::DescribeTree(*imported.root).c_str(), stdout);
      return 0;
    }
    model.SetRoot(kvxconv::Flatten(std::move(imported.root)));
    textures = std::move(imported.textures);
  }
  // Reached with --print only for .kvx input; an imported model has returned above.
  if (o.print) {
    std::fputs(kvxconv::DescribeTree(*model.Root()).c_str(), stdout);
    return 0;
  }

  const std::string& output = files[1];
  std::vector<kvxconv::OutputFile> outputs;
  if (Extension(output) == ".kvx") {
    // Textures beside the output; the model, which names them, last.
    const fs::path folder = fs::absolute(output).parent_path();
    for (kvxconv::TextureFile& t : textures)
      outputs.push_back({folder / t.name, std::move(t.bytes), true});
  } else {
    // The base folder for texture names: ImportModel makes them relative to the output's folder,
    // while a .kvx input keeps its own folder as the base.
    const fs::path from = Extension(input) == ".kvx" ? fs::absolute(input).parent_path()
                                                     : fs::absolute(output).parent_path();
    outputs = kvxconv::ExportModel(*model.Root(), output, from, warnings);
    flush();
  }
  // A material library or texture that is there already with other content is replaced only
  // with --force; the input is never written over.
  for (const kvxconv::OutputFile& f : outputs) {
    std::error_code ec;
    if (SameFile(f.path.string(), input)) {
      throw kvxconv::ConvertError("cannot write " + f.path.string() + ": it is the input");
    }
    // Existence is tested first because Contents gives an empty vector for a missing file, which
    // would look like different content. This loop finishes before the first write, so a refusal
    // leaves the folder as it was.
    if (f.companion && fs::exists(f.path, ec) && !o.force && Contents(f.path) != f.bytes) {
      throw kvxconv::ConvertError("cannot write " + f.path.string() +
                                  ": a different file of that name exists (--force replaces it)");
    }
  }
  for (const kvxconv::OutputFile& f : outputs) {
    if (!f.companion) continue;
    // A companion that already has these bytes is left untouched; one that differs gets here only
    // with --force.
    if (Contents(f.path) != f.bytes) Write(f.path.string(), f.bytes);
  }
  for (const kvxconv::OutputFile& f : outputs) {
    // Main files follow their companions, so a failed companion write stops the run before the
    // file that refers to it is replaced.
    if (!f.companion) Write(f.path.string(), f.bytes);
  }
  // For .kvx output the list held textures alone, and the model itself is saved below.
  if (Extension(output) != ".kvx") return 0;
  model.SaveFile(output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  kvtools::CommandLine cli(
      "INPUT OUTPUT",
      "Converts a model (INPUT: glTF, GLB, FBX, Collada, OBJ, PLY, STL, 3DS or any other format\n"
      "the import library reads) into a model file (OUTPUT.kvx), its textures written as BMP\n"
      "files beside it, or a model into OBJ (OUTPUT.obj, the materials in OUTPUT.mtl) or binary\n"
      "glTF (OUTPUT.glb, its textures inside).",
      "kvxconv --print MODEL prints a model's node tree; kvxconv --samples FOLDER writes the\n"
      "sample OBJ models (torus knot, pot with a glass lid, cube) and their BMP textures.");
  cli.Flag("", "--print", "print the node tree of MODEL", o.print)
      .Flag("", "--samples", "write the sample models into the folder given", o.samples)
      .Flag("", "--strict", "treat every warning as an error: write nothing", o.strict)
      .Flag("", "--allow-outside",
            "read companion files (materials, buffers, textures) outside the model's folder",
            o.allowOutside)
      .Flag("", "--force", "replace existing material libraries and textures", o.force)
      .Flag("-q", "--quiet", "do not print warnings", o.quiet);
  std::vector<std::string> files;
  if (const std::optional<int> exit = cli.Parse(argc, argv, files, 1, 2)) return *exit;
  // The count depends on the flags, so Parse's range of one to two is narrowed here: "--print
  // a.glb b.kvx" is refused.
  if (files.size() != (o.print || o.samples ? 1u : 2u)) {
    return kvtools::CommandLine::Refuse(o.print || o.samples ? "give one file or folder"
                                                             : "give an INPUT and an OUTPUT file");
  }
  if (!o.print && !o.samples) {
    const std::string ext = Extension(files[1]);
    // Run sends any extension but .kvx to ExportModel, so others are stopped here.
    if (ext != ".kvx" && ext != ".obj" && ext != ".glb") {
      return kvtools::CommandLine::Refuse(files[1] + ": OUTPUT ends in .kvx, .obj or .glb");
    }
    // Run's own check covers the outputs list, which does not contain a .kvx OUTPUT; this test is
    // what protects the input in that case.
    if (SameFile(files[0], files[1])) {
      return kvtools::CommandLine::Refuse(files[1] + ": INPUT and OUTPUT are the same file");
    }
  }
  // Run signals failure by throwing ConvertError and otherwise returns 0, so it is called inside
  // Guarded.
  return kvtools::Guarded([&] { return Run(files, o); });
}
