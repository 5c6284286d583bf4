/*
 * Mixes the playing voices of each attached device into float stereo at that device's rate, rounds
 * the mix to its sample width and resamples it into the caller's output block. RenderInto holds
 * the engine lock and calls Render on each device; Render tops up its store of device frames
 * through MixDeviceFrames, which runs MixVoice for each voice. Cursors and phases are 32.32 fixed
 * point and carry over between blocks, so splitting a block differently does not shift the sound.
 * Events are collected along the way and set after the last device has rendered. Where both locks
 * are needed, attachMu_ is taken before the engine lock.
 */
#include "korvane/dx/sound/mix_engine.h"

#include <algorithm>
#include <cmath>

#include "korvane/dx/sound/gain_law.h"
#include "platform/core/immortal.h"

namespace kvdsound::mix {
namespace {

// Source frames decoded at a time for voices the kernels cannot read directly.
constexpr std::uint32_t kDecodeWindow = 1024;

// Fires the events of notification offsets in the frames [first, next), where next may lie
// past the end of the data (the cursor wrapped).
void FirePassed(const Voice& v, std::uint64_t first, std::uint64_t next, EventsToSignal& events) {
  const std::uint64_t n = v.frames;
  for (const DSBPOSITIONNOTIFY& p : v.notifications) {
    if (p.dwOffset == DSBPN_OFFSETSTOP) continue;
    const std::uint64_t at = p.dwOffset / static_cast<std::uint32_t>(v.layout.blockAlign);
    // The range is half-open, so an offset on the border of two runs fires in the second one
    // alone. With n = 100, first = 98 and next = 103, frames 98 and 99 match the first test and
    // frames 0 to 2 the second.
    const bool passed = (first <= at && at < std::min(next, n)) || (next > n && at < next - n);
    if (passed) events.push_back(p.hEventNotify);
  }
}

// The last frame, interpolated towards the first (looping) or held (playing once).
void MixBoundaryFrame(const Voice& v, float* acc) {
  const std::uint8_t* d = v.data->bytes.data();
  const std::uint32_t i = static_cast<std::uint32_t>(v.pos >> 32);
  // Played once, i and j are the same frame, so the fraction has no effect. Looping over 100
  // frames, position 99.5 gives the midpoint of frames 99 and 0.
  const std::uint32_t j = v.looping ? 0 : i;
  const double f = static_cast<double>(v.pos & kFractionMask) / 4294967296.0;
  for (int c = 0; c < 2; ++c) {
    const double s0 = SampleAt(d, v.layout, i, c);
    const double s1 = SampleAt(d, v.layout, j, c);
    acc[c] += static_cast<float>((s0 + (s1 - s0) * f) * (c == 0 ? v.gainLeft : v.gainRight));
  }
}

// Runs the voice's kernel over `frames` output frames from `pos`; voices the kernels cannot
// read are decoded into `scratch` a window at a time first.
void RunVoice(const Voice& v, bool interpolate, std::uint64_t pos, std::uint64_t step, float* acc,
              int frames, std::vector<float>& scratch) {
  const std::uint8_t* d = v.data->bytes.data();
  const float gl = v.gainLeft * v.scale;
  const float gr = v.gainRight * v.scale;
  const RunKernel kernel = SelectKernel(v.kernel, interpolate);
  if (v.direct) {
    kernel(d, v.frames, pos, step, gl, gr, acc, frames);
    return;
  }
  // The two frames kept back cover the starting fraction and the interpolation neighbour, so a
  // window fits kDecodeWindow: a step of two frames gives 511 outputs spanning at most 1022 source
  // frames. The minimum of 1 keeps the loop advancing when a single step exceeds the window.
  const std::uint64_t most =
      std::max<std::uint64_t>((std::uint64_t{kDecodeWindow - 2} << 32) / step, 1);
  while (frames > 0) {
    const int k =
        static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(frames), most));
    const std::uint32_t first = static_cast<std::uint32_t>(pos >> 32);
    const std::uint32_t last =
        static_cast<std::uint32_t>((pos + std::uint64_t(k - 1) * step) >> 32) +
        (interpolate ? 1 : 0);
    const std::uint32_t n = last - first + 1;
    scratch.resize(2 * std::size_t{n});
    DecodeStereo(d, v.layout, first, n, scratch.data());
    // The window starts at source frame `first`, so the position is rebased by whole frames and
    // keeps its fraction. The cast matches the StereoFloat kernel that SetLayout picks for these
    // voices.
    kernel(reinterpret_cast<const std::uint8_t*>(scratch.data()), n,
           pos - (std::uint64_t{first} << 32), step, gl, gr, acc, k);
    pos += std::uint64_t(k) * step;
    acc += 2 * k;
    frames -= k;
  }
}

