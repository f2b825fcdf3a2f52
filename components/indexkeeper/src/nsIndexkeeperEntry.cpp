// The entry of one path of a database: its provider and its path relative to the mount point.
#include "nsIndexkeeperEntry.h"

#include "nsFailureLog.h"
#include "nsIIOEntry.h"

NS_IMPL_ISUPPORTS(nsIndexkeeperEntry, nsIIndexkeeperEntry)

nsIndexkeeperEntry::nsIndexkeeperEntry(nsIIOProvider* aProvider, const nsAString& aPath)
    : mProvider(aProvider), mPath(aPath) {}

NS_IMETHODIMP nsIndexkeeperEntry::GetIOEntry(nsIIOEntry** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ENSURE_TRUE(mProvider, NS_ERROR_UNEXPECTED);
  return mProvider->ConstructEntry(mPath, 1, nullptr, 0, aResult);
}

// The description is built by the file entries once the metadata files can be read.
NS_IMETHODIMP nsIndexkeeperEntry::GetMetadata(nsACString& aDescription, nsIndexkeeperNamespaceSet& aDeclarations) {
  NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(metadataFileFactory) failed");
  return NS_ERROR_NOT_IMPLEMENTED;
}

// The version comes from the metadata file handler of the file's kind; until the metadata files
// can be read there is none, and the answer is 0.
NS_IMETHODIMP nsIndexkeeperEntry::GetIndexerVersion(uint32_t* aVersion) {
  NS_ENSURE_ARG_POINTER(aVersion);
  *aVersion = 0;
  NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(metadataFileFactory) failed");
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsIndexkeeperEntry::GetPath(nsAString& aPath) {
  aPath.Assign(mPath);
  return NS_OK;
}
