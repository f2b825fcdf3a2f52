// The variant's storage and its conversion matrix.
#include "nsVariant.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "nsBlockArena.h"
#include "nsDebug.h"
#include "nsMemory.h"

namespace {

typedef nsIDataType DT;

// Arrays beyond this size are refused rather than allocated; no caller comes near it, and a
// wrong count from a caller must not turn into a huge allocation.
constexpr size_t kMaxArrayBytes = size_t(1) << 30;

bool IsNarrowString(uint16_t aType) {
  return aType == DT::VTYPE_CHAR_STR || aType == DT::VTYPE_STRING_SIZE_IS ||
         aType == DT::VTYPE_CSTRING;
}
bool IsWideString(uint16_t aType) {
  return aType == DT::VTYPE_DOMSTRING || aType == DT::VTYPE_WCHAR_STR ||
         aType == DT::VTYPE_WSTRING_SIZE_IS || aType == DT::VTYPE_ASTRING;
}
bool IsInterface(uint16_t aType) {
  return aType == DT::VTYPE_INTERFACE || aType == DT::VTYPE_INTERFACE_IS;
}

// ---- Arrays -------------------------------------------------------------------------------------

bool ArrayElementSize(uint16_t aType, size_t* aSize) {
  switch (aType) {
    case DT::VTYPE_INT8:
    case DT::VTYPE_UINT8:
    case DT::VTYPE_CHAR:
      *aSize = 1;
      return true;
    case DT::VTYPE_INT16:
    case DT::VTYPE_UINT16:
      *aSize = 2;
      return true;
    case DT::VTYPE_WCHAR:
      *aSize = sizeof(char16_t);
      return true;
    case DT::VTYPE_INT32:
    case DT::VTYPE_UINT32:
      *aSize = 4;
      return true;
    case DT::VTYPE_INT64:
    case DT::VTYPE_UINT64:
      *aSize = 8;
      return true;
    case DT::VTYPE_FLOAT:
      *aSize = sizeof(float);
      return true;
    case DT::VTYPE_DOUBLE:
      *aSize = sizeof(double);
      return true;
    case DT::VTYPE_BOOL:
      *aSize = sizeof(bool);
      return true;
    case DT::VTYPE_VOID:
    case DT::VTYPE_EMPTY:
      *aSize = 0;
      return true;
    case DT::VTYPE_ID:
    case DT::VTYPE_CHAR_STR:
    case DT::VTYPE_WCHAR_STR:
    case DT::VTYPE_INTERFACE:
    case DT::VTYPE_INTERFACE_IS:
      *aSize = sizeof(void*);
      return true;
    default:
      return false;
  }
}

// Drops what the elements hold (copies of IDs and strings, references), not the buffer.
void FreeArrayElements(uint16_t aType, uint32_t aCount, void* aData) {
  if (!aData) return;
  switch (aType) {
    case DT::VTYPE_ID:
    case DT::VTYPE_CHAR_STR:
    case DT::VTYPE_WCHAR_STR: {
      void** elements = static_cast<void**>(aData);
      for (uint32_t i = 0; i < aCount; ++i) NS_Free(elements[i]);
      break;
    }
    case DT::VTYPE_INTERFACE:
    case DT::VTYPE_INTERFACE_IS: {
      nsISupports** elements = static_cast<nsISupports**>(aData);
      for (uint32_t i = 0; i < aCount; ++i)
        if (elements[i]) elements[i]->Release();
      break;
    }
    default:
      break;
  }
}

void FreeArray(uint16_t aType, uint32_t aCount, void* aData) {
  if (!aData) return;
  FreeArrayElements(aType, aCount, aData);
  NS_Free(aData);
}

// A new buffer with copies of aCount elements: IDs and strings copied, interfaces referenced.
nsresult CopyArray(uint16_t aType, uint32_t aCount, const void* aSource, void** aResult) {
  size_t size = 0;
  if (!ArrayElementSize(aType, &size)) {
    NS_WARNING("variant array: unsupported element type");
    return NS_ERROR_ILLEGAL_VALUE;
  }
  if (size && aCount > kMaxArrayBytes / size) {
    NS_WARNING("variant array: element count too large");
    return NS_ERROR_OUT_OF_MEMORY;
  }
  if (!aSource && aCount && size) {
    NS_WARNING("variant array: elements without a buffer");
    return NS_ERROR_NULL_POINTER;
  }
  size_t bytes = size * aCount;
  void* buffer = NS_Alloc(bytes);
  switch (aType) {
    case DT::VTYPE_ID: {
      const nsID* const* from = static_cast<const nsID* const*>(aSource);
      nsID** to = static_cast<nsID**>(buffer);
      for (uint32_t i = 0; i < aCount; ++i)
        to[i] = from[i] ? static_cast<nsID*>(nsMemory::Clone(from[i], sizeof(nsID))) : nullptr;
      break;
    }
    case DT::VTYPE_CHAR_STR: {
      const char* const* from = static_cast<const char* const*>(aSource);
      char** to = static_cast<char**>(buffer);
      for (uint32_t i = 0; i < aCount; ++i)
        to[i] = from[i] ? static_cast<char*>(nsMemory::Clone(from[i], std::strlen(from[i]) + 1))
                        : nullptr;
      break;
    }
    case DT::VTYPE_WCHAR_STR: {
      const char16_t* const* from = static_cast<const char16_t* const*>(aSource);
      char16_t** to = static_cast<char16_t**>(buffer);
      for (uint32_t i = 0; i < aCount; ++i) {
        if (!from[i]) {
          to[i] = nullptr;
          continue;
        }
        size_t length = nsAString::StrLenOf(from[i]);
        to[i] = static_cast<char16_t*>(nsMemory::Clone(from[i], (length + 1) * sizeof(char16_t)));
      }
      break;
    }
    case DT::VTYPE_INTERFACE:
    case DT::VTYPE_INTERFACE_IS: {
      nsISupports* const* from = static_cast<nsISupports* const*>(aSource);
      nsISupports** to = static_cast<nsISupports**>(buffer);
      for (uint32_t i = 0; i < aCount; ++i) {
        to[i] = from[i];
        if (to[i]) to[i]->AddRef();
      }
      break;
    }
    default:
      if (bytes) std::memcpy(buffer, aSource, bytes);
      break;
  }
  *aResult = buffer;
  return NS_OK;
}

// ---- Numbers ------------------------------------------------------------------------------------

// Every numeric source is brought to one of three forms before it is fitted to the target.
struct Number {
  enum Kind { kSigned, kUnsigned, kFloating };
  Kind mKind = kSigned;
  int64_t mSigned = 0;
  uint64_t mUnsigned = 0;
  double mFloating = 0;
};

Number Signed(int64_t aValue) {
  Number n;
  n.mKind = Number::kSigned;
  n.mSigned = aValue;
  return n;
}
Number Unsigned(uint64_t aValue) {
  Number n;
  n.mKind = Number::kUnsigned;
  n.mUnsigned = aValue;
  return n;
}
Number Floating(double aValue) {
  Number n;
  n.mKind = Number::kFloating;
  n.mFloating = aValue;
  return n;
}

bool IsBlank(char aChar) { return aChar == ' ' || aChar == '\t' || aChar == '\n' || aChar == '\r'; }

std::string_view TrimBlanks(std::string_view aText) {
  while (!aText.empty() && IsBlank(aText.front())) aText.remove_prefix(1);
  while (!aText.empty() && IsBlank(aText.back())) aText.remove_suffix(1);
  return aText;
}

bool IsDigits(std::string_view aText) {
  if (aText.empty()) return false;
  for (char c : aText)
    if (c < '0' || c > '9') return false;
  return true;
}

// The whole text as a number: an integer when it is one that fits 64 bits, a floating value
// otherwise. The parse does not depend on the locale.
nsresult ParseNumber(std::string_view aText, Number* aResult) {
  aText = TrimBlanks(aText);
  if (aText.empty()) return NS_ERROR_CANNOT_CONVERT_DATA;
  bool negative = aText.front() == '-';
  std::string_view unsignedPart = aText;
  if (aText.front() == '+' || negative) unsignedPart.remove_prefix(1);
  if (unsignedPart.empty() || unsignedPart.front() == '+' || unsignedPart.front() == '-')
    return NS_ERROR_CANNOT_CONVERT_DATA;
  const char* end = aText.data() + aText.size();

  if (IsDigits(unsignedPart)) {
    if (negative) {
      int64_t value = 0;
      auto [ptr, ec] = std::from_chars(aText.data(), end, value);
      if (ec == std::errc() && ptr == end) {
        // "-0" keeps its sign, so that the text of a negative zero reads back as one.
        *aResult = value == 0 ? Floating(-0.0) : Signed(value);
        return NS_OK;
      }
    } else {
      uint64_t value = 0;
      auto [ptr, ec] = std::from_chars(unsignedPart.data(), end, value);
      if (ec == std::errc() && ptr == end) {
        *aResult = Unsigned(value);
        return NS_OK;
      }
    }
    // Too long for 64 bits: read it as a floating value, which the range checks then judge.
  }

  // from_chars takes a leading '-' but not '+'.
  const char* begin = negative ? aText.data() : unsignedPart.data();
  double value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
  if (ec != std::errc() || ptr != end) return NS_ERROR_CANNOT_CONVERT_DATA;
  *aResult = Floating(value);
  return NS_OK;
}

// UTF-16 text that is all ASCII, narrowed; anything else cannot be a number or an ID.
bool NarrowASCII(const nsAString& aText, std::string* aResult) {
  aResult->clear();
  aResult->reserve(aText.Length());
  for (const char16_t* p = aText.BeginReading(); p != aText.EndReading(); ++p) {
    if (*p > 0x7F) return false;
    aResult->push_back(char(*p));
  }
  return true;
}

nsresult ToNumber(const nsVariantData& aData, Number* aResult) {
  switch (aData.Type()) {
    case DT::VTYPE_INT8:
      *aResult = Signed(aData.U().mInt8);
      return NS_OK;
    case DT::VTYPE_INT16:
      *aResult = Signed(aData.U().mInt16);
      return NS_OK;
    case DT::VTYPE_INT32:
      *aResult = Signed(aData.U().mInt32);
      return NS_OK;
    case DT::VTYPE_INT64:
      *aResult = Signed(aData.U().mInt64);
      return NS_OK;
    case DT::VTYPE_UINT8:
      *aResult = Unsigned(aData.U().mUint8);
      return NS_OK;
    case DT::VTYPE_UINT16:
      *aResult = Unsigned(aData.U().mUint16);
      return NS_OK;
    case DT::VTYPE_UINT32:
      *aResult = Unsigned(aData.U().mUint32);
      return NS_OK;
    case DT::VTYPE_UINT64:
      *aResult = Unsigned(aData.U().mUint64);
      return NS_OK;
    case DT::VTYPE_FLOAT:
      *aResult = Floating(aData.U().mFloat);
      return NS_OK;
    case DT::VTYPE_DOUBLE:
      *aResult = Floating(aData.U().mDouble);
      return NS_OK;
    case DT::VTYPE_BOOL:
      *aResult = Unsigned(aData.U().mBool ? 1 : 0);
      return NS_OK;
    case DT::VTYPE_CHAR:
      *aResult = Unsigned(uint8_t(aData.U().mChar));
      return NS_OK;
    case DT::VTYPE_WCHAR:
      *aResult = Unsigned(aData.U().mWChar);
      return NS_OK;
    default:
      break;
  }
  if (IsNarrowString(aData.Type()) || aData.Type() == DT::VTYPE_UTF8STRING)
    return ParseNumber(aData.Narrow().View(), aResult);
  if (IsWideString(aData.Type())) {
    std::string text;
    if (!NarrowASCII(aData.Wide(), &text)) return NS_ERROR_CANNOT_CONVERT_DATA;
    return ParseNumber(text, aResult);
  }
  return NS_ERROR_CANNOT_CONVERT_DATA;
}

// Fits a number to an integer type: out of range is significant loss; a dropped fraction is
// insignificant loss, reported with the value truncated toward zero.
template <class T>
nsresult NumberToInteger(const Number& aNumber, T* aResult) {
  typedef std::numeric_limits<T> Limits;
  switch (aNumber.mKind) {
    case Number::kSigned:
      if constexpr (Limits::is_signed) {
        if (aNumber.mSigned < int64_t(Limits::min()) || aNumber.mSigned > int64_t(Limits::max()))
          return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
      } else {
        if (aNumber.mSigned < 0 || uint64_t(aNumber.mSigned) > uint64_t(Limits::max()))
          return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
      }
      *aResult = T(aNumber.mSigned);
      return NS_OK;
    case Number::kUnsigned:
      if (aNumber.mUnsigned > uint64_t(Limits::max())) return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
      *aResult = T(aNumber.mUnsigned);
      return NS_OK;
    case Number::kFloating: {
      double value = aNumber.mFloating;
      if (std::isnan(value)) return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
      double whole = std::trunc(value);
      // 2^digits is exact in a double, unlike the type's maximum for 64-bit types.
      double limit = std::ldexp(1.0, Limits::digits);
      double low = Limits::is_signed ? -limit : 0.0;
      if (whole < low || whole >= limit) return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
      *aResult = T(whole);
      return whole == value ? NS_OK : NS_SUCCESS_LOSS_OF_INSIGNIFICANT_DATA;
    }
  }
  return NS_ERROR_CANNOT_CONVERT_DATA;
}

template <class T>
nsresult ToInteger(const nsVariantData& aData, T* aResult) {
  Number number;
  nsresult rv = ToNumber(aData, &number);
  if (NS_FAILED(rv)) return rv;
  return NumberToInteger(number, aResult);
}

double NumberToDouble(const Number& aNumber) {
  switch (aNumber.mKind) {
    case Number::kSigned:
      return double(aNumber.mSigned);
    case Number::kUnsigned:
      return double(aNumber.mUnsigned);
    case Number::kFloating:
      break;
  }
  return aNumber.mFloating;
}

nsresult ToDouble(const nsVariantData& aData, double* aResult) {
  Number number;
  nsresult rv = ToNumber(aData, &number);
  if (NS_FAILED(rv)) return rv;
  *aResult = NumberToDouble(number);
  return NS_OK;
}

nsresult ToFloat(const nsVariantData& aData, float* aResult) {
  Number number;
  nsresult rv = ToNumber(aData, &number);
  if (NS_FAILED(rv)) return rv;
  double value = NumberToDouble(number);
  // Precision is given up silently; magnitude is not.
  if (std::isfinite(value) && std::fabs(value) > double(FLT_MAX))
    return NS_ERROR_LOSS_OF_SIGNIFICANT_DATA;
  *aResult = float(value);
  return NS_OK;
}

nsresult ToBool(const nsVariantData& aData, bool* aResult) {
  if (aData.Type() == DT::VTYPE_BOOL) {
    *aResult = aData.U().mBool;
    return NS_OK;
  }
  // The words this variant writes for booleans read back as booleans.
  std::string text;
  bool isText = false;
  if (IsNarrowString(aData.Type()) || aData.Type() == DT::VTYPE_UTF8STRING) {
    text.assign(aData.Narrow().View());
    isText = true;
  } else if (IsWideString(aData.Type())) {
    isText = NarrowASCII(aData.Wide(), &text);
  }
  if (isText) {
    std::string_view word = TrimBlanks(text);
    if (word == "true" || word == "false") {
      *aResult = word == "true";
      return NS_OK;
    }
  }
  Number number;
  nsresult rv = ToNumber(aData, &number);
  if (NS_FAILED(rv)) return rv;
  switch (number.mKind) {
    case Number::kSigned:
      *aResult = number.mSigned != 0;
      break;
    case Number::kUnsigned:
      *aResult = number.mUnsigned != 0;
      break;
    case Number::kFloating:
      *aResult = number.mFloating != 0.0;
      break;
  }
  return NS_OK;
}

nsresult ToChar(const nsVariantData& aData, char* aResult) {
  if (aData.Type() == DT::VTYPE_CHAR) {
    *aResult = aData.U().mChar;
    return NS_OK;
  }
  uint8_t code = 0;
  nsresult rv = ToInteger(aData, &code);
  if (NS_FAILED(rv)) return rv;
  *aResult = char(code);
  return rv;
}

nsresult ToWChar(const nsVariantData& aData, char16_t* aResult) {
  if (aData.Type() == DT::VTYPE_WCHAR) {
    *aResult = aData.U().mWChar;
    return NS_OK;
  }
  uint16_t code = 0;
  nsresult rv = ToInteger(aData, &code);
  if (NS_FAILED(rv)) return rv;
  *aResult = char16_t(code);
  return rv;
}

// ---- Text ---------------------------------------------------------------------------------------

template <class T>
void AppendNumber(std::string* aText, T aValue) {
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), aValue);
  if (ec == std::errc()) aText->append(buffer, ptr);
}

