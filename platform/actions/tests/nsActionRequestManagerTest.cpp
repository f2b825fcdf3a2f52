// The action request manager: queue order, cancelling, groups and submission under a lock.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsIActionRequestManager.h"
#include "nsISupportsPriority.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Records the requests it runs, and whether each one saw itself cancelled.
class RecordingRunnable final : public nsIActionRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  RecordingRunnable(std::vector<std::string>* aLog, std::mutex* aMutex, std::string aName)
      : mLog(aLog), mMutex(aMutex), mName(std::move(aName)) {}
  NS_IMETHOD Run(nsIActionRequest* aRequest, int32_t aValue) override {
    uint16_t state = 0;
    nsresult status = NS_OK;
    aRequest->GetState(&state);
    aRequest->GetStatus(&status);
    std::lock_guard<std::mutex> guard(*mMutex);
    mLog->push_back(mName + (state == nsIActionRequest::STATE_FINISHED && NS_FAILED(status) ? " cancelled" : ""));
    if (mOnRun) mOnRun();
    return NS_OK;
  }
  std::function<void()> mOnRun;

 private:
  ~RecordingRunnable() = default;
  std::vector<std::string>* mLog;
  std::mutex* mMutex;
  std::string mName;
};
NS_IMPL_ISUPPORTS(RecordingRunnable, nsIActionRunnable)

// Runs a function as an action.
class FunctionRunnable final : public nsIActionRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit FunctionRunnable(std::function<nsresult(nsIActionRequest*)> aRun) : mRun(std::move(aRun)) {}
  NS_IMETHOD Run(nsIActionRequest* aRequest, int32_t) override { return mRun(aRequest); }

 private:
  ~FunctionRunnable() = default;
  std::function<nsresult(nsIActionRequest*)> mRun;
};
NS_IMPL_ISUPPORTS(FunctionRunnable, nsIActionRunnable)

// Collects the observer's steps as "step name priority".
class StepRecorder final : public nsIActionRequestObserver {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD OnRequestStep(uint32_t aStep, const nsACString& aName, int32_t aPriority, nsresult aStatus) override {
    static const char* const kSteps[] = {"submit", "start", "finish", "cancel"};
    std::lock_guard<std::mutex> guard(mMutex);
    mSteps.push_back(std::string(kSteps[aStep]) + " " + nsCString(aName).get() + " " + std::to_string(aPriority));
    return NS_OK;
  }
  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mSteps;
  }

 private:
  ~StepRecorder() = default;
  std::mutex mMutex;
  std::vector<std::string> mSteps;
};
NS_IMPL_ISUPPORTS(StepRecorder, nsIActionRequestObserver)

class ActionRequestManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mManager = do_GetService(NS_ACTIONREQUESTMANAGER_CONTRACTID);
    ASSERT_TRUE(mManager);
    ASSERT_EQ(NS_NewNamedThread("actions-test", getter_AddRefs(mThread)), NS_OK);
  }
  void TearDown() override {
    if (mThread) mThread->Shutdown();
  }

  nsCOMPtr<nsIActionRequest> Make(const char* aName, int32_t aPriority, nsIActionRequestGroup* aGroup = nullptr) {
    nsCOMPtr<nsIActionRequest> request;
    EXPECT_EQ(mManager->CreateRequest(nsDependentCString(aName), aGroup, getter_AddRefs(request)), NS_OK);
    nsCOMPtr<nsISupportsPriority> priority = do_QueryInterface(request);
    EXPECT_TRUE(priority);
    if (priority) priority->SetPriority(aPriority);
    return request;
  }

  // Holds the thread in a first action until Release, so that later submissions queue up.
  void BlockThread() {
    nsCOMPtr<nsIActionRequest> gate = Make("gate", -1000);
    nsCOMPtr<nsIActionRunnable> run = new FunctionRunnable([this](nsIActionRequest*) {
      std::unique_lock<std::mutex> lock(mGateMutex);
      mGateEntered = true;
      mGateCond.notify_all();
      mGateCond.wait(lock, [&] { return mGateOpen; });
      return NS_OK;
    });
    ASSERT_EQ(gate->Submit(run, 0, mThread, 0), NS_OK);
    std::unique_lock<std::mutex> lock(mGateMutex);
    mGateCond.wait(lock, [&] { return mGateEntered; });
  }
  void ReleaseThread() {
    std::lock_guard<std::mutex> guard(mGateMutex);
    mGateOpen = true;
    mGateCond.notify_all();
  }
  void WaitIdle() {
    bool idle = false;
    ASSERT_EQ(mManager->WaitForIdle(20000, &idle), NS_OK);
    ASSERT_TRUE(idle);
  }

  nsCOMPtr<nsIActionRequestManager> mManager;
  nsCOMPtr<nsIThread> mThread;
  std::mutex mGateMutex;
  std::condition_variable mGateCond;
  bool mGateEntered = false;
  bool mGateOpen = false;
  std::mutex mLogMutex;
  std::vector<std::string> mLog;
};

