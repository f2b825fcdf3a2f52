// Two real processes: notifications (non-ASCII and lone surrogates included) delivered in
// order on the receiver's main thread, forwarded calls with their values, their time-out, a
// child that dies, and broken streams that close the connection.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QmTestSupport.h"
#include "nsIObserverService.h"
#include "nsIpc.h"
#include "nsIpcChildProcess.h"
#include "nsIpcTestProbe.h"
#include "nsLogCapture.h"
#include "nsMultiProcessProxy.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Runs main-thread events until aDone answers true; false when it did not within aTimeoutMs
// (a bound against a hang, never a timing check).
bool SpinUntil(const std::function<bool()>& aDone, int aTimeoutMs = 60000) {
  return qmtest::SpinUntil(aDone, std::chrono::milliseconds(aTimeoutMs));
}

// Records the notifications of the topics it observes, with the thread and subject they came with.
class Recorder final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const char16_t* aData) override {
    Entry entry;
    entry.mTopic = aTopic;
    entry.mHasData = aData != nullptr;
    if (aData) entry.mData = aData;
    entry.mMainThread = NS_IsMainThread();
    entry.mSubject = aSubject != nullptr;
    mEntries.push_back(std::move(entry));
    return NS_OK;
  }
  struct Entry {
    std::string mTopic;
    bool mHasData = false;
    std::u16string mData;
    bool mMainThread = false;
    bool mSubject = false;
  };
  size_t Count(const std::string& aTopic) const {
    size_t n = 0;
    for (const auto& e : mEntries) n += e.mTopic == aTopic;
    return n;
  }
  std::vector<Entry> mEntries;

 private:
  ~Recorder() = default;
};

NS_IMPL_ISUPPORTS(Recorder, nsIObserver)

std::u16string U16(const std::string& aAscii) { return std::u16string(aAscii.begin(), aAscii.end()); }

class IpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mIpc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
    mObservers = do_GetService("@talvo/observer-service;1");
    ASSERT_TRUE(mIpc && mObservers);
    mRecorder = new Recorder();
    for (const char* topic : {"test.ready", "test.echoed"}) mIpc->AddObserver(mRecorder, topic, false);
    mObservers->AddObserver(mRecorder, NS_IPC_PEER_CLOSED_TOPIC, false);
  }

  void TearDown() override {
    if (mChild && !mChild->HasExited()) {
      mIpc->NotifyObservers(nullptr, "test.quit", nullptr);
      EXPECT_TRUE(mChild->WaitForExit(20000));
    }
    // The parent notices the ended connection before the next case starts a child.
    SpinUntil([&] { return !NS_IpcIsConnectedTo(kIpcIndexerProcessType); });
    SpinUntil([&] { return mRecorder->Count(NS_IPC_PEER_CLOSED_TOPIC) > mClosedBefore; }, mChild ? 20000 : 0);
    for (const char* topic : {"test.ready", "test.echoed"}) mIpc->RemoveObserver(mRecorder, topic);
    mObservers->RemoveObserver(mRecorder, NS_IPC_PEER_CLOSED_TOPIC);
  }

  void StartChild(const std::string& aMode = "serve") {
    mClosedBefore = mRecorder->Count(NS_IPC_PEER_CLOSED_TOPIC);
    mReadyBefore = mRecorder->Count("test.ready");
    ASSERT_EQ(NS_IpcStartChildProcess({QM_IPC_TEST_CHILD, "--mode=" + aMode}, kIpcIndexerProcessType, &mChild),
              NS_OK);
    ASSERT_TRUE(mChild);
    if (aMode == "serve") {
      ASSERT_TRUE(SpinUntil([&] { return mRecorder->Count("test.ready") > mReadyBefore; }));
    }
  }

  bool WaitForClosed() {
    return SpinUntil([&] { return mRecorder->Count(NS_IPC_PEER_CLOSED_TOPIC) > mClosedBefore; });
  }

  nsCOMPtr<nsIObserverService> mIpc;
  nsCOMPtr<nsIObserverService> mObservers;
  RefPtr<Recorder> mRecorder;
  RefPtr<nsIpcChildProcess> mChild;
  size_t mClosedBefore = 0;
  size_t mReadyBefore = 0;
};

