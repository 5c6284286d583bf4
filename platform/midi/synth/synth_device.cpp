// The default MIDI output: a General MIDI soft synth that renders into the program's audio
// output. Senders only queue a message with its send time; the audio thread applies each one at
// its place within the block being rendered, one block duration after it was sent, so the
// spacing the sender gave the messages is kept whatever the thread timing (to the synth's
// 64-frame control rate). Every call into the synth happens on the audio thread. Only the
// samples of the instruments chosen are in memory (a GM SoundFont can be 150 MB); the
// instruments a song will choose are loaded before it plays (PreparePrograms).
#include <fluidsynth.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/midi/midi_device.h"
#include "platform/midi/synth/gs_effects.h"

namespace kvplatform::midi {
namespace {

// A synth that never gets rendered must not grow without bound.
constexpr std::size_t kMaxPending = 1 << 16;

// Kept small (24 bytes): a sequencer's tick queues a thousand of them at once.
struct SynthEvent {
  enum class Kind : std::uint8_t { Short, Long, Reset };
  Nanos time;
  DWORD packed = 0;
  Kind kind = Kind::Short;
  std::unique_ptr<const std::vector<std::uint8_t>> sysex;  // Long only
};
static_assert(sizeof(SynthEvent) <= 24);

void Quiet(int, const char*, void*) {}

class SynthDevice final : public MidiDevice, public AudioSource {
 public:
  static std::unique_ptr<SynthDevice> Open() {
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, Quiet, nullptr);
    if (!SoundFontProblem().empty()) return nullptr;
    const std::string soundFont = DefaultSoundFontPath();
    auto device = std::unique_ptr<SynthDevice>(new SynthDevice);
    if (!device->Start(soundFont)) return nullptr;
    AudioOutput::Get().AddSource(device.get());
    return device;
  }

  ~SynthDevice() override {
    if (attached_) AudioOutput::Get().RemoveSource(this);
    if (holder_) {
      fluid_synth_remove_sfont(holder_, font_);  // the playing synth owns it
      delete_fluid_synth(holder_);
    }
    if (holderSettings_) delete_fluid_settings(holderSettings_);
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
  }

  void ShortMessage(DWORD packed) override { ShortMessages(&packed, 1); }

  void ShortMessages(const DWORD* packed, std::size_t count) override {
    const Nanos time = Now();
    std::lock_guard lock(mutex_);
    count = std::min(count, kMaxPending - std::min(kMaxPending, pending_.size()));
    for (std::size_t i = 0; i < count; ++i)
      pending_.push_back({time, packed[i], SynthEvent::Kind::Short, {}});
  }

  MMRESULT LongMessage(MIDIHDR& header) override {
    const auto* data = reinterpret_cast<const std::uint8_t*>(header.lpData);
    Queue({Now(), 0, SynthEvent::Kind::Long,
           std::make_unique<const std::vector<std::uint8_t>>(data, data + header.dwBufferLength)});
    MarkDone(header);  // the bytes are copied
    return MMSYSERR_NOERROR;
  }

  bool StillHolds(MIDIHDR& header) override {
    MarkDone(header);
    return false;
  }

  void Reset() override { Queue({Now(), 0, SynthEvent::Kind::Reset, {}}); }

