// What the mixer makes of a buffer's wave format: how its samples are encoded, how many bytes a
// frame takes, and how more than two channels fold into stereo. The format may be a plain
// WAVEFORMATEX or the head of a WAVEFORMATEXTENSIBLE (cbSize of at least 22), as the
// description of a buffer points at either. A block alignment or byte rate that disagrees
// with the channels and bits is derived from them, as players do. Plain functions of their
// arguments: callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/dx/sound/dsound.h"

namespace kvdsound::mix {

enum class SampleEncoding : std::uint8_t { U8, S16, S24, S32, F32, F64 };

struct StereoWeight {
  float left;
  float right;
};

struct SourceLayout {
  SampleEncoding encoding = SampleEncoding::S16;
  int channels = 1;
  int blockAlign = 2;                 // bytes per frame
  std::vector<StereoWeight> downmix;  // one pair per channel when there are more than two
};

// The layout of a playable format, or the reason it is not playable (empty when it is).
struct FormatCheck {
  SourceLayout layout;
  std::string unsupported;  // "µ-law (format 7) is not supported", ...
};
FormatCheck CheckFormat(const WAVEFORMATEX& format);

// The format with its block alignment and byte rate derived from channels and bits.
WAVEFORMATEX Consistent(const WAVEFORMATEX& format);

// The format in words: "16-bit PCM, 2 channels, 44100 Hz", "32-bit float, 6 channels, ...".
std::string DescribeFormat(const WAVEFORMATEX& format);

// Frames [first, first + count) of a source as interleaved stereo floats in −1…1, more than two
// channels folded by the layout's weights.
void DecodeStereo(const std::uint8_t* data, const SourceLayout& layout, std::uint32_t first,
                  std::uint32_t count, float* out);

// One sample of the source as the mixer hears it, in −1…1: channel 0 left, 1 right (mono
// sources give the same on both; more than two channels are folded).
double SampleAt(const std::uint8_t* data, const SourceLayout& layout, std::uint32_t frame,
                int channel);

}  // namespace kvdsound::mix
