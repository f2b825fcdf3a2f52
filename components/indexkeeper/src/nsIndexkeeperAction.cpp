// The base of the index actions: the run protocol (cancellation, running and done marks) and
// query execution on the database file.
#include "nsIndexkeeperAction.h"

#include "nsFailureLog.h"
#include "json/nsDateUtil.h"
#include "nsIFile.h"
#include "nsIIOProvider.h"
#include "nsIXQueryService.h"
#include "nsIndexkeeperManager.h"
#include "nsServiceManagerUtils.h"
#include "nsWeakReferenceUtils.h"

// Takes an index action from a queued request to an answer from the database file, and prepares
// the text its queries are made of. Run reads the entry paths, sets the running and done marks
// around the subclass's RunImpl and passes on its result. ExecuteQuery reaches the database
// through the weak reference and logs what the query service rejects. The static helpers keep no
// state: they check a path, format a date or escape text.
NS_IMPL_ISUPPORTS(nsIndexkeeperAction, nsIActionRunnable)

nsIndexkeeperAction::nsIndexkeeperAction(nsISupports* aManager, nsIIndexkeeperDatabase* aDatabase,
                                         nsIIndexkeeperEntry* aEntry, nsIIndexkeeperEntry* aDestinationEntry)
    : mEntry(aEntry), mDestinationEntry(aDestinationEntry) {
  if (aManager) mManager = do_GetWeakReference(aManager);
  if (aDatabase) {
    mDatabase = do_GetWeakReference(aDatabase);
    // The mount point is copied while the database is at hand, because Run needs it for the marks
    // even if the database has gone by then. If it cannot be read, mMountPoint stays empty.
    nsCOMPtr<nsIIOProvider> provider;
    if (NS_SUCCEEDED(aDatabase->GetIOProvider(getter_AddRefs(provider))) && provider) {
      (void)provider->GetMountPoint(mMountPoint);
    }
  }
}

bool nsIndexkeeperAction::IsCancelled(nsIActionRequest* aRequest) {
  nsresult status = NS_BINDING_ABORTED;
  uint16_t state = nsIActionRequest::STATE_FINISHED;
  if (!aRequest || NS_FAILED(aRequest->GetStatus(&status))) status = NS_BINDING_ABORTED;
  if (!aRequest || NS_FAILED(aRequest->GetState(&state))) state = nsIActionRequest::STATE_FINISHED;
  // Both must hold: a request that finished with another status, or one aborted but not yet
  // finished, is not cancelled here. The fallback values above are those of a cancelled request,
  // so a null aRequest gives true.
  return state == nsIActionRequest::STATE_FINISHED && status == NS_BINDING_ABORTED;
}

