// The action of a file added or changed: writes its description.
#include "nsIndexkeeperEntryChangedOrAdded.h"

#include "nsFailureLog.h"
#include "nsIIOEntry.h"
#include "nsIndexkeeperCID.h"
#include "nsIndexkeeperCrashManager.h"
#include "nsServiceManagerUtils.h"
#include "prtime.h"

// The error form records the file with its size and date but no content, so that the pass does
// not try it again until the file or its handler's version changes.
nsresult nsIndexkeeperEntryChangedOrAdded::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  nsCString path;
  nsString rawPath;
  nsresult rv = EscapedPath(mEntry, path, &rawPath);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsISupportsWeakReference> crashService = do_GetService(NS_INDEXKEEPERCRASHMANAGER_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsIndexkeeperCrashManager* crashManager = static_cast<nsIndexkeeperCrashManager*>(crashService.get());
  nsString key(mMountPoint);
  key.Append(rawPath);

  nsIndexkeeperNamespaceSet declared;
  nsCString description;
  bool update = false;
  const bool started = crashManager->startExtract(key);
  if (started) update = NS_SUCCEEDED(mEntry->GetMetadata(description, declared));

  // Once an attempt is on record, every way out ends it: a cancelled run that left it open
  // would count as a crash, and two regroupings during one extraction would bar the file.
  struct StopGuard {
    nsIndexkeeperCrashManager* mManager;
    const nsString& mKey;
    bool mActive;
    ~StopGuard() {
      if (mActive) mManager->stopExtract(mKey);
    }
  } guard{crashManager, key, started};

  nsresult status = NS_OK;
  uint16_t state = 0;
  rv = aRequest ? aRequest->GetStatus(&status) : NS_ERROR_NULL_POINTER;
  NS_ENSURE_SUCCESS(rv, rv);
  rv = aRequest->GetState(&state);
  NS_ENSURE_SUCCESS(rv, rv);
  if (state == nsIActionRequest::STATE_FINISHED && status == NS_BINDING_ABORTED) return NS_BINDING_ABORTED;

  // A refused attempt is ended too once its error description is written, so the file is
  // tried again after the next change.
  guard.mActive = true;
  if (update) EscapeBraces(description);
  for (;;) {
    nsCString query(kQueryStart);
    if (update) {
      query.Append(":updateDescription(\"");
      query.Append(path);
      query.Append("\",");
      query.Append(description);
      query.Append(")");
    } else {
      uint64_t size = 0;
      PRTime modified = PR_Now() / PR_USEC_PER_MSEC;
      nsCOMPtr<nsIIOEntry> ioEntry;
      if (NS_SUCCEEDED(mEntry->GetIOEntry(getter_AddRefs(ioEntry))) && ioEntry) {
        if (NS_FAILED(ioEntry->GetSize(&size))) size = 0;
        PRTime time = 0;
        if (NS_SUCCEEDED(ioEntry->GetLastModifiedTime(&time))) modified = time;
      }
      uint32_t version = 0;
      (void)mEntry->GetIndexerVersion(&version);
      nsCString date;
      FormatDate(modified, date);
      query.Append(":staleOrErrorDescription(\"");
      query.Append(path);
      query.Append("\",xs:unsignedLong(");
      query.AppendInt(size);
      query.Append("),xs:dateTime(\"");
      query.Append(date);
      query.Append("\"),xs:unsignedLong(");
      query.AppendInt(version);
      query.Append("),fn:false(),fn:true())");
    }
    nsCString result;
    rv = ExecuteQuery(query, result);
    if (NS_FAILED(rv) && update) {
      update = false;
      continue;
    }
    return NS_OK;
  }
}
