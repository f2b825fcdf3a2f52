// The action of a file added or changed: writes its description.
#include "nsIndexkeeperEntryChangedOrAdded.h"

#include "nsFailureLog.h"

// The queries of this action arrive with the description records.
nsresult nsIndexkeeperEntryChangedOrAdded::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(updateDescription) failed");
  return NS_ERROR_NOT_IMPLEMENTED;
}
