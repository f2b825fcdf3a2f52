// The action of a file moved: moves its description.
#include "nsIndexkeeperEntryMoved.h"

#include "nsFailureLog.h"

// The queries of this action arrive with the description records.
nsresult nsIndexkeeperEntryMoved::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(moveDescription) failed");
  return NS_ERROR_NOT_IMPLEMENTED;
}
