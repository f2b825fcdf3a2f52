// Questions about variant data types that several callers ask.
#ifndef nsDataTypeUtils_h
#define nsDataTypeUtils_h

#include <cstdint>

#include "nsIDataType.h"

// Whether a variant of this type holds text of one of the string kinds.
inline bool NS_IsStringDataType(uint16_t aType) {
  switch (aType) {
    case nsIDataType::VTYPE_DOMSTRING:
    case nsIDataType::VTYPE_CHAR_STR:
    case nsIDataType::VTYPE_WCHAR_STR:
    case nsIDataType::VTYPE_STRING_SIZE_IS:
    case nsIDataType::VTYPE_WSTRING_SIZE_IS:
    case nsIDataType::VTYPE_UTF8STRING:
    case nsIDataType::VTYPE_CSTRING:
    case nsIDataType::VTYPE_ASTRING:
      return true;
    default:
      return false;
  }
}

#endif
