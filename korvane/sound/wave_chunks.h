// The RIFF WAVE chunk walk: finds the format record and the sample data of a WAVE stream
// without reading or allocating the samples.
#pragma once

#include <cstdint>

#include "korvane/dx/sound/dsound.h"
#include "platform/core/streams.h"

namespace KorvaneSoundSystem {

enum class WaveLayoutError { None, NotRiff, NotWave, BadFormat };

struct WaveLayout {
  WaveLayoutError error = WaveLayoutError::None;
  // Fields the format chunk does not supply are 0; the extension is read when the chunk has it.
  kvdsound::WAVEFORMATEXTENSIBLE format;
  std::uint32_t dataPosition = 0;  // stream offset of the first sample byte
  std::uint32_t dataSize = 0;      // the data chunk's size field
};

// Walks from the start of `s`: "RIFF" (or "RF64", whose "ds64" chunk gives the data's size when
// its data chunk's size field is 0xFFFFFFFF; sizes past 32 bits are held at 0xFFFFFFFF),
// "WAVE", then chunks until both the format chunk and a
// non-empty data chunk are found. The first 40 bytes of a format chunk are read (the record and
// the extensible format's extension); the rest of it is skipped. Chunks of odd size are
// followed by a pad byte, whatever its value, which is skipped when the writer put it there
// (the next chunk's identifier then starts one byte later). A data chunk before the format chunk is
// a format error: the walk cannot tell samples from chunks after it. On success the stream stands
// on the first sample byte.
WaveLayout WalkWaveChunks(TStream& s);

}  // namespace KorvaneSoundSystem
