/*
 * Offers a MIDI and a wave player to the media player as devices, each picked by a file's first
 * bytes. Each device wraps its own sound component and keeps a PlayClock beside it, because
 * position is told by elapsed time and not asked of the component. Nothing here signals the end: a
 * call to Ended notices it, stops the clock and sets it to the full length. Both devices seek only
 * to 0.
 */
#include "korvane/media/kvmedia.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "korvane/midi/kvmidi.h"
#include "korvane/sound/kvsound.h"
#include "platform/core/clock.h"
#include "platform/ui/forms/media_player.h"

namespace KorvaneMedia {

namespace {

using kvplatform::media::Device;

// The size check comes first, so a head too short for the tag is a plain no; "RMID" at 8 needs 12
// bytes.
bool Starts(std::span<const std::uint8_t> head, std::size_t at, const char* tag) {
  const std::size_t n = std::strlen(tag);
  return head.size() >= at + n && std::memcmp(head.data() + at, tag, n) == 0;
}

// Play time measured on the tick count: what has played before, plus the current run.
class PlayClock {
 public:
  // Begins a new run on top of played_. A run still going must be held or set first, or its time
  // is dropped.
  void Start() {
    started_ = GetTickCount();
    running_ = true;
  }
  void Hold() {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (running_) played_ += GetTickCount() - started_;
    running_ = false;
  }
  void Set(std::uint32_t ms) {
    played_ = ms;
    running_ = false;
  }
  std::uint32_t Now() const { return played_ + (running_ ? GetTickCount() - started_ : 0); }
  bool Running() const { return running_; }

 private:
  std::uint32_t played_ = 0, started_ = 0;
  bool running_ = false;
};

class SequencerDevice final : public Device {
 public:
  explicit SequencerDevice(const std::string& fileName) : midi_(nullptr) {
    midi_.Init();
    midi_.Load(fileName);
    // Infinite for a song that never ends; such a length, or one too long for 32 bits, becomes the
    // largest value instead of being cast. 12.3456 s gives 12346 ms.
    const double seconds = midi_.LengthSeconds();
    length_ = std::isfinite(seconds) && seconds * 1000.0 < std::numeric_limits<std::uint32_t>::max()
                  ? static_cast<std::uint32_t>(std::lround(seconds * 1000.0))
                  : std::numeric_limits<std::uint32_t>::max();
  }
  ~SequencerDevice() override { midi_.CleanUp(); }

  std::uint32_t Length() override { return length_; }
  std::uint32_t Position() override { return std::min(clock_.Now(), length_); }
  void Play() override {
    midi_.Play(false);
    clock_.Start();
  }
  // Stopping the timer leaves the tracks' read positions as they are, and Hold keeps the time
  // played, so the two stay in step.
  void Pause() override {
    midi_.Stop();
    clock_.Hold();
  }
  void Stop() override { Pause(); }
  // The song is stopped before Reset rewinds it, and the clock goes back with it.
  void Seek(std::uint32_t ms) override {
    if (ms != 0) throw Exception("The Sequencer device can only go back to the start.");
    midi_.Stop();
    midi_.Reset(false);
    clock_.Set(0);
  }
  bool CanPause() const override { return true; }
  bool CanSeek() const override { return false; }
  bool Ended() override {
    // Pause and Seek halt the clock too, so a running clock over a stopped song means that the
    // song ended by itself.
    if (clock_.Running() && !midi_.Playing()) {
      clock_.Set(length_);
      ended_ = true;
    }
    return ended_ && !clock_.Running();
  }

