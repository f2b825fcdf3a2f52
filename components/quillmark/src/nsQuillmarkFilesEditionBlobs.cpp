// An edition's blobs: the tables loaded when it opens, the nine blob operations and their pool
// jobs, and the hand-over of results to the main thread.
#include <cstring>

#include "nsArray.h"
#include "nsAsyncUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsIEventTarget.h"
#include "nsIInputStream.h"
#include "nsIMetadataFileBlobs.h"
#include "nsISupportsPrimitives.h"
#include "nsLogSink.h"
#include "nsMemory.h"
#include "nsMetadataCID.h"
#include "nsQuillmarkCID.h"
#include "nsQuillmarkFilesEdition.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsThreadUtils.h"

namespace {

// Payloads up to this size are handled on the caller's thread; larger ones on the pool.
constexpr uint32_t kInlineBlobLimit = 0x40000;

// Copies by explicit length, so an id that is a slice of a longer string, or that holds a null
// character, still gives the exact key. The lookups and inserts below go through this form, which
// compares ids by their UTF-16 units, case included.
std::u16string Key(const nsAString& aId) { return std::u16string(aId.BeginReading(), aId.Length()); }

// Carries a delivery object to the main thread and releases it there: the runnable that the
// main thread runs drops the delivery itself, so no other thread can hold its last reference.
class nsDeliveryHandoff final : public nsIRunnable {
 public:
  // The count is thread-safe because a pool thread creates the handoff and the main thread runs
  // it; either may drop the last reference.
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit nsDeliveryHandoff(RefPtr<nsAsyncUtilsBase> aDelivery) : mDelivery(aDelivery.forget().take()) {}

  NS_IMETHOD Run() override {
    // Takes the pointer out and adopts the reference it carried, without adding another. The local
    // then releases it on this thread when Run returns, a second Run finds null and does nothing,
    // and the destructor sees that nothing is left to keep.
    RefPtr<nsAsyncUtilsBase> delivery(already_AddRefed<nsAsyncUtilsBase>(mDelivery.exchange(nullptr)));
    if (!delivery) return NS_OK;
    return delivery->Run();
  }

 private:
  ~nsDeliveryHandoff() {
    if (mDelivery.load()) {
      // Never run: releasing here could free script values off the main thread.
      NS_LogWrite(nsLogLevel::Warn, "quillmark",
                  "a result could not reach the main thread; its callback is kept and never called", __FILE__,
                  __func__, __LINE__);
    }
  }
  // Owns one reference by hand. A RefPtr here would release the delivery wherever the handoff is
  // destroyed, which after a failed dispatch is the posting thread.
  std::atomic<nsAsyncUtilsBase*> mDelivery;
};
NS_IMPL_ISUPPORTS(nsDeliveryHandoff, nsIRunnable)

}  // namespace

