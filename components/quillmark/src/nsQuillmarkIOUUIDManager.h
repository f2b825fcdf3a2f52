// The file identifier service: one identifier table per mounted workspace, and the routing of IO paths to them.
#ifndef nsQuillmarkIOUUIDManager_h
#define nsQuillmarkIOUUIDManager_h

#include <mutex>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIEventTarget.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOManager.h"
#include "nsIIOUuidManager.h"
#include "nsIUUIDGenerator.h"
#include "nsIWeakReference.h"
#include "nsReadWriteLock.h"
#include "nsStringAPI.h"
#include "nsThreadSafeSupportsWeakReference.h"

#include "nsProviderUUIDManager.h"

// The per-process singleton "@talvo/io/iouuidmanager;1", built under its module lock (the
// application service's start-up asks for it). `init` takes the UUID generator and the thread
// pool and queues `initAsync` to the main thread, which registers the service as an IO-manager
// listener holding the manager weakly. Each OnChange rebuilds the list of tables, one per
// "/workspaces/<name>/" mount point, keeping the table object of a workspace that stays
// mounted; a table whose workspace goes is closed (its pending save written) before it is
// dropped. The five interface operations route an IO path to the table whose mount path begins
// it; outside the parent process they answer at once.
//
// Threads: the interface operations run on any thread under the service lock held shared. An
// OnChange builds the new tables under its own rebuild mutex only, then swaps the list in under
// the service lock held exclusively; the shutdown takes it exclusively too. A table's own lock
// is only taken inside the service lock. The references are set once by the two start-up steps.
class nsQuillmarkIOUUIDManager final : public nsThreadSafeSupportsWeakReference,
                                       public nsIIOUuidManager,
                                       public nsIIOManagerListener {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIIOUUIDMANAGER
  NS_DECL_NSIIOMANAGERLISTENER

  nsQuillmarkIOUUIDManager() = default;

  // Run once by the singleton getter; a failure drops the instance.
  nsresult init();
  // Main thread, after `init`; skipped when the service is gone by then.
  nsresult initAsync();
  // Closes every table and stops following the mount points ("xpcom-shutdown").
  void shutdown();

 private:
  ~nsQuillmarkIOUUIDManager() override;

  // One mounted workspace. A null table marks a workspace whose ".uuids" could not be read: its
  // lookups fail with NS_ERROR_FILE_CORRUPTED until a later OnChange reads the file.
  struct Workspace {
    nsString mMountPath;
    RefPtr<nsProviderUUIDManager> mTable;
  };

  // The workspace whose mount path begins aPath, or null; the service lock is held.
  const Workspace* findLocked(const nsAString& aPath) const;
  // Builds and starts the table of one provider.
  nsresult buildTable(nsISupports* aProvider, nsIFileProtocolHandler* aFiles, const nsAString& aMountPoint,
                      RefPtr<nsProviderUUIDManager>& aTable);

  nsCOMPtr<nsIEventTarget> mThreadPool;
  nsCOMPtr<nsIUUIDGenerator> mUuidGenerator;
  nsCOMPtr<nsIWeakReference> mIoManager;

  // Held for a whole OnChange, before mLock.
  std::mutex mRebuildMutex;
  // Guards mWorkspaces and mShutDown.
  mutable nsReadWriteLock mLock;
  // In the IO manager's provider order (longest mount point first).
  std::vector<Workspace> mWorkspaces;
  bool mShutDown = false;
};

#endif
