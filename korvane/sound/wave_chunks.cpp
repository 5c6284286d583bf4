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
std::uint64_t Le64(const std::uint8_t* p) { return Le32(p) | std::uint64_t{Le32(p + 4)} << 32; }
bool Is(const std::uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

constexpr int kFormatBytes = 40;

kvdsound::WAVEFORMATEXTENSIBLE DecodeFormat(const std::uint8_t (&b)[kFormatBytes]) {
  kvdsound::WAVEFORMATEXTENSIBLE x;
  kvdsound::WAVEFORMATEX& f = x.Format;
  f.wFormatTag = Le16(b);
  f.nChannels = Le16(b + 2);
  f.nSamplesPerSec = Le32(b + 4);
  f.nAvgBytesPerSec = Le32(b + 8);
  f.nBlockAlign = Le16(b + 12);
  f.wBitsPerSample = Le16(b + 14);
  f.cbSize = Le16(b + 16);
  x.wValidBitsPerSample = Le16(b + 18);
  x.dwChannelMask = Le32(b + 20);
  x.SubFormat.Data1 = Le32(b + 24);
  x.SubFormat.Data2 = Le16(b + 28);
  x.SubFormat.Data3 = Le16(b + 30);
  std::memcpy(x.SubFormat.Data4, b + 32, 8);
  return x;
}

// Four bytes that can be a chunk identifier: printable ASCII.
bool LooksLikeId(const std::uint8_t* p) {
  return std::all_of(p, p + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}
// The identifiers the walk acts on; SkipRest uses them to settle the case where both readings look
// valid.
bool IsWalkedId(const std::uint8_t* p) { return Is(p, "fmt ") || Is(p, "data"); }

// Moves past the rest of a chunk and its pad byte. The byte after an odd chunk is its pad,
// whatever its value, unless it plainly begins the next chunk's identifier (a writer that left
// the pad out) while the bytes after it do not form one.
void SkipRest(TStream& s, std::uint32_t chunkSize, std::uint32_t alreadyRead) {
  s.Seek(static_cast<std::int64_t>(chunkSize) - alreadyRead, TSeekOrigin::soCurrent);
  if (chunkSize % 2 == 0) return;
  std::uint8_t next[5] = {};
  const std::int64_t got = s.Read(next, 5);
  if (got <= 0) return;
  const bool padThenId = got == 5 && LooksLikeId(next + 1);
  const bool idHere =
      got >= 4 && LooksLikeId(next) && (!padThenId || (IsWalkedId(next) && !IsWalkedId(next + 1)));
  s.Seek(idHere ? -got : 1 - got, TSeekOrigin::soCurrent);
}

}  // namespace

WaveLayout WalkWaveChunks(TStream& s) {
  WaveLayout layout;
  std::uint8_t header[8];
  if (s.Read(header, 8) < 8 || !(Is(header, "RIFF") || Is(header, "RF64"))) {
    layout.error = WaveLayoutError::NotRiff;
    return layout;
  }
  std::uint8_t form[4];
  if (s.Read(form, 4) < 4 || !Is(form, "WAVE")) {
    layout.error = WaveLayoutError::NotWave;
    return layout;
  }
  const bool rf64 = Is(header, "RF64");
  std::uint64_t ds64DataSize = 0;  // an RF64 file's data size, from its "ds64" chunk
  bool formatFound = false;
  bool dataBeforeFormat = false;
  while (s.Read(header, 8) == 8) {
    const std::uint32_t size = Le32(header + 4);
    if (rf64 && Is(header, "ds64")) {
      std::uint8_t sizes[16] = {};  // the RIFF size, then the data size
      const std::int64_t got =
          std::max<std::int64_t>(s.Read(sizes, std::min<std::uint32_t>(size, 16)), 0);
      if (got == 16) ds64DataSize = Le64(sizes + 8);
      SkipRest(s, size, static_cast<std::uint32_t>(got));
    } else if (Is(header, "fmt ")) {
      std::uint8_t raw[kFormatBytes] = {};
      const std::int64_t want = std::min<std::uint32_t>(size, kFormatBytes);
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
      // RF64 leaves the 32-bit field at its largest and states the size in "ds64"; a buffer
      // holds at most what 32 bits count.
      layout.dataSize =
          rf64 && size == 0xFFFFFFFFu
              ? static_cast<std::uint32_t>(std::min<std::uint64_t>(ds64DataSize, 0xFFFFFFFFu))
              : size;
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