// The ASCII text of a scalar that is neither a character nor a string; false for other types.
bool ScalarText(const nsVariantData& aData, std::string* aText) {
  aText->clear();
  switch (aData.Type()) {
    case DT::VTYPE_INT8:
      AppendNumber(aText, int(aData.U().mInt8));
      return true;
    case DT::VTYPE_INT16:
      AppendNumber(aText, aData.U().mInt16);
      return true;
    case DT::VTYPE_INT32:
      AppendNumber(aText, aData.U().mInt32);
      return true;
    case DT::VTYPE_INT64:
      AppendNumber(aText, aData.U().mInt64);
      return true;
    case DT::VTYPE_UINT8:
      AppendNumber(aText, unsigned(aData.U().mUint8));
      return true;
    case DT::VTYPE_UINT16:
      AppendNumber(aText, aData.U().mUint16);
      return true;
    case DT::VTYPE_UINT32:
      AppendNumber(aText, aData.U().mUint32);
      return true;
    case DT::VTYPE_UINT64:
      AppendNumber(aText, aData.U().mUint64);
      return true;
    case DT::VTYPE_FLOAT:
      AppendNumber(aText, aData.U().mFloat);
      return true;
    case DT::VTYPE_DOUBLE:
      AppendNumber(aText, aData.U().mDouble);
      return true;
    case DT::VTYPE_BOOL:
      aText->assign(aData.U().mBool ? "true" : "false");
      return true;
    case DT::VTYPE_ID: {
      char buffer[NSID_LENGTH];
      aData.ID().ToProvidedString(buffer);
      aText->assign(buffer);
      return true;
    }
    default:
      return false;
  }
}

