// The default MIDI output: a General MIDI soft synth that renders into the program's audio
// output. Senders only queue a message with its send time; the audio thread applies each one at
// its place within the block being rendered, one block duration after it was sent, so the
// spacing the sender gave the messages is kept whatever the thread timing (to the synth's
// 64-frame control rate). Every call into the playing synth happens on the audio thread. Only
// the samples of the instruments chosen are in memory (a GM SoundFont can be 150 MB); the
// instruments a song will choose are loaded before it plays (PreparePrograms), and one that a
// program change asks for unforeseen is loaded on a thread of the device's own while the audio
// thread holds back the messages from that program change on (Render): the audio thread never
// reads samples.
#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/core/immortal.h"
#include "platform/core/sync.h"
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

// The SoundFont is read through these, which count what the audio thread reads while it renders:
// nothing, unless an instrument's samples were read there.
thread_local bool tRendering = false;
std::atomic<std::uint64_t>& ReadsWhileRendering() {
  static Immortal<std::atomic<std::uint64_t>> reads;  // read by tests at any time
  return reads.get();
}
void* OpenFile(const char* path) { return std::fopen(path, "rb"); }
int ReadFile(void* buffer, fluid_long_long_t count, void* file) {
  if (tRendering) ReadsWhileRendering().fetch_add(1, std::memory_order_relaxed);
  const auto bytes = static_cast<std::size_t>(count);
  return std::fread(buffer, 1, bytes, static_cast<std::FILE*>(file)) == bytes ? FLUID_OK
                                                                              : FLUID_FAILED;
}
int SeekFile(void* file, fluid_long_long_t offset, int origin) {
  return fseeko(static_cast<std::FILE*>(file), static_cast<off_t>(offset), origin) == 0
             ? FLUID_OK
             : FLUID_FAILED;
}
fluid_long_long_t TellFile(void* file) {
  const off_t at = ftello(static_cast<std::FILE*>(file));
  return at < 0 ? FLUID_FAILED : static_cast<fluid_long_long_t>(at);
}
int CloseFile(void* file) {
  return std::fclose(static_cast<std::FILE*>(file)) == 0 ? FLUID_OK : FLUID_FAILED;
}

// A loader that hands over the SoundFont it holds, whatever it is asked to load.
fluid_sfont_t* ShareFont(fluid_sfloader_t* loader, const char*) {
  return static_cast<fluid_sfont_t*>(fluid_sfloader_get_data(loader));
}