nsresult NS_PostDeliveryToMainThread(RefPtr<nsAsyncUtilsBase> aDelivery) {
  NS_ENSURE_TRUE(aDelivery, NS_ERROR_INVALID_ARG);
  // The reference moves into the handoff before the dispatch is tried, so when posting fails it is
  // the handoff's destructor that decides what happens to it, not a release in this function.
  nsCOMPtr<nsIRunnable> handoff = new nsDeliveryHandoff(std::move(aDelivery));
  nsresult rv = NS_DispatchToMainThread(handoff);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// A failing return means the job was not queued: the callback won't run, and the caller has to
// report the error itself. Once queued, a failure of the work travels in the delivery's mResult
// instead.
nsresult nsQuillmarkFilesEdition::QueueJob(std::function<nsresult()> aWork, RefPtr<nsAsyncUtilsBase> aDelivery) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIEventTarget> pool = do_GetService(QM_THREADPOOL_CONTRACTID, &rv);
  NS_ENSURE_TRUE(pool, NS_ERROR_UNEXPECTED);
  // The job holds the edition strongly: an edition dropped by script after Commit still
  // commits and still calls back.
  RefPtr<nsQuillmarkFilesEdition> self(this);
  // The lambda is mutable because it gives away its own captures: the work is cleared and the
  // delivery is moved out to the main thread.
  nsCOMPtr<nsIRunnable> job = NS_NewRunnableFunction([self, work = std::move(aWork), delivery = aDelivery]() mutable {
    // Stored before the delivery is posted, so the callback on the main thread reads a finished
    // result.
    delivery->mResult = work();
    // Drops what the work captured, such as a copied payload, here on the pool, before the main
    // thread can start on the delivery.
    work = nullptr;
    (void)NS_PostDeliveryToMainThread(std::move(delivery));
  });
  NS_ENSURE_TRUE(job, NS_ERROR_UNEXPECTED);
  rv = pool->Dispatch(job, NS_DISPATCH_NORMAL);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// Fills the tables without taking mLock, so it must run before the edition is handed out. Ids of
// the model go to mModelBlobIds and mModelBlobIdSet, blobs of the media to mBlobs, and an id in
// both counts as the model's. With model ids a, b and media blobs b, c, the set holds a, b and
// mBlobs holds just c.
nsresult nsQuillmarkFilesEdition::LoadBlobs(nsISupports* aModelFile, nsISupports* aMediaFile) {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  nsCOMPtr<nsIMetadataFileBlobs> modelBlobs = do_QueryInterface(aModelFile);
  nsCOMPtr<nsIMetadataFileBlobs> mediaBlobs = do_QueryInterface(aMediaFile);
  // Without a model file there is nothing to load for media that depends on one. Media that keeps
  // its own blobs goes on to the second half.
  if (!modelBlobs && data->mNeedModelForBlob) return NS_OK;
  nsresult rv = NS_OK;
  if (modelBlobs) {
    bool supported = false;
    (void)modelBlobs->GetBlobsSupported(&supported);
    nsCOMPtr<nsIArray> ids;
    // A model that can't list its ids is not an error: mModelBlobIds stays null and
    // GetExistingBlobIds answers an empty array. Once a list is there, an unreadable element does
    // fail the load.
    if (NS_SUCCEEDED(modelBlobs->GetBlobIdArray(getter_AddRefs(ids))) && ids) {
      data->mModelBlobIds = ids;
      uint32_t length = 0;
      rv = ids->GetLength(&length);
      NS_ENSURE_SUCCESS(rv, rv);
      for (uint32_t i = 0; i < length; ++i) {
        nsCOMPtr<nsISupportsString> id;
        rv = ids->QueryElementAt(i, NS_GET_IID(nsISupportsString), getter_AddRefs(id));
        NS_ENSURE_SUCCESS(rv, rv);
        nsString value;
        rv = id->GetData(value);
        NS_ENSURE_SUCCESS(rv, rv);
        data->mModelBlobIdSet.insert(Key(value));
      }
    }
  }
  // When both arguments lead to the same object, its ids are already recorded as the model's, and
  // reading it again as media would add nothing.
  if (!mediaBlobs || mediaBlobs == modelBlobs) return NS_OK;
  bool supported = false;
  // A failed query counts as "not supported" and leaves mBlobs empty, so the edition can still
  // open.
  if (NS_FAILED(mediaBlobs->GetBlobsSupported(&supported)) || !supported) return NS_OK;
  nsCOMPtr<nsIArray> blobs;
  rv = mediaBlobs->GetBlobs(getter_AddRefs(blobs));
  NS_ENSURE_SUCCESS(rv, rv);
  uint32_t length = 0;
  if (blobs) {
    rv = blobs->GetLength(&length);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsIMetadataBlob> blob;
    rv = blobs->QueryElementAt(i, NS_GET_IID(nsIMetadataBlob), getter_AddRefs(blob));
    NS_ENSURE_SUCCESS(rv, rv);
    nsString id;
    rv = blob->GetId(id);
    NS_ENSURE_SUCCESS(rv, rv);
    if (data->mModelBlobIdSet.count(Key(id))) continue;
    // emplace keeps the first blob when the media lists the same id twice.
    data->mBlobs.emplace(Key(id), blob);
  }
  return NS_OK;
}

// Declares both the record and the lock in the caller's scope, so the lock lasts until the
// enclosing block ends. Methods that call script afterwards wrap it in a block of their own. The
// record is declared first and so outlives the lock, even if a commit detaches it from the edition
// meanwhile.
#define EDITION_BLOB_PREAMBLE(data)                          \
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record(); \
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);             \
  MutexAutoLock lock(data->mLock);                           \
  NS_ENSURE_TRUE(data->BlobsAllowed(), NS_ERROR_NOT_IMPLEMENTED)