NS_IMETHODIMP nsIndexkeeperAction::Run(nsIActionRequest* aRequest, int32_t aValue) {
  nsString path, destinationPath;
  nsresult rv = NS_OK;
  if (mEntry) {
    rv = mEntry->GetPath(path);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (mDestinationEntry) {
    rv = mDestinationEntry->GetPath(destinationPath);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  // This strong reference lasts until Run returns, so the manager that got the running mark is
  // still there for the done mark.
  nsCOMPtr<nsIIndexkeeperManager> managerInterface;
  if (mManager) managerInterface = do_QueryReferent(mManager);
  // Actions exist only where the manager object proper lives, never beside a proxy.
  nsIndexkeeperManager* manager = static_cast<nsIndexkeeperManager*>(managerInterface.get());
  const bool marks = manager && (mEntry || mDestinationEntry);
  if (marks) manager->MarkRequestsRunning(mMountPoint, path, destinationPath, this);

  nsresult result = IsCancelled(aRequest) ? NS_BINDING_ABORTED : RunImpl(aRequest, aValue);

  if (marks) manager->MarkRequestsDone(mMountPoint, path, destinationPath, this);
  // Checked only after the done mark, so that failed and cancelled actions get theirs too.
  NS_ENSURE_SUCCESS(result, result);
  return NS_OK;
}

nsresult nsIndexkeeperAction::ExecuteQuery(const nsACString& aQuery, nsACString& aResult) {
  if (aQuery.IsEmpty()) return NS_OK;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIXQueryService> service = do_GetService(NS_XQUERYSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(mDatabase, NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIIndexkeeperDatabase> database = do_QueryReferent(mDatabase, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFile> dbFile;
  rv = database->GetDbFile(getter_AddRefs(dbFile));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIXQuery> query;
  rv = service->CreateQuery(getter_AddRefs(query));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString error;
  rv = query->Compile(aQuery, error);
  if (NS_FAILED(rv)) {
    if (mLogger.IsEnabled(nsClassLogger::kError))
      NS_CLASS_LOG_ERROR(mLogger, "XQuery compile error : %s", error.get());
    return rv;
  }
  rv = query->Execute(dbFile, error, aResult);
  if (NS_FAILED(rv)) {
    if (mLogger.IsEnabled(nsClassLogger::kError))
      NS_CLASS_LOG_ERROR(mLogger, "XQuery execution error : %s", error.get());
    return rv;
  }
  return NS_OK;
}

namespace {

// Replaces each character of aText that aEntity names with its entity, scanning once; the
// runs between entities are copied whole.
nsresult EscapeWith(nsACString& aText, const char* (*aEntity)(char)) {
  const char* begin = aText.BeginReading();
  const uint32_t length = aText.Length();
  nsCString out;
  uint32_t copied = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const char* entity = aEntity(begin[i]);
    if (!entity) continue;
    // Reserved once, at the first match: 80 bytes of text give 80 + 10 + 16 = 106.
    if (copied == 0 && out.IsEmpty()) out.SetCapacity(length + length / 8 + 16);
    out.Append(begin + copied, i - copied);
    out.Append(entity);
    // For "a&b" the match at i = 1 appends "a" and "&amp;" and sets copied to 2; the tail "b"
    // follows after the loop. A match leaves copied at 1 or more, so 0 there means that aText can
    // stay as it is.
    copied = i + 1;
  }
  if (copied == 0) return NS_OK;
  out.Append(begin + copied, length - copied);
  aText.Assign(out);
  return NS_OK;
}

}  // namespace

// Entities already written are not scanned again, so "<" gives "&lt;" and not "&amp;lt;". A second
// call on the same text would escape its ampersands again.
nsresult nsIndexkeeperAction::EscapeXmlText(nsACString& aText) {
  return EscapeWith(aText, [](char c) -> const char* {
    switch (c) {
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      case '"': return "&quot;";
      case '\t': return "&#9;";
      case '\n': return "&#10;";
      case '\r': return "&#13;";
      default: return nullptr;
    }
  });
}

// In XQuery element content a brace opens or closes an enclosed expression, so literal ones need
// this. Text that needs both escapes goes through EscapeXmlText first; the other way round, the
// "&" of "&#123;" would itself be escaped.
nsresult nsIndexkeeperAction::EscapeBraces(nsACString& aText) {
  return EscapeWith(aText, [](char c) -> const char* {
    switch (c) {
      case '{': return "&#123;";
      case '}': return "&#125;";
      default: return nullptr;
    }
  });
}

bool nsIndexkeeperAction::IsIndexablePath(const nsAString& aPath) {
  const char16_t* p = aPath.BeginReading();
  const uint32_t length = aPath.Length();
  for (uint32_t i = 0; i < length; ++i) {
    const char16_t c = p[i];
    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right after it, and the pair is then skipped as one
      // character: D83D DE00 passes, D83D alone or at the end does not. A low surrogate met by the
      // loop itself is therefore unpaired.
      if (i + 1 >= length || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

void nsIndexkeeperAction::FormatDate(int64_t aTimeMs, nsACString& aOut) {
  // PRTime counts microseconds, hence the factor: 1500 ms becomes 1500000, one and a half seconds
  // after the epoch.
  PRExplodedTime exploded;
  PR_ExplodeTime(PRTime(aTimeMs) * 1000, PR_GMTParameters, &exploded);
  dateUtil::formatIsoDateTime(exploded, aOut, true);
}

nsresult nsIndexkeeperAction::EscapedPath(nsIIndexkeeperEntry* aEntry, nsACString& aEscaped, nsAString* aRaw) {
  NS_ENSURE_TRUE(aEntry, NS_ERROR_UNEXPECTED);
  nsString path;
  nsresult rv = aEntry->GetPath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  aEscaped.Truncate();
  CopyUTF16toUTF8Platform(path, aEscaped);
  rv = EscapeXmlText(aEscaped);
  NS_ENSURE_SUCCESS(rv, rv);
  if (aRaw) aRaw->Assign(path);
  return NS_OK;
}
