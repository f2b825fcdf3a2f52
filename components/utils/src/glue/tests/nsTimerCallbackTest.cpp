// Timer callbacks: arming, the cancel after a notification, the current-target rule.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsIThreadPool.h"
#include "nsLogCapture.h"
#include "nsPlatform.h"
#include "nsTalvoMethodCaller.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"

using namespace talvo::threads;

namespace {

constexpr const char kPoolContract[] = "@talvo/talvothreadpool;1";
constexpr const char kTimerContract[] = "@talvo/timer;1";

class nsTimedCallee final : public nsIRunnable, public nsThreadSafeSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD Run() override { return NS_OK; }

  explicit nsTimedCallee(std::atomic<int>* aCalls) : mCalls(aCalls) {}

  void Touch() { ++*mCalls; }
  nsresult Answer(nsresult aRv) {
    ++*mCalls;
    return aRv;
  }
  nsresult RecordThread() {
    std::lock_guard<std::mutex> lock(mMutex);
    (void)NS_GetCurrentThread(getter_AddRefs(mThread));
    ++*mCalls;
    return NS_OK;
  }
  already_AddRefed<nsIThread> Thread() {
    std::lock_guard<std::mutex> lock(mMutex);
    nsCOMPtr<nsIThread> thread = mThread;
    return thread.forget();
  }

 private:
  ~nsTimedCallee() override = default;
  std::atomic<int>* mCalls;
  std::mutex mMutex;
  nsCOMPtr<nsIThread> mThread;
};

NS_IMPL_THREADSAFE_WEAK_ISUPPORTS(nsTimedCallee, nsIRunnable)

// A timer of the test's own, handed out as "@talvo/timer;1": it never fires by itself; the test
// calls the callback's Notify. It tells when and where it was cancelled.
class nsSpyTimer final : public nsITimer {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSITIMER

  explicit nsSpyTimer(uint32_t aType = TYPE_ONE_SHOT, nsresult aInitResult = NS_OK)
      : mType(aType), mInitResult(aInitResult) {}

  std::atomic<int> mCancels{0};
  std::atomic<bool> mStoredBeforeArming{false};
  std::atomic<bool> mCancelledOnPool{false};

  already_AddRefed<nsIThread> CancelThread() {
    std::lock_guard<std::mutex> lock(mMutex);
    nsCOMPtr<nsIThread> t = mCancelThread;
    return t.forget();
  }
  already_AddRefed<nsIEventTarget> Target() {
    std::lock_guard<std::mutex> lock(mMutex);
    nsCOMPtr<nsIEventTarget> t = mTarget;
    return t.forget();
  }
  bool HoldsCallback() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCallback != nullptr;
  }

 private:
  ~nsSpyTimer() = default;
  uint32_t mType;
  nsresult mInitResult;
  std::mutex mMutex;
  nsCOMPtr<nsITimerCallback> mCallback;
  nsCOMPtr<nsIEventTarget> mTarget;
  nsCOMPtr<nsIThread> mCancelThread;
};

NS_IMPL_ISUPPORTS(nsSpyTimer, nsITimer)

