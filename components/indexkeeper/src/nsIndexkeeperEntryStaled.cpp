// The action of a file made stale: marks its description to be read again.
#include "nsIndexkeeperEntryStaled.h"

#include "nsFailureLog.h"
#include "nsIIOEntry.h"

// Marks one file's description stale by a query that carries the escaped path, the size and the
// modification time the file has now. Each value is read in turn, and the first failure ends the
// action before a query is sent.
nsresult nsIndexkeeperEntryStaled::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  nsCString path;
  nsresult rv = EscapedPath(mEntry, path);
  NS_ENSURE_SUCCESS(rv, rv);
  if (mLogger.IsEnabled(nsClassLogger::kDebug)) NS_CLASS_LOG_DEBUG(mLogger, "Stale entry '%.280s'", path.get());
  nsCOMPtr<nsIIOEntry> ioEntry;
  rv = mEntry->GetIOEntry(getter_AddRefs(ioEntry));
  NS_ENSURE_SUCCESS(rv, rv);
  // GetIOEntry may succeed and still leave ioEntry null, and the calls below dereference it.
  NS_ENSURE_TRUE(ioEntry, NS_ERROR_UNEXPECTED);
  uint64_t size = 0;
  rv = ioEntry->GetSize(&size);
  NS_ENSURE_SUCCESS(rv, rv);
  PRTime modified = 0;
  rv = ioEntry->GetLastModifiedTime(&modified);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString date;
  FormatDate(modified, date);
  nsCString query(kQueryStart);
  query.Append(":staleOrErrorDescription(\"");
  // The path lands inside a quoted literal, so it has to be the form made by EscapedPath.
  query.Append(path);
  query.Append("\",xs:unsignedLong(");
  query.AppendInt(size);
  query.Append("),xs:dateTime(\"");
  query.Append(date);
  query.Append("\"),xs:unsignedLong(0),fn:true(),fn:false())");
  nsCString result;
  rv = ExecuteQuery(query, result);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
