#include "platform/core/sync.h"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <string>

#include "platform/core/diagnostics.h"
#include "platform/core/internal/scheduler.h"

namespace kvplatform {

struct EventState {
  bool manual = false;
  bool signaled = false;
  struct Waiter {
    internal::WaitRecord* rec;
    std::uint32_t index;
  };
  std::deque<Waiter> waiters;  // first come, first served
};

namespace {

using internal::Sched;
using internal::WaitRecord;

// Lock held. Signals `ev`: releases waiters (one for auto-reset, all for manual-reset).
void Signal(EventState& ev) {
  while (!ev.waiters.empty()) {
    auto w = ev.waiters.front();
    ev.waiters.pop_front();
    // A wait on events A and B that A has released stays in B's queue until its thread runs again.
    // Skipping it keeps B's signal for a waiter that still needs it.
    if (w.rec->done) continue;
    internal::Wake(*w.rec, WAIT_OBJECT_0 + w.index);
    // The released waiter consumes an auto-reset signal, so signaled stays false. With no live
    // waiter the loop runs out and the signal is stored instead; storing it twice still releases
    // just one wait.
    if (!ev.manual) return;
  }
  ev.signaled = true;
}

// Lock held. Blocks the caller until `rec` is done, in the way the current clock needs.
void Block(std::unique_lock<std::mutex>& lk, WaitRecord& rec, std::uint32_t timeoutMs) {
  auto& s = Sched();
  const bool timed = timeoutMs != INFINITE;
  if (s.virtualMode) {
    rec.counted = internal::CurrentThreadCounted();
    if (timed) {
      rec.timed = true;
      rec.deadline = s.now + std::chrono::milliseconds(timeoutMs);
      s.timedWaits.push_back(&rec);
    }
    // A counted thread leaves the running count before it sleeps, and this function does not add
    // it back afterwards; rec.counted keeps that fact with the record. An uncounted thread has
    // nothing to take off and waits in DriveUntil.
    if (rec.counted) {
      --s.running;
      s.cv.notify_all();
      s.cv.wait(lk, [&] { return rec.done; });
    } else {
      internal::DriveUntil(lk, [&] { return rec.done; });
    }
    return;
  }
  if (!timed) {
    s.cv.wait(lk, [&] { return rec.done; });
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // wait_until returns the predicate's final value, so a signal that arrives right at the deadline
  // still counts as a signal.
  if (!s.cv.wait_until(lk, deadline, [&] { return rec.done; })) {
    rec.done = true;
    rec.result = WAIT_TIMEOUT;
  }
}

}  // namespace
}  // namespace kvplatform

using kvplatform::EventState;
using kvplatform::internal::Sched;

TEvent::TEvent(bool manualReset, bool initialState) : state_(std::make_unique<EventState>()) {
  state_->manual = manualReset;
  state_->signaled = initialState;
}

TEvent::~TEvent() = default;

void TEvent::SetEvent() {
  std::unique_lock lk(Sched().mu);
  kvplatform::Signal(*state_);
}

void TEvent::ResetEvent() {
  std::unique_lock lk(Sched().mu);
  state_->signaled = false;
}

std::uint32_t TEvent::WaitFor(std::uint32_t timeoutMs) {
  TEvent* self = this;
  return WaitForMultipleObjects(std::span<TEvent* const>(&self, 1), timeoutMs);
}

std::uint32_t WaitForMultipleObjects(std::span<TEvent* const> events, std::uint32_t timeoutMs) {
  if (events.empty()) {
    // A plain timed wait (Sleep) still passes time the way the clock does.
    if (timeoutMs == INFINITE) return WAIT_FAILED;
  }
  auto& s = Sched();
  std::unique_lock lk(s.mu);
  kvplatform::internal::EnsureKindChosen(lk);
  // The lowest signalled index wins and only that event is consumed: if events 1 and 2 are both
  // set, the result is WAIT_OBJECT_0 + 1 and event 2 stays set. The lock is held from this scan
  // through the queueing below, so no signal can slip between them.
  for (std::size_t i = 0; i < events.size(); ++i) {
    EventState& ev = events[i]->State();
    if (ev.signaled) {
      if (!ev.manual) ev.signaled = false;
      return WAIT_OBJECT_0 + static_cast<std::uint32_t>(i);
    }
  }
  if (timeoutMs == 0) return WAIT_TIMEOUT;
  kvplatform::internal::WaitRecord rec;
  for (std::size_t i = 0; i < events.size(); ++i) {
    events[i]->State().waiters.push_back({&rec, static_cast<std::uint32_t>(i)});
  }
  kvplatform::Block(lk, rec, timeoutMs);
  // The queues point at rec on this stack frame, so it must leave all of them before returning,
  // including those of events that did not fire.
  for (TEvent* e : events) {
    auto& w = e->State().waiters;
    w.erase(std::remove_if(w.begin(), w.end(), [&](const auto& x) { return x.rec == &rec; }),
            w.end());
  }
  return rec.result;
}

namespace kvplatform {

ScopedIdle::ScopedIdle() {
  std::unique_lock lk(Sched().mu);
  if (Sched().virtualMode && internal::CurrentThreadCounted()) {
    --Sched().running;
    Sched().cv.notify_all();
  }
}

ScopedIdle::~ScopedIdle() {
  std::unique_lock lk(Sched().mu);
  if (Sched().virtualMode && internal::CurrentThreadCounted()) ++Sched().running;
}

PlatformThread& PlatformThread::operator=(PlatformThread&& other) noexcept {
  if (this != &other) {
    // Assigning over a std::thread that is still joinable would terminate the program, so the old
    // thread is finished first.
    Join();
    thread_ = std::move(other.thread_);
    finished_ = std::move(other.finished_);
  }
  return *this;
}

void PlatformThread::Start(std::function<void()> f, std::string name) {
  Join();
  finished_ = std::make_shared<TEvent>(true, false);
  {
    std::unique_lock lk(Sched().mu);
    internal::EnsureKindChosen(lk);
    if (Sched().virtualMode) ++Sched().running;  // runnable from this instant on
  }
  // The new thread holds its own reference, so the event outlives this object if the thread gets
  // detached.
  auto finished = finished_;
  thread_ = std::thread([f = std::move(f), finished, name = std::move(name)] {
    internal::SetCurrentThreadCounted(true);
    // The kernel keeps 15 bytes of a thread's name; debuggers and top show it.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    // A thread's function that throws ends the thread, as the framework's threads do; the
    // reason is not lost: it is reported once on stderr.
    try {
      f();
    } catch (const std::exception& e) {
      WarnOnce("thread '" + name + "' ended with an uncaught exception: " + e.what());
    } catch (...) {
      WarnOnce("thread '" + name + "' ended with an uncaught exception");
    }
    std::unique_lock lk(Sched().mu);
    Signal(finished->State());
    if (Sched().virtualMode) {
      --Sched().running;
      Sched().cv.notify_all();
    }
  });
}

void PlatformThread::Join() {
  if (!thread_.joinable()) return;
  if (IsCurrent()) {
    thread_.detach();  // a thread cannot wait for itself; it is ending anyway
    return;
  }
  // A bare join would block outside the scheduler while a counted caller still counted as running.
  // Waiting on the event first takes it off the count.
  finished_->WaitFor(INFINITE);
  thread_.join();
}

}  // namespace kvplatform

TThread::~TThread() {
  Terminate();
  thread_.Join();
}

void TThread::Start() {
  thread_.Start([this] { Execute(); }, "TThread");
}

int TThread::WaitFor() {
  // Called from the thread itself, Join detaches and returns at once, so ReturnValue is then read
  // before Execute has ended.
  thread_.Join();
  return ReturnValue;
}
