// The application service's archive writer: a zip archive rebuilt from a script object.
#include <prtime.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "jsapi.h"
#include "nsAsyncUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsIZipReader.h"
#include "nsIZipWriter.h"
#include "nsNetUtil.h"
#include "nsQuillmarkCID.h"
#include "nsQuillmarkService.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoJSUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsZipCID.h"

using talvo::threads::kHoldStrong;

namespace {

// Open flags of the writer: write-only, create, truncate. The archive is built anew from the
// object; nothing of the old file is carried over except what the object keeps.
constexpr int32_t kWriterFlags = 0x2A;
constexpr int32_t kCompressionLevel = 9;

// One write of an archive at a time, per archive file: a later write waits until the earlier
// one has put its archive in place, so each write sees its predecessor's result and the last
// one called wins whole.
class nsArchiveWriteLocks {
 public:
  static nsArchiveWriteLocks& Get() {
    static nsArchiveWriteLocks sLocks;
    return sLocks;
  }

  void Acquire(const std::string& aPath) {
    std::unique_lock<std::mutex> lock(mMutex);
    mFree.wait(lock, [&] { return mBusy.count(aPath) == 0; });
    mBusy.insert(aPath);
  }

  void Release(const std::string& aPath) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mBusy.erase(aPath);
    }
    mFree.notify_all();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mFree;
  std::set<std::string> mBusy;
};

class nsArchiveWriteLock {
 public:
  explicit nsArchiveWriteLock(std::string aPath) : mPath(std::move(aPath)) { nsArchiveWriteLocks::Get().Acquire(mPath); }
  ~nsArchiveWriteLock() { nsArchiveWriteLocks::Get().Release(mPath); }
  nsArchiveWriteLock(const nsArchiveWriteLock&) = delete;
  nsArchiveWriteLock& operator=(const nsArchiveWriteLock&) = delete;

 private:
  const std::string mPath;
};

// The script string as UTF-8 (lone surrogates become U+FFFD).
nsresult StringToUTF8(JSContext* aCx, JSString* aString, nsCString& aOut) {
  nsDependentString text;
  nsresult rv = ReadString(aCx, aString, text);
  NS_ENSURE_SUCCESS(rv, rv);
  aOut.Assign(NS_ConvertUTF16toUTF8(text));
  return NS_OK;
}

}  // namespace

// ---- Reading the object (main thread) ------------------------------------------------------

NS_IMETHODIMP nsQuillmarkService::WriteArchive(const nsACString& aArchiveUri, JS::Handle<JS::Value> aFiles,
                                               nsIIOManagerVoidListener* aListener, JSContext* aCx) {
  nsCOMPtr<nsIEventTarget> target = do_GetService(QM_THREADPOOL_CONTRACTID);
  NS_ENSURE_TRUE(target, NS_ERROR_UNEXPECTED);
  NS_ENSURE_TRUE(aCx, NS_ERROR_INVALID_ARG);
  NS_ENSURE_TRUE(aFiles.isObject(), NS_ERROR_INVALID_ARG);
  JS::RootedObject obj(aCx, &aFiles.toObject());
  JS::Rooted<JS::IdVector> props(aCx, JS::IdVector(aCx));
  NS_ENSURE_TRUE(JS_Enumerate(aCx, obj, &props), NS_ERROR_INVALID_ARG);

  // Every byte the pool will write is copied here: script may detach or change an ArrayBuffer
  // as soon as this call returns, and the writer spools each entry anyway.
  nsArchiveEntries entries;
  entries.reserve(props.length());
  for (size_t i = 0; i < props.length(); ++i) {
    JS::RootedId id(aCx, props[i]);
    JS::RootedValue idstr(aCx);
    NS_ENSURE_TRUE(JS_IdToValue(aCx, id, &idstr), NS_ERROR_INVALID_ARG);
    NS_ENSURE_TRUE(idstr.isString(), NS_ERROR_INVALID_ARG);
    nsArchiveEntry entry;
    nsresult rv = StringToUTF8(aCx, idstr.toString(), entry.mName);
    NS_ENSURE_SUCCESS(rv, NS_ERROR_INVALID_ARG);
    JS::RootedValue value(aCx);
    NS_ENSURE_TRUE(JS_GetPropertyById(aCx, obj, id, &value), NS_ERROR_INVALID_ARG);

    if (value.isNullOrUndefined()) {
      entry.mKeep = true;
    } else if (value.isString()) {
      rv = StringToUTF8(aCx, value.toString(), entry.mBytes);
      NS_ENSURE_SUCCESS(rv, NS_ERROR_INVALID_ARG);
    } else if (value.isObject() && JS_IsArrayBufferObject(&value.toObject())) {
      JSObject* buffer = &value.toObject();
      // A detached buffer has no bytes to give; writing it as empty would lose data silently.
      NS_ENSURE_TRUE(!JS_IsDetachedArrayBufferObject(buffer), NS_ERROR_INVALID_ARG);
      const uint32_t length = JS_GetArrayBufferByteLength(buffer);
      if (length > 0) {
        bool isShared = false;
        const uint8_t* data = JS_GetArrayBufferData(buffer, &isShared);
        NS_ENSURE_TRUE(data, NS_ERROR_INVALID_ARG);
        entry.mBytes.Assign(reinterpret_cast<const char*>(data), length);
      }
    } else {
      return NS_ERROR_INVALID_ARG;
    }
    // The byte stream that feeds the writer counts in int32.
    NS_ENSURE_TRUE(entry.mBytes.Length() <= uint32_t(INT32_MAX), NS_ERROR_INVALID_ARG);
    entries.push_back(std::move(entry));
  }

  RefPtr<nsAsyncUtils<>> holder = new nsAsyncUtils<>();
  if (aListener) {
    holder->mCb = talvo::threads::NewRunnableMethod<kHoldStrong>(
        nsCOMPtr<nsIIOManagerVoidListener>(aListener), &nsIIOManagerVoidListener::OnComplete,
        std::ref(holder->mResult));
  }
  const nsCString uri(aArchiveUri);
  return NS_DispatchPoolWork(
      target, [uri, entries = std::move(entries)]() { return AsyncWriteArchiveImpl(uri, entries); }, holder);
}

