// The reference count of an object whose weak reference is resolved on any thread.
#ifndef nsWeakReferentCount_h
#define nsWeakReferentCount_h

#include <atomic>
#include <mutex>

#include "RefPtr.h"
#include "nsISupports.h"
#include "nsIWeakReference.h"

class nsWeakReferentCount;

// The weak reference an nsWeakReferentCount hands out: QueryReferent succeeds only while the
// owner lives, also while its last reference is being released on another thread at that
// moment. Any thread.
class nsWeakReferentHandle final : public nsIWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIWEAKREFERENCE
  size_t SizeOfOnlyThis(size_t (*aMallocSizeOf)(const void*)) override { return aMallocSizeOf(this); }

  nsWeakReferentHandle(nsWeakReferentCount* aCount, nsISupports* aOwner) : mCount(aCount), mOwner(aOwner) {}
  // Called by the owner's last Release; later QueryReferent calls fail.
  void Clear();

 private:
  ~nsWeakReferentHandle() = default;

  std::mutex mLock;  // guards mCount
  nsWeakReferentCount* mCount;
  nsISupports* mOwner;
};

// An owner keeps one of these as a member in place of its own count, and forwards AddRef,
// Release and GetWeakReference to it (NS_IMPL_WEAK_REFERENT writes the three). A weak reference
// revives the owner only from a count above zero, so once the last Release has begun, no
// QueryReferent on another thread can hand out the object being destroyed.
class nsWeakReferentCount {
 public:
  nsrefcnt AddRef() { return ++mRefCnt; }
  // The count left; at 0 the weak reference has been cleared and the owner must delete itself.
  nsrefcnt Release();
  // Adds a reference unless the count already reached zero (the owner is being destroyed).
  bool TryAddRef();
  // aOwner is the owner's canonical nsISupports, through which QueryReferent answers.
  nsresult GetWeakReference(nsISupports* aOwner, nsIWeakReference** aResult);

 private:
  std::atomic<nsrefcnt> mRefCnt{0};
  std::mutex mWeakLock;  // guards mWeakReference
  RefPtr<nsWeakReferentHandle> mWeakReference;
};

// In place of NS_DECL_ISUPPORTS in an owner's class: the count is the nsWeakReferentCount member.
#define NS_DECL_WEAK_REFERENT_ISUPPORTS                                                  \
 public:                                                                                 \
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override;                \
  NS_IMETHOD_(MozExternalRefCountType) AddRef() override;                                \
  NS_IMETHOD_(MozExternalRefCountType) Release() override;

// AddRef, Release and GetWeakReference of _class through its nsWeakReferentCount _count;
// _primary is the interface that stands for the object's identity.
#define NS_IMPL_WEAK_REFERENT(_class, _primary, _count)                                  \
  NS_IMETHODIMP_(MozExternalRefCountType) _class::AddRef() { return _count.AddRef(); }    \
  NS_IMETHODIMP_(MozExternalRefCountType) _class::Release() {                            \
    nsrefcnt count = _count.Release();                                                   \
    if (count == 0) delete this;                                                         \
    return count;                                                                        \
  }                                                                                      \
  NS_IMETHODIMP _class::GetWeakReference(nsIWeakReference** aResult) {                   \
    return _count.GetWeakReference(static_cast<_primary*>(this), aResult);               \
  }

#endif
