// The registry of open workspaces and archives, and the listeners waiting on its changes.
#include "nsQuillmarkRegistry.h"

#include <algorithm>

#include "nsAsyncUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsThreadUtils.h"

using talvo::threads::kHoldStrong;

nsQuillmarkRegistry::~nsQuillmarkRegistry() {
  // Nothing else can reach the registry now: no lock.
  NotifyListeners(mCloseListeners, NS_ERROR_ABORT);
  // Both queues are drained because their waits normally end in different places: this one at a
  // mount-point read, the other at the close of the databases.
  NotifyListeners(mOpenListeners, NS_ERROR_ABORT);
}

bool nsQuillmarkRegistry::IsValidName(const nsAString& aName) {
  // Only the whole names "." and ".." are refused here, since as path segments they would lead
  // away from "/workspaces/<name>/"; "a.b" or "..." passes.
  if (aName.IsEmpty() || aName.EqualsLiteral(".") || aName.EqualsLiteral("..")) return false;
  for (char16_t c : aName.View()) {
    // One such unit anywhere refuses the name: "a/b" would make two segments, "a!b" would be cut
    // after "a" when a notification is split, and a zero would end the text early where it is
    // passed as a bare pointer.
    if (c == u'/' || c == u'\\' || c == u'!' || c == 0) return false;
  }
  return true;
}

uint64_t nsQuillmarkRegistry::QueueLocked(nsListenerList& aList, nsIIOManagerVoidListener* aListener) {
  if (!aListener) return 0;
  // Counting starts at 1, which leaves 0 free to mean that nobody waits.
  uint64_t ticket = mNextTicket++;
  aList.push_back(nsPendingListener{ticket, aListener});
  return ticket;
}

bool nsQuillmarkRegistry::AddLocked(std::unordered_map<nsString, nsCString>& aMap, const nsAString& aName,
                                    const nsACString& aUri, nsIIOManagerVoidListener* aListener,
                                    uint64_t* aTicket) {
  // For a known name emplace keeps the stored URL, and *aTicket stays unwritten, so the caller
  // must set it beforehand.
  if (!aMap.emplace(nsString(aName), nsCString(aUri)).second) return false;
  *aTicket = QueueLocked(mOpenListeners, aListener);
  return true;
}

bool nsQuillmarkRegistry::AddWorkspace(const nsAString& aName, const nsACString& aUri,
                                       nsIIOManagerVoidListener* aListener, uint64_t* aTicket) {
  MutexAutoLock lock(mLock);
  if (!AddLocked(mWorkspaces, aName, aUri, aListener, aTicket)) return false;
  // Done under the lock that covers the add, so TakeClosed cannot run between the two and hand out
  // the URL of a workspace just reopened.
  mClosedUris.erase(nsCString(aUri));
  return true;
}

bool nsQuillmarkRegistry::AddArchive(const nsAString& aName, const nsACString& aUri,
                                     nsIIOManagerVoidListener* aListener, uint64_t* aTicket) {
  MutexAutoLock lock(mLock);
  return AddLocked(mArchives, aName, aUri, aListener, aTicket);
}

bool nsQuillmarkRegistry::RemoveWorkspace(const nsAString& aName, nsIIOManagerVoidListener* aListener) {
  MutexAutoLock lock(mLock);
  auto it = mWorkspaces.find(nsString(aName));
  if (it == mWorkspaces.end()) return false;
  // Copied before the erase below, which destroys the string that the iterator points to.
  mClosedUris.insert(it->second);
  mWorkspaces.erase(it);
  (void)QueueLocked(mCloseListeners, aListener);
  return true;
}

bool nsQuillmarkRegistry::RemoveAllWorkspaces(nsIIOManagerVoidListener* aListener) {
  MutexAutoLock lock(mLock);
  if (mWorkspaces.empty()) return false;
  for (auto& workspace : mWorkspaces) mClosedUris.insert(workspace.second);
  mWorkspaces.clear();
  (void)QueueLocked(mCloseListeners, aListener);
  return true;
}

