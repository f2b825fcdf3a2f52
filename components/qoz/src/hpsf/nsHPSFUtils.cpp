// Typed values, code pages and stored text of the property-set readers.
#include "nsHPSFUtils.h"

#include <cstring>

#include "RefPtr.h"
#include "json/nsStringUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsHPSFStringUtil.h"
#include "nsHPSFVariant.h"
#include "nsIScriptableUnicodeConverter.h"
#include "nsMemory.h"

namespace {

// Decodes stored text and compares values for the property-set readers. A code page number is
// turned into a charset name by codepageToEncoding, and a converter component made afresh for each
// call decodes the bytes to UTF-16; the UTF-8 form of ConvertString goes through that result.
// Equal compares two variants by type and then by text or by array, calling itself for arrays of
// values. The functions share no changing state, and those that decode expect the caller to have
// checked the byte range.
constexpr char kConverterContractID[] = "@talvo/intl/scriptableunicodeconverter";

struct CodepageName {
  int32_t mCodepage;
  const char* mCharset;
};

// The code pages whose charset is not "cp" and the number; the windows-125x and ISO-8859-x
// ranges are made from their numbers.
constexpr CodepageName kCodepages[] = {
    {37, "cp037"},           {932, "SJIS"},          {936, "GBK"},          {949, "ms949"},
    {1200, "UTF-16"},        {1201, "UTF-16BE"},     {1361, "johab"},       {10000, "MacRoman"},
    {10001, "SJIS"},         {10002, "Big5"},        {10003, "EUC-KR"},     {10004, "MacArabic"},
    {10005, "MacHebrew"},    {10006, "MacGreek"},    {10007, "MacCyrillic"}, {10008, "EUC_CN"},
    {10010, "MacRomania"},   {10017, "MacUkraine"},  {10021, "MacThai"},    {10029, "MacCentralEurope"},
    {10079, "MacIceland"},   {10081, "MacTurkish"},  {10082, "MacCroatian"}, {20127, "US-ASCII"},
    {20866, "KOI8-R"},       {50220, "ISO-2022-JP"}, {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},  {51932, "EUC-JP"},      {51949, "EUC-KR"},     {52936, "GB2312"},
    {54936, "GB18030"},      {65000, "US-ASCII"},    {65001, "UTF-8"},
};

// The converter's decoding of aLength bytes at aBytes with a charset name; the failure lines
// name the calling function.
nsresult Decode(const uint8_t* aBytes, uint32_t aLength, const char* aCharset, nsAString& aResult) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIScriptableUnicodeConverter> converter = do_CreateInstance(kConverterContractID, &rv);
  // A creation that reports success without an object counts as a failure, so the pointer is not
  // null from here on.
  if (NS_SUCCEEDED(rv) && !converter) rv = NS_ERROR_FAILURE;
  if (NS_FAILED(rv)) return rv;
  rv = converter->SetCharset(aCharset);
  if (NS_FAILED(rv)) return rv;
  return converter->ConvertFromByteArray(aBytes, aLength, aResult);
}

// Values that have no text form count as the same when both fail with the same error code. If only
// one fails, the codes differ and so do the values.
bool SameText(nsIVariant* aLeft, nsIVariant* aRight) {
  nsString left, right;
  nsresult l = aLeft->GetAsAString(left);
  nsresult r = aRight->GetAsAString(right);
  return l == r && (NS_FAILED(l) || left == right);
}

void FreeArray(uint16_t aType, uint32_t aCount, void* aPtr) {
  if (!aPtr) return;
  if (aType == nsIDataType::VTYPE_INTERFACE || aType == nsIDataType::VTYPE_INTERFACE_IS) {
    for (uint32_t i = 0; i < aCount; ++i) {
      if (nsISupports* element = static_cast<nsISupports**>(aPtr)[i]) element->Release();
    }
  } else if (aType == nsIDataType::VTYPE_ID || aType == nsIDataType::VTYPE_CHAR_STR ||
             aType == nsIDataType::VTYPE_WCHAR_STR) {
    for (uint32_t i = 0; i < aCount; ++i) NS_Free(static_cast<void**>(aPtr)[i]);
  }
  NS_Free(aPtr);
}

