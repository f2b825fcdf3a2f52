// The local wait runnable, and the index manager's side of the waits: making a wait with its
// marker, and the wait routine on the request map.
#include "nsIndexkeeperWaitDealed.h"

#include <algorithm>

#include "CondVar.h"
#include "nsFailureLog.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIndexkeeperManager.h"
#include "nsTestClock.h"
#include "nsWeakReferenceUtils.h"

namespace {

// The marker's face in the request map: never run (markers carry no request), only compared.
class nsIndexkeeperWaitMarker final : public nsIActionRunnable {
 public:
  // Thread-safe counting is needed because both the wait and the map's record refer to the marker,
  // and they can let go on different threads.
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD Run(nsIActionRequest*, int32_t) override { return NS_OK; }

 private:
  ~nsIndexkeeperWaitMarker() = default;
};

NS_IMPL_ISUPPORTS(nsIndexkeeperWaitMarker, nsIActionRunnable)

constexpr uint32_t kNoWait = 0xFFFFFFFF;

}  // namespace

NS_IMPL_ISUPPORTS(nsIndexkeeperWaitDealed, nsIIndexkeeperWaitRunnable, nsIRunnable, nsIActionRunnable)

nsIndexkeeperWaitDealed::nsIndexkeeperWaitDealed(const nsAString& aMountPoint, const nsAString& aPath,
                                                 uint32_t aPriorityMaxWaitInMs, uint32_t aMaxWaitInMs,
                                                 nsIWeakReference* aManager)
    : mMountPoint(aMountPoint),
      mPath(aPath),
      mPriorityMaxWaitInMs(aPriorityMaxWaitInMs),
      mMaxWaitInMs(aMaxWaitInMs),
      mManager(aManager),
      mMarker(new nsIndexkeeperWaitMarker()) {}

// Takes the marker out for a wait dropped before it ran. After a run the marker is left to
// WaitForPendingRequests, and once the manager is gone there is no request map left to tidy.
nsIndexkeeperWaitDealed::~nsIndexkeeperWaitDealed() {
  if (mRan || !mManager) return;
  nsCOMPtr<nsIIndexkeeperManager> manager = do_QueryReferent(mManager);
  if (!manager) return;
  static_cast<nsIndexkeeperManager*>(manager.get())->MarkRequestsDone(mMountPoint, mPath, EmptyString(), mMarker);
}

