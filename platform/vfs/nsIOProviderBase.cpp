// Listing forms, entry construction and asynchronous listings of this layer's providers.
#include "nsIOProviderBase.h"

#include "RefPtr.h"
#include "nsArray.h"
#include "nsComponentManagerUtils.h"
#include "nsHashPropertyBag.h"
#include "nsIEventTarget.h"
#include "nsIIOManager.h"
#include "nsIOTransactionService.h"
#include "nsSimpleEnumerator.h"
#include "nsSupportsPrimitives.h"
#include "nsThreadUtils.h"
#include "nsVariant.h"

void NS_IOChildrenToItems(const std::vector<nsIOChild>& aChildren, bool aEntries,
                          std::vector<nsCOMPtr<nsISupports>>* aItems) {
  aItems->reserve(aChildren.size());
  for (const nsIOChild& child : aChildren) {
    if (aEntries) {
      RefPtr<nsVariant> value = new nsVariant();
      value->SetAsInterface(NS_GET_IID(nsIIOEntry), child.mEntry.get());
      RefPtr<nsSimpleProperty> property = nsSimpleProperty::Create(child.mName, value);
      aItems->emplace_back(property.get());
    } else {
      nsCOMPtr<nsISupportsString> name = NS_NewSupportsString(child.mName);
      aItems->emplace_back(name.get());
    }
  }
}

nsresult NS_IONewItemArray(const std::vector<nsCOMPtr<nsISupports>>& aItems, nsIArray** aResult) {
  nsCOMPtr<nsIMutableArray> array = new nsArray();
  for (const auto& item : aItems) {
    nsresult rv = array->AppendElement(item, false);
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIArray> result = array.get();
  result.forget(aResult);
  return NS_OK;
}

nsresult NS_IODispatchListing(std::function<nsresult(nsIArray**)> aWork, nsIIOListingListener* aListener) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIThread> caller;
  nsresult rv = NS_GetCurrentThread(getter_AddRefs(caller));
  if (NS_FAILED(rv) || !caller) return VFS_FAIL("an asynchronous listing needs a thread with events", NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIEventTarget> pool = do_GetService("@talvo/talvothreadpool;1", &rv);
  if (!pool) return VFS_FAIL("no thread pool for an asynchronous listing", NS_FAILED(rv) ? rv : NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIIOListingListener> listener = aListener;
  nsCOMPtr<nsIEventTarget> target = caller.get();
  nsCOMPtr<nsIRunnable> work = NS_NewRunnableFunction([aWork, listener, target]() mutable {
    nsCOMPtr<nsIArray> children;
    nsresult status = aWork(getter_AddRefs(children));
    if (NS_FAILED(status)) children = nullptr;
    // The listener moves into the delivery, so that its last reference goes on its own thread.
    nsCOMPtr<nsIRunnable> deliver = NS_NewRunnableFunction(
        [listener = std::move(listener), status, children]() mutable {
          listener->OnListing(status, children);
          listener = nullptr;
        });
    nsresult rv = target->Dispatch(deliver, NS_DISPATCH_NORMAL);
    if (NS_FAILED(rv)) VFS_LOG("cannot hand a listing back to its thread", rv);
  });
  return pool->Dispatch(work, NS_DISPATCH_NORMAL);
}

nsresult nsIOProviderBase::FolderPath(const nsAString& aPath, nsString* aResult) {
  nsString folder;
  nsresult rv = NS_IONormalizePath(aPath, false, &folder);
  if (NS_FAILED(rv)) return rv;
  if (!folder.IsEmpty() && folder.Last() != u'/') folder.Append(u'/');
  *aResult = std::move(folder);
  return NS_OK;
}

nsresult nsIOProviderBase::ListAs(const nsAString& aPath, bool aEntries, std::vector<nsCOMPtr<nsISupports>>* aItems) {
  nsString folder;
  nsresult rv = FolderPath(aPath, &folder);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsIOChild> children;
  rv = List(folder, nsIIOManager::MODE_READ, aEntries, &children);
  if (NS_FAILED(rv)) return rv;
  NS_IOChildrenToItems(children, aEntries, aItems);
  return NS_OK;
}

NS_IMETHODIMP nsIOProviderBase::GetChildEntriesEnum(const nsAString& aPath, nsISimpleEnumerator** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::vector<nsCOMPtr<nsISupports>> items;
  nsresult rv = ListAs(aPath, true, &items);
  if (NS_FAILED(rv)) return rv;
  *aResult = NS_NewSimpleEnumerator(std::move(items)).take();
  return NS_OK;
}

NS_IMETHODIMP nsIOProviderBase::GetChildEntries(const nsAString& aPath, nsIArray** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::vector<nsCOMPtr<nsISupports>> items;
  nsresult rv = ListAs(aPath, true, &items);
  if (NS_FAILED(rv)) return rv;
  return NS_IONewItemArray(items, aResult);
}

NS_IMETHODIMP nsIOProviderBase::AsyncGetChildEntries(const nsAString& aPath, nsIIOListingListener* aListener) {
  RefPtr<nsIOProviderBase> self = this;
  nsString path(aPath);
  return NS_IODispatchListing([self, path](nsIArray** aResult) { return self->GetChildEntries(path, aResult); },
                              aListener);
}

NS_IMETHODIMP nsIOProviderBase::GetChildsEnum(const nsAString& aPath, nsISimpleEnumerator** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::vector<nsCOMPtr<nsISupports>> items;
  nsresult rv = ListAs(aPath, false, &items);
  if (NS_FAILED(rv)) return rv;
  *aResult = NS_NewSimpleEnumerator(std::move(items)).take();
  return NS_OK;
}

NS_IMETHODIMP nsIOProviderBase::GetChilds(const nsAString& aPath, nsIArray** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::vector<nsCOMPtr<nsISupports>> items;
  nsresult rv = ListAs(aPath, false, &items);
  if (NS_FAILED(rv)) return rv;
  return NS_IONewItemArray(items, aResult);
}

NS_IMETHODIMP nsIOProviderBase::AsyncGetChilds(const nsAString& aPath, nsIIOListingListener* aListener) {
  RefPtr<nsIOProviderBase> self = this;
  nsString path(aPath);
  return NS_IODispatchListing([self, path](nsIArray** aResult) { return self->GetChilds(path, aResult); }, aListener);
}

NS_IMETHODIMP nsIOProviderBase::ConstructEntry(const nsAString& aPath, uint32_t aFlags, nsIIOTransaction* aTransaction,
                                               uint16_t aMode, nsIIOEntry** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsString path;
  nsresult rv = NS_IONormalizePath(aPath, false, &path);
  if (NS_FAILED(rv)) return rv;
  if (aTransaction) {
    // The path as seen inside the transaction: its IO path under this mount.
    nsString mountPoint;
    rv = GetMountPoint(mountPoint);
    if (NS_FAILED(rv)) return rv;
    mountPoint.Append(path);
    nsCOMPtr<nsIIOEntry> plain;
    rv = MakeEntry(path, aMode, getter_AddRefs(plain));
    if (NS_FAILED(rv)) return rv;
    return NS_IOEntryInTransaction(aTransaction, mountPoint, plain, aMode, aResult);
  }
  return MakeEntry(path, aMode, aResult);
}

NS_IMETHODIMP nsIOProviderBase::GetEntry(const nsAString& aPath, uint32_t aFlags, nsIIOTransaction* aTransaction,
                                         uint16_t aMode, nsIIOEntry** aResult) {
  return ConstructEntry(aPath, aFlags, aTransaction, aMode, aResult);
}