NS_IMETHODIMP nsQuillmarkFilesEdition::GetExistingBlobIds(nsIArray** aIds) {
  NS_ENSURE_ARG_POINTER(aIds);
  EDITION_BLOB_PREAMBLE(data);
  if (data->mModelBlobIds) {
    // Hands out the stored array itself with an added reference, not a copy.
    NS_ADDREF(*aIds = data->mModelBlobIds);
    return NS_OK;
  }
  nsresult rv = NS_OK;
  nsCOMPtr<nsIArray> empty = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  empty.forget(aIds);
  return NS_OK;
}

// Lists the ids in mBlobs, leaving out those known just from the model. They come in the map's
// order, by UTF-16 unit: "b", "B", "a" are returned as "B", "a", "b". The array and its strings
// are fresh allocations that pass to the caller.
NS_IMETHODIMP nsQuillmarkFilesEdition::GetBlobIds(uint32_t* aCount, char16_t*** aIds) {
  NS_ENSURE_ARG_POINTER(aCount);
  NS_ENSURE_ARG_POINTER(aIds);
  EDITION_BLOB_PREAMBLE(data);
  *aCount = 0;
  *aIds = nullptr;
  size_t n = data->mBlobs.size();
  if (n == 0) return NS_OK;
  NS_ENSURE_TRUE(n < UINT32_MAX, NS_ERROR_FAILURE);
  char16_t** ids = static_cast<char16_t**>(NS_Alloc(n * sizeof(char16_t*)));
  NS_ENSURE_TRUE(ids, NS_ERROR_OUT_OF_MEMORY);
  size_t i = 0;
  for (const auto& entry : data->mBlobs) {
    ids[i++] = ToNewUnicode(nsDependentSubstring(entry.first.data(), uint32_t(entry.first.size())));
  }
  *aCount = uint32_t(n);
  *aIds = ids;
  return NS_OK;
}

namespace {

// The bytes of a blob, when its size and its data agree and fit an ArrayBuffer.
nsresult BlobBytes(nsIMetadataBlob* aBlob, nsCString& aBytes) {
  uint64_t size = 0;
  nsresult rv = aBlob->GetSize(&size);
  NS_ENSURE_SUCCESS(rv, rv);
  // Checked before GetData, so an oversized blob is refused without loading its bytes.
  NS_ENSURE_TRUE(size <= JS_MAX_ARRAYBUFFER_LENGTH, NS_ERROR_FILE_TOO_BIG);
  rv = aBlob->GetData(aBytes);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(aBytes.Length() == size, NS_ERROR_FAILURE);
  return NS_OK;
}

}  // namespace

// Looks in mBlobs alone, so an id that GetExistingBlobIds reports may still answer
// NS_ERROR_FILE_NOT_FOUND here. The bytes are a new allocation owned by the caller.
NS_IMETHODIMP nsQuillmarkFilesEdition::GetNativeBlob(const nsAString& aId, uint32_t* aLength, uint8_t** aData) {
  NS_ENSURE_ARG_POINTER(aLength);
  NS_ENSURE_ARG_POINTER(aData);
  *aLength = 0;
  *aData = nullptr;
  EDITION_BLOB_PREAMBLE(data);
  auto found = data->mBlobs.find(Key(aId));
  NS_ENSURE_TRUE(found != data->mBlobs.end(), NS_ERROR_FILE_NOT_FOUND);
  uint64_t size = 0;
  nsresult rv = found->second->GetSize(&size);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(size < UINT32_MAX, NS_ERROR_FILE_TOO_BIG);
  // An empty blob succeeds with length 0 and a null pointer, so callers must not take null as a
  // failure.
  if (size == 0) return NS_OK;
  nsCString bytes;
  rv = found->second->GetData(bytes);
  NS_ENSURE_SUCCESS(rv, rv);
  // The copy below uses the announced size; a shorter string would be read past its end.
  NS_ENSURE_TRUE(bytes.Length() == size, NS_ERROR_FAILURE);
  uint8_t* copy = static_cast<uint8_t*>(NS_Alloc(size));
  NS_ENSURE_TRUE(copy, NS_ERROR_OUT_OF_MEMORY);
  memcpy(copy, bytes.BeginReading(), size);
  *aLength = uint32_t(size);
  *aData = copy;
  return NS_OK;
}