NS_IMETHODIMP nsIndexkeeperWaitDealed::Run() {
  // Set before the manager is looked up, so the destructor leaves the marker alone even when the
  // run fails below.
  mRan = true;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIndexkeeperManager> manager = do_QueryReferent(mManager, &rv);
  // A null manager without an error code would otherwise pass the check and be dereferenced.
  if (!manager && NS_SUCCEEDED(rv)) rv = NS_ERROR_NOT_AVAILABLE;
  NS_ENSURE_SUCCESS(rv, rv);
  static_cast<nsIndexkeeperManager*>(manager.get())
      ->WaitForPendingRequests(mMountPoint, mPath, mPriorityMaxWaitInMs, mMaxWaitInMs, mMarker);
  // A wait that ran out of time also answers NS_OK; the caller is not told which of the two
  // happened.
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperWaitDealed::Run(nsIActionRequest*, int32_t) { return Run(); }

// ---- The manager's side --------------------------------------------------------------------

NS_IMETHODIMP nsIndexkeeperManager::CreateWaitRunnable(const nsAString& aUri, uint32_t aPriorityMaxWaitInMs,
                                                       uint32_t aMaxWaitInMs, nsIIndexkeeperWaitRunnable** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIWeakReference> self = do_GetWeakReference(static_cast<nsIIndexkeeperManager*>(this));
  NS_ENSURE_TRUE(self, NS_ERROR_UNEXPECTED);
  // Held from the search through the insertion of the marker, so the list of databases and the
  // request map are seen in one state.
  MutexAutoLock lock(mLock);
  nsString mountPoint;
  bool found = false;
  for (const auto& database : mDatabases) {
    nsString candidate;
    nsresult rv = static_cast<nsIndexkeeperDatabase*>(database.get())->GetMountPoint(candidate);
    NS_ENSURE_SUCCESS(rv, rv);
    // The length test must come first: it keeps std::equal from reading past the end of a URI
    // shorter than the mount point. The first database whose mount point begins the URI wins.
    if (candidate.Length() <= aUri.Length() &&
        std::equal(candidate.BeginReading(), candidate.EndReading(), aUri.BeginReading())) {
      mountPoint = candidate;
      found = true;
      break;
    }
  }
  NS_ENSURE_TRUE(found, NS_ERROR_FAILURE);
  const nsDependentSubstring path = Substring(aUri, mountPoint.Length());
  // A URI equal to the mount point leaves no path and is refused, since a wait is for one entry
  // inside a database.
  NS_ENSURE_TRUE(!path.IsEmpty(), NS_ERROR_FAILURE);
  RefPtr<nsIndexkeeperWaitDealed> action =
      new nsIndexkeeperWaitDealed(mountPoint, path, aPriorityMaxWaitInMs, aMaxWaitInMs, self);
  NS_ENSURE_TRUE(action, NS_ERROR_UNEXPECTED);
  auto marker = std::make_shared<Requests>();
  marker->mKind = PRIORITY;
  // Refers to the marker object and not to the action; a reference to the action would keep it
  // alive and its destructor from running.
  marker->mRunnable = action->Marker();
  // The subscripts create the database's and the path's records when they do not exist yet.
  mRequests[std::u16string(mountPoint.BeginReading(), mountPoint.Length())]
           [std::u16string(path.BeginReading(), path.Length())]
               .mRequests.push_back(marker);
  action.forget(aResult);
  return NS_OK;
}

// Waits in two stages under one deadline, first for the path's event to be seen, then for its
// pending requests, and finally settles the marker. With limits of 5000 and 1000 ms and a pending
// request first found at 300 ms, the deadline drops to 1300 ms; found at 4500 ms, it stays at
// 5000.
void nsIndexkeeperManager::WaitForPendingRequests(const nsAString& aMountPoint, const nsAString& aPath,
                                                  uint32_t aPriorityMaxWaitInMs, uint32_t aMaxWaitInMs,
                                                  nsIActionRunnable* aMarker) {
  uint64_t now = NS_ClockNowMs();
  uint64_t deadline = NS_DeadlineAfterMs(now, aPriorityMaxWaitInMs);
  const std::u16string path(aPath.BeginReading(), aPath.Length());
  // Must be declared before the lock: locals are destroyed in reverse order, so the records are
  // released once the mutex is free.
  std::vector<std::shared_ptr<Requests>> released;  // dropped after the lock
  MutexAutoLock lock(mLock);
  PathMap* paths = PathsOf(aMountPoint);
  if (!paths) return;
  // With kNoWait there is no waiting at all, but the marker is still settled below.
  if (aPriorityMaxWaitInMs != kNoWait) {
    std::shared_ptr<Requests> pending;
    bool plainLimitSet = false;
    for (;;) {
      // Looked up afresh in each round, because the mutex is free during the wait and other
      // threads may change the map.
      auto record = paths->find(path);
      if (record == paths->end()) return;
      // A new search is made only when the request being waited for is done. The shared pointer
      // keeps that record readable even after it has left the list.
      if (record->second.mEventSeen && (!pending || pending->mDone)) {
        pending = FindPendingRequest(*paths, aPath);
        if (!pending) break;
        // The shorter limit starts at the first pending request and is set once, so a chain of
        // further requests cannot extend the wait.
        if (!plainLimitSet) {
          deadline = std::min(deadline, NS_DeadlineAfterMs(now, aMaxWaitInMs));
          plainLimitSet = true;
        }
      }
      if (now < deadline) {
        (void)mCondVar.WaitUntilMs(deadline);
        now = NS_ClockNowMs();
        // The database's record may have gone during the wait, so the old pointer must not be used
        // again.
        paths = PathsOf(aMountPoint);
        if (!paths) return;
      }
      // Running out of time leaves the loop instead of the method, so that the marker is still
      // taken out.
      if (now >= deadline) break;
    }
  }
  // Settles this wait's own marker, by the rule of MarkRequestsDone.
  auto record = paths->find(path);
  if (record == paths->end()) return;
  RequestList& list = record->second.mRequests;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const std::shared_ptr<Requests>& r) { return r->mRunnable.get() == aMarker; });
  if (it == list.end()) return;
  (*it)->mDone = true;
  const bool stale = (*it)->mKind == STALE;
  // Keeps the record alive past the erase, until the lock has been released.
  released.push_back(*it);
  list.erase(it);
  if (list.empty()) {
    // An empty record is removed, and the waiters are woken because a missing record is what ends
    // their loop.
    paths->erase(record);
    mCondVar.NotifyAll();
  } else if (stale) {
    mCondVar.NotifyAll();
  }
}
