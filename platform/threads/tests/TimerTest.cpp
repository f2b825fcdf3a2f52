// Tests of timers, on the test clock unless said otherwise.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QmTestSupport.h"
#include "ThreadsTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsITimer.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadPool.h"
#include "nsThreadUtils.h"
#include "nsTimerImpl.h"

using threadstest::SpinUntil;

namespace {

// Counts its notifications and runs aAction (if any) inside each; tells when it is destroyed.
class nsCountingCallback final : public nsITimerCallback {
 public:
  NS_DECL_ISUPPORTS

  explicit nsCountingCallback(std::atomic<bool>* aDestroyed = nullptr) : mDestroyed(aDestroyed) {}

  std::atomic<int> mCount{0};
  std::atomic<bool> mOnMain{false};
  std::function<void(nsITimer*)> mAction;
  // A strong reference to a timer, as callbacks that arm themselves hold one.
  nsCOMPtr<nsITimer> mTimer;

  NS_IMETHOD Notify(nsITimer* aTimer) override {
    ++mCount;
    mOnMain = NS_IsMainThread();
    if (mAction) mAction(aTimer);
    return NS_OK;
  }

 private:
  ~nsCountingCallback() {
    if (mDestroyed) *mDestroyed = true;
  }
  std::atomic<bool>* mDestroyed;
};
NS_IMPL_ISUPPORTS(nsCountingCallback, nsITimerCallback)

nsCOMPtr<nsITimer> NewTimer() {
  nsresult rv;
  nsCOMPtr<nsITimer> timer = do_CreateInstance(NS_TIMER_CONTRACTID, &rv);
  EXPECT_EQ(rv, NS_OK);
  return timer;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { nsTestClock::Enable(); }
  void TearDown() override {
    NS_ProcessPendingEvents(nullptr);
    nsTestClock::Disable();
  }
  // Moves virtual time and runs the firings that land on the main thread.
  static void Advance(uint32_t aMs) {
    nsTestClock::Advance(aMs);
    NS_ProcessPendingEvents(nullptr);
  }
};

}  // namespace

TEST_F(TimerTest, EachCreateInstanceIsANewTimer) {
  nsCOMPtr<nsITimer> a = NewTimer();
  nsCOMPtr<nsITimer> b = NewTimer();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
}

TEST_F(TimerTest, OneShotFiresOnceOnTheArmingThreadAndDropsItsCallback) {
  std::atomic<bool> destroyed{false};
  RefPtr<nsCountingCallback> callback = new nsCountingCallback(&destroyed);
  nsCOMPtr<nsITimer> timer = NewTimer();
  ASSERT_EQ(timer->InitWithCallback(callback, 100, TYPE_ONE_SHOT), NS_OK);
  nsCOMPtr<nsITimerCallback> held;
  ASSERT_EQ(timer->GetCallback(getter_AddRefs(held)), NS_OK);
  EXPECT_EQ(held, callback);
  held = nullptr;

  Advance(99);
  EXPECT_EQ(callback->mCount, 0);
  Advance(1);
  EXPECT_EQ(callback->mCount, 1);
  EXPECT_TRUE(callback->mOnMain);
  Advance(1000);
  EXPECT_EQ(callback->mCount, 1);

  ASSERT_EQ(timer->GetCallback(getter_AddRefs(held)), NS_OK);
  EXPECT_FALSE(held);
  callback = nullptr;
  EXPECT_TRUE(destroyed);
}

TEST_F(TimerTest, RepeatingTypes) {
  struct Case {
    uint32_t type;
    std::vector<uint32_t> advances;
    int expected;
  };
  const Case cases[] = {
      // One firing per period passed.
      {TYPE_REPEATING_PRECISE, {350}, 3},
      {TYPE_REPEATING_PRECISE, {100, 100, 100}, 3},
      // A slack timer's next period starts when its callback has returned.
      {TYPE_REPEATING_SLACK, {350}, 1},
      {TYPE_REPEATING_SLACK, {350, 99}, 1},
      {TYPE_REPEATING_SLACK, {350, 100}, 2},
      // Periods that pass while a firing is still queued are skipped.
      {TYPE_REPEATING_PRECISE_CAN_SKIP, {350}, 1},
      {TYPE_REPEATING_PRECISE_CAN_SKIP, {350, 50}, 2},
  };
  for (const Case& c : cases) {
    RefPtr<nsCountingCallback> callback = new nsCountingCallback();
    nsCOMPtr<nsITimer> timer = NewTimer();
    ASSERT_EQ(timer->InitWithCallback(callback, 100, c.type), NS_OK);
    for (uint32_t ms : c.advances) Advance(ms);
    EXPECT_EQ(callback->mCount, c.expected) << "type " << c.type << ", " << c.advances.size() << " steps";
    EXPECT_EQ(timer->Cancel(), NS_OK);
    Advance(1000);
    EXPECT_EQ(callback->mCount, c.expected) << "fired after Cancel, type " << c.type;
  }
}

