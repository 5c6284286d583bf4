/*
 * Checks the multimedia timer calls on both clocks. On the virtual clock a callback appends its
 * tick to a Log handed over as the user value, so the firing times can be compared exactly. On the
 * steady clock the ticks arrive on another thread and are counted in an atomic, with a loose lower
 * limit. Other checks cover killing a timer from inside its callback and the calls that must be
 * refused.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/failure.h"
#include "platform/core/mmtimer.h"

namespace {

struct Log {
  std::vector<std::uint32_t> ticks;
  UINT killFrom = 0;
  // The number of ticks after which the callback kills its own timer; 0 lets it run on.
  int killAfter = 0;
};

// The user value carries the address of a Log, which must stay alive as long as the timer can
// fire.
void CALLBACK_Record(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* log = reinterpret_cast<Log*>(user);
  log->ticks.push_back(GetTickCount());
  if (log->killAfter && static_cast<int>(log->ticks.size()) == log->killAfter) timeKillEvent(id);
}

TEST(PeriodicTimer, FiresOnTheGridUnderTheVirtualClock) {
  kvplatform::UseVirtualClock();
  Log log;
  const UINT id =
      timeSetEvent(10, 5, CALLBACK_Record, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // 45 ms end between the fourth tick and the fifth, so no tick lies on the edge of the check.
  kvplatform::AdvanceVirtualMs(45);
  EXPECT_EQ(log.ticks, (std::vector<std::uint32_t>{10, 20, 30, 40}));
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  kvplatform::AdvanceVirtualMs(50);
  EXPECT_EQ(log.ticks.size(), 4u);
  // The first kill has already removed the id, so a second one finds nothing.
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST(PeriodicTimer, OneShotAndKillFromInsideTheCallback) {
  kvplatform::UseVirtualClock();
  Log once, selfKill;
  selfKill.killAfter = 2;
  timeSetEvent(25, 1, CALLBACK_Record, reinterpret_cast<DWORD_PTR>(&once), TIME_ONESHOT);
  timeSetEvent(10, 1, CALLBACK_Record, reinterpret_cast<DWORD_PTR>(&selfKill), TIME_PERIODIC);
  kvplatform::AdvanceVirtualMs(100);
  EXPECT_EQ(once.ticks, (std::vector<std::uint32_t>{25}));
  EXPECT_EQ(selfKill.ticks, (std::vector<std::uint32_t>{10, 20}));
}

TEST(PeriodicTimer, RefusesZeroDelayAndInjectedFailure) {
  kvplatform::ScopedFailures scope;
  Log log;
  // The null user value does no harm, since a refused timer does not call back and the callback
  // would otherwise write through it.
  EXPECT_EQ(timeSetEvent(0, 1, CALLBACK_Record, 0, TIME_PERIODIC), 0u);
  kvplatform::FailNext("winmm.timeSetEvent");
  EXPECT_EQ(timeSetEvent(10, 1, CALLBACK_Record, reinterpret_cast<DWORD_PTR>(&log), TIME_PERIODIC),
            0u);
  EXPECT_EQ(timeBeginPeriod(5), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(5), TIMERR_NOERROR);
}

std::atomic<int> realTicks{0};
void CountTick(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { ++realTicks; }

// The real timer's thread: ticks arrive, and none arrive after the kill has returned.
TEST(PeriodicTimer, RealTimerTicksAndStopsOnKill) {
  kvplatform::UseSteadyClock();
  realTicks = 0;
  const UINT id = timeSetEvent(5, 1, CountTick, 0, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // A period of 5 ms gives about 20 ticks in this time. Asking for 5 leaves room for a busy
  // machine.
  Sleep(100);
  timeKillEvent(id);
  const int atKill = realTicks.load();
  EXPECT_GE(atKill, 5);
  // Six periods long, so a timer that was still alive would show itself.
  Sleep(30);
  EXPECT_EQ(realTicks.load(), atKill);
}

}  // namespace