TEST_F(ActionRequestManagerTest, LowestPriorityFirstTiesInOrderReadWhenTakenOff) {
  BlockThread();
  const struct {
    const char* mName;
    int32_t mPriority;
  } submitted[] = {{"p20", 20}, {"p0a", 0}, {"p-10", -10}, {"p10", 10}, {"p-60", -60},
                   {"p0b", 0},  {"p-20", -20}, {"late", 30}, {"p0c", 0}};
  std::vector<nsCOMPtr<nsIActionRequest>> requests;
  for (const auto& s : submitted) {
    requests.push_back(Make(s.mName, s.mPriority));
    nsCOMPtr<nsIActionRunnable> run = new RecordingRunnable(&mLog, &mLogMutex, s.mName);
    ASSERT_EQ(requests.back()->Submit(run, 0, mThread, 0), NS_OK);
  }
  // A priority changed while queued counts: "late" moves ahead of everything but -60.
  nsCOMPtr<nsISupportsPriority> late = do_QueryInterface(requests[7]);
  ASSERT_EQ(late->SetPriority(-30), NS_OK);
  ReleaseThread();
  WaitIdle();
  const std::vector<std::string> expected = {"p-60", "late", "p-20", "p-10", "p0a", "p0b", "p0c", "p10", "p20"};
  EXPECT_EQ(mLog, expected);
}

TEST_F(ActionRequestManagerTest, CancelledRequestsStillRunFirstAndKnowIt) {
  RefPtr<StepRecorder> steps = new StepRecorder();
  ASSERT_EQ(mManager->AddObserver(steps), NS_OK);
  nsCOMPtr<nsIActionRequestGroup> group;
  ASSERT_EQ(mManager->CreateGroup(1, getter_AddRefs(group)), NS_OK);
  BlockThread();
  nsCOMPtr<nsIActionRequest> kept = Make("kept", -10);
  nsCOMPtr<nsIActionRequest> dropped = Make("dropped", 20, group);
  nsCOMPtr<nsIActionRequest> other = Make("other", 10, group);
  for (auto& [request, name] : {std::pair{kept, "kept"}, std::pair{dropped, "dropped"}, std::pair{other, "other"}}) {
    nsCOMPtr<nsIActionRunnable> run = new RecordingRunnable(&mLog, &mLogMutex, name);
    ASSERT_EQ(request->Submit(run, 0, mThread, 0), NS_OK);
  }
  ASSERT_EQ(group->Cancel(NS_BINDING_ABORTED), NS_OK);
  uint16_t state = 0;
  nsresult status = NS_OK;
  ASSERT_EQ(dropped->GetState(&state), NS_OK);
  ASSERT_EQ(dropped->GetStatus(&status), NS_OK);
  EXPECT_EQ(state, nsIActionRequest::STATE_FINISHED) << "cancel takes effect at once";
  EXPECT_EQ(status, NS_BINDING_ABORTED);
  ReleaseThread();
  WaitIdle();
  // Cancelled requests go first, among themselves still by priority.
  const std::vector<std::string> expected = {"other cancelled", "dropped cancelled", "kept"};
  EXPECT_EQ(mLog, expected);
  // A later cancel of a finished request changes nothing.
  ASSERT_EQ(kept->Cancel(NS_BINDING_ABORTED), NS_OK);
  ASSERT_EQ(kept->GetStatus(&status), NS_OK);
  EXPECT_EQ(status, NS_OK);
  auto recorded = steps->Steps();
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), "submit dropped 20"), recorded.end());
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), "cancel dropped 20"), recorded.end());
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "cancel kept -10"), 0);
  mManager->RemoveObserver(steps);
}

