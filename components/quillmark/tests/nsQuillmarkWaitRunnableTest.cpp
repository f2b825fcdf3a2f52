// The script's wait runnables against a wait manager stand-in registered by class ID: what the
// manager is asked, on which threads the listeners run and are released, and a spent runnable.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "QuillmarkTestSupport.h"
#include "nsIIndexkeeperWaitManager.h"
#include "nsIIndexkeeperWaitRunnable.h"
#include "nsIQuillmarkAsyncRunnable.h"
#include "nsIQuillmarkService.h"
#include "nsPlatform.h"
#include "nsThreadUtils.h"

using namespace qmtest;

namespace {

constexpr nsCID kWaitManagerCID = {0x8be48d68, 0x7162, 0x4d66, {0x9c, 0x5a, 0x13, 0x3b, 0x45, 0x78, 0xc7, 0x56}};

// A wait that records the thread it ran on and answers a given code.
class FakeWait final : public nsIIndexkeeperWaitRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit FakeWait(nsresult aResult) : mResult(aResult) {}
  NS_IMETHOD Run() override {
    ++mRuns;
    // Set but not cleared again, so one run on the main thread still shows after later runs on the
    // pool.
    if (NS_IsMainThread()) mRanOnMainThread = true;
    return mResult;
  }
  // Atomic because the pool thread writes these in Run while the test reads them on the main
  // thread.
  std::atomic<int> mRuns{0};
  std::atomic<bool> mRanOnMainThread{false};

 private:
  ~FakeWait() = default;
  nsresult mResult;
};
NS_IMPL_ISUPPORTS(FakeWait, nsIIndexkeeperWaitRunnable, nsIRunnable)

class FakeWaitManager final : public nsIIndexkeeperWaitManager {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD CreateWaitRunnable(const nsAString& aUri, uint32_t aPriority, uint32_t aPlain,
                                nsIIndexkeeperWaitRunnable** aResult) override {
    std::lock_guard<std::mutex> lock(mMutex);
    // Noted ahead of the failure check, so a refused call counts too. An entry reads as path,
    // priority, plain value and thread, for example "/workspaces/w/.medias/a.png 5000 1000 pool".
    mCalls.push_back(std::string(NS_ConvertUTF16toUTF8(aUri).get()) + " " + std::to_string(aPriority) + " " +
                     std::to_string(aPlain) + (NS_IsMainThread() ? " main" : " pool"));
    if (NS_FAILED(mFailure)) return mFailure;
    // Creations on one manager share the same wait, and the caller gets its own reference through
    // forget. mRuns therefore counts the runs of whatever runnables came from this manager.
    nsCOMPtr<nsIIndexkeeperWaitRunnable> wait = mWait.get();
    wait.forget(aResult);
    return NS_OK;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
  }
  // A test sets this before it calls Create, ahead of the pool call that reads it.
  nsresult mFailure = NS_OK;
  // The wait answers a code other than NS_OK so that a listener which got the wait's result can be
  // told from one answered by a spent runnable.
  RefPtr<FakeWait> mWait = new FakeWait(NS_ERROR_NET_TIMEOUT);

 private:
  ~FakeWaitManager() = default;
  std::mutex mMutex;
  std::vector<std::string> mCalls;
};
NS_IMPL_ISUPPORTS(FakeWaitManager, nsIIndexkeeperWaitManager)

// A creation listener that keeps what it got, and whether it was called and released on the
// main thread.
class CreationListener final : public nsIQuillmarkAsyncRunnableListener {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit CreationListener(std::atomic<bool>* aReleasedOffMain) : mReleasedOffMain(aReleasedOffMain) {}
  NS_IMETHOD OnComplete(nsresult aStatus, nsIQuillmarkAsyncRunnable* aRunnable) override {
    ++mCount;
    mStatus = aStatus;
    mRunnable = aRunnable;
    // The thread is kept as a flag and judged by the test, since the callback itself has no way to
    // stop the test body.
    mOnMain = NS_IsMainThread();
    return NS_OK;
  }
  int mCount = 0;
  nsresult mStatus = NS_OK;
  bool mOnMain = false;
  nsCOMPtr<nsIQuillmarkAsyncRunnable> mRunnable;

 private:
  // Runs on whichever thread drops the last reference. The finding goes to the fixture's flag
  // through a pointer, because the listener is gone by the time anyone could ask it.
  ~CreationListener() {
    if (!NS_IsMainThread()) *mReleasedOffMain = true;
  }
  std::atomic<bool>* mReleasedOffMain;
};
NS_IMPL_ISUPPORTS(CreationListener, nsIQuillmarkAsyncRunnableListener)

class QuillmarkWaitRunnableTest : public QuillmarkTest {
 protected:
  void SetUp() override {
    QuillmarkTest::SetUp();
    mManager = new FakeWaitManager();
    ASSERT_EQ(NS_TestRegisterService(&kWaitManagerCID, nullptr, static_cast<nsIIndexkeeperWaitManager*>(mManager)),
              NS_OK);
    ASSERT_EQ(CreateService(getter_AddRefs(mService)), NS_OK);
  }
  void TearDown() override {
    mService = nullptr;
    QuillmarkTest::TearDown();
    // Checked after the service is dropped and the base class has torn down, so that a listener
    // released as late as that still counts.
    EXPECT_FALSE(mReleasedOffMain) << "a listener was released off the main thread";
  }

