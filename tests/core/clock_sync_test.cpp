/*
 * Exercises the virtual clock and the events, threads and locks that work with it. The fixture's
 * tests start at tick 1000 and move time with AdvanceVirtualMs, which runs due jobs and wakes
 * sleeping threads on the way, so recorded ticks can be compared exactly. A wait on the main
 * thread moves the clock too, up to the signal or the timeout. Two tests stand apart: one uses the
 * steady clock and accepts a tolerance, the other tries the critical section with a plain thread
 * and a real pause.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/diagnostics.h"
#include "platform/core/sync.h"

namespace {

using namespace std::chrono_literals;
using kvplatform::AdvanceVirtualMs;

class VirtualClockTest : public ::testing::Test {
 protected:
  // Restarts time for each test. The argument is the first tick count, while Now counts from zero,
  // which is why 250 ms later the tests see 1250 from one and 250 from the other.
  void SetUp() override { kvplatform::UseVirtualClock(1000); }
};

TEST_F(VirtualClockTest, TickCountMovesOnlyWhenAdvanced) {
  EXPECT_EQ(GetTickCount(), 1000u);
  AdvanceVirtualMs(250);
  EXPECT_EQ(GetTickCount(), 1250u);
  EXPECT_EQ(kvplatform::Now(), 250ms);
}

TEST_F(VirtualClockTest, CalendarTimeStartsAtAFixedMomentAndFollowsVirtualTime) {
  EXPECT_EQ(kvplatform::CurrentTimeSeconds(), kvplatform::kVirtualEpochSeconds);
  // 2500 ms make two whole seconds; the half is cut off, not rounded up.
  AdvanceVirtualMs(2500);
  EXPECT_EQ(kvplatform::CurrentTimeSeconds(), kvplatform::kVirtualEpochSeconds + 2);
}

TEST_F(VirtualClockTest, TickCountWrapsAt32Bits) {
  kvplatform::UseVirtualClock(0xFFFFFFF0u);
  const std::uint32_t start = GetTickCount();
  // 0xFFFFFFF0 + 0x20 is 0x100000010, of which the 32-bit counter keeps 0x10. Subtracting the
  // start wraps the same way and gives 0x20 again.
  AdvanceVirtualMs(0x20);
  EXPECT_EQ(GetTickCount(), 0x10u);
  // The signed difference a busy wait uses still sees the elapsed time.
  EXPECT_EQ(static_cast<std::int32_t>(GetTickCount() - start), 0x20);
}

TEST_F(VirtualClockTest, JobsRunAtTheirInstantsInTimeOrder) {
  std::vector<std::pair<char, std::uint32_t>> log;
  kvplatform::ScheduleVirtual(30ms, [&] {
    log.emplace_back('b', GetTickCount());
    return kvplatform::Nanos::zero();
  });
  int left = 3;
  // A job returns the delay until its next run, and zero ends it. With left at 3 this one runs at
  // 10, 30 and 50 ms; its second run shares its instant with the other job.
  kvplatform::ScheduleVirtual(10ms, [&]() -> kvplatform::Nanos {
    log.emplace_back('a', GetTickCount());
    return --left ? kvplatform::Nanos(20ms) : kvplatform::Nanos::zero();
  });
  AdvanceVirtualMs(100);
  const std::vector<std::pair<char, std::uint32_t>> want = {
      {'a', 1010}, {'b', 1030}, {'a', 1030}, {'a', 1050}};
  // At 30 ms the earlier-scheduled job of that instant runs first.
  EXPECT_EQ(log, want);
}

TEST_F(VirtualClockTest, CancelledJobNeverRuns) {
  bool ran = false;
  auto id = kvplatform::ScheduleVirtual(10ms, [&] {
    ran = true;
    return kvplatform::Nanos::zero();
  });
  kvplatform::CancelVirtual(id);
  AdvanceVirtualMs(50);
  EXPECT_FALSE(ran);
}

// A platform thread that sleeps is woken exactly at its virtual deadline, and the clock does
// not move on while the thread is still working.
TEST_F(VirtualClockTest, ThreadSleepsAreExactAndClockWaitsForWork) {
  std::vector<std::uint32_t> seen;
  kvplatform::PlatformThread t([&] {
    for (int i = 0; i < 3; ++i) {
      Sleep(40);
      seen.push_back(GetTickCount());
    }
  });
  // Stops at tick 1100, between the second wake-up at 1080 and the third at 1120. The list can be
  // read here because the thread is back in its sleep.
  AdvanceVirtualMs(100);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1040, 1080}));
  AdvanceVirtualMs(100);
  // The join has to follow the second advance: until the clock passes 1120 the thread is still
  // asleep.
  t.Join();
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1040, 1080, 1120}));
}

// The main thread waiting on an event drives the clock itself until another thread sets it.
TEST_F(VirtualClockTest, WaitOnMainThreadDrivesTheClock) {
  TEvent ready;
  kvplatform::PlatformThread t([&] {
    Sleep(70);
    ready.SetEvent();
  });
  EXPECT_EQ(ready.WaitFor(INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(GetTickCount(), 1070u);
  // The first wait consumed the signal of this auto-reset event, so the second runs its full 30
  // ms, from 1070 to 1100.
  EXPECT_EQ(ready.WaitFor(30), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount(), 1100u);
}

TEST_F(VirtualClockTest, WaitForMultipleObjectsReportsFirstSignalledAndConsumesAutoReset) {
  // The default event is auto-reset and starts unset. The third is manual-reset, also unset at
  // first, and keeps its signal until ResetEvent.
  TEvent a, b, manual(true, false);
  b.SetEvent();
  manual.SetEvent();
  TEvent* list[] = {&a, &b, &manual};
  // Events 1 and 2 are both set, and the lower index is reported. A timeout of 0 only polls, so
  // the clock stays where it is.
  EXPECT_EQ(WaitForMultipleObjects(list, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(list, 0), WAIT_OBJECT_0 + 2);  // b was consumed
  EXPECT_EQ(WaitForMultipleObjects(list, 0), WAIT_OBJECT_0 + 2);  // manual stays set
  manual.ResetEvent();
  EXPECT_EQ(WaitForMultipleObjects(list, 10), WAIT_TIMEOUT);
  // An empty list fails at once even with INFINITE, as there is nothing that could end the wait.
  EXPECT_EQ(WaitForMultipleObjects(std::span<TEvent* const>(), INFINITE), WAIT_FAILED);
}

// A signal that lands while a thread waits wakes exactly one waiter of an auto-reset event.
TEST_F(VirtualClockTest, AutoResetReleasesOneWaiterPerSignal) {
  TEvent go;
  std::atomic<int> woken{0};
  kvplatform::PlatformThread t1([&] {
    go.WaitFor(INFINITE);
    ++woken;
  });
  kvplatform::PlatformThread t2([&] {
    go.WaitFor(INFINITE);
    ++woken;
  });
  // Lets both threads reach their wait first, so the signal meets two waiters and not an event
  // that a late thread finds already set.
  kvplatform::WaitUntilIdle();
  go.SetEvent();
  // Gives the released thread time to count before the number is read.
  kvplatform::WaitUntilIdle();
  EXPECT_EQ(woken.load(), 1);
  // The second signal frees the remaining waiter; without it one of the joins would not return.
  go.SetEvent();
  t1.Join();
  t2.Join();
  EXPECT_EQ(woken.load(), 2);
}

class Counter : public TThread {
 public:
  explicit Counter(std::atomic<int>& n) : n_(n) {}

 protected:
  // Terminated is looked at once per round, so a request to end takes effect after the current
  // sleep and before another count.
  void Execute() override {
    while (!Terminated()) {
      ++n_;
      Sleep(10);
    }
  }

 private:
  std::atomic<int>& n_;
};

TEST_F(VirtualClockTest, ThreadStartsAtOnceAndDestructionWaitsForIt) {
  std::atomic<int> n{0};
  auto t = StartThread<Counter>(n);
  AdvanceVirtualMs(35);
  EXPECT_EQ(n.load(), 4);  // at 0, 10, 20 and 30 ms
  // The thread is asleep until 40 ms at this point. It must leave its loop without a fifth count,
  // and since it is waited for, it cannot touch n after n is gone.
  t.reset();               // asks it to end and waits
  EXPECT_EQ(n.load(), 4);
}

TEST(SteadyClock, TimedWaitTakesAboutItsTime) {
  kvplatform::UseSteadyClock();
  TEvent never;
  const std::uint32_t start = GetTickCount();
  EXPECT_EQ(never.WaitFor(30), WAIT_TIMEOUT);
  // The limit is one below the 30 ms asked for, because the two tick readings are cut to whole
  // milliseconds.
  EXPECT_GE(static_cast<std::int32_t>(GetTickCount() - start), 29);
  TEvent set;
  kvplatform::PlatformThread t([&] { set.SetEvent(); });
  EXPECT_EQ(set.WaitFor(5000), WAIT_OBJECT_0);
}

TEST_F(VirtualClockTest, AThreadThatThrowsEndsAndItsReasonIsReportedWithItsName) {
  std::vector<std::string> lines;
  kvplatform::RedirectWarnings([&](std::string_view l) { lines.emplace_back(l); });
  {
    kvplatform::PlatformThread t;
    t.Start([] { throw std::runtime_error("no room"); }, "refill");
  }  // joins: the thread ended although its function threw
  // The redirect writes into a local vector, so it is taken away before the test can end.
  kvplatform::RedirectWarnings({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("warning: thread 'refill' ended with an uncaught exception: no room"),
            std::string::npos)
      << lines[0];
}

TEST(CriticalSection, IsReentrantForItsHolder) {
  TCriticalSection cs;
  cs.Acquire();
  // Two acquisitions need two releases. After the first release the lock is still held, and the
  // other thread must keep waiting.
  cs.Acquire();
  cs.Release();
  std::atomic<bool> got{false};
  std::thread other([&] {
    cs.Acquire();
    got = true;
    cs.Release();
  });
  // Gives the other thread real time to reach the lock, so that finding got still false means it
  // was kept out.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load());
  cs.Release();
  other.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
