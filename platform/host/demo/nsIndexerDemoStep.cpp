// The main job's indexer step: the requests the action manager gets while the workspace is
// indexed and a file of it is made, renamed and removed.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RefPtr.h"
#include "nsHostVerbs.h"
#include "nsIActionRequestManager.h"
#include "nsIIndexkeeperManager.h"
#include "nsIPrefBranch.h"
#include "nsIpc.h"
#include "nsServiceManagerUtils.h"

namespace {

constexpr auto kStepBound = std::chrono::seconds(20);

// Prints each submitted request and each cancellation, and lets the step wait for a name.
class nsDemoRequestPrinter final : public nsIActionRequestObserver {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit nsDemoRequestPrinter(FILE* aOut) : mOut(aOut) {}

  NS_IMETHOD OnRequestStep(uint32_t aStep, const nsACString& aName, int32_t aPriority, nsresult aStatus) override {
    if (aStep != STEP_SUBMIT && aStep != STEP_CANCEL) return NS_OK;
    const std::string name(aName.BeginReading(), aName.Length());
    std::lock_guard<std::mutex> guard(mMutex);
    if (aStep == STEP_SUBMIT) {
      std::fprintf(mOut, "indexer: request %s (priority %d)\n", name.c_str(), int(aPriority));
    } else {
      std::fprintf(mOut, "indexer: cancelled %s\n", name.c_str());
    }
    std::fflush(mOut);
    if (aStep == STEP_SUBMIT) mSubmitted.push_back(name);
    mChanged.notify_all();
    return NS_OK;
  }

  // Waits until aCount requests whose name begins with aPrefix were submitted in all.
  bool WaitFor(const std::string& aPrefix, size_t aCount) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, kStepBound, [&] { return CountLocked(aPrefix) >= aCount; });
  }
  // How many requests whose name begins with aPrefix were submitted so far.
  size_t Count(const std::string& aPrefix) {
    std::lock_guard<std::mutex> guard(mMutex);
    return CountLocked(aPrefix);
  }

 private:
  ~nsDemoRequestPrinter() = default;
  size_t CountLocked(const std::string& aPrefix) const {
    size_t seen = 0;
    for (const auto& name : mSubmitted)
      if (name.compare(0, aPrefix.size(), aPrefix) == 0) ++seen;
    return seen;
  }
  FILE* mOut;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<std::string> mSubmitted;
};
NS_IMPL_ISUPPORTS(nsDemoRequestPrinter, nsIActionRequestObserver)

int RunIndexerStep(const nsHostDemoContext& aContext) {
  // With the IPC pref on the requests are made in the indexer's process, out of this printer's sight.
  bool ipc = false;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  if (prefs && NS_SUCCEEDED(prefs->GetBoolPref(NS_IPC_INDEXER_PREF, &ipc)) && ipc) {
    std::fprintf(aContext.mOut, "indexer: requests are made in the indexer process\n");
    return 0;
  }
  nsCOMPtr<nsIActionRequestManager> requests = do_GetService(NS_ACTIONREQUESTMANAGER_CONTRACTID);
  if (!requests) {
    std::fprintf(aContext.mErr, "quillmark-host: the action request manager is missing\n");
    return 1;
  }
  RefPtr<nsDemoRequestPrinter> printer = new nsDemoRequestPrinter(aContext.mOut);
  requests->AddObserver(printer);

  // Asking for the manager starts it (the starter has, when the autostart pref is on).
  nsCOMPtr<nsITalvoIpcService> manager = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID);
  int exitCode = 0;
  bool idle = false;
  if (!manager) {
    std::fprintf(aContext.mErr, "quillmark-host: the index manager is missing\n");
    exitCode = 1;
  } else if (!printer->WaitFor("synchronize /workspaces/" + aContext.mWorkspaceName + "/", 1)) {
    std::fprintf(aContext.mErr, "quillmark-host: the workspace's database did not start\n");
    exitCode = 1;
  } else {
    requests->WaitForIdle(20000, &idle);
    // The watchers set their watches up on their own threads once started.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    namespace fs = std::filesystem;
    const fs::path medias = fs::path(aContext.mWorkspaceDir) / ".medias";
    const fs::path made = medias / "indexer-demo.txt";
    const fs::path renamed = medias / "indexer-demo-renamed.txt";
    std::error_code ec;
    const struct {
      const char* mWhat;
      const char* mRequest;
      std::function<void()> mDo;
    } changes[] = {
        {"creates .medias/indexer-demo.txt", "add", [&] { std::ofstream(made) << "indexed\n"; }},
        {"renames it to .medias/indexer-demo-renamed.txt", "move", [&] { fs::rename(made, renamed, ec); }},
        {"removes it", "remove", [&] { fs::remove(renamed, ec); }},
    };
    for (const auto& change : changes) {
      std::fprintf(aContext.mOut, "indexer: the job %s\n", change.mWhat);
      std::fflush(aContext.mOut);
      // The start's own requests have names of the same kinds: the step waits for one more.
      const size_t before = printer->Count(change.mRequest);
      change.mDo();
      if (!printer->WaitFor(change.mRequest, before + 1)) {
        std::fprintf(aContext.mErr, "quillmark-host: no %s request came\n", change.mRequest);
        exitCode = 1;
        break;
      }
      requests->WaitForIdle(20000, &idle);
    }
  }
  requests->RemoveObserver(printer);
  return exitCode;
}

}  // namespace

NS_HOST_DEMO_STEP(300, "indexer", RunIndexerStep);