NS_IMETHODIMP nsSpyTimer::InitWithCallback(nsITimerCallback* aCallback, uint32_t, uint32_t) {
  nsCOMPtr<nsITimer> stored = static_cast<nsTimerCallback*>(aCallback)->GetArmedTimer();
  mStoredBeforeArming = stored.get() == this;
  if (NS_FAILED(mInitResult)) return mInitResult;
  std::lock_guard<std::mutex> lock(mMutex);
  // The type stays the one the spy was made with, so that a test can play a repeating timer.
  mCallback = aCallback;
  return NS_OK;
}
NS_IMETHODIMP nsSpyTimer::InitWithFuncCallback(nsTimerCallbackFunc, void*, uint32_t, uint32_t) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsSpyTimer::Cancel() {
  nsCOMPtr<nsITimerCallback> dropped;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    (void)NS_GetCurrentThread(getter_AddRefs(mCancelThread));
    dropped = mCallback.forget();
  }
  nsCOMPtr<nsIThreadPool> pool = do_GetService(kPoolContract);
  bool onPool = false;
  if (pool) (void)pool->IsOnCurrentThread(&onPool);
  mCancelledOnPool = onPool;
  ++mCancels;
  return NS_OK;
}
NS_IMETHODIMP nsSpyTimer::GetDelay(uint32_t*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsSpyTimer::SetDelay(uint32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsSpyTimer::GetType(uint32_t* aType) {
  *aType = mType;
  return NS_OK;
}
NS_IMETHODIMP nsSpyTimer::SetType(uint32_t aType) {
  mType = aType;
  return NS_OK;
}
NS_IMETHODIMP nsSpyTimer::GetCallback(nsITimerCallback** aCallback) {
  std::lock_guard<std::mutex> lock(mMutex);
  nsCOMPtr<nsITimerCallback> cb = mCallback;
  cb.forget(aCallback);
  return NS_OK;
}
NS_IMETHODIMP nsSpyTimer::GetTarget(nsIEventTarget** aTarget) {
  nsCOMPtr<nsIEventTarget> t = Target();
  t.forget(aTarget);
  return NS_OK;
}
NS_IMETHODIMP nsSpyTimer::SetTarget(nsIEventTarget* aTarget) {
  std::lock_guard<std::mutex> lock(mMutex);
  mTarget = aTarget;
  return NS_OK;
}

bool IsArmed(nsTimerCallback* aCallback) {
  nsCOMPtr<nsITimer> timer = aCallback->GetArmedTimer();
  return timer != nullptr;
}

template <class F>
void RunOn(nsIEventTarget* aTarget, F&& aFunction) {
  nsCOMPtr<nsIRunnable> r = NS_NewRunnableFunction(std::forward<F>(aFunction));
  ASSERT_EQ(aTarget->Dispatch(r, NS_DISPATCH_SYNC), NS_OK);
}

// Runs the main thread's events until aDone, failing rather than hanging when it never comes.
template <class F>
bool SpinUntil(F&& aDone) {
  return qmtest::SpinUntil(aDone);
}

// Virtual time for the test's length, also when it ends early.
struct TestClockScope {
  TestClockScope() { nsTestClock::Enable(); }
  ~TestClockScope() { nsTestClock::Disable(); }
};

class TimerCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_GetMainThread(getter_AddRefs(mMain)), NS_OK);
    mPool = do_GetService(kPoolContract);
    ASSERT_TRUE(mPool);
    ASSERT_EQ(NS_NewNamedThread("TimerTest", getter_AddRefs(mWorker)), NS_OK);
  }
  void TearDown() override {
    NS_ProcessPendingEvents();
    mWorker->Shutdown();
    NS_TestResetServices();
  }

  nsCOMPtr<nsIThread> mMain;
  nsCOMPtr<nsIThreadPool> mPool;
  nsCOMPtr<nsIThread> mWorker;
};

already_AddRefed<nsIEventTarget> CurrentTargetHere() {
  nsCOMPtr<nsIEventTarget> target;
  EXPECT_EQ(NS_GetCurrentTarget(getter_AddRefs(target)), NS_OK);
  return target.forget();
}

TEST_F(TimerCallbackTest, CurrentTargetFollowsTheCallingThread) {
  nsCOMPtr<nsIEventTarget> onMain = CurrentTargetHere();
  EXPECT_EQ(onMain.get(), static_cast<nsIEventTarget*>(mMain.get()));

  nsCOMPtr<nsIEventTarget> onPool;
  RunOn(mPool, [&] { onPool = CurrentTargetHere(); });
  EXPECT_EQ(onPool.get(), static_cast<nsIEventTarget*>(mPool.get()));

  nsCOMPtr<nsIEventTarget> onWorker;
  RunOn(mWorker, [&] { onWorker = CurrentTargetHere(); });
  EXPECT_EQ(onWorker.get(), static_cast<nsIEventTarget*>(mWorker.get()));

  // Without a pool service every thread's work goes to the main thread.
  ASSERT_EQ(NS_TestUnregisterService(nullptr, kPoolContract), NS_OK);
  nsCOMPtr<nsIEventTarget> noPool;
  RunOn(mWorker, [&] { noPool = CurrentTargetHere(); });
  EXPECT_EQ(noPool.get(), static_cast<nsIEventTarget*>(mMain.get()));
}

