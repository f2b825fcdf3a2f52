// The Unicode converter on ICU's converters.
#include "nsScriptableUnicodeConverter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstring>
#include <vector>

#include "nsDebug.h"

namespace {

struct Alias {
  const char* mName;
  const char* mIcuName;
};

constexpr Alias kAliases[] = {
    {"UTF-16", "UTF-16LE"},
    {"MacGreek", "x-mac-greek"},
    {"MacTurkish", "x-mac-turkish"},
};

// Every byte sequence that does not decode becomes one U+FFFD, whatever the converter's own
// substitution character is (the single-byte tables would write U+001A).
void SubstituteReplacement(const void*, UConverterToUnicodeArgs* aArgs, const char*, int32_t,
                           UConverterCallbackReason aReason, UErrorCode* aError) {
  if (aReason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  static const UChar kReplacement = 0xFFFD;
  *aError = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(aArgs, &kReplacement, 1, 0, aError);
}

}  // namespace

NS_IMPL_ISUPPORTS(nsScriptableUnicodeConverter, nsIScriptableUnicodeConverter)

nsScriptableUnicodeConverter::~nsScriptableUnicodeConverter() {
  if (mConverter) ucnv_close(mConverter);
}

const char* nsScriptableUnicodeConverter::IcuName(const char* aCharset) {
  for (const Alias& alias : kAliases) {
    if (std::strcmp(alias.mName, aCharset) == 0) return alias.mIcuName;
  }
  return aCharset;
}

NS_IMETHODIMP nsScriptableUnicodeConverter::SetCharset(const char* aCharset) {
  if (!aCharset || !*aCharset) return NS_ERROR_INVALID_ARG;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(IcuName(aCharset), &status);
  // Warnings (an ambiguous alias such as "windows-1252") still give a working converter.
  if (U_FAILURE(status) || !converter) {
    if (converter) ucnv_close(converter);
    return NS_ERROR_NOT_AVAILABLE;
  }
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, SubstituteReplacement, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) {
    ucnv_close(converter);
    return NS_ERROR_FAILURE;
  }
  if (mConverter) ucnv_close(mConverter);
  mConverter = converter;
  mCharset.Assign(aCharset);
  return NS_OK;
}

NS_IMETHODIMP nsScriptableUnicodeConverter::GetCharset(nsACString& aCharset) {
  aCharset.Assign(mCharset);
  return NS_OK;
}

NS_IMETHODIMP nsScriptableUnicodeConverter::ConvertFromByteArray(const uint8_t* aData, uint32_t aCount,
                                                                 nsAString& aResult) {
  if (!mConverter) return NS_ERROR_NOT_INITIALIZED;
  if (aCount && !aData) return NS_ERROR_INVALID_POINTER;
  if (aCount > uint32_t(INT32_MAX / 2)) return NS_ERROR_OUT_OF_MEMORY;
  ucnv_resetToUnicode(mConverter);
  // One byte never gives more than two UTF-16 units, plus a replacement for a cut-off tail.
  std::vector<UChar> out(size_t(aCount) * 2 + 2);
  UChar* target = out.data();
  const char* source = reinterpret_cast<const char*>(aData);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(mConverter, &target, out.data() + out.size(), &source, source + aCount, nullptr, true, &status);
  if (U_FAILURE(status)) return NS_ERROR_FAILURE;
  aResult.Assign(reinterpret_cast<const char16_t*>(out.data()), uint32_t(target - out.data()));
  return NS_OK;
}
