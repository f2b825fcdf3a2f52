// One metadata database: a group of IO providers with its request group, its low-priority
// thread, its database file and one file-system watcher per provider.
#ifndef nsIndexkeeperDatabase_h
#define nsIndexkeeperDatabase_h

#include <vector>

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIActionRequestManager.h"
#include "nsIFile.h"
#include "nsIIOProvider.h"
#include "nsIIndexkeeperDatabase.h"
#include "nsISystemFileSystemWatcher.h"
#include "nsIThread.h"
#include "nsIWeakReference.h"
#include "nsThreadSafeSupportsWeakReference.h"

// Made by the index manager's regrouping with the providers of one group, the owner (the
// provider with the database file) first. Start and Stop run with the manager's lock held; the
// actions run on mThread through mGroup; the listeners reach the database through weak
// references, so dropping it from the manager destroys it. The provider face answers with the
// owner's answers and serves listings and entries through the IO manager under mMountPoint.
// The fields are set by Start and read by the manager's request calls, which hold the same lock.
class nsIndexkeeperDatabase final : public nsIIndexkeeperDatabase,
                                    public nsIIOProvider,
                                    public nsThreadSafeSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSITALVOIPCSERVICE
  NS_DECL_NSIINDEXKEEPERDATABASE
  NS_DECL_NSIIOPROVIDER

  nsIndexkeeperDatabase(nsISupports* aManager, std::vector<nsCOMPtr<nsIIOProvider>> aProviders);

  // For the manager's requests (manager's lock held).
  nsIActionRequestManager* ActionRequestManager() const { return mActionRequestManager; }
  nsIActionRequestGroup* Group() const { return mGroup; }
  nsIThread* Thread() const { return mThread; }
  const nsString& MountPoint() const { return mMountPoint; }
  nsIWeakReference* Manager() const { return mManager; }
  const std::vector<nsCOMPtr<nsIIOProvider>>& Providers() const { return mIOProviders; }

 private:
  ~nsIndexkeeperDatabase() override;

  nsresult InitDb();
  nsresult StartWatching();
  nsresult Submit(nsIActionRunnable* aAction, const char* aName, int32_t aPriority);
  nsIIOProvider* Owner(nsresult* aRv);

  bool mIsStarted = false;
  nsClassLogger mLogger{"indexkeeper.database"};
  nsCOMPtr<nsIWeakReference> mManager;
  std::vector<nsCOMPtr<nsIIOProvider>> mIOProviders;
  nsString mMountPoint;
  nsCOMPtr<nsIFile> mDbFile;
  nsCOMPtr<nsIActionRequestGroup> mGroup;
  nsCOMPtr<nsIActionRequestManager> mActionRequestManager;
  nsCOMPtr<nsIThread> mThread;
  std::vector<nsCOMPtr<nsISystemFileSystemWatcher>> mWatchers;
};

#endif
