// `quillmark-host index DIR`: opens a folder as a workspace, lets the indexer describe it, and
// prints what the workspace's metadata database holds then.
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsHostDemoSupport.h"
#include "nsHostVerbs.h"
#include "nsIActionRequestManager.h"
#include "nsIFile.h"
#include "nsIIndexkeeperManager.h"
#include "nsIQuillmarkService.h"
#include "nsIXQueryService.h"
#include "nsIPrefBranch.h"
#include "nsIpc.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Opens one folder as a workspace under a fixed name, waits for indexing to settle, prints the
// description lists and closes the workspace again. RunIndex drives it all, and a preference picks
// the way of waiting. With a local indexer, nsIndexProgress watches the action requests and the
// wait ends when the request manager is idle twice running; with the child host, WaitForChild
// polls the database itself. Both ways pump the main loop while they wait. The observer has to be
// added before the workspace opens, and PrintDatabase runs after the wait but before the close.
constexpr const char kWorkspaceName[] = "indexed";
// How long the verb waits for the indexer to go quiet; a workspace of many thousand files
// fits easily.
constexpr auto kIndexBound = std::chrono::minutes(30);
// Limits three waits: for the child's database file to appear, for that file to become listable,
// and for the local synchronize request to be submitted.
constexpr auto kDatabaseStartBound = std::chrono::seconds(30);

// Counts the index requests by kind as they are submitted and finished.
class nsIndexProgress final : public nsIActionRequestObserver {
 public:
  // The reference count is atomic and the counters sit behind mMutex, so steps may be reported
  // from a thread other than the one that reads the totals.
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit nsIndexProgress(std::string aSynchronize) : mSynchronize(std::move(aSynchronize)) {}

  // Sorts a step by the request's name. Database starts are ignored, synchronize requests can do
  // no more than set mStarted, and whatever remains counts as indexing work.
  NS_IMETHOD OnRequestStep(uint32_t aStep, const nsACString& aName, int32_t, nsresult) override {
    const std::string name(aName.BeginReading(), aName.Length());
    std::lock_guard<std::mutex> guard(mMutex);
    // rfind with position 0 can match nowhere but at the start, so this is a prefix test.
    if (name.rfind("initDb ", 0) == 0) return NS_OK;
    if (name.rfind("synchronize ", 0) == 0) {
      // The whole name must match, mount point included, so the synchronize request of another
      // mount, such as the system one, does not end the wait for this workspace.
      if (name == mSynchronize && aStep == STEP_SUBMIT) mStarted = true;
      return NS_OK;
    }
    // Submissions are kept per name for the final summary, while completions need no more than a
    // total. A cancelled request counts as done, or the queued figure would never come down to
    // zero.
    if (aStep == STEP_SUBMIT) {
      ++mQueued[name];
    } else if (aStep == STEP_FINISH || aStep == STEP_CANCEL) {
      // No check is made that the submission was seen. A request submitted before the observer was
      // added can finish later, so mDone may exceed the sum of mQueued.
      ++mDone;
    }
    return NS_OK;
  }
  bool Started() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mStarted;
  }
  // Both figures are taken under one lock and so belong to the same moment.
  void Counts(size_t* aQueued, size_t* aDone) {
    std::lock_guard<std::mutex> guard(mMutex);
    size_t queued = 0;
    for (const auto& [name, count] : mQueued) queued += count;
    *aQueued = queued;
    *aDone = mDone;
  }
  // Returns a copy, so the caller can walk it without holding the lock.
  std::map<std::string, size_t> Queued() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mQueued;
  }

 private:
  // Private, so that the object dies through its last Release and cannot be put on the stack or
  // deleted directly.
  ~nsIndexProgress() = default;
  const std::string mSynchronize;
  std::mutex mMutex;
  bool mStarted = false;
  std::map<std::string, size_t> mQueued;
  size_t mDone = 0;
};
NS_IMPL_ISUPPORTS(nsIndexProgress, nsIActionRequestObserver)

