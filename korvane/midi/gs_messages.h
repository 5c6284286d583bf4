// The ready-made system-exclusive messages: GM System On, GS Reset and the GS data sets that
// choose the reverb, chorus and delay macros. A data set ends in the Roland checksum, 128 minus
// the sum of address and data modulo 128; for the three effect addresses that is a constant
// minus the macro number.
#pragma once

#include <array>
#include <cstdint>

namespace KorvaneMidiSystem::gs {

inline constexpr std::array<std::uint8_t, 6> kGmSystemOn{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
inline constexpr std::array<std::uint8_t, 11> kGsReset{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                                       0x00, 0x7F, 0x00, 0x41, 0xF7};

struct EffectAddress {
  std::uint8_t address;   // the last address byte, after 40 01
  std::uint8_t checksum;  // checksum of macro 0
};
inline constexpr EffectAddress kReverbMacro{0x30, 0x0F};
inline constexpr EffectAddress kChorusMacro{0x38, 0x07};
inline constexpr EffectAddress kDelayMacro{0x50, 0x6F};

inline constexpr std::array<std::uint8_t, 11> EffectMessage(EffectAddress effect,
                                                            std::uint8_t macro) {
  return {0xF0, 0x41, 0x10,           0x42,  0x12,
          0x40, 0x01, effect.address, macro, static_cast<std::uint8_t>(effect.checksum - macro),
          0xF7};
}

}  // namespace KorvaneMidiSystem::gs
