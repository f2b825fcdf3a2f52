// One property of a section: its ID, stored type word and value.
#ifndef nsIHPSFProperty_h
#define nsIHPSFProperty_h

#include "nsIHPSFVariant.h"

#define NS_IHPSFPROPERTY_IID \
  {0x67c026e8, 0xda72, 0x4092, {0xbd, 0x16, 0x5b, 0x51, 0xb6, 0xf5, 0xdf, 0x53}}

// Made by its section. Its object also answers nsIHPSFVariant and nsIVariant for its value;
// without a value (unreadable, of a type the reader does not take, outside the stream) those
// fail with NS_ERROR_FAILURE. Main thread only.
class nsIHPSFProperty : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHPSFPROPERTY_IID)

  // Reads the property at aOffset of the stream's aLength bytes (aId is not used: the property
  // keeps the ID it was made with). A property outside the bytes keeps no value.
  NS_IMETHOD Init(int32_t aId, const uint8_t* aData, uint32_t aLength, int32_t aOffset, int32_t aSize,
                  int32_t aCodepage) = 0;
  // Changing a value: NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD SetValue(uint32_t aType, nsIVariant* aValue) = 0;
  NS_IMETHOD GetId(int32_t* aId) = 0;
  // The length the section gave it (distance to the next property); 0 for the code page.
  NS_IMETHOD GetSize(int32_t* aSize) = 0;
  // The whole stored type word; 0 for the dictionary, which has none.
  NS_IMETHOD GetType(uint32_t* aType) = 0;
  // A new reference to the value, or null (NS_OK) when there is none.
  NS_IMETHOD GetValue(nsIHPSFVariant** aValue) = 0;
  // Writing a property: NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD Write(nsISupports* aStream) = 0;
};

#define NS_DECL_NSIHPSFPROPERTY                                                                    \
  NS_IMETHOD Init(int32_t aId, const uint8_t* aData, uint32_t aLength, int32_t aOffset, int32_t aSize, \
                  int32_t aCodepage) override;                                                     \
  NS_IMETHOD SetValue(uint32_t aType, nsIVariant* aValue) override;                                \
  NS_IMETHOD GetId(int32_t* aId) override;                                                         \
  NS_IMETHOD GetSize(int32_t* aSize) override;                                                     \
  NS_IMETHOD GetType(uint32_t* aType) override;                                                    \
  NS_IMETHOD GetValue(nsIHPSFVariant** aValue) override;                                           \
  NS_IMETHOD Write(nsISupports* aStream) override;

#endif