// The bytes one element takes inside the array block. 0 marks types whose elements are pointers or
// otherwise unfit for a byte comparison; SameArray relies on that.
size_t ElementSize(uint16_t aType) {
  switch (aType) {
    case nsIDataType::VTYPE_INT8: case nsIDataType::VTYPE_UINT8: case nsIDataType::VTYPE_CHAR:
    case nsIDataType::VTYPE_BOOL:
      return 1;
    case nsIDataType::VTYPE_INT16: case nsIDataType::VTYPE_UINT16: case nsIDataType::VTYPE_WCHAR:
      return 2;
    case nsIDataType::VTYPE_INT32: case nsIDataType::VTYPE_UINT32: case nsIDataType::VTYPE_FLOAT:
      return 4;
    case nsIDataType::VTYPE_INT64: case nsIDataType::VTYPE_UINT64: case nsIDataType::VTYPE_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// GetAsArray hands over ownership of what it returns, so each way out has to free what was
// obtained up to then. The interface IDs of the two arrays are not compared.
bool SameArray(nsIVariant* aLeft, nsIVariant* aRight) {
  uint16_t lt = 0, rt = 0;
  uint32_t lc = 0, rc = 0;
  nsIID liid, riid;
  void* lp = nullptr;
  void* rp = nullptr;
  if (NS_FAILED(aLeft->GetAsArray(&lt, &liid, &lc, &lp))) return false;
  if (NS_FAILED(aRight->GetAsArray(&rt, &riid, &rc, &rp))) {
    // The left array has already been handed over when the right one fails, so it is freed here.
    FreeArray(lt, lc, lp);
    return false;
  }
  bool same = lt == rt && lc == rc;
  if (same && (lt == nsIDataType::VTYPE_INTERFACE || lt == nsIDataType::VTYPE_INTERFACE_IS)) {
    for (uint32_t i = 0; i < lc && same; ++i) {
      nsCOMPtr<nsIVariant> l = do_QueryInterface(static_cast<nsISupports**>(lp)[i]);
      nsCOMPtr<nsIVariant> r = do_QueryInterface(static_cast<nsISupports**>(rp)[i]);
      // Elements are compared as values, not by pointer, and an element that is itself an array
      // leads back into SameArray. The loop stops at the first difference.
      same = VariantSupport::Equal(l, r);
    }
  } else if (same && ElementSize(lt)) {
    // Plain elements are compared bit by bit, so 0.0 and -0.0 in an array of doubles differ. An
    // empty array may come with a null pointer, which memcmp must not be given.
    same = lc == 0 || std::memcmp(lp, rp, size_t(lc) * ElementSize(lt)) == 0;
  } else if (same) {
    same = false;  // element types the readers never make
  }
  FreeArray(lt, lc, lp);
  FreeArray(rt, rc, rp);
  return same;
}

}  // namespace

void ReadClassId(const uint8_t* aStored, uint8_t* aDisplay) {
  static constexpr uint8_t kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  // The first three fields are stored lowest byte first: E0 85 9F F2 becomes F2 9F 85 E0. The last
  // 8 bytes keep their places. The two buffers must not overlap, as later steps would read bytes
  // already replaced.
  for (int i = 0; i < 16; ++i) aDisplay[i] = aStored[kOrder[i]];
}

nsresult VariantSupport::read(const nsHPSFBytes& aBytes, uint32_t aPos, uint16_t aType, int32_t aCodepage,
                              nsIHPSFVariant** aValue) {
  RefPtr<nsHPSFVariant> var = new nsHPSFVariant(aType);
  NS_ENSURE_TRUE(var, NS_ERROR_UNEXPECTED);
  uint32_t consumed = 0;
  nsresult rv = var->ReadValue(aBytes, aPos, aCodepage, &consumed);
  NS_ENSURE_SUCCESS(rv, rv);
  // *aValue must hold null or an owned reference on entry, because the old value is released. It
  // is touched only now, after the whole read succeeded, and the release comes last, when the new
  // value is already in place.
  nsIHPSFVariant* old = *aValue;
  *aValue = var.forget().take();
  if (old) old->Release();
  return NS_OK;
}

nsresult VariantSupport::codepageToEncoding(int32_t aCodepage, nsACString& aCharset) {
  NS_ENSURE_TRUE(aCodepage > 0, NS_ERROR_FAILURE);
  // The number goes into the name as it is: 1252 gives windows-1252.
  if (aCodepage >= 1250 && aCodepage <= 1258) {
    aCharset.AssignLiteral("windows-");
    aCharset.AppendInt(aCodepage);
    return NS_OK;
  }
  // The part number is the distance from 28590, so 28591 gives ISO-8859-1 and 28599 gives
  // ISO-8859-9.
  if (aCodepage >= 28591 && aCodepage <= 28599) {
    aCharset.AssignLiteral("ISO-8859-");
    aCharset.AppendInt(aCodepage - 28590);
    return NS_OK;
  }
  for (const CodepageName& entry : kCodepages) {
    if (entry.mCodepage == aCodepage) {
      aCharset.Assign(entry.mCharset);
      return NS_OK;
    }
  }
  // A number found nowhere above still succeeds, as 850 does with cp850. Whether the converter
  // knows the name shows only when the charset is set.
  aCharset.AssignLiteral("cp");
  aCharset.AppendInt(aCodepage);
  return NS_OK;
}

nsresult VariantSupport::ConvertString(const uint8_t* aBytes, uint32_t aLength, int32_t aCodepage,
                                       nsAString& aResult) {
  nsCString charset;
  nsresult rv = codepageToEncoding(aCodepage, charset);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = Decode(aBytes, aLength, charset.get(), aResult);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult VariantSupport::ConvertString(const uint8_t* aBytes, uint32_t aLength, int32_t aCodepage,
                                       nsACString& aResult) {
  nsString text;
  nsresult rv = ConvertString(aBytes, aLength, aCodepage, text);
  NS_ENSURE_SUCCESS(rv, rv);
  // Cleared only after the decoding has succeeded, which keeps the old text on failure. Clearing
  // is needed because the next call appends.
  aResult.Truncate();
  AppendUTF16toUTF8(text, aResult);
  return NS_OK;
}

bool VariantSupport::Equal(nsIVariant* aLeft, nsIVariant* aRight) {
  // Handles null before either pointer is used: two nulls are equal, one null is not.
  if (!aLeft || !aRight) return aLeft == aRight;
  uint16_t left = 0, right = 0;
  // The types must match exactly, so a 16-bit 5 and a 32-bit 5 are different values. A type that
  // cannot be read makes them unequal too.
  if (NS_FAILED(aLeft->GetDataType(&left)) || NS_FAILED(aRight->GetDataType(&right)) || left != right) return false;
  if (left == nsIDataType::VTYPE_ARRAY) return SameArray(aLeft, aRight);
  // These types carry no data, so equal types are all there is to compare.
  if (left == nsIDataType::VTYPE_EMPTY || left == nsIDataType::VTYPE_EMPTY_ARRAY || left == nsIDataType::VTYPE_VOID)
    return true;
  return SameText(aLeft, aRight);
}

nsresult StringUtil::getFromUnicodeCharset(const uint8_t* aBytes, uint32_t aOffset, uint32_t aLength,
                                           const nsACString& aCharset, nsAString& aResult) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIScriptableUnicodeConverter> converter = do_CreateInstance(kConverterContractID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(converter, NS_ERROR_FAILURE);
  // The parameter need not end in a zero byte, while SetCharset takes a plain C string; the
  // temporary copy supplies the terminator and lives until the call returns.
  rv = converter->SetCharset(nsCString(aCharset).get());
  NS_ENSURE_SUCCESS(rv, rv);
  // Decoding into a local string keeps aResult unchanged when the conversion fails.
  nsString text;
  // The offset is added only to a real pointer; null is passed on as null.
  rv = converter->ConvertFromByteArray(aBytes ? aBytes + aOffset : nullptr, aLength, text);
  NS_ENSURE_SUCCESS(rv, rv);
  aResult.Assign(text);
  return NS_OK;
}

nsresult StringUtil::getFromLatin1(const uint8_t* aBytes, uint32_t aOffset, uint32_t aLength, nsAString& aResult) {
  return getFromUnicodeCharset(aBytes, aOffset, aLength, NS_LITERAL_CSTRING("ISO-8859-1"), aResult);
}

nsresult StringUtil::getFromUtf16(const uint8_t* aBytes, uint32_t aOffset, uint32_t aLength, nsAString& aResult) {
  return getFromUnicodeCharset(aBytes, aOffset, aLength, NS_LITERAL_CSTRING("UTF-16"), aResult);
}
