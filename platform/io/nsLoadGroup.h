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
#include "nsWeakReferentCount.h"

// Holds its requests strongly until they are removed or the group is cancelled; the group
// observer hears of each addition and removal. mMutex guards the request list and the
// observer; requests and the observer are always called with it released, since they call
// back into the group (a request removes itself when cancelled). Documents hold their group
// weakly, so the group hands out weak references. Any thread.
class nsLoadGroup final : public nsILoadGroup, public nsISupportsWeakReference {
 public:
  NS_DECL_WEAK_REFERENT_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_DECL_NSILOADGROUP
  NS_DECL_NSISUPPORTSWEAKREFERENCE

  nsLoadGroup() = default;

 private:
  ~nsLoadGroup() override = default;
  std::vector<nsCOMPtr<nsIRequest>> Snapshot();

  nsWeakReferentCount mRefCnt;

  std::mutex mMutex;
  std::vector<nsCOMPtr<nsIRequest>> mRequests;
  nsCOMPtr<nsIRequestObserver> mObserver;
  nsCOMPtr<nsILoadGroup> mParent;
  nsLoadFlags mLoadFlags = LOAD_NORMAL;
  nsresult mStatus = NS_OK;
};

#endif
