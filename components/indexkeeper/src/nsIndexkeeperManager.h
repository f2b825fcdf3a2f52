// The index manager: the requested state and its delayed application, the grouping of the IO
// providers into databases, and the map of queued index requests.
#ifndef nsIndexkeeperManager_h
#define nsIndexkeeperManager_h

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CondVar.h"
#include "Mutex.h"
#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIActionRequestManager.h"
#include "nsIIOManager.h"
#include "nsIIndexkeeperDatabase.h"
#include "nsIIndexkeeperEntry.h"
#include "nsIIndexkeeperManager.h"
#include "nsIObserver.h"
#include "nsThreadSafeSupportsWeakReference.h"

class nsIndexkeeperDatabase;

// The one manager of a process (the module's singleton). Script calls, the starter, Observe and
// module load and unload arrive on the main thread; OnChange where the IO manager reports;
// InnerChangeState on a pool thread; the request calls from the watchers' pool threads and the
// databases' threads. mIsStarted and mChangePending are atomic and read without the lock.
// mLock (not re-entrant) guards mDatabases and mRequests: regrouping runs with it held, so
// events and request calls wait until it is complete. mCondVar is notified (all waiters) when
// the request map changes in a way that waits look for.
class nsIndexkeeperManager final : public nsIIndexkeeperManager,
                                   public nsIObserver,
                                   public nsThreadSafeSupportsWeakReference,
                                   public nsIIOManagerListener {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSITALVOIPCSERVICE
  NS_DECL_NSIINDEXKEEPERMANAGER
  NS_DECL_NSIOBSERVER
  NS_DECL_NSIIOMANAGERLISTENER

  // Request kinds.
  enum : int32_t {
    ADD = 0,       // "add", priority 0
    CHANGE = 1,    // "change", priority 10
    MOVE = 2,      // "move", priority -10
    REMOVE = 3,    // "remove", priority 20
    STALE = 4,     // "stale", priority -20: the description is marked stale until it is read again
    PRIORITY = 5,  // a wait marker: no request, the wait runnable
  };
  // The priority of a request that no rule has set yet, above every real one.
  static constexpr int32_t kUnsetPriority = 1000;

  // One queued request (or wait marker) as listed under one path. A move is listed twice, under
  // its source (mIsDestination false) and its destination, the two records sharing request and
  // runnable. Shared between the map and the waits that looked one up.
  struct Requests {
    bool mRunning = false;
    bool mDone = false;
    int32_t mKind = ADD;
    nsCOMPtr<nsIIndexkeeperEntry> mEntry;             // the path's entry; a move's source
    nsCOMPtr<nsIIndexkeeperEntry> mDestinationEntry;  // a move's destination
    nsCOMPtr<nsIActionRequest> mRequest;              // null for markers
    nsCOMPtr<nsIActionRunnable> mRunnable;            // the action, or the wait runnable
    bool mIsDestination = false;
    // A wait runnable is released on the main thread.
    ~Requests();
  };
  using RequestList = std::vector<std::shared_ptr<Requests>>;
  struct PathRecord {
    bool mEventSeen = false;  // a watcher event for the path arrived while the record existed
    RequestList mRequests;    // oldest first
  };
  using PathMap = std::unordered_map<std::u16string, PathRecord>;

  nsIndexkeeperManager();

  // Run once by the singleton getter: observes shutdown, listens to the IO manager, and asks
  // for the first start.
  nsresult Init();

  // The request calls of the databases' listeners and actions; each takes mLock.
  // Merges a request of aKind (ADD, CHANGE, MOVE or REMOVE) for aEntry (and aDestinationEntry
  // for a move) with those pending for the same paths, and queues what the merging leaves.
  nsresult CreateRequest(int32_t aKind, nsIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry,
                         nsIIndexkeeperEntry* aDestinationEntry);
  // Only wakes the waiters of the paths (a folder event).
  void OnFilesystemAction(nsIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry,
                          nsIIndexkeeperEntry* aDestinationEntry);
  // Called by an action before and after its work (empty paths are skipped).
  void MarkRequestsRunning(const nsAString& aMountPoint, const nsAString& aPath, const nsAString& aDestinationPath,
                           nsIActionRunnable* aRunnable);
  void MarkRequestsDone(const nsAString& aMountPoint, const nsAString& aPath, const nsAString& aDestinationPath,
                        nsIActionRunnable* aRunnable);
  // With mLock held: the first request that is not stale ahead of the caller's marker in the
  // record of aPath (or, for a folder path, of any path below it), else the first stale one.
  std::shared_ptr<Requests> FindPendingRequest(PathMap& aPaths, const nsAString& aPath);
  // With mLock held: settles and removes every wait marker of aList; whether any was there.
  bool RemoveWaitMarkers(RequestList& aList);

  // The body of a local wait (see nsIndexkeeperWaitDealed): blocks, with mLock held except
  // while waiting on mCondVar, until no request for aPath is pending ahead of the marker aMarker,
  // or the limits pass (both on the timers' clock), then settles the marker.
  void WaitForPendingRequests(const nsAString& aMountPoint, const nsAString& aPath, uint32_t aPriorityMaxWaitInMs,
                              uint32_t aMaxWaitInMs, nsIActionRunnable* aMarker);

  // The lock and condition variable of the request map, for the waits.
  Mutex& Lock() { return mLock; }
  CondVar& Condition() { return mCondVar; }
  // With mLock held: the path map of a mount point, or null.
  PathMap* PathsOf(const nsAString& aMountPoint);
  // With mLock held: the databases (for tests and the waits).
  const std::vector<nsCOMPtr<nsIIndexkeeperDatabase>>& Databases() const { return mDatabases; }

  // Applies the requested state now, under mLock (the body of the delayed change).
  nsresult InnerChangeState();

 private:
  ~nsIndexkeeperManager() override;

  nsresult AskInnerChangeState();
  nsresult InnerStart();
  nsresult InnerStop();

  void OnFilesystemActionImpl(nsIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry,
                              nsIIndexkeeperEntry* aDestinationEntry);
  nsresult CreateRequestImpl(int32_t aKind, nsIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry,
                             nsIIndexkeeperEntry* aDestinationEntry);
  nsresult CreateRequestForAction(PathMap& aPaths, int32_t aKind, nsIndexkeeperDatabase* aDatabase,
                                  nsIIndexkeeperEntry* aEntry, nsIIndexkeeperEntry* aDestinationEntry,
                                  nsIActionRunnable* aAction, const nsAString& aPath, const char* aName,
                                  int32_t aPriority);
  // Cancels the request of aList[aIndex] and removes it, with a move's other record under its
  // other path; answers the index the walk goes on with.
  size_t CancelRecord(PathMap& aPaths, const std::u16string& aPath, size_t aIndex);
  // Removes aPath's record when its list is empty, waking the waiters.
  void DropRecordIfEmpty(PathMap& aPaths, const std::u16string& aPath);

  std::atomic<int32_t> mIsStarted{0};
  std::atomic<int32_t> mChangePending{0};
  nsClassLogger mLogger{"indexkeeper.manager"};
  std::vector<nsCOMPtr<nsIIndexkeeperDatabase>> mDatabases;
  Mutex mLock{"nsIndexkeeperManager.mLock"};
  CondVar mCondVar{mLock, "nsIndexkeeperManager.mCondVar"};
  std::unordered_map<std::u16string, PathMap> mRequests;
};

#endif
