// An edition's end: the commit that writes its text, XMP and blobs into the media inside one IO
// transaction, and the rollback.
#include "nsArray.h"
#include "nsAsyncUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsIFileOutputStream.h"
#include "nsIMetadataFileBlobs.h"
#include "nsIMutableArray.h"
#include "nsNetCID.h"
#include "nsQuillmarkFilesEdition.h"
#include "nsQuillmarkWaitManager.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"

namespace {

// The XMP Media Management schema, whose VersionID a commit carries over from the file.
const char kXmpMMNamespace[] = "http://ns.adobe.com/xap/1.0/mm/";

// Writes all of aBytes to aFile and answers success only once the stream has also closed without
// error. An empty aBytes skips the loop and leaves an empty file.
nsresult WriteAll(nsIFile* aFile, const nsACString& aBytes) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIFileOutputStream> stream = do_CreateInstance(NS_LOCALFILEOUTPUTSTREAM_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // The -1 arguments ask for the stream's default flags and permissions, which create the file if
  // needed and truncate it, so a shorter text leaves no tail of the old one.
  rv = stream->Init(aFile, -1, -1, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  const char* cursor = aBytes.BeginReading();
  uint32_t left = aBytes.Length();
  // Write may take fewer bytes than it was offered, so the rest is offered again. With 10 bytes
  // and a first write of 6, cursor moves on by 6 and left falls to 4.
  while (left) {
    uint32_t written = 0;
    rv = stream->Write(cursor, left, &written);
    // A success that wrote nothing would keep this loop running forever, so it counts as a
    // failure.
    if (NS_FAILED(rv) || written == 0) {
      (void)stream->Close();
      return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    }
    cursor += written;
    left -= written;
  }
  rv = stream->Close();
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

}  // namespace

// The job that Commit queues. The local shared_ptr keeps the record and its mutex alive after
// Detach, and because the lock is declared after it, the mutex is released before the record can
// go. A failure at any later step returns early with the edition already detached, so the same
// edition cannot be committed again.
nsresult nsQuillmarkFilesEdition::AsyncCommitImpl() {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  MutexAutoLock lock(data->mLock);
  // From here on the edition is finished whatever the outcome: operations called during the
  // commit fail at once instead of waiting for it.
  (void)Detach();
  nsCOMPtr<nsIIOFileEntry> target;
  // Opened without a transaction, so this entry stands for the media itself. It answers whether
  // the media exists and can be written, and is the target of the enrolment below.
  nsresult rv = data->OpenEntry(data->mMediaPath, nullptr, 1, getter_AddRefs(target));
  NS_ENSURE_SUCCESS(rv, rv);
  bool writable = false;
  rv = target->GetIsWritable(&writable);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(writable, NS_ERROR_FILE_ACCESS_DENIED);
  bool exists = false;
  rv = target->GetExists(&exists);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIIOTransaction> transaction;
  rv = data->mTransactionService->CreateTransaction(getter_AddRefs(transaction));
  NS_ENSURE_SUCCESS(rv, rv);
  // An existing media seeds the transaction with its own text, so that a commit that changes
  // only the XMP keeps it; a new media starts from its model.
  nsCOMPtr<nsIIOFileEntry> source;
  // An existing media wins over the model. The model is the source only when the media is missing
  // and a model path is set.
  if (exists || data->mModelPath.IsEmpty()) {
    rv = data->OpenEntry(data->mMediaPath, nullptr, 0, getter_AddRefs(source));
  } else {
    rv = data->OpenEntry(data->mModelPath, nullptr, 0, getter_AddRefs(source));
  }
  NS_ENSURE_SUCCESS(rv, rv);
  rv = transaction->EnrolEntry(data->mMediaPath, source, target);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIIOFileEntry> entry;
  // The text and the metadata below go through this entry, opened with the transaction, and not
  // through target.
  rv = data->OpenEntry(data->mMediaPath, transaction, 1, getter_AddRefs(entry));
  NS_ENSURE_SUCCESS(rv, rv);
  // The text is written before the handler is opened on the same entry, so the handler's changes
  // and its Save come after the new text and are not overwritten by it.
  if (data->mContentChanged) {
    nsCOMPtr<nsIFile> file;
    rv = entry->GetFile(getter_AddRefs(file));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = WriteAll(file, data->mContent);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  nsCOMPtr<nsIMetadataFile> handler;
  rv = data->OpenFileWithEntry(data->mMediaPath, entry, 1, getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(handler, NS_ERROR_UNEXPECTED);
  bool setXmp = false;
  if (data->mXmpChanged) {
    nsCOMPtr<nsIMetadataXmpMeta> old;
    (void)handler->GetXmp(getter_AddRefs(old));
    // If the file's XMP cannot be read, or its VersionID is absent or empty, the edition's XMP
    // keeps the value it has.
    if (old && data->mXmp) {
      nsCString version;
      uint32_t options = 0;
      bool found = false;
      if (NS_SUCCEEDED(old->GetProperty(nsDependentCString(kXmpMMNamespace), NS_LITERAL_CSTRING("VersionID"),
                                        version, &options, &found)) &&
          found && !version.IsEmpty()) {
        (void)data->mXmp->SetProperty(nsDependentCString(kXmpMMNamespace), NS_LITERAL_CSTRING("VersionID"), version,
                                      options);
      }
    }
    setXmp = true;
  } else if (data->mContentChanged && data->mXmp) {
    // The text written has no packet; the XMP goes back in.
    setXmp = true;
  }
  if (setXmp) {
    rv = handler->SetXmp(data->mXmp);
    // A handler that answers NS_ERROR_NOT_IMPLEMENTED does not stop the commit; any other failure
    // does.
    if (rv != NS_ERROR_NOT_IMPLEMENTED) NS_ENSURE_SUCCESS(rv, rv);
  }
  nsCOMPtr<nsIMetadataFileBlobs> blobs = do_QueryInterface(handler);
  bool supported = false;
  if (blobs && NS_SUCCEEDED(blobs->GetBlobsSupported(&supported)) && supported) {
    nsCOMPtr<nsIArray> current;
    rv = blobs->GetBlobs(getter_AddRefs(current));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIMutableArray> list = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
    NS_ENSURE_TRUE(list, NS_ERROR_UNEXPECTED);
    uint32_t length = 0;
    if (current) {
      rv = current->GetLength(&length);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    // SetBlobs takes one complete list, so it is rebuilt here: blobs in the file stay only if
    // their ID is in mModelBlobIdSet, then the edition's own follow. If the file holds A and B,
    // the set holds A and the edition adds C, the list is A, C.
    for (uint32_t i = 0; i < length; ++i) {
      nsCOMPtr<nsIMetadataBlob> blob;
      rv = current->QueryElementAt(i, NS_GET_IID(nsIMetadataBlob), getter_AddRefs(blob));
      NS_ENSURE_SUCCESS(rv, rv);
      nsString id;
      rv = blob->GetId(id);
      NS_ENSURE_SUCCESS(rv, rv);
      if (!data->mModelBlobIdSet.count(std::u16string(id.BeginReading(), id.Length()))) continue;
      rv = list->AppendElement(blob, false);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    for (const auto& own : data->mBlobs) {
      rv = list->AppendElement(own.second, false);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    rv = blobs->SetBlobs(list);
    NS_ENSURE_SUCCESS(rv, rv);
  } else {
    // Blobs the file cannot keep would vanish under a reported success.
    NS_ENSURE_TRUE(data->mBlobs.empty(), NS_ERROR_NOT_IMPLEMENTED);
  }
  rv = handler->Save(nullptr);
  NS_ENSURE_SUCCESS(rv, rv);
  handler = nullptr;
  nsCOMPtr<nsIIndexkeeperWaitRunnable> waiter;
  // The waiter is created before the transaction commits and run only after it has succeeded.
  // Without the service or a waiter, the commit goes on and simply does not wait.
  nsCOMPtr<nsIIndexkeeperWaitManager> waits = do_GetService(kQuillmarkIndexkeeperWaitManagerCID);
  if (waits && NS_FAILED(waits->CreateWaitRunnable(data->mMediaPath, 5000, 1000, getter_AddRefs(waiter)))) {
    waiter = nullptr;
  }
  rv = transaction->Commit();
  // A read-only media was already refused above with NS_ERROR_FILE_ACCESS_DENIED, so a denial at
  // this point gets a code of its own that callers can tell apart.
  if (rv == NS_ERROR_FILE_ACCESS_DENIED) rv = NS_ERROR_FILE_IS_LOCKED;
  NS_ENSURE_SUCCESS(rv, rv);
  // The media is already committed, so the outcome of the wait must not change the answer.
  if (waiter) (void)waiter->Run();
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkFilesEdition::Commit(nsIQuillmarkFilesEditionCB* aCallback) {
  NS_ENSURE_TRUE(aCallback, NS_ERROR_UNEXPECTED);
  RefPtr<nsAsyncUtilsBase> delivery = new nsAsyncUtilsBase();
  // mResult is bound by reference, so OnComplete gets the value it holds when the runnable runs,
  // not the one it has now. It lives in delivery, which also holds the runnable.
  delivery->mCb = talvo::threads::NewRunnableMethod<talvo::threads::kHoldStrong>(
      nsCOMPtr<nsIQuillmarkFilesEditionCB>(aCallback), &nsIQuillmarkFilesEditionCB::OnComplete,
      std::ref(delivery->mResult));
  NS_ENSURE_TRUE(delivery->mCb, NS_ERROR_UNEXPECTED);
  // The job's own strong reference keeps the edition alive even if the caller lets go of it first.
  RefPtr<nsQuillmarkFilesEdition> self(this);
  return QueueJob([self]() { return self->AsyncCommitImpl(); }, delivery);
}

// Queues a job that only detaches the record and writes nothing to the media. NS_OK is bound as a
// fixed value, so OnComplete receives that and not a job result.
NS_IMETHODIMP nsQuillmarkFilesEdition::Rollback(nsIQuillmarkFilesEditionCB* aCallback) {
  NS_ENSURE_TRUE(aCallback, NS_ERROR_UNEXPECTED);
  RefPtr<nsAsyncUtilsBase> delivery = new nsAsyncUtilsBase();
  delivery->mCb = talvo::threads::NewRunnableMethod<talvo::threads::kHoldStrong>(
      nsCOMPtr<nsIQuillmarkFilesEditionCB>(aCallback), &nsIQuillmarkFilesEditionCB::OnComplete, NS_OK);
  NS_ENSURE_TRUE(delivery->mCb, NS_ERROR_UNEXPECTED);
  RefPtr<nsQuillmarkFilesEdition> self(this);
  return QueueJob(
      [self]() {
        // The record is null when an earlier commit or rollback has detached it; the job then has
        // nothing to do and still succeeds.
        std::shared_ptr<nsQuillmarkFilesEditionData> data = self->Record();
        if (data) {
          // Waits for the jobs that took the record before.
          MutexAutoLock lock(data->mLock);
          (void)self->Detach();
        }
        return NS_OK;
      },
      delivery);
}