bool IsNothing(uint16_t aType) { return aType == DT::VTYPE_VOID || aType == DT::VTYPE_EMPTY; }

// Whether the held string (of any encoding) is voided, so that conversions keep the mark.
bool HeldStringIsVoid(const nsVariantData& aData) {
  if (IsWideString(aData.Type())) return aData.Wide().IsVoid();
  if (IsNarrowString(aData.Type()) || aData.Type() == DT::VTYPE_UTF8STRING)
    return aData.Narrow().IsVoid();
  return false;
}

nsresult ToWide(const nsVariantData& aData, nsAString& aResult) {
  std::string text;
  if (IsWideString(aData.Type())) {
    aResult.Assign(aData.Wide());
  } else if (IsNarrowString(aData.Type())) {
    aResult.Truncate();
    aResult.AppendASCII(aData.Narrow().BeginReading(), aData.Narrow().Length());
  } else if (aData.Type() == DT::VTYPE_UTF8STRING) {
    CopyUTF8toUTF16Platform(aData.Narrow(), aResult);
  } else if (aData.Type() == DT::VTYPE_CHAR) {
    aResult.Assign(char16_t(uint8_t(aData.U().mChar)));
  } else if (aData.Type() == DT::VTYPE_WCHAR) {
    aResult.Assign(aData.U().mWChar);
  } else if (IsNothing(aData.Type())) {
    aResult.SetIsVoid(true);
  } else if (ScalarText(aData, &text)) {
    aResult.AssignASCII(text.data(), uint32_t(text.size()));
  } else {
    return NS_ERROR_CANNOT_CONVERT_DATA;
  }
  if (HeldStringIsVoid(aData)) aResult.SetIsVoid(true);
  return NS_OK;
}