  // Asks the service for a runnable and spins the main thread until the listener has been called.
  // It uses EXPECT because gtest's ASSERT macros need a function that returns void. If the wait
  // for the callback fails, the listener still comes back with NS_OK and a null mRunnable, which
  // is why callers assert on mRunnable before using it.
  RefPtr<CreationListener> Create(const char* aPath) {
    RefPtr<CreationListener> listener = new CreationListener(&mReleasedOffMain);
    EXPECT_EQ(mService->CreateWaitRunnable(NS_ConvertUTF8toUTF16(aPath), listener), NS_OK);
    EXPECT_TRUE(SpinUntil([&] { return listener->mCount == 1; }));
    return listener;
  }

  RefPtr<FakeWaitManager> mManager;
  nsCOMPtr<nsIQuillmarkService> mService;
  // Listeners keep the raw address of this flag, so it has to outlive them.
  std::atomic<bool> mReleasedOffMain{false};
};

TEST_F(QuillmarkWaitRunnableTest, TheWaitRunsOnThePoolAndItsListenerOnTheMainThreadOnce) {
  RefPtr<CreationListener> created = Create("/workspaces/w/.medias/a.png");
  // One call, made from the pool although the service was called on the main thread, with priority
  // 5000 and plain value 1000.
  EXPECT_EQ(mManager->Calls(), std::vector<std::string>{"/workspaces/w/.medias/a.png 5000 1000 pool"});
  ASSERT_EQ(created->mStatus, NS_OK);
  EXPECT_TRUE(created->mOnMain);
  ASSERT_TRUE(created->mRunnable);

  RefPtr<TestListener> first = new TestListener();
  ASSERT_EQ(created->mRunnable->AsyncRun(first), NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return first->Count() == 1; }));
  EXPECT_EQ(first->Status(), NS_ERROR_NET_TIMEOUT) << "the wait's own result";
  EXPECT_TRUE(first->AllOnMainThread());
  EXPECT_EQ(mManager->mWait->mRuns, 1);
  EXPECT_FALSE(mManager->mWait->mRanOnMainThread);

  // Spent: answers NS_OK without waiting again, through the pool and the main thread.
  RefPtr<TestListener> second = new TestListener();
  ASSERT_EQ(created->mRunnable->AsyncRun(second), NS_OK);
  // No events have been processed since AsyncRun, so a count of 1 here could only come from a call
  // made inside it.
  EXPECT_EQ(second->Count(), 0) << "never inside the call";
  ASSERT_TRUE(SpinUntil([&] { return second->Count() == 1; }));
  EXPECT_EQ(second->Status(), NS_OK);
  EXPECT_EQ(mManager->mWait->mRuns, 1);
  EXPECT_EQ(mManager->Calls().size(), 1u);
}

TEST_F(QuillmarkWaitRunnableTest, OverlappingRunsWaitOnce) {
  RefPtr<CreationListener> created = Create("/workspaces/w/.medias/b.png");
  ASSERT_TRUE(created->mRunnable);
  std::vector<RefPtr<TestListener>> listeners;
  // Eight runs are started without spinning in between, so no listener can have been answered on
  // the main thread before the last run is asked for.
  for (int i = 0; i < 8; ++i) {
    listeners.push_back(new TestListener());
    ASSERT_EQ(created->mRunnable->AsyncRun(listeners.back()), NS_OK);
  }
  // Tests for exactly one call: a listener called twice before the check would keep this false and
  // fail the wait.
  ASSERT_TRUE(SpinUntil([&] {
    for (auto& l : listeners)
      if (l->Count() != 1) return false;
    return true;
  }));
  int timedOut = 0;
  // Each comparison adds 0 or 1. Which of the eight gets the real wait is left open, so the test
  // counts time-outs and expects 1, with the other seven free of that code.
  for (auto& l : listeners) timedOut += l->Status() == NS_ERROR_NET_TIMEOUT;
  EXPECT_EQ(timedOut, 1);
  EXPECT_EQ(mManager->mWait->mRuns, 1);
}

TEST_F(QuillmarkWaitRunnableTest, AFailingManagerGivesItsCodeAndNoRunnable) {
  mManager->mFailure = NS_ERROR_FAILURE;
  RefPtr<CreationListener> created = Create("/elsewhere/a.png");
  EXPECT_EQ(created->mStatus, NS_ERROR_FAILURE);
  EXPECT_FALSE(created->mRunnable);
  EXPECT_TRUE(created->mOnMain);

  // With no manager registered the listener is still called, with a failure and no runnable. The
  // exact code is left open here, unlike the manager's own code above.
  ASSERT_EQ(NS_TestUnregisterService(&kWaitManagerCID, nullptr), NS_OK);
  RefPtr<CreationListener> none = Create("/workspaces/w/a.png");
  EXPECT_TRUE(NS_FAILED(none->mStatus));
  EXPECT_FALSE(none->mRunnable);
}

}  // namespace
