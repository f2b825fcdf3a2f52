// The index manager's request map: merging each new request with those pending for its paths,
// queuing what remains, and the running and done marks of the actions.
#include <algorithm>

#include "nsFailureLog.h"
#include "nsIIOProvider.h"
#include "nsIIndexkeeperWaitRunnable.h"
#include "nsISupportsPriority.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIndexkeeperEntryChangedOrAdded.h"
#include "nsIndexkeeperEntryMoved.h"
#include "nsIndexkeeperEntryRemoved.h"
#include "nsIndexkeeperEntryStaled.h"
#include "nsIndexkeeperManager.h"
#include "nsThreadUtils.h"

namespace {

// Nothing is normalised: "/a" and "/a/" are different keys, so a path must be spelled alike when
// it is queued, marked and looked up.
std::u16string Key(const nsAString& aText) { return std::u16string(aText.BeginReading(), aText.Length()); }

// Accepts a null entry and answers it with NS_ERROR_INVALID_ARG. aPath is written on success
// alone, so callers must check the result before using it.
nsresult PathOf(nsIIndexkeeperEntry* aEntry, std::u16string* aPath) {
  NS_ENSURE_TRUE(aEntry, NS_ERROR_INVALID_ARG);
  nsString path;
  nsresult rv = aEntry->GetPath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  *aPath = Key(path);
  return NS_OK;
}

nsresult MountPointOf(nsIndexkeeperDatabase* aDatabase, std::u16string* aMountPoint) {
  NS_ENSURE_TRUE(aDatabase, NS_ERROR_INVALID_ARG);
  nsString mountPoint;
  nsresult rv = aDatabase->GetMountPoint(mountPoint);
  NS_ENSURE_SUCCESS(rv, rv);
  *aMountPoint = Key(mountPoint);
  return NS_OK;
}

}  // namespace

// Runs on whichever thread drops the last shared reference to the record. Records of ordinary
// actions, and those destroyed on the main thread, need no special care and leave at the first
// test.
nsIndexkeeperManager::Requests::~Requests() {
  nsCOMPtr<nsIIndexkeeperWaitRunnable> wait = do_QueryInterface(mRunnable);
  if (!wait || NS_IsMainThread()) return;
  // Gives up the extra reference that the query took, so that it can't outlast the one handed over
  // below.
  wait = nullptr;
  // Waits are made and released on the main thread, while the map drops its markers anywhere:
  // the last reference goes to the main thread, or is released here when it cannot.
  auto holder = std::make_shared<nsCOMPtr<nsIActionRunnable>>(mRunnable);
  mRunnable = nullptr;
  // The pointer is emptied explicitly inside the function. Relying on the end of holder wouldn't
  // do: this thread's copy may be the last to go, and the release would then happen here.
  nsCOMPtr<nsIRunnable> release = NS_NewRunnableFunction([holder] { *holder = nullptr; });
  if (NS_FAILED(NS_DispatchToMainThread(release))) *holder = nullptr;
}

// Looks up without creating, so a mount point with no requests stays absent. The pointer holds
// while mLock is held; after that InnerStop may clear the map under it.
nsIndexkeeperManager::PathMap* nsIndexkeeperManager::PathsOf(const nsAString& aMountPoint) {
  auto it = mRequests.find(Key(aMountPoint));
  return it == mRequests.end() ? nullptr : &it->second;
}

// ---- Entry points -------------------------------------------------------------------------

nsresult nsIndexkeeperManager::CreateRequest(int32_t aKind, nsIndexkeeperDatabase* aDatabase,
                                             nsIIndexkeeperEntry* aEntry, nsIIndexkeeperEntry* aDestinationEntry) {
  // Takes the lock once for the whole call, because CreateRequestImpl calls itself and mLock can't
  // be taken twice. The event is noted first, while the records that the merging may remove are
  // still there to wake their waiters.
  MutexAutoLock lock(mLock);
  OnFilesystemActionImpl(aDatabase, aEntry, aDestinationEntry);
  return CreateRequestImpl(aKind, aDatabase, aEntry, aDestinationEntry);
}

