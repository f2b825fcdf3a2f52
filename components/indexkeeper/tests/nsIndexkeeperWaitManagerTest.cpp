// Forwarded waits across real processes: the parent's wait manager forwards to the wait manager
// of the indexer's child host, whose index manager does the wait; the Create payload read by jq;
// a child killed with a wait pending costs the caller no more than the wait's limits.
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "IndexkeeperTestSupport.h"
#include "RefPtr.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIndexkeeperWaitManager.h"
#include "nsIpc.h"
#include "nsIpcChildProcess.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"

namespace fs = std::filesystem;
using namespace iktest;

namespace {

#if defined(QM_HOST_PATH)

// Keeps the data of every notification of one topic, as UTF-8.
class PayloadRecorder final : public nsIObserver {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char*, const char16_t* aData) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mData.push_back(Utf8(nsDependentString(aData ? aData : u"")));
    return NS_OK;
  }
  std::vector<std::string> Data() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mData;
  }

 private:
  ~PayloadRecorder() = default;
  std::mutex mMutex;
  std::vector<std::string> mData;
};
NS_IMPL_ISUPPORTS(PayloadRecorder, nsIObserver)

// Runs aWork on a thread of its own while the main thread runs its events (the answers of the
// child arrive there), until it returned or 20 s passed.
bool RunBeside(const std::function<void()>& aWork) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    aWork();
    done = true;
  });
  const bool ended = SpinUntil([&] { return done.load(); });
  if (!ended) nsTestClock::IsEnabled() ? nsTestClock::Advance(100000) : (void)0;
  worker.join();
  return ended;
}

// Starts the indexer's child host (the indexer and the application service) with the IPC and
// autostart prefs on, and opens dir/ws as workspace "w1" there, its database made.
void StartIndexerWithWorkspace(const qmtest::TempDir& dir, RefPtr<nsIpcChildProcess>& child) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  ASSERT_TRUE(prefs);
  ASSERT_EQ(prefs->SetBoolPref(NS_IPC_INDEXER_PREF, true), NS_OK);
  ASSERT_EQ(prefs->SetBoolPref(NS_INDEXKEEPER_AUTOSTART_PREF, true), NS_OK);

  const std::string components = dir / "child-components";
  fs::create_directories(components);
  for (const char* library : {"libindexkeeper.so", "libquillmark.so"})
    fs::create_symlink(std::string(QM_COMPONENTS_DIR) + "/" + library, components + "/" + library);
  fs::create_directories(dir / "child-profile");
  fs::create_directories(dir / "app");
  std::vector<std::string> argv = {QM_HOST_PATH, "--process-type=2", "--profile=" + (dir / "child-profile"),
                                   "--components=" + components, "--app=" + (dir / "app")};
  ASSERT_EQ(NS_IpcStartChildProcess(argv, kIpcIndexerProcessType, &child), NS_OK);
  ASSERT_TRUE(SpinUntil([] { return NS_IpcIsConnectedTo(kIpcIndexerProcessType); }));
  nsCOMPtr<nsITalvoIpcService> manager = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID);
  ASSERT_TRUE(manager);
  bool started = false;
  ASSERT_EQ(manager->GetIsStarted(&started), NS_OK);

  nsCOMPtr<nsIObserverService> ipc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
  ASSERT_TRUE(ipc);
  const std::string workspace = dir / "ws";
  fs::create_directories(workspace + "/.medias");
  ASSERT_EQ(ipc->NotifyObservers(nullptr, "talvo.quillmark.workspace.open", Utf16("w1!file://" + workspace + "/").get()),
            NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return fs::exists(workspace + "/.db/metadatadb"); }));
}

