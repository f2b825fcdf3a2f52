// The main job's wait and query step: a file written into the workspace is waited for until the
// index has taken it in, then a query runs through the query bridge, in this process or in the
// indexer's.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "RefPtr.h"
#include "nsError.h"
#include "nsHostVerbs.h"
#include "nsIIOManager.h"
#include "nsIIndexkeeperManager.h"
#include "nsIPrefBranch.h"
#include "nsIQuillmarkAsyncRunnable.h"
#include "nsIQuillmarkService.h"
#include "nsIQuillmarkXquery.h"
#include "nsIXQueryService.h"
#include "nsIpc.h"
#include "nsLogSink.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// A bound against hanging: every answer comes within the bridge's and the waits' own limits.
constexpr auto kAnswerBound = std::chrono::seconds(30);

// Runs the main thread's events until aDone; polled, so that the bound holds even when no
// event comes at all.
bool SpinFor(const bool& aDone) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
  while (!aDone && std::chrono::steady_clock::now() < deadline) {
    NS_ProcessPendingEvents(nullptr);
    if (!aDone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return aDone;
}

class nsDemoCreated final : public nsIQuillmarkAsyncRunnableListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus, nsIQuillmarkAsyncRunnable* aRunnable) override {
    mStatus = aStatus;
    mRunnable = aRunnable;
    mDone = true;
    return NS_OK;
  }
  bool mDone = false;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIQuillmarkAsyncRunnable> mRunnable;

 private:
  ~nsDemoCreated() = default;
};
NS_IMPL_ISUPPORTS(nsDemoCreated, nsIQuillmarkAsyncRunnableListener)

class nsDemoDone final : public nsIIOManagerVoidListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus) override {
    mStatus = aStatus;
    mDone = true;
    return NS_OK;
  }
  bool mDone = false;
  nsresult mStatus = NS_OK;

 private:
  ~nsDemoDone() = default;
};
NS_IMPL_ISUPPORTS(nsDemoDone, nsIIOManagerVoidListener)

class nsDemoAnswer final : public nsIXQueryExecuteObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsIXQuery*, nsresult aStatus, const nsACString& aResult, const nsACString& aError) override {
    mStatus = aStatus;
    mResult.assign(aResult.BeginReading(), aResult.Length());
    mError.assign(aError.BeginReading(), aError.Length());
    mDone = true;
    return NS_OK;
  }
  bool mDone = false;
  nsresult mStatus = NS_OK;
  std::string mResult, mError;

 private:
  ~nsDemoAnswer() = default;
};
NS_IMPL_ISUPPORTS(nsDemoAnswer, nsIXQueryExecuteObserver)

// Makes a wait for aPath; while the workspace's database is not grouped yet, the local wait
// manager refuses the path, so the creation is asked again for a while.
nsCOMPtr<nsIQuillmarkAsyncRunnable> CreateWait(nsIQuillmarkService* aService, const std::string& aPath,
                                               nsresult* aStatus) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
  for (;;) {
    RefPtr<nsDemoCreated> created = new nsDemoCreated();
    *aStatus = aService->CreateWaitRunnable(NS_ConvertUTF8toUTF16(aPath.c_str()), created);
    if (NS_FAILED(*aStatus)) return nullptr;
    if (!SpinFor(created->mDone)) {
      *aStatus = NS_ERROR_NET_TIMEOUT;
      return nullptr;
    }
    *aStatus = created->mStatus;
    if (NS_SUCCEEDED(*aStatus) || std::chrono::steady_clock::now() > deadline) return created->mRunnable;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

int RunWaitQueryStepImpl(const nsHostDemoContext& aContext) {
  nsIQuillmarkService* service = aContext.mService;
  const std::string notePath = aContext.mWorkspaceIOPath + ".medias/demo-note.txt";
  nsresult rv = NS_OK;
  nsCOMPtr<nsIQuillmarkAsyncRunnable> wait = CreateWait(service, notePath, &rv);
  if (!wait) {
    std::fprintf(aContext.mErr, "quillmark-host: no wait for %s: %s\n", notePath.c_str(), NS_ErrorName(rv));
    return 1;
  }
  // Written after the wait exists, so that the wait sees the file's event and waits for its request.
  std::ofstream(std::filesystem::path(aContext.mWorkspaceDir) / ".medias" / "demo-note.txt") << "a note\n";
  RefPtr<nsDemoDone> waited = new nsDemoDone();
  rv = wait->AsyncRun(waited);
  if (NS_FAILED(rv) || !SpinFor(waited->mDone)) {
    std::fprintf(aContext.mErr, "quillmark-host: the wait for %s did not end\n", notePath.c_str());
    return 1;
  }
  std::fprintf(aContext.mOut, "waited for %s: %s\n", notePath.c_str(), NS_ErrorName(waited->mStatus));

  nsCOMPtr<nsIQuillmarkXquery> bridge;
  rv = service->GetXquery(getter_AddRefs(bridge));
  if (NS_FAILED(rv) || !bridge) {
    std::fprintf(aContext.mErr, "quillmark-host: no query bridge: %s\n", NS_ErrorName(rv));
    return 1;
  }
  RefPtr<nsDemoDone> ready = new nsDemoDone();
  (void)bridge->WhenReady(ready);
  if (!SpinFor(ready->mDone)) {
    std::fprintf(aContext.mErr, "quillmark-host: the indexer process never reported ready\n");
    return 1;
  }
  bool ipc = false;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  if (prefs && NS_FAILED(prefs->GetBoolPref(NS_IPC_INDEXER_PREF, &ipc))) ipc = false;
  const std::string db = "file://" + aContext.mWorkspaceDir + "/.db/metadatadb";
  const char query[] = "declare namespace im=\"ns.talvo.metadata\";im:listDescriptions()";
  RefPtr<nsDemoAnswer> answer = new nsDemoAnswer();
  (void)bridge->Execute(nsDependentCString(db.c_str()), nsDependentCString(query), answer);
  if (!SpinFor(answer->mDone)) {
    std::fprintf(aContext.mErr, "quillmark-host: the query was never answered\n");
    return 1;
  }
  std::fprintf(aContext.mOut, "query %s: %s via %s, result: %s\n", query, NS_ErrorName(answer->mStatus),
               ipc ? "indexer process" : "this process",
               NS_SUCCEEDED(answer->mStatus) ? (answer->mResult.empty() ? "(empty)" : answer->mResult.c_str())
                                             : answer->mError.c_str());
  std::fflush(aContext.mOut);
  return 0;
}

// The indexer is started (a started one stays as it is) for the wait and stopped at the end, as
// the rest of the job closes the workspace. The refused creations while the database is being
// grouped again log their failure lines, which the step does not show.
int RunWaitQueryStep(const nsHostDemoContext& aContext) {
  nsCOMPtr<nsITalvoIpcService> manager = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID);
  if (!manager) {
    std::fprintf(aContext.mErr, "quillmark-host: the index manager is missing\n");
    return 1;
  }
  const nsLogLevel level = NS_LogStderrLevel();
  if (level < nsLogLevel::Error) NS_LogSetStderrLevel(nsLogLevel::Error);
  (void)manager->Start();
  const int code = RunWaitQueryStepImpl(aContext);
  (void)manager->Stop();
  NS_LogSetStderrLevel(level);
  return code;
}

}  // namespace

NS_HOST_DEMO_STEP(350, "wait and query", RunWaitQueryStep);
