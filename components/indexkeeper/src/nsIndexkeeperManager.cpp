// The index manager's life cycle: the requested state, its delayed application on the thread
// pool, the grouping of the IO providers into databases, and shutdown.
#include "nsIndexkeeperManager.h"
#include "nsIndexkeeperEntryFile.h"

#include <map>

#include "nsFailureLog.h"
#include "nsGenericHelper.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIIOProvider.h"
#include "nsIObserverService.h"
#include "nsIThreadPool.h"
#include "nsIndexkeeperCID.h"
#include "nsIndexkeeperDatabase.h"
#include "nsModuleUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"

namespace {

// How long a requested change waits before it is applied. Requests made meanwhile join the one
// already scheduled, so ten provider changes within this second lead to a single regrouping.
constexpr uint32_t kChangeDelayMs = 1000;

nsresult ManagerHelper(nsIXPCScriptable** aHelper) { return GetGenericLanguageHelper(aHelper, "Indexkeeper", 0); }

nsIClassInfo* ManagerClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIIndexkeeperManager)};
  // Static, so the object whose address is returned outlives the call and is shared by later
  // queries.
  static nsStaticClassInfo sInfo(kInterfaces, ManagerHelper,
                                 NS_CLASSINFO_THREADSAFE | NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO,
                                 kIndexkeeperManagerCID);
  return &sInfo;
}

// Copies by length, because a string's buffer need not end with a null.
std::u16string Key(const nsAString& aText) { return std::u16string(aText.BeginReading(), aText.Length()); }

// The mount points of the group owners, one component a node ("/a/b/" is "a" then "b").
struct ComponentNode {
  std::map<std::u16string, ComponentNode> mChildren;
};

// Splits aMountPoint ("/a/b/", or without the final "/") into its components.
std::vector<std::u16string> Components(const std::u16string& aMountPoint) {
  std::vector<std::u16string> parts;
  // Starts at 1 to step over the leading "/". "/a/b/" yields "a" (start 1, slash 2) and "b" (start
  // 3, slash 4), then start is 5, the size, and the loop ends. "/" and an empty string yield
  // nothing.
  size_t start = 1;
  while (start < aMountPoint.size()) {
    size_t slash = aMountPoint.find(u'/', start);
    if (slash == std::u16string::npos) slash = aMountPoint.size();
    parts.push_back(aMountPoint.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

void EnterComponents(ComponentNode& aRoot, const std::u16string& aMountPoint) {
  ComponentNode* node = &aRoot;
  // operator[] makes the nodes that are missing, so mount points with a common beginning share the
  // nodes of that beginning.
  for (const std::u16string& part : Components(aMountPoint)) node = &node->mChildren[part];
}

// The length of the longest prefix of aMountPoint that the tree holds: the whole length when
// every component was found, else the index just after the last found component's "/".
size_t MatchedLength(const ComponentNode& aRoot, const std::u16string& aMountPoint) {
  const ComponentNode* node = &aRoot;
  // With "/a/b/" in the tree, "/a/b/c/" raises matched to 3 after "a" and to 5 after "b"; "c" is
  // missing, so 5 is returned, which cuts "/a/b/" out of the text. For "/x/" the first lookup
  // fails and the answer is 0.
  size_t matched = 0;
  size_t start = 1;
  while (start < aMountPoint.size()) {
    size_t slash = aMountPoint.find(u'/', start);
    const bool last = slash == std::u16string::npos || slash + 1 >= aMountPoint.size();
    if (slash == std::u16string::npos) slash = aMountPoint.size();
    auto child = node->mChildren.find(aMountPoint.substr(start, slash - start));
    if (child == node->mChildren.end()) return matched;
    if (last) return aMountPoint.size();
    node = &child->second;
    matched = slash + 1;
    start = slash + 1;
  }
  return matched;
}

}  // namespace

// ---- nsISupports ---------------------------------------------------------------------------

NS_IMPL_ADDREF_INHERITED(nsIndexkeeperManager, nsThreadSafeSupportsWeakReference)
NS_IMPL_RELEASE_INHERITED(nsIndexkeeperManager, nsThreadSafeSupportsWeakReference)
NS_INTERFACE_MAP_BEGIN(nsIndexkeeperManager)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIIndexkeeperManager)
  NS_INTERFACE_MAP_ENTRY(nsIIndexkeeperManager)
  NS_INTERFACE_MAP_ENTRY(nsITalvoIpcService)
  NS_INTERFACE_MAP_ENTRY(nsIObserver)
  NS_INTERFACE_MAP_ENTRY(nsIIOManagerListener)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, ManagerClassInfo())
NS_INTERFACE_MAP_END_INHERITING(nsThreadSafeSupportsWeakReference)

// ---- Construction and start-up --------------------------------------------------------------

nsIndexkeeperManager::nsIndexkeeperManager() = default;