TEST(IndexkeeperWaitManagerTest, WaitsAreForwardedToTheIndexersProcessAndOutliveItsDeath) {
  QM_REQUIRE_PROGRAM("jq");
  qmtest::TempDir dir;
  RefPtr<nsIpcChildProcess> child;
  ASSERT_NO_FATAL_FAILURE(StartIndexerWithWorkspace(dir, child));
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  nsCOMPtr<nsIObserverService> ipc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
  const std::string workspace = dir / "ws";

  RefPtr<PayloadRecorder> creates = new PayloadRecorder();
  ASSERT_EQ(ipc->AddObserver(creates, "nsIndexkeeperWaitManager.Create", false), NS_OK);
  RefPtr<nsIndexkeeperWaitManager> waits = new nsIndexkeeperWaitManager();
  ASSERT_EQ(waits->Init(), NS_OK);
  ASSERT_TRUE(waits->IsForwarding());

  // A wait made before the write, forwarded: it ends once the child has indexed the file. The
  // child's watches are set up on its own threads, so files are written until one is waited for
  // within the limits without running into them.
  nsCOMPtr<nsIIndexkeeperWaitRunnable> wait;
  const std::string uri = "/workspaces/w1/.medias/a.png";
  ASSERT_TRUE(RunBeside([&] {
    EXPECT_EQ(waits->CreateWaitRunnable(Utf16(uri), 5000, 1000, getter_AddRefs(wait)), NS_OK);
  }));
  ASSERT_TRUE(wait);
  std::ofstream(workspace + "/.medias/a.png") << "x";
  nsresult rv = NS_ERROR_UNEXPECTED;
  ASSERT_TRUE(RunBeside([&] { rv = wait->Run(); }));
  EXPECT_EQ(rv, NS_OK);
  wait = nullptr;  // sends Delete

  ASSERT_EQ(creates->Data().size(), 1u);
  const std::string payloadFile = dir / "create.json";
  std::ofstream(payloadFile) << creates->Data()[0];
  qmtest::CommandResult jq = qmtest::RunCommand(
      {"jq", "-e",
       "(keys | length) == 4 and (.id | type == \"string\" and test(\"^[0-9]+$\")) and .uri == \"" + uri +
           "\" and .priorityMaxWaitInMs == 5000 and .maxWaitInMs == 1000",
       payloadFile});
  EXPECT_EQ(jq.exitCode, 0) << creates->Data()[0] << jq.err;

  // The child killed with a forwarded wait pending: the wait ends at the sum of its limits on
  // this process's clock, once, and nothing stays blocked.
  ASSERT_TRUE(RunBeside([&] {
    EXPECT_EQ(waits->CreateWaitRunnable(Utf16("/workspaces/w1/.medias/b.png"), 5000, 1000, getter_AddRefs(wait)),
              NS_OK);
  }));
  ASSERT_TRUE(wait);
  ASSERT_EQ(kill(child->Pid(), SIGKILL), 0);
  ASSERT_TRUE(SpinUntil([] { return !NS_IpcIsConnectedTo(kIpcIndexerProcessType); }));
  nsTestClock::Enable();
  std::atomic<bool> ended{false};
  rv = NS_ERROR_UNEXPECTED;
  std::thread runner([&] {
    rv = wait->Run();
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  NS_ProcessPendingEvents(nullptr);
  nsTestClock::Advance(5999);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ended);
  nsTestClock::Advance(1);
  runner.join();
  EXPECT_EQ(rv, NS_OK);
  nsTestClock::Disable();
  wait = nullptr;
  NS_ProcessPendingEvents(nullptr);

  ipc->RemoveObserver(creates, "nsIndexkeeperWaitManager.Create");
  child->End(100);
  prefs->SetBoolPref(NS_IPC_INDEXER_PREF, false);
  prefs->SetBoolPref(NS_INDEXKEEPER_AUTOSTART_PREF, false);
}

// Forwarded, the child's limits end its waits and its answer ends the parent's: with this
// process's clock stopped, only "Created" and "Waited" can end them here. A path the child holds
// no database for gets neither answer, so this side waits out its own bounds, and no longer.
TEST(IndexkeeperWaitManagerTest, ForwardedWaitsEndOnTheChildsAnswerOrAtThisSidesBounds) {
  qmtest::TempDir dir;
  RefPtr<nsIpcChildProcess> child;
  ASSERT_NO_FATAL_FAILURE(StartIndexerWithWorkspace(dir, child));
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  RefPtr<nsIndexkeeperWaitManager> waits = new nsIndexkeeperWaitManager();
  ASSERT_EQ(waits->Init(), NS_OK);
  ASSERT_TRUE(waits->IsForwarding());
  nsCOMPtr<nsIObserverService> ipc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
  RefPtr<PayloadRecorder> sent = new PayloadRecorder();
  for (const char* topic : {"nsIndexkeeperWaitManager.Create", "nsIndexkeeperWaitManager.Wait"})
    ASSERT_EQ(ipc->AddObserver(sent, topic, false), NS_OK);
  // Ends a thread blocked on this process's clock; false when aDone did not come by itself.
  auto endsAfter = [](std::atomic<bool>& aDone, uint64_t aMs) {
    nsTestClock::Advance(aMs);
    const bool ended = qmtest::SpinUntil([&] { return aDone.load(); }, std::chrono::seconds(10));
    while (!aDone) nsTestClock::Advance(100000);  // never leave a thread blocked
    return ended;
  };

  // Created and run, each ending on the child's answer; the answer also tells that the child has
  // dealt with everything sent before it.
  auto settled = [&](const std::string& aUri, uint32_t aPriority, uint32_t aPlain) {
    nsCOMPtr<nsIIndexkeeperWaitRunnable> wait;
    nsresult created = NS_ERROR_UNEXPECTED, ran = NS_ERROR_UNEXPECTED;
    EXPECT_TRUE(RunBeside([&] { created = waits->CreateWaitRunnable(Utf16(aUri), aPriority, aPlain, getter_AddRefs(wait)); }))
        << aUri << ": no Created";
    EXPECT_EQ(created, NS_OK);
    if (wait) {
      EXPECT_TRUE(RunBeside([&] { ran = wait->Run(); })) << aUri << ": no Waited";
    }
    EXPECT_EQ(ran, NS_OK) << aUri;
  };
  {
    SCOPED_TRACE("no waiting at all");
    settled("/workspaces/w1/.medias/now.png", 0xFFFFFFFF, 1000);
  }
  {
    // No event comes: the child's priority limit (on its own clock) ends the wait there.
    SCOPED_TRACE("the priority limit");
    settled("/workspaces/w1/.medias/never.png", 50, 1000);
  }

  // Gives the child time to answer what was sent; an answer it should not give then shows.
  auto settle = [] {
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      NS_ProcessPendingEvents(nullptr);
    }
  };
  nsTestClock::Enable();
  for (const char* uri : {"/workspaces/w1/", "/elsewhere/a.png"}) {
    SCOPED_TRACE(uri);
    nsCOMPtr<nsIIndexkeeperWaitRunnable> wait;
    std::atomic<bool> created{false};
    size_t before = sent->Data().size();
    std::thread creator([&] {
      EXPECT_EQ(waits->CreateWaitRunnable(Utf16(uri), 5000, 1000, getter_AddRefs(wait)), NS_OK);
      created = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return sent->Data().size() > before; }));
    settle();
    EXPECT_FALSE(created) << "the child answered Created for a path it holds no database for";
    EXPECT_TRUE(endsAfter(created, 500));
    creator.join();
    ASSERT_TRUE(wait) << "handed out after the 500 ms for Created";

    std::atomic<bool> ran{false};
    nsresult rv = NS_ERROR_UNEXPECTED;
    before = sent->Data().size();
    std::thread runner([&] {
      rv = wait->Run();
      ran = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return sent->Data().size() > before; }));
    settle();
    nsTestClock::Advance(5999);
    NS_ProcessPendingEvents(nullptr);
    EXPECT_FALSE(ran) << "ended before the sum of its limits";
    EXPECT_TRUE(endsAfter(ran, 1));
    runner.join();
    EXPECT_EQ(rv, NS_OK);
    wait = nullptr;
  }

  nsTestClock::Disable();
  NS_ProcessPendingEvents(nullptr);
  for (const char* topic : {"nsIndexkeeperWaitManager.Create", "nsIndexkeeperWaitManager.Wait"})
    ipc->RemoveObserver(sent, topic);
  child->End(100);
  SpinUntil([] { return !NS_IpcIsConnectedTo(kIpcIndexerProcessType); });
  prefs->SetBoolPref(NS_IPC_INDEXER_PREF, false);
  prefs->SetBoolPref(NS_INDEXKEEPER_AUTOSTART_PREF, false);
}

#endif

}  // namespace
