// The local wait runnable: one wait until the index has dealt with one path of one database.
#ifndef nsIndexkeeperWaitDealed_h
#define nsIndexkeeperWaitDealed_h

#include <atomic>

#include "nsCOMPtr.h"
#include "nsIActionRequestManager.h"
#include "nsIIndexkeeperWaitRunnable.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

// Made by the index manager together with its wait marker; run at most once, on a pool thread,
// by its caller (the wait manager or the application service). The marker in the request map
// holds mMarker, never this object: a caller that drops the wait unrun must be able to destroy
// it, and the destructor then takes the marker out, so no dead marker blocks later waits of the
// path. The manager is held weakly; a run after it is gone answers the lookup's failure.
class nsIndexkeeperWaitDealed final : public nsIIndexkeeperWaitRunnable, public nsIActionRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIRUNNABLE
  NS_DECL_NSIACTIONRUNNABLE

  nsIndexkeeperWaitDealed(const nsAString& aMountPoint, const nsAString& aPath, uint32_t aPriorityMaxWaitInMs,
                          uint32_t aMaxWaitInMs, nsIWeakReference* aManager);

  // What the request map's marker refers to; compared by address.
  nsIActionRunnable* Marker() const { return mMarker; }
  bool Ran() const { return mRan; }

 private:
  ~nsIndexkeeperWaitDealed();

  std::atomic<bool> mRan{false};
  nsString mMountPoint;
  nsString mPath;
  uint32_t mPriorityMaxWaitInMs;
  uint32_t mMaxWaitInMs;
  nsCOMPtr<nsIWeakReference> mManager;
  nsCOMPtr<nsIActionRunnable> mMarker;
};

#endif