void nsIndexkeeperManager::OnFilesystemAction(nsIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry,
                                              nsIIndexkeeperEntry* aDestinationEntry) {
  MutexAutoLock lock(mLock);
  OnFilesystemActionImpl(aDatabase, aEntry, aDestinationEntry);
}

void nsIndexkeeperManager::OnFilesystemActionImpl(nsIndexkeeperDatabase* aDatabase, nsIIndexkeeperEntry* aEntry,
                                                  nsIIndexkeeperEntry* aDestinationEntry) {
  std::u16string mountPoint;
  nsresult rv = MountPointOf(aDatabase, &mountPoint);
  NS_ENSURE_SUCCESS_VOID(rv);
  auto paths = mRequests.find(mountPoint);
  if (paths == mRequests.end()) return;
  // The second entry is null for anything but a move and is skipped.
  for (nsIIndexkeeperEntry* entry : {aEntry, aDestinationEntry}) {
    if (!entry) continue;
    std::u16string path;
    rv = PathOf(entry, &path);
    NS_ENSURE_SUCCESS_VOID(rv);
    auto record = paths->second.find(path);
    // The first event for a record wakes the waiters; later ones find mEventSeen set and cause no
    // further wake-ups.
    if (record != paths->second.end() && !record->second.mEventSeen) {
      record->second.mEventSeen = true;
      mCondVar.NotifyAll();
    }
  }
}

// ---- Merging ------------------------------------------------------------------------------

void nsIndexkeeperManager::DropRecordIfEmpty(PathMap& aPaths, const std::u16string& aPath) {
  // Erasing the record also destroys its list, so a caller must hold no reference into it that it
  // still means to use.
  auto record = aPaths.find(aPath);
  if (record != aPaths.end() && record->second.mRequests.empty()) {
    aPaths.erase(record);
    mCondVar.NotifyAll();
  }
}

size_t nsIndexkeeperManager::CancelRecord(PathMap& aPaths, const std::u16string& aPath, size_t aIndex) {
  RequestList& list = aPaths[aPath].mRequests;
  // This shared reference keeps the record alive after it is erased from the list, as its kind and
  // entries are still read below.
  std::shared_ptr<Requests> cancelled = list[aIndex];
  // The outcome of the cancel is ignored: the record leaves the map either way.
  if (cancelled->mRequest) (void)cancelled->mRequest->Cancel(NS_BINDING_ABORTED);
  list.erase(list.begin() + long(aIndex));
  if (cancelled->mKind != MOVE) return aIndex;
  // A move is listed under both of its paths. Left under the other one, the cancelled record
  // would stop the walks of that path, and what the move described there would stay described.
  std::u16string other;
  nsIIndexkeeperEntry* otherEntry = cancelled->mIsDestination ? cancelled->mEntry : cancelled->mDestinationEntry;
  if (NS_FAILED(PathOf(otherEntry, &other))) return aIndex;
  auto record = aPaths.find(other);
  if (record == aPaths.end()) return aIndex;
  RequestList& twins = record->second.mRequests;
  for (size_t i = 0; i < twins.size(); ++i) {
    // The two records of a move share their runnable and differ in mIsDestination, which also
    // tells them apart when both stand in one list.
    if (twins[i]->mRunnable.get() == cancelled->mRunnable.get() && twins[i]->mIsDestination != cancelled->mIsDestination) {
      twins.erase(twins.begin() + long(i));
      // Both records are in this list when a path is moved onto itself. Cancelling index 1 and
      // then its twin at 0 shifts the rest down once more, so the walk goes on at 0.
      if (other == aPath && i < aIndex) --aIndex;
      break;
    }
  }
  // aPath's own record is left even when empty, since the caller is still walking its list.
  if (other != aPath) DropRecordIfEmpty(aPaths, other);
  return aIndex;
}

