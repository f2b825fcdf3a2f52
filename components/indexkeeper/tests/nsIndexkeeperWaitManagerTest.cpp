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

TEST(IndexkeeperWaitManagerTest, WaitsAreForwardedToTheIndexersProcessAndOutliveItsDeath) {
  QM_REQUIRE_PROGRAM("jq");
  qmtest::TempDir dir;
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
  RefPtr<nsIpcChildProcess> child;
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

#endif

}  // namespace