  // The programs a song will select are chosen on a second synth that never plays and shares
  // this synth's SoundFont: their samples are loaded now, on the caller's thread, and stay while
  // they are chosen there, so the song's own program changes (and the program 0 a device reset
  // puts back) find them in memory instead of reading them on the audio thread. The SoundFont's
  // samples are counted by whichever synth uses them, so the second synth works only while the
  // audio thread does not render: before the song plays, a block of the tail of the last one may
  // wait for it.
  void PreparePrograms(const std::vector<MidiProgram>& programs) override {
    std::lock_guard prepareLock(prepareMutex_);
    {
      std::lock_guard lock(renderMutex_);
      if (!holder_ && !StartHolder()) return;
    }
    std::vector<std::pair<int, int>> wanted{{0, 0}, {128, 0}};  // what a reset selects
    for (const MidiProgram& p : programs) {
      const std::pair<int, int> preset = Resolve(p);
      if (preset.first >= 0 && std::find(wanted.begin(), wanted.end(), preset) == wanted.end())
        wanted.push_back(preset);
    }
    if (wanted.size() > held_.size()) wanted.resize(held_.size());
    auto isWanted = [&](const std::pair<int, int>& p) {
      return std::find(wanted.begin(), wanted.end(), p) != wanted.end();
    };
    // Presets held already stay where they are; new ones go to free channels first, so that no
    // preset is let go and read again. The audio thread renders between two presets' loads.
    for (const std::pair<int, int>& preset : wanted) {
      if (std::find(held_.begin(), held_.end(), preset) != held_.end()) continue;
      auto free = std::find(held_.begin(), held_.end(), std::pair{-1, -1});
      if (free == held_.end())
        free =
            std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return !isWanted(h); });
      const int channel = static_cast<int>(free - held_.begin());
      std::lock_guard lock(renderMutex_);
      fluid_synth_program_select(holder_, channel, fontId_, preset.first, preset.second);
      *free = preset;
    }
    for (std::size_t channel = 0; channel < held_.size(); ++channel) {
      if (held_[channel].first < 0 || isWanted(held_[channel])) continue;
      std::lock_guard lock(renderMutex_);
      fluid_synth_unset_program(holder_, static_cast<int>(channel));
      held_[channel] = {-1, -1};
    }
  }

  void Render(const AudioBlock& block) override {
    std::lock_guard renderLock(renderMutex_);
    const Nanos blockLength = FramesToNanos(block.frames);
    if (latency_ == Nanos::zero())
      latency_ = std::max(blockLength, Nanos(std::chrono::milliseconds(10)));
    {
      // Only a swap under the lock, so a sender never waits for the audio thread's work.
      std::lock_guard lock(mutex_);
      pending_.swap(arrived_);
    }
    due_.insert(due_.end(), std::make_move_iterator(arrived_.begin()),
                std::make_move_iterator(arrived_.end()));
    arrived_.clear();
    std::stable_sort(due_.begin(), due_.end(),
                     [](const SynthEvent& a, const SynthEvent& b) { return a.time < b.time; });

    scratch_.assign(static_cast<std::size_t>(block.frames) * 2, 0.0f);
    int rendered = 0;
    std::size_t applied = 0;
    for (; applied < due_.size(); ++applied) {
      const Nanos at = due_[applied].time + latency_ - block.startTime;
      if (at >= blockLength) break;
      const int frame = std::clamp(NanosToFrames(at), rendered, block.frames);
      RenderFrames(rendered, frame);
      rendered = frame;
      Apply(due_[applied]);
    }
    due_.erase(due_.begin(), due_.begin() + static_cast<std::ptrdiff_t>(applied));
    RenderFrames(rendered, block.frames);
    for (std::size_t i = 0; i < scratch_.size(); ++i) block.samples[i] += scratch_[i];
  }

 private:
  SynthDevice() = default;

  // Programs a song may hold on the second synth at once.
  static constexpr int kHeldPrograms = 64;

  // Under renderMutex_.
  bool StartHolder() {
    holderSettings_ = new_fluid_settings();
    if (!holderSettings_) return false;
    fluid_settings_setint(holderSettings_, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(holderSettings_, "synth.midi-channels", kHeldPrograms);
    fluid_settings_setint(holderSettings_, "synth.polyphony", 1);
    holder_ = new_fluid_synth(holderSettings_);
    if (!holder_) return false;
    // Adding the SoundFont numbers it anew in the second synth: as the first font of both synths
    // it keeps the number it has, which the playing synth's channels refer to.
    font_ = fluid_synth_get_sfont_by_id(synth_, fontId_);
    if (!font_ || fluid_synth_add_sfont(holder_, font_) != fontId_) {
      if (font_) fluid_synth_remove_sfont(holder_, font_);
      delete_fluid_synth(holder_);
      holder_ = nullptr;
      font_ = nullptr;
      return false;
    }
    return true;
  }

  // The preset a program change of `p` selects: the bank and program asked for, else the same
  // program in the general bank (128 on the drum channel, 0 elsewhere), else its first preset;
  // -1 when the SoundFont has none.
  std::pair<int, int> Resolve(const MidiProgram& p) const {
    fluid_sfont_t* font = font_;
    const int general = p.channel == 9 ? 128 : 0;
    const int bank = p.channel == 9 ? 128 : p.bank;
    for (const auto& [b, n] : {std::pair{bank, int{p.program}}, std::pair{general, int{p.program}},
                               std::pair{general, 0}})
      if (fluid_sfont_get_preset(font, b, n)) return {b, n};
    return {-1, -1};
  }

  bool Start(const std::string& soundFont) {
    settings_ = new_fluid_settings();
    if (!settings_) return false;
    fluid_settings_setnum(settings_, "synth.sample-rate", kAudioRate);
    fluid_settings_setint(settings_, "synth.audio-channels", 1);
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    // GS data sets are addressed to device 0x10; bank select follows the GS rules.
    fluid_settings_setint(settings_, "synth.device-id", 16);
    fluid_settings_setstr(settings_, "synth.midi-bank-select", "gs");
    // Only the samples of the presets the channels have chosen are in memory: a GM SoundFont can
    // be 150 MB, a song uses a few of its instruments.
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    fluid_settings_setnum(settings_, "synth.gain", std::clamp(0.5 * SynthVolume(), 0.0, 10.0));
    synth_ = new_fluid_synth(settings_);
    if (!synth_) return false;
    fontId_ = fluid_synth_sfload(synth_, soundFont.c_str(), 1);
    if (fontId_ == FLUID_FAILED) return false;
    powerOnEffects_ = ReadEffectSettings(synth_);
    attached_ = true;
    return true;
  }

  void Queue(SynthEvent event) {
    std::lock_guard lock(mutex_);
    if (pending_.size() < kMaxPending) pending_.push_back(std::move(event));
  }

  static Nanos FramesToNanos(int frames) {
    return Nanos(static_cast<std::int64_t>(frames) * 1'000'000'000 / kAudioRate);
  }
  static int NanosToFrames(Nanos n) {
    return static_cast<int>(n.count() * kAudioRate / 1'000'000'000);
  }

  void RenderFrames(int from, int to) {
    if (to <= from) return;
    float* out = scratch_.data() + static_cast<std::ptrdiff_t>(from) * 2;
    fluid_synth_write_float(synth_, to - from, out, 0, 2, out, 1, 2);
  }

  void Apply(const SynthEvent& e) {
    switch (e.kind) {
      case SynthEvent::Kind::Short: ApplyShort(e.packed); break;
      case SynthEvent::Kind::Long: ApplySystemExclusive(synth_, *e.sysex, powerOnEffects_); break;
      case SynthEvent::Kind::Reset:
        for (int ch = 0; ch < 16; ++ch) {
          fluid_synth_cc(synth_, ch, 64, 0);
          fluid_synth_all_notes_off(synth_, ch);
        }
        break;
    }
  }

  void ApplyShort(DWORD packed) {
    const int status = packed & 0xFF, ch = status & 0x0F;
    const int d1 = (packed >> 8) & 0x7F, d2 = (packed >> 16) & 0x7F;
    switch (status & 0xF0) {
      case 0x80: fluid_synth_noteoff(synth_, ch, d1); break;
      case 0x90: fluid_synth_noteon(synth_, ch, d1, d2); break;  // velocity 0 is a note-off
      case 0xA0: fluid_synth_key_pressure(synth_, ch, d1, d2); break;
      case 0xB0: fluid_synth_cc(synth_, ch, d1, d2); break;
      case 0xC0: fluid_synth_program_change(synth_, ch, d1); break;
      case 0xD0: fluid_synth_channel_pressure(synth_, ch, d1); break;
      case 0xE0: fluid_synth_pitch_bend(synth_, ch, d1 | (d2 << 7)); break;
      default: break;  // system bytes and status 0 mean nothing to a synth
    }
  }

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  int fontId_ = FLUID_FAILED;

  // Held by Render, and by PreparePrograms for each call into its second synth, which shares the
  // SoundFont's samples.
  std::mutex renderMutex_;
  std::mutex prepareMutex_;  // one PreparePrograms at a time
  std::vector<std::pair<int, int>> held_ = std::vector<std::pair<int, int>>(
      kHeldPrograms, {-1, -1});  // per channel of the second synth: bank, program
  fluid_settings_t* holderSettings_ = nullptr;
  fluid_synth_t* holder_ = nullptr;
  fluid_sfont_t* font_ = nullptr;  // the SoundFont, when the second synth shares it
  bool attached_ = false;
  EffectSettings powerOnEffects_;  // what GS Reset and GM System On put back

  std::mutex mutex_;
  std::vector<SynthEvent> pending_;  // senders' side, under mutex_

  // Audio thread only.
  std::vector<SynthEvent> arrived_;  // swapped with pending_, so both keep their capacity
  std::vector<SynthEvent> due_;
  std::vector<float> scratch_;
  Nanos latency_{0};
};

}  // namespace

std::unique_ptr<MidiDevice> OpenSynthDevice() { return SynthDevice::Open(); }

}  // namespace kvplatform::midi
