// The entry of one file of a database, which builds the file's description.
#include "nsIndexkeeperEntryFile.h"

#include "nsFailureLog.h"

// The description element needs the metadata file handlers and the XMP property registry,
// which this library does not have yet: answered as a failure, so that callers write an error
// description instead.
NS_IMETHODIMP nsIndexkeeperEntryFile::GetMetadata(nsACString& aDescription, nsIndexkeeperNamespaceSet& aDeclarations) {
  NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(metadataFileFactory) failed");
  return NS_ERROR_NOT_IMPLEMENTED;
}
