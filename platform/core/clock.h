// Time. Real runs use the steady clock. Headless runs and tests use a virtual clock that moves
// only when told to, and only once every thread the platform started is waiting on a platform
// primitive (an event, a timed wait, a timer) or has ended, so a run is exactly repeatable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// Milliseconds since an arbitrary start, 32 bits, wrapping like the system tick count.
std::uint32_t GetTickCount();
// Waits at least `ms` milliseconds (a timed wait, so virtual time may pass meanwhile).
void Sleep(std::uint32_t ms);

namespace kvplatform {
// The calendar time in seconds since 1970. Under the virtual clock it is a fixed moment plus
// the virtual time, so that a run seeded from the time repeats exactly.
std::int64_t CurrentTimeSeconds();
// The calendar moment the virtual clock stands for at virtual time 0.
inline constexpr std::int64_t kVirtualEpochSeconds = 1009810800;  // 2002-01-01 00:00 JST
}  // namespace kvplatform

namespace kvplatform {

using Nanos = std::chrono::nanoseconds;

enum class ClockKind { Steady, Virtual };

// The clock in use. Chosen once, before any thread or timer is started: KORVANE_CLOCK=virtual
// or steady; otherwise virtual when KORVANE_VIDEO=headless, else steady.
ClockKind CurrentClockKind();
// Switches to the virtual clock (tests, headless runs). Must happen before other platform use.
void UseVirtualClock(std::uint32_t startTickMs = 0);
// Back to the steady clock (only between tests, when no platform thread or timer is alive).
void UseSteadyClock();

// Monotonic time of the current clock.
Nanos Now();

// Advances the virtual clock by `d`, firing every scheduled job and timed-out wait at its exact
// instant, in time order. Before each step it waits until all platform threads are idle.
// Does nothing under the steady clock.
void AdvanceVirtual(Nanos d);
inline void AdvanceVirtualMs(std::uint32_t ms) { AdvanceVirtual(std::chrono::milliseconds(ms)); }

// Jobs scheduled on the virtual clock (timers, audio rendering). A job runs on the thread that
// advances the clock, at its instant; it returns the delay to its next run, or zero to end.
using VirtualJob = std::function<Nanos()>;
using VirtualJobId = std::uint64_t;
VirtualJobId ScheduleVirtual(Nanos firstDelay, VirtualJob job);
// Cancels a job; safe from inside the job itself. Returns at once.
void CancelVirtual(VirtualJobId id);

// Waits until every platform thread is idle (virtual clock only; no-op otherwise).
void WaitUntilIdle();

}  // namespace kvplatform
