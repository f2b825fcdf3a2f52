// Decoding image files into containers and encoding containers into image files.
#ifndef imgITools_h
#define imgITools_h

#include "imgIContainer.h"
#include "nsIInputStream.h"
#include "nsStringAPI.h"

#define IMGITOOLS_IID \
  {0x20326ee1, 0x4d49, 0x4054, {0x98, 0x40, 0xab, 0xf2, 0x0e, 0x94, 0xe9, 0x1f}}

// Main thread only.
class imgITools : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(IMGITOOLS_IID)

  // Reads the whole stream and decodes it as aMimeType ("image/bmp"). Another type:
  // NS_ERROR_NOT_AVAILABLE; bytes that are no such image: NS_ERROR_FAILURE.
  NS_IMETHOD DecodeImage(nsIInputStream* aStream, const nsACString& aMimeType, imgIContainer** aContainer) = 0;
  // A stream over the image encoded as aMimeType ("image/png"). Another type:
  // NS_ERROR_NOT_AVAILABLE.
  NS_IMETHOD EncodeImage(imgIContainer* aContainer, const nsACString& aMimeType, nsIInputStream** aStream) = 0;
};

#define NS_DECL_IMGITOOLS                                                                                  \
  NS_IMETHOD DecodeImage(nsIInputStream* aStream, const nsACString& aMimeType, imgIContainer** aContainer) \
      override;                                                                                            \
  NS_IMETHOD EncodeImage(imgIContainer* aContainer, const nsACString& aMimeType, nsIInputStream** aStream) \
      override;

#endif
