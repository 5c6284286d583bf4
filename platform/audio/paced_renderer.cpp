/*
 * Renders mixer blocks of a fixed length at the pace of the current clock and hands each one to an
 * optional sink. The constructor picks the driver: a repeating job under the virtual clock, or a
 * thread of its own under the steady clock. Both end in RenderOne, which reuses one buffer, so a
 * sink must use or copy the samples before it returns.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/audio_backend.h"

namespace kvplatform::audio {

namespace {
constexpr Nanos kBlock = std::chrono::milliseconds(1000 * kAudioBlockFrames / kAudioRate);
}

// A block is rendered when the time it stands for has passed, as a device would ask for it:
// whatever a producer sent during that time lands inside the block at its own offset.
struct PacedRenderer::Impl {
  Mixer& mixer;
  Sink sink;
  std::vector<float> buffer = std::vector<float>(kAudioBlockFrames * kAudioChannels);
  Nanos next{0};

  VirtualJobId job = 0;
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  std::thread thread;

  Impl(Mixer& m, Sink s) : mixer(m), sink(std::move(s)) {}

  void RenderOne(Nanos startTime) {
    mixer.Render(buffer.data(), kAudioBlockFrames, startTime);
    if (sink) sink(buffer.data(), kAudioBlockFrames);
  }

  void RunSteady() {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    std::int64_t k = 1;
    for (;;) {
      // Counted from the start rather than from the last wake-up, so lateness does not add up:
      // after a stall the waits return at once until the blocks have caught up.
      const auto due = start + k * kBlock;
      {
        std::unique_lock lk(mu);
        if (cv.wait_until(lk, due, [&] { return stop; })) return;
      }
      const auto dueNs = std::chrono::duration_cast<Nanos>(due.time_since_epoch());
      RenderOne(dueNs - kBlock);
      ++k;
    }
  }
};

PacedRenderer::PacedRenderer(Mixer& mixer, Sink sink)
    : impl_(std::make_unique<Impl>(mixer, std::move(sink))) {
  Impl* impl = impl_.get();
  if (CurrentClockKind() == ClockKind::Virtual) {
    impl->next = Now();
    impl->job = ScheduleVirtual(kBlock, [impl]() -> Nanos {
      impl->RenderOne(impl->next);
      impl->next += kBlock;
      return kBlock;
    });
  } else {
    impl->thread = std::thread([impl] { impl->RunSteady(); });
  }
}

PacedRenderer::~PacedRenderer() {
  if (impl_->job) CancelVirtual(impl_->job);
  if (impl_->thread.joinable()) {
    {
      // Set under the mutex, or the notification could fall between the thread's check of stop and
      // its sleep.
      std::lock_guard lk(impl_->mu);
      impl_->stop = true;
    }
    impl_->cv.notify_all();
    impl_->thread.join();
  }
}

}  // namespace kvplatform::audio
