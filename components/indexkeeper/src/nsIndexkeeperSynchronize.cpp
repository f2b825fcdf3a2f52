// The synchronisation pass: brings the database in line with the files after a start.
#include "nsIndexkeeperSynchronize.h"

#include "nsFailureLog.h"

// The pass compares the stored descriptions with the files; it arrives with the index actions.
nsresult nsIndexkeeperSynchronize::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(listDescriptions) failed");
  return NS_ERROR_NOT_IMPLEMENTED;
}