// Time moving on twice before the main thread runs anything: a firing still queued from the
// first step makes a skipping timer skip the periods of the second too, and a slack timer has
// no next period before its callback ran; a precise one queues every period.
TEST_F(TimerTest, PeriodsThatPassWhileAFiringIsQueued) {
  const struct {
    uint32_t type;
    int expected;
  } cases[] = {
      {TYPE_REPEATING_PRECISE_CAN_SKIP, 1},
      {TYPE_REPEATING_SLACK, 1},
      {TYPE_REPEATING_PRECISE, 5},
  };
  for (const auto& c : cases) {
    RefPtr<nsCountingCallback> callback = new nsCountingCallback();
    nsCOMPtr<nsITimer> timer = NewTimer();
    ASSERT_EQ(timer->InitWithCallback(callback, 100, c.type), NS_OK);
    nsTestClock::Advance(250);
    nsTestClock::Advance(250);
    NS_ProcessPendingEvents(nullptr);
    EXPECT_EQ(callback->mCount, c.expected) << "type " << c.type;
    EXPECT_EQ(timer->Cancel(), NS_OK);
    NS_ProcessPendingEvents(nullptr);
  }
}

TEST_F(TimerTest, DueTimersFireInDeadlineOrderWithTiesInArmingOrder) {
  std::vector<std::string> order;
  struct Arming {
    const char* name;
    uint32_t delay;
  };
  const Arming armings[] = {{"30", 30}, {"10a", 10}, {"20", 20}, {"10b", 10}, {"0", 0}};
  std::vector<nsCOMPtr<nsITimer>> timers;
  for (const Arming& arming : armings) {
    RefPtr<nsCountingCallback> callback = new nsCountingCallback();
    std::string name = arming.name;
    callback->mAction = [&order, name](nsITimer*) { order.push_back(name); };
    timers.push_back(NewTimer());
    ASSERT_EQ(timers.back()->InitWithCallback(callback, arming.delay, TYPE_ONE_SHOT), NS_OK);
  }
  Advance(100);
  EXPECT_EQ(order, (std::vector<std::string>{"0", "10a", "10b", "20", "30"}));
}

TEST_F(TimerTest, CancelFromAnotherThreadBeforeTheFiringRuns) {
  std::atomic<bool> destroyed{false};
  RefPtr<nsCountingCallback> callback = new nsCountingCallback(&destroyed);
  nsCOMPtr<nsITimer> timer = NewTimer();
  ASSERT_EQ(timer->InitWithCallback(callback, 10, TYPE_ONE_SHOT), NS_OK);
  // The firing is queued on the main thread, not yet run.
  nsTestClock::Advance(10);
  ASSERT_TRUE(NS_HasPendingEvents(nullptr));
  std::thread canceller([timer] { EXPECT_EQ(timer->Cancel(), NS_OK); });
  canceller.join();
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(callback->mCount, 0);
  callback = nullptr;
  EXPECT_TRUE(destroyed);
}

TEST_F(TimerTest, RearmingReplacesTheOldArming) {
  RefPtr<nsCountingCallback> first = new nsCountingCallback();
  RefPtr<nsCountingCallback> second = new nsCountingCallback();
  nsCOMPtr<nsITimer> timer = NewTimer();
  ASSERT_EQ(timer->InitWithCallback(first, 100, TYPE_ONE_SHOT), NS_OK);
  Advance(50);
  ASSERT_EQ(timer->InitWithCallback(second, 100, TYPE_ONE_SHOT), NS_OK);
  Advance(60);  // past the first deadline
  EXPECT_EQ(first->mCount + second->mCount, 0);
  Advance(40);
  EXPECT_EQ(first->mCount, 0);
  EXPECT_EQ(second->mCount, 1);

  // Re-armed after the firing was queued and before it ran: the queued firing is stale.
  ASSERT_EQ(timer->InitWithCallback(first, 10, TYPE_ONE_SHOT), NS_OK);
  nsTestClock::Advance(10);
  ASSERT_EQ(timer->InitWithCallback(first, 10, TYPE_ONE_SHOT), NS_OK);
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(first->mCount, 0);
  Advance(10);
  EXPECT_EQ(first->mCount, 1);

  // SetDelay on an armed timer moves its deadline to the new delay from now.
  ASSERT_EQ(timer->InitWithCallback(second, 10, TYPE_ONE_SHOT), NS_OK);
  ASSERT_EQ(timer->SetDelay(50), NS_OK);
  Advance(49);
  EXPECT_EQ(second->mCount, 1);
  Advance(1);
  EXPECT_EQ(second->mCount, 2);
}

