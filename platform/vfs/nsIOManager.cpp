// The IO manager: reading mount points, resolving IO paths and listing folders.
#include "nsIOManager.h"

#include <algorithm>
#include <unordered_set>

#include "nsArray.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIFile.h"
#include "nsIIOEntry.h"
#include "nsIIOMountPointsProviders.h"
#include "nsIIOTransaction.h"
#include "nsIObserverService.h"
#include "nsIOEntries.h"
#include "nsIOFileProvider.h"
#include "nsMemory.h"
#include "nsIOTransactionService.h"
#include "nsIProperty.h"
#include "nsISupportsPrimitives.h"
#include "nsSimpleEnumerator.h"
#include "nsThreadUtils.h"
#include "nsVFSCID.h"
#include "nsWeakReferenceUtils.h"

NS_IMPL_QUERY_INTERFACE(nsIOManager, nsIIOManager, nsIObserver, nsISupportsWeakReference)
NS_IMPL_WEAK_REFERENT(nsIOManager, nsIIOManager, mRefCnt)

// ---- records ------------------------------------------------------------------------------------

bool nsIOMountRecord::SameAs(const nsIOMountRecord& aOther) const {
  return mMountPoint.Equals(aOther.mMountPoint) && mContractID.Equals(aOther.mContractID) &&
         mBaseURI.Equals(aOther.mBaseURI) && mTempURI.Equals(aOther.mTempURI) && mDbName.Equals(aOther.mDbName) &&
         mPriority == aOther.mPriority && mFlags == aOther.mFlags;
}

