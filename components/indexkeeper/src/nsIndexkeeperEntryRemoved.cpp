// The action of a file removed: removes its description.
#include "nsIndexkeeperEntryRemoved.h"

#include "nsFailureLog.h"

// Escapes the entry's path, puts it into a single removeDescription query and runs that; a path
// that cannot be escaped or a query that fails is returned as the action's failure.
nsresult nsIndexkeeperEntryRemoved::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  nsCString path;
  nsresult rv = EscapedPath(mEntry, path);
  NS_ENSURE_SUCCESS(rv, rv);
  if (mLogger.IsEnabled(nsClassLogger::kDebug)) NS_CLASS_LOG_DEBUG(mLogger, "Remove entry '%.280s'", path.get());
  nsCString query(kQueryStart);
  query.Append(":removeDescription(\"");
  query.Append(path);
  query.Append("\")");
  nsCString result;
  rv = ExecuteQuery(query, result);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
