// The variable-length quantity of song data (delta times, event lengths), read the one way every
// walk over a track reads it: the playback engine's ticks and the scan at Load. Plain functions on
// bytes the caller owns; any thread.
#pragma once

#include <cstdint>

namespace KorvaneMidiSystem {

// A quantity has at most four bytes, so its value is at most 0x0FFFFFFF.
inline constexpr std::uint32_t kMaxQuantityBytes = 4;

struct Quantity {
  std::uint32_t value;
  std::uint32_t next;  // position after it
  bool complete;       // false when the data ended inside it or it ran past four bytes
};

// The quantity at `pos`; reads never go past `length`. A quantity whose fourth byte still has its
// top bit set is not one: like a quantity cut off by the end of the data, it counts as reaching
// the end (`next` is `length`), so that nothing after it is read as an event and no length it
// might claim moves a position.
constexpr Quantity ReadQuantity(const std::uint8_t* data, std::uint32_t pos, std::uint32_t length) {
  if (pos >= length) return {0, length, false};
  std::uint32_t value = 0;
  const std::uint32_t end = length - pos > kMaxQuantityBytes ? pos + kMaxQuantityBytes : length;
  for (std::uint32_t p = pos; p < end; ++p) {
    const std::uint8_t b = data[p];
    value = (value << 7) | (b & 0x7F);
    if (!(b & 0x80)) return {value, p + 1, true};
  }
  return {value, length, false};
}

}  // namespace KorvaneMidiSystem