// Rounds to the steps of a signed integer sample and returns to float. The positive limit is one
// step short of full scale: at scale 128, an input of 1.0 becomes 127/128, while −1.0 stays −1.0.
inline float Quantize(float x, float scale) {
  const float q = std::nearbyint(x * scale);
  return std::clamp(q, -scale, scale - 1.0f) / scale;
}

}  // namespace

SampleStore::SampleStore(std::size_t size, std::uint8_t silence) : bytes(size, silence) {
  Engine::Get().CountHeld(static_cast<std::int64_t>(size));
}

// Subtracts the current size, so `bytes` must keep the length it was constructed with or the
// engine's count drifts.
SampleStore::~SampleStore() { Engine::Get().CountHeld(-static_cast<std::int64_t>(bytes.size())); }

void Voice::SetLayout(SourceLayout l) {
  layout = std::move(l);
  const SampleEncoding e = layout.encoding;
  direct = layout.channels <= 2 &&
           (e == SampleEncoding::U8 || e == SampleEncoding::S16 || e == SampleEncoding::F32);
  const bool stereo = layout.channels == 2;
  if (!direct) {
    kernel = MixKernel::StereoFloat;
    scale = 1.0f;
  } else if (e == SampleEncoding::U8) {
    kernel = stereo ? MixKernel::Stereo8 : MixKernel::Mono8;
    scale = 1.0f / 128;
  } else if (e == SampleEncoding::S16) {
    kernel = stereo ? MixKernel::Stereo16 : MixKernel::Mono16;
    scale = 1.0f / 32768;
  } else {
    kernel = stereo ? MixKernel::StereoFloat : MixKernel::MonoFloat;
    scale = 1.0f;
  }
}

// The folded values start at 0 and 0 with both gains at 1, so an untouched voice needs no
// computation. Volume and pan multiply: −600 for both gives about 0.5 on the left and 0.25 on the
// right.
void Voice::FoldGains() {
  const LONG v = volume.load(std::memory_order_acquire);
  const LONG p = pan.load(std::memory_order_acquire);
  if (v == foldedVolume && p == foldedPan) return;
  foldedVolume = v;
  foldedPan = p;
  const float g = AttenuationToGain(v);
  const StereoGain sides = PanToGains(p);
  gainLeft = g * sides.left;
  gainRight = g * sides.right;
}

// Leaves the cursor where it is. The early return keeps a second call from collecting the stop
// events again.
void Voice::Stop(EventsToSignal& events) {
  if (!playing) return;
  playing = false;
  for (const DSBPOSITIONNOTIFY& p : notifications) {
    if (p.dwOffset == DSBPN_OFFSETSTOP) events.push_back(p.hEventNotify);
  }
}