namespace {

nsresult ParseRecord(nsIPropertyBag2* aBag, nsIOMountRecord* aRecord) {
  nsIOMountRecord record;
  nsString mountPoint;
  if (NS_FAILED(aBag->GetPropertyAsAString(NS_LITERAL_STRING(NS_IO_RECORD_MOUNT_POINT), mountPoint)) ||
      NS_FAILED(NS_IONormalizePath(mountPoint, true, &record.mMountPoint)) || record.mMountPoint.Last() != u'/') {
    return VFS_FAIL("a mount-point record without a valid mount point: " + NS_IOToUTF8(mountPoint),
                    NS_ERROR_FILE_UNRECOGNIZED_PATH);
  }
  if (NS_FAILED(aBag->GetPropertyAsACString(NS_LITERAL_STRING(NS_IO_RECORD_CONTRACT_ID), record.mContractID)) ||
      record.mContractID.IsEmpty()) {
    return VFS_FAIL("the mount point " + NS_IOToUTF8(record.mMountPoint) + " names no provider", NS_ERROR_INVALID_ARG);
  }
  if (NS_FAILED(aBag->GetPropertyAsAUTF8String(NS_LITERAL_STRING(NS_IO_RECORD_BASE_URI), record.mBaseURI)) ||
      record.mBaseURI.IsEmpty()) {
    return VFS_FAIL("the mount point " + NS_IOToUTF8(record.mMountPoint) + " has no base URI", NS_ERROR_INVALID_ARG);
  }
  if (NS_FAILED(aBag->GetPropertyAsAUTF8String(NS_LITERAL_STRING(NS_IO_RECORD_TEMPORARY_DIRECTORY), record.mTempURI))) {
    record.mTempURI.Truncate();
  }
  if (NS_FAILED(aBag->GetPropertyAsACString(NS_LITERAL_STRING(NS_IO_RECORD_METADATA_DB), record.mDbName))) {
    record.mDbName.Truncate();
  }
  if (NS_FAILED(aBag->GetPropertyAsInt32(NS_LITERAL_STRING(NS_IO_RECORD_PRIORITY), &record.mPriority))) {
    record.mPriority = 0;
  }
  record.mFlags = NS_IORecordFlags(aBag);
  record.mBag = aBag;
  *aRecord = std::move(record);
  return NS_OK;
}

bool MountOrder(const nsIOMount& aLeft, const nsIOMount& aRight) {
  uint32_t l = aLeft.mRecord.mMountPoint.Length(), r = aRight.mRecord.mMountPoint.Length();
  if (l != r) return l > r;
  if (aLeft.mRecord.mPriority != aRight.mRecord.mPriority) return aLeft.mRecord.mPriority > aRight.mRecord.mPriority;
  return aLeft.mOrder < aRight.mOrder;
}

// The path relative to a mount point, when the mount covers it: the mount point begins the
// path, or the path is the mount point without its final "/".
bool RelativeTo(const nsString& aPath, const nsString& aMountPoint, nsString* aRelative) {
  if (StringBeginsWith(static_cast<const nsAString&>(aPath), static_cast<const nsAString&>(aMountPoint))) {
    aRelative->Assign(Substring(aPath, aMountPoint.Length()));
    return true;
  }
  if (aPath.Length() + 1 == aMountPoint.Length() &&
      StringBeginsWith(static_cast<const nsAString&>(aMountPoint), static_cast<const nsAString&>(aPath))) {
    aRelative->Truncate();
    return true;
  }
  return false;
}

// Children of a foreign provider's folder, through its public listings.
nsresult ListForeign(nsIIOProvider* aProvider, const nsString& aFolder, bool aWithEntries, std::vector<nsIOChild>* aOut) {
  nsCOMPtr<nsISimpleEnumerator> items;
  nsresult rv = aWithEntries ? aProvider->GetChildEntriesEnum(aFolder, getter_AddRefs(items))
                             : aProvider->GetChildsEnum(aFolder, getter_AddRefs(items));
  if (NS_FAILED(rv)) return rv;
  bool more = false;
  while (NS_SUCCEEDED(items->HasMoreElements(&more)) && more) {
    if (aOut->size() >= kIOMaxListing) return NS_ERROR_FILE_TOO_BIG;
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(items->GetNext(getter_AddRefs(item)))) break;
    nsIOChild child;
    if (aWithEntries) {
      nsCOMPtr<nsIProperty> property = do_QueryInterface(item);
      nsCOMPtr<nsIVariant> value;
      if (!property || NS_FAILED(property->GetName(child.mName)) || NS_FAILED(property->GetValue(getter_AddRefs(value)))) {
        continue;
      }
      nsCOMPtr<nsISupports> held;
      if (value && NS_SUCCEEDED(value->GetAsISupports(getter_AddRefs(held)))) child.mEntry = do_QueryInterface(held);
      if (!child.mEntry) continue;
    } else {
      nsCOMPtr<nsISupportsString> name = do_QueryInterface(item);
      if (!name || NS_FAILED(name->GetData(child.mName))) continue;
    }
    aOut->push_back(std::move(child));
  }
  return NS_OK;
}

}  // namespace

// ---- life cycle ---------------------------------------------------------------------------------

nsIOManager::nsIOManager() : mLock("nsIOManager") {}

nsIOManager::~nsIOManager() = default;

nsresult nsIOManager::Init() {
  nsCOMPtr<nsIObserverService> observers = do_GetService("@talvo/observer-service;1");
  if (observers) observers->AddObserver(this, "xpcom-shutdown", true);
  return NS_OK;
}

NS_IMETHODIMP nsIOManager::Observe(nsISupports* aSubject, const char* aTopic, const char16_t* aData) {
  if (!aTopic || std::string_view(aTopic) != "xpcom-shutdown") return NS_OK;
  RefPtr<const nsIOMountTable> table;
  std::vector<Listener> listeners;
  {
    MutexAutoLock lock(mLock);
    mShutdown = true;
    table.swap(mTable);
    listeners.swap(mListeners);
    mPublisherRecords.clear();
  }
  // Released here, outside the lock: providers and listeners may be anybody's code.
  return NS_OK;
}

RefPtr<const nsIOMountTable> nsIOManager::Table() {
  MutexAutoLock lock(mLock);
  return mTable;
}

// ---- refresh ------------------------------------------------------------------------------------

