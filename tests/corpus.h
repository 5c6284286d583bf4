// The public BMP, SMF and WAVE suites, which live outside the repository. Their folder is chosen
// when the tests run: the environment's KV_CORPUS_DIR when set, else the folder the build was
// configured with (the compile definition KV_CORPUS_DIR). Tests of a suite that is not there
// skip with NoSuite's reason, so a clone of the repository on its own passes its tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kvtest {

inline std::filesystem::path CorpusDir() {
  if (const char* dir = std::getenv("KV_CORPUS_DIR"); dir != nullptr && *dir != '\0') return dir;
  return KV_CORPUS_DIR;
}

// The folder of one suite ("bmp", "midi", "wave"), or nothing when it is not there.
inline std::optional<std::filesystem::path> CorpusSuite(const std::string& suite) {
  std::filesystem::path dir = CorpusDir() / suite;
  if (!std::filesystem::is_directory(dir)) return std::nullopt;
  return dir;
}

inline std::string NoSuite(const std::string& suite) {
  return "the public " + suite + " suite is not in " + CorpusDir().string() +
         " (KV_CORPUS_DIR names the folder of the suites)";
}

}  // namespace kvtest