// Walks the requests pending for the path, oldest first, and lets each one cancel, alter or
// replace the new one. Then either the replacements in queued are submitted by calling this method
// again, or one action of the resulting kind is, usually behind a stale request. The caller holds
// mLock.
nsresult nsIndexkeeperManager::CreateRequestImpl(int32_t aKind, nsIndexkeeperDatabase* aDatabase,
                                                 nsIIndexkeeperEntry* aEntry, nsIIndexkeeperEntry* aDestinationEntry) {
  // These two kinds don't come from callers: stale requests are made further down, and markers
  // belong to the waits.
  NS_ENSURE_TRUE(aKind != STALE && aKind != PRIORITY, NS_ERROR_INVALID_ARG);
  std::u16string path, mountPoint;
  nsresult rv = PathOf(aEntry, &path);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = MountPointOf(aDatabase, &mountPoint);
  NS_ENSURE_SUCCESS(rv, rv);
  // The reference survives the nested calls: inserting into an unordered_map may move its buckets
  // but not its elements.
  PathMap& paths = mRequests[mountPoint];
  int32_t priority = kUnsetPriority;
  bool needStale = true;
  int32_t kind = aKind;

  // Requests that a rule queues in place of this one: (kind, entry, destination entry).
  struct Queued {
    int32_t mKind;
    nsCOMPtr<nsIIndexkeeperEntry> mEntry;
    nsCOMPtr<nsIIndexkeeperEntry> mDestinationEntry;
  };
  // Collected here and submitted after the walk, because submitting changes the very lists being
  // walked.
  std::vector<Queued> queued;
  bool stopped = false;

  auto record = paths.find(path);
  if (record != paths.end()) {
    RequestList& list = record->second.mRequests;
    // i moves on past a record that stays. After a removal the next record already stands at i, so
    // it isn't raised.
    for (size_t i = 0; i < list.size() && !stopped;) {
      std::shared_ptr<Requests> r = list[i];
      if (r->mKind == PRIORITY) {
        // The new request takes the marker's place, so the wait goes on for it.
        list.erase(list.begin() + long(i));
        // Lower numbers are more urgent: with -10 the awaited request goes ahead of ordinary adds
        // (0) and changes (10).
        priority = -10;
        continue;
      }
      if (r->mKind == STALE) needStale = false;
      // A running action can't be merged any more and may already have read the old content, so
      // the new request is queued behind it.
      if (r->mRunning) {
        ++i;
        continue;
      }
      // A request of this kind that hasn't begun will see the file as it is when it runs, so a
      // second one adds nothing. Moves are excepted, as their destinations can differ.
      if (r->mKind == kind && kind != MOVE) {
        stopped = true;
        break;
      }
      const bool moveAway = r->mKind == MOVE && !r->mIsDestination;
      const bool moveOnto = r->mKind == MOVE && r->mIsDestination;
      // The source of a move onto this path; unreadable: the record is left as it is.
      std::u16string source;
      if (moveOnto && NS_FAILED(PathOf(r->mEntry, &source))) {
        ++i;
        continue;
      }
      // Tests kind and not aKind: a rule can turn the request into another kind, and the records
      // after it are judged by that one.
      switch (kind) {
        case ADD:
          if (r->mKind == CHANGE) {
            i = CancelRecord(paths, path, i);
            // An add that replaces a change keeps the change's priority: min(1000, 10) is 10, not
            // the 0 of a plain add. If a wait marker was met before, -10 stands.
            priority = std::min(priority, 10);
          } else if (r->mKind == REMOVE) {
            i = CancelRecord(paths, path, i);
            // The removal hadn't begun, so the description is still there and needs an update, not
            // a first entry.
            kind = CHANGE;
          } else if (moveOnto) {
            // The move is kept and brings a description to this path, so the file only has to be
            // read again afterwards, at the priority of a move.
            kind = CHANGE;
            priority = std::min(priority, -10);
            ++i;
          } else {
            ++i;  // STALE, a move away: kept
          }
          break;
        case CHANGE:
          if (r->mKind == ADD) {
            // The pending add will read the file with this change in it.
            stopped = true;
          } else if (r->mKind == REMOVE) {
            i = CancelRecord(paths, path, i);
          } else if (moveAway) {
            // The old description leaves with the move, so what is at the path now has to be
            // entered anew, at a change's priority of 10.
            kind = ADD;
            priority = std::min(priority, 10);
            ++i;
          } else if (moveOnto) {
            // With a move from /x to /y pending, a change of /y cancels the move and queues a
            // remove of /x and an add of /y. The moved description would be out of date on
            // arrival.
            queued.push_back({REMOVE, r->mEntry, nullptr});
            queued.push_back({ADD, aEntry, nullptr});
            CancelRecord(paths, path, i);
            stopped = true;
          } else {
            ++i;
          }
          break;
        case REMOVE:
          if (r->mKind == ADD || r->mKind == CHANGE) {
            // The walk goes on and the remove is still queued, since an older description of the
            // path may exist.
            i = CancelRecord(paths, path, i);
          } else if (r->mKind == STALE) {
            i = CancelRecord(paths, path, i);
            mCondVar.NotifyAll();
            needStale = true;
          } else if (moveAway) {
            // The pending move already takes the description away from this path.
            stopped = true;
          } else if (moveOnto) {
            if (source != path) {
              // The move never ran, so the description may still be under the source; both paths
              // are removed in its place.
              queued.push_back({REMOVE, r->mEntry, nullptr});
              queued.push_back({REMOVE, aEntry, nullptr});
            }
            CancelRecord(paths, path, i);
            stopped = true;
          } else {
            ++i;
          }
          break;
        case MOVE:
          if (r->mKind == ADD || r->mKind == CHANGE) {
            // The source's description is missing or out of date, so there is nothing worth
            // moving: the old path is removed and the new one read. The nested calls don't meet
            // the add or change again, as it is cancelled first.
            queued.push_back({REMOVE, aEntry, nullptr});
            queued.push_back({ADD, aDestinationEntry, nullptr});
            CancelRecord(paths, path, i);
            stopped = true;
          } else if (r->mKind == REMOVE) {
            // The pending remove stays and clears the source, which leaves the destination to be
            // added.
            queued.push_back({ADD, aDestinationEntry, nullptr});
            stopped = true;
          } else if (r->mKind == STALE) {
            i = CancelRecord(paths, path, i);
            mCondVar.NotifyAll();
            needStale = true;
          } else if (moveAway) {
            i = CancelRecord(paths, path, i);
          } else if (moveOnto) {
            // Two moves in a row become one: /x to /y followed by /y to /z is queued as /x to /z.
            queued.push_back({MOVE, r->mEntry, aDestinationEntry});
            CancelRecord(paths, path, i);
            stopped = true;
          } else {
            ++i;
          }
          break;
      }
    }
  }

  if (stopped) {
    // Both requests of a rule are queued before either result is looked at.
    nsresult first = NS_OK;
    // A failure doesn't end the loop: the rule's other request is still queued, and the first
    // error is returned at the end.
    for (const Queued& q : queued) {
      nsresult queuedRv = CreateRequestImpl(q.mKind, aDatabase, q.mEntry, q.mDestinationEntry);
      if (NS_FAILED(queuedRv) && NS_SUCCEEDED(first)) first = queuedRv;
    }
    auto& stillThere = mRequests[mountPoint];
    // The walk may have emptied the list. If a nested call has listed something under the path
    // again, the record stays.
    DropRecordIfEmpty(stillThere, path);
    NS_ENSURE_SUCCESS(first, first);
    return NS_OK;
  }

  nsCOMPtr<nsIActionRunnable> action;
  const char* name = nullptr;
  // Several bases of the manager derive from nsISupports, so the cast has to name the one to go
  // through.
  nsISupports* manager = static_cast<nsIIndexkeeperManager*>(this);
  switch (kind) {
    case ADD:
    case CHANGE:
      action = new nsIndexkeeperEntryChangedOrAdded(manager, aDatabase, aEntry);
      name = kind == ADD ? "add" : "change";
      // Used when no rule or marker has set a priority.
      if (priority == kUnsetPriority) priority = kind == ADD ? 0 : 10;
      break;
    case MOVE: {
      needStale = false;
      action = new nsIndexkeeperEntryMoved(manager, aDatabase, aEntry, aDestinationEntry);
      name = "move";
      if (priority == kUnsetPriority) priority = -10;
      std::u16string destination;
      rv = PathOf(aDestinationEntry, &destination);
      NS_ENSURE_SUCCESS(rv, rv);
      auto target = paths.find(destination);
      // The walk above covered the source's record alone. Markers at the destination give way
      // here, and the move is then listed there in their place, more urgent than plain adds and
      // changes.
      if (target != paths.end() && RemoveWaitMarkers(target->second.mRequests)) priority = -10;
      break;
    }
    case REMOVE:
      needStale = false;
      action = new nsIndexkeeperEntryRemoved(manager, aDatabase, aEntry);
      name = "remove";
      if (priority == kUnsetPriority) priority = 20;
      break;
  }
  NS_ENSURE_TRUE(action, NS_ERROR_UNEXPECTED);

  // Queued at -20, ahead of the real request, so the old description is marked before the file is
  // read. Its result is ignored: failing to mark a description must not keep the file from being
  // indexed.
  if (needStale) {
    nsCOMPtr<nsIActionRunnable> stale = new nsIndexkeeperEntryStaled(manager, aDatabase, aEntry);
    (void)CreateRequestForAction(paths, STALE, aDatabase, aEntry, nullptr, stale, nsDependentString(path.data(), uint32_t(path.size())),
                                 "stale", -20);
    std::u16string destination;
    if (aDestinationEntry && NS_SUCCEEDED(PathOf(aDestinationEntry, &destination))) {
      nsCOMPtr<nsIActionRunnable> destinationStale = new nsIndexkeeperEntryStaled(manager, aDatabase, aDestinationEntry);
      (void)CreateRequestForAction(paths, STALE, aDatabase, aDestinationEntry, nullptr, destinationStale,
                                   nsDependentString(destination.data(), uint32_t(destination.size())), "stale", -20);
    }
  }
  rv = CreateRequestForAction(paths, kind, aDatabase, aEntry, kind == MOVE ? aDestinationEntry : nullptr, action,
                              nsDependentString(path.data(), uint32_t(path.size())), name, priority);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// Makes a request in the database's own group, submits the action to that database's thread and
// lists it. A failure up to the submission leaves the map untouched.
nsresult nsIndexkeeperManager::CreateRequestForAction(PathMap& aPaths, int32_t aKind, nsIndexkeeperDatabase* aDatabase,
                                                      nsIIndexkeeperEntry* aEntry, nsIIndexkeeperEntry* aDestinationEntry,
                                                      nsIActionRunnable* aAction, const nsAString& aPath,
                                                      const char* aName, int32_t aPriority) {
  nsIActionRequestManager* requests = aDatabase->ActionRequestManager();
  NS_ENSURE_TRUE(requests, NS_ERROR_NOT_INITIALIZED);
  nsCOMPtr<nsIActionRequest> request;
  nsresult rv = requests->CreateRequest(nsDependentCString(aName), aDatabase->Group(), getter_AddRefs(request));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISupportsPriority> priority = do_QueryInterface(request, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // Set before Submit, so that the request enters the queue with its priority.
  rv = priority->SetPriority(aPriority);
  NS_ENSURE_SUCCESS(rv, rv);
  // Submitted before it is listed, which works because the caller holds mLock: should the action
  // start at once, its MarkRequestsRunning waits until the record is in the map.
  rv = request->Submit(aAction, 0, aDatabase->Thread(), 0);
  NS_ENSURE_SUCCESS(rv, rv);

  auto record = std::make_shared<Requests>();
  record->mKind = aKind;
  record->mEntry = aEntry;
  record->mDestinationEntry = aDestinationEntry;
  record->mRequest = request;
  record->mRunnable = aAction;
  aPaths[Key(aPath)].mRequests.push_back(record);
  if (aDestinationEntry) {
    std::u16string destination;
    rv = PathOf(aDestinationEntry, &destination);
    NS_ENSURE_SUCCESS(rv, rv);
    // A copy and not a second pointer, because the two differ in mIsDestination and carry their
    // own running and done marks. Request and runnable are shared, which is how one is found from
    // the other.
    auto twin = std::make_shared<Requests>(*record);
    twin->mIsDestination = true;
    aPaths[destination].mRequests.push_back(twin);
  }
  return NS_OK;
}

// ---- Marks --------------------------------------------------------------------------------

void nsIndexkeeperManager::MarkRequestsRunning(const nsAString& aMountPoint, const nsAString& aPath,
                                               const nsAString& aDestinationPath, nsIActionRunnable* aRunnable) {
  // Finds the records by the identity of their runnable and sets the mark that makes
  // CreateRequestImpl leave them alone. A record that is no longer listed is passed over silently.
  MutexAutoLock lock(mLock);
  PathMap& paths = mRequests[Key(aMountPoint)];
  for (const nsAString* path : {&aPath, &aDestinationPath}) {
    if (path->IsEmpty()) continue;
    auto record = paths.find(Key(*path));
    if (record == paths.end()) continue;
    for (auto& r : record->second.mRequests) {
      if (r->mRunnable.get() == aRunnable) {
        r->mRunning = true;
        break;
      }
    }
  }
}

void nsIndexkeeperManager::MarkRequestsDone(const nsAString& aMountPoint, const nsAString& aPath,
                                            const nsAString& aDestinationPath, nsIActionRunnable* aRunnable) {
  // Declared above the lock on purpose: locals are destroyed in reverse order, so mLock is free
  // before the last references to actions and entries go.
  std::vector<std::shared_ptr<Requests>> released;  // dropped after the lock
  MutexAutoLock lock(mLock);
  auto paths = mRequests.find(Key(aMountPoint));
  if (paths == mRequests.end()) return;
  for (const nsAString* path : {&aPath, &aDestinationPath}) {
    if (path->IsEmpty()) continue;
    auto record = paths->second.find(Key(*path));
    if (record == paths->second.end()) continue;
    RequestList& list = record->second.mRequests;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const std::shared_ptr<Requests>& r) { return r->mRunnable.get() == aRunnable; });
    if (it == list.end()) continue;
    (*it)->mDone = true;
    // Read now, since the iterator is invalid once the record is erased.
    const bool stale = (*it)->mKind == STALE;
    released.push_back(*it);
    list.erase(it);
    if (list.empty()) {
      // This destroys the list as well, so nothing below may touch it.
      paths->second.erase(record);
      mCondVar.NotifyAll();
    } else if (stale) {
      mCondVar.NotifyAll();
    }
  }
}

