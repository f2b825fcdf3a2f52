// The gzip-compressing IO entry.
#include "nsQuillmarkGZIOEntry.h"

#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsGenericHelper.h"
#include "nsIBufferedSourceStream.h"
#include "nsIGZInputStream.h"
#include "nsIGZOutputStream.h"
#include "nsIInputStream.h"
#include "nsModuleUtils.h"
#include "nsZipCID.h"

namespace {

// {48ce584a-f69a-4208-883a-278fff1d4cb8}
constexpr nsCID kQuillmarkGZIOEntryCID = {
    0x48ce584a, 0xf69a, 0x4208, {0x88, 0x3a, 0x27, 0x8f, 0xff, 0x1d, 0x4c, 0xb8}};
constexpr nsCID kBufferedSourceStreamCID = NS_BUFFEREDSOURCESTREAM_CID;
constexpr nsCID kGZInputStreamCID = NS_GZINPUTSTREAM_CID;
constexpr nsCID kGZOutputStreamCID = NS_GZOUTPUTSTREAM_CID;
// Both the read buffer before decompression and the chunks the compressor reads.
constexpr uint32_t kStreamBufferSize = 0x8000;

// A failing call on the wrapped entry or on a stream: one failure line, its code answered.
#define GZ_ENSURE_CALL(aCall)                                                \
  do {                                                                       \
    nsresult callRv_ = (aCall);                                              \
    if (NS_FAILED(callRv_)) {                                                \
      NS_LOG_FAILURE_LINE("NS_ENSURE_SUCCESS(___rv0, ___rv0) failed");       \
      return callRv_;                                                        \
    }                                                                        \
  } while (0)

nsresult GZEntryHelper(nsIXPCScriptable** aHelper) {
  return GetGenericLanguageHelper(aHelper, "QuillmarkGzIoEntry", 0);
}

// One static object serves all entries. Its flags, unlike those of the manager's class info, do
// not include NS_CLASSINFO_THREADSAFE.
nsIClassInfo* GZEntryClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIIOEntry)};
  static nsStaticClassInfo sInfo(kInterfaces, GZEntryHelper,
                                 NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO,
                                 kQuillmarkGZIOEntryCID);
  return &sInfo;
}

}  // namespace

NS_IMPL_ADDREF(nsQuillmarkGZIOEntry)
NS_IMPL_RELEASE(nsQuillmarkGZIOEntry)
NS_INTERFACE_MAP_BEGIN(nsQuillmarkGZIOEntry)
  NS_INTERFACE_MAP_ENTRY(nsIIOEntry)
  NS_INTERFACE_MAP_ENTRY(nsISupports)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, GZEntryClassInfo())
NS_INTERFACE_MAP_END

nsQuillmarkGZIOEntry::nsQuillmarkGZIOEntry(nsIIOEntry* aEntry) : mEntry(aEntry) {}

// This getter and those below answer for the wrapped entry unchanged. mEntry is used without a
// null check, so the constructor must be given a real entry.
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetExists(bool* aExists) { return mEntry->GetExists(aExists); }
// This is the size of the stored, compressed file, not the number of bytes GetInput yields, so it
// cannot be used to size a buffer for the plain content.
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetSize(uint64_t* aSize) { return mEntry->GetSize(aSize); }
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetLastModifiedTime(PRTime* aTime) { return mEntry->GetLastModifiedTime(aTime); }
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetIsDirectory(bool* aIsDirectory) { return mEntry->GetIsDirectory(aIsDirectory); }
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetSpec(nsAString& aSpec) { return mEntry->GetSpec(aSpec); }
// The answer is the wrapped entry's own write entry; no compressing entry is put around it here.
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetWriteEntry(nsIIOEntry** aResult) { return mEntry->GetWriteEntry(aResult); }
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetIsWritable(bool* aIsWritable) { return mEntry->GetIsWritable(aIsWritable); }
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetUuid(nsACString& aUuid) { return mEntry->GetUuid(aUuid); }
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetTargetEntry(nsIIOEntry** aResult) { return mEntry->GetTargetEntry(aResult); }
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetPath(nsAString& aPath) { return mEntry->GetPath(aPath); }

// Gives the stored bytes still compressed, read through a buffer. GetInput builds on this stream,
// so a change here also changes what the decompressor reads.
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetPrivateInput(nsIInputStream** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIInputStream> stored;
  GZ_ENSURE_CALL(mEntry->GetPrivateInput(getter_AddRefs(stored)));
  nsresult rv = NS_OK;
  nsCOMPtr<nsIBufferedSourceStream> buffered = do_CreateInstance(kBufferedSourceStreamCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // The buffer is 0x8000, or 32768, bytes. Small reads by the decompressor are served from it: a
  // stored file of 100000 bytes takes four fills when each comes back full, three of 32768 and one
  // of 1696.
  GZ_ENSURE_CALL(buffered->Init(stored, kStreamBufferSize));
  // The buffered stream is held by the interface that has Init, so the plain input-stream
  // interface has to be asked for before it can be returned.
  nsCOMPtr<nsIInputStream> result = do_QueryInterface(buffered, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  result.forget(aResult);
  return NS_OK;
}

// Gives the plain content by chaining three streams: the wrapped entry's stored bytes, the read
// buffer, and the decompressor that the caller reads from.
NS_IMETHODIMP nsQuillmarkGZIOEntry::GetInput(nsIInputStream** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // The wrapped entry's GetInput is never used: its "plain content" is the compressed file.
  nsCOMPtr<nsIInputStream> stored;
  GZ_ENSURE_CALL(GetPrivateInput(getter_AddRefs(stored)));
  nsresult rv = NS_OK;
  nsCOMPtr<nsIGZInputStream> plain = do_CreateInstance(kGZInputStreamCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  GZ_ENSURE_CALL(plain->Init(stored));
  // The reference moves to the caller. On each earlier failure aResult is left untouched, so
  // callers must go by the returned code.
  plain.forget(aResult);
  return NS_OK;
}

// Stores aData compressed. Despite its name, the nsIGZOutputStream serves as an input here: it is
// set up over aData and handed to the wrapped entry's Put, which takes the compressed bytes from
// it. The length parameter is unnamed because it is not used: a caller's 1000 plain bytes reach
// the wrapped entry as length -1. The modification time and flags pass through as given.
NS_IMETHODIMP nsQuillmarkGZIOEntry::Put(nsIInputStream* aData, int64_t aLastModified, int64_t, uint32_t aFlags) {
  NS_ENSURE_ARG_POINTER(aData);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIGZOutputStream> compressed = do_CreateInstance(kGZOutputStreamCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // The compressor must be tied to aData before it is handed on, since the wrapped entry has no
  // other source for the bytes.
  GZ_ENSURE_CALL(compressed->Init(aData, kStreamBufferSize));
  // The caller's length counts plain bytes; how many compressed bytes follow is known only once
  // they are written, so the wrapped entry takes the whole compressed stream.
  GZ_ENSURE_CALL(mEntry->Put(compressed, aLastModified, -1, aFlags));
  return NS_OK;
}