void MixVoice(Voice& v, float* acc, int frames, std::uint32_t deviceRate, EventsToSignal& events,
              std::vector<float>& scratch) {
  if (!v.playing || v.data->locksInPlace > 0) return;
  v.FoldGains();
  // Must come before lastSafe is computed, where frames − 1 would wrap around in unsigned
  // arithmetic.
  if (v.frames == 0) {
    v.pos = 0;
    v.Stop(events);
    return;
  }
  const std::uint64_t step = (std::uint64_t{v.Rate()} << 32) / deviceRate;
  const std::uint64_t end = std::uint64_t{v.frames} << 32;
  const std::uint64_t lastSafe = std::uint64_t{v.frames - 1} << 32;
  int done = 0;
  while (done < frames) {
    const std::uint64_t first = v.pos >> 32;
    // A step of one frame never changes the fraction, so a voice resting between two frames has to
    // go on interpolating even at equal rates.
    const bool interpolate = step != kOneFrame || (v.pos & kFractionMask) != 0;
    int k;
    if (!interpolate) {
      k = static_cast<int>(std::min<std::uint64_t>(frames - done, v.frames - first));
      RunVoice(v, false, v.pos, step, acc + 2 * done, k, scratch);
      v.pos += std::uint64_t(k) << 32;
    } else if (v.pos < lastSafe) {
      // Frames whose next source frame lies inside the data; most blocks are far from the end
      // and need no division to know it.
      const std::uint64_t left = static_cast<std::uint64_t>(frames - done);
      // Counts the outputs strictly below lastSafe. With 10 source frames, position 6.0 and step
      // 1.5, the outputs at 6.0 and 7.5 fit and 9.0 does not, so fit is 2.
      const std::uint64_t fit =
          v.pos + (left - 1) * step < lastSafe ? left : (lastSafe - 1 - v.pos) / step + 1;
      k = static_cast<int>(std::min(left, fit));
      RunVoice(v, true, v.pos, step, acc + 2 * done, k, scratch);
      v.pos += std::uint64_t(k) * step;
    } else {
      MixBoundaryFrame(v, acc + 2 * done);
      v.pos += step;
      k = 1;
    }
    done += k;
    // Runs before the cursor is wrapped, because FirePassed recognises a wrap by a next frame
    // beyond the data.
    FirePassed(v, first, v.pos >> 32, events);
    if (v.pos >= end) {
      if (!v.looping) {
        v.pos = 0;
        v.Stop(events);
        return;
      }
      // A remainder, not one subtraction, since a single step may pass a short loop several times:
      // position 10 in a 3-frame loop becomes 1.
      v.pos %= end;
    }
  }
}

void MixDevice::SetFormat(const DeviceFormat& f) {
  format_ = f;
  // Pending frames are at the old format's rate and phase_ indexes into them, so both are reset
  // together.
  pending_.clear();
  phase_ = 0;
}

void MixDevice::MixDeviceFrames(float* dst, std::size_t frames, EventsToSignal& events) {
  // MixVoice adds to what it finds, so the block has to start silent.
  std::fill(dst, dst + 2 * frames, 0.0f);
  // Voices are mixed in pieces of a bounded length so a huge request never overflows `int`.
  constexpr std::size_t kPiece = 1 << 16;
  for (std::size_t at = 0; at < frames; at += kPiece) {
    const int n = static_cast<int>(std::min(kPiece, frames - at));
    for (Voice* v : voices) MixVoice(*v, dst + 2 * at, n, format_.rate, events, scratch_);
  }
  const float scale = format_.bits == 8 ? 128.0f : 32768.0f;
  for (std::size_t i = 0; i < frames; ++i) {
    float l = dst[2 * i] * masterGain;
    float r = dst[2 * i + 1] * masterGain;
    if (format_.channels == 1) l = r = 0.5f * (l + r);
    dst[2 * i] = Quantize(l, scale);
    dst[2 * i + 1] = Quantize(r, scale);
  }
}

