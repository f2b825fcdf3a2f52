// The wait manager and its forwarded wait runnable.
#include "nsIndexkeeperWaitManager.h"

#include <unistd.h>

#include <cstring>

#include "json/nsJsonUtils.h"
#include "nsFailureLog.h"
#include "nsHashPropertyBag.h"
#include "nsIEventTarget.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPropertyBag2.h"
#include "nsIVariant.h"
#include "nsIWritablePropertyBag2.h"
#include "nsIpc.h"
#include "nsModuleUtils.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"
#include "nsWeakReferenceUtils.h"

namespace {

// Create, Wait and Delete go to the indexer's process; Created and Waited come back. Create
// carries a JSON object, the others just the id of the wait.
constexpr char kTopicCreate[] = "nsIndexkeeperWaitManager.Create";
constexpr char kTopicCreated[] = "nsIndexkeeperWaitManager.Created";
constexpr char kTopicWait[] = "nsIndexkeeperWaitManager.Wait";
constexpr char kTopicWaited[] = "nsIndexkeeperWaitManager.Waited";
constexpr char kTopicDelete[] = "nsIndexkeeperWaitManager.Delete";
// How long a forwarded creation waits for "…Created" before it hands its runnable out anyway.
constexpr uint64_t kCreatedWaitMs = 500;

std::u16string Key(const nsAString& aText) { return std::u16string(aText.BeginReading(), aText.Length()); }

}  // namespace

// Weak reference support is required here: each forwarded runnable refers to this manager weakly.
NS_IMPL_THREADSAFE_WEAK_ISUPPORTS(nsIndexkeeperWaitManager, nsIIndexkeeperWaitManager, nsIObserver)

