/*
 * Applies system-exclusive messages to a FluidSynth instance, adding the GS reverb and chorus
 * macros as fixed sets of effect parameters. ApplySystemExclusive is the way in: it drops unframed
 * messages, tries the macros first and passes the rest to the synth's own parser. After a device
 * reset it also writes back the effect settings its caller supplies, which ReadEffectSettings can
 * take from a synth. That reading has to come before the first macro, or a reset would restore the
 * macro instead.
 */
#include "platform/midi/synth/gs_effects.h"

#include <algorithm>
#include <array>

namespace kvplatform::midi {
namespace {

// One row per macro, picked by the value byte of the message; the fields go unchanged to the
// reverb setters.
struct ReverbMacro {
  double roomsize, damp, width, level;
};
// Room 1-3, Hall 1-2, Plate, Delay, Panning Delay: the delays have no unit of their own here and
// become long, bright, wide rooms.
constexpr std::array<ReverbMacro, 8> kReverbMacros{{
    {0.30, 0.50, 40.0, 0.55},
    {0.45, 0.45, 50.0, 0.60},
    {0.55, 0.35, 60.0, 0.65},
    {0.75, 0.30, 80.0, 0.70},
    {0.85, 0.25, 90.0, 0.75},
    {0.65, 0.10, 70.0, 0.70},
    {0.90, 0.05, 30.0, 0.50},
    {0.90, 0.05, 100.0, 0.50},
}};

// The same scheme for chorus, with the speed in Hz and the depth in milliseconds.
struct ChorusMacro {
  int voices;
  double level, speedHz, depthMs;
};
// Chorus 1-4, Feedback Chorus, Flanger, Short Delay, Short Delay with feedback.
constexpr std::array<ChorusMacro, 8> kChorusMacros{{
    {3, 1.2, 0.4, 4.0},
    {3, 1.4, 0.5, 6.0},
    {3, 1.6, 0.4, 8.0},
    {4, 1.8, 0.6, 10.0},
    {5, 2.0, 0.3, 12.0},
    {2, 2.2, 0.2, 2.0},
    {1, 1.5, 0.1, 1.0},
    {2, 2.0, 0.1, 1.5},
}};

// Its last two bytes are the upper part of the address, so they count towards the checksum as
// well.
constexpr std::array<std::uint8_t, 7> kDataSetHeader{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01};

// Compared as a whole message, so one that differs in a single byte is no reset here. The checksum
// fits: 0x40 + 0x00 + 0x7F + 0x00 + 0x41 is 256, twice 128.
constexpr std::array<std::uint8_t, 11> kGsReset{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                                0x00, 0x7F, 0x00, 0x41, 0xF7};
constexpr std::array<std::uint8_t, 6> kGmSystemOn{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

bool Equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // The sizes are compared first because this form of std::equal takes the length from a alone and
  // would read past a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

bool ApplyGsEffectMacro(fluid_synth_t* synth, std::span<const std::uint8_t> sysex) {
  // F0 41 10 42 12 40 01 <address low> <value> <checksum> F7
  if (sysex.size() != 11 || sysex[10] != 0xF7) return false;
  for (std::size_t i = 0; i < kDataSetHeader.size(); ++i)
    if (sysex[i] != kDataSetHeader[i]) return false;
  // A GS device ignores a data set whose address, data and checksum do not add up to a multiple
  // of 128.
  if ((sysex[5] + sysex[6] + sysex[7] + sysex[8] + sysex[9]) % 128 != 0) return false;
  // For 40 01 30 04 the sum is 64 + 1 + 48 + 4 = 117, so the checksum must be 11 (0x0B); value 4
  // then picks the fifth reverb row, with room size 0.85.
  const std::uint8_t address = sysex[7], value = sysex[8];
  // A value past the table falls through to false, and the message goes on to the synth.
  if (address == 0x30 && value < kReverbMacros.size()) {
    const ReverbMacro& m = kReverbMacros[value];
    // Group -1 addresses every effects group at once.
    fluid_synth_set_reverb_group_roomsize(synth, -1, m.roomsize);
    fluid_synth_set_reverb_group_damp(synth, -1, m.damp);
    fluid_synth_set_reverb_group_width(synth, -1, m.width);
    fluid_synth_set_reverb_group_level(synth, -1, m.level);
    return true;
  }
  if (address == 0x38 && value < kChorusMacros.size()) {
    const ChorusMacro& m = kChorusMacros[value];
    fluid_synth_set_chorus_group_nr(synth, -1, m.voices);
    fluid_synth_set_chorus_group_level(synth, -1, m.level);
    fluid_synth_set_chorus_group_speed(synth, -1, m.speedHz);
    fluid_synth_set_chorus_group_depth(synth, -1, m.depthMs);
    return true;
  }
  return false;
}

bool IsDeviceReset(std::span<const std::uint8_t> sysex) {
  return Equal(sysex, kGsReset) || Equal(sysex, kGmSystemOn);
}

// Group 0 stands for all groups, which holds as long as settings are written to every group
// together, as they are here.
EffectSettings ReadEffectSettings(fluid_synth_t* synth) {
  EffectSettings s;
  fluid_synth_get_reverb_group_roomsize(synth, 0, &s.roomsize);
  fluid_synth_get_reverb_group_damp(synth, 0, &s.damp);
  fluid_synth_get_reverb_group_width(synth, 0, &s.width);
  fluid_synth_get_reverb_group_level(synth, 0, &s.reverbLevel);
  fluid_synth_get_chorus_group_nr(synth, 0, &s.chorusVoices);
  fluid_synth_get_chorus_group_level(synth, 0, &s.chorusLevel);
  fluid_synth_get_chorus_group_speed(synth, 0, &s.chorusSpeedHz);
  fluid_synth_get_chorus_group_depth(synth, 0, &s.chorusDepthMs);
  return s;
}

void WriteEffectSettings(fluid_synth_t* synth, const EffectSettings& s) {
  fluid_synth_set_reverb_group_roomsize(synth, -1, s.roomsize);
  fluid_synth_set_reverb_group_damp(synth, -1, s.damp);
  fluid_synth_set_reverb_group_width(synth, -1, s.width);
  fluid_synth_set_reverb_group_level(synth, -1, s.reverbLevel);
  fluid_synth_set_chorus_group_nr(synth, -1, s.chorusVoices);
  fluid_synth_set_chorus_group_level(synth, -1, s.chorusLevel);
  fluid_synth_set_chorus_group_speed(synth, -1, s.chorusSpeedHz);
  fluid_synth_set_chorus_group_depth(synth, -1, s.chorusDepthMs);
}

void ApplySystemExclusive(fluid_synth_t* synth, std::span<const std::uint8_t> sysex,
                          const EffectSettings& powerOn) {
  // The length is tested first, so front and back are never asked of an empty span; a bare F0 F7
  // is dropped as well.
  if (sysex.size() < 3 || sysex.front() != 0xF0 || sysex.back() != 0xF7) return;
  if (ApplyGsEffectMacro(synth, sysex)) return;
  // FluidSynth takes the message without its F0 and F7, so an 11-byte GS reset is passed as the 9
  // bytes from the second on.
  fluid_synth_sysex(synth, reinterpret_cast<const char*>(sysex.data() + 1),
                    static_cast<int>(sysex.size() - 2), nullptr, nullptr, nullptr, 0);
  // The synth resets its channels itself, but keeps the effect macros chosen since it opened.
  if (IsDeviceReset(sysex)) WriteEffectSettings(synth, powerOn);
}

}  // namespace kvplatform::midi
