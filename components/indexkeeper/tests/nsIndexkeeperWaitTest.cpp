// Waits until the index has dealt with a path, on a real workspace folder with its watcher and on
// the test clock: the event's request is waited for, the two limits end the wait, and no marker
// is left behind.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "IndexkeeperTestSupport.h"
#include "nsIIndexkeeperWaitRunnable.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIndexkeeperManager.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"

using namespace iktest;

namespace {

class IndexkeeperWaitTest : public IndexkeeperTest {
 protected:
  void SetUp() override {
    IndexkeeperTest::SetUp();
    nsTestClock::Enable();
    mProvider = Provider("/workspaces/w1/", true);
    mIOManager->mProviders = {mProvider};
    mManager = new nsIndexkeeperManager();
    ASSERT_EQ(mManager->Start(), NS_OK);
    nsTestClock::Advance(1000);
    ASSERT_TRUE(mRecorder->WaitForSubmission("initDb /workspaces/w1/"));
    WaitIdle();
    {
      MutexAutoLock lock(mManager->Lock());
      ASSERT_EQ(mManager->Databases().size(), 1u);
      mDatabase = static_cast<nsIndexkeeperDatabase*>(mManager->Databases()[0].get());
    }
    nsCString spec;
    ASSERT_EQ(mProvider->GetSpec(spec), NS_OK);
    mFolder = std::string(spec.get()).substr(std::string("file://").size());
  }
  void TearDown() override {
    OpenGate();
    if (mManager) (void)mManager->Observe(nullptr, "xpcom-shutdown", nullptr);
    nsTestClock::Advance(1000);
    WaitIdle();
    mDatabase = nullptr;
    mManager = nullptr;
    nsTestClock::Disable();
    IndexkeeperTest::TearDown();
  }

  nsCOMPtr<nsIIndexkeeperWaitRunnable> Wait(const std::string& aUri, uint32_t aPriority = 5000,
                                            uint32_t aPlain = 1000) {
    nsCOMPtr<nsIIndexkeeperWaitRunnable> wait;
    EXPECT_EQ(mManager->CreateWaitRunnable(Utf16(aUri), aPriority, aPlain, getter_AddRefs(wait)), NS_OK);
    return wait;
  }

  // Whether the request map holds anything under the mount point.
  size_t Records() {
    MutexAutoLock lock(mManager->Lock());
    auto* paths = mManager->PathsOf(Utf16("/workspaces/w1/"));
    return paths ? paths->size() : 0;
  }

  // Makes files under .medias/ until the watcher reports one, so that its watches are in place.
  void WarmUpWatcher() {
    bool heard = false;
    for (int i = 0; i < 40 && !heard; ++i) {
      std::ofstream(mFolder + ".medias/ready" + std::to_string(i) + ".png") << "x";
      heard = mRecorder->WaitForSubmission("add", 500);
    }
    ASSERT_TRUE(heard) << "the watcher reported nothing";
    WaitIdle();
    ASSERT_TRUE(SpinUntil([&] { return Records() == 0; }));
    mRecorder->Take();
  }

  // Makes .medias/aName, written outside and moved in whole: a file written in place may be seen
  // made before it is closed, and its close is then a change of its own, held back on the test
  // clock, which the waits here would wait for too.
  void MoveIn(const std::string& aName) {
    const std::string outside = mFolder + "../" + aName + ".part";
    std::ofstream(outside) << "x";
    std::filesystem::rename(outside, mFolder + ".medias/" + aName);
  }

  // Runs aWait on a thread of its own; Finished tells when its Run returned.
  void Start(nsIIndexkeeperWaitRunnable* aWait) {
    nsCOMPtr<nsIIndexkeeperWaitRunnable> wait = aWait;
    mFinished = false;
    mThread = std::thread([this, wait] {
      mResult = wait->Run();
      mFinished = true;
    });
  }
  // Still blocked after the waiter had time to look (it can end only by a notification or the
  // test clock, so this does not depend on timing).
  bool StillWaiting() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !mFinished;
  }
  void Join() {
    if (mThread.joinable()) mThread.join();
  }

