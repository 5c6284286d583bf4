#include "platform/core/mmtimer.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/exit.h"
#include "platform/core/failure.h"
#include "platform/core/immortal.h"

namespace {

using std::chrono::steady_clock;

struct Timer {
  UINT id = 0;
  std::chrono::milliseconds period{0};
  LPTIMECALLBACK proc = nullptr;
  DWORD_PTR user = 0;
  bool periodic = false;

  // Steady clock: the timer's own thread.
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  std::thread thread;

  // Virtual clock: the scheduled job.
  kvplatform::VirtualJobId job = 0;
};

struct Timers {
  std::mutex mu;
  std::map<UINT, std::shared_ptr<Timer>> live;
  UINT nextId = 1;
  bool exitHookInstalled = false;
};

// Never destroyed: a timer thread may still look here while the process exits.
Timers& All() {
  static kvplatform::Immortal<Timers> t;
  return t.get();
}

// Multimedia timers run their callbacks ahead of ordinary threads, so a busy machine does not
// take the CPU away from a tick for a whole scheduler slice. Real-time priority needs a right
// the user may not have; then the thread stays as it is.
void RaisePriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void RunThread(const std::shared_ptr<Timer>& t) {
  RaisePriority();
  const auto start = steady_clock::now();
  std::int64_t k = 1;
  for (;;) {
    const auto deadline = start + k * t->period;
    {
      std::unique_lock lk(t->mu);
      if (t->cv.wait_until(lk, deadline, [&] { return t->stop; })) return;
    }
    t->proc(t->id, 0, t->user, 0, 0);
    if (!t->periodic) return;
    // Deadlines stay on the grid start + k × period, so lateness never accumulates; ticks
    // missed by more than a period are dropped instead of being fired back to back.
    const auto now = steady_clock::now();
    ++k;
    if (now - (start + k * t->period) >= t->period) {
      k = (now - start) / t->period + 1;
    }
  }
}

// A step of the way out (exit.h): timers that outlive their owners stop before the sound does.
std::string KillAll() {
  std::map<UINT, std::shared_ptr<Timer>> live;
  {
    std::lock_guard lk(All().mu);
    live.swap(All().live);
  }
  for (auto& [id, t] : live) {
    {
      std::lock_guard lk(t->mu);
      t->stop = true;
    }
    t->cv.notify_all();
    if (t->thread.joinable() && t->thread.get_id() != std::this_thread::get_id()) t->thread.join();
    if (t->job) kvplatform::CancelVirtual(t->job);
  }
  return {};
}

}  // namespace

UINT timeSetEvent(UINT uDelay, UINT /*uResolution*/, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                  UINT fuEvent) {
  if (uDelay == 0 || !lpTimeProc || kvplatform::ShouldFail("winmm.timeSetEvent")) return 0;
  auto t = std::make_shared<Timer>();
  t->period = std::chrono::milliseconds(uDelay);
  t->proc = lpTimeProc;
  t->user = dwUser;
  t->periodic = (fuEvent & TIME_PERIODIC) != 0;
  {
    std::lock_guard lk(All().mu);
    t->id = All().nextId++;
    if (All().nextId == 0) All().nextId = 1;
    All().live[t->id] = t;
    if (!All().exitHookInstalled) {
      All().exitHookInstalled = true;
      kvplatform::AddExitStep(kvplatform::ExitStage::Sound, KillAll);
    }
  }
  if (kvplatform::CurrentClockKind() == kvplatform::ClockKind::Virtual) {
    std::weak_ptr<Timer> weak = t;
    t->job = kvplatform::ScheduleVirtual(t->period, [weak]() -> kvplatform::Nanos {
      auto timer = weak.lock();
      if (!timer) return kvplatform::Nanos::zero();
      timer->proc(timer->id, 0, timer->user, 0, 0);
      return timer->periodic ? kvplatform::Nanos(timer->period) : kvplatform::Nanos::zero();
    });
  } else {
    t->thread = std::thread(RunThread, t);
  }
  return t->id;
}

MMRESULT timeKillEvent(UINT uTimerID) {
  std::shared_ptr<Timer> t;
  {
    std::lock_guard lk(All().mu);
    auto it = All().live.find(uTimerID);
    if (it == All().live.end()) return TIMERR_NOCANDO;
    t = it->second;
    All().live.erase(it);
  }
  if (t->job) {
    kvplatform::CancelVirtual(t->job);
    return TIMERR_NOERROR;
  }
  {
    std::lock_guard lk(t->mu);
    t->stop = true;
  }
  t->cv.notify_all();
  if (t->thread.get_id() == std::this_thread::get_id()) {
    t->thread.detach();  // killed from its own callback: this run is the last
  } else if (t->thread.joinable()) {
    t->thread.join();
  }
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT uPeriod) {
  return uPeriod >= 1 && uPeriod <= 1000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT uPeriod) {
  return uPeriod >= 1 && uPeriod <= 1000 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}
