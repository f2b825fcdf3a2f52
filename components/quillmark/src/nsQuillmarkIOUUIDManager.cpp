// The file identifier service: start-up, the tables of the mounted workspaces and the routing.
#include "nsQuillmarkIOUUIDManager.h"

#include "nsClassLogger.h"
#include "nsFailureLog.h"
#include "nsGenericHelper.h"
#include "nsIArray.h"
#include "nsIIOProvider.h"
#include "nsIIOService.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIpc.h"
#include "nsModuleUtils.h"
#include "nsNetCID.h"
#include "nsPlatform.h"
#include "nsProviderUUIDManager.h"
#include "nsQuillmarkCID.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsWeakReferenceUtils.h"

namespace {

nsresult UuidManagerHelper(nsIXPCScriptable** aHelper) {
  return GetGenericLanguageHelper(aHelper, "QuillmarkUuidManager", 0);
}

nsIClassInfo* UuidManagerClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIIOUuidManager)};
  static nsStaticClassInfo sInfo(kInterfaces, UuidManagerHelper,
                                 NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO,
                                 kQuillmarkIOUUIDManagerCID);
  return &sInfo;
}

bool InParent() { return NS_GetProcessType() == kIpcParentProcessType; }

const nsClassLogger& Logger() {
  static const nsClassLogger sLogger("quillmark.uuids");
  return sLogger;
}

// Tells the service of the platform's shutdown while the file streams still work. Holds the
// service weakly: the observer service keeps this object for the process's life.
class nsUuidShutdownObserver final : public nsIObserver {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIOBSERVER

  explicit nsUuidShutdownObserver(nsQuillmarkIOUUIDManager* aManager) : mManager(aManager) {
    (void)aManager->GetWeakReference(getter_AddRefs(mWeak));
  }

 private:
  ~nsUuidShutdownObserver() = default;
  nsQuillmarkIOUUIDManager* const mManager;  // used only while mWeak answers it alive
  nsCOMPtr<nsIWeakReference> mWeak;
};

NS_IMPL_ISUPPORTS(nsUuidShutdownObserver, nsIObserver)

NS_IMETHODIMP nsUuidShutdownObserver::Observe(nsISupports*, const char*, const char16_t*) {
  nsCOMPtr<nsISupports> alive;
  if (!mWeak || NS_FAILED(mWeak->QueryReferent(NS_GET_IID(nsISupports), getter_AddRefs(alive))) || !alive) {
    return NS_OK;
  }
  mManager->shutdown();
  return NS_OK;
}

}  // namespace

NS_IMPL_ADDREF_INHERITED(nsQuillmarkIOUUIDManager, nsThreadSafeSupportsWeakReference)
NS_IMPL_RELEASE_INHERITED(nsQuillmarkIOUUIDManager, nsThreadSafeSupportsWeakReference)
NS_INTERFACE_MAP_BEGIN(nsQuillmarkIOUUIDManager)
  NS_INTERFACE_MAP_ENTRY(nsIIOUuidManager)
  NS_INTERFACE_MAP_ENTRY(nsIIOManagerListener)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, UuidManagerClassInfo())
NS_INTERFACE_MAP_END_INHERITING(nsThreadSafeSupportsWeakReference)

