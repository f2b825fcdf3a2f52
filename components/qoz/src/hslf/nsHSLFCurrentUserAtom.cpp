// The Current User record: reading the stream, its refusals, and writing the edit offset back.
#include "nsHSLFCurrentUserAtom.h"

#include <memory>

#include "nsClassLogger.h"
#include "nsFailureLog.h"
#include "nsHPSFStringUtil.h"
#include "nsHSLFRecord.h"
#include "nsIInputStream.h"
#include "nsIQOZDocumentInputStream.h"
#include "nsIQOZDocumentOutputStream.h"
#include "nsISeekableStream.h"
#include "nsMemory.h"
#include "nsStreamUtils.h"

namespace {

constexpr uint64_t kMaxStreamSize = 0x20000;
constexpr uint32_t kMinStreamSize = 28;
constexpr uint32_t kMaxNameLength = 512;
constexpr uint32_t kEncryptedToken = 0xF3D1C4DF;
constexpr uint32_t kEditOffsetPos = 16;

struct FreeBuffer {
  void operator()(void* aBuffer) const { NS_Free(aBuffer); }
};

}  // namespace

NS_IMPL_ISUPPORTS(nsHSLFCurrentUserAtom, nsIHSLFCurrentUserAtom)

nsHSLFCurrentUserAtom::nsHSLFCurrentUserAtom() : mLastEditUser(NS_LITERAL_STRING("Ondrix QOZ")) {}

NS_IMETHODIMP nsHSLFCurrentUserAtom::GetDocFileVersion(int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mDocFileVersion;
  return NS_OK;
}

NS_IMETHODIMP nsHSLFCurrentUserAtom::GetMajorVersion(uint8_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mMajorVersion;
  return NS_OK;
}

NS_IMETHODIMP nsHSLFCurrentUserAtom::GetMinorVersion(uint8_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mMinorVersion;
  return NS_OK;
}

NS_IMETHODIMP nsHSLFCurrentUserAtom::GetCurrentEditOffset(int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = int32_t(mCurrentEditOffset);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFCurrentUserAtom::SetCurrentEditOffset(int32_t aValue) {
  mCurrentEditOffset = uint32_t(aValue);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFCurrentUserAtom::GetLastEditUser(nsAString& aUser) {
  aUser.Assign(mLastEditUser);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFCurrentUserAtom::SetLastEditUser(const nsAString& aUser) {
  mLastEditUser.Assign(aUser);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFCurrentUserAtom::GetReleaseVersion(int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mReleaseVersion;
  return NS_OK;
}

NS_IMETHODIMP nsHSLFCurrentUserAtom::SetReleaseVersion(int32_t aValue) {
  mReleaseVersion = aValue;
  return NS_OK;
}

// The fields change only once every refusal has been passed, so a refused stream leaves the
// values of the last Init (or the defaults) in place.
NS_IMETHODIMP nsHSLFCurrentUserAtom::Init(nsIQOZFileSystem* aQOZFileSystem) {
  NS_ENSURE_TRUE(aQOZFileSystem, NS_ERROR_INVALID_ARG);
  mFileSystem = aQOZFileSystem;
  nsClassLogger logger("qoz.hslf.record");

  nsCOMPtr<nsIQOZDocumentInputStream> documentStream;
  nsresult rv = mFileSystem->CreateDocumentInputStream(NS_LITERAL_CSTRING("Current User"),
                                                       getter_AddRefs(documentStream));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIInputStream> stream = do_QueryInterface(documentStream, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  uint64_t size = 0;
  rv = stream->Available(&size);
  NS_ENSURE_SUCCESS(rv, rv);
  if (size > kMaxStreamSize) {
    NS_CLASS_LOG_ERROR(logger,
                       "The Current User stream is implausably long. It's normally 28-200 bytes long, but was %lld "
                       "bytes",
                       (long long)size);
    return NS_ERROR_FAILURE;
  }
  std::unique_ptr<void, FreeBuffer> buffer;
  if (size) {
    void* raw = nullptr;
    rv = NS_ReadInputStreamToBuffer(stream, &raw, uint32_t(size));
    if (NS_FAILED(rv)) return rv;
    buffer.reset(raw);
  }
  const auto* data = static_cast<const uint8_t*>(buffer.get());

  if (size < kMinStreamSize) {
    if (size < 4 || uint64_t(hslf::U32(data)) + 4 != size) {
      NS_CLASS_LOG_ERROR(logger, "The Current User stream must be at least 28 bytes long, but was only %lld",
                         (long long)size);
    } else {
      NS_CLASS_LOG_ERROR(logger,
                         "Based on the Current User stream, you seem to have supplied a PowerPoint95 file, which "
                         "isn't supported");
    }
    return NS_ERROR_FAILURE;
  }
  if (hslf::U32(data + 12) == kEncryptedToken) {
    NS_CLASS_LOG_ERROR(logger, "The CurrentUserAtom specifies that the document is encrypted");
    return NS_ERROR_FAILURE;
  }

  mCurrentEditOffset = hslf::U32(data + kEditOffsetPos);
  mDocFileVersion = hslf::U16(data + 22);
  mMajorVersion = data[24];
  mMinorVersion = data[25];
  uint32_t length = hslf::U16(data + 20);
  if (length > kMaxNameLength) {
    NS_CLASS_LOG_WARN(logger, "Warning - invalid username length %ld found, treating as if there was no username set",
                      long(length));
    length = 0;
  }
  mReleaseVersion = size >= 32 + uint64_t(length) ? int32_t(hslf::U32(data + 28 + length)) : 0;
  nsString user;
  if (size >= 32 + 3 * uint64_t(length)) {
    rv = StringUtil::getFromUtf16(data, 32 + length, 2 * length, user);
  } else {
    rv = StringUtil::getFromLatin1(data, 28, length, user);
  }
  NS_ENSURE_SUCCESS(rv, rv);
  mLastEditUser.Assign(user);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFCurrentUserAtom::WriteOut(nsIQOZDocumentOutputStream* aOut) {
  NS_ENSURE_ARG_POINTER(aOut);
  nsresult rv = NS_OK;
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(aOut, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = seekable->Seek(nsISeekableStream::NS_SEEK_SET, kEditOffsetPos);
  NS_ENSURE_SUCCESS(rv, rv);
  std::string offset;
  hslf::PatchField(offset, 0, mCurrentEditOffset, 4);
  rv = hslf::WriteAll(aOut, offset.data(), 4);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = seekable->Seek(nsISeekableStream::NS_SEEK_END, 0);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