// 8-bit text: one byte per character, Unicode text keeping the low byte of each code unit.
nsresult ToNarrow(const nsVariantData& aData, nsACString& aResult) {
  std::string text;
  if (IsNarrowString(aData.Type())) {
    aResult.Assign(aData.Narrow());
  } else if (aData.Type() == DT::VTYPE_UTF8STRING) {
    aResult.Assign(NS_LossyConvertUTF16toASCII(NS_ConvertUTF8toUTF16(aData.Narrow())));
  } else if (IsWideString(aData.Type())) {
    aResult.Assign(NS_LossyConvertUTF16toASCII(aData.Wide()));
  } else if (aData.Type() == DT::VTYPE_CHAR) {
    aResult.Assign(aData.U().mChar);
  } else if (aData.Type() == DT::VTYPE_WCHAR) {
    aResult.Assign(char(aData.U().mWChar & 0xFF));
  } else if (IsNothing(aData.Type())) {
    aResult.SetIsVoid(true);
  } else if (ScalarText(aData, &text)) {
    aResult.Assign(text.data(), uint32_t(text.size()));
  } else {
    return NS_ERROR_CANNOT_CONVERT_DATA;
  }
  if (HeldStringIsVoid(aData)) aResult.SetIsVoid(true);
  return NS_OK;
}

nsresult ToUTF8(const nsVariantData& aData, nsACString& aResult) {
  std::string text;
  if (aData.Type() == DT::VTYPE_UTF8STRING) {
    aResult.Assign(aData.Narrow());
  } else if (IsNarrowString(aData.Type())) {
    CopyUTF16toUTF8Platform(NS_ConvertASCIItoUTF16(aData.Narrow()), aResult);
  } else if (IsWideString(aData.Type())) {
    CopyUTF16toUTF8Platform(aData.Wide(), aResult);
  } else if (aData.Type() == DT::VTYPE_CHAR) {
    char16_t unit = char16_t(uint8_t(aData.U().mChar));
    aResult.Truncate();
    NS_AppendUTF16AsUTF8(&unit, 1, aResult);
  } else if (aData.Type() == DT::VTYPE_WCHAR) {
    aResult.Truncate();
    NS_AppendUTF16AsUTF8(&aData.U().mWChar, 1, aResult);
  } else if (IsNothing(aData.Type())) {
    aResult.SetIsVoid(true);
  } else if (ScalarText(aData, &text)) {
    aResult.Assign(text.data(), uint32_t(text.size()));
  } else {
    return NS_ERROR_CANNOT_CONVERT_DATA;
  }
  if (HeldStringIsVoid(aData)) aResult.SetIsVoid(true);
  return NS_OK;
}

nsresult ToID(const nsVariantData& aData, nsID* aResult) {
  if (aData.Type() == DT::VTYPE_ID) {
    *aResult = aData.ID();
    return NS_OK;
  }
  std::string text;
  if (IsNarrowString(aData.Type()) || aData.Type() == DT::VTYPE_UTF8STRING) {
    text.assign(aData.Narrow().View());
  } else if (!IsWideString(aData.Type()) || !NarrowASCII(aData.Wide(), &text)) {
    return NS_ERROR_CANNOT_CONVERT_DATA;
  }
  // An embedded NUL would end the parse early and let trailing text pass unseen.
  nsID id;
  if (text.find('\0') != std::string::npos || !id.Parse(text.c_str()))
    return NS_ERROR_CANNOT_CONVERT_DATA;
  *aResult = id;
  return NS_OK;
}

template <class CharT>
CharT* CopyToBuffer(const nsTAString_external<CharT>& aText) {
  uint32_t length = aText.Length();
  CharT* buffer = static_cast<CharT*>(NS_Alloc((size_t(length) + 1) * sizeof(CharT)));
  if (length) std::memcpy(buffer, aText.BeginReading(), length * sizeof(CharT));
  buffer[length] = 0;
  return buffer;
}