using Preset = std::pair<int, int>;  // bank, program
constexpr Preset kNoPreset{-1, -1};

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
    device->loader_.Start([d = device.get()] { d->LoadRequested(); }, "korvane-synth-loader");
    return device;
  }

  ~SynthDevice() override {
    if (attached_) AudioOutput::Get().RemoveSource(this);
    {
      std::lock_guard lock(requestMutex_);
      stopping_ = true;
    }
    requested_.SetEvent();
    loader_.Join();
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

  // The song's programs are chosen on the second synth, loaded on the caller's thread and held
  // while the song plays, so that its own program changes (and its channels' first programs, which
  // the song names as program 0 after bank 0) find their samples in memory; those of the last song
  // that this one does not select are let go.
  void PreparePrograms(const std::vector<MidiProgram>& programs) override {
    if (!holder_) return;
    std::vector<Preset> wanted;
    for (const MidiProgram& p : programs) {
      const Preset preset = Resolve(p.channel, p.bank, p.program);
      if (preset.first >= 0 && std::find(wanted.begin(), wanted.end(), preset) == wanted.end())
        wanted.push_back(preset);
    }
    if (wanted.size() > kPreparedPrograms) wanted.resize(kPreparedPrograms);
    std::lock_guard loadLock(loadMutex_);
    Hold(wanted, true);
  }

  void Render(const AudioBlock& block) override {
    std::lock_guard renderLock(renderMutex_);
    tRendering = true;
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

    // The messages held back since a program change waited for its instrument go on where this
    // block starts, and every later message as much later, rounded up to the synth's 64 frames
    // so that what is heard is what would have been heard, that much later.
    if (heldBackAt_ >= 0 && !loading_) {
      const std::int64_t wait = block.firstFrame - heldBackAt_;
      lateFrames_ += (wait + kControlFrames - 1) / kControlFrames * kControlFrames;
      heldBackAt_ = -1;
    }
    scratch_.assign(static_cast<std::size_t>(block.frames) * 2, 0.0f);
    int rendered = 0;
    std::size_t applied = 0;
    for (; heldBackAt_ < 0 && applied < due_.size(); ++applied) {
      const Nanos at = due_[applied].time + latency_ - block.startTime;
      std::int64_t frame = NanosToFrames(at) + lateFrames_;
      if (lateFrames_ == 0 ? at >= blockLength : frame >= block.frames) break;
      frame = std::clamp<std::int64_t>(frame, rendered, block.frames);
      RenderFrames(rendered, static_cast<int>(frame));
      rendered = static_cast<int>(frame);
      if (MustWait(due_[applied])) {
        heldBackAt_ = block.firstFrame + frame;
        break;
      }
      Apply(due_[applied]);
      lastApplied_ = block.firstFrame + frame;
    }
    due_.erase(due_.begin(), due_.begin() + static_cast<std::ptrdiff_t>(applied));
    RenderFrames(rendered, block.frames);
    // The delay a wait left is given back once nothing has been played for a second, or at a
    // reset (Apply).
    if (due_.empty() && block.firstFrame + block.frames - lastApplied_ > kAudioRate)
      lateFrames_ = 0;
    for (std::size_t i = 0; i < scratch_.size(); ++i) block.samples[i] += scratch_[i];
    tRendering = false;
  }

 private:
  SynthDevice() = default;

  // Programs a song may hold on the second synth at once; the second synth's other channels hold
  // the instruments that program changes asked for unforeseen.
  static constexpr std::size_t kPreparedPrograms = 64;
  static constexpr int kHolderChannels = 256;  // the synth's largest number of channels
  // The synth applies messages between blocks of this many frames.
  static constexpr int kControlFrames = 64;

  bool StartHolder() {
    holderSettings_ = new_fluid_settings();
    if (!holderSettings_) return false;
    fluid_settings_setint(holderSettings_, "synth.dynamic-sample-loading", 1);
    fluid_settings_setint(holderSettings_, "synth.midi-channels", kHolderChannels);
    fluid_settings_setint(holderSettings_, "synth.polyphony", 1);
    fluid_settings_setint(holderSettings_, "synth.reverb.active", 0);
    fluid_settings_setint(holderSettings_, "synth.chorus.active", 0);
    holder_ = new_fluid_synth(holderSettings_);
    if (!holder_) return false;
    // The second synth "loads" the playing synth's SoundFont through a loader that hands it over,
    // so that none of its channels chooses a preset (adding a SoundFont would choose the piano and
    // the drum kit on all of them). It numbers the SoundFont anew: as the first font of both synths
    // it keeps the number it has, which the playing synth's channels refer to.
    font_ = fluid_synth_get_sfont_by_id(synth_, fontId_);
    fluid_sfloader_t* share =
        font_ ? new_fluid_sfloader(ShareFont, delete_fluid_sfloader) : nullptr;
    if (share) {
      fluid_sfloader_set_data(share, font_);
      fluid_synth_add_sfloader(holder_, share);  // tried first; the synth owns it
    }
    const int added = share ? fluid_synth_sfload(holder_, "", 0) : FLUID_FAILED;
    if (added != fontId_) {
      if (added != FLUID_FAILED) fluid_synth_remove_sfont(holder_, font_);
      delete_fluid_synth(holder_);
      holder_ = nullptr;
      font_ = nullptr;
      return false;
    }
    held_.assign(kHolderChannels, kNoPreset);
    return true;
  }

  // The preset a program change of `program` after bank select `bank` selects on `channel`: the
  // bank and program asked for, else the same program in the general bank (128 on the drum
  // channel, 0 elsewhere), else its first preset; -1 when the SoundFont has none. As the synth
  // chooses it.
  Preset Resolve(int channel, int bank, int program) const {
    const int general = channel == 9 ? 128 : 0;
    if (channel == 9) bank = 128;
    for (const auto& [b, n] : {Preset{bank, program}, Preset{general, program}, Preset{general, 0}})
      if (fluid_sfont_get_preset(font_, b, n)) return {b, n};
    return kNoPreset;
  }

  // Holds `presets` on the second synth, loading the samples of those it does not hold yet on
  // this thread. `prepared`: they are the song's programs, which replace the last song's (and
  // the instruments loaded for program changes meanwhile); otherwise they are added, letting go
  // of the instruments held longest for unforeseen ones when every channel is taken.
  //
  // The SoundFont's samples are shared with the playing synth, which counts its own uses of
  // them; while this loads, the audio thread renders on but applies no program change or
  // system-exclusive message (MustWait), so only this thread changes those counts. Letting go
  // frees samples that a sounding note may still use, so that happens while the audio thread
  // does not render. Under loadMutex_.
  void Hold(const std::vector<Preset>& presets, bool prepared) {
    auto asked = [&](const Preset& p) {
      return std::find(presets.begin(), presets.end(), p) != presets.end();
    };
    // A channel may take a new preset when it is free or (for a song's programs) holds one the
    // song does not select; the unforeseen instruments held longest go first.
    if (prepared)
      std::erase_if(unforeseen_,
                    [&](int ch) { return asked(held_[static_cast<std::size_t>(ch)]); });
    std::vector<int> open;
    for (int ch = 0; ch < kHolderChannels; ++ch)
      if (held_[static_cast<std::size_t>(ch)] == kNoPreset) open.push_back(ch);
    for (int ch : unforeseen_)
      if (!asked(held_[static_cast<std::size_t>(ch)])) open.push_back(ch);
    if (prepared) {
      for (int ch = 0; ch < kHolderChannels; ++ch) {
        const Preset& p = held_[static_cast<std::size_t>(ch)];
        if (p != kNoPreset && !asked(p) && std::find(open.begin(), open.end(), ch) == open.end())
          open.push_back(ch);
      }
    }
    std::vector<std::pair<int, Preset>> load;  // channel, preset
    auto next = open.begin();
    for (const Preset& preset : presets) {
      if (std::find(held_.begin(), held_.end(), preset) != held_.end()) continue;
      if (next == open.end()) break;
      load.push_back({*next++, preset});
    }
    // What a song no longer selects goes with it.
    const std::vector<int> letGo(prepared ? next : open.end(), open.end());
    if (load.empty() && letGo.empty()) return;
    {
      std::lock_guard lock(renderMutex_);
      loading_ = true;
      for (const auto& [ch, preset] : load)
        if (held_[static_cast<std::size_t>(ch)] != kNoPreset)
          fluid_synth_unset_program(holder_, ch);
      for (int ch : letGo)
        if (held_[static_cast<std::size_t>(ch)] != kNoPreset)
          fluid_synth_unset_program(holder_, ch);
    }
    for (int ch : letGo) {
      held_[static_cast<std::size_t>(ch)] = kNoPreset;
      std::erase(unforeseen_, ch);
    }
    for (const auto& [ch, preset] : load) {
      std::erase(unforeseen_, ch);
      fluid_synth_program_select(holder_, ch, fontId_, preset.first, preset.second);
      held_[static_cast<std::size_t>(ch)] = preset;
      if (!prepared) unforeseen_.push_back(ch);
    }
    std::lock_guard lock(renderMutex_);
    loading_ = false;
  }

  // The device's loading thread: holds what the audio thread asked for, until the device closes.
  void LoadRequested() {
    for (;;) {
      requested_.WaitFor();
      std::vector<Preset> presets;
      {
        std::lock_guard lock(requestMutex_);
        if (stopping_) return;
        presets.swap(requests_);
      }
      std::lock_guard loadLock(loadMutex_);
      Hold(presets, false);
    }
  }

  // Audio thread. Whether `e` must wait: a message that chooses an instrument not held yet (which
  // the loading thread is asked for): a program change, a channel's first note on the program it
  // starts with, a device reset, which chooses those on every channel; and while loading, any
  // message that chooses instruments.
  bool MustWait(const SynthEvent& e) {
    if (!holder_) return false;
    std::vector<Preset> needed;
    if (e.kind == SynthEvent::Kind::Long) {
      if (loading_) return true;
      if (IsDeviceReset(*e.sysex)) needed = {Resolve(0, 0, 0), Resolve(9, 0, 0)};
    } else if (e.kind == SynthEvent::Kind::Short) {
      const int ch = e.packed & 0x0F;
      const int kind = e.packed & 0xF0, d1 = (e.packed >> 8) & 0x7F, d2 = (e.packed >> 16) & 0x7F;
      if (kind == 0xC0) {
        if (loading_) return true;
        needed = {Resolve(ch, bank_[static_cast<std::size_t>(ch)], d1)};
      } else if (kind == 0x90 && d2 != 0 && starting_[static_cast<std::size_t>(ch)]) {
        if (loading_) return true;
        needed = {Resolve(ch, 0, 0)};
      }
    }
    std::erase_if(needed, [&](const Preset& p) {
      return p == kNoPreset || std::find(held_.begin(), held_.end(), p) != held_.end();
    });
    if (needed.empty()) return false;
    {
      std::lock_guard lock(requestMutex_);
      for (const Preset& p : needed)
        if (std::find(requests_.begin(), requests_.end(), p) == requests_.end())
          requests_.push_back(p);
    }
    requested_.SetEvent();
    return true;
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
    if (fluid_sfloader_t* loader = new_fluid_defsfloader(settings_)) {
      fluid_sfloader_set_callbacks(loader, OpenFile, ReadFile, SeekFile, TellFile, CloseFile);
      fluid_synth_add_sfloader(synth_, loader);  // tried first; the synth owns it
    }
    // No channel chooses its first program (0, or the drum kit) before it plays: a song that
    // chooses its own never loads those (ChooseFirstProgram).
    fontId_ = fluid_synth_sfload(synth_, soundFont.c_str(), 0);
    if (fontId_ == FLUID_FAILED) return false;
    powerOnEffects_ = ReadEffectSettings(synth_);
    attached_ = true;
    StartHolder();
    return true;
  }

  void Queue(SynthEvent event) {
    std::lock_guard lock(mutex_);
    if (pending_.size() < kMaxPending) pending_.push_back(std::move(event));
  }

  static Nanos FramesToNanos(int frames) {
    return Nanos(static_cast<std::int64_t>(frames) * 1'000'000'000 / kAudioRate);
  }
  static std::int64_t NanosToFrames(Nanos n) { return n.count() * kAudioRate / 1'000'000'000; }

  void RenderFrames(int from, int to) {
    if (to <= from) return;
    float* out = scratch_.data() + static_cast<std::ptrdiff_t>(from) * 2;
    fluid_synth_write_float(synth_, to - from, out, 0, 2, out, 1, 2);
  }

  void Apply(const SynthEvent& e) {
    switch (e.kind) {
      case SynthEvent::Kind::Short: ApplyShort(e.packed); break;
      case SynthEvent::Kind::Long:
        if (IsDeviceReset(*e.sysex)) {
          bank_.fill(0);
          starting_.fill(false);  // the synth chooses every channel's first program itself
        }
        ApplySystemExclusive(synth_, *e.sysex, powerOnEffects_);
        break;
      case SynthEvent::Kind::Reset:
        for (int ch = 0; ch < 16; ++ch) {
          fluid_synth_cc(synth_, ch, 64, 0);
          fluid_synth_all_notes_off(synth_, ch);
        }
        lateFrames_ = 0;
        break;
    }
  }

  void ApplyShort(DWORD packed) {
    const int status = packed & 0xFF, ch = status & 0x0F;
    const int d1 = (packed >> 8) & 0x7F, d2 = (packed >> 16) & 0x7F;
    switch (status & 0xF0) {
      case 0x80: fluid_synth_noteoff(synth_, ch, d1); break;
      case 0x90:  // velocity 0 is a note-off
        if (d2 != 0 && starting_[static_cast<std::size_t>(ch)]) ChooseFirstProgram(ch);
        fluid_synth_noteon(synth_, ch, d1, d2);
        break;
      case 0xA0: fluid_synth_key_pressure(synth_, ch, d1, d2); break;
      case 0xB0:
        if (d1 == 0) bank_[static_cast<std::size_t>(ch)] = d2;
        fluid_synth_cc(synth_, ch, d1, d2);
        break;
      case 0xC0:
        starting_[static_cast<std::size_t>(ch)] = false;
        fluid_synth_program_change(synth_, ch, d1);
        break;
      case 0xD0: fluid_synth_channel_pressure(synth_, ch, d1); break;
      case 0xE0: fluid_synth_pitch_bend(synth_, ch, d1 | (d2 << 7)); break;
      default: break;  // system bytes and status 0 mean nothing to a synth
    }
  }

  // The program a channel starts with, chosen at its first note; a bank select sent before it
  // still applies to the channel's next program change.
  void ChooseFirstProgram(int ch) {
    starting_[static_cast<std::size_t>(ch)] = false;
    const Preset preset = Resolve(ch, 0, 0);
    if (preset == kNoPreset) return;
    fluid_synth_program_select(synth_, ch, fontId_, preset.first, preset.second);
    if (const int bank = bank_[static_cast<std::size_t>(ch)]; bank != 0)
      fluid_synth_cc(synth_, ch, 0, bank);
  }

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  int fontId_ = FLUID_FAILED;

  // The second synth, which never plays: its channels hold the instruments in memory. Set up by
  // Start; then changed by Hold only.
  fluid_settings_t* holderSettings_ = nullptr;
  fluid_synth_t* holder_ = nullptr;
  fluid_sfont_t* font_ = nullptr;  // the SoundFont, which the second synth shares
  std::mutex loadMutex_;           // one Hold at a time
  // Per channel of the second synth, what it holds. Changed by Hold only while loading_; read by
  // the audio thread only while not.
  std::vector<Preset> held_;
  std::vector<int> unforeseen_;  // the channels holding instruments loaded for program changes,
                                 // longest held first; Hold's

  // Held by Render, and by Hold to begin and end loading and to let go of instruments.
  std::mutex renderMutex_;
  bool loading_ = false;  // under renderMutex_

  // What the audio thread asked the loading thread for.
  kvplatform::PlatformThread loader_;
  TEvent requested_;
  std::mutex requestMutex_;
  std::vector<Preset> requests_;  // under requestMutex_
  bool stopping_ = false;         // under requestMutex_

  bool attached_ = false;
  EffectSettings powerOnEffects_;  // what GS Reset and GM System On put back

  std::mutex mutex_;
  std::vector<SynthEvent> pending_;  // senders' side, under mutex_

  // Audio thread only.
  std::vector<SynthEvent> arrived_;  // swapped with pending_, so both keep their capacity
  std::vector<SynthEvent> due_;
  std::vector<float> scratch_;
  Nanos latency_{0};
  std::array<int, 16> bank_{};  // each channel's last bank select
  std::array<bool, 16> starting_ = [] {
    std::array<bool, 16> all{};
    all.fill(true);
    return all;
  }();                            // no program chosen yet: the channel's first note chooses it
  std::int64_t heldBackAt_ = -1;  // the frame where messages wait for an instrument, or -1
  std::int64_t lateFrames_ = 0;   // how much later than sent messages are played
  std::int64_t lastApplied_ = 0;  // the frame of the last message applied
};

}  // namespace

std::unique_ptr<MidiDevice> OpenSynthDevice() { return SynthDevice::Open(); }

}  // namespace kvplatform::midi

namespace kvplatform {

std::uint64_t SynthReadsWhileRendering() {
  return midi::ReadsWhileRendering().load(std::memory_order_relaxed);
}

}  // namespace kvplatform
