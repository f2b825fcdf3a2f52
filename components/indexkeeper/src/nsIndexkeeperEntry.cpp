// The entry of one path of a database: its provider and its path relative to the mount point.
#include "nsIndexkeeperEntry.h"

#include "nsFailureLog.h"
#include "nsIIOEntry.h"
#include "nsIMetadataFileFactory.h"
#include "nsMetadataCID.h"
#include "nsServiceManagerUtils.h"

// Binds a path to the provider that can open it, and answers questions about it on demand.
// GetIOEntry builds a new I/O entry at each call, so nothing about the file is cached here.
// GetIndexerVersion goes through that entry to get the spec by which the handler is found.
NS_IMPL_ISUPPORTS(nsIndexkeeperEntry, nsIIndexkeeperEntry)

nsIndexkeeperEntry::nsIndexkeeperEntry(nsIIOProvider* aProvider, const nsAString& aPath)
    : mProvider(aProvider), mPath(aPath) {}

NS_IMETHODIMP nsIndexkeeperEntry::GetIOEntry(nsIIOEntry** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ENSURE_TRUE(mProvider, NS_ERROR_UNEXPECTED);
  return mProvider->ConstructEntry(mPath, 1, nullptr, 0, aResult);
}

// Only file entries have a description.
NS_IMETHODIMP nsIndexkeeperEntry::GetMetadata(nsACString& aDescription, nsIndexkeeperNamespaceSet& aDeclarations) {
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsIndexkeeperEntry::GetIndexerVersion(uint32_t* aVersion) {
  NS_ENSURE_ARG_POINTER(aVersion);
  *aVersion = 0;
  nsCOMPtr<nsIIOEntry> ioEntry;
  nsresult rv = GetIOEntry(getter_AddRefs(ioEntry));
  NS_ENSURE_SUCCESS(rv, rv);
  nsString spec;
  rv = ioEntry->GetSpec(spec);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIMetadataFileFactory> factory = do_GetService(NS_METADATAFILEFACTORY_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIMetadataFile> handler;
  // A file without a handler is no error: the version stays 0 and the call succeeds. A handler
  // that fails or reports a negative number also counts as 0, which keeps the unsigned conversion
  // from wrapping.
  if (NS_SUCCEEDED(factory->GetMetadataFile(NS_ConvertUTF16toUTF8(spec), getter_AddRefs(handler))) && handler) {
    int32_t version = 0;
    if (NS_FAILED(handler->GetIndexerVersion(&version)) || version < 0) version = 0;
    *aVersion = uint32_t(version);
  }
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperEntry::GetPath(nsAString& aPath) {
  aPath.Assign(mPath);
  return NS_OK;
}
