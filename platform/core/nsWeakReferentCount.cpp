// The weak-referent count and its weak reference.
#include "nsWeakReferentCount.h"

NS_IMPL_ISUPPORTS(nsWeakReferentHandle, nsIWeakReference)

nsrefcnt nsWeakReferentCount::Release() {
  nsrefcnt count = --mRefCnt;
  if (count != 0) return count;
  // From here no weak reference can revive the owner: TryAddRef sees 0 and refuses.
  RefPtr<nsWeakReferentHandle> weak;
  {
    std::lock_guard<std::mutex> lock(mWeakLock);
    weak = mWeakReference;
  }
  if (weak) weak->Clear();
  // Steadies the count for the owner's destructor, which may add and drop references itself.
  mRefCnt = 1;
  return 0;
}

bool nsWeakReferentCount::TryAddRef() {
  nsrefcnt count = mRefCnt.load();
  while (count != 0) {
    if (mRefCnt.compare_exchange_weak(count, count + 1)) return true;
  }
  return false;
}

nsresult nsWeakReferentCount::GetWeakReference(nsISupports* aOwner, nsIWeakReference** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mWeakLock);
  if (!mWeakReference) mWeakReference = new nsWeakReferentHandle(this, aOwner);
  NS_ADDREF(*aResult = mWeakReference);
  return NS_OK;
}

void nsWeakReferentHandle::Clear() {
  std::lock_guard<std::mutex> lock(mLock);
  mCount = nullptr;
}

NS_IMETHODIMP nsWeakReferentHandle::QueryReferent(REFNSIID aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mCount || !mCount->TryAddRef()) return NS_ERROR_NULL_POINTER;
  }
  // The reference TryAddRef took keeps the owner alive through the query.
  nsresult rv = mOwner->QueryInterface(aIID, aResult);
  mOwner->Release();
  return rv;
}