// ---- Writing (pool thread) -----------------------------------------------------------------

nsresult nsQuillmarkService::AsyncWriteArchiveImpl(const nsCString& aArchiveUri, const nsArchiveEntries& aEntries) {
  nsCOMPtr<nsIFile> archive;
  nsresult rv = GetFileFromURLSpec(aArchiveUri, getter_AddRefs(archive));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString nativePath;
  rv = archive->GetNativePath(nativePath);
  NS_ENSURE_SUCCESS(rv, rv);
  nsArchiveWriteLock writing(std::string(nativePath.get(), nativePath.Length()));

  bool exists = false;
  rv = archive->Exists(&exists);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIZipReader> reader;
  if (exists) {
    reader = do_CreateInstance(NS_ZIPREADER_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = reader->Open(archive);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  // Whatever happens below, the reader is closed; a writer that did not reach its Close is
  // dropped without committing, which removes its temporary and leaves the archive as it was.
  struct nsCloseReader {
    nsIZipReader* mReader;
    ~nsCloseReader() {
      if (mReader) (void)mReader->Close();
    }
  } closeReader{reader};

  // The writer builds the archive in a temporary file of its own beside it (a unique name
  // ending in ".tmp", which the indexer skips) and renames that over the archive at Close.
  nsCOMPtr<nsIZipWriter> writer = do_CreateInstance(NS_ZIPWRITER_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = writer->Open(archive, kWriterFlags);
  NS_ENSURE_SUCCESS(rv, rv);

  const PRTime now = PR_Now();
  for (const nsArchiveEntry& entry : aEntries) {
    nsCOMPtr<nsIInputStream> stream;
    PRTime modified = now;
    if (entry.mKeep) {
      if (!reader) return NS_ERROR_FAILURE;
      nsCOMPtr<nsIZipEntry> old;
      rv = reader->GetEntry(entry.mName, getter_AddRefs(old));
      NS_ENSURE_SUCCESS(rv, rv);
      rv = old->GetLastModifiedTime(&modified);
      NS_ENSURE_SUCCESS(rv, rv);
      rv = reader->GetInputStream(entry.mName, getter_AddRefs(stream));
      NS_ENSURE_SUCCESS(rv, rv);
    } else {
      rv = NS_NewByteInputStream(getter_AddRefs(stream), entry.mBytes.get(), int32_t(entry.mBytes.Length()),
                                 NS_ASSIGNMENT_DEPEND);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    rv = writer->AddEntryStream(entry.mName, modified, kCompressionLevel, stream, false);
    NS_ENSURE_SUCCESS(rv, rv);
  }

  // Read to the end: the writer holds everything it needs in its spool.
  if (reader) {
    (void)reader->Close();
    closeReader.mReader = nullptr;
  }
  rv = writer->Close();
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
