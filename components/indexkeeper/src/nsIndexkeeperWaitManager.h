// The wait manager: local waits in the indexer's process, forwarded waits elsewhere.
#ifndef nsIndexkeeperWaitManager_h
#define nsIndexkeeperWaitManager_h

#include <atomic>
#include <string>
#include <unordered_map>

#include "CondVar.h"
#include "Mutex.h"
#include "nsCOMPtr.h"
#include "nsIIndexkeeperManager.h"
#include "nsIIndexkeeperWaitManager.h"
#include "nsIIndexkeeperWaitRunnable.h"
#include "nsIObserver.h"
#include "nsIWeakReference.h"
#include "nsThreadSafeSupportsWeakReference.h"

class nsIndexkeeperWaitMainRunnable;

// The module's singleton "@talvo/indexkeeprwaitmanager;1", made at "app-startup" in every process.
//
// Local (IPC pref off, or the indexer's process of type 2): CreateWaitRunnable is the index
// manager's. The indexer's process also serves the forwarding processes: "…Create" makes a local
// wait kept under the caller's id and answers "…Created", "…Wait" runs it on the pool and answers
// "…Waited", "…Delete" forgets it. A forwarding process (pref on, not type 2) hands out
// nsIndexkeeperWaitMainRunnable objects, which drive that exchange and block on mCondVar.
//
// Notifications are sent on the main thread only (other threads post the sending). Observe runs
// on the main thread. mLock guards both maps and the flags of every forwarded runnable; mCondVar
// is notified (all waiters) when a flag is set. Ids are "pid × 2^32 + counter" in decimal, so
// that the answers meant for another forwarding process never match one of ours.
class nsIndexkeeperWaitManager final : public nsThreadSafeSupportsWeakReference,
                                       public nsIIndexkeeperWaitManager,
                                       public nsIObserver {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIINDEXKEEPERWAITMANAGER
  NS_DECL_NSIOBSERVER

  nsIndexkeeperWaitManager() = default;

  // Run once by the singleton getter; a failure leaves the service uncreated.
  nsresult Init();

  // Sends aTopic with aData through the IPC observer service, on the main thread (posted there
  // from any other thread, without waiting). Failures are dropped: the waits end by their limits.
  void NotifyObservers(const char* aTopic, const nsAString& aData);
  // Pool thread of the indexer's process: runs the wait, answers "…Waited", forgets the id.
  nsresult AsyncWait(const nsAString& aId, nsIIndexkeeperWaitRunnable* aRunnable);
  // A forwarding runnable's Run: sends "…Wait" and blocks until "…Waited" or its timeout.
  void MainRunnableWait(nsIndexkeeperWaitMainRunnable* aRunnable);
  // A forwarding runnable's destruction: forgets its id and sends "…Delete".
  void UnregisterMainRunnable(const nsAString& aId);

  bool IsForwarding() const { return mForwarding; }

 private:
  ~nsIndexkeeperWaitManager() override = default;

  nsresult NotifyObserversNow(const nsACString& aTopic, const nsAString& aData);
  void ObserveIndexer(const char* aTopic, const nsAString& aData);
  void ObserveForwarding(const char* aTopic, const nsAString& aData);
  // Under mLock: the local wait or the live forwarding runnable of aId.
  already_AddRefed<nsIIndexkeeperWaitRunnable> GetDealedRunnable(const std::u16string& aId);
  already_AddRefed<nsIndexkeeperWaitMainRunnable> GetMainRunnable(const std::u16string& aId);

  bool mRemote = false;
  bool mForwarding = false;
  nsCOMPtr<nsIIndexkeeperManager> mLocal;
  Mutex mLock{"nsIndexkeeperWaitManager.mLock"};
  CondVar mCondVar{mLock, "nsIndexkeeperWaitManager.mCondVar"};
  std::unordered_map<std::u16string, nsCOMPtr<nsIIndexkeeperWaitRunnable>> mDealed;
  std::unordered_map<std::u16string, nsCOMPtr<nsIWeakReference>> mMain;
  std::atomic<uint32_t> mNextId{0};
};

// A forwarded wait, made by a forwarding wait manager's CreateWaitRunnable; run on a pool thread.
// created and waited are written and read under the manager's mLock. Its timeout is the sum of
// the two limits, in 64 bits (it cannot wrap).
class nsIndexkeeperWaitMainRunnable final : public nsThreadSafeSupportsWeakReference,
                                            public nsIIndexkeeperWaitRunnable {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIRUNNABLE

  nsIndexkeeperWaitMainRunnable(nsIWeakReference* aManager, const nsAString& aId, uint64_t aTimeoutMs)
      : mManager(aManager), mId(aId), mTimeoutMs(aTimeoutMs) {}

  const nsString& Id() const { return mId; }

 private:
  friend class nsIndexkeeperWaitManager;
  ~nsIndexkeeperWaitMainRunnable() override;

  nsCOMPtr<nsIWeakReference> mManager;
  nsString mId;
  uint64_t mTimeoutMs;
  bool mCreated = false;
  bool mWaited = false;
};

#endif