// Reads any variant, ours or another implementation, into a value of our own.
nsresult ReadVariant(nsIVariant* aSource, nsVariantData* aData) {
  uint16_t type = DT::VTYPE_EMPTY;
  nsresult rv = aSource->GetDataType(&type);
  if (NS_FAILED(rv)) return rv;
  nsVariantData::Scalar u{};
  switch (type) {
    case DT::VTYPE_INT8:
      rv = aSource->GetAsInt8(&u.mInt8);
      break;
    case DT::VTYPE_INT16:
      rv = aSource->GetAsInt16(&u.mInt16);
      break;
    case DT::VTYPE_INT32:
      rv = aSource->GetAsInt32(&u.mInt32);
      break;
    case DT::VTYPE_INT64:
      rv = aSource->GetAsInt64(&u.mInt64);
      break;
    case DT::VTYPE_UINT8:
      rv = aSource->GetAsUint8(&u.mUint8);
      break;
    case DT::VTYPE_UINT16:
      rv = aSource->GetAsUint16(&u.mUint16);
      break;
    case DT::VTYPE_UINT32:
      rv = aSource->GetAsUint32(&u.mUint32);
      break;
    case DT::VTYPE_UINT64:
      rv = aSource->GetAsUint64(&u.mUint64);
      break;
    case DT::VTYPE_FLOAT:
      rv = aSource->GetAsFloat(&u.mFloat);
      break;
    case DT::VTYPE_DOUBLE:
      rv = aSource->GetAsDouble(&u.mDouble);
      break;
    case DT::VTYPE_BOOL:
      rv = aSource->GetAsBool(&u.mBool);
      break;
    case DT::VTYPE_CHAR:
      rv = aSource->GetAsChar(&u.mChar);
      break;
    case DT::VTYPE_WCHAR:
      rv = aSource->GetAsWChar(&u.mWChar);
      break;
    case DT::VTYPE_VOID:
    case DT::VTYPE_EMPTY:
    case DT::VTYPE_EMPTY_ARRAY:
      break;
    case DT::VTYPE_ID: {
      nsID id;
      rv = aSource->GetAsID(&id);
      if (NS_SUCCEEDED(rv)) aData->SetID(id);
      return rv;
    }
    case DT::VTYPE_DOMSTRING:
      return aSource->GetAsDOMString(aData->SetWide(type));
    case DT::VTYPE_ASTRING:
      return aSource->GetAsAString(aData->SetWide(type));
    case DT::VTYPE_CSTRING:
      return aSource->GetAsACString(aData->SetNarrow(type));
    case DT::VTYPE_UTF8STRING:
      return aSource->GetAsAUTF8String(aData->SetNarrow(type));
    case DT::VTYPE_CHAR_STR:
    case DT::VTYPE_STRING_SIZE_IS: {
      uint32_t size = 0;
      char* text = nullptr;
      rv = aSource->GetAsStringWithSize(&size, &text);
      if (NS_SUCCEEDED(rv)) {
        aData->SetNarrow(type).Assign(text, size);
        NS_Free(text);
      }
      return rv;
    }
    case DT::VTYPE_WCHAR_STR:
    case DT::VTYPE_WSTRING_SIZE_IS: {
      uint32_t size = 0;
      char16_t* text = nullptr;
      rv = aSource->GetAsWStringWithSize(&size, &text);
      if (NS_SUCCEEDED(rv)) {
        aData->SetWide(type).Assign(text, size);
        NS_Free(text);
      }
      return rv;
    }
    case DT::VTYPE_INTERFACE: {
      nsISupports* held = nullptr;
      rv = aSource->GetAsISupports(&held);
      if (NS_SUCCEEDED(rv)) aData->AdoptInterface(type, held, NS_GET_IID(nsISupports));
      return rv;
    }
    case DT::VTYPE_INTERFACE_IS: {
      nsIID* iid = nullptr;
      void* pointer = nullptr;
      rv = aSource->GetAsInterface(&iid, &pointer);
      if (NS_SUCCEEDED(rv)) {
        aData->AdoptInterface(type, static_cast<nsISupports*>(pointer), iid ? *iid : NS_GET_IID(nsISupports));
        NS_Free(iid);
      }
      return rv;
    }
    case DT::VTYPE_ARRAY: {
      // The copy handed out is ours to keep: it becomes the new value as it is.
      uint16_t elementType = DT::VTYPE_EMPTY;
      nsIID iid{};
      uint32_t count = 0;
      void* buffer = nullptr;
      rv = aSource->GetAsArray(&elementType, &iid, &count, &buffer);
      if (NS_FAILED(rv)) return rv;
      size_t size = 0;
      if (!ArrayElementSize(elementType, &size)) {
        NS_Free(buffer);
        return NS_ERROR_ILLEGAL_VALUE;
      }
      aData->AdoptArray(elementType, &iid, count, buffer);
      return NS_OK;
    }
    default:
      rv = NS_ERROR_CANNOT_CONVERT_DATA;
      break;
  }
  if (NS_FAILED(rv)) return rv;
  aData->SetScalarType(type);
  aData->U() = u;
  return NS_OK;
}

}  // namespace

// ---- nsVariantData ------------------------------------------------------------------------------

void nsVariantData::Reset() {
  switch (mType) {
    case DT::VTYPE_CHAR_STR:
    case DT::VTYPE_STRING_SIZE_IS:
    case DT::VTYPE_CSTRING:
    case DT::VTYPE_UTF8STRING:
      mNarrow.~nsVariantCString();
      break;
    case DT::VTYPE_DOMSTRING:
    case DT::VTYPE_WCHAR_STR:
    case DT::VTYPE_WSTRING_SIZE_IS:
    case DT::VTYPE_ASTRING:
      mWide.~nsString();
      break;
    case DT::VTYPE_INTERFACE:
    case DT::VTYPE_INTERFACE_IS:
      if (mInterface.mPointer) mInterface.mPointer->Release();
      break;
    case DT::VTYPE_ARRAY:
      if (HasFlag(kInlineArray)) {
        // The buffer is the variant's own block: only its elements are dropped.
        FreeArrayElements(mArrayType, mArray.mCount, mArray.mData);
      } else {
        FreeArray(mArrayType, mArray.mCount, mArray.mData);
      }
      if (HasFlag(kOwnedIID)) delete mArray.mIID;
      break;
    default:
      break;
  }
  mType = DT::VTYPE_EMPTY;
  mArrayType = DT::VTYPE_EMPTY;
  mFlags &= kVariantFlags;
  mU.mUint64 = 0;
}

void nsVariantData::MoveValueFrom(nsVariantData& aOther) noexcept {
  const uint8_t valueFlags = aOther.mFlags & ~kVariantFlags;
  switch (aOther.mType) {
    case DT::VTYPE_CHAR_STR:
    case DT::VTYPE_STRING_SIZE_IS:
    case DT::VTYPE_CSTRING:
    case DT::VTYPE_UTF8STRING:
      // A string over another variant's block is copied, not moved: the block may go first.
      new (&mNarrow) nsVariantCString();
      mNarrow.Assign(aOther.mNarrow);
      if (aOther.mNarrow.IsVoid()) mNarrow.SetIsVoid(true);
      aOther.mNarrow.~nsVariantCString();
      break;
    case DT::VTYPE_DOMSTRING:
    case DT::VTYPE_WCHAR_STR:
    case DT::VTYPE_WSTRING_SIZE_IS:
    case DT::VTYPE_ASTRING:
      new (&mWide) nsString(std::move(aOther.mWide));
      aOther.mWide.~nsString();
      break;
    case DT::VTYPE_INTERFACE:
    case DT::VTYPE_INTERFACE_IS:
      mInterface = aOther.mInterface;
      break;
    case DT::VTYPE_ID:
      mID = aOther.mID;
      break;
    case DT::VTYPE_ARRAY:
      mArray = aOther.mArray;
      break;
    default:
      mU = aOther.mU;
      break;
  }
  mType = aOther.mType;
  mArrayType = aOther.mArrayType;
  mFlags = uint8_t((mFlags & kVariantFlags) | valueFlags);
  aOther.mType = DT::VTYPE_EMPTY;
  aOther.mArrayType = DT::VTYPE_EMPTY;
  aOther.mFlags &= kVariantFlags;
  aOther.mU.mUint64 = 0;
}

nsVariantData::nsVariantData(nsVariantData&& aOther) noexcept {
  mU.mUint64 = 0;
  MoveValueFrom(aOther);
}

nsVariantData& nsVariantData::operator=(nsVariantData&& aOther) noexcept {
  if (this == &aOther) return *this;
  Reset();
  MoveValueFrom(aOther);
  return *this;
}

void nsVariantData::Swap(nsVariantData& aOther) noexcept {
  if (this == &aOther) return;
  nsVariantData held;
  held.MoveValueFrom(*this);
  MoveValueFrom(aOther);
  aOther.MoveValueFrom(held);
}

void nsVariantData::SetScalarType(uint16_t aType) {
  Reset();
  mType = uint8_t(aType);
}

