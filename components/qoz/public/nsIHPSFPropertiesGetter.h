// Property values of a section by property ID: the part that sets and sections share.
#ifndef nsIHPSFPropertiesGetter_h
#define nsIHPSFPropertiesGetter_h

#include <cstdint>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIHPSFVariant.h"

class nsIHPSFProperty;

// A section's properties, in ascending order of their offsets in the stream.
typedef std::vector<nsCOMPtr<nsIHPSFProperty>> nsHPSFPropertyArray;

#define NS_IHPSFPROPERTIESGETTER_IID \
  {0xda2a05f9, 0x2699, 0x401a, {0x9a, 0x57, 0xf7, 0x5b, 0x4a, 0xa6, 0xd8, 0x5b}}

// Main thread only. A set answers these for its single section, and fails (NS_ERROR_FAILURE)
// unless it holds exactly one.
class nsIHPSFPropertiesGetter : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHPSFPROPERTIESGETTER_IID)

  // The number of properties.
  NS_IMETHOD GetPropertyCount(int32_t* aCount) = 0;
  // The section's own array (no new reference), valid while the section lives.
  NS_IMETHOD GetProperties(const nsHPSFPropertyArray** aProperties) = 0;
  // The value of the first property (lowest offset) with that ID, a new reference that is null
  // for a property without value; no such property: NS_ERROR_FAILURE.
  NS_IMETHOD GetProperty(int32_t aId, nsIHPSFVariant** aValue) = 0;
  // A VT_BOOL property's value; another data type or no value: NS_ERROR_FAILURE.
  NS_IMETHOD GetPropertyBooleanValue(int32_t aId, bool* aValue) = 0;
  // A 16-, 32- or 64-bit integer property's value (the low 32 bits of a 64-bit one); another data
  // type or no value: NS_ERROR_FAILURE.
  NS_IMETHOD GetPropertyIntValue(int32_t aId, int32_t* aValue) = 0;
};

#define NS_DECL_NSIHPSFPROPERTIESGETTER                                             \
  NS_IMETHOD GetPropertyCount(int32_t* aCount) override;                            \
  NS_IMETHOD GetProperties(const nsHPSFPropertyArray** aProperties) override;       \
  NS_IMETHOD GetProperty(int32_t aId, nsIHPSFVariant** aValue) override;            \
  NS_IMETHOD GetPropertyBooleanValue(int32_t aId, bool* aValue) override;           \
  NS_IMETHOD GetPropertyIntValue(int32_t aId, int32_t* aValue) override;

#endif
