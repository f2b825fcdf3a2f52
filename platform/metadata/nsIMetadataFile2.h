// The second face of binary and font handlers: set-up and the XMP a kind derives itself.
#ifndef nsIMetadataFile2_h
#define nsIMetadataFile2_h

#include "nsIMetadataFile.h"

#define NS_IMETADATAFILE2_IID \
  {0xb56734a8, 0xbc47, 0x46b1, {0x94, 0xa7, 0x5b, 0x97, 0xe8, 0x29, 0x0b, 0xf7}}

// Answered by the binary media and font handlers; same threads as nsIMetadataFile.
class nsIMetadataFile2 : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMETADATAFILE2_IID)

  // Prepares the handler before Open. Every caller passes nulls; the arguments are kept for
  // callers that will hand over settings. NS_OK.
  NS_IMETHOD Setup(nsISupports* aFirst, nsISupports* aSecond, nsISupports* aThird) = 0;
  // The XMP this kind derives from the file itself, beside its packet: null for binary media;
  // for fonts one "im:font" item per face (see docs/metadata-vocabulary.md).
  // NS_ERROR_NOT_INITIALIZED before Open.
  NS_IMETHOD GetAdditionalXmp(nsIMetadataXmpMeta** aXmp) = 0;
};

#define NS_DECL_NSIMETADATAFILE2                                                              \
  NS_IMETHOD Setup(nsISupports* aFirst, nsISupports* aSecond, nsISupports* aThird) override;  \
  NS_IMETHOD GetAdditionalXmp(nsIMetadataXmpMeta** aXmp) override;

#endif