nsIndexkeeperManager::~nsIndexkeeperManager() {
  mIsStarted = 0;
  mChangePending = 1;
  MutexAutoLock lock(mLock);
  InnerStop();
}

// Registers the manager first and requests the start last. An OnChange that arrives in between
// finds mIsStarted at 0 and is ignored, which loses nothing: InnerStart reads the provider list
// afresh when the delayed change runs.
nsresult nsIndexkeeperManager::Init() {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIObserverService> observers = do_GetService("@talvo/observer-service;1");
  if (observers) {
    // The last argument asks for a weak reference, so the observer service doesn't keep the
    // manager alive; the class inherits the weak reference support this needs. A missing observer
    // service is tolerated, while a missing IO manager makes Init fail.
    observers->AddObserver(this, "quit-application", true);
    observers->AddObserver(this, "xpcom-shutdown", true);
  }
  nsCOMPtr<nsIIOManager> ioManager = do_GetService("@talvo/io/iomanager;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = ioManager->AddListener(this, true);
  NS_ENSURE_SUCCESS(rv, rv);
  // Set before any database runs, so the entries read it without a lock; without it nothing is
  // filtered.
  if (NS_FAILED(nsIndexkeeperEntryFile::MakeXmpPropertyRegistry()))
    NS_LOG_FAILURE_LINE("NS_ENSURE_SUCCESS(MakeXmpPropertyRegistry(), ) failed");
  int32_t expected = 0;
  // The exchange lets one caller alone turn 0 into 1, so a start requested elsewhere at the same
  // time isn't scheduled twice.
  if (mIsStarted.compare_exchange_strong(expected, 1)) return AskInnerChangeState();
  return NS_OK;
}

// ---- The requested state --------------------------------------------------------------------

NS_IMETHODIMP nsIndexkeeperManager::GetIsStarted(bool* aIsStarted) {
  NS_ENSURE_ARG_POINTER(aIsStarted);
  *aIsStarted = mIsStarted != 0;
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperManager::SetIsStarted(bool aIsStarted) {
  if ((mIsStarted != 0) == aIsStarted) return NS_OK;
  int32_t expected = 1;
  if (mIsStarted.compare_exchange_strong(expected, 0)) (void)AskInnerChangeState();
  if (!aIsStarted) return NS_OK;
  // A failed exchange overwrites expected with the value it found, so it has to be set again
  // before the next one.
  expected = 0;
  if (mIsStarted.compare_exchange_strong(expected, 1)) {
    nsresult rv = AskInnerChangeState();
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

// Returns before any database runs: it records the wish and leaves the work to InnerChangeState on
// the pool. A repeated call finds 1 and does nothing.
NS_IMETHODIMP nsIndexkeeperManager::Start() {
  int32_t expected = 0;
  if (!mIsStarted.compare_exchange_strong(expected, 1)) return NS_OK;
  return AskInnerChangeState();
}

// The databases go on running until the delayed change calls InnerStop.
NS_IMETHODIMP nsIndexkeeperManager::Stop() {
  int32_t expected = 1;
  if (!mIsStarted.compare_exchange_strong(expected, 0)) return NS_OK;
  return AskInnerChangeState();
}

// CreateWaitRunnable and the wait routine live with the local wait runnable.

NS_IMETHODIMP nsIndexkeeperManager::OnChange(nsIIOManager* aManager) {
  // While stopped there is no grouping to renew, and the next start reads the providers again
  // anyway.
  if (mIsStarted == 1) return AskInnerChangeState();
  return NS_OK;
}

nsresult nsIndexkeeperManager::AskInnerChangeState() {
  // The change already scheduled applies the state that holds when it runs.
  if (mChangePending.exchange(1) == 1) return NS_OK;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIThreadPool> pool = do_GetService("@talvo/talvothreadpool;1", &rv);
  if (!pool) {
    // A mark left set would keep every later request from scheduling a change.
    mChangePending = 0;
    NS_ENSURE_TRUE(pool, NS_ERROR_UNEXPECTED);
  }
  // kHoldWeak asks for a weak hold, so a change still waiting doesn't prolong the manager's life.
  rv = talvo::threads::InvokeLater<talvo::threads::kHoldWeak>(pool, kChangeDelayMs, this,
                                                              &nsIndexkeeperManager::InnerChangeState);
  if (NS_FAILED(rv)) {
    mChangePending = 0;
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

nsresult nsIndexkeeperManager::InnerChangeState() {
  // Cleared before the state is read: a request made from here on schedules a further change. Were
  // it cleared after the work, a stop requested during a long InnerStart would set mIsStarted but
  // schedule nothing, and the databases would go on running.
  mChangePending = 0;
  MutexAutoLock lock(mLock);
  return mIsStarted == 1 ? InnerStart() : InnerStop();
}

// ---- Regrouping -----------------------------------------------------------------------------

nsresult nsIndexkeeperManager::InnerStop() {
  for (auto& database : mDatabases) {
    nsCOMPtr<nsIIndexkeeperControler> controler = do_QueryInterface(database);
    if (controler) (void)controler->Stop();
  }
  mDatabases.clear();
  mRequests.clear();
  // clear() may keep the bucket array; rehash(0) lets the map shrink it.
  mRequests.rehash(0);
  return NS_OK;
}

// Groups from scratch under the caller's lock: the old databases are stopped and dropped first, so
// a provider isn't served by an old and a new one together. A failure while the providers are read
// returns with no database left, until a later change succeeds.
nsresult nsIndexkeeperManager::InnerStart() {
  InnerStop();
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOManager> ioManager = do_GetService("@talvo/io/iomanager;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIArray> providers;
  rv = ioManager->GetProviders(getter_AddRefs(providers));
  NS_ENSURE_SUCCESS(rv, rv);
  uint32_t count = 0;
  rv = providers->GetLength(&count);
  NS_ENSURE_SUCCESS(rv, rv);

  std::map<std::u16string, std::vector<nsCOMPtr<nsIIOProvider>>> groups;
  ComponentNode tree;
  // First the owners (the providers with a database file), then the others join the owner
  // whose mount point is the longest one above theirs.
  for (int pass = 0; pass < 2; ++pass) {
    // Two passes, because a provider may be listed before its owner. With "/a/b/" (no file) ahead
    // of "/a/" (file), pass 0 enters "/a/"; pass 1 then gets 3 for "/a/b/" and adds it to the
    // group "/a/".
    for (uint32_t i = 0; i < count; ++i) {
      nsCOMPtr<nsIIOProvider> provider;
      rv = providers->QueryElementAt(i, NS_GET_IID(nsIIOProvider), getter_AddRefs(provider));
      NS_ENSURE_SUCCESS(rv, rv);
      nsCOMPtr<nsIFile> dbFile;
      rv = provider->GetMetadataDbFile(getter_AddRefs(dbFile));
      NS_ENSURE_SUCCESS(rv, rv);
      // Pass 0 keeps the providers with a file, pass 1 those without.
      if ((pass == 0) != bool(dbFile)) continue;
      nsString mountPoint;
      rv = provider->GetMountPoint(mountPoint);
      NS_ENSURE_SUCCESS(rv, rv);
      const std::u16string key = Key(mountPoint);
      if (pass == 0) {
        // Owners with the same mount point share one group and so one database. As pass 0 comes
        // first, a group's first member is an owner.
        groups[key].push_back(provider);
        EnterComponents(tree, key);
        continue;
      }
      size_t matched = MatchedLength(tree, key);
      if (matched == 0) continue;
      auto group = groups.find(key.substr(0, matched));
      if (group != groups.end()) group->second.push_back(provider);
    }
  }

  for (auto& [mountPoint, members] : groups) {
    nsCOMPtr<nsIIndexkeeperDatabase> database =
        new nsIndexkeeperDatabase(static_cast<nsIIndexkeeperManager*>(this), std::move(members));
    NS_ENSURE_TRUE(database, NS_ERROR_UNEXPECTED);
    mDatabases.push_back(database);
  }
  // Started in a second loop, once mDatabases is complete. A database that fails to start doesn't
  // hold back the others.
  for (auto& database : mDatabases) {
    nsCOMPtr<nsIIndexkeeperControler> controler = do_QueryInterface(database, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    (void)controler->Start();
  }
  return NS_OK;
}

// ---- Shutdown -------------------------------------------------------------------------------

NS_IMETHODIMP nsIndexkeeperManager::Observe(nsISupports* aSubject, const char* aTopic, const char16_t* aData) {
  NS_ENSURE_TRUE(aTopic, NS_ERROR_INVALID_ARG);
  const std::string topic = aTopic;
  if (topic != "quit-application" && topic != "xpcom-shutdown") return NS_OK;
  if (mLogger.IsEnabled(nsClassLogger::kDebug)) NS_CLASS_LOG_DEBUG(mLogger, "quit-application or xpcom-shutdown");
  nsCOMPtr<nsIObserverService> observers = do_GetService("@talvo/observer-service;1");
  if (observers) {
    // Either topic does the whole shutdown, so both registrations are removed at the first one.
    observers->RemoveObserver(this, "quit-application");
    observers->RemoveObserver(this, "xpcom-shutdown");
  }
  // The pending mark stays set: no later request schedules a change.
  mIsStarted = 0;
  mChangePending = 1;
  // mIsStarted was cleared before this lock is taken. An InnerChangeState that gets mLock first
  // finishes its start and is undone here; one that gets it later reads 0 and stops. Unlike
  // Stop(), this waits for no delay: each database's Stop has returned when Observe does.
  MutexAutoLock lock(mLock);
  InnerStop();
  return NS_OK;
}
