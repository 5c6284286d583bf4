/*
 * Keeps time in one of two modes, real steady time or a virtual time that moves only on request,
 * with everything shared held in one Scheduler behind its mutex. The mode is settled by the first
 * query that needs it, unless a caller has set it beforehand. In virtual mode AdvanceVirtual
 * alternates between waiting for the running count to reach zero and letting StepVirtual handle
 * the earliest job or timed wait. Jobs run on the advancing thread with the mutex released, so
 * they may call back into the clock.
 */
#include "platform/core/clock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/core/diagnostics.h"
#include "platform/core/immortal.h"
#include "platform/core/internal/scheduler.h"
#include "platform/core/sync.h"

namespace kvplatform {
namespace internal {

Scheduler& Sched() {
  // Never destroyed: threads and timers may still consult it while the process exits.
  static Immortal<Scheduler> s;
  return s.get();
}

// The unused lock parameter makes callers show that they hold the scheduler's mutex. Only the
// first call reads the environment, and a mode set earlier by UseVirtualClock or UseSteadyClock
// wins over it.
void EnsureKindChosen(std::unique_lock<std::mutex>&) {
  Scheduler& s = Sched();
  if (s.kindChosen) return;
  s.kindChosen = true;
  const char* clock = std::getenv("KORVANE_CLOCK");
  const char* video = std::getenv("KORVANE_VIDEO");
  if (clock && std::string_view(clock) == "virtual") {
    s.virtualMode = true;
  } else if (clock && std::string_view(clock) == "steady") {
    s.virtualMode = false;
  } else {
    // Reached when KORVANE_CLOCK is unset, empty or unknown. Only an unknown value warns: "fast"
    // with KORVANE_VIDEO=headless gives the virtual clock and a warning.
    s.virtualMode = video && std::string_view(video) == "headless";
    if (clock && *clock)
      WarnOnce("KORVANE_CLOCK=" + std::string(clock) +
               " is not a clock (steady or virtual); using " +
               (s.virtualMode ? "virtual" : "steady"));
  }
  // Lets Now and GetTickCount skip the mutex once the steady clock is settled.
  s.steadyChosen = !s.virtualMode;
}

namespace {
thread_local bool tlCounted = false;
}
bool CurrentThreadCounted() { return tlCounted; }
void SetCurrentThreadCounted(bool counted) { tlCounted = counted; }

// Call with the scheduler's mutex held. The first wake wins: a later one neither changes the
// result nor counts the thread twice.
void Wake(WaitRecord& rec, std::uint32_t result) {
  if (rec.done) return;
  rec.done = true;
  rec.result = result;
  if (rec.timed) {
    auto& tw = Sched().timedWaits;
    tw.erase(std::remove(tw.begin(), tw.end(), &rec), tw.end());
  }
  // The waker counts the thread as running before it has resumed. Otherwise AdvanceVirtual could
  // see zero running threads in that gap and move time on too early.
  if (rec.counted && Sched().virtualMode) ++Sched().running;
  Sched().cv.notify_all();
}

// Performs at most one job or timeout and returns false when nothing is due by `limit`. The lock
// is held again on return and when a job throws.
bool StepVirtual(std::unique_lock<std::mutex>& lk, Nanos limit) {
  Scheduler& s = Sched();
  // Earliest job (ties: lowest id) and earliest timed wait (ties: first registered).
  auto job = s.jobs.end();
  for (auto it = s.jobs.begin(); it != s.jobs.end(); ++it) {
    if (it->second.cancelled || it->second.running) continue;
    if (job == s.jobs.end() || it->second.due < job->second.due) job = it;
  }
  WaitRecord* wait = nullptr;
  for (WaitRecord* w : s.timedWaits) {
    if (!wait || w->deadline < wait->deadline) wait = w;
  }
  // The maximum stands for "none". With neither a job nor a wait the two are equal, so the job
  // branch has to test for the end of the list.
  const Nanos jobDue = job != s.jobs.end() ? job->second.due : Nanos::max();
  const Nanos waitDue = wait ? wait->deadline : Nanos::max();
  // A job runs before a wait that times out at the same instant: a timer tick at t is seen by a
  // thread whose sleep ends at t.
  if (jobDue <= waitDue) {
    if (job == s.jobs.end() || jobDue > limit) return false;
    // An overdue job must not turn time back: one due at 40 ms when the clock shows 50 ms runs at
    // 50.
    s.now = std::max(s.now, jobDue);
    const VirtualJobId id = job->first;
    job->second.running = true;
    Nanos next{0};
    // The job may call Now, ScheduleVirtual or CancelVirtual, which take this same mutex. The
    // running mark keeps its entry from being erased by a cancel or picked by another step
    // meanwhile.
    lk.unlock();
    try {
      next = job->second.fn();
    } catch (...) {
      lk.lock();
      s.jobs.erase(id);
      s.cv.notify_all();
      throw;
    }
    lk.lock();
    auto it = s.jobs.find(id);
    it->second.running = false;
    if (it->second.cancelled || next <= Nanos::zero()) {
      s.jobs.erase(it);
    } else {
      // Counted from the due time, not from the current time, so a periodic job does not drift.
      it->second.due += next;
    }
    s.cv.notify_all();
    return true;
  }
  if (waitDue > limit) return false;
  s.now = std::max(s.now, waitDue);
  Wake(*wait, WaitRecord::WAIT_TIMEOUT_RESULT);
  return true;
}

}  // namespace internal

using internal::Sched;

ClockKind CurrentClockKind() {
  std::unique_lock lk(Sched().mu);
  internal::EnsureKindChosen(lk);
  return Sched().virtualMode ? ClockKind::Virtual : ClockKind::Steady;
}

// Drops pending waits without waking them, so no thread may be waiting when this is called.
void UseVirtualClock(std::uint32_t startTickMs) {
  std::unique_lock lk(Sched().mu);
  auto& s = Sched();
  s.kindChosen = true;
  s.virtualMode = true;
  s.steadyChosen = false;
  s.now = Nanos::zero();
  s.startTick = startTickMs;
  s.running = 0;
  s.jobs.clear();
  s.timedWaits.clear();
}

void UseSteadyClock() {
  std::unique_lock lk(Sched().mu);
  Sched().kindChosen = true;
  Sched().virtualMode = false;
  Sched().steadyChosen = true;
  Sched().jobs.clear();
}

namespace {
Nanos SteadyNow() {
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}
}  // namespace

Nanos Now() {
  if (Sched().steadyChosen.load(std::memory_order_relaxed)) return SteadyNow();
  {
    std::unique_lock lk(Sched().mu);
    internal::EnsureKindChosen(lk);
    if (Sched().virtualMode) return Sched().now;
  }
  return SteadyNow();
}

// With a job due every 4 ms, advancing from 0 by 10 ms runs it at 4 and 8, leaves the run at 12
// pending, and ends with the clock at 10.
void AdvanceVirtual(Nanos d) {
  std::unique_lock lk(Sched().mu);
  auto& s = Sched();
  internal::EnsureKindChosen(lk);
  if (!s.virtualMode) return;
  const Nanos target = s.now + d;
  for (;;) {
    // Checked before each step, since a thread woken by the last one may add work that falls
    // before the target.
    s.cv.wait(lk, [&] { return s.running == 0; });
    if (!internal::StepVirtual(lk, target)) break;
  }
  s.now = std::max(s.now, target);
}

void WaitUntilIdle() {
  std::unique_lock lk(Sched().mu);
  if (!Sched().virtualMode) return;
  Sched().cv.wait(lk, [] { return Sched().running == 0; });
}

VirtualJobId ScheduleVirtual(Nanos firstDelay, VirtualJob job) {
  std::unique_lock lk(Sched().mu);
  auto& s = Sched();
  const VirtualJobId id = s.nextJobId++;
  s.jobs.emplace(id, internal::ScheduledJob{s.now + firstDelay, std::move(job)});
  s.cv.notify_all();
  return id;
}

// An id whose job has ended is ignored. A running job is only marked, because erasing it would
// destroy the function while it executes; its current run may therefore outlast this call.
void CancelVirtual(VirtualJobId id) {
  std::unique_lock lk(Sched().mu);
  auto& s = Sched();
  auto it = s.jobs.find(id);
  if (it == s.jobs.end()) return;
  if (it->second.running) {
    it->second.cancelled = true;  // the stepping loop erases it when the run returns
  } else {
    s.jobs.erase(it);
  }
  s.cv.notify_all();
}

}  // namespace kvplatform

std::uint32_t GetTickCount() {
  using namespace std::chrono;
  auto& s = kvplatform::internal::Sched();
  if (!s.steadyChosen.load(std::memory_order_relaxed)) {
    std::unique_lock lk(s.mu);
    kvplatform::internal::EnsureKindChosen(lk);
    if (s.virtualMode) {
      // Unsigned addition wraps as intended: a start tick of 0xFFFFFFF0 plus 32 ms gives 0x10.
      return s.startTick + static_cast<std::uint32_t>(duration_cast<milliseconds>(s.now).count());
    }
  }
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::int64_t kvplatform::CurrentTimeSeconds() {
  if (CurrentClockKind() == ClockKind::Virtual) {
    return kVirtualEpochSeconds + std::chrono::duration_cast<std::chrono::seconds>(Now()).count();
  }
  return static_cast<std::int64_t>(std::time(nullptr));
}

void Sleep(std::uint32_t ms) {
  // Nothing else can reach this local event, so the wait ends by timing out.
  TEvent never;
  never.WaitFor(ms);
}