TEST_F(ActionRequestManagerTest, CancelWhileRunningNeverWaits) {
  nsCOMPtr<nsIActionRequest> request = Make("long", 0);
  std::atomic<bool> sawCancel{false};
  nsCOMPtr<nsIActionRunnable> run = new FunctionRunnable([&](nsIActionRequest* aRequest) {
    {
      std::unique_lock<std::mutex> lock(mGateMutex);
      mGateEntered = true;
      mGateCond.notify_all();
      mGateCond.wait(lock, [&] { return mGateOpen; });
    }
    uint16_t state = 0;
    aRequest->GetState(&state);
    sawCancel = state == nsIActionRequest::STATE_FINISHED;
    return NS_ERROR_FAILURE;
  });
  ASSERT_EQ(request->Submit(run, 0, mThread, 0), NS_OK);
  {
    std::unique_lock<std::mutex> lock(mGateMutex);
    mGateCond.wait(lock, [&] { return mGateEntered; });
  }
  uint16_t state = 0;
  ASSERT_EQ(request->GetState(&state), NS_OK);
  EXPECT_EQ(state, nsIActionRequest::STATE_RUNNING);
  ASSERT_EQ(request->Cancel(NS_BINDING_ABORTED), NS_OK);  // returns while the action is held
  ReleaseThread();
  WaitIdle();
  EXPECT_TRUE(sawCancel);
  nsresult status = NS_OK;
  ASSERT_EQ(request->GetStatus(&status), NS_OK);
  EXPECT_EQ(status, NS_BINDING_ABORTED) << "the run's own failure does not replace the cancel";
}

TEST_F(ActionRequestManagerTest, SubmitUnderALockThatTheActionTakes) {
  std::mutex ownerLock;
  std::vector<nsCOMPtr<nsIActionRequest>> requests;
  std::atomic<int> ran{0};
  {
    std::lock_guard<std::mutex> guard(ownerLock);
    for (int i = 0; i < 20; ++i) {
      requests.push_back(Make("locked", i % 3));
      nsCOMPtr<nsIActionRunnable> run = new FunctionRunnable([&](nsIActionRequest*) {
        std::lock_guard<std::mutex> inner(ownerLock);
        ++ran;
        return NS_OK;
      });
      ASSERT_EQ(requests.back()->Submit(run, 0, mThread, 0), NS_OK);
    }
    EXPECT_EQ(ran.load(), 0) << "Submit never runs the action in the caller";
  }
  WaitIdle();
  EXPECT_EQ(ran.load(), 20);
}

TEST_F(ActionRequestManagerTest, BadSubmissionsAreRefused) {
  nsCOMPtr<nsIActionRunnable> run = new RecordingRunnable(&mLog, &mLogMutex, "x");
  nsCOMPtr<nsIActionRequest> request = Make("x", 0);
  EXPECT_EQ(request->Submit(run, 0, nullptr, 0), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(request->Submit(nullptr, 0, mThread, 0), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(request->Cancel(NS_OK), NS_ERROR_INVALID_ARG);

  nsCOMPtr<nsIThread> stopped;
  ASSERT_EQ(NS_NewNamedThread("actions-stopped", getter_AddRefs(stopped)), NS_OK);
  ASSERT_EQ(stopped->Shutdown(), NS_OK);
  EXPECT_TRUE(NS_FAILED(request->Submit(run, 0, stopped, 0)));
  WaitIdle();  // the refused request is not counted as pending

  ASSERT_EQ(request->Submit(run, 0, mThread, 0), NS_OK) << "a refused submission can be made again";
  EXPECT_EQ(request->Submit(run, 0, mThread, 0), NS_ERROR_ALREADY_INITIALIZED);
  WaitIdle();
  EXPECT_EQ(mLog, std::vector<std::string>{"x"});
}

}  // namespace
