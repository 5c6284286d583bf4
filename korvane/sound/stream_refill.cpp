// The streaming thread: refills the half of the ring that is not playing, on the ring's
// position events, from the open WAVE stream.
#include <cstring>

#include "korvane/sound/kvsound.h"

namespace KorvaneSoundSystem {

using namespace kvdsound;

class StreamRefill {
 public:
  explicit StreamRefill(TKorvaneSoundBuffer& b) : b_(b) {}

  void Run() {
    Refill(0);
    b_.FPrimed.SetEvent();
    for (;;) {
      const std::uint32_t r = WaitForMultipleObjects(
          {b_.FEvents[0].get(), b_.FEvents[1].get(), b_.FEvents[2].get()}, INFINITE);
      if (r == WAIT_OBJECT_0) {
        Refill(1);
      } else if (r == WAIT_OBJECT_0 + 1) {
        Refill(0);
      } else {
        break;  // stopped, or the wait failed
      }
    }
    b_.FLoop = false;
  }

 private:
  // Streaming: halves get data. LastWritten: the last data are in the ring and start to play
  // at the next event. Draining: they are playing; at the next event they have played through.
  enum class Phase { Streaming, LastWritten, Draining };

  IDirectSoundBuffer& Ring() { return *b_.FBuffers[0].get(); }
  std::uint8_t Silence() const { return b_.FBitsPerSample == 8 ? 0x80 : 0x00; }

  void Refill(std::uint32_t half) {
    const DWORD at = half * b_.FHalfSize;
    switch (phase_) {
      case Phase::Draining:
        Ring().Stop();  // signals the stop event, which ends the thread
        return;
      case Phase::LastWritten:
        // The cursor may run a little into the half after the last data before the stop.
        if (FillSilence(at, b_.FHalfSize)) phase_ = Phase::Draining;
        return;
      case Phase::Streaming: break;
    }
    DWORD n = b_.FHalfSize;
    bool last = false;
    if (!b_.FLoop && std::uint64_t{delivered_} + b_.FHalfSize >= b_.FDataSize) {
      n = b_.FDataSize - delivered_;
      last = true;  // also when the rest fills the half exactly: the sound ends after one pass
    }
    void* p[2] = {};
    DWORD len[2] = {};
    if (FAILED(Ring().Lock(at, n, &p[0], &len[0], &p[1], &len[1], 0))) return;
    for (int i = 0; i < 2; ++i) {
      if (p[i] && !FillData(static_cast<std::uint8_t*>(p[i]), len[i])) last = true;
    }
    Ring().Unlock(p[0], len[0], p[1], len[1]);
    if (!last) return;
    if (n < b_.FHalfSize && !FillSilence(at + n, b_.FHalfSize - n)) return;
    phase_ = Phase::LastWritten;
  }

  // Copies sample bytes, wrapping to the data start at their end, so a looping sound goes on
  // without a gap. False when the file ended before its data did: the rest is silence.
  bool FillData(std::uint8_t* dst, DWORD bytes) {
    DWORD filled = 0;
    while (filled < bytes) {
      const std::int64_t want = std::min<std::int64_t>(bytes - filled, b_.FDataSize - delivered_);
      const std::int64_t got = b_.FStream->Read(dst + filled, want);
      if (got <= 0) {
        std::memset(dst + filled, Silence(), bytes - filled);
        return false;
      }
      filled += static_cast<DWORD>(got);
      delivered_ += static_cast<std::uint32_t>(got);
      if (delivered_ >= b_.FDataSize) {
        b_.FStream->SetPosition(b_.FDataPosition);
        delivered_ = 0;
      }
    }
    return true;
  }

  bool FillSilence(DWORD at, DWORD bytes) {
    void* p[2] = {};
    DWORD len[2] = {};
    if (FAILED(Ring().Lock(at, bytes, &p[0], &len[0], &p[1], &len[1], 0))) return false;
    for (int i = 0; i < 2; ++i) {
      if (p[i]) std::memset(p[i], Silence(), len[i]);
    }
    Ring().Unlock(p[0], len[0], p[1], len[1]);
    return true;
  }

  TKorvaneSoundBuffer& b_;
  std::uint32_t delivered_ = 0;
  Phase phase_ = Phase::Streaming;
};

void TKorvaneSound::StreamPlayThread(void* buffer) {
  StreamRefill(*static_cast<TKorvaneSoundBuffer*>(buffer)).Run();
}

}  // namespace KorvaneSoundSystem