nsCString& nsVariantData::SetNarrow(uint16_t aType) {
  Reset();
  new (&mNarrow) nsVariantCString();
  mType = uint8_t(aType);
  return mNarrow;
}

nsString& nsVariantData::SetWide(uint16_t aType) {
  Reset();
  new (&mWide) nsString();
  mType = uint8_t(aType);
  return mWide;
}

void nsVariantData::SetID(const nsID& aID) {
  Reset();
  mID = aID;
  mType = DT::VTYPE_ID;
}

void nsVariantData::AdoptInterface(uint16_t aType, nsISupports* aInterface, const nsIID& aIID) {
  Reset();
  mInterface.mPointer = aInterface;
  mInterface.mIID = aIID;
  mType = uint8_t(aType);
}

namespace {

// The element IIDs nearly every array has, shared rather than copied per array.
const nsIID& SharedIID(const nsIID& aIID, bool* aShared) {
  static const nsIID kVariant = NS_GET_IID(nsIVariant);
  static const nsIID kSupports = NS_GET_IID(nsISupports);
  *aShared = true;
  if (aIID.Equals(kVariant)) return kVariant;
  if (aIID.Equals(kSupports)) return kSupports;
  *aShared = false;
  return aIID;
}

}  // namespace

void nsVariantData::AdoptArray(uint16_t aElementType, const nsIID* aIID, uint32_t aCount, void* aBuffer,
                               bool aInline) {
  Reset();
  mArray.mData = aBuffer;
  mArray.mCount = aCount;
  mArray.mIID = nullptr;
  if (aElementType == DT::VTYPE_INTERFACE_IS && aIID) {
    bool shared = false;
    const nsIID& iid = SharedIID(*aIID, &shared);
    mArray.mIID = shared ? &iid : new nsIID(iid);
    SetFlag(kOwnedIID, !shared);
  }
  SetFlag(kInlineArray, aInline);
  mArrayType = uint8_t(aElementType);
  mType = DT::VTYPE_ARRAY;
}

const nsIID& nsVariantData::ArrayIID() const {
  static const nsIID kSupports = NS_GET_IID(nsISupports);
  static const nsIID kNone{};
  if (mArrayType == DT::VTYPE_INTERFACE_IS && mArray.mIID) return *mArray.mIID;
  if (mArrayType == DT::VTYPE_INTERFACE || mArrayType == DT::VTYPE_INTERFACE_IS) return kSupports;
  return kNone;
}

// ---- nsVariant ----------------------------------------------------------------------------------

static_assert(sizeof(nsVariant) <= 40, "the reference count shares the value's last word");

std::mutex& nsVariant::Lock() const {
  static std::mutex sLocks[kLockCount];
  const uintptr_t address = reinterpret_cast<uintptr_t>(this);
  return sLocks[((address >> 4) ^ (address >> 12)) % kLockCount];
}

void* nsVariant::AllocateWithTrailing(size_t aExtra) {
  static_assert(sizeof(nsVariant) % alignof(void*) == 0, "trailing pointers stay aligned");
  return ::operator new(sizeof(nsVariant) + aExtra);
}

void* nsVariant::AllocateIn(nsBlockArena* aArena, size_t aExtra) {
  static_assert(alignof(nsVariant) <= alignof(nsBlockArena*), "the arena's word keeps the variant aligned");
  char* block = static_cast<char*>(aArena->Allocate(sizeof(nsBlockArena*) + sizeof(nsVariant) + aExtra,
                                                    alignof(nsBlockArena*)));
  *reinterpret_cast<nsBlockArena**>(block) = aArena;
  return block + sizeof(nsBlockArena*);
}

nsVariant::nsVariant(nsBlockArena* aArena) {
  SetFlag(kWritable, true);
  SetFlag(kInArena, true);
  aArena->AddRef();
}

already_AddRefed<nsVariant> nsVariant::MakeUTF8String(const char* aText, uint32_t aLength, nsBlockArena* aArena) {
  const size_t extra = size_t(aLength) + 1;
  char* block = static_cast<char*>(aArena ? AllocateIn(aArena, extra) : AllocateWithTrailing(extra));
  RefPtr<nsVariant> variant = aArena ? new (block) nsVariant(aArena) : new (block) nsVariant();
  char* text = block + sizeof(nsVariant);
  if (aLength) std::memcpy(text, aText, aLength);
  text[aLength] = '\0';
  variant->SetNarrow(DT::VTYPE_UTF8STRING);
  variant->InlineNarrow().PointAtTerminated(text, aLength);
  return variant.forget();
}

already_AddRefed<nsVariant> nsVariant::MakeVariantArray(nsIVariant* const* aElements, uint32_t aCount,
                                                       nsBlockArena* aArena) {
  const size_t bytes = size_t(aCount) * sizeof(nsISupports*);
  char* block = static_cast<char*>(aArena ? AllocateIn(aArena, bytes) : AllocateWithTrailing(bytes));
  RefPtr<nsVariant> variant = aArena ? new (block) nsVariant(aArena) : new (block) nsVariant();
  nsISupports** buffer = reinterpret_cast<nsISupports**>(block + sizeof(nsVariant));
  for (uint32_t i = 0; i < aCount; ++i) buffer[i] = aElements[i];
  const nsIID iid = NS_GET_IID(nsIVariant);
  variant->AdoptArray(DT::VTYPE_INTERFACE_IS, &iid, aCount, buffer, true);
  return variant.forget();
}

NS_IMPL_ADDREF(nsVariant)

// As the platform's Release, but a variant made in an arena gives its count on the arena back
// instead of a heap block.
NS_IMETHODIMP_(MozExternalRefCountType) nsVariant::Release() {
  const nsrefcnt count = --mRefCnt;
  if (count != 0) return count;
  // References taken and dropped by the destructor must not destroy the variant again.
  mRefCnt = 1;
  nsBlockArena* arena = HasFlag(kInArena) ? reinterpret_cast<nsBlockArena* const*>(this)[-1] : nullptr;
  if (!arena) {
    delete this;
    return 0;
  }
  this->~nsVariant();
  arena->Release();
  return 0;
}

NS_IMETHODIMP nsVariant::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  if (!aInstancePtr) return NS_ERROR_NULL_POINTER;
  nsISupports* found = nullptr;
  if (aIID.Equals(NS_GET_IID(nsIVariant)) || aIID.Equals(NS_GET_IID(nsIWritableVariant)) ||
      aIID.Equals(NS_GET_IID(nsISupports))) {
    found = static_cast<nsIWritableVariant*>(this);
  } else if (aIID.Equals(NS_GET_IID(nsVariant))) {
    AddRef();
    *aInstancePtr = this;
    return NS_OK;
  }
  if (!found) {
    *aInstancePtr = nullptr;
    return NS_NOINTERFACE;
  }
  found->AddRef();
  *aInstancePtr = found;
  return NS_OK;
}