nsresult nsQuillmarkIOUUIDManager::init() {
  nsresult rv = NS_OK;
  mUuidGenerator = do_GetService("@talvo/uuid-generator;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mThreadPool = do_GetService(QM_THREADPOOL_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = talvo::threads::DispatchMethodToMainThread<talvo::threads::kHoldWeak>(
      NS_DISPATCH_NORMAL, this, &nsQuillmarkIOUUIDManager::initAsync);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsQuillmarkIOUUIDManager::~nsQuillmarkIOUUIDManager() {
  // No lock: nobody else can reach a dying service.
  for (const Workspace& workspace : mWorkspaces) {
    if (workspace.mTable) workspace.mTable->close();
  }
}

nsresult nsQuillmarkIOUUIDManager::initAsync() {
  nsresult rv = NS_OK;
  nsCOMPtr<nsISupportsWeakReference> manager = do_GetService(kQuillmarkIOManagerCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIWeakReference> weak;
  rv = manager->GetWeakReference(getter_AddRefs(weak));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIIOManager> ioManager = do_QueryInterface(manager, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mIoManager = weak;
  rv = ioManager->AddListener(this, true);
  NS_ENSURE_SUCCESS(rv, rv);

  // Pending saves must reach the disk before the platform stops; without the observer service
  // they are still written when the service dies.
  nsCOMPtr<nsIObserverService> observers = do_GetService("@talvo/observer-service;1");
  if (observers) {
    nsCOMPtr<nsIObserver> observer = new nsUuidShutdownObserver(this);
    (void)observers->AddObserver(observer, "xpcom-shutdown", false);
  }
  return NS_OK;
}

void nsQuillmarkIOUUIDManager::shutdown() {
  std::vector<Workspace> dropped;
  {
    ExclusiveAutoReadWriteLock lock(mLock);
    mShutDown = true;
    dropped.swap(mWorkspaces);
  }
  for (const Workspace& workspace : dropped) {
    if (workspace.mTable) workspace.mTable->close();
  }
}

nsresult nsQuillmarkIOUUIDManager::buildTable(nsISupports* aProvider, nsIFileProtocolHandler* aFiles,
                                              const nsAString& aMountPoint, RefPtr<nsProviderUUIDManager>& aTable) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOProvider2> provider = do_QueryInterface(aProvider, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString spec;
  rv = provider->GetSpec(spec);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFile> folder;
  rv = aFiles->GetFileFromURLSpec(spec, getter_AddRefs(folder));
  NS_ENSURE_SUCCESS(rv, rv);
  RefPtr<nsProviderUUIDManager> table =
      new nsProviderUUIDManager(mThreadPool, mUuidGenerator, mIoManager, folder, aMountPoint);
  rv = table->init();
  if (NS_FAILED(rv)) {
    nsCString path;
    (void)folder->GetNativePath(path);
    NS_CLASS_LOG_ERROR(Logger(), "%s/.uuids cannot be read (%s): %s has no file identifiers until it is mounted again",
                       path.get(), NS_ErrorName(rv), NS_ConvertUTF16toUTF8(aMountPoint).get());
    return rv;
  }
  aTable = std::move(table);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkIOUUIDManager::OnChange(nsIIOManager* aManager) {
  NS_ENSURE_ARG_POINTER(aManager);
  // One rebuild at a time: a table dropped by one rebuild has written its file before the next
  // rebuild can read that file for a new table.
  std::lock_guard<std::mutex> rebuild(mRebuildMutex);
  std::vector<Workspace> current;
  {
    SharedAutoReadWriteLock lock(mLock);
    if (mShutDown) return NS_OK;
    current = mWorkspaces;
  }

  nsCOMPtr<nsIArray> providers;
  nsresult rv = aManager->GetProviders(getter_AddRefs(providers));
  NS_ENSURE_SUCCESS(rv, rv);
  uint32_t length = 0;
  rv = providers->GetLength(&length);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIProtocolHandler> handler;
  rv = io->GetProtocolHandler("file", getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFileProtocolHandler> files = do_QueryInterface(handler, &rv);
  NS_ENSURE_SUCCESS(rv, rv);

  // Mount points first, so that a provider that cannot answer leaves the current list in force
  // before any table was built.
  std::vector<std::pair<nsString, nsCOMPtr<nsISupports>>> mounts;
  const nsString workspaces(NS_LITERAL_STRING("/workspaces/"));
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsIIOProvider2> provider;
    if (NS_FAILED(providers->QueryElementAt(i, NS_GET_IID(nsIIOProvider2), getter_AddRefs(provider)))) continue;
    nsString mountPoint;
    rv = provider->GetMountPoint(mountPoint);
    NS_ENSURE_SUCCESS(rv, rv);
    if (!StringBeginsWith(mountPoint, workspaces)) continue;
    bool listed = false;
    for (const auto& mount : mounts) listed = listed || mount.first.Equals(mountPoint);
    if (!listed) mounts.emplace_back(mountPoint, provider);
  }

  // New tables read their files with no lock of the service held, so lookups in the other
  // workspaces go on meanwhile.
  std::vector<Workspace> next;
  nsresult firstFailure = NS_OK;
  for (const auto& [mountPoint, provider] : mounts) {
    Workspace workspace;
    workspace.mMountPath = mountPoint;
    for (const Workspace& kept : current) {
      if (kept.mTable && kept.mMountPath.Equals(mountPoint)) workspace.mTable = kept.mTable;
    }
    if (!workspace.mTable) {
      // One workspace that cannot be read costs that workspace only.
      rv = buildTable(provider, files, mountPoint, workspace.mTable);
      if (NS_FAILED(rv) && NS_SUCCEEDED(firstFailure)) firstFailure = rv;
    }
    next.push_back(std::move(workspace));
  }

  std::vector<RefPtr<nsProviderUUIDManager>> dropped;
  {
    ExclusiveAutoReadWriteLock lock(mLock);
    if (mShutDown) {
      for (const Workspace& built : next) {
        if (built.mTable) dropped.push_back(built.mTable);
      }
    } else {
      next.swap(mWorkspaces);
      // `next` now holds the previous list.
      for (const Workspace& previous : next) {
        if (!previous.mTable) continue;
        bool kept = false;
        for (const Workspace& now : mWorkspaces) kept = kept || now.mTable == previous.mTable;
        if (!kept) dropped.push_back(previous.mTable);
      }
    }
  }
  // A table whose workspace went writes its pending save now, with lookups free to go on; the
  // rebuild mutex, still held, keeps the next rebuild from reading its file before that.
  for (const auto& table : dropped) table->close();
  return firstFailure;
}

const nsQuillmarkIOUUIDManager::Workspace* nsQuillmarkIOUUIDManager::findLocked(const nsAString& aPath) const {
  for (const Workspace& workspace : mWorkspaces) {
    if (StringBeginsWith(aPath, workspace.mMountPath)) return &workspace;
  }
  return nullptr;
}

NS_IMETHODIMP nsQuillmarkIOUUIDManager::GetUuid(const nsAString& aPath, nsACString& aUuid) {
  if (!InParent()) return NS_ERROR_FAILURE;
  SharedAutoReadWriteLock lock(mLock);
  const Workspace* workspace = findLocked(aPath);
  if (!workspace) return NS_ERROR_FAILURE;
  if (!workspace->mTable) return NS_ERROR_FILE_CORRUPTED;
  const nsDependentString relative = Substring(aPath, workspace->mMountPath.Length());
  if (isExcludedPath(relative)) return NS_ERROR_FAILURE;
  return workspace->mTable->getUUID(relative, aUuid);
}

NS_IMETHODIMP nsQuillmarkIOUUIDManager::GetPath(const nsACString& aUuid, const nsAString& aPathInWorkspace,
                                                nsAString& aPath) {
  if (!InParent()) return NS_ERROR_FAILURE;
  SharedAutoReadWriteLock lock(mLock);
  const Workspace* workspace = findLocked(aPathInWorkspace);
  if (!workspace) return NS_ERROR_FAILURE;
  if (!workspace->mTable) return NS_ERROR_FILE_CORRUPTED;
  nsString relative;
  nsresult rv = workspace->mTable->getPath(aUuid, relative);
  NS_ENSURE_SUCCESS(rv, rv);
  // Appended to the path the caller gave, which need not be the mount path itself.
  nsString path(aPathInWorkspace);
  path.Append(relative);
  aPath.Assign(path);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkIOUUIDManager::PathMoved(const nsAString& aFrom, const nsAString& aTo, uint64_t aKey) {
  if (!InParent()) return NS_OK;
  SharedAutoReadWriteLock lock(mLock);
  const Workspace* workspace = findLocked(aFrom);
  if (!workspace || !workspace->mTable || workspace != findLocked(aTo)) return NS_OK;
  const size_t cut = workspace->mMountPath.Length();
  return workspace->mTable->pathMoved(Substring(aFrom, cut), Substring(aTo, cut), aKey);
}

NS_IMETHODIMP nsQuillmarkIOUUIDManager::PathCreated(const nsAString& aPath, uint64_t aKey) {
  if (!InParent()) return NS_OK;
  SharedAutoReadWriteLock lock(mLock);
  const Workspace* workspace = findLocked(aPath);
  if (!workspace || !workspace->mTable) return NS_OK;
  return workspace->mTable->pathCreated(Substring(aPath, workspace->mMountPath.Length()), aKey);
}

NS_IMETHODIMP nsQuillmarkIOUUIDManager::PathDeleted(const nsAString& aPath, uint64_t aKey) {
  if (!InParent()) return NS_OK;
  SharedAutoReadWriteLock lock(mLock);
  const Workspace* workspace = findLocked(aPath);
  if (!workspace || !workspace->mTable) return NS_OK;
  return workspace->mTable->pathDeleted(Substring(aPath, workspace->mMountPath.Length()), aKey);
}
