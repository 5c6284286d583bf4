// Builds WAVE files chunk by chunk for the tests, and writes them where a test can open them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvsoundtest {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
  Chunk(std::string id, Bytes body, std::optional<std::uint32_t> claimedSize = std::nullopt,
        bool pad = true)
      : id(std::move(id)), body(std::move(body)), claimedSize(claimedSize), pad(pad) {}
  std::string id;
  Bytes body;
  std::optional<std::uint32_t> claimedSize;  // written instead of the body's size
  bool pad;                                  // add the pad byte after an odd body
};

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A format chunk's body: the 16 PCM bytes, then cbSize and `extra` bytes when extra ≥ 0.
inline Bytes FormatBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                        int extra = -1, std::uint16_t tag = 1) {
  Bytes b;
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * align);
  Put16(b, align);
  Put16(b, bits);
  if (extra >= 0) {
    Put16(b, static_cast<std::uint32_t>(extra));
    b.insert(b.end(), static_cast<std::size_t>(extra), 0xEE);
  }
  return b;
}

inline Bytes Riff(const std::vector<Chunk>& chunks, const std::string& form = "WAVE") {
  Bytes body(form.begin(), form.end());
  for (const Chunk& c : chunks) {
    body.insert(body.end(), c.id.begin(), c.id.end());
    Put32(body, c.claimedSize.value_or(static_cast<std::uint32_t>(c.body.size())));
    body.insert(body.end(), c.body.begin(), c.body.end());
    if (c.pad && c.body.size() % 2) body.push_back(0);
  }
  Bytes out{'R', 'I', 'F', 'F'};
  Put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// 16-bit samples whose every value differs from its neighbours, so a misplaced byte shows.
inline Bytes Pattern16(std::size_t frames, int channels, int seed = 1) {
  Bytes b;
  for (std::size_t i = 0; i < frames * channels; ++i) {
    const auto v =
        static_cast<std::int16_t>((static_cast<int>(i) * 97 + seed * 1009) % 60000 - 30000);
    Put16(b, static_cast<std::uint16_t>(v));
  }
  return b;
}

// The canonical 44-byte header and the samples.
inline Bytes CanonicalWave(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           const Bytes& samples) {
  return Riff({{"fmt ", FormatBody(channels, rate, bits)}, {"data", samples}});
}

// Writes `bytes` to a scratch folder of this test program; returns the file's path.
std::string WriteScratch(const std::string& name, const Bytes& bytes);

}  // namespace kvsoundtest
