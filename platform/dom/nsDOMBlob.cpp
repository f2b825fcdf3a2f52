// File and memory blobs.
#include <cstring>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIDOMBlob.h"
#include "nsIFile.h"

namespace {

class nsDOMFileBlob final : public nsIDOMBlob {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIDOMBLOB

  explicit nsDOMFileBlob(nsIFile* aFile) : mFile(aFile) {}

 private:
  ~nsDOMFileBlob() = default;
  const nsCOMPtr<nsIFile> mFile;
};

NS_IMPL_ISUPPORTS(nsDOMFileBlob, nsIDOMBlob)

NS_IMETHODIMP nsDOMFileBlob::GetIsFile(bool* aIsFile) {
  if (!aIsFile) return NS_ERROR_NULL_POINTER;
  *aIsFile = true;
  return NS_OK;
}

NS_IMETHODIMP nsDOMFileBlob::GetIsMemoryFile(bool* aIsMemory) {
  if (!aIsMemory) return NS_ERROR_NULL_POINTER;
  *aIsMemory = false;
  return NS_OK;
}

NS_IMETHODIMP nsDOMFileBlob::GetFullPath(nsAString& aPath) { return mFile->GetPath(aPath); }

NS_IMETHODIMP nsDOMFileBlob::GetSize(uint64_t* aSize) {
  if (!aSize) return NS_ERROR_NULL_POINTER;
  int64_t size = 0;
  nsresult rv = mFile->GetFileSize(&size);
  if (NS_FAILED(rv)) return rv;
  *aSize = uint64_t(size);
  return NS_OK;
}

class nsDOMMemoryBlob final : public nsIDOMBlob {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIDOMBLOB

  nsDOMMemoryBlob(const void* aData, uint32_t aLength, bool aIsFile)
      : mBytes(static_cast<const char*>(aData), static_cast<const char*>(aData) + aLength), mIsFile(aIsFile) {}

 private:
  ~nsDOMMemoryBlob() = default;
  const std::vector<char> mBytes;
  const bool mIsFile;
};

NS_IMPL_ISUPPORTS(nsDOMMemoryBlob, nsIDOMBlob)

NS_IMETHODIMP nsDOMMemoryBlob::GetIsFile(bool* aIsFile) {
  if (!aIsFile) return NS_ERROR_NULL_POINTER;
  *aIsFile = mIsFile;
  return NS_OK;
}

NS_IMETHODIMP nsDOMMemoryBlob::GetIsMemoryFile(bool* aIsMemory) {
  if (!aIsMemory) return NS_ERROR_NULL_POINTER;
  *aIsMemory = true;
  return NS_OK;
}

NS_IMETHODIMP nsDOMMemoryBlob::GetFullPath(nsAString&) { return NS_ERROR_NOT_AVAILABLE; }

NS_IMETHODIMP nsDOMMemoryBlob::GetSize(uint64_t* aSize) {
  if (!aSize) return NS_ERROR_NULL_POINTER;
  *aSize = mBytes.size();
  return NS_OK;
}

}  // namespace

nsresult NS_NewFileBlob(nsIFile* aFile, nsIDOMBlob** aResult) {
  if (!aFile || !aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIFile> clone;
  nsresult rv = aFile->Clone(getter_AddRefs(clone));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIDOMBlob> blob = new nsDOMFileBlob(clone);
  blob.forget(aResult);
  return NS_OK;
}

nsresult NS_NewMemoryBlob(const void* aData, uint32_t aLength, const nsAString* aName, nsIDOMBlob** aResult) {
  if ((!aData && aLength > 0) || !aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIDOMBlob> blob = new nsDOMMemoryBlob(aLength ? aData : "", aLength, aName != nullptr);
  blob.forget(aResult);
  return NS_OK;
}
