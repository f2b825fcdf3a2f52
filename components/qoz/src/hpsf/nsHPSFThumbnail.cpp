// Thumbnails: the clipboard data of property 17, its metafile, and the image drawn from it.
#include "nsHPSFThumbnail.h"

#include <cstring>

#include "RefPtr.h"
#include "imgIContainer.h"
#include "nsFailureLog.h"
#include "nsMemory.h"
#include "nsWmfMetafileDecoderWin.h"

namespace {

// Frees what GetAsArray handed out for an array that is not the thumbnail's.
void FreeArray(uint16_t aType, uint32_t aCount, void* aPtr) {
  if (!aPtr) return;
  // The caller of GetAsArray owns a reference to each interface element, so these are released
  // before the block that lists them goes. Null elements are skipped.
  if (aType == nsIDataType::VTYPE_INTERFACE || aType == nsIDataType::VTYPE_INTERFACE_IS) {
    for (uint32_t i = 0; i < aCount; ++i) {
      if (nsISupports* element = static_cast<nsISupports**>(aPtr)[i]) element->Release();
    }
  } else if (aType == nsIDataType::VTYPE_ID || aType == nsIDataType::VTYPE_CHAR_STR ||
             aType == nsIDataType::VTYPE_WCHAR_STR) {
    // IDs and strings are separate allocations that the block only points at; freeing the block
    // alone would leak them.
    for (uint32_t i = 0; i < aCount; ++i) NS_Free(static_cast<void**>(aPtr)[i]);
  }
  NS_Free(aPtr);
}

}  // namespace

NS_IMPL_ISUPPORTS(nsHPSFThumbnail, nsIHPSFThumbnail)

nsHPSFThumbnail::nsHPSFThumbnail() = default;
nsHPSFThumbnail::~nsHPSFThumbnail() = default;