bool nsQuillmarkRegistry::RemoveArchive(const nsAString& aName, nsIIOManagerVoidListener* aListener) {
  MutexAutoLock lock(mLock);
  // No URL joins mClosedUris here, unlike for a workspace, so the wait ends with the next
  // mount-point read.
  if (mArchives.erase(nsString(aName)) == 0) return false;
  (void)QueueLocked(mOpenListeners, aListener);
  return true;
}

bool nsQuillmarkRegistry::RemoveAllArchives(nsIIOManagerVoidListener* aListener) {
  MutexAutoLock lock(mLock);
  if (mArchives.empty()) return false;
  mArchives.clear();
  (void)QueueLocked(mOpenListeners, aListener);
  return true;
}

bool nsQuillmarkRegistry::TakeOpenListener(uint64_t aTicket) {
  nsCOMPtr<nsIIOManagerVoidListener> taken;
  {
    MutexAutoLock lock(mLock);
    // The lock lets one side win: either the entry is still here and this caller takes it, or
    // TakeSnapshot has already swapped it out to be answered there.
    auto it = std::find_if(mOpenListeners.begin(), mOpenListeners.end(),
                           [aTicket](const nsPendingListener& aPending) { return aPending.mTicket == aTicket; });
    if (it == mOpenListeners.end()) return false;
    taken = std::move(it->mListener);
    mOpenListeners.erase(it);
  }
  // Released here, outside the lock.
  return true;
}

nsQuillmarkRegistry::nsEntries nsQuillmarkRegistry::Sorted(const std::unordered_map<nsString, nsCString>& aMap) {
  nsEntries entries(aMap.begin(), aMap.end());
  // The map has no fixed order; its names are unique, so sorting by name alone gives the same list
  // for the same content.
  std::sort(entries.begin(), entries.end(),
            [](const auto& aA, const auto& aB) { return aA.first.Compare(aB.first) < 0; });
  return entries;
}

nsQuillmarkRegistry::nsEntries nsQuillmarkRegistry::Workspaces() const {
  MutexAutoLock lock(mLock);
  return Sorted(mWorkspaces);
}

void nsQuillmarkRegistry::TakeSnapshot(bool aWithArchives, nsEntries* aWorkspaces, nsEntries* aArchives,
                                       nsListenerList* aOpenListeners) {
  MutexAutoLock lock(mLock);
  *aWorkspaces = Sorted(mWorkspaces);
  if (aWithArchives) *aArchives = Sorted(mArchives);
  // A swap puts the caller's old content into the queue, so aOpenListeners must come in empty.
  // Sharing the lock with the copies above means that each listener taken belongs to a change the
  // copies already show.
  aOpenListeners->swap(mOpenListeners);
}

nsQuillmarkRegistry::nsListenerList nsQuillmarkRegistry::TakeCloseListeners() {
  nsListenerList listeners;
  MutexAutoLock lock(mLock);
  listeners.swap(mCloseListeners);
  return listeners;
}

void nsQuillmarkRegistry::TakeClosed(nsListenerList* aListeners, std::unordered_set<nsCString>* aUris) {
  MutexAutoLock lock(mLock);
  // Both arguments must come in empty, as closeDbs() passes them, or their content would land in
  // the registry.
  aListeners->swap(mCloseListeners);
  aUris->swap(mClosedUris);
}

void nsQuillmarkRegistry::NotifyListeners(nsListenerList& aList, nsresult aCode) {
  nsListenerList listeners;
  // The list is emptied before the first dispatch, so no entry is answered twice. No lock is taken
  // here: the caller must own aList.
  listeners.swap(aList);
  for (auto& pending : listeners) {
    RefPtr<nsAsyncUtilsBase> delivery = new nsAsyncUtilsBase();
    // The runnable holds the listener strongly, because the local list is gone by the time the
    // main thread runs it.
    delivery->mCb = talvo::threads::NewRunnableMethod<kHoldStrong>(pending.mListener,
                                                                   &nsIIOManagerVoidListener::OnComplete, aCode);
    (void)NS_DispatchToMainThread(delivery);
  }
}
