// "@talvo/network/load-group;1": the requests of one document or window.
#ifndef nsLoadGroup_h
#define nsLoadGroup_h

#include <mutex>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsILoadGroup.h"
#include "nsIRequestObserver.h"
#include "nsIWeakReference.h"

class nsLoadGroupWeakReference;

// Holds its requests strongly until they are removed or the group is cancelled; the group
// observer hears of each addition and removal. mMutex guards the request list and the
// observer; requests and the observer are always called with it released, since they call
// back into the group (a request removes itself when cancelled). Documents hold their group
// weakly, so the group hands out weak references. Any thread.
class nsLoadGroup final : public nsILoadGroup, public nsISupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_DECL_NSILOADGROUP
  NS_DECL_NSISUPPORTSWEAKREFERENCE

  nsLoadGroup() = default;
  // Adds a reference unless the count already reached zero (the group is being destroyed).
  bool TryAddRef();

 private:
  ~nsLoadGroup() override = default;
  std::vector<nsCOMPtr<nsIRequest>> Snapshot();

  std::mutex mWeakLock;  // guards mWeakReference
  RefPtr<nsLoadGroupWeakReference> mWeakReference;

  std::mutex mMutex;
  std::vector<nsCOMPtr<nsIRequest>> mRequests;
  nsCOMPtr<nsIRequestObserver> mObserver;
  nsCOMPtr<nsILoadGroup> mParent;
  nsLoadFlags mLoadFlags = LOAD_NORMAL;
  nsresult mStatus = NS_OK;
};

// The group's weak reference: QueryReferent succeeds only while the group lives, also while its
// last reference is being released on another thread. Any thread.
class nsLoadGroupWeakReference final : public nsIWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIWEAKREFERENCE
  size_t SizeOfOnlyThis(size_t (*aMallocSizeOf)(const void*)) override { return aMallocSizeOf(this); }

  explicit nsLoadGroupWeakReference(nsLoadGroup* aReferent) : mReferent(aReferent) {}
  void Clear();

 private:
  ~nsLoadGroupWeakReference() = default;

  std::mutex mLock;  // guards mReferent
  nsLoadGroup* mReferent;
};

#endif