class nsFakeTarget final : public nsIEventTarget {
 public:
  NS_DECL_ISUPPORTS
  explicit nsFakeTarget(std::atomic<int>* aDestroyed) : mDestroyed(aDestroyed) {}
  NS_IMETHOD Dispatch(nsIRunnable*, uint32_t) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsOnCurrentThread(bool* aResult) override {
    *aResult = false;
    return NS_OK;
  }

 private:
  ~nsFakeTarget() { ++*mDestroyed; }
  std::atomic<int>* mDestroyed;
};
NS_IMPL_ISUPPORTS(nsFakeTarget, nsIEventTarget)

TEST_F(TimerCallbackTest, CurrentTargetReleasesWhatTheOutValueHeld) {
  std::atomic<int> destroyed{0};
  nsIEventTarget* slot = new nsFakeTarget(&destroyed);
  slot->AddRef();
  ASSERT_EQ(NS_GetCurrentTarget(&slot), NS_OK);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(slot, static_cast<nsIEventTarget*>(mMain.get()));
  slot->Release();
  EXPECT_EQ(NS_GetCurrentTarget(nullptr), NS_ERROR_INVALID_POINTER);
}

// The whole life of a one-shot timer on the test clock: it fires once, afterwards the callback no
// longer holds the timer, the cancel has run and nothing holds the callback but us.
TEST_F(TimerCallbackTest, OneShotFiresOnceThenLetsGo) {
  TestClockScope clock;
  std::atomic<int> calls{0};
  RefPtr<nsTimedCallee> callee = new nsTimedCallee(&calls);
  RefPtr<nsTimerCallback> callback =
      new nsTalvoTimerCallbackMethodCaller0<kHoldStrong, nsTimedCallee, decltype(&nsTimedCallee::Touch)>(
          callee, &nsTimedCallee::Touch);
  ASSERT_EQ(NS_InvokeLater(callback, nullptr, TYPE_ONE_SHOT, 100), NS_OK);
  nsCOMPtr<nsITimer> timer = callback->GetArmedTimer();
  ASSERT_TRUE(timer);

  nsTestClock::Advance(99);
  NS_ProcessPendingEvents();
  EXPECT_EQ(calls, 0);
  nsTestClock::Advance(1);
  NS_ProcessPendingEvents();
  EXPECT_EQ(calls, 1);
  nsTestClock::Advance(1000);
  NS_ProcessPendingEvents();
  EXPECT_EQ(calls, 1);

  EXPECT_FALSE(IsArmed(callback));
  nsCOMPtr<nsITimerCallback> held;
  ASSERT_EQ(timer->GetCallback(getter_AddRefs(held)), NS_OK);
  EXPECT_FALSE(held);
  nsTimerCallback* raw = callback.forget().take();
  EXPECT_EQ(raw->Release(), 0u);
}

