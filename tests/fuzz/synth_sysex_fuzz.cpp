// Fuzz target of the soft synth's system-exclusive path: the input, cut at every F7, is a run of
// system-exclusive messages (GS data sets, resets, anything) given to a synth with notes
// sounding, exactly as the MIDI output's synth applies them. After each message the effect
// settings must be within the synth's ranges, a GS Reset or GM System On must have put back the
// settings the synth opened with, and what it renders must be finite and bounded.
#include <fluidsynth.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/midi/midiout.h"
#include "platform/midi/synth/gs_effects.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kvplatform::midi::EffectSettings;

void Quiet(int, const char*, void*) {}

struct Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  EffectSettings powerOn;
};

// One synth for the whole run, set up as the MIDI output sets up its own (GS device 16, GS bank
// selection), with the system's SoundFont when there is one, its samples loaded as presets are
// chosen.
Synth& TheSynth() {
  static Synth s = [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, Quiet, nullptr);
    Synth s;
    s.settings = new_fluid_settings();
    fluid_settings_setnum(s.settings, "synth.sample-rate", 44100);
    fluid_settings_setint(s.settings, "synth.audio-channels", 1);
    fluid_settings_setint(s.settings, "synth.cpu-cores", 1);
    fluid_settings_setint(s.settings, "synth.device-id", 16);
    fluid_settings_setstr(s.settings, "synth.midi-bank-select", "gs");
    fluid_settings_setint(s.settings, "synth.dynamic-sample-loading", 1);
    s.synth = new_fluid_synth(s.settings);
    if (kvplatform::SoundFontProblem().empty())
      fluid_synth_sfload(s.synth, kvplatform::DefaultSoundFontPath().c_str(), 1);
    s.powerOn = kvplatform::midi::ReadEffectSettings(s.synth);
    return s;
  }();
  return s;
}

bool Within(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

void CheckSettings(const EffectSettings& e) {
  if (!Within(e.roomsize, 0, 1) || !Within(e.damp, 0, 1) || !Within(e.width, 0, 100) ||
      !Within(e.reverbLevel, 0, 1) || e.chorusVoices < 0 || e.chorusVoices > 99 ||
      !Within(e.chorusLevel, 0, 10) || !Within(e.chorusSpeedHz, 0.1, 5) ||
      !Within(e.chorusDepthMs, 0, 256))
    kvfuzz::Finding("effect settings out of range");
}

bool Same(const EffectSettings& a, const EffectSettings& b) {
  return a.roomsize == b.roomsize && a.damp == b.damp && a.width == b.width &&
         a.reverbLevel == b.reverbLevel && a.chorusVoices == b.chorusVoices &&
         a.chorusLevel == b.chorusLevel && a.chorusSpeedHz == b.chorusSpeedHz &&
         a.chorusDepthMs == b.chorusDepthMs;
}

void Render(fluid_synth_t* synth) {
  float left[64], right[64];
  if (fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1) != FLUID_OK)
    kvfuzz::Finding("render failed");
  for (int i = 0; i < 64; ++i)
    if (!std::isfinite(left[i]) || !std::isfinite(right[i]) || std::abs(left[i]) > 64 ||
        std::abs(right[i]) > 64)
      kvfuzz::Finding("rendered a sample that is not finite or out of bounds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Synth& s = TheSynth();
  fluid_synth_system_reset(s.synth);
  kvplatform::midi::WriteEffectSettings(s.synth, s.powerOn);
  for (int ch = 0; ch < 4; ++ch) fluid_synth_noteon(s.synth, ch == 3 ? 9 : ch, 48 + 7 * ch, 100);
  std::vector<std::uint8_t> message;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0xF7) {
      if (message.size() < 512) message.push_back(data[i]);
      continue;
    }
    std::vector<std::uint8_t> sysex{0xF0};
    sysex.insert(sysex.end(), message.begin(), message.end());
    sysex.push_back(0xF7);
    message.clear();
    kvplatform::midi::ApplySystemExclusive(s.synth, sysex, s.powerOn);
    const EffectSettings now = kvplatform::midi::ReadEffectSettings(s.synth);
    CheckSettings(now);
    if (kvplatform::midi::IsDeviceReset(sysex) && !Same(now, s.powerOn))
      kvfuzz::Finding("a device reset left effect settings other than the power-on ones");
    Render(s.synth);
  }
  return 0;
}
