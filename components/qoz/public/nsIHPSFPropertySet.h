// A property-set stream read whole: its header and its sections.
#ifndef nsIHPSFPropertySet_h
#define nsIHPSFPropertySet_h

#include "nsIHPSFSection.h"

#define NS_IHPSFPROPERTYSET_IID \
  {0x030b917b, 0x4761, 0x4bd6, {0x9c, 0x29, 0xac, 0x96, 0xc7, 0x84, 0x52, 0x70}}

// Made by the document's GetPropertySet. Main thread only. Before Init every getter fails with
// NS_ERROR_FAILURE.
class nsIHPSFPropertySet : public nsIHPSFPropertiesGetter {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHPSFPROPERTYSET_IID)

  // Reads the whole stream (an object answering nsIInputStream). A stream under 28 bytes, or a
  // header or section table outside its bytes: NS_ERROR_FAILURE.
  NS_IMETHOD Init(nsISupports* aStream) = 0;
  NS_IMETHOD GetByteOrder(int32_t* aByteOrder) = 0;
  NS_IMETHOD GetFormat(int32_t* aFormat) = 0;
  NS_IMETHOD GetOsVersion(uint32_t* aOsVersion) = 0;
  // Copies the 16-byte class ID, display order.
  NS_IMETHOD GetClassID(uint8_t* aClassID) = 0;
  NS_IMETHOD GetSectionCount(int32_t* aCount) = 0;
  // A new NS_Alloc'd array of *aCount new references, in the header's order; the caller
  // releases each and frees the array.
  NS_IMETHOD GetSections(uint32_t* aCount, nsIHPSFSection*** aSections) = 0;
  // The section when there is exactly one; otherwise NS_ERROR_FAILURE.
  NS_IMETHOD GetSingleSection(nsIHPSFSection** aSection) = 0;
  // Same header fields and sections that compare equal, position by position.
  NS_IMETHOD Equals(nsIHPSFPropertySet* aOther, bool* aResult) = 0;
  // Writing a set back: NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD Write(nsISupports* aStream) = 0;
  // Whether the first section is a summary information (false without sections).
  NS_IMETHOD GetIsSummaryInformation(bool* aResult) = 0;
  // Whether the first section is a document summary information (false without sections).
  NS_IMETHOD GetIsDocumentSummaryInformation(bool* aResult) = 0;
};

#define NS_DECL_NSIHPSFPROPERTYSET                                             \
  NS_IMETHOD Init(nsISupports* aStream) override;                              \
  NS_IMETHOD GetByteOrder(int32_t* aByteOrder) override;                       \
  NS_IMETHOD GetFormat(int32_t* aFormat) override;                             \
  NS_IMETHOD GetOsVersion(uint32_t* aOsVersion) override;                      \
  NS_IMETHOD GetClassID(uint8_t* aClassID) override;                           \
  NS_IMETHOD GetSectionCount(int32_t* aCount) override;                        \
  NS_IMETHOD GetSections(uint32_t* aCount, nsIHPSFSection*** aSections) override; \
  NS_IMETHOD GetSingleSection(nsIHPSFSection** aSection) override;             \
  NS_IMETHOD Equals(nsIHPSFPropertySet* aOther, bool* aResult) override;       \
  NS_IMETHOD Write(nsISupports* aStream) override;                             \
  NS_IMETHOD GetIsSummaryInformation(bool* aResult) override;                  \
  NS_IMETHOD GetIsDocumentSummaryInformation(bool* aResult) override;

#endif