TEST_F(IpcTest, NotificationsReachTheOtherMainThreadInSendOrder) {
  StartChild();
  ASSERT_TRUE(NS_IpcIsConnectedTo(kIpcIndexerProcessType));
  // Non-ASCII, a character beyond the BMP and lone surrogates travel as UTF-16 units, unchanged.
  const std::u16string special = u"\u00e9\u20ac\U0001D11E " + std::u16string(1, char16_t(0xD800)) + u"x" +
                                 std::u16string(1, char16_t(0xDC00));
  const int kCount = 200;
  nsCOMPtr<nsISupports> subject = do_QueryInterface(mRecorder.get());
  mIpc->AddObserver(mRecorder, "test.echo", false);
  for (int i = 0; i < kCount; ++i) {
    std::u16string data = U16(std::to_string(i) + ":") + special;
    ASSERT_EQ(mIpc->NotifyObservers(subject, "test.echo", data.c_str()), NS_OK);
  }
  ASSERT_EQ(mIpc->NotifyObservers(subject, "test.echo", nullptr), NS_OK);
  mIpc->RemoveObserver(mRecorder, "test.echo");

  ASSERT_TRUE(SpinUntil([&] { return mRecorder->Count("test.echoed") == size_t(kCount + 1); }));
  int index = 0;
  for (const auto& entry : mRecorder->mEntries) {
    if (entry.mTopic == "test.echo") {
      // Delivered here at once, with the subject.
      EXPECT_TRUE(entry.mSubject);
      continue;
    }
    if (entry.mTopic != "test.echoed") continue;
    std::u16string expected = index < kCount ? U16(std::to_string(index) + ":") + special : u"(null)";
    // The child saw each one on its main thread, without the subject, as a process of type 2;
    // its answers came back here on the main thread, in order.
    EXPECT_EQ(entry.mData, expected + u"|main|null|type=2") << "echo " << index;
    EXPECT_TRUE(entry.mMainThread);
    EXPECT_FALSE(entry.mSubject);
    ++index;
  }
  EXPECT_EQ(mRecorder->Count("test.echo"), size_t(kCount + 1));
}

TEST_F(IpcTest, ProxyForwardsCallsWithTheirValues) {
  StartChild();
  nsresult rv = NS_ERROR_FAILURE;
  nsCOMPtr<nsIIpcTestProbe> probe = do_CreateMultiProcessProxy<nsIIpcTestProbe>(NS_IPCTESTPROBE_CONTRACTID, &rv);
  ASSERT_EQ(rv, NS_OK);
  ASSERT_TRUE(probe);

  nsString echoed;
  const char16_t text[] = u"caf\u00e9 \U0001D11E";
  ASSERT_EQ(probe->Echo(nsDependentString(text), echoed), NS_OK);
  EXPECT_EQ(std::u16string(echoed.get(), echoed.Length()), std::u16string(text) + u"!2");

  nsCString description;
  int64_t doubled = 0;
  ASSERT_EQ(probe->Describe(NS_LITERAL_CSTRING("n\xC3\xA4me"), -5, 9223372036854775809ull, true, description, &doubled),
            NS_OK);
  EXPECT_STREQ(description.get(), "n\xC3\xA4me/-5/9223372036854775809/true");
  EXPECT_EQ(doubled, -10);

  // A failure comes back with its own code, and the out-values stay as they were.
  int32_t untouched = 7;
  EXPECT_EQ(probe->Fail(uint32_t(NS_ERROR_FILE_NOT_FOUND), &untouched), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(untouched, 7);
  EXPECT_EQ(probe->Fail(0, nullptr), NS_ERROR_INVALID_ARG) << "refused before anything is sent";
  nsCOMPtr<nsIIpcTestProbe> self;
  EXPECT_EQ(probe->GetSelf(getter_AddRefs(self)), NS_ERROR_NOT_IMPLEMENTED);

  // The start and stop contract, through its own proxy.
  nsCOMPtr<nsITalvoIpcService> service = do_CreateMultiProcessProxy<nsITalvoIpcService>(NS_IPCTESTSERVICE_CONTRACTID);
  ASSERT_TRUE(service);
  bool started = true;
  ASSERT_EQ(service->GetIsStarted(&started), NS_OK);
  EXPECT_FALSE(started);
  ASSERT_EQ(service->SetIsStarted(true), NS_OK);
  ASSERT_EQ(service->GetIsStarted(&started), NS_OK);
  EXPECT_TRUE(started);
  ASSERT_EQ(service->Stop(), NS_OK);
  ASSERT_EQ(service->GetIsStarted(&started), NS_OK);
  EXPECT_FALSE(started);

  // A contract the child does not host, and an interface nobody made forwardable.
  nsCOMPtr<nsITalvoIpcService> nowhere = do_CreateMultiProcessProxy<nsITalvoIpcService>("@talvo/test/nowhere;1");
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->Start(), NS_ERROR_FACTORY_NOT_REGISTERED);
  nsCOMPtr<nsISupports> unforwardable = nsCreateMultiProcessProxy(NS_IPCTESTPROBE_CONTRACTID, NS_GET_IID(nsIObserver), &rv);
  EXPECT_FALSE(unforwardable);
  EXPECT_EQ(rv, NS_ERROR_NO_INTERFACE);
}

