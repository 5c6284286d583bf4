// Shared state of the clock, the events and the platform threads. One mutex guards it all: the
// virtual clock must see every wait and wake-up in one consistent order to stay repeatable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/clock.h"

namespace kvplatform::internal {

// One blocked wait: on events, on a deadline, or both.
struct WaitRecord {
  bool done = false;
  std::uint32_t result = WAIT_TIMEOUT_RESULT;
  bool timed = false;
  Nanos deadline{0};
  bool counted = false;  // the waiter is a platform thread the virtual clock waits for
  static constexpr std::uint32_t WAIT_TIMEOUT_RESULT = 258;
};

struct ScheduledJob {
  Nanos due{0};
  VirtualJob fn;
  bool cancelled = false;
  bool running = false;
};

struct Scheduler {
  std::mutex mu;
  std::condition_variable cv;  // notified on every change; waiters re-check their condition

  bool virtualMode = false;
  bool kindChosen = false;
  // Mirrors kindChosen && !virtualMode, so steady-clock reads need no lock.
  std::atomic<bool> steadyChosen{false};
  Nanos now{0};                 // virtual time
  std::uint32_t startTick = 0;  // tick count at virtual time 0
  int running = 0;              // platform threads that are not waiting (virtual mode)

  std::map<VirtualJobId, ScheduledJob> jobs;
  VirtualJobId nextJobId = 1;
  std::vector<WaitRecord*> timedWaits;
};

Scheduler& Sched();
// Chooses the clock from the environment the first time anything asks.
void EnsureKindChosen(std::unique_lock<std::mutex>& lk);

// True for threads started through PlatformThread.
bool CurrentThreadCounted();
void SetCurrentThreadCounted(bool counted);

// Virtual mode, lock held: runs the earliest due item (job or timed-out wait) if it is due at or
// before `limit`, moving time to it. Returns false when nothing is due by then.
bool StepVirtual(std::unique_lock<std::mutex>& lk, Nanos limit);
// Virtual mode, lock held, on a thread the clock does not wait for: moves time forward until
// `done()` holds. Such a thread drives the clock while it waits.
template <class Pred>
void DriveUntil(std::unique_lock<std::mutex>& lk, Pred done) {
  Scheduler& s = Sched();
  while (!done()) {
    s.cv.wait(lk, [&] { return s.running == 0 || done(); });
    if (done()) break;
    if (!StepVirtual(lk, Nanos::max())) {
      // Nothing is scheduled: only a thread outside the platform can change anything now.
      s.cv.wait(
          lk, [&] { return done() || !s.jobs.empty() || !s.timedWaits.empty() || s.running != 0; });
    }
  }
}

// Marks a waiter done with `result`, counting it as running again when it is a platform thread.
void Wake(WaitRecord& rec, std::uint32_t result);

}  // namespace kvplatform::internal
