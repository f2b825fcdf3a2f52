// Reading typed values and text of property-set streams: VT types, code pages, class IDs.
#ifndef nsHPSFUtils_h
#define nsHPSFUtils_h

#include <cstdint>
#include <cstring>

#include "nsError.h"
#include "nsIHPSFVariant.h"
#include "nsStringAPI.h"

// The stream's bytes as the readers see them: every position is checked against mLength
// before a byte is read.
struct nsHPSFBytes {
  const uint8_t* mData = nullptr;
  uint32_t mLength = 0;

  // Whether aCount bytes at aPos lie within the bytes (aPos may be any 64-bit value).
  bool Has(int64_t aPos, uint64_t aCount) const {
    return aPos >= 0 && uint64_t(aPos) <= mLength && aCount <= mLength - uint64_t(aPos);
  }
  uint16_t U16(uint32_t aPos) const { return uint16_t(mData[aPos] | (mData[aPos + 1] << 8)); }
  uint32_t U32(uint32_t aPos) const {
    return uint32_t(mData[aPos]) | (uint32_t(mData[aPos + 1]) << 8) | (uint32_t(mData[aPos + 2]) << 16) |
           (uint32_t(mData[aPos + 3]) << 24);
  }
  uint64_t U64(uint32_t aPos) const { return uint64_t(U32(aPos)) | (uint64_t(U32(aPos + 4)) << 32); }
};

// VT types of the property-set format.
enum : uint16_t {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
  VT_BSTR = 8, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_DECIMAL = 14, VT_I1 = 16,
  VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23,
  VT_LPSTR = 30, VT_LPWSTR = 31, VT_FILETIME = 64, VT_BLOB = 65, VT_STREAM = 66, VT_STORAGE = 67,
  VT_STREAMED_OBJECT = 68, VT_STORED_OBJECT = 69, VT_BLOB_OBJECT = 70, VT_CF = 71, VT_CLSID = 72,
  VT_VERSIONED_STREAM = 73, VT_VECTOR = 0x1000, VT_ARRAY = 0x2000
};

// The body of a getter of a reader that answers only once Init ran (its mInited): a null
// aOut, then a missing Init, fail with their failure lines, else *aOut is aValue.
#define NS_HPSF_ANSWER_AFTER_INIT(aOut, aValue) \
  NS_ENSURE_ARG_POINTER(aOut);                  \
  NS_ENSURE_TRUE(mInited, NS_ERROR_FAILURE);    \
  *(aOut) = (aValue);                           \
  return NS_OK

// The same for a 16-byte class or format ID copied into aOut.
#define NS_HPSF_ANSWER_ID_AFTER_INIT(aOut, aID) \
  NS_ENSURE_ARG_POINTER(aOut);                  \
  NS_ENSURE_TRUE(mInited, NS_ERROR_FAILURE);    \
  std::memcpy((aOut), (aID), 16);               \
  return NS_OK

// Copies a stored 16-byte class or format ID into display order: b3 b2 b1 b0 b5 b4 b7 b6 b8..b15.
void ReadClassId(const uint8_t* aStored, uint8_t* aDisplay);

namespace VariantSupport {

// Reads a value of aType at aPos with the section's code page; on success *aValue is replaced
// (the old value released). On failure *aValue is left as it was.
nsresult read(const nsHPSFBytes& aBytes, uint32_t aPos, uint16_t aType, int32_t aCodepage, nsIHPSFVariant** aValue);

// The charset name of a Windows code page ("windows-1252", "UTF-16", "cp850"); 0 or less:
// NS_ERROR_FAILURE.
nsresult codepageToEncoding(int32_t aCodepage, nsACString& aCharset);

// Decodes aLength stored bytes of code page aCodepage into UTF-16 (aResult replaced).
nsresult ConvertString(const uint8_t* aBytes, uint32_t aLength, int32_t aCodepage, nsAString& aResult);
// The same into UTF-8; on failure aResult is untouched.
nsresult ConvertString(const uint8_t* aBytes, uint32_t aLength, int32_t aCodepage, nsACString& aResult);

// Whether two values hold the same data: the same data type and the same text of it, arrays
// element by element. Null equals only null.
bool Equal(nsIVariant* aLeft, nsIVariant* aRight);

}  // namespace VariantSupport

#endif