TEST_F(IpcTest, ACallWithoutAnswerTimesOut) {
  // The child answers only once this file exists, which is made after the time-out fired.
  qmtest::TempDir dir;
  const std::string release = dir / "release";
  setenv("QM_IPC_TEST_RELEASE", release.c_str(), 1);
  StartChild();
  unsetenv("QM_IPC_TEST_RELEASE");
  nsCOMPtr<nsIIpcTestProbe> probe = do_CreateMultiProcessProxy<nsIIpcTestProbe>(NS_IPCTESTPROBE_CONTRACTID);
  ASSERT_TRUE(probe);
  uint32_t previous = NS_IpcSetCallTimeout(100);
  EXPECT_EQ(probe->Sleep(nsIIpcTestProbe::kSleepUntilReleased), NS_ERROR_NET_TIMEOUT);
  NS_IpcSetCallTimeout(previous);
  qmtest::WriteFile(release, "");
  // The late answer is dropped; the next call gets its own.
  nsString echoed;
  EXPECT_EQ(probe->Echo(NS_LITERAL_STRING("again"), echoed), NS_OK);
  EXPECT_EQ(std::u16string(echoed.get(), echoed.Length()), u"again!2");
}

TEST_F(IpcTest, AChildThatDiesIsNoticed) {
  StartChild();
  nsCOMPtr<nsIIpcTestProbe> probe = do_CreateMultiProcessProxy<nsIIpcTestProbe>(NS_IPCTESTPROBE_CONTRACTID);
  ASSERT_TRUE(probe);
  // The child ends inside the call: the caller learns from the closed connection, not from
  // its time-out.
  uint32_t previous = NS_IpcSetCallTimeout(60000);
  EXPECT_EQ(probe->Exit(3), NS_ERROR_NOT_CONNECTED);
  NS_IpcSetCallTimeout(previous);

  ASSERT_TRUE(WaitForClosed());
  const auto& closed = mRecorder->mEntries.back();
  EXPECT_EQ(closed.mTopic, NS_IPC_PEER_CLOSED_TOPIC);
  EXPECT_EQ(closed.mData, u"2");
  int status = 0;
  ASSERT_TRUE(mChild->WaitForExit(20000, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << nsIpcChildProcess::DescribeStatus(status);

  EXPECT_FALSE(NS_IpcIsConnectedTo(kIpcIndexerProcessType));
  EXPECT_EQ(probe->Sleep(0), NS_ERROR_NOT_CONNECTED);
  // Notifications still reach this process's observers.
  mIpc->AddObserver(mRecorder, "test.local", false);
  EXPECT_EQ(mIpc->NotifyObservers(nullptr, "test.local", u"here"), NS_OK);
  mIpc->RemoveObserver(mRecorder, "test.local");
  EXPECT_EQ(mRecorder->Count("test.local"), 1u);
}

TEST_F(IpcTest, BrokenStreamsCloseTheConnection) {
  const struct {
    const char* mMode;
    const char* mLogged;
    bool mRefusedAtStart;  // no valid hello: starting the child fails
  } cases[] = {
      {"wrong-hello", "as process type 1", true},
      {"wrong-version", "the peer speaks version 2", true},
      {"no-hello", "first frame is not a hello", true},
      {"oversize", "announced a frame of 4294967295 bytes", false},
      {"empty-frame", "announced a frame of 0 bytes", false},
      {"past-bound", "announced a frame of 16777217 bytes", false},
      {"at-bound", "a malformed frame (kind 127)", false},
      {"short-notify", "a malformed frame (kind 2)", false},
      {"unknown-kind", "a malformed frame (kind 127)", false},
  };
  for (const auto& c : cases) {
    nsLogCapture log;
    mClosedBefore = mRecorder->Count(NS_IPC_PEER_CLOSED_TOPIC);
    RefPtr<nsIpcChildProcess> child;
    nsresult rv = NS_IpcStartChildProcess({QM_IPC_TEST_CHILD, std::string("--mode=") + c.mMode},
                                          kIpcIndexerProcessType, &child);
    EXPECT_EQ(rv, c.mRefusedAtStart ? NS_ERROR_NOT_CONNECTED : NS_OK) << c.mMode;
    ASSERT_TRUE(WaitForClosed()) << c.mMode;
    EXPECT_EQ(log.Count(c.mLogged), 1u) << c.mMode;
    EXPECT_EQ(mRecorder->Count("test.echoed"), 0u) << c.mMode;
    if (child) {
      int status = -1;
      EXPECT_TRUE(child->WaitForExit(20000, &status)) << c.mMode;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.mMode;
    }
  }
}

TEST(IpcChildProcessTest, AProgramThatCannotRunIsReported) {
  RefPtr<nsIpcChildProcess> child;
  EXPECT_EQ(NS_IpcStartChildProcess({"/nonexistent/program"}, kIpcIndexerProcessType, &child),
            NS_ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(child);
  EXPECT_EQ(NS_IpcStartChildProcess({"relative/program"}, kIpcIndexerProcessType, &child), NS_ERROR_INVALID_ARG);
  EXPECT_FALSE(NS_IpcIsConnectedTo(kIpcIndexerProcessType));
}

}  // namespace
