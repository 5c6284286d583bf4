// kvxconv: converts Wavefront OBJ models (with their MTL materials) into model files and model
// files back into OBJ, prints a model's node tree, and writes the sample models.
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/3d/kv3dobj.h"
#include "tools/common/cli.h"
#include "tools/common/run.h"
#include "tools/kvxconv/objmodel.h"
#include "tools/kvxconv/samples.h"
#include "tools/kvxconv/tree.h"

namespace {

// The tail must be given in lower case, because just the characters of `s` are folded: "CUBE.OBJ"
// ends with ".obj", but a tail of ".OBJ" would match nothing.
bool EndsWith(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
      return false;
  }
  return true;
}

int Run(const std::vector<std::string>& files, bool print, bool samples, bool quiet) {
  std::vector<std::string> warnings;
  // Empties the list after printing, so that the calls after reading, after writing and in the
  // catch block do not repeat a warning. With `quiet` the warnings are dropped unprinted.
  auto flush = [&]() {
    if (!quiet) {
      for (const std::string& w : warnings) kvtools::Error("warning: " + w);
    }
    warnings.clear();
  };
  // Handled before the input check because files[0] is a folder here and may not exist yet;
  // WriteSamples creates it.
  if (samples) {
    for (const std::string& path : kvxconv::WriteSamples(files[0])) std::puts(path.c_str());
    return 0;
  }
  Korvane3DSystem::TKorvane3DFile model;
  const std::string& input = files[0];
  if (const std::string problem = kvtools::FileProblem(input); !problem.empty()) {
    throw kvtools::ToolError(input, problem);
  }
  try {
    if (EndsWith(input, ".obj")) {
      model.SetRoot(kvxconv::ReadObj(input, warnings));
    } else {
      model.LoadFile(nullptr, input);
    }
    flush();
    if (print) {
      std::fputs(kvxconv::DescribeTree(*model.Root()).c_str(), stdout);
      return 0;
    }
    const std::string& output = files[1];
    if (EndsWith(output, ".obj")) {
      // "out/Pot.OBJ" gives "out/Pot.mtl": the EndsWith test has established that the last four
      // characters are the extension.
      const std::string mtl = output.substr(0, output.size() - 4) + ".mtl";
      kvxconv::WriteObj(*model.Root(), output, mtl, warnings);
    } else {
      model.SaveFile(output);
    }
    flush();
  } catch (...) {
    // Shows what was collected before the failure, then lets the exception go on to the caller.
    flush();
    throw;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false, print = false, samples = false;
  kvtools::CommandLine cli(
      "INPUT OUTPUT",
      "Converts an OBJ model (INPUT.obj, with its MTL library) into a model file (OUTPUT.kvx), or\n"
      "a model file into OBJ (OUTPUT.obj, the materials in OUTPUT.mtl).",
      "kvxconv --print MODEL prints a model's node tree; kvxconv --samples FOLDER writes the\n"
      "sample OBJ models (torus knot, pot with a glass lid, cube) and their BMP textures.");
  cli.Flag("", "--print", "print the node tree of the model file or OBJ file MODEL", print)
      .Flag("", "--samples", "write the sample models into the folder given", samples)
      .Flag("-q", "--quiet", "do not print warnings", quiet);
  std::vector<std::string> files;
  if (const std::optional<int> exit = cli.Parse(argc, argv, files, 1, 2)) return *exit;
  // The exact count depends on the mode, and Run reads files[1] without checking, so a conversion
  // must not get that far with one name. If both flags are given, Run tests `samples` first and
  // the name is taken as a folder.
  if (files.size() != (print || samples ? 1u : 2u)) {
    return kvtools::CommandLine::Refuse(print || samples ? "give one file or folder"
                                                         : "give an INPUT and an OUTPUT file");
  }
  kvtools::InstallStopSignals();
  return kvtools::Guarded([&] { return Run(files, print, samples, quiet); });
}