// Errors found before the read starts, such as an unknown id, are returned and the callback is not
// called. Errors of the read itself go to the callback along with the buffer. Small blobs call
// back before this method returns, large ones later from the main thread.
NS_IMETHODIMP nsQuillmarkFilesEdition::GetBlob(const nsAString& aId, nsIQuillmarkFilesEditionArrayBufferCB* aCallback,
                                               JSContext* aCx) {
  NS_ENSURE_TRUE(aCallback, NS_ERROR_INVALID_ARG);
  NS_ENSURE_TRUE(aCx, NS_ERROR_INVALID_ARG);
  nsCOMPtr<nsIMetadataBlob> blob;
  uint64_t size = 0;
  nsresult status = NS_OK;
  // Declared outside the locked block because the callback receives it after the lock is gone, and
  // rooted so that a garbage collection in between can't free or move it unnoticed.
  JS::Rooted<JS::Value> buffer(aCx, JS::UndefinedValue());
  {
    EDITION_BLOB_PREAMBLE(data);
    auto found = data->mBlobs.find(Key(aId));
    NS_ENSURE_TRUE(found != data->mBlobs.end(), NS_ERROR_FILE_NOT_FOUND);
    blob = found->second;
    nsresult rv = blob->GetSize(&size);
    NS_ENSURE_SUCCESS(rv, rv);
    NS_ENSURE_TRUE(size <= JS_MAX_ARRAYBUFFER_LENGTH, NS_ERROR_FILE_TOO_BIG);
    JSObject* object = JS_NewArrayBuffer(aCx, uint32_t(size));
    NS_ENSURE_TRUE(object, NS_ERROR_UNEXPECTED);
    buffer.setObject(*object);
    // 0x40000 is 262144 bytes: a blob of exactly that size is read here, one of 262145 goes to the
    // pool.
    if (size > kInlineBlobLimit) {
      // The pool reads the blob into memory of its own and the main thread copies it into the
      // buffer when it delivers: script may detach the buffer meanwhile without the pool
      // writing into freed memory.
      auto root = std::make_shared<JS::PersistentRooted<JS::Value>>(aCx, buffer.get());
      auto bytes = std::make_shared<nsCString>();
      RefPtr<nsAsyncUtilsBase> delivery = new nsAsyncUtilsBase();
      nsCOMPtr<nsIQuillmarkFilesEditionArrayBufferCB> callback(aCallback);
      // A plain pointer, since the delivery owns mCb and a strong reference from inside it would
      // form a cycle that is never freed.
      nsAsyncUtilsBase* raw = delivery.get();
      delivery->mCb = NS_NewRunnableFunction([raw, root, bytes, callback, cx = aCx]() {
        nsresult result = raw->mResult;
        JSObject* target = root->get().isObject() ? &root->get().toObject() : nullptr;
        if (NS_SUCCEEDED(result) && target) {
          uint8_t* memory = JS_GetArrayBufferData(target, nullptr);
          if (memory && JS_GetArrayBufferByteLength(target) == bytes->Length()) {
            memcpy(memory, bytes->BeginReading(), bytes->Length());
          } else if (bytes->Length()) {
            // A buffer detached meanwhile reports length 0. For a blob of 300000 bytes the lengths
            // then differ, nothing is copied, and script gets this error instead of a success with
            // missing data.
            result = NS_ERROR_UNEXPECTED;
          }
        }
        JS::Rooted<JS::Value> value(cx, root->get());
        (void)callback->OnComplete(result, value);
      });
      // The work captures the blob and the byte string but not the root, which must be created and
      // destroyed on the script's thread. It doesn't touch the record either, so it needs no lock.
      return QueueJob([blob, bytes]() { return BlobBytes(blob, *bytes); }, delivery);
    }
    if (size) {
      nsCString bytes;
      status = BlobBytes(blob, bytes);
      if (NS_SUCCEEDED(status)) {
        uint8_t* memory = JS_GetArrayBufferData(&buffer.toObject(), nullptr);
        NS_ENSURE_TRUE(memory, NS_ERROR_UNEXPECTED);
        memcpy(memory, bytes.BeginReading(), size);
      }
    }
  }
  (void)aCallback->OnComplete(status, buffer);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkFilesEdition::RemoveBlob(const nsAString& aId) {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  NS_ENSURE_TRUE(!aId.IsEmpty(), NS_ERROR_INVALID_ARG);
  MutexAutoLock lock(data->mLock);
  NS_ENSURE_TRUE(data->BlobsAllowed(), NS_ERROR_NOT_IMPLEMENTED);
  // Erasing an id that isn't there is no error; the model's id tables are left as they are.
  data->mBlobs.erase(Key(aId));
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkFilesEdition::RemoveAllBlobs() {
  EDITION_BLOB_PREAMBLE(data);
  data->mBlobs.clear();
  return NS_OK;
}

// The caller must hold aData->mLock and keep the record alive, since InsertBlob changes mBlobs. A
// null aBytes makes an empty blob whatever aLength says.
nsresult nsQuillmarkFilesEdition::AddBlobImpl(nsQuillmarkFilesEditionData* aData, const nsAString& aId,
                                              const char* aBytes, uint32_t aLength) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIMetadataBlob> blob = do_CreateInstance(NS_METADATABLOB_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = blob->SetId(aId);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = blob->SetData(nsDependentCSubstring(aBytes ? aBytes : "", aBytes ? aLength : 0));
  NS_ENSURE_SUCCESS(rv, rv);
  return aData->InsertBlob(aId, blob);
}

NS_IMETHODIMP nsQuillmarkFilesEdition::AddNativeBlob(const nsAString& aId, const uint8_t* aData, uint32_t aLength) {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  NS_ENSURE_TRUE(!aId.IsEmpty(), NS_ERROR_INVALID_ARG);
  NS_ENSURE_TRUE(aData || aLength == 0, NS_ERROR_INVALID_ARG);
  MutexAutoLock lock(data->mLock);
  NS_ENSURE_TRUE(data->BlobsAllowed(), NS_ERROR_NOT_IMPLEMENTED);
  return AddBlobImpl(data.get(), aId, reinterpret_cast<const char*>(aData), aLength);
}

// Argument errors are returned directly; the outcome of the insert, including
// NS_ERROR_FILE_ALREADY_EXISTS for a taken id, goes to the callback.
NS_IMETHODIMP nsQuillmarkFilesEdition::AddBlob(const nsAString& aId, JS::Handle<JS::Value> aBuffer,
                                               nsIQuillmarkFilesEditionCB* aCallback, JSContext* aCx) {
  NS_ENSURE_TRUE(!aId.IsEmpty(), NS_ERROR_INVALID_ARG);
  NS_ENSURE_TRUE(aBuffer.isObject(), NS_ERROR_INVALID_ARG);
  JSObject* object = &aBuffer.toObject();
  NS_ENSURE_TRUE(JS_IsArrayBufferObject(object), NS_ERROR_INVALID_ARG);
  NS_ENSURE_TRUE(aCallback, NS_ERROR_INVALID_ARG);
  nsresult status = NS_OK;
  {
    EDITION_BLOB_PREAMBLE(data);
    uint32_t n = JS_GetArrayBufferByteLength(object);
    const char* bytes = reinterpret_cast<const char*>(JS_GetArrayBufferData(object, nullptr));
    if (n > kInlineBlobLimit) {
      // The job owns a copy: script may detach or change its buffer as soon as this returns.
      auto copy = std::make_shared<nsCString>(nsDependentCSubstring(bytes, n));
      NS_ENSURE_TRUE(copy->Length() == n, NS_ERROR_OUT_OF_MEMORY);
      RefPtr<nsAsyncUtilsBase> delivery = new nsAsyncUtilsBase();
      // std::ref makes the call read mResult when it is delivered. Passed by value, it would be
      // the result from before the job ran.
      delivery->mCb = talvo::threads::NewRunnableMethod<talvo::threads::kHoldStrong>(
          nsCOMPtr<nsIQuillmarkFilesEditionCB>(aCallback), &nsIQuillmarkFilesEditionCB::OnComplete,
          std::ref(delivery->mResult));
      RefPtr<nsQuillmarkFilesEdition> self(this);
      nsString id(aId);
      return QueueJob(
          [self, id, copy]() -> nsresult {
            // Looks the record up again when the job runs: after a commit or rollback in between,
            // the callback gets NS_ERROR_FILE_NOT_FOUND. The lock is also taken afresh, as the one
            // held while queueing ends when AddBlob returns.
            std::shared_ptr<nsQuillmarkFilesEditionData> record = self->Record();
            NS_ENSURE_TRUE(record, NS_ERROR_FILE_NOT_FOUND);
            MutexAutoLock lock(record->mLock);
            return self->AddBlobImpl(record.get(), id, copy->BeginReading(), copy->Length());
          },
          delivery);
    }
    status = AddBlobImpl(data.get(), aId, bytes, n);
  }
  (void)aCallback->OnComplete(status);
  return NS_OK;
}

// Runs as a pool job and holds mLock through the lookup and the reading of the stream, so other
// blob operations on this edition wait until the file is read. An empty id is found here and so
// reaches the callback, whereas AddBlob returns that error directly.
nsresult nsQuillmarkFilesEdition::AddBlobByPathImpl(const nsAString& aId, const nsAString& aPath) {
  std::shared_ptr<nsQuillmarkFilesEditionData> data = Record();
  NS_ENSURE_TRUE(data, NS_ERROR_FILE_NOT_FOUND);
  NS_ENSURE_TRUE(!aId.IsEmpty(), NS_ERROR_INVALID_ARG);
  MutexAutoLock lock(data->mLock);
  NS_ENSURE_TRUE(data->BlobsAllowed(), NS_ERROR_NOT_IMPLEMENTED);
  nsCOMPtr<nsIIOEntry> entry;
  nsresult rv = data->mIOManager->GetEntry(aPath, 0, nullptr, 0, getter_AddRefs(entry));
  NS_ENSURE_SUCCESS(rv, rv);
  bool directory = false;
  rv = entry->GetIsDirectory(&directory);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(!directory, NS_ERROR_INVALID_ARG);
  uint64_t size = 0;
  rv = entry->GetSize(&size);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(size < UINT32_MAX, NS_ERROR_FILE_TOO_BIG);
  nsCOMPtr<nsIInputStream> stream;
  rv = entry->GetInput(getter_AddRefs(stream));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIMetadataBlob> blob = do_CreateInstance(NS_METADATABLOB_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = blob->SetId(aId);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = blob->SetDataFromStream(stream, size);
  NS_ENSURE_SUCCESS(rv, rv);
  return data->InsertBlob(aId, blob);
}

NS_IMETHODIMP nsQuillmarkFilesEdition::AddBlobByPath(const nsAString& aId, const nsAString& aPath,
                                                     nsIQuillmarkFilesEditionCB* aCallback) {
  NS_ENSURE_TRUE(aCallback, NS_ERROR_INVALID_ARG);
  // A trailing slash is refused at once: "clips/" fails here, while "clips" naming a directory
  // passes and is refused by the job through the callback.
  NS_ENSURE_TRUE(!aPath.IsEmpty() && aPath.Last() != '/', NS_ERROR_INVALID_ARG);
  RefPtr<nsAsyncUtilsBase> delivery = new nsAsyncUtilsBase();
  delivery->mCb = talvo::threads::NewRunnableMethod<talvo::threads::kHoldStrong>(
      nsCOMPtr<nsIQuillmarkFilesEditionCB>(aCallback), &nsIQuillmarkFilesEditionCB::OnComplete,
      std::ref(delivery->mResult));
  NS_ENSURE_TRUE(delivery->mCb, NS_ERROR_UNEXPECTED);
  RefPtr<nsQuillmarkFilesEdition> self(this);
  // Owned copies, because the caller's strings may be gone by the time the job runs.
  nsString id(aId), path(aPath);
  return QueueJob([self, id, path]() { return self->AddBlobByPathImpl(id, path); }, delivery);
}