nsresult nsIndexkeeperWaitManager::Init() {
  // Settles one of three roles: the indexer's process answers requests, a process with the IPC
  // pref off calls the index manager directly, and one with it on forwards. Only the first and the
  // last observe topics.
  nsresult rv = NS_OK;
  if (NS_GetProcessType() == kIpcIndexerProcessType) {
    mRemote = true;
    // Fetched before the observers are added, so that a Create message finds mLocal set.
    mLocal = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID);
    NS_ENSURE_TRUE(mLocal, NS_ERROR_UNEXPECTED);
    nsCOMPtr<nsIObserverService> ipc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    for (const char* topic : {kTopicCreate, kTopicDelete, kTopicWait}) {
      rv = ipc->AddObserver(this, topic, false);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    return NS_OK;
  }
  nsCOMPtr<nsIPrefBranch> prefService = do_GetService("@talvo/preferences-service;1");
  NS_ENSURE_TRUE(prefService, NS_ERROR_UNEXPECTED);
  // An unset pref reads as a failure; like the index manager's constructor, it means "off".
  bool remote = false;
  if (NS_FAILED(prefService->GetBoolPref(NS_IPC_INDEXER_PREF, &remote))) remote = false;
  mRemote = remote;
  if (!mRemote) {
    mLocal = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID);
    NS_ENSURE_TRUE(mLocal, NS_ERROR_UNEXPECTED);
    return NS_OK;
  }
  // mLocal stays null in this role; CreateWaitRunnable tests mForwarding before it uses mLocal.
  mForwarding = true;
  nsCOMPtr<nsIObserverService> ipc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  for (const char* topic : {kTopicCreated, kTopicWaited}) {
    rv = ipc->AddObserver(this, topic, false);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperWaitManager::CreateWaitRunnable(const nsAString& aUri, uint32_t aPriorityMaxWaitInMs,
                                                           uint32_t aMaxWaitInMs, nsIIndexkeeperWaitRunnable** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mForwarding) {
    NS_ENSURE_TRUE(mLocal, NS_ERROR_NOT_INITIALIZED);
    return mLocal->CreateWaitRunnable(aUri, aPriorityMaxWaitInMs, aMaxWaitInMs, aResult);
  }
  nsresult rv = NS_OK;
  nsCOMPtr<nsIWeakReference> self = do_GetWeakReference(static_cast<nsIIndexkeeperWaitManager*>(this), &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // The process id fills the upper 32 bits and the counter the lower ones, which keeps ids of
  // different processes apart. Process 1234 with counter 5 gives 5299989643269.
  const uint64_t id = (uint64_t(uint32_t(getpid())) << 32) + mNextId.fetch_add(1);
  nsString idText = NS_ConvertUTF8toUTF16(std::to_string(id).c_str());
  // Added in 64 bits, as two limits of 0xFFFFFFFF would wrap in 32. The sum bounds how long Run
  // may block.
  RefPtr<nsIndexkeeperWaitMainRunnable> runnable =
      new nsIndexkeeperWaitMainRunnable(self, idText, uint64_t(aPriorityMaxWaitInMs) + aMaxWaitInMs);
  // The map gets only a weak reference. A strong one would keep the runnable alive, and its
  // destructor, which sends Delete, would not run.
  nsCOMPtr<nsIWeakReference> weakRunnable =
      do_GetWeakReference(static_cast<nsIIndexkeeperWaitRunnable*>(runnable.get()), &rv);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIWritablePropertyBag2> bag = do_CreateInstance(NS_HASH_PROPERTY_BAG_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // The four property names must match those read in ObserveIndexer, which drops a message lacking
  // one of them.
  rv = bag->SetPropertyAsAString(NS_LITERAL_STRING("id"), idText);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsAString(NS_LITERAL_STRING("uri"), aUri);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsUint32(NS_LITERAL_STRING("priorityMaxWaitInMs"), aPriorityMaxWaitInMs);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = bag->SetPropertyAsUint32(NS_LITERAL_STRING("maxWaitInMs"), aMaxWaitInMs);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIPropertyBag> readable = do_QueryInterface(bag, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString json;
  rv = JsonUtils::serializeToJSON(readable, json);
  NS_ENSURE_SUCCESS(rv, rv);

  {
    MutexAutoLock lock(mLock);
    // Entered before Create is sent, because the answer is matched to its runnable through this
    // map.
    mMain[Key(idText)] = weakRunnable;
  }
  // Sent without the lock: on the main thread the observers are called directly, and this class's
  // own Observe takes mLock.
  NotifyObservers(kTopicCreate, NS_ConvertUTF8toUTF16(json));
  {
    MutexAutoLock lock(mLock);
    const uint64_t deadline = NS_DeadlineAfterMs(NS_ClockNowMs(), kCreatedWaitMs);
    // mCreated is tested before the first wait, so an answer that came before the lock was taken
    // is not missed. After a timeout the runnable is handed out all the same.
    while (!runnable->mCreated && mCondVar.WaitUntilMs(deadline) != NS_ERROR_NET_TIMEOUT) {
    }
  }
  runnable.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperWaitManager::Observe(nsISupports*, const char* aTopic, const char16_t* aData) {
  // "app-startup" is the module's start notice and carries no wait.
  if (!aTopic || std::strcmp(aTopic, "app-startup") == 0) return NS_OK;
  const nsDependentString data(aData ? aData : u"");
  // The process type decides which topics are understood. A manager that is neither in the indexer
  // nor forwarding ignores them all.
  if (NS_GetProcessType() == kIpcIndexerProcessType) {
    ObserveIndexer(aTopic, data);
  } else if (mForwarding) {
    ObserveForwarding(aTopic, data);
  }
  return NS_OK;
}

void nsIndexkeeperWaitManager::ObserveIndexer(const char* aTopic, const nsAString& aData) {
  if (std::strcmp(aTopic, kTopicDelete) == 0) {
    nsCOMPtr<nsIIndexkeeperWaitRunnable> dropped;  // released after the lock
    MutexAutoLock lock(mLock);
    // Finding nothing is normal: AsyncWait has already removed a wait that ran, and the runnable's
    // destructor still sends Delete afterwards.
    auto it = mDealed.find(Key(aData));
    if (it != mDealed.end()) {
      // Moved out so that the last reference is not dropped under mLock: destroying an unrun wait
      // calls into the index manager to take its marker out.
      dropped = it->second.forget();
      mDealed.erase(it);
    }
    return;
  }
  if (std::strcmp(aTopic, kTopicCreate) == 0) {
    nsCOMPtr<nsIVariant> parsed;
    // A malformed message gets no answer. The sender goes on by itself after kCreatedWaitMs.
    if (NS_FAILED(JsonUtils::parseFromString(NS_ConvertUTF16toUTF8(aData), getter_AddRefs(parsed))) || !parsed) return;
    nsCOMPtr<nsISupports> object;
    if (NS_FAILED(parsed->GetAsISupports(getter_AddRefs(object)))) return;
    nsCOMPtr<nsIPropertyBag2> bag = do_QueryInterface(object);
    if (!bag) return;
    nsString id, uri;
    uint32_t priority = 0, plain = 0;
    if (NS_FAILED(bag->GetPropertyAsAString(NS_LITERAL_STRING("id"), id)) || NS_FAILED(bag->GetPropertyAsAString(NS_LITERAL_STRING("uri"), uri)) ||
        NS_FAILED(bag->GetPropertyAsUint32(NS_LITERAL_STRING("priorityMaxWaitInMs"), &priority)) ||
        NS_FAILED(bag->GetPropertyAsUint32(NS_LITERAL_STRING("maxWaitInMs"), &plain))) {
      return;
    }
    if (!mLocal) return;
    nsCOMPtr<nsIIndexkeeperWaitRunnable> runnable;
    // Fails, for example, for a URI under no known mount point. Nothing is stored and no Created
    // is sent.
    if (NS_FAILED(mLocal->CreateWaitRunnable(uri, priority, plain, getter_AddRefs(runnable))) || !runnable) return;
    {
      MutexAutoLock lock(mLock);
      // Stored before Created is announced, so a Wait sent in response finds the runnable.
      mDealed[Key(id)] = runnable;
    }
    NotifyObservers(kTopicCreated, id);
    return;
  }
  if (std::strcmp(aTopic, kTopicWait) == 0) {
    nsCOMPtr<nsIIndexkeeperWaitRunnable> runnable = GetDealedRunnable(Key(aData));
    // An unknown id gets no Waited, and the sender's wait ends at its own timeout.
    if (!runnable) return;
    // Run may block until its limits pass, so it goes to a pool thread and leaves the observing
    // thread free for other messages.
    nsCOMPtr<nsIEventTarget> pool = do_GetService("@talvo/talvothreadpool;1");
    if (!pool) return;
    (void)talvo::threads::DispatchMethod<talvo::threads::kHoldStrong>(
        pool, NS_DISPATCH_NORMAL, RefPtr<nsIndexkeeperWaitManager>(this), &nsIndexkeeperWaitManager::AsyncWait,
        nsString(aData), runnable);
  }
}

void nsIndexkeeperWaitManager::ObserveForwarding(const char* aTopic, const nsAString& aData) {
  const bool created = std::strcmp(aTopic, kTopicCreated) == 0;
  const bool waited = std::strcmp(aTopic, kTopicWaited) == 0;
  if (!created && !waited) return;
  // Called before the lock is taken, since GetMainRunnable locks mLock itself. The reference is
  // also declared before the lock, so if it is the last one, the destructor's
  // UnregisterMainRunnable can lock too.
  RefPtr<nsIndexkeeperWaitMainRunnable> runnable = GetMainRunnable(Key(aData));
  if (!runnable) return;
  MutexAutoLock lock(mLock);
  if (created) runnable->mCreated = true;
  if (waited) runnable->mWaited = true;
  // One condition variable serves all callers that are creating or waiting, so all are woken and
  // each tests its own flag again.
  mCondVar.NotifyAll();
}

nsresult nsIndexkeeperWaitManager::AsyncWait(const nsAString& aId, nsIIndexkeeperWaitRunnable* aRunnable) {
  // The result is ignored so that Waited goes out even after a failed run; the other process would
  // otherwise sit out its full timeout.
  if (aRunnable) (void)aRunnable->Run();
  NotifyObservers(kTopicWaited, aId);
  nsCOMPtr<nsIIndexkeeperWaitRunnable> dropped;  // released after the lock
  MutexAutoLock lock(mLock);
  auto it = mDealed.find(Key(aId));
  // A Delete that arrived during the run may already have removed the entry.
  if (it != mDealed.end()) {
    dropped = it->second.forget();
    mDealed.erase(it);
  }
  return NS_OK;
}

void nsIndexkeeperWaitManager::MainRunnableWait(nsIndexkeeperWaitMainRunnable* aRunnable) {
  // Must precede the lock, because a direct notification could come back into Observe.
  NotifyObservers(kTopicWait, aRunnable->Id());
  MutexAutoLock lock(mLock);
  const uint64_t deadline = NS_DeadlineAfterMs(NS_ClockNowMs(), aRunnable->mTimeoutMs);
  // The flag is set under the same mutex, so a Waited that arrives between the sending and the
  // lock ends the loop at once. The flag also guards against wakeups meant for other runnables.
  while (!aRunnable->mWaited && mCondVar.WaitUntilMs(deadline) != NS_ERROR_NET_TIMEOUT) {
  }
}

void nsIndexkeeperWaitManager::UnregisterMainRunnable(const nsAString& aId) {
  {
    MutexAutoLock lock(mLock);
    mMain.erase(Key(aId));
  }
  // Sent for each runnable that goes, run or not, so that the indexer's process does not keep an
  // unrun wait and its marker.
  NotifyObservers(kTopicDelete, aId);
}

already_AddRefed<nsIIndexkeeperWaitRunnable> nsIndexkeeperWaitManager::GetDealedRunnable(const std::u16string& aId) {
  MutexAutoLock lock(mLock);
  auto it = mDealed.find(aId);
  // Copies the reference and leaves the map's own in place; the entry goes only with Delete or at
  // the end of AsyncWait.
  nsCOMPtr<nsIIndexkeeperWaitRunnable> found = it == mDealed.end() ? nullptr : it->second;
  return found.forget();
}

already_AddRefed<nsIndexkeeperWaitMainRunnable> nsIndexkeeperWaitManager::GetMainRunnable(const std::u16string& aId) {
  // Declared outside the locked block, so that giving up what may be the last reference does not
  // happen under mLock.
  nsCOMPtr<nsIIndexkeeperWaitRunnable> found;
  {
    MutexAutoLock lock(mLock);
    auto it = mMain.find(aId);
    if (it == mMain.end()) return nullptr;
    // Yields null when the runnable is already being destroyed but has not yet been unregistered;
    // callers must test for it.
    found = do_QueryReferent(it->second);
  }
  // Only forwarding runnables are entered in mMain.
  RefPtr<nsIndexkeeperWaitMainRunnable> runnable = static_cast<nsIndexkeeperWaitMainRunnable*>(found.get());
  return runnable.forget();
}

void nsIndexkeeperWaitManager::NotifyObservers(const char* aTopic, const nsAString& aData) {
  // Observers are notified on the main thread only. From another thread this returns once the
  // message is queued, with both strings copied because the caller's may be gone by then.
  if (NS_IsMainThread()) {
    (void)NotifyObserversNow(nsDependentCString(aTopic), aData);
    return;
  }
  (void)talvo::threads::DispatchMethodToMainThread<talvo::threads::kHoldStrong>(
      NS_DISPATCH_NORMAL, RefPtr<nsIndexkeeperWaitManager>(this), &nsIndexkeeperWaitManager::NotifyObserversNow,
      nsCString(aTopic), nsString(aData));
}

nsresult nsIndexkeeperWaitManager::NotifyObserversNow(const nsACString& aTopic, const nsAString& aData) {
  // Without the service the message is dropped, and a sender waiting for an answer relies on its
  // timeout.
  nsCOMPtr<nsIObserverService> ipc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
  if (!ipc) return NS_OK;
  // The local copies provide the null-terminated buffers that NotifyObservers takes.
  const nsCString topic(aTopic);
  const nsString data(aData);
  (void)ipc->NotifyObservers(nullptr, topic.get(), data.get());
  return NS_OK;
}

// ---- The forwarded wait --------------------------------------------------------------------

NS_IMPL_THREADSAFE_WEAK_ISUPPORTS(nsIndexkeeperWaitMainRunnable, nsIIndexkeeperWaitRunnable, nsIRunnable)

nsIndexkeeperWaitMainRunnable::~nsIndexkeeperWaitMainRunnable() {
  // The manager is held weakly, so a runnable may outlive it; then there is no map entry to erase
  // and nobody to send Delete.
  nsCOMPtr<nsIIndexkeeperWaitManager> manager = do_QueryReferent(mManager);
  if (manager) static_cast<nsIndexkeeperWaitManager*>(manager.get())->UnregisterMainRunnable(mId);
}

NS_IMETHODIMP nsIndexkeeperWaitMainRunnable::Run() {
  nsCOMPtr<nsIIndexkeeperWaitManager> manager = do_QueryReferent(mManager);
  // Without a manager the run succeeds at once without waiting, unlike the local wait, which
  // answers an error.
  if (!manager) return NS_OK;
  static_cast<nsIndexkeeperWaitManager*>(manager.get())->MainRunnableWait(this);
  return NS_OK;
}