// What Cleanup does after each kind of notification: the cancel is posted, never run inside
// Notify, and it runs on the thread that fired.
TEST_F(TimerCallbackTest, NotificationsCancelOneShotAndGoneTimersAfterNotifyReturned) {
  struct Case {
    const char* name;
    uint32_t type;
    bool weakAndGone;
    nsresult answer;
    int expectedCalls;
    bool expectCancel;
  };
  const Case cases[] = {
      {"one-shot", TYPE_ONE_SHOT, false, NS_OK, 1, true},
      {"one-shot, failed call", TYPE_ONE_SHOT, false, NS_ERROR_FAILURE, 1, true},
      {"repeating", TYPE_REPEATING_SLACK, false, NS_OK, 1, false},
      {"repeating, other failure", TYPE_REPEATING_PRECISE, false, NS_ERROR_FAILURE, 1, false},
      {"repeating, not available", TYPE_REPEATING_SLACK, false, NS_ERROR_NOT_AVAILABLE, 1, true},
      {"repeating, weak object gone", TYPE_REPEATING_SLACK, true, NS_OK, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    RefPtr<nsSpyTimer> spy = new nsSpyTimer(c.type);
    ASSERT_EQ(NS_TestRegisterService(nullptr, kTimerContract, static_cast<nsITimer*>(spy)), NS_OK);
    RefPtr<nsTimedCallee> callee = new nsTimedCallee(&calls);
    RefPtr<nsTimerCallback> callback;
    if (c.weakAndGone) {
      callback = new nsTalvoTimerCallbackMethodCaller1<kHoldWeak, nsTimedCallee, decltype(&nsTimedCallee::Answer),
                                                       nsresult>(callee, &nsTimedCallee::Answer, c.answer);
      callee = nullptr;
    } else {
      callback = new nsTalvoTimerCallbackMethodCaller1<kHoldStrong, nsTimedCallee, decltype(&nsTimedCallee::Answer),
                                                       nsresult>(callee, &nsTimedCallee::Answer, c.answer);
    }
    ASSERT_EQ(NS_InvokeLater(callback, nullptr, TYPE_ONE_SHOT, 5), NS_OK);
    EXPECT_TRUE(spy->mStoredBeforeArming);

    nsresult expected = c.weakAndGone ? NS_ERROR_NOT_AVAILABLE : c.answer;
    EXPECT_EQ(callback->Notify(spy), expected);
    EXPECT_EQ(calls, c.expectedCalls);
    EXPECT_EQ(spy->mCancels, 0);  // never inside the notification
    nsCOMPtr<nsITimer> kept = callback->GetArmedTimer();
    EXPECT_EQ(kept.get(), c.expectCancel ? nullptr : static_cast<nsITimer*>(spy));

    NS_ProcessPendingEvents();
    EXPECT_EQ(spy->mCancels, c.expectCancel ? 1 : 0);
    if (c.expectCancel) {
      nsCOMPtr<nsIThread> where = spy->CancelThread();
      EXPECT_EQ(where.get(), mMain.get());
      EXPECT_FALSE(spy->HoldsCallback());
    } else {
      (void)spy->Cancel();  // what the owner of a repeating timer does
    }
    NS_TestResetServices();
  }
}

TEST_F(TimerCallbackTest, TheCancelGoesToThePoolOrToTheThreadThatFired) {
  for (bool onPool : {true, false}) {
    SCOPED_TRACE(onPool ? "pool" : "worker thread");
    std::atomic<int> calls{0};
    RefPtr<nsSpyTimer> spy = new nsSpyTimer();
    ASSERT_EQ(NS_TestRegisterService(nullptr, kTimerContract, static_cast<nsITimer*>(spy)), NS_OK);
    RefPtr<nsTimedCallee> callee = new nsTimedCallee(&calls);
    RefPtr<nsTimerCallback> callback =
        new nsTalvoTimerCallbackMethodCaller0<kHoldStrong, nsTimedCallee, decltype(&nsTimedCallee::Touch)>(
            callee, &nsTimedCallee::Touch);
    nsIEventTarget* firing = onPool ? static_cast<nsIEventTarget*>(mPool) : static_cast<nsIEventTarget*>(mWorker);
    ASSERT_EQ(NS_InvokeLater(callback, firing, TYPE_ONE_SHOT, 5), NS_OK);
    nsCOMPtr<nsIEventTarget> target = spy->Target();
    EXPECT_EQ(target.get(), firing);

    RunOn(firing, [&] { EXPECT_EQ(callback->Notify(spy), NS_OK); });
    ASSERT_TRUE(SpinUntil([&] { return spy->mCancels == 1; }));
    EXPECT_EQ(bool(spy->mCancelledOnPool), onPool);
    if (!onPool) {
      nsCOMPtr<nsIThread> where = spy->CancelThread();
      EXPECT_EQ(where.get(), mWorker.get());
    }
    EXPECT_EQ(calls, 1);
    NS_TestResetServices();
  }
}

TEST_F(TimerCallbackTest, ArmingFailuresLeaveTheStoredTimerAsItWas) {
  nsLogCapture capture;
  std::atomic<int> calls{0};
  RefPtr<nsTimedCallee> callee = new nsTimedCallee(&calls);
  RefPtr<nsTimerCallback> callback =
      new nsTalvoTimerCallbackMethodCaller0<kHoldStrong, nsTimedCallee, decltype(&nsTimedCallee::Touch)>(
          callee, &nsTimedCallee::Touch);

  RefPtr<nsSpyTimer> first = new nsSpyTimer();
  ASSERT_EQ(NS_TestRegisterService(nullptr, kTimerContract, static_cast<nsITimer*>(first)), NS_OK);
  ASSERT_EQ(NS_InvokeLater(callback, mWorker, TYPE_ONE_SHOT, 5), NS_OK);

  RefPtr<nsSpyTimer> refusing = new nsSpyTimer(TYPE_ONE_SHOT, NS_ERROR_ILLEGAL_DURING_SHUTDOWN);
  ASSERT_EQ(NS_TestRegisterService(nullptr, kTimerContract, static_cast<nsITimer*>(refusing)), NS_OK);
  capture.Clear();
  EXPECT_EQ(NS_InvokeLater(callback, mWorker, TYPE_ONE_SHOT, 5), NS_ERROR_ILLEGAL_DURING_SHUTDOWN);
  nsCOMPtr<nsITimer> stored = callback->GetArmedTimer();
  EXPECT_EQ(stored.get(), static_cast<nsITimer*>(first));
  EXPECT_EQ(capture.Count("'NS_ENSURE_SUCCESS(rv, rv) failed'"), 1u);

  ASSERT_EQ(NS_TestUnregisterService(nullptr, kTimerContract), NS_OK);
  capture.Clear();
  EXPECT_EQ(NS_InvokeLater(callback, mWorker, TYPE_ONE_SHOT, 5), NS_ERROR_FACTORY_NOT_REGISTERED);
  stored = callback->GetArmedTimer();
  EXPECT_EQ(stored.get(), static_cast<nsITimer*>(first));
  auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].mText, "'NS_ENSURE_SUCCESS(rv, rv) failed'");
  EXPECT_EQ(records[0].mFunction, "talvo::threads::NS_InvokeLater");
  (void)first->Cancel();
}

