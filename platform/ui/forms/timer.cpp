#include "platform/ui/forms/timer.h"

#include <atomic>

#include "platform/core/mmtimer.h"
#include "platform/ui/forms/application.h"

// What the timer thread and the posted ticks share with the timer: the timer itself while it
// lives (user-interface thread only) and whether a tick is already on its way (any thread).
struct TTimer::Shared : std::enable_shared_from_this<Shared> {
  TTimer* timer = nullptr;
  std::atomic<bool> posted{false};
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), shared_(std::make_shared<Shared>()) {
  shared_->timer = this;
  Start();
}

TTimer::~TTimer() {
  if (id_) timeKillEvent(id_);
  shared_->timer = nullptr;  // a tick already posted finds no timer
}

void TTimer::SetInterval(UINT ms) {
  interval_ = ms;
  Restart();
}

void TTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Restart();
}

void TTimer::Restart() {
  Stop();
  Start();
}

void TTimer::Stop() {
  if (id_) timeKillEvent(id_);
  id_ = 0;
  // A tick posted before now belongs to the old period: it must not run.
  shared_->timer = nullptr;
  shared_ = std::make_shared<Shared>();
  shared_->timer = this;
}

void TTimer::Start() {
  if (!enabled_ || interval_ == 0) return;
  // The callback holds the shared part by a raw pointer: timeKillEvent returns only once the
  // callback has finished, and Stop kills the timer before it lets its part go.
  id_ = timeSetEvent(
      interval_, 1,
      [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* shared = reinterpret_cast<Shared*>(user);
        if (shared->posted.exchange(true)) return;  // the last tick has not run yet: merged
        Application->Post([token = shared->weak_from_this()] {
          const std::shared_ptr<Shared> live = token.lock();
          if (!live) return;
          live->posted = false;
          if (TTimer* timer = live->timer; timer && timer->OnTimer) timer->OnTimer(timer);
        });
      },
      reinterpret_cast<DWORD_PTR>(shared_.get()), TIME_PERIODIC);
}
