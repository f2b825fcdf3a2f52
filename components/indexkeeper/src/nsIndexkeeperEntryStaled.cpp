// The action of a file seen changing: marks its description stale until it is read again.
#include "nsIndexkeeperEntryStaled.h"

#include "nsFailureLog.h"

// The queries of this action arrive with the description records.
nsresult nsIndexkeeperEntryStaled::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(staleOrErrorDescription) failed");
  return NS_ERROR_NOT_IMPLEMENTED;
}