void MixDevice::Render(float* out, int frames, EventsToSignal& events) {
  if (frames <= 0) return;
  const std::uint64_t step =
      (std::uint64_t{format_.rate} << 32) / static_cast<std::uint64_t>(kvplatform::kAudioRate);
  const bool direct = step == kOneFrame && (phase_ & kFractionMask) == 0;
  const std::uint64_t last = phase_ + std::uint64_t(frames - 1) * step;
  // Counts the frames up to the last position read, plus its right neighbour when it falls between
  // two. Four outputs at half a frame each from phase 0 end at 1.5 and need 3 frames; two are
  // dropped afterwards, and the third stays as frame 0 of the next call.
  const std::size_t need =
      static_cast<std::size_t>(last >> 32) + 1 + ((last & kFractionMask) != 0 ? 1 : 0);
  const std::size_t have = pending_.size() / 2;
  if (need > have) {
    pending_.resize(2 * need);
    MixDeviceFrames(pending_.data() + 2 * have, need - have, events);
  }
  const float* p = pending_.data();
  if (direct) {
    const float* src = p + 2 * (phase_ >> 32);
    for (int j = 0; j < 2 * frames; ++j) out[j] += src[j];
  } else {
    std::uint64_t pos = phase_;
    for (int j = 0; j < frames; ++j, pos += step) {
      const std::size_t i = static_cast<std::size_t>(pos >> 32);
      const float f = static_cast<float>(static_cast<std::uint32_t>(pos)) * 0x1p-32f;
      // At a whole position the neighbour was not counted in `need` and may lie past the end of
      // pending_, so the same frame is read twice.
      const std::size_t i1 = (pos & kFractionMask) ? i + 1 : i;
      out[2 * j] += p[2 * i] + (p[2 * i1] - p[2 * i]) * f;
      out[2 * j + 1] += p[2 * i + 1] + (p[2 * i1 + 1] - p[2 * i + 1]) * f;
    }
  }
  phase_ += std::uint64_t(frames) * step;
  // With steps above one frame the phase can run past what was mixed: four outputs at step 2 need
  // 7 frames but move the phase to 8. Seven are dropped and the remaining 1 skips a frame next
  // time.
  const std::size_t drop = std::min<std::size_t>(static_cast<std::size_t>(phase_ >> 32), need);
  pending_.erase(pending_.begin(), pending_.begin() + 2 * static_cast<std::ptrdiff_t>(drop));
  phase_ -= std::uint64_t(drop) << 32;
}

Engine& Engine::Get() {
  // Never destroyed: an output still rendering at program exit must find it alive.
  static kvplatform::Immortal<Engine> engine;
  return engine.get();
}

void Engine::Attach(MixDevice* device) {
  std::lock_guard attach(attachMu_);
  {
    // The engine lock is released before the call into the audio output, because Render takes it
    // too. attachMu_ stays held so that attached_ changes in step with the device list.
    std::lock_guard lk(mu_);
    devices_.push_back(device);
  }
  if (!attached_) {
    kvplatform::AudioOutput::Get().AddSource(this);
    attached_ = true;
  }
}

void Engine::Detach(MixDevice* device) {
  std::lock_guard attach(attachMu_);
  bool empty;
  {
    std::lock_guard lk(mu_);
    // Rendering holds the same lock throughout, so once this block ends no render is using the
    // device.
    std::erase(devices_, device);
    empty = devices_.empty();
  }
  if (empty && attached_) {
    kvplatform::AudioOutput::Get().RemoveSource(this);
    attached_ = false;
  }
}

void Engine::Render(const kvplatform::AudioBlock& block) {
  RenderInto(block.samples, block.frames);
}

void Engine::RenderInto(float* out, int frames) {
  EventsToSignal events;
  std::lock_guard lk(mu_);
  for (MixDevice* d : devices_) d->Render(out, frames, events);
  // Still under the lock: once a buffer is stopped or released, no render of the past can
  // signal its events any more (they may be reset for a new playback, or destroyed).
  SignalAll(events);
}

void SignalAll(const EventsToSignal& events) {
  for (TEvent* e : events) {
    // Handles are collected from the notification lists unchecked, so null ones are skipped here.
    if (e) e->SetEvent();
  }
}

}  // namespace kvdsound::mix
