// An action that runs one fixed query (the database's initialisation).
#include "nsIndexkeeperSimpleAction.h"

#include "nsFailureLog.h"

nsresult nsIndexkeeperSimpleAction::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  if (mQuery.IsEmpty()) return NS_OK;
  nsCString result;
  nsresult rv = ExecuteQuery(mQuery, result);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