// Decides what a wait has to wait for. The result is shared, so it stays usable even if the map
// drops the record; null means that nothing is pending.
std::shared_ptr<nsIndexkeeperManager::Requests> nsIndexkeeperManager::FindPendingRequest(PathMap& aPaths,
                                                                                         const nsAString& aPath) {
  std::shared_ptr<Requests> result;
  // Answers true when a request that is not stale was found: the search ends.
  auto walk = [&](const RequestList& aList) {
    for (const auto& r : aList) {
      // Whatever stands behind a marker was queued after the wait began and doesn't concern it.
      // From stale, change, marker, add the change is chosen; from stale, marker, add the stale
      // one.
      if (r->mKind == PRIORITY) return false;
      if (r->mKind != STALE) {
        result = r;
        return true;
      }
      // Remembers the first stale request as a fallback while the search for a real one goes on.
      if (!result) result = r;
    }
    return false;
  };
  const std::u16string path = Key(aPath);
  // A final "/" means a folder, and the whole map is scanned for paths that begin with it: "/a/"
  // covers "/a/b" and "/a/c/d" but not "/ab". The map has no fixed order, so with several
  // candidates any of them may be returned.
  if (!path.empty() && path.back() == u'/') {
    for (auto& [candidate, record] : aPaths) {
      if (candidate.compare(0, path.size(), path) == 0 && walk(record.mRequests)) break;
    }
  } else {
    auto record = aPaths.find(path);
    if (record != aPaths.end()) walk(record->second.mRequests);
  }
  return result;
}

// Needs mLock held. mDone is set before the erase, because a wait may share the record and can't
// tell from it that the list has let it go.
bool nsIndexkeeperManager::RemoveWaitMarkers(RequestList& aList) {
  bool removed = false;
  for (auto it = aList.begin(); it != aList.end();) {
    if ((*it)->mKind == PRIORITY) {
      (*it)->mDone = true;
      // This may drop the last reference to the marker; off the main thread, its destructor then
      // passes the wait runnable on to that thread.
      it = aList.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}
