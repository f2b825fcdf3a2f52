// One metadata database: a group of IO providers with its request group, its low-priority
// thread, its database file and one file-system watcher per provider.
#include "nsIndexkeeperDatabase.h"

#include "nsFailureLog.h"
#include "nsGenericHelper.h"
#include "nsIArray.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOEntry.h"
#include "nsIIOManager.h"
#include "nsISupportsPriority.h"
#include "nsIThreadPool.h"
#include "nsIXQueryService.h"
#include "nsIndexkeeperCID.h"
#include "nsIndexkeeperDatabaseListener.h"
#include "nsIndexkeeperSimpleAction.h"
#include "nsIndexkeeperSynchronize.h"
#include "nsModuleUtils.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsThreadUtils.h"
#include "nsWeakReferenceUtils.h"

namespace {

// Every database shares one class info object, built on the first call and kept for the life of
// the process. The interface map below hands it out for nsIClassInfo. kInterfaces names the
// database and controller interfaces only; nsIIOProvider is still answered by QueryInterface but
// is not announced here.
nsIClassInfo* DatabaseClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIIndexkeeperDatabase), &NS_GET_IID(nsIIndexkeeperControler)};
  static nsStaticClassInfo sInfo(kInterfaces, nullptr,
                                 NS_CLASSINFO_THREADSAFE | NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO,
                                 kIndexkeeperDatabaseCID);
  return &sInfo;
}

bool EndsWith(const nsAString& aText, const char* aSuffix) {
  const nsString suffix = NS_ConvertUTF8toUTF16(aSuffix);
  // The length test must come first, because the start of the comparison is found by subtraction
  // and would otherwise fall before the buffer. For "a.tmp" and ".tmp", 5 - 4 gives offset 1.
  return aText.Length() >= suffix.Length() &&
         std::u16string_view(aText.BeginReading() + aText.Length() - suffix.Length(), suffix.Length()) ==
             std::u16string_view(suffix.BeginReading(), suffix.Length());
}

bool StartsWith(std::u16string_view aText, const char16_t* aPrefix) {
  std::u16string_view prefix(aPrefix);
  // substr cuts the count down to what the text holds, so a text shorter than the prefix compares
  // unequal and needs no length test.
  return aText.substr(0, prefix.size()) == prefix;
}

}  // namespace

NS_IMPL_ADDREF_INHERITED(nsIndexkeeperDatabase, nsThreadSafeSupportsWeakReference)
NS_IMPL_RELEASE_INHERITED(nsIndexkeeperDatabase, nsThreadSafeSupportsWeakReference)
NS_INTERFACE_MAP_BEGIN(nsIndexkeeperDatabase)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIIndexkeeperDatabase)
  NS_INTERFACE_MAP_ENTRY(nsIIndexkeeperDatabase)
  NS_INTERFACE_MAP_ENTRY(nsIIndexkeeperControler)
  NS_INTERFACE_MAP_ENTRY(nsIIOProvider)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, DatabaseClassInfo())
NS_INTERFACE_MAP_END_INHERITING(nsThreadSafeSupportsWeakReference)

nsIndexkeeperDatabase::nsIndexkeeperDatabase(nsISupports* aManager, std::vector<nsCOMPtr<nsIIOProvider>> aProviders)
    : mIOProviders(std::move(aProviders)) {
  // Held weakly, so a database does not keep its manager alive. InitDb has to resolve the
  // reference again, and Start fails there once the manager is gone.
  if (aManager) mManager = do_GetWeakReference(aManager);
}

// Dropping the last reference to a started database therefore also stops its watchers, cancels its
// group and sends its thread into shutdown. After an explicit Stop this call returns at once.
nsIndexkeeperDatabase::~nsIndexkeeperDatabase() { Stop(); }

// ---- Start and stop -------------------------------------------------------------------------

NS_IMETHODIMP nsIndexkeeperDatabase::GetIsStarted(bool* aIsStarted) {
  NS_ENSURE_ARG_POINTER(aIsStarted);
  *aIsStarted = mIsStarted;
  return NS_OK;
}

