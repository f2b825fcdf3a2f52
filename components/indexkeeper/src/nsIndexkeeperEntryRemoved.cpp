// The action of a file removed: removes its description.
#include "nsIndexkeeperEntryRemoved.h"

#include "nsFailureLog.h"

// The queries of this action arrive with the description records.
nsresult nsIndexkeeperEntryRemoved::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(removeDescription) failed");
  return NS_ERROR_NOT_IMPLEMENTED;
}