TEST_F(TimerTest, CallbackCancellingOrRearmingItselfDuringNotify) {
  RefPtr<nsCountingCallback> repeating = new nsCountingCallback();
  repeating->mAction = [](nsITimer* aTimer) { aTimer->Cancel(); };
  nsCOMPtr<nsITimer> timer = NewTimer();
  ASSERT_EQ(timer->InitWithCallback(repeating, 10, TYPE_REPEATING_PRECISE), NS_OK);
  Advance(100);
  EXPECT_EQ(repeating->mCount, 1);

  // A one-shot that arms itself again keeps its callback for the new arming.
  RefPtr<nsCountingCallback> chained = new nsCountingCallback();
  nsCountingCallback* raw = chained;
  chained->mAction = [raw](nsITimer* aTimer) {
    if (raw->mCount < 3) aTimer->InitWithCallback(raw, 10, TYPE_ONE_SHOT);
  };
  ASSERT_EQ(timer->InitWithCallback(chained, 10, TYPE_ONE_SHOT), NS_OK);
  for (int i = 0; i < 5; ++i) Advance(10);
  EXPECT_EQ(chained->mCount, 3);
}

TEST_F(TimerTest, ArmedTimerOutlivesItsOwnerAndTheCycleWithItsCallbackEnds) {
  // A callback holding its own timer, dropped by everybody else while armed: the timer thread
  // keeps the pair alive until the firing, after which the one-shot lets go of the callback.
  std::atomic<bool> destroyed{false};
  {
    RefPtr<nsCountingCallback> callback = new nsCountingCallback(&destroyed);
    callback->mTimer = NewTimer();
    ASSERT_EQ(callback->mTimer->InitWithCallback(callback, 10, TYPE_ONE_SHOT), NS_OK);
    // Cleared from inside the notification, as a self-arming callback does.
    callback->mAction = [raw = callback.get()](nsITimer*) { raw->mTimer = nullptr; };
  }
  EXPECT_FALSE(destroyed);
  Advance(10);
  EXPECT_TRUE(destroyed);
}

TEST_F(TimerTest, FiresOnTheTargetItWasGiven) {
  nsCOMPtr<nsIEventTarget> pool = do_GetService(NS_THREADPOOL_CONTRACTID);
  ASSERT_TRUE(pool);
  // The count goes up before the action runs: the test waits for the action's own mark.
  std::atomic<bool> onPool{false};
  std::atomic<bool> poolActed{false};
  RefPtr<nsCountingCallback> callback = new nsCountingCallback();
  callback->mAction = [&](nsITimer*) {
    bool yes = false;
    pool->IsOnCurrentThread(&yes);
    onPool = yes;
    poolActed = true;
  };
  nsCOMPtr<nsITimer> timer = NewTimer();
  ASSERT_EQ(timer->SetTarget(pool), NS_OK);
  nsCOMPtr<nsIEventTarget> target;
  ASSERT_EQ(timer->GetTarget(getter_AddRefs(target)), NS_OK);
  EXPECT_EQ(target, pool);
  ASSERT_EQ(timer->InitWithCallback(callback, 5, TYPE_ONE_SHOT), NS_OK);
  nsTestClock::Advance(5);
  SpinUntil([&] { return callback->mCount == 1 && poolActed; });
  EXPECT_TRUE(onPool);

  // Armed on another thread without a target: fires on that thread.
  nsCOMPtr<nsIThread> thread;
  ASSERT_EQ(NS_NewThread(getter_AddRefs(thread)), NS_OK);
  std::atomic<bool> onThread{false};
  std::atomic<bool> threadActed{false};
  RefPtr<nsCountingCallback> other = new nsCountingCallback();
  other->mAction = [&](nsITimer*) {
    bool yes = false;
    thread->IsOnCurrentThread(&yes);
    onThread = yes;
    threadActed = true;
  };
  nsCOMPtr<nsITimer> threadTimer = NewTimer();
  nsCOMPtr<nsIRunnable> arm = NS_NewRunnableFunction(
      [&] { EXPECT_EQ(threadTimer->InitWithCallback(other, 5, TYPE_ONE_SHOT), NS_OK); });
  ASSERT_EQ(thread->Dispatch(arm, NS_DISPATCH_SYNC), NS_OK);
  nsTestClock::Advance(5);
  SpinUntil([&] { return other->mCount == 1 && threadActed; });
  EXPECT_TRUE(onThread);
  EXPECT_EQ(thread->Shutdown(), NS_OK);
}

