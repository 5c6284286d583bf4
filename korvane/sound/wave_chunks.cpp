#include "korvane/sound/wave_chunks.h"

#include <algorithm>
#include <cstring>

namespace KorvaneSoundSystem {
namespace {

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
bool Is(const std::uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

kvdsound::WAVEFORMATEX DecodeFormat(const std::uint8_t (&b)[18]) {
  kvdsound::WAVEFORMATEX f;
  f.wFormatTag = Le16(b);
  f.nChannels = Le16(b + 2);
  f.nSamplesPerSec = Le32(b + 4);
  f.nAvgBytesPerSec = Le32(b + 8);
  f.nBlockAlign = Le16(b + 12);
  f.wBitsPerSample = Le16(b + 14);
  f.cbSize = Le16(b + 16);
  return f;
}

// Moves past the rest of a chunk and its pad byte. A pad byte is zero; anything else is the
// start of the next chunk's identifier from a writer that left the pad out.
void SkipRest(TStream& s, std::uint32_t chunkSize, std::uint32_t alreadyRead) {
  s.Seek(static_cast<std::int64_t>(chunkSize) - alreadyRead, TSeekOrigin::soCurrent);
  if (chunkSize % 2 == 0) return;
  std::uint8_t pad = 0;
  if (s.Read(&pad, 1) == 1 && pad != 0) s.Seek(-1, TSeekOrigin::soCurrent);
}

}  // namespace

TWaveLayout WalkWaveChunks(TStream& s) {
  TWaveLayout layout;
  std::uint8_t header[8];
  if (s.Read(header, 8) < 8 || !Is(header, "RIFF")) {
    layout.error = WaveLayoutError::NotRiff;
    return layout;
  }
  std::uint8_t form[4];
  if (s.Read(form, 4) < 4 || !Is(form, "WAVE")) {
    layout.error = WaveLayoutError::NotWave;
    return layout;
  }
  bool formatFound = false;
  bool dataBeforeFormat = false;
  while (s.Read(header, 8) == 8) {
    const std::uint32_t size = Le32(header + 4);
    if (Is(header, "fmt ")) {
      std::uint8_t raw[18] = {};
      const std::int64_t want = std::min<std::uint32_t>(size, 18);
      const std::int64_t got = std::max<std::int64_t>(s.Read(raw, want), 0);
      layout.format = DecodeFormat(raw);
      formatFound = true;
      if (got < want) break;
      SkipRest(s, size, static_cast<std::uint32_t>(got));
    } else if (Is(header, "data")) {
      if (!formatFound) {
        dataBeforeFormat = true;
        break;
      }
      layout.dataPosition = static_cast<std::uint32_t>(s.Position());
      layout.dataSize = size;
    } else {
      SkipRest(s, size, 0);
    }
    if (formatFound && layout.dataPosition != 0 && layout.dataSize != 0) break;
  }
  if (!formatFound || dataBeforeFormat || layout.dataPosition == 0 || layout.dataSize == 0) {
    layout.error = WaveLayoutError::BadFormat;
  }
  return layout;
}

}  // namespace KorvaneSoundSystem