// When switching on, the Stop below finds nothing started and does nothing. When switching off,
// its result is dropped and NS_OK is returned; a caller that needs the failure calls Stop
// directly.
NS_IMETHODIMP nsIndexkeeperDatabase::SetIsStarted(bool aIsStarted) {
  if (aIsStarted == mIsStarted) return NS_OK;
  Stop();
  if (!aIsStarted) return NS_OK;
  nsresult rv = Start();
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// The order matters: group, thread, file and mount point must exist before InitDb, whose requests
// use them. A restart after Stop reuses the group and the file and makes only a new thread, since
// Stop gives the old one away.
NS_IMETHODIMP nsIndexkeeperDatabase::Start() {
  if (mLogger.IsEnabled(nsClassLogger::kDebug)) NS_CLASS_LOG_DEBUG(mLogger, "Begin");
  // This also holds after a Start that failed halfway: the flag is still set, so a further Start
  // does nothing and reports success. Stop has to come before a retry.
  if (mIsStarted) return NS_OK;
  // Stays set whatever follows: the next Stop takes down what this Start set up.
  mIsStarted = true;
  nsresult rv = NS_OK;
  if (!mGroup) {
    mActionRequestManager = do_GetService(NS_ACTIONREQUESTMANAGER_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = mActionRequestManager->CreateGroup(1, getter_AddRefs(mGroup));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (!mThread) {
    rv = NS_NewNamedThread("indexkeeper db", getter_AddRefs(mThread));
    NS_ENSURE_SUCCESS(rv, rv);
    PRThread* thread = nullptr;
    // Lowering the priority is best effort: when it cannot be done, the database runs at the
    // thread's ordinary priority and Start goes on.
    if (NS_SUCCEEDED(mThread->GetPRThread(&thread)) && thread) PR_SetThreadPriority(thread, PR_PRIORITY_LOW);
  }
  if (!mDbFile) {
    // Made first here, so that the database's actions find the service running.
    nsCOMPtr<nsIXQueryService> xquery = do_GetService(NS_XQUERYSERVICE_CONTRACTID);
    rv = GetMetadataDbFile(getter_AddRefs(mDbFile));
    NS_ENSURE_SUCCESS(rv, rv);
    // A provider may report success and still give no file; that is refused here because the next
    // lines call methods on it.
    NS_ENSURE_TRUE(mDbFile, NS_ERROR_UNEXPECTED);
    nsCOMPtr<nsIFile> parent;
    // Starts as true so that a failed query counts as "exists": the folder is created only when it
    // was positively reported absent.
    bool exists = true;
    if (NS_SUCCEEDED(mDbFile->GetParent(getter_AddRefs(parent))) && parent &&
        NS_SUCCEEDED(parent->Exists(&exists)) && !exists) {
      rv = parent->Create(nsIFile::DIRECTORY_TYPE, 0755);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  // Kept as a field because Submit puts it into the request names, and the listings and
  // ConstructEntry put it before their paths.
  rv = GetMountPoint(mMountPoint);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = InitDb();
  NS_ENSURE_SUCCESS(rv, rv);
  rv = StartWatching();
  NS_ENSURE_SUCCESS(rv, rv);
  if (mLogger.IsEnabled(nsClassLogger::kDebug)) NS_CLASS_LOG_DEBUG(mLogger, "End");
  return NS_OK;
}

// Queues one action in the database's group, to run on mThread. The name is the given text
// followed directly by the mount point, which is why callers end theirs with a space. The priority
// is set before the request is submitted, so it is queued with its final rank; if an earlier step
// fails, nothing has been queued.
nsresult nsIndexkeeperDatabase::Submit(nsIActionRunnable* aAction, const char* aName, int32_t aPriority) {
  nsCString name(aName);
  name.Append(NS_ConvertUTF16toUTF8(mMountPoint));
  nsCOMPtr<nsIActionRequest> request;
  nsresult rv = mActionRequestManager->CreateRequest(name, mGroup, getter_AddRefs(request));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISupportsPriority> priority = do_QueryInterface(request, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = priority->SetPriority(aPriority);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = request->Submit(aAction, 0, mThread, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsIndexkeeperDatabase::InitDb() {
  nsresult rv = NS_OK;
  // Both actions are given a strong manager pointer, so the weak reference must resolve here. A
  // database whose manager is gone queues nothing.
  nsCOMPtr<nsIIndexkeeperManager> manager = do_QueryReferent(mManager, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // The initialisation (-60) runs before everything else of the database, the synchronisation
  // pass (-20) before the requests of priority -10 and above.
  nsCOMPtr<nsIActionRunnable> action =
      new nsIndexkeeperSimpleAction(manager, this, NS_LITERAL_CSTRING(NS_INDEXKEEPER_INIT_QUERY));
  NS_ENSURE_TRUE(action, NS_ERROR_UNEXPECTED);
  rv = Submit(action, "initDb ", -60);
  NS_ENSURE_SUCCESS(rv, rv);
  action = new nsIndexkeeperSynchronize(manager, this);
  NS_ENSURE_TRUE(action, NS_ERROR_UNEXPECTED);
  rv = Submit(action, "synchronize ", -20);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// Sets up one watcher and one listener per provider. The first failure ends the loop, but watchers
// already started stay in mWatchers, where the next Stop finds them.
nsresult nsIndexkeeperDatabase::StartWatching() {
  mWatchers.clear();
  mWatchers.reserve(mIOProviders.size());
  nsCOMPtr<nsIFileProtocolHandler> files;
  nsresult rv = NS_GetFileProtocolHandler(getter_AddRefs(files));
  NS_ENSURE_SUCCESS(rv, rv);
  // The pool is optional: without it, or with a watcher that lacks the second interface, the
  // watcher keeps its own event target.
  nsCOMPtr<nsIEventTarget> pool = do_GetService("@talvo/talvothreadpool;1");
  for (auto& provider : mIOProviders) {
    nsCOMPtr<nsISystemFileSystemWatcher> fileWatcher = do_CreateInstance(NS_SYSTEMFILESYSTEMWATCHER_CONTRACTID);
    NS_ENSURE_TRUE(fileWatcher, NS_ERROR_UNEXPECTED);
    nsCOMPtr<nsISystemFileSystemWatcher2> targeted = do_QueryInterface(fileWatcher);
    if (targeted && pool) targeted->SetEventTarget(pool);
    nsCString spec;
    rv = provider->GetSpec(spec);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIFile> folder;
    // Going from spec to file and back gives the watcher the file handler's own spelling of the
    // folder. A provider whose spec is not a file URL fails here and makes Start fail.
    rv = files->GetFileFromURLSpec(spec, getter_AddRefs(folder));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCString normalised;
    rv = files->GetURLSpecFromFile(folder, normalised);
    NS_ENSURE_SUCCESS(rv, rv);
    RefPtr<nsIndexkeeperDatabaseListener> listener = new nsIndexkeeperDatabaseListener();
    NS_ENSURE_TRUE(listener, NS_ERROR_UNEXPECTED);
    rv = listener->Init(this, provider);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = fileWatcher->Watch(listener, normalised, true);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = fileWatcher->Start();
    NS_ENSURE_SUCCESS(rv, rv);
    // Added only after Start succeeded, so Stop deals solely with running watchers.
    mWatchers.push_back(fileWatcher);
  }
  return NS_OK;
}

// Takes things down from the source of work to its consumer: watchers first, so that they stop
// reporting changes, then the queued requests, then the thread. The first failure is remembered
// and returned after all steps were tried.
NS_IMETHODIMP nsIndexkeeperDatabase::Stop() {
  if (mLogger.IsEnabled(nsClassLogger::kDebug)) NS_CLASS_LOG_DEBUG(mLogger, "Begin");
  if (!mIsStarted) return NS_OK;
  // Cleared before the work begins, so a second call, such as the one from the destructor, returns
  // at once.
  mIsStarted = false;
  // Every step is taken whatever the others give: a watcher that cannot be stopped must not
  // leave the requests uncancelled and the thread running.
  nsresult first = NS_OK;
  for (auto& watcher : mWatchers) {
    nsresult rv = watcher->Stop();
    if (NS_FAILED(rv) && NS_SUCCEEDED(first)) first = rv;
  }
  mWatchers.clear();
  // The group is null when Start failed before creating it. It is kept after cancelling, and the
  // next Start uses it again.
  if (mGroup) (void)mGroup->Cancel(NS_BINDING_ABORTED);
  if (mThread) {
    // The thread runs what it has queued (the cancelled actions settle their marks) and ends;
    // its shutdown is never called on itself, nor here under the manager's lock.
    nsCOMPtr<nsIThread> thread = std::move(mThread);
    // The runnable holds the thread strongly, because mThread has already been emptied and the
    // local pointer ends with this block.
    nsCOMPtr<nsIRunnable> shutdown = talvo::threads::NewRunnableMethod<talvo::threads::kHoldStrong>(
        thread, &nsIThread::AsyncShutdown);
    nsCOMPtr<nsIEventTarget> pool = do_GetService("@talvo/talvothreadpool;1");
    // The main thread stands in when there is no pool. A runnable that could not be made counts as
    // a failure like a refused dispatch.
    nsresult rv = shutdown ? (pool ? pool->Dispatch(shutdown, NS_DISPATCH_NORMAL)
                                   : NS_DispatchToMainThread(shutdown))
                           : NS_ERROR_UNEXPECTED;
    if (NS_FAILED(rv) && NS_SUCCEEDED(first)) first = rv;
  }
  NS_ENSURE_SUCCESS(first, first);
  if (mLogger.IsEnabled(nsClassLogger::kDebug)) NS_CLASS_LOG_DEBUG(mLogger, "End");
  return NS_OK;
}

// ---- nsIIndexkeeperDatabase -----------------------------------------------------------------

NS_IMETHODIMP nsIndexkeeperDatabase::GetIOProvider(nsIIOProvider** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // The database is its own provider: callers get this object's provider face, with a reference
  // they own, and not one of the grouped providers.
  nsCOMPtr<nsIIOProvider> provider = static_cast<nsIIOProvider*>(this);
  provider.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperDatabase::GetDbFile(nsIFile** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // Before the first successful lookup in Start this is null, and the caller gets NS_OK with a
  // null file.
  nsCOMPtr<nsIFile> file = mDbFile;
  file.forget(aResult);
  return NS_OK;
}

// The answer is set to true first and every early NS_OK leaves it so; only the last comparison can
// make it false. A file is thus accepted only if it lies under one of the three content folders
// and passes every test: ".medias/a/b.png" is accepted, "readme.txt" is not.
NS_IMETHODIMP nsIndexkeeperDatabase::IsExcludedFile(const nsAString& aPath, bool* aExcluded) {
  NS_ENSURE_ARG_POINTER(aExcluded);
  // The file name is needed for the last test, so the question can be answered only once Start has
  // found the database file. Until then the call fails and leaves aExcluded untouched.
  NS_ENSURE_TRUE(mDbFile, NS_ERROR_UNEXPECTED);
  const std::u16string_view path(aPath.BeginReading(), aPath.Length());
  *aExcluded = true;
  // An empty path, or one ending in a slash and so naming a folder, is excluded.
  if (path.empty() || path.back() == u'/') return NS_OK;
  size_t rest = 0;
  for (const char16_t* prefix : {u".medias/", u".models/", u".fonts/"}) {
    if (StartsWith(path, prefix)) {
      rest = std::u16string_view(prefix).size();
      break;
    }
  }
  if (rest == 0) return NS_OK;
  // Tests the folder directly below the content folder. For ".medias/.tmp/x.png" rest is 8, the
  // remainder is ".tmp/x.png", and the file is excluded.
  for (const char16_t* work : {u".externals/", u".db/", u".tmp/"})
    if (StartsWith(path.substr(rest), work)) return NS_OK;
  // A work folder deeper down (".medias/cache.db/x.png") is left out too, as the
  // synchronisation pass leaves it out; otherwise its files would be added live and removed
  // again at every start.
  for (size_t start = 0, slash; (slash = path.find(u'/', start)) != std::u16string_view::npos; start = slash + 1) {
    // Only parts followed by a slash are looked at, so the file's own name is left to the tests
    // below. In ".medias/cache.db/x.png" the second round has start 8 and slash 16, giving
    // "cache.db", which excludes the file.
    std::u16string_view segment = path.substr(start, slash - start);
    auto endsWith = [&](std::u16string_view aSuffix) {
      return segment.size() >= aSuffix.size() && segment.substr(segment.size() - aSuffix.size()) == aSuffix;
    };
    if (endsWith(u".db") || endsWith(u".tmp")) return NS_OK;
  }
  for (const char* suffix : {".transaction", ".downloading", ".etag", ".deleted", ".tmp"})
    if (EndsWith(aPath, suffix)) return NS_OK;
  nsString leaf;
  // The database file itself is recognised by its leaf name at the end of the path, in whatever
  // folder it lies. A longer name with the same ending matches too.
  nsresult rv = mDbFile->GetLeafName(leaf);
  NS_ENSURE_SUCCESS(rv, rv);
  *aExcluded = aPath.Length() >= leaf.Length() &&
               std::u16string_view(aPath.BeginReading() + aPath.Length() - leaf.Length(), leaf.Length()) ==
                   std::u16string_view(leaf.BeginReading(), leaf.Length());
  return NS_OK;
}

// ---- The provider face ----------------------------------------------------------------------

nsIIOProvider* nsIndexkeeperDatabase::Owner(nsresult* aRv) {
  // Returns a borrowed pointer, valid while mIOProviders holds the provider. Null comes back
  // exactly when aRv holds a failure, which is what lets the forwarding methods below return rv in
  // that case.
  if (mIOProviders.empty()) {
    NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(mIOProviders.size()) failed");
    *aRv = NS_ERROR_FAILURE;
    return nullptr;
  }
  if (!mIOProviders.front()) {
    NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(provider) failed");
    *aRv = NS_ERROR_UNEXPECTED;
    return nullptr;
  }
  *aRv = NS_OK;
  return mIOProviders.front();
}

NS_IMETHODIMP nsIndexkeeperDatabase::GetTempDir(nsIFile** aResult) {
  nsresult rv = NS_OK;
  nsIIOProvider* owner = Owner(&rv);
  return owner ? owner->GetTempDir(aResult) : rv;
}

NS_IMETHODIMP nsIndexkeeperDatabase::GetSpec(nsACString& aSpec) {
  nsresult rv = NS_OK;
  nsIIOProvider* owner = Owner(&rv);
  return owner ? owner->GetSpec(aSpec) : rv;
}

NS_IMETHODIMP nsIndexkeeperDatabase::GetMountPoint(nsAString& aMountPoint) {
  nsresult rv = NS_OK;
  nsIIOProvider* owner = Owner(&rv);
  return owner ? owner->GetMountPoint(aMountPoint) : rv;
}

NS_IMETHODIMP nsIndexkeeperDatabase::GetMetadataDbFile(nsIFile** aResult) {
  nsresult rv = NS_OK;
  nsIIOProvider* owner = Owner(&rv);
  return owner ? owner->GetMetadataDbFile(aResult) : rv;
}

NS_IMETHODIMP nsIndexkeeperDatabase::Mount(nsIFile*, const nsACString&, const nsAString&, const nsAString&, uint32_t,
                                           int32_t) {
  // The providers are fixed by the constructor, so mounting is refused, while Unmount succeeds
  // without touching them.
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsIndexkeeperDatabase::Unmount() { return NS_OK; }

namespace {

nsresult GetIOManager(nsIIOManager** aResult) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOManager> manager = do_GetService("@talvo/io/iomanager;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  manager.forget(aResult);
  return NS_OK;
}

}  // namespace

// Each listing asks the IO manager for the full path, mMountPoint followed by aPath with no
// separator added, and returns the manager's result unchanged. The mount point is empty until
// Start has read it.
#define NS_INDEXKEEPER_LISTING(aMethod, aManagerMethod, aResultType)                      \
  NS_IMETHODIMP nsIndexkeeperDatabase::aMethod(const nsAString& aPath, aResultType aResult) { \
    nsCOMPtr<nsIIOManager> manager;                                                         \
    nsresult rv = GetIOManager(getter_AddRefs(manager));                                    \
    NS_ENSURE_SUCCESS(rv, rv);                                                              \
    nsString path(mMountPoint);                                                             \
    path.Append(aPath);                                                                     \
    return manager->aManagerMethod(path, 0, nullptr, 0, aResult);                           \
  }

// In the two Async forms aResult is a listener handed in, not an out pointer; it takes the same
// last place in the manager's call, so one macro serves both kinds.
NS_INDEXKEEPER_LISTING(GetChildEntriesEnum, GetEntries, nsISimpleEnumerator**)
NS_INDEXKEEPER_LISTING(GetChildEntries, GetEntriesArray, nsIArray**)
NS_INDEXKEEPER_LISTING(AsyncGetChildEntries, AsyncGetEntries, nsIIOListingListener*)
NS_INDEXKEEPER_LISTING(GetChildsEnum, GetNames, nsISimpleEnumerator**)
NS_INDEXKEEPER_LISTING(GetChilds, GetNamesArray, nsIArray**)
NS_INDEXKEEPER_LISTING(AsyncGetChilds, AsyncGetNames, nsIIOListingListener*)

NS_IMETHODIMP nsIndexkeeperDatabase::ConstructEntry(const nsAString& aPath, uint32_t, nsIIOTransaction*, uint16_t,
                                                    nsIIOEntry** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIIOManager> manager;
  nsresult rv = GetIOManager(getter_AddRefs(manager));
  NS_ENSURE_SUCCESS(rv, rv);
  nsString path(mMountPoint);
  path.Append(aPath);
  nsCOMPtr<nsIIOEntry> entry;
  rv = manager->GetEntry(path, 0, nullptr, 0, getter_AddRefs(entry));
  NS_ENSURE_SUCCESS(rv, rv);
  // File entries are returned as the manager gave them; any other entry is exchanged for its write
  // entry. aResult is set only on success, and a null write entry counts as a failure.
  nsCOMPtr<nsIIOFileEntry> fileEntry = do_QueryInterface(entry);
  if (fileEntry) {
    entry.forget(aResult);
    return NS_OK;
  }
  nsCOMPtr<nsIIOEntry> writeEntry;
  rv = entry->GetWriteEntry(getter_AddRefs(writeEntry));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(writeEntry, NS_ERROR_UNEXPECTED);
  writeEntry.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperDatabase::GetMountFlags(uint32_t* aFlags) { return NS_ERROR_NOT_IMPLEMENTED; }