 private:
  KorvaneMidiSystem::TKorvaneMidi midi_;
  std::uint32_t length_ = 0;
  PlayClock clock_;
  bool ended_ = false;
};

class WaveDevice final : public Device {
 public:
  WaveDevice(const std::string& fileName, HWND owner) : sound_(nullptr) {
    sound_.Init(owner);
    sound_.CreateBuffer(kName, fileName, true);
    const KorvaneSoundSystem::TKorvaneSoundBuffer* b = sound_.FindBuffer(kName);
    kvdsound::WAVEFORMATEX format;
    // The order of the tests matters: format is read only after GetFormat has filled it, and a
    // byte rate of 0 never divides. If one fails, length_ stays 0. The product needs 64 bits:
    // 10,584,000 bytes × 1000 passes 32 bits, and at 176,400 bytes a second gives 60,000 ms.
    if (b && b->Buffer(0) && SUCCEEDED(b->Buffer(0)->GetFormat(&format, sizeof format, nullptr)) &&
        format.nAvgBytesPerSec > 0)
      length_ =
          static_cast<std::uint32_t>(std::uint64_t{b->DataSize()} * 1000 / format.nAvgBytesPerSec);
  }
  ~WaveDevice() override { sound_.CleanUp(); }

  std::uint32_t Length() override { return length_; }
  std::uint32_t Position() override { return std::min(clock_.Now(), length_); }
  // The clock goes on from its last value, which after an end is length_. Seek(0) must come before
  // a replay, or Ended reports the end again within about kLatencyMs.
  void Play() override {
    sound_.Play(kName, false);
    clock_.Start();
    ended_ = false;
  }
  // A streamed sound starts again from its beginning: it stops, and Pause is not offered.
  void Pause() override { Stop(); }
  void Stop() override {
    sound_.Stop(kName);
    clock_.Set(0);
  }
  void Seek(std::uint32_t ms) override {
    if (ms != 0) throw Exception("The WaveAudio device can only go back to the start.");
    Stop();
  }
  bool CanPause() const override { return false; }
  bool CanSeek() const override { return false; }
  // The stream goes on with silence for up to two halves of its ring after the last data, so
  // the sound is over once its data's time (and the output's latency) has passed.
  bool Ended() override {
    // With a length of 3000 ms the end comes at 3100, or sooner if the buffer stops or is gone. A
    // clock that Stop has halted brings no new end.
    if (clock_.Running() && (!Sounding() || clock_.Now() >= length_ + kLatencyMs)) {
      sound_.Stop(kName);
      clock_.Set(length_);
      ended_ = true;
    }
    return ended_;
  }

 private:
  // One fixed name is enough, since each device has its own sound_ with a single buffer.
  static constexpr const char* kName = "media";
  static constexpr std::uint32_t kLatencyMs = 100;

  // A missing buffer or a failed status query counts as silence, so Ended finishes instead of
  // waiting on it.
  bool Sounding() {
    const KorvaneSoundSystem::TKorvaneSoundBuffer* b = sound_.FindBuffer(kName);
    DWORD status = 0;
    return b && b->Buffer(0) && SUCCEEDED(b->Buffer(0)->GetStatus(&status)) &&
           (status & kvdsound::DSBSTATUS_PLAYING);
  }

  KorvaneSoundSystem::TKorvaneSound sound_;
  std::uint32_t length_ = 0;
  PlayClock clock_;
  bool ended_ = false;
};

}  // namespace

void InstallMediaDevices() {
  kvplatform::media::RegisterDeviceKind(
      {"Sequencer",
       [](std::span<const std::uint8_t> head) {
         // Bytes 4 to 7 of a RIFF file hold its size and are skipped; the type at 8 tells RMID
         // from WAVE, so no file suits both kinds.
         return Starts(head, 0, "MThd") || (Starts(head, 0, "RIFF") && Starts(head, 8, "RMID"));
       },
       [](const std::string& fileName, HWND) -> std::unique_ptr<Device> {
         return std::make_unique<SequencerDevice>(fileName);
       }});
  kvplatform::media::RegisterDeviceKind(
      {"WaveAudio",
       [](std::span<const std::uint8_t> head) {
         return Starts(head, 0, "RIFF") && Starts(head, 8, "WAVE");
       },
       [](const std::string& fileName, HWND owner) -> std::unique_ptr<Device> {
         return std::make_unique<WaveDevice>(fileName, owner);
       }});
}

}  // namespace KorvaneMedia
