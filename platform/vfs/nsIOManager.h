// The IO manager "@talvo/io/iomanager;1": the mount table, path resolution and listings.
#ifndef nsIOManager_h
#define nsIOManager_h

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Mutex.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIIOManager.h"
#include "nsIIOProvider.h"
#include "nsIObserver.h"
#include "nsIOProviderBase.h"
#include "nsIOUtils.h"
#include "nsIPropertyBag2.h"
#include "nsIWeakReference.h"
#include "nsWeakReferentCount.h"

// One record of a mount-point publisher, as read.
struct nsIOMountRecord {
  nsString mMountPoint;
  nsCString mContractID;
  nsCString mBaseURI;
  nsCString mTempURI;
  nsCString mDbName;
  int32_t mPriority = 0;
  uint32_t mFlags = 0;
  nsCOMPtr<nsIPropertyBag2> mBag;

  // Whether two records would mount the same thing (the provider can be kept).
  bool SameAs(const nsIOMountRecord& aOther) const;
};

// One mounted provider and the record it came from.
struct nsIOMount {
  nsIOMountRecord mRecord;
  nsCOMPtr<nsIIOProvider> mProvider;
  nsCOMPtr<nsIOProviderBase> mBase;  // set for this layer's own providers
  size_t mOrder = 0;                 // position among the records, for stable ordering
};

// An immutable snapshot of the mounts, the longest mount points first, then by priority
// (higher first), then in record order. Readers hold the snapshot they started with.
class nsIOMountTable final : public nsIORefCounted<nsIOMountTable> {
 public:
  std::vector<nsIOMount> mMounts;
};

// The IO manager (see nsIIOManager.h). A service; any thread. mLock guards the table pointer,
// the listeners and the records of each publisher; it is never held while a provider, a
// publisher or a listener is called. Refreshes run concurrently without a lock between them:
// each takes a ticket when it starts, and a refresh installs its table only when no refresh
// that started later already did. The manager hands out a thread-safe weak reference (its
// listeners' owners keep weak references to it).
class nsIOManager final : public nsIIOManager, public nsIObserver, public nsISupportsWeakReference {
 public:
  NS_DECL_WEAK_REFERENT_ISUPPORTS
  NS_DECL_NSIIOMANAGER
  NS_DECL_NSIOBSERVER
  NS_DECL_NSISUPPORTSWEAKREFERENCE

  nsIOManager();
  // Registers for "xpcom-shutdown", when the manager drops its providers and listeners.
  nsresult Init();

 private:
  ~nsIOManager();

  struct Listener {
    nsCOMPtr<nsIIOManagerListener> mStrong;
    nsCOMPtr<nsIWeakReference> mWeak;
    nsISupports* mIdentity = nullptr;  // compared only, never called
  };

  RefPtr<const nsIOMountTable> Table();
  nsresult Resolve(const nsString& aPath, uint32_t aFlags, uint16_t aMode, nsIIOEntry** aResult);
  nsresult EntryOfMount(const nsIOMount& aMount, const nsString& aRelative, uint32_t aFlags, uint16_t aMode,
                        nsIIOEntry** aResult);
  nsresult List(const nsAString& aPath, uint16_t aMode, bool aWithEntries, std::vector<nsIOChild>* aOut);
  nsresult ListAs(const nsAString& aPath, uint16_t aMode, bool aEntries, std::vector<nsCOMPtr<nsISupports>>* aItems);
  // Reads one publisher's records; false when it failed (its code in *aRv).
  bool ReadPublisher(const nsACString& aContractID, std::vector<nsIOMountRecord>* aRecords, nsresult* aRv);
  // Makes and mounts a provider for a record.
  nsresult MountRecord(const nsIOMountRecord& aRecord, nsIOMount* aMount);
  void NotifyListeners(const std::vector<Listener>& aListeners);

  nsWeakReferentCount mRefCnt;

  Mutex mLock;  // guards the fields below
  RefPtr<const nsIOMountTable> mTable;
  uint64_t mInstalledTicket = 0;
  std::unordered_map<std::string, std::vector<nsIOMountRecord>> mPublisherRecords;
  std::vector<Listener> mListeners;
  bool mShutdown = false;

  std::atomic<uint64_t> mTickets{0};
};

#endif