bool nsIOManager::ReadPublisher(const nsACString& aContractID, std::vector<nsIOMountRecord>* aRecords, nsresult* aRv) {
  nsCString contract(aContractID);
  nsCOMPtr<nsIIOMountPointsProviders> publisher = do_GetService(contract.get(), aRv);
  if (!publisher) {
    if (NS_SUCCEEDED(*aRv)) *aRv = NS_ERROR_NO_INTERFACE;
    VFS_LOG("cannot get the mount points of " + std::string(contract.get()), *aRv);
    return false;
  }
  nsCOMPtr<nsIArray> array;
  *aRv = publisher->GetMountPoints(getter_AddRefs(array));
  if (NS_FAILED(*aRv) || !array) {
    if (NS_SUCCEEDED(*aRv)) *aRv = NS_ERROR_UNEXPECTED;
    VFS_LOG("the mount points of " + std::string(contract.get()) + " cannot be read", *aRv);
    return false;
  }
  uint32_t length = 0;
  array->GetLength(&length);
  for (uint32_t i = 0; i < length && i < kIOMaxListing; ++i) {
    nsCOMPtr<nsIPropertyBag2> bag;
    if (NS_FAILED(array->QueryElementAt(i, NS_GET_IID(nsIPropertyBag2), getter_AddRefs(bag))) || !bag) {
      VFS_LOG("a mount-point record of " + std::string(contract.get()) + " is not a property bag", NS_ERROR_INVALID_ARG);
      continue;
    }
    nsIOMountRecord record;
    if (NS_SUCCEEDED(ParseRecord(bag, &record))) aRecords->push_back(std::move(record));
  }
  return true;
}

nsresult nsIOManager::MountRecord(const nsIOMountRecord& aRecord, nsIOMount* aMount) {
  nsresult rv;
  nsCOMPtr<nsIIOProvider> provider = do_CreateInstance(aRecord.mContractID.get(), &rv);
  if (!provider) {
    return VFS_FAIL("no provider " + std::string(aRecord.mContractID.get()) + " for " +
                        NS_IOToUTF8(aRecord.mMountPoint),
                    NS_FAILED(rv) ? rv : NS_ERROR_NO_INTERFACE);
  }
  nsCOMPtr<nsIIOProvider2> recordMount = do_QueryInterface(provider);
  if (recordMount) {
    rv = recordMount->MountRecord(aRecord.mBag);
  } else {
    nsCOMPtr<nsIFile> tempDir;
    if (!aRecord.mTempURI.IsEmpty()) NS_IOFileFromURL(aRecord.mTempURI, getter_AddRefs(tempDir));
    rv = provider->Mount(tempDir, aRecord.mBaseURI, aRecord.mMountPoint, EmptyString(), aRecord.mFlags,
                         aRecord.mPriority);
  }
  if (NS_FAILED(rv)) return VFS_FAIL("cannot mount " + NS_IOToUTF8(aRecord.mMountPoint), rv);
  aMount->mRecord = aRecord;
  aMount->mProvider = provider;
  aMount->mBase = do_QueryInterface(provider);
  return NS_OK;
}

