/*
 * Saves test bytes under a folder named after the process id, made on the first call, so test
 * programs running together stay apart; reusing a name replaces the earlier file.
 */
#include "tests/sound/wave_files.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kvsoundtest {

std::string WriteScratch(const std::string& name, const Bytes& bytes) {
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("kvsound_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  const auto path = dir / name;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace kvsoundtest