// Copies the bytes out once, so the getters need not ask the variant again. mHPSFVariant is set
// last and doubles as the sign that Init succeeded: the other methods check it before they read
// mBytes. A null aValue, or one that is no variant, gives NS_ERROR_INVALID_ARG.
NS_IMETHODIMP nsHPSFThumbnail::Init(nsISupports* aValue) {
  nsCOMPtr<nsIVariant> value = do_QueryInterface(aValue);
  NS_ENSURE_TRUE(value, NS_ERROR_INVALID_ARG);
  uint16_t type = 0;
  nsIID iid;
  uint32_t count = 0;
  void* data = nullptr;
  nsresult rv = value->GetAsArray(&type, &iid, &count, &data);
  NS_ENSURE_SUCCESS(rv, rv);
  // VTYPE_CHAR is the form in which nsHPSFVariant stores clipboard data. Any other array has been
  // handed over all the same, so it must be freed before failing.
  if (type != nsIDataType::VTYPE_CHAR) {
    FreeArray(type, count, data);
    return NS_ERROR_FAILURE;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  mBytes.assign(bytes, bytes + count);
  NS_Free(data);
  mHPSFVariant = value;
  return NS_OK;
}

nsresult nsHPSFThumbnail::Int32At(uint32_t aOffset, int32_t* aValue) {
  // Clipboard data too short for the field is refused rather than read past.
  NS_ENSURE_TRUE(mBytes.size() >= size_t(aOffset) + 4, NS_ERROR_FAILURE);
  // Put together byte by byte, lowest first, so neither alignment nor the machine's byte order
  // matters. FF FF FF FF gives -1, the Windows tag.
  const uint8_t* p = mBytes.data() + aOffset;
  *aValue = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
  return NS_OK;
}

NS_IMETHODIMP nsHPSFThumbnail::GetClipboardFormatTag(int32_t* aTag) {
  NS_ENSURE_ARG_POINTER(aTag);
  NS_ENSURE_TRUE(mHPSFVariant, NS_ERROR_UNEXPECTED);
  // The format that follows must be there too for the data to be clipboard data at all.
  NS_ENSURE_TRUE(mBytes.size() >= kFormatOffset + 4, NS_ERROR_FAILURE);
  return Int32At(kTagOffset, aTag);
}

// The format number is handed out only under the Windows tag; with any other tag the call fails
// and aFormat is not written.
NS_IMETHODIMP nsHPSFThumbnail::GetClipboardFormat(int32_t* aFormat) {
  NS_ENSURE_ARG_POINTER(aFormat);
  int32_t tag = 0;
  nsresult rv = GetClipboardFormatTag(&tag);
  NS_ENSURE_SUCCESS(rv, rv);
  if (tag != kTagWindows) {
    NS_CLASS_LOG_ERROR(mLogger, "Clipboard Format Tag of Thumbnail must be CFTAG_WINDOWS.");
    // The error is passed to the check below instead of being returned here, so that the usual
    // failure line follows the logged message.
    rv = NS_ERROR_FAILURE;
  }
  NS_ENSURE_SUCCESS(rv, rv);
  return Int32At(kFormatOffset, aFormat);
}

nsresult nsHPSFThumbnail::CheckMetafile() {
  NS_ENSURE_TRUE(mHPSFVariant, NS_ERROR_UNEXPECTED);
  int32_t tag = 0, format = 0;
  nsresult rv = GetClipboardFormatTag(&tag);
  NS_ENSURE_SUCCESS(rv, rv);
  if (tag != kTagWindows) {
    NS_CLASS_LOG_ERROR(mLogger, "Clipboard Format Tag of Thumbnail must be CFTAG_WINDOWS.");
    rv = NS_ERROR_FAILURE;
  }
  NS_ENSURE_SUCCESS(rv, rv);
  rv = Int32At(kFormatOffset, &format);
  NS_ENSURE_SUCCESS(rv, rv);
  if (format != kFormatMetafilePict) {
    NS_CLASS_LOG_ERROR(mLogger, "Clipboard Format of Thumbnail must be CF_METAFILEPICT.");
    rv = NS_ERROR_FAILURE;
  }
  NS_ENSURE_SUCCESS(rv, rv);
  // Both callers subtract kMetafileOffset from the size, and this keeps the result at 1 or more:
  // 20 bytes fail, 21 leave a metafile of one byte.
  NS_ENSURE_TRUE(mBytes.size() > kMetafileOffset, NS_ERROR_FAILURE);
  return NS_OK;
}

// The caller gets its own copy and must free it with NS_Free. Clipboard data of 100 bytes gives
// 80, as the first 20 are headers. Neither output is written on failure.
NS_IMETHODIMP nsHPSFThumbnail::GetThumbnailAsWMF(uint8_t** aData, uint32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aData);
  NS_ENSURE_ARG_POINTER(aLength);
  nsresult rv = CheckMetafile();
  NS_ENSURE_SUCCESS(rv, rv);
  const uint32_t length = uint32_t(mBytes.size() - kMetafileOffset);
  auto* wmfImage = static_cast<uint8_t*>(NS_Alloc(length));
  NS_ENSURE_TRUE(wmfImage, NS_ERROR_UNEXPECTED);
  std::memcpy(wmfImage, mBytes.data() + kMetafileOffset, length);
  *aData = wmfImage;
  *aLength = length;
  return NS_OK;
}

NS_IMETHODIMP nsHPSFThumbnail::GetThumbnailImage(imgIContainer** aImage) {
  NS_ENSURE_ARG_POINTER(aImage);
  nsresult rv = CheckMetafile();
  NS_ENSURE_SUCCESS(rv, rv);
  RefPtr<nsWmfMetafileDecoderWin> decoder = new nsWmfMetafileDecoderWin();
  // The decoder is given a pointer into mBytes, not a copy, so the vector must stay unchanged
  // during the call.
  rv = decoder->DecodeToImage(mBytes.data() + kMetafileOffset, uint32_t(mBytes.size() - kMetafileOffset), aImage);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