// Runs the main loop until aDone answers true or aBound passed.
template <class Done>
bool SpinFor(Done aDone, std::chrono::steady_clock::duration aBound) {
  // The bound runs on the steady clock, so a change of the system time neither shortens nor
  // stretches a wait.
  const auto end = std::chrono::steady_clock::now() + aBound;
  while (!aDone()) {
    // Tested after aDone has answered false, so the condition is tried at least once even with a
    // bound of zero. A condition that is never true turns the call into a pause that still handles
    // events.
    if (std::chrono::steady_clock::now() > end) return false;
    NS_ProcessPendingEvents(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The answer of im:listDescriptions on aDb, or an error line.
nsresult ListDescriptions(const std::string& aDb, std::string& aJson, std::string& aError) {
  nsCOMPtr<nsIFile> file;
  nsresult rv = NS_NewNativeLocalFile(nsDependentCString(aDb.c_str()), true, getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIXQueryService> service = do_GetService(NS_XQUERYSERVICE_CONTRACTID, &rv);
  // A null service with a success code still has to come back as an error, since callers look at
  // the code alone.
  if (!service) return NS_FAILED(rv) ? rv : NS_ERROR_NOT_AVAILABLE;
  nsCOMPtr<nsIXQuery> query;
  rv = service->CreateQuery(getter_AddRefs(query));
  if (NS_FAILED(rv)) return rv;
  nsCString error, result;
  rv = query->Compile(NS_LITERAL_CSTRING("declare namespace im=\"ns.talvo.metadata\";im:listDescriptions()"), error);
  // A query that does not compile is not executed, but control still reaches the close and the
  // copying of the error text below.
  if (NS_SUCCEEDED(rv)) rv = query->Execute(file, error, result);
  // Done after success and failure alike, so a polling caller does not leave the database open
  // through this service between two listings.
  service->CloseDatabase(file);
  aError.assign(error.get(), error.Length());
  aJson.assign(result.get(), result.Length());
  return rv;
}

// The workspace's indexable files, relative to it: every file of its dot folders but the
// database's own and the temporary ones.
std::vector<std::string> IndexablePaths(const std::string& aDir) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  std::error_code ec;
  // The error_code forms do not throw. A folder that cannot be walked ends the loop, and the paths
  // found so far are returned.
  for (fs::recursive_directory_iterator it(aDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string relative = it->path().string().substr(aDir.size() + 1);
    // The test looks at the first character of the relative path: ".notes/a" is kept, "notes/.a"
    // is not.
    if (relative[0] != '.' || relative.rfind(".db/", 0) == 0 || relative.rfind(".tmp/", 0) == 0) continue;
    paths.push_back(relative);
  }
  return paths;
}

// With the indexer in the child host this process sees none of its requests: it reads the
// child's description list each second and ends once the list stood still across a second and
// describes every indexable file, none of them stale, or stood still for kChildQuietBound (a file of no kind, or one
// the child refused, is then left out).
int WaitForChild(const nsHostVerbContext& aContext, const std::string& aDir) {
  namespace fs = std::filesystem;
  constexpr auto kChildQuietBound = std::chrono::seconds(10);
  const std::string db = aDir + "/.db/metadatadb";
  // The file's appearance is the first sign of the child's work that this process can see.
  if (!SpinFor([&] { return fs::exists(db); }, kDatabaseStartBound)) {
    std::fprintf(aContext.mErr, "quillmark-host: index: the workspace's database did not start in the child host\n");
    return 1;
  }
  // Both bounds below count from here, after the file has appeared, so the time spent waiting for
  // it is not charged to them.
  const auto start = std::chrono::steady_clock::now();
  auto lastChange = start;
  std::string previous;
  bool first = true;
  while (true) {
    std::string json, error;
    nsresult rv = ListDescriptions(db, json, error);
    const auto now = std::chrono::steady_clock::now();
    if (NS_FAILED(rv)) {
      // The file exists before the child has laid the database out.
      if (now - start > kDatabaseStartBound) {
        return NS_HostFail(aContext.mErr, "index", "listing the descriptions of " + db + " " + error, rv);
      }
      // A failed listing leaves previous and lastChange alone, so a retry counts neither as a
      // change nor as quiet time begun anew.
      SpinFor([] { return false; }, std::chrono::milliseconds(200));
      continue;
    }
    // The first answer always counts as a change, so the loop needs at least two listings before
    // it can end. The raw text is compared, which makes a mere reordering a change too.
    if (first || json != previous) {
      lastChange = now;
    } else {
      rapidjson::Document list;
      list.Parse(json.c_str(), json.size());
      const std::vector<std::string> paths = IndexablePaths(aDir);
      size_t described = 0;
      // A list that does not parse leaves described at 0 and the loop goes on. With no indexable
      // files, 0 of 0 ends the wait at the first unchanged listing.
      if (!list.HasParseError() && list.IsObject()) {
        // A stale row is one the child still has to describe again.
        for (const std::string& path : paths) {
          const auto row = list.FindMember(path.c_str());
          if (row == list.MemberEnd() || !row->value.IsObject()) continue;
          const auto stale = row->value.FindMember("stale");
          // A row counts as described unless "stale" is present and true; a missing or non-boolean
          // value does not hold it back.
          if (stale == row->value.MemberEnd() || !stale->value.IsBool() || !stale->value.GetBool()) ++described;
        }
      }
      // Progress goes to mErr, which keeps mOut for the results.
      std::fprintf(aContext.mErr, "index: %zu of %zu files described in the child host\n", described, paths.size());
      // With 7 of 8 files described and the last change at second 4, the verb gives up on the
      // eighth at the first unchanged listing from second 14 on, and still answers 0.
      if (described == paths.size() || now - lastChange >= kChildQuietBound) return 0;
    }
    // Reached when the list keeps changing, since a quiet one has already returned above.
    if (now - start > kIndexBound) {
      std::fprintf(aContext.mErr, "quillmark-host: index: the indexer did not go quiet\n");
      return 1;
    }
    first = false;
    // json is moved from here, so nothing after this line in the round may read it.
    previous = std::move(json);
    SpinFor([] { return false; }, std::chrono::seconds(1));
  }
}

// Prints the headline count for one database and, with aEach, a line per file. Returns 0 or the
// verb's exit code.
int PrintDatabase(const nsHostVerbContext& aContext, const std::string& aMountPoint, const std::string& aDb,
                  bool aEach) {
  std::string json, error;
  nsresult rv = ListDescriptions(aDb, json, error);
  if (NS_FAILED(rv)) return NS_HostFail(aContext.mErr, "index", "listing the descriptions of " + aDb + " " + error, rv);
  rapidjson::Document list;
  list.Parse(json.c_str(), json.size());
  if (list.HasParseError() || !list.IsObject()) {
    std::fprintf(aContext.mErr, "quillmark-host: index: the description list of %s is not a JSON object\n", aDb.c_str());
    return 1;
  }
  struct Row {
    std::string mPath;
    uint64_t mSize;
    uint64_t mVersion;
    bool mError;
    bool mStale;
  };
  std::vector<Row> rows;
  size_t errors = 0;
  // Counted, not compared: rapidjson's iterator comparisons are ambiguous in C++20.
  auto member = list.MemberBegin();
  for (rapidjson::SizeType i = 0; i < list.MemberCount(); ++i, ++member) {
    const auto& value = member->value;
    // Members that are not objects are left out of the rows and so out of the described count.
    if (!value.IsObject()) continue;
    auto number = [&](const char* aKey) -> uint64_t {
      // A missing, negative or fractional value reads as 0, so a printed 0 may mean that the
      // database holds no such number.
      return value.HasMember(aKey) && value[aKey].IsUint64() ? value[aKey].GetUint64() : 0;
    };
    auto flag = [&](const char* aKey) { return value.HasMember(aKey) && value[aKey].IsBool() && value[aKey].GetBool(); };
    rows.push_back({member->name.GetString(), number("size"), number("indexerVersion"), flag("error"), flag("stale")});
    if (rows.back().mError) ++errors;
  }
  // Sorted by the bytes of the path, so the output does not depend on the order in which the query
  // lists the files.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.mPath < b.mPath; });
  std::fprintf(aContext.mOut, "database %s: %zu described, %zu with errors\n", aMountPoint.c_str(), rows.size(), errors);
  if (aEach) {
    for (const Row& row : rows) {
      std::fprintf(aContext.mOut, "  %s  size %llu  indexer version %llu%s%s\n", row.mPath.c_str(),
                   (unsigned long long)row.mSize, (unsigned long long)row.mVersion, row.mError ? "  error" : "",
                   row.mStale ? "  stale" : "");
    }
  }
  return 0;
}

// Answers 2 for a bad argument and 1 for a failure it reports itself. Once the workspace is open,
// failures are kept in exitCode instead of returned, so that the closing steps at the end still
// run.
int RunIndex(const nsHostVerbContext& aContext) {
  if (aContext.mArgs.size() != 1) {
    std::fprintf(aContext.mErr, "index: give one folder (index DIR)\n");
    return 2;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  // Resolves "." and ".." in the text alone, without following links: "/a/b/../c" becomes "/a/c".
  const std::string dir = fs::absolute(aContext.mArgs[0], ec).lexically_normal().string();
  if (ec || !fs::is_directory(dir, ec)) {
    std::fprintf(aContext.mErr, "index: %s is not a folder\n", aContext.mArgs[0].c_str());
    return 2;
  }
  nsresult rv = NS_OK;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  bool remote = false;
  // An unreadable preference means the local indexer.
  if (!prefs || NS_FAILED(prefs->GetBoolPref(NS_IPC_INDEXER_PREF, &remote))) remote = false;
  nsCOMPtr<nsIActionRequestManager> requests = do_GetService(NS_ACTIONREQUESTMANAGER_CONTRACTID, &rv);
  if (!requests) return NS_HostFail(aContext.mErr, "index", "getting the action request manager", rv);
  nsCOMPtr<nsIQuillmarkService> service = do_GetService("@talvo/quillmark/service;1", &rv);
  if (!service) return NS_HostFail(aContext.mErr, "index", "getting the application service", rv);
  const std::string mountPoint = std::string("/workspaces/") + kWorkspaceName + "/";
  RefPtr<nsIndexProgress> progress = new nsIndexProgress("synchronize " + mountPoint);
  // Added before the workspace opens, so that requests submitted by the opening itself are seen.
  requests->AddObserver(progress);

  nsCString url;
  rv = NS_HostDirectoryURL(dir, url);
  if (NS_FAILED(rv)) return NS_HostFail(aContext.mErr, "index", "making the folder's URL", rv);
  RefPtr<nsHostVoidListener> opened = new nsHostVoidListener();
  rv = service->OpenWorkspace(NS_ConvertUTF8toUTF16(kWorkspaceName), url, opened);
  // The opening is asynchronous: the call's own code says whether it began, the listener's whether
  // it succeeded.
  if (NS_SUCCEEDED(rv)) rv = NS_HostWaitFor(opened);
  if (NS_FAILED(rv)) {
    requests->RemoveObserver(progress);
    return NS_HostFail(aContext.mErr, "index", "opening the workspace", rv);
  }
  std::fprintf(aContext.mOut, "index: opened %s as %s\n", dir.c_str(), mountPoint.c_str());
  // Flushed so that the line shows before a wait that may take minutes.
  std::fflush(aContext.mOut);

  // Asking for the manager starts it; it groups the mounts into databases a second later.
  nsCOMPtr<nsITalvoIpcService> manager = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID, &rv);
  int exitCode = 0;
  if (!manager) {
    exitCode = NS_HostFail(aContext.mErr, "index", "starting the indexer", rv);
  } else if (remote) {
    exitCode = WaitForChild(aContext, dir);
    if (exitCode == 0) std::fprintf(aContext.mOut, "index: indexed in the child host\n");
  } else if (!SpinFor([&] { return progress->Started(); }, kDatabaseStartBound)) {
    std::fprintf(aContext.mErr, "quillmark-host: index: the workspace's database did not start\n");
    exitCode = 1;
  } else {
    // Idle twice in a row, half a second apart, so that a watcher delivery still on its way
    // (its events come after the file system settled) is counted too.
    const auto start = std::chrono::steady_clock::now();
    auto lastReport = start;
    int quietChecks = 0;
    while (quietChecks < 2) {
      bool idle = false;
      requests->WaitForIdle(1000, &idle);
      // Work that indexing has posted to the main thread would not run while this loop holds it,
      // so it is handled here in every round.
      NS_ProcessPendingEvents(nullptr);
      const auto now = std::chrono::steady_clock::now();
      if (now - lastReport >= std::chrono::seconds(1)) {
        size_t queued = 0, done = 0;
        progress->Counts(&queued, &done);
        // Done may exceed queued, and the unsigned difference would then wrap to a huge number, so
        // it is held at 0.
        std::fprintf(aContext.mErr, "index: %zu done, %zu queued\n", done, queued > done ? queued - done : 0);
        lastReport = now;
      }
      if (now - start > kIndexBound) {
        std::fprintf(aContext.mErr, "quillmark-host: index: the indexer did not go quiet\n");
        exitCode = 1;
        break;
      }
      if (!idle) {
        // Any busy round starts the count again: idle, busy, idle, idle ends at the fourth check.
        quietChecks = 0;
        continue;
      }
      ++quietChecks;
      if (quietChecks < 2) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  // Removed before the summary, so requests caused by closing the workspace are not counted.
  requests->RemoveObserver(progress);

  // In the child host case the observer here saw none of the indexing requests, so a total would
  // mislead.
  if (exitCode == 0 && !remote) {
    const std::map<std::string, size_t> queued = progress->Queued();
    size_t total = 0;
    std::string kinds;
    for (const auto& [name, count] : queued) {
      total += count;
      // Names "a" with 3 and "b" with 2 give "a 3, b 2", printed as "5 requests queued (a 3, b
      // 2)". With no requests the brackets are dropped.
      kinds += (kinds.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    std::fprintf(aContext.mOut, "index: %zu requests queued%s%s%s\n", total, kinds.empty() ? "" : " (",
                 kinds.c_str(), kinds.empty() ? "" : ")");
  }
  if (exitCode == 0) {
    const std::string systemDb = aContext.mProfileDir + "/talvo/system/.db/metadatadb";
    // The system database may be absent, which is no error. It gets its headline alone, and a
    // failure on it skips the workspace's list.
    if (fs::exists(systemDb, ec)) exitCode = PrintDatabase(aContext, "/system/", systemDb, false);
    if (exitCode == 0) exitCode = PrintDatabase(aContext, mountPoint, dir + "/.db/metadatadb", true);
  }
  std::fflush(aContext.mOut);

  RefPtr<nsHostVoidListener> closed = new nsHostVoidListener();
  rv = service->CloseWorkspace(NS_ConvertUTF8toUTF16(kWorkspaceName), closed);
  if (NS_SUCCEEDED(rv)) rv = NS_HostWaitFor(closed);
  // An earlier failure keeps its exit code; a failed close sets one when all went well before.
  if (NS_FAILED(rv) && exitCode == 0) exitCode = NS_HostFail(aContext.mErr, "index", "closing the workspace", rv);
  // Closing regroups the databases; the indexer stops before the platform goes down.
  if (manager) (void)manager->Stop();
  bool idle = false;
  // Gives the remaining requests a limited time to finish. The answer is not looked at, so a busy
  // manager does not change the exit code.
  requests->WaitForIdle(20000, &idle);
  return exitCode;
}

}  // namespace

NS_HOST_VERB("index", "index DIR",
             "opens a folder as a workspace, waits until the indexer described it, and lists the descriptions",
             RunIndex);
