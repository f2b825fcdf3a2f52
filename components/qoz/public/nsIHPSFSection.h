// One section of a property-set stream.
#ifndef nsIHPSFSection_h
#define nsIHPSFSection_h

#include "nsIHPSFPropertiesGetter.h"
#include "nsStringAPI.h"

#define NS_IHPSFSECTION_IID \
  {0xf69def4a, 0x17a4, 0x4aed, {0xaf, 0x5e, 0xa2, 0x28, 0x09, 0x86, 0x55, 0x05}}

// Main thread only. IDs (format IDs, class IDs) are 16 bytes in display order: the first three
// groups of the text form big-endian, as "{F29F85E0-4FF9-1068-AB91-08002B27B3D9}" reads.
class nsIHPSFSection : public nsIHPSFPropertiesGetter {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHPSFSECTION_IID)

  // Reads the section whose format ID and offset stand at aOffset of the stream's aLength bytes.
  // A header entry or section table outside the bytes, or a code-page property whose type word
  // is not VT_I2: NS_ERROR_FAILURE. A second Init does nothing.
  NS_IMETHOD Init(const uint8_t* aData, uint32_t aLength, int32_t aOffset) = 0;
  // Whether the two sections have the same format ID and the same properties (IDs, type words,
  // values) in the same order; another kind of object: NS_ERROR_INVALID_ARG.
  NS_IMETHOD Equals(nsIHPSFSection* aOther, bool* aResult) = 0;
  // Copies the 16-byte format ID.
  NS_IMETHOD GetFormatID(uint8_t* aFormatID) = 0;
  // The section's offset in the stream.
  NS_IMETHOD GetOffset(uint32_t* aOffset) = 0;
  // The section's size field.
  NS_IMETHOD GetSize(uint32_t* aSize) = 0;
  // The code page (property 1), -1 when there is none.
  NS_IMETHOD GetCodepage(int32_t* aCodepage) = 0;
  // The dictionary (property 0) or null; no new reference, valid while the section lives.
  NS_IMETHOD GetDictionary(const PidDictionary** aDictionary) = 0;
  // The name of a property ID: the dictionary's, else the well-known name of the format ID; no
  // name: NS_ERROR_FAILURE.
  NS_IMETHOD GetPIDString(int32_t aId, nsACString& aName) = 0;
};

#define NS_DECL_NSIHPSFSECTION                                                      \
  NS_IMETHOD Init(const uint8_t* aData, uint32_t aLength, int32_t aOffset) override; \
  NS_IMETHOD Equals(nsIHPSFSection* aOther, bool* aResult) override;                \
  NS_IMETHOD GetFormatID(uint8_t* aFormatID) override;                              \
  NS_IMETHOD GetOffset(uint32_t* aOffset) override;                                 \
  NS_IMETHOD GetSize(uint32_t* aSize) override;                                     \
  NS_IMETHOD GetCodepage(int32_t* aCodepage) override;                              \
  NS_IMETHOD GetDictionary(const PidDictionary** aDictionary) override;             \
  NS_IMETHOD GetPIDString(int32_t aId, nsACString& aName) override;

#endif