NS_IMETHODIMP nsIOManager::Refresh() {
  const uint64_t ticket = ++mTickets;
  RefPtr<const nsIOMountTable> previous;
  std::unordered_map<std::string, std::vector<nsIOMountRecord>> previousRecords;
  {
    MutexAutoLock lock(mLock);
    if (mShutdown) return NS_ERROR_ILLEGAL_DURING_SHUTDOWN;
    previous = mTable;
    previousRecords = mPublisherRecords;
  }

  nsresult firstFailure = NS_OK;
  std::unordered_map<std::string, std::vector<nsIOMountRecord>> records;
  std::vector<const nsIOMountRecord*> ordered;
  std::vector<std::string> publishers;
  nsCOMPtr<nsICategoryManager> categories = do_GetService("@talvo/categorymanager;1");
  nsCOMPtr<nsISimpleEnumerator> entries;
  if (categories) categories->EnumerateCategory(NS_IO_MOUNT_POINTS_CATEGORY, getter_AddRefs(entries));
  bool more = false;
  while (entries && NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(entries->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsISupportsCString> name = do_QueryInterface(item);
    nsCString entry;
    if (!name || NS_FAILED(name->GetData(entry))) continue;
    char* contract = nullptr;
    if (NS_FAILED(categories->GetCategoryEntry(NS_IO_MOUNT_POINTS_CATEGORY, entry.get(), &contract)) || !contract) {
      continue;
    }
    nsCString contractID(contract);
    NS_Free(contract);
    std::string key(entry.get(), entry.Length());
    std::vector<nsIOMountRecord> read;
    nsresult rv = NS_OK;
    if (!ReadPublisher(contractID, &read, &rv)) {
      // A publisher that failed keeps the mounts it had, rather than having them vanish.
      if (NS_SUCCEEDED(firstFailure)) firstFailure = rv;
      auto kept = previousRecords.find(key);
      if (kept != previousRecords.end()) read = kept->second;
    }
    records[key] = std::move(read);
    publishers.push_back(key);
  }
  for (const auto& key : publishers) {
    for (const auto& record : records[key]) ordered.push_back(&record);
  }

  // Providers whose record did not change are kept: their entries and indexes stay valid.
  RefPtr<nsIOMountTable> table = new nsIOMountTable();
  std::vector<bool> reused(previous ? previous->mMounts.size() : 0, false);
  for (size_t i = 0; i < ordered.size(); ++i) {
    const nsIOMountRecord& record = *ordered[i];
    nsIOMount mount;
    bool found = false;
    for (size_t j = 0; previous && j < previous->mMounts.size(); ++j) {
      if (!reused[j] && previous->mMounts[j].mRecord.SameAs(record)) {
        mount = previous->mMounts[j];
        mount.mRecord.mBag = record.mBag;
        reused[j] = found = true;
        break;
      }
    }
    if (!found && NS_FAILED(MountRecord(record, &mount))) continue;
    mount.mOrder = i;
    table->mMounts.push_back(std::move(mount));
  }
  std::stable_sort(table->mMounts.begin(), table->mMounts.end(), MountOrder);

  std::vector<Listener> listeners;
  {
    MutexAutoLock lock(mLock);
    if (mShutdown) return NS_ERROR_ILLEGAL_DURING_SHUTDOWN;
    // A refresh that started later has read newer mount points: its table stays.
    if (ticket > mInstalledTicket) {
      mInstalledTicket = ticket;
      mTable = table.get();
      mPublisherRecords = std::move(records);
    }
    listeners = mListeners;
  }
  previous = nullptr;
  NotifyListeners(listeners);
  return firstFailure;
}

void nsIOManager::NotifyListeners(const std::vector<Listener>& aListeners) {
  std::vector<nsIWeakReference*> dead;  // compared only
  for (const Listener& listener : aListeners) {
    nsCOMPtr<nsIIOManagerListener> target = listener.mStrong;
    if (!target && listener.mWeak) target = do_QueryReferent(listener.mWeak);
    if (!target) {
      dead.push_back(listener.mWeak);
      continue;
    }
    nsresult rv = target->OnChange(this);
    if (NS_FAILED(rv)) VFS_LOG("a listener failed to take a change of the mount points", rv);
  }
  if (dead.empty()) return;
  std::vector<Listener> gone;
  {
    MutexAutoLock lock(mLock);
    for (auto it = mListeners.begin(); it != mListeners.end();) {
      if (!it->mStrong && std::find(dead.begin(), dead.end(), it->mWeak.get()) != dead.end()) {
        gone.push_back(std::move(*it));
        it = mListeners.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The weak references of listeners that are gone are released here, without the lock.
}

NS_IMETHODIMP nsIOManager::AddListener(nsIIOManagerListener* aListener, bool aHoldWeak) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISupports> identity = do_QueryInterface(aListener);
  Listener listener;
  listener.mIdentity = identity;
  if (aHoldWeak) listener.mWeak = do_GetWeakReference(aListener);
  // A listener that cannot be held weakly is held strongly, as the observer service does.
  if (!listener.mWeak) listener.mStrong = aListener;
  // An entry with the same identity may belong to a weakly held listener that died, whose address
  // the new listener now occupies: its weak reference tells, asked without the lock.
  nsCOMPtr<nsIWeakReference> suspect;
  {
    MutexAutoLock lock(mLock);
    for (const auto& existing : mListeners) {
      if (existing.mIdentity != listener.mIdentity) continue;
      if (!existing.mWeak) return NS_OK;
      suspect = existing.mWeak;
      break;
    }
  }
  if (suspect) {
    nsCOMPtr<nsISupports> alive = do_QueryReferent(suspect);
    if (alive) return NS_OK;
  }
  bool catchUp = false;
  Listener dead;
  {
    MutexAutoLock lock(mLock);
    if (mShutdown) return NS_ERROR_ILLEGAL_DURING_SHUTDOWN;
    for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
      if (suspect && it->mWeak == suspect) {
        dead = std::move(*it);
        mListeners.erase(it);
        break;
      }
      if (it->mIdentity == listener.mIdentity) return NS_OK;
    }
    mListeners.push_back(listener);
    catchUp = mInstalledTicket > 0;
  }
  dead = Listener();  // released without the lock
  if (catchUp) {
    // Told on its own thread, after this call: a listener added after the mounts were read
    // learns them without being called back inside AddListener.
    RefPtr<nsIOManager> self = this;
    nsCOMPtr<nsIIOManagerListener> strong = listener.mStrong;
    nsCOMPtr<nsIWeakReference> weak = listener.mWeak;
    nsCOMPtr<nsIRunnable> tell = NS_NewRunnableFunction([self, strong, weak]() {
      nsCOMPtr<nsIIOManagerListener> target = strong;
      if (!target && weak) target = do_QueryReferent(weak);
      if (target) target->OnChange(self);
    });
    nsresult rv = NS_DispatchToCurrentThread(tell);
    if (NS_FAILED(rv)) VFS_LOG("cannot tell a new listener of the current mount points", rv);
  }
  return NS_OK;
}

NS_IMETHODIMP nsIOManager::RemoveListener(nsIIOManagerListener* aListener) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISupports> identity = do_QueryInterface(aListener);
  Listener removed;
  MutexAutoLock lock(mLock);
  for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
    if (it->mIdentity == identity.get()) {
      removed = std::move(*it);
      mListeners.erase(it);
      MutexAutoUnlock unlock(mLock);
      removed = Listener();  // released without the lock
      return NS_OK;
    }
  }
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsIOManager::GetProviders(nsIArray** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<const nsIOMountTable> table = Table();
  nsCOMPtr<nsIMutableArray> array = new nsArray();
  if (table) {
    for (const auto& mount : table->mMounts) array->AppendElement(mount.mProvider, false);
  }
  nsCOMPtr<nsIArray> result = array.get();
  result.forget(aResult);
  return NS_OK;
}

// ---- entries ------------------------------------------------------------------------------------

nsresult nsIOManager::EntryOfMount(const nsIOMount& aMount, const nsString& aRelative, uint32_t aFlags,
                                   uint16_t aMode, nsIIOEntry** aResult) {
  if (aMount.mBase) return aMount.mBase->MakeEntry(aRelative, aMode, aResult);
  return aMount.mProvider->ConstructEntry(aRelative, aFlags, nullptr, aMode, aResult);
}

nsresult nsIOManager::Resolve(const nsString& aPath, uint32_t aFlags, uint16_t aMode, nsIIOEntry** aResult) {
  RefPtr<const nsIOMountTable> table = Table();
  nsCOMPtr<nsIIOEntry> fallback;
  bool aboveMounts = false;
  nsString folder(aPath);
  if (folder.Last() != u'/') folder.Append(u'/');
  if (table) {
    for (const auto& mount : table->mMounts) {
      nsString relative;
      if (!RelativeTo(aPath, mount.mRecord.mMountPoint, &relative)) {
        if (mount.mRecord.mMountPoint.Length() > folder.Length() &&
            StringBeginsWith(static_cast<const nsAString&>(mount.mRecord.mMountPoint),
                             static_cast<const nsAString&>(folder))) {
          aboveMounts = true;
        }
        continue;
      }
      nsCOMPtr<nsIIOEntry> entry;
      nsresult rv = EntryOfMount(mount, relative, aFlags, aMode, getter_AddRefs(entry));
      if (NS_FAILED(rv) || !entry) {
        VFS_LOG("the provider of " + NS_IOToUTF8(mount.mRecord.mMountPoint) + " gave no entry", rv);
        continue;
      }
      if (!(mount.mRecord.mFlags & nsIIOProvider::MOUNT_NOT_LAST)) {
        entry.forget(aResult);
        return NS_OK;
      }
      bool exists = false;
      if (NS_SUCCEEDED(entry->GetExists(&exists)) && exists) {
        entry.forget(aResult);
        return NS_OK;
      }
      if (!fallback) fallback = entry;
    }
  }
  if (fallback) {
    fallback.forget(aResult);
    return NS_OK;
  }
  nsCOMPtr<nsIIOEntry> entry = new nsIOVirtualEntry(aboveMounts ? folder : aPath, aboveMounts);
  entry.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsIOManager::GetEntry(const nsAString& aPath, uint32_t aFlags, nsIIOTransaction* aTransaction,
                                    uint16_t aMode, nsIIOEntry** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsString path;
  nsresult rv = NS_IONormalizePath(aPath, true, &path);
  if (NS_FAILED(rv)) return VFS_FAIL("refused the IO path " + NS_IOToUTF8(aPath), rv);
  if (aTransaction) {
    nsCOMPtr<nsIOTransaction> transaction = do_QueryInterface(aTransaction);
    if (!transaction) return VFS_FAIL("a transaction of another kind", NS_ERROR_INVALID_ARG);
    nsCOMPtr<nsIIOEntry> staged = transaction->Find(path);
    if (staged) {
      staged.forget(aResult);
      return NS_OK;
    }
    nsCOMPtr<nsIIOEntry> plain;
    rv = Resolve(path, aFlags, aMode, getter_AddRefs(plain));
    if (NS_FAILED(rv)) return rv;
    return NS_IOEntryInTransaction(aTransaction, path, plain, aMode, aResult);
  }
  return Resolve(path, aFlags, aMode, aResult);
}

// ---- listings -----------------------------------------------------------------------------------

nsresult nsIOManager::List(const nsAString& aPath, uint16_t aMode, bool aWithEntries, std::vector<nsIOChild>* aOut) {
  nsString folder;
  nsresult rv = NS_IONormalizePath(aPath, true, &folder);
  if (NS_FAILED(rv)) return VFS_FAIL("refused the IO path " + NS_IOToUTF8(aPath), rv);
  if (folder.Last() != u'/') folder.Append(u'/');
  RefPtr<const nsIOMountTable> table = Table();
  std::vector<nsIOChild> children;
  bool found = false;
  nsresult status = NS_ERROR_FILE_NOT_FOUND;
  if (table) {
    for (const auto& mount : table->mMounts) {
      nsString relative;
      if (!RelativeTo(folder, mount.mRecord.mMountPoint, &relative)) continue;
      if (mount.mRecord.mFlags & nsIIOProvider::MOUNT_NO_READ) {
        // The mount's own files are not shown; the folder is there for the mounts below it.
        found = true;
        status = NS_OK;
        break;
      }
      std::vector<nsIOChild> listed;
      rv = mount.mBase ? mount.mBase->List(relative, aMode, aWithEntries, &listed)
                       : ListForeign(mount.mProvider, relative, aWithEntries, &listed);
      if (NS_SUCCEEDED(rv)) {
        children = std::move(listed);
        found = true;
        status = NS_OK;
        break;
      }
      status = rv;
      if (rv != NS_ERROR_FILE_NOT_FOUND || !(mount.mRecord.mFlags & nsIIOProvider::MOUNT_NOT_LAST)) break;
    }
    // Mount points just below the folder show as its child folders.
    std::unordered_set<nsString> names;
    for (const auto& child : children) names.insert(child.mName);
    for (const auto& mount : table->mMounts) {
      const nsString& point = mount.mRecord.mMountPoint;
      if (point.Length() <= folder.Length() ||
          !StringBeginsWith(static_cast<const nsAString&>(point), static_cast<const nsAString&>(folder))) {
        continue;
      }
      int32_t slash = point.FindChar(u'/', folder.Length());
      nsIOChild child;
      child.mName.Assign(Substring(point, folder.Length(), uint32_t(slash) - folder.Length() + 1));
      if (!names.insert(child.mName).second) continue;
      if (aWithEntries) {
        nsString childPath(folder);
        childPath.Append(child.mName);
        rv = Resolve(childPath, 0, aMode, getter_AddRefs(child.mEntry));
        if (NS_FAILED(rv)) continue;
      }
      children.push_back(std::move(child));
      found = true;
    }
  }
  if (!found) return status;
  std::sort(children.begin(), children.end(),
            [](const nsIOChild& a, const nsIOChild& b) { return NS_IONameLess(a.mName, b.mName); });
  *aOut = std::move(children);
  return NS_OK;
}

nsresult nsIOManager::ListAs(const nsAString& aPath, uint16_t aMode, bool aEntries,
                             std::vector<nsCOMPtr<nsISupports>>* aItems) {
  std::vector<nsIOChild> children;
  nsresult rv = List(aPath, aMode, aEntries, &children);
  if (NS_FAILED(rv)) return rv;
  NS_IOChildrenToItems(children, aEntries, aItems);
  return NS_OK;
}

NS_IMETHODIMP nsIOManager::GetEntries(const nsAString& aPath, uint32_t aFlags, nsIIOTransaction* aTransaction,
                                      uint16_t aMode, nsISimpleEnumerator** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::vector<nsCOMPtr<nsISupports>> items;
  nsresult rv = ListAs(aPath, aMode, true, &items);
  if (NS_FAILED(rv)) return rv;
  *aResult = NS_NewSimpleEnumerator(std::move(items)).take();
  return NS_OK;
}

NS_IMETHODIMP nsIOManager::GetEntriesArray(const nsAString& aPath, uint32_t aFlags, nsIIOTransaction* aTransaction,
                                           uint16_t aMode, nsIArray** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::vector<nsCOMPtr<nsISupports>> items;
  nsresult rv = ListAs(aPath, aMode, true, &items);
  if (NS_FAILED(rv)) return rv;
  return NS_IONewItemArray(items, aResult);
}

NS_IMETHODIMP nsIOManager::AsyncGetEntries(const nsAString& aPath, uint32_t aFlags, nsIIOTransaction* aTransaction,
                                           uint16_t aMode, nsIIOListingListener* aListener) {
  RefPtr<nsIOManager> self = this;
  nsString path(aPath);
  return NS_IODispatchListing(
      [self, path, aFlags, aMode](nsIArray** aResult) {
        return self->GetEntriesArray(path, aFlags, nullptr, aMode, aResult);
      },
      aListener);
}

NS_IMETHODIMP nsIOManager::GetNames(const nsAString& aPath, uint32_t aFlags, nsIIOTransaction* aTransaction,
                                    uint16_t aMode, nsISimpleEnumerator** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::vector<nsCOMPtr<nsISupports>> items;
  nsresult rv = ListAs(aPath, aMode, false, &items);
  if (NS_FAILED(rv)) return rv;
  *aResult = NS_NewSimpleEnumerator(std::move(items)).take();
  return NS_OK;
}

NS_IMETHODIMP nsIOManager::GetNamesArray(const nsAString& aPath, uint32_t aFlags, nsIIOTransaction* aTransaction,
                                         uint16_t aMode, nsIArray** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::vector<nsCOMPtr<nsISupports>> items;
  nsresult rv = ListAs(aPath, aMode, false, &items);
  if (NS_FAILED(rv)) return rv;
  return NS_IONewItemArray(items, aResult);
}

NS_IMETHODIMP nsIOManager::AsyncGetNames(const nsAString& aPath, uint32_t aFlags, nsIIOTransaction* aTransaction,
                                         uint16_t aMode, nsIIOListingListener* aListener) {
  RefPtr<nsIOManager> self = this;
  nsString path(aPath);
  return NS_IODispatchListing(
      [self, path, aFlags, aMode](nsIArray** aResult) {
        return self->GetNamesArray(path, aFlags, nullptr, aMode, aResult);
      },
      aListener);
}
