// The load group.
#include "nsLoadGroup.h"

#include <algorithm>

#include "nsSimpleEnumerator.h"

NS_IMPL_QUERY_INTERFACE(nsLoadGroup, nsILoadGroup, nsIRequest, nsISupportsWeakReference)
NS_IMPL_WEAK_REFERENT(nsLoadGroup, nsILoadGroup, mRefCnt)

std::vector<nsCOMPtr<nsIRequest>> nsLoadGroup::Snapshot() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mRequests;
}

NS_IMETHODIMP nsLoadGroup::GetName(nsACString& aName) {
  aName.AssignLiteral("load-group");
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::IsPending(bool* aPending) {
  if (!aPending) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mMutex);
  *aPending = !mRequests.empty();
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::GetStatus(nsresult* aStatus) {
  if (!aStatus) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mMutex);
  *aStatus = mStatus;
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::Cancel(nsresult aStatus) {
  if (NS_SUCCEEDED(aStatus)) aStatus = NS_BINDING_ABORTED;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStatus = aStatus;
  }
  // Each request leaves the group before it is cancelled, so one that removes itself while
  // cancelling finds itself gone, and one that does not is not kept for ever.
  for (const nsCOMPtr<nsIRequest>& request : Snapshot()) {
    RemoveRequest(request, nullptr, aStatus);
    request->Cancel(aStatus);
  }
  std::lock_guard<std::mutex> lock(mMutex);
  mStatus = NS_OK;
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::Suspend() {
  for (const nsCOMPtr<nsIRequest>& request : Snapshot()) request->Suspend();
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::Resume() {
  for (const nsCOMPtr<nsIRequest>& request : Snapshot()) request->Resume();
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  if (!aLoadGroup) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mMutex);
  nsCOMPtr<nsILoadGroup> parent = mParent;
  parent.forget(aLoadGroup);
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::SetLoadGroup(nsILoadGroup* aLoadGroup) {
  if (aLoadGroup == this) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mMutex);
  mParent = aLoadGroup;
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::GetLoadFlags(nsLoadFlags* aLoadFlags) {
  if (!aLoadFlags) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mMutex);
  *aLoadFlags = mLoadFlags;
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::SetLoadFlags(nsLoadFlags aLoadFlags) {
  std::lock_guard<std::mutex> lock(mMutex);
  mLoadFlags = aLoadFlags;
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::GetGroupObserver(nsIRequestObserver** aObserver) {
  if (!aObserver) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mMutex);
  nsCOMPtr<nsIRequestObserver> observer = mObserver;
  observer.forget(aObserver);
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::SetGroupObserver(nsIRequestObserver* aObserver) {
  std::lock_guard<std::mutex> lock(mMutex);
  mObserver = aObserver;
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::AddRequest(nsIRequest* aRequest, nsISupports* aContext) {
  if (!aRequest) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIRequestObserver> observer;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const nsCOMPtr<nsIRequest>& request : mRequests) {
      if (SameCOMIdentity(request, aRequest)) return NS_ERROR_ILLEGAL_VALUE;
    }
    mRequests.emplace_back(aRequest);
    observer = mObserver;
  }
  if (observer) observer->OnStartRequest(aRequest, aContext);
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::RemoveRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  if (!aRequest) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIRequest> removed;
  nsCOMPtr<nsIRequestObserver> observer;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::find_if(mRequests.begin(), mRequests.end(),
                           [&](const nsCOMPtr<nsIRequest>& aEntry) { return SameCOMIdentity(aEntry, aRequest); });
    if (it == mRequests.end()) return NS_ERROR_FAILURE;
    removed = std::move(*it);
    mRequests.erase(it);
    observer = mObserver;
  }
  if (observer) observer->OnStopRequest(aRequest, aContext, aStatus);
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::GetRequests(nsISimpleEnumerator** aRequests) {
  if (!aRequests) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsISimpleEnumerator> enumerator = NS_NewSimpleEnumerator(Snapshot());
  enumerator.forget(aRequests);
  return NS_OK;
}

NS_IMETHODIMP nsLoadGroup::GetActiveCount(uint32_t* aCount) {
  if (!aCount) return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> lock(mMutex);
  *aCount = uint32_t(mRequests.size());
  return NS_OK;
}