TEST_F(TimerTest, FunctionCallbackWithClosure) {
  struct Seen {
    int count = 0;
    nsITimer* timer = nullptr;
  } seen;
  nsCOMPtr<nsITimer> timer = NewTimer();
  auto func = [](nsITimer* aTimer, void* aClosure) {
    auto* s = static_cast<Seen*>(aClosure);
    ++s->count;
    s->timer = aTimer;
  };
  ASSERT_EQ(timer->InitWithFuncCallback(func, &seen, 20, TYPE_ONE_SHOT), NS_OK);
  nsCOMPtr<nsITimerCallback> none;
  ASSERT_EQ(timer->GetCallback(getter_AddRefs(none)), NS_OK);
  EXPECT_FALSE(none);
  Advance(20);
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.timer, timer.get());
}

TEST_F(TimerTest, BadArgumentsAndBoundedFiring) {
  nsCOMPtr<nsITimer> timer = NewTimer();
  RefPtr<nsCountingCallback> callback = new nsCountingCallback();
  EXPECT_EQ(timer->InitWithCallback(nullptr, 10, TYPE_ONE_SHOT), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(timer->InitWithCallback(callback, 10, 7), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(timer->InitWithFuncCallback(nullptr, nullptr, 10, TYPE_ONE_SHOT), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(timer->SetType(4), NS_ERROR_INVALID_ARG);

  // A zero period must not fire for ever within one instant.
  ASSERT_EQ(timer->InitWithCallback(callback, 0, TYPE_REPEATING_PRECISE), NS_OK);
  Advance(10);
  EXPECT_GT(callback->mCount, 0);
  EXPECT_LE(callback->mCount, 11);
  timer->Cancel();
}

TEST_F(TimerTest, ClockAndRebasingOfArmedTimers) {
  EXPECT_TRUE(nsTestClock::IsEnabled());
  const uint64_t start = NS_ClockNowMs();
  nsTestClock::Advance(1234);
  EXPECT_EQ(NS_ClockNowMs(), start + 1234);

  // A timer armed on the real clock keeps the time it had left across both switches.
  nsTestClock::Disable();
  RefPtr<nsCountingCallback> callback = new nsCountingCallback();
  nsCOMPtr<nsITimer> timer = NewTimer();
  ASSERT_EQ(timer->InitWithCallback(callback, 3600 * 1000, TYPE_ONE_SHOT), NS_OK);
  nsTestClock::Enable();
  EXPECT_EQ(NS_ClockNowMs(), 0u);
  Advance(3500 * 1000);
  EXPECT_EQ(callback->mCount, 0);
  Advance(100 * 1000);
  EXPECT_EQ(callback->mCount, 1);
}

// On the real clock: no time is asserted, only that the timer thread fires by itself.
TEST(TimerRealClock, OneShotFiresWithoutTheTestClock) {
  ASSERT_FALSE(nsTestClock::IsEnabled());
  RefPtr<nsCountingCallback> callback = new nsCountingCallback();
  nsCOMPtr<nsITimer> timer = NewTimer();
  ASSERT_EQ(timer->InitWithCallback(callback, 1, TYPE_ONE_SHOT), NS_OK);
  SpinUntil([&] { return callback->mCount == 1; });
  RefPtr<nsCountingCallback> repeating = new nsCountingCallback();
  ASSERT_EQ(timer->InitWithCallback(repeating, 1, TYPE_REPEATING_SLACK), NS_OK);
  SpinUntil([&] { return repeating->mCount >= 3; });
  timer->Cancel();
}
