// A typed value of a property-set stream, and the names table of a section's dictionary.
#ifndef nsIHPSFVariant_h
#define nsIHPSFVariant_h

#include <cstdint>
#include <map>
#include <string>

#include "nsIVariant.h"

// A section's dictionary: property ID to UTF-8 name. A later entry of the same ID replaces an
// earlier one.
typedef std::map<int32_t, std::string> PidDictionary;

#define NS_IHPSFVARIANT_IID \
  {0xfcbf1f75, 0xfd22, 0x46e9, {0xb9, 0xe8, 0xd2, 0x5e, 0x9f, 0xe5, 0x40, 0xb4}}

// Every nsIVariant operation answers for the value read from the stream. Empty, null and
// dictionary values answer as the empty variant (VTYPE_EMPTY). Which data type a stored type
// gives: VT_I2, VT_UI1, VT_UI2 give VTYPE_INT16; VT_I4, VT_ERROR, VT_UI4, VT_INT, VT_UINT give
// VTYPE_INT32; VT_I8, VT_UI8 and VT_FILETIME (milliseconds since 1970-01-01 UTC) VTYPE_INT64;
// VT_I1 VTYPE_INT8; VT_R4 and VT_R8 VTYPE_FLOAT and VTYPE_DOUBLE; VT_BOOL VTYPE_BOOL; 8-bit text
// VTYPE_UTF8STRING; VT_LPWSTR VTYPE_ASTRING; VT_CLSID VTYPE_ID; byte values (VT_CY, VT_DATE,
// VT_DECIMAL, the blobs, VT_CF) arrays of VTYPE_CHAR; vectors and arrays arrays of
// nsIHPSFVariant elements. Main thread only.
class nsIHPSFVariant : public nsIVariant {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHPSFVARIANT_IID)

  // The dictionary of a dictionary value (no new reference: valid while the value lives); any
  // other value answers NS_ERROR_FAILURE.
  NS_IMETHOD GetDictionary(const PidDictionary** aDictionary) = 0;
};

#define NS_DECL_NSIHPSFVARIANT NS_IMETHOD GetDictionary(const PidDictionary** aDictionary) override;

#endif
