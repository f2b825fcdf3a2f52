// The blob: an id and bytes behind a mutex.
#include "nsMetadataBlob.h"

#include <algorithm>

#include "nsIInputStream.h"

NS_IMPL_ISUPPORTS(nsMetadataBlob, nsIMetadataBlob)

nsMetadataBlob::nsMetadataBlob(std::string aIdUTF8, std::string aData) : mData(std::move(aData)) {
  CopyUTF8toUTF16Platform(nsDependentCString(aIdUTF8.data(), uint32_t(aIdUTF8.size())), mId);
}

std::string nsMetadataBlob::IdUTF8() {
  std::lock_guard<std::mutex> lock(mMutex);
  NS_ConvertUTF16toUTF8 id(mId);
  return std::string(id.get(), id.Length());
}

std::string nsMetadataBlob::Data() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mData;
}

NS_IMETHODIMP nsMetadataBlob::GetId(nsAString& aId) {
  std::lock_guard<std::mutex> lock(mMutex);
  aId.Assign(mId);
  return NS_OK;
}

NS_IMETHODIMP nsMetadataBlob::SetId(const nsAString& aId) {
  std::lock_guard<std::mutex> lock(mMutex);
  mId.Assign(aId);
  return NS_OK;
}

NS_IMETHODIMP nsMetadataBlob::GetData(nsACString& aData) {
  std::lock_guard<std::mutex> lock(mMutex);
  aData.Assign(mData.data(), uint32_t(mData.size()));
  return NS_OK;
}

NS_IMETHODIMP nsMetadataBlob::SetData(const nsACString& aData) {
  std::lock_guard<std::mutex> lock(mMutex);
  mData.assign(aData.BeginReading(), aData.Length());
  return NS_OK;
}

NS_IMETHODIMP nsMetadataBlob::GetSize(uint64_t* aSize) {
  if (!aSize) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mMutex);
  *aSize = mData.size();
  return NS_OK;
}

NS_IMETHODIMP nsMetadataBlob::SetDataFromStream(nsIInputStream* aStream, uint64_t aSize) {
  if (!aStream) return NS_ERROR_INVALID_ARG;
  if (aSize > kMaxBlobBytes) return NS_ERROR_OUT_OF_MEMORY;
  // Read into a buffer of our own first: the blob changes only once all bytes are there. The
  // buffer grows with what arrives, so a size larger than the stream costs nothing.
  std::string data;
  char chunk[64 * 1024];
  while (data.size() < aSize) {
    uint32_t want = uint32_t(std::min<uint64_t>(sizeof(chunk), aSize - data.size()));
    uint32_t read = 0;
    nsresult rv = aStream->Read(chunk, want, &read);
    if (NS_FAILED(rv)) return rv;
    if (read == 0) return NS_ERROR_UNEXPECTED;
    data.append(chunk, read);
  }
  std::lock_guard<std::mutex> lock(mMutex);
  mData = std::move(data);
  return NS_OK;
}
