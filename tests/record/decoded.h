// A recorded file read back with libavformat: its streams, every picture as RGB and the sound
// as one channel of float samples placed by their time stamps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

struct Decoded {
  std::string videoCodec, audioCodec;
  double duration = 0;  // the container's, in seconds
  int width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> frames;  // RGB, width × height × 3 each, in order
  int sampleRate = 0;
  std::vector<float> left;  // the first channel, sample 0 at time 0
};

// Decodes the whole file; an empty videoCodec when it cannot be opened.
Decoded Decode(const std::string& path);

}  // namespace kvtest