  void CloseGate() {
    mGateOpen = false;
    mGateEntered = false;
    nsCOMPtr<nsIRunnable> gate = NS_NewRunnableFunction([this] {
      std::unique_lock<std::mutex> lock(mGateMutex);
      mGateEntered = true;
      mGateCond.notify_all();
      mGateCond.wait(lock, [&] { return mGateOpen; });
    });
    ASSERT_EQ(mDatabase->Thread()->Dispatch(gate, NS_DISPATCH_NORMAL), NS_OK);
    std::unique_lock<std::mutex> lock(mGateMutex);
    mGateCond.wait(lock, [&] { return mGateEntered; });
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(mGateMutex);
    mGateOpen = true;
    mGateCond.notify_all();
  }

  nsCOMPtr<nsIIOProvider> mProvider;
  RefPtr<nsIndexkeeperManager> mManager;
  RefPtr<nsIndexkeeperDatabase> mDatabase;
  std::string mFolder;
  std::thread mThread;
  std::atomic<bool> mFinished{false};
  std::atomic<nsresult> mResult{NS_OK};
  std::mutex mGateMutex;
  std::condition_variable mGateCond;
  bool mGateOpen = true;
  bool mGateEntered = false;
};

TEST_F(IndexkeeperWaitTest, PathsWithoutAWaitAndWaitsThatEndAtOnce) {
  nsCOMPtr<nsIIndexkeeperWaitRunnable> wait;
  for (const char* uri : {"/workspaces/w1/", "/workspaces/w2/a.png", "/elsewhere/a.png", ""}) {
    EXPECT_EQ(mManager->CreateWaitRunnable(Utf16(uri), 5000, 1000, getter_AddRefs(wait)), NS_ERROR_FAILURE) << uri;
    EXPECT_FALSE(wait);
  }
  EXPECT_EQ(Records(), 0u);

  // No waiting at all: Run returns at once, its marker settled.
  wait = Wait("/workspaces/w1/.medias/a.png", 0xFFFFFFFF);
  ASSERT_TRUE(wait);
  EXPECT_EQ(Records(), 1u);
  EXPECT_EQ(wait->Run(), NS_OK);
  EXPECT_EQ(Records(), 0u);

  // Dropped unrun: its marker goes with it.
  wait = Wait("/workspaces/w1/.medias/b.png");
  EXPECT_EQ(Records(), 1u);
  wait = nullptr;
  EXPECT_EQ(Records(), 0u);

  // A limit of 0 has passed already.
  wait = Wait("/workspaces/w1/.medias/c.png", 0, 0);
  EXPECT_EQ(wait->Run(), NS_OK);
  EXPECT_EQ(Records(), 0u);
}

TEST_F(IndexkeeperWaitTest, WithoutAnEventTheWaitEndsAtThePriorityLimit) {
  Start(Wait("/workspaces/w1/.medias/never.png"));
  EXPECT_TRUE(StillWaiting());
  nsTestClock::Advance(4999);
  EXPECT_TRUE(StillWaiting());
  nsTestClock::Advance(1);
  Join();
  EXPECT_EQ(mResult, NS_OK);
  EXPECT_EQ(Records(), 0u);
}

TEST_F(IndexkeeperWaitTest, AWaitMadeBeforeTheWriteEndsOnceItsAddIsDone) {
  WarmUpWatcher();
  Start(Wait("/workspaces/w1/.medias/new.png"));
  MoveIn("new.png");
  ASSERT_TRUE(mRecorder->WaitForSubmission("add"));
  // No clock moves: only the request being done can end the wait.
  const bool ended = SpinUntil([&] { return mFinished.load(); });
  if (!ended) nsTestClock::Advance(5000);
  Join();
  EXPECT_TRUE(ended);
  WaitIdle();
  EXPECT_TRUE(SpinUntil([&] { return Records() == 0; }));
}

TEST_F(IndexkeeperWaitTest, ARequestHeldPendingEndsTheWaitAtThePlainLimit) {
  WarmUpWatcher();
  Start(Wait("/workspaces/w1/.medias/held.png"));
  CloseGate();
  MoveIn("held.png");
  ASSERT_TRUE(mRecorder->WaitForSubmission("add"));
  EXPECT_TRUE(StillWaiting());
  nsTestClock::Advance(999);
  EXPECT_TRUE(StillWaiting());
  nsTestClock::Advance(1);
  Join();
  EXPECT_EQ(mResult, NS_OK);
  OpenGate();
  WaitIdle();
  EXPECT_TRUE(SpinUntil([&] { return Records() == 0; }));
}

}  // namespace