nsresult nsVariant::Store(nsVariantData&& aData) {
  // The old value goes back to the caller's aData and dies there, after the lock is dropped:
  // releasing its interfaces runs foreign code.
  std::lock_guard<std::mutex> lock(Lock());
  if (!HasFlag(kWritable)) return NS_ERROR_OBJECT_IS_IMMUTABLE;
  Data().Swap(aData);
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetDataType(uint16_t* aDataType) {
  if (!aDataType) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(Lock());
  *aDataType = Type();
  return NS_OK;
}

#define NS_VARIANT_GETTER(_name, _type, _convert)         \
  NS_IMETHODIMP nsVariant::GetAs##_name(_type* aResult) { \
    if (!aResult) return NS_ERROR_NULL_POINTER;           \
    std::lock_guard<std::mutex> lock(Lock());              \
    return _convert(Data(), aResult);                      \
  }

NS_VARIANT_GETTER(Int8, int8_t, ToInteger)
NS_VARIANT_GETTER(Int16, int16_t, ToInteger)
NS_VARIANT_GETTER(Int32, int32_t, ToInteger)
NS_VARIANT_GETTER(Int64, int64_t, ToInteger)
NS_VARIANT_GETTER(Uint8, uint8_t, ToInteger)
NS_VARIANT_GETTER(Uint16, uint16_t, ToInteger)
NS_VARIANT_GETTER(Uint32, uint32_t, ToInteger)
NS_VARIANT_GETTER(Uint64, uint64_t, ToInteger)
NS_VARIANT_GETTER(Float, float, ToFloat)
NS_VARIANT_GETTER(Double, double, ToDouble)
NS_VARIANT_GETTER(Bool, bool, ToBool)
NS_VARIANT_GETTER(Char, char, ToChar)
NS_VARIANT_GETTER(WChar, char16_t, ToWChar)
NS_VARIANT_GETTER(ID, nsID, ToID)

#undef NS_VARIANT_GETTER

