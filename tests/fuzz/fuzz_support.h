// What the fuzz targets share: reporting a finding so that libFuzzer and the replay driver both
// stop on it with the input saved, and the check that a refusal carries its loader's message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kvfuzz {

[[noreturn]] inline void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::abort();
}

// A loader refused the input: its text must be the loader's own.
inline void ExpectMessage(const std::string& message, std::string_view prefix) {
  if (!message.starts_with(prefix)) Finding("refused with a foreign message: " + message);
}

}  // namespace kvfuzz
