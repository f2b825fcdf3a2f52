// Tests of ReentrantMonitor, Mutex and CondVar.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CondVar.h"
#include "Mutex.h"
#include "QmTestSupport.h"
#include "ReentrantMonitor.h"

namespace {

// These tests take the monitor several times in one function, which is what it is for and what
// the lock analysis cannot follow: they enter and leave it through these.
void Enter(ReentrantMonitor& aMonitor) QM_NO_THREAD_SAFETY_ANALYSIS { aMonitor.Enter(); }
void Exit(ReentrantMonitor& aMonitor) QM_NO_THREAD_SAFETY_ANALYSIS { aMonitor.Exit(); }

}  // namespace

TEST(ReentrantMonitor, OwnerReentersAndOthersWaitForTheLastExit) {
  ReentrantMonitor monitor("test");
  std::atomic<int> exits{0};
  int exitsSeenByOther = -1;
  Enter(monitor);
  Enter(monitor);
  Enter(monitor);
  std::thread other([&] {
    ReentrantMonitorAutoEnter enter(monitor);
    exitsSeenByOther = exits;
  });
  for (int i = 0; i < 3; ++i) {
    ++exits;
    Exit(monitor);
  }
  other.join();
  // The other thread got in only after all three levels were left.
  EXPECT_EQ(exitsSeenByOther, 3);
}

TEST(ReentrantMonitor, WaitGivesUpEveryLevelAndRestoresThem) {
  ReentrantMonitor monitor("test");
  bool signalled = false;
  std::thread notifier;
  {
    ReentrantMonitorAutoEnter outer(monitor);
    Enter(monitor);
    // Started while we own the monitor twice: it can enter only if Wait lets go of both levels.
    notifier = std::thread([&] {
      ReentrantMonitorAutoEnter enter(monitor);
      signalled = true;
      EXPECT_EQ(enter.Notify(), NS_OK);
    });
    while (!signalled) EXPECT_EQ(monitor.Wait(), NS_OK);
    // Notify answers for the owner only: after leaving one level we must still own the monitor,
    // so Wait gave back both levels.
    Exit(monitor);
    EXPECT_EQ(monitor.Notify(), NS_OK);
    Enter(monitor);
    Exit(monitor);
  }
  notifier.join();
  EXPECT_EQ(monitor.Notify(), NS_ERROR_UNEXPECTED);
}

TEST(ReentrantMonitor, TimedWaitReturnsOwningAndNonOwnersAreRefused) {
  ReentrantMonitor monitor("test");
  {
    ReentrantMonitorAutoEnter enter(monitor);
    EXPECT_EQ(monitor.Wait(PR_MillisecondsToInterval(1)), NS_OK);
    EXPECT_EQ(monitor.Wait(std::chrono::milliseconds(1)), NS_OK);
    EXPECT_EQ(monitor.NotifyAll(), NS_OK);
  }
  EXPECT_EQ(monitor.Wait(PR_MillisecondsToInterval(1)), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(monitor.NotifyAll(), NS_ERROR_UNEXPECTED);
  // An Exit without an Enter changes nothing: the monitor is still free for another thread.
  Exit(monitor);
  std::thread other([&] { ReentrantMonitorAutoEnter enter(monitor); });
  other.join();
}

TEST(ReentrantMonitor, AutoExitLeavesOneLevelForItsScope) {
  ReentrantMonitor monitor("test");
  ReentrantMonitorAutoEnter enter(monitor);
  bool entered = false;
  {
    ReentrantMonitorAutoExit exit(monitor);
    std::thread other([&] {
      ReentrantMonitorAutoEnter otherEnter(monitor);
      entered = true;
    });
    other.join();
  }
  EXPECT_TRUE(entered);
  EXPECT_EQ(monitor.Notify(), NS_OK);
}

TEST(MutexCondVar, HandOffBothWays) {
  Mutex lock("test");
  CondVar cond(lock, "test");
  int stage = 0;
  std::thread other([&] {
    MutexAutoLock guard(lock);
    while (stage != 1) cond.Wait();
    stage = 2;
    cond.Notify();
  });
  {
    MutexAutoLock guard(lock);
    stage = 1;
    cond.NotifyAll();
    while (stage != 2) cond.Wait(PR_MillisecondsToInterval(5));
    {
      // The other thread can take the lock while we are inside MutexAutoUnlock.
      MutexAutoUnlock unlock(lock);
      std::thread probe([&] { MutexAutoLock probeGuard(lock); });
      probe.join();
    }
  }
  other.join();
  EXPECT_EQ(stage, 2);
}

// A deadline wait on the test clock ends only by a notification or by Advance past the deadline;
// real time passing does nothing.
TEST(MutexCondVar, DeadlineWaitFollowsTheTestClock) {
  nsTestClock::Enable();
  Mutex lock("test");
  CondVar cond(lock, "test");
  std::atomic<int> state{0};  // 1 waiting, 2 timed out
  std::thread waiter([&] {
    MutexAutoLock guard(lock);
    state = 1;
    const uint64_t deadline = NS_DeadlineAfterMs(NS_ClockNowMs(), 5000);
    nsresult rv = NS_OK;
    while (rv != NS_ERROR_NET_TIMEOUT) rv = cond.WaitUntilMs(deadline);
    state = 2;
  });
  while (state != 1) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(state, 1);
  nsTestClock::Advance(4999);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(state, 1);
  {
    MutexAutoLock guard(lock);
    cond.NotifyAll();  // a notification wakes it; it waits on for the same deadline
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(state, 1);
  nsTestClock::Advance(1);
  waiter.join();
  EXPECT_EQ(state, 2);
  nsTestClock::Disable();
}

TEST(MutexCondVar, DeadlinesSaturate) {
  EXPECT_EQ(NS_DeadlineAfterMs(UINT64_MAX - 5, 10), UINT64_MAX);
  EXPECT_EQ(NS_DeadlineAfterMs(7, 0xFFFFFFFFull + 0xFFFFFFFFull), 7 + 0x1FFFFFFFEull);
}