NS_IMETHODIMP nsVariant::GetAsAString(nsAString& aResult) {
  nsString text;
  {
    std::lock_guard<std::mutex> lock(Lock());
    // The string as held needs no conversion: one copy, straight into the caller's string.
    if (IsWideString(Type())) {
      aResult.Assign(Wide());
      return NS_OK;
    }
    nsresult rv = ToWide(Data(), text);
    if (NS_FAILED(rv)) return rv;
  }
  aResult.Assign(text);
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetAsDOMString(nsAString& aResult) { return GetAsAString(aResult); }

NS_IMETHODIMP nsVariant::GetAsACString(nsACString& aResult) {
  nsCString text;
  {
    std::lock_guard<std::mutex> lock(Lock());
    // The string as held needs no conversion: one copy, straight into the caller's string.
    if (IsNarrowString(Type())) {
      aResult.Assign(Narrow());
      return NS_OK;
    }
    nsresult rv = ToNarrow(Data(), text);
    if (NS_FAILED(rv)) return rv;
  }
  aResult.Assign(text);
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetAsAUTF8String(nsACString& aResult) {
  nsCString text;
  {
    std::lock_guard<std::mutex> lock(Lock());
    // The string as held needs no conversion: one copy, straight into the caller's string.
    if (Type() == DT::VTYPE_UTF8STRING) {
      aResult.Assign(Narrow());
      return NS_OK;
    }
    nsresult rv = ToUTF8(Data(), text);
    if (NS_FAILED(rv)) return rv;
  }
  aResult.Assign(text);
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetAsString(char** aResult) {
  uint32_t size = 0;
  return GetAsStringWithSize(&size, aResult);
}

NS_IMETHODIMP nsVariant::GetAsWString(char16_t** aResult) {
  uint32_t size = 0;
  return GetAsWStringWithSize(&size, aResult);
}

NS_IMETHODIMP nsVariant::GetAsStringWithSize(uint32_t* aSize, char** aResult) {
  if (!aSize || !aResult) return NS_ERROR_NULL_POINTER;
  nsCString text;
  nsresult rv = GetAsACString(text);
  if (NS_FAILED(rv)) return rv;
  *aSize = text.Length();
  *aResult = CopyToBuffer(text);
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetAsWStringWithSize(uint32_t* aSize, char16_t** aResult) {
  if (!aSize || !aResult) return NS_ERROR_NULL_POINTER;
  nsString text;
  nsresult rv = GetAsAString(text);
  if (NS_FAILED(rv)) return rv;
  *aSize = text.Length();
  *aResult = CopyToBuffer(text);
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetAsISupports(nsISupports** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISupports> held;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (!IsInterface(Type())) return NS_ERROR_CANNOT_CONVERT_DATA;
    held = Interface();
  }
  nsISupports* identity = nullptr;
  if (held) {
    nsresult rv = held->QueryInterface(NS_GET_IID(nsISupports), reinterpret_cast<void**>(&identity));
    if (NS_FAILED(rv)) return rv;
  }
  *aResult = identity;
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetAsInterface(nsIID** aIID, void** aInterface) {
  if (!aIID || !aInterface) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISupports> held;
  nsIID iid;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (!IsInterface(Type())) return NS_ERROR_CANNOT_CONVERT_DATA;
    held = Interface();
    iid = InterfaceIID();
  }
  void* result = nullptr;
  if (held) {
    nsresult rv = held->QueryInterface(iid, &result);
    if (NS_FAILED(rv)) return rv;
  }
  *aIID = static_cast<nsIID*>(nsMemory::Clone(&iid, sizeof(nsIID)));
  *aInterface = result;
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetAsArray(uint16_t* aType, nsIID* aIID, uint32_t* aCount, void** aPtr) {
  if (!aType || !aCount || !aPtr) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(Lock());
  if (Type() != DT::VTYPE_ARRAY) return NS_ERROR_CANNOT_CONVERT_DATA;
  void* copy = nullptr;
  nsresult rv = CopyArray(ArrayType(), ArrayCount(), ArrayData(), &copy);
  if (NS_FAILED(rv)) return rv;
  *aType = ArrayType();
  if (aIID) *aIID = ArrayIID();
  *aCount = ArrayCount();
  *aPtr = copy;
  return NS_OK;
}

NS_IMETHODIMP nsVariant::GetWritable(bool* aWritable) {
  if (!aWritable) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(Lock());
  *aWritable = HasFlag(kWritable);
  return NS_OK;
}

NS_IMETHODIMP nsVariant::SetWritable(bool aWritable) {
  std::lock_guard<std::mutex> lock(Lock());
  if (!HasFlag(kWritable) && aWritable) return NS_ERROR_OBJECT_IS_IMMUTABLE;
  SetFlag(kWritable, aWritable);
  return NS_OK;
}

#define NS_VARIANT_SCALAR_SETTER(_name, _type, _vtype, _member) \
  NS_IMETHODIMP nsVariant::SetAs##_name(_type aValue) {         \
    nsVariantData data;                                         \
    data.SetScalarType(nsIDataType::_vtype);                    \
    data.U()._member = aValue;                                  \
    return Store(std::move(data));                              \
  }

NS_VARIANT_SCALAR_SETTER(Int8, int8_t, VTYPE_INT8, mInt8)
NS_VARIANT_SCALAR_SETTER(Int16, int16_t, VTYPE_INT16, mInt16)
NS_VARIANT_SCALAR_SETTER(Int32, int32_t, VTYPE_INT32, mInt32)
NS_VARIANT_SCALAR_SETTER(Int64, int64_t, VTYPE_INT64, mInt64)
NS_VARIANT_SCALAR_SETTER(Uint8, uint8_t, VTYPE_UINT8, mUint8)
NS_VARIANT_SCALAR_SETTER(Uint16, uint16_t, VTYPE_UINT16, mUint16)
NS_VARIANT_SCALAR_SETTER(Uint32, uint32_t, VTYPE_UINT32, mUint32)
NS_VARIANT_SCALAR_SETTER(Uint64, uint64_t, VTYPE_UINT64, mUint64)
NS_VARIANT_SCALAR_SETTER(Float, float, VTYPE_FLOAT, mFloat)
NS_VARIANT_SCALAR_SETTER(Double, double, VTYPE_DOUBLE, mDouble)
NS_VARIANT_SCALAR_SETTER(Bool, bool, VTYPE_BOOL, mBool)
NS_VARIANT_SCALAR_SETTER(Char, char, VTYPE_CHAR, mChar)
NS_VARIANT_SCALAR_SETTER(WChar, char16_t, VTYPE_WCHAR, mWChar)

#undef NS_VARIANT_SCALAR_SETTER

NS_IMETHODIMP nsVariant::SetAsID(const nsID& aValue) {
  nsVariantData data;
  data.SetID(aValue);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsAString(const nsAString& aValue) {
  nsVariantData data;
  data.SetWide(DT::VTYPE_ASTRING).Assign(aValue);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsDOMString(const nsAString& aValue) {
  nsVariantData data;
  data.SetWide(DT::VTYPE_DOMSTRING).Assign(aValue);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsACString(const nsACString& aValue) {
  nsVariantData data;
  data.SetNarrow(DT::VTYPE_CSTRING).Assign(aValue);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsAUTF8String(const nsACString& aValue) {
  nsVariantData data;
  data.SetNarrow(DT::VTYPE_UTF8STRING).Assign(aValue);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsString(const char* aValue) {
  if (!aValue) return NS_ERROR_NULL_POINTER;
  size_t length = std::strlen(aValue);
  if (length > nsCString::kMaxLength) return NS_ERROR_OUT_OF_MEMORY;
  nsVariantData data;
  data.SetNarrow(DT::VTYPE_CHAR_STR).Assign(aValue, uint32_t(length));
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsWString(const char16_t* aValue) {
  if (!aValue) return NS_ERROR_NULL_POINTER;
  size_t length = std::char_traits<char16_t>::length(aValue);
  if (length > nsString::kMaxLength) return NS_ERROR_OUT_OF_MEMORY;
  nsVariantData data;
  data.SetWide(DT::VTYPE_WCHAR_STR).Assign(aValue, uint32_t(length));
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsStringWithSize(uint32_t aSize, const char* aValue) {
  if (aSize && !aValue) return NS_ERROR_NULL_POINTER;
  if (aSize > nsCString::kMaxLength) return NS_ERROR_OUT_OF_MEMORY;
  nsVariantData data;
  nsCString& text = data.SetNarrow(DT::VTYPE_STRING_SIZE_IS);
  if (aSize) text.Assign(aValue, aSize);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsWStringWithSize(uint32_t aSize, const char16_t* aValue) {
  if (aSize && !aValue) return NS_ERROR_NULL_POINTER;
  if (aSize > nsString::kMaxLength) return NS_ERROR_OUT_OF_MEMORY;
  nsVariantData data;
  nsString& text = data.SetWide(DT::VTYPE_WSTRING_SIZE_IS);
  if (aSize) text.Assign(aValue, aSize);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsISupports(nsISupports* aValue) {
  nsVariantData data;
  if (aValue) aValue->AddRef();
  data.AdoptInterface(DT::VTYPE_INTERFACE, aValue, NS_GET_IID(nsISupports));
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsInterface(const nsIID& aIID, void* aInterface) {
  nsVariantData data;
  // Every interface pointer is also an nsISupports pointer, so it is held as one.
  nsISupports* held = static_cast<nsISupports*>(aInterface);
  if (held) held->AddRef();
  data.AdoptInterface(DT::VTYPE_INTERFACE_IS, held, aIID);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsArray(uint16_t aType, const nsIID* aIID, uint32_t aCount,
                                    const void* aPtr) {
  if (aType == DT::VTYPE_INTERFACE_IS && !aIID) return NS_ERROR_NULL_POINTER;
  {
    // Refuse before copying: a read-only variant must not take and drop references.
    std::lock_guard<std::mutex> lock(Lock());
    if (!HasFlag(kWritable)) return NS_ERROR_OBJECT_IS_IMMUTABLE;
  }
  void* buffer = nullptr;
  nsresult rv = CopyArray(aType, aCount, aPtr, &buffer);
  if (NS_FAILED(rv)) return rv;
  nsVariantData data;
  data.AdoptArray(aType, aIID, aCount, buffer);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsVoid() {
  nsVariantData data;
  data.SetScalarType(DT::VTYPE_VOID);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetAsEmpty() { return Store(nsVariantData()); }

NS_IMETHODIMP nsVariant::SetAsEmptyArray() {
  nsVariantData data;
  data.SetScalarType(DT::VTYPE_EMPTY_ARRAY);
  return Store(std::move(data));
}

NS_IMETHODIMP nsVariant::SetFromVariant(nsIVariant* aValue) {
  if (!aValue) return NS_ERROR_NULL_POINTER;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (!HasFlag(kWritable)) return NS_ERROR_OBJECT_IS_IMMUTABLE;
  }
  // Read without our lock: the source may be this very variant.
  nsVariantData data;
  nsresult rv = ReadVariant(aValue, &data);
  if (NS_FAILED(rv)) return rv;
  return Store(std::move(data));
}