TEST_F(TimerCallbackTest, WithoutATargetTheTimerFiresOnTheArmingThread) {
  TestClockScope clock;
  std::atomic<int> calls{0};
  RefPtr<nsTimedCallee> callee = new nsTimedCallee(&calls);
  RunOn(mWorker, [&] {
    EXPECT_EQ(InvokeLater<kHoldStrong>(nullptr, 50, callee, &nsTimedCallee::RecordThread), NS_OK);
  });
  nsTestClock::Advance(50);
  ASSERT_TRUE(SpinUntil([&] { return calls == 1; }));
  nsCOMPtr<nsIThread> where = callee->Thread();
  EXPECT_EQ(where.get(), mWorker.get());
}

TEST_F(TimerCallbackTest, AWeakTimerWhoseObjectDiedMakesNoCall) {
  TestClockScope clock;
  std::atomic<int> calls{0};
  RefPtr<nsTimedCallee> callee = new nsTimedCallee(&calls);
  ASSERT_EQ(InvokeLater<kHoldWeak>(nullptr, 10, callee, &nsTimedCallee::Touch), NS_OK);
  ASSERT_EQ(InvokeLater<kHoldWeak>(nullptr, 20, callee, &nsTimedCallee::Touch), NS_OK);
  nsTestClock::Advance(10);
  NS_ProcessPendingEvents();
  EXPECT_EQ(calls, 1);
  callee = nullptr;
  nsTestClock::Advance(10);
  NS_ProcessPendingEvents();
  EXPECT_EQ(calls, 1);
}

// A timer that fires at once on a pool thread while the arming thread is still in
// NS_InvokeLater: the fired timer must not be stored back into the callback afterwards.
TEST_F(TimerCallbackTest, ATimerFiringAtOnceElsewhereIsNotLeftStored) {
  std::atomic<int> calls{0};
  RefPtr<nsTimedCallee> callee = new nsTimedCallee(&calls);
  for (int i = 0; i < 100; ++i) {
    RefPtr<nsTimerCallback> callback =
        new nsTalvoTimerCallbackMethodCaller0<kHoldStrong, nsTimedCallee, decltype(&nsTimedCallee::Touch)>(
            callee, &nsTimedCallee::Touch);
    ASSERT_EQ(NS_InvokeLater(callback, mPool, TYPE_ONE_SHOT, 0), NS_OK);
    // Fired, and the cancel dropped the timer's hold on the callback: ours is the last one.
    ASSERT_TRUE(SpinUntil([&] {
      if (calls != i + 1) return false;
      callback->AddRef();
      return callback->Release() == 1;
    })) << "round " << i;
    EXPECT_FALSE(IsArmed(callback)) << "round " << i;
  }
}

}  // namespace
