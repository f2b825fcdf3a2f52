// Drawing a Windows metafile into an image.
#ifndef nsIWmfMetafileDecoder_h
#define nsIWmfMetafileDecoder_h

#include <cstdint>

#include "nsISupports.h"

class imgIContainer;

#define NS_IWMFMETAFILEDECODER_IID \
  {0xbe3d703c, 0x8d59, 0x4aa5, {0x85, 0xd2, 0x91, 0xbf, 0xec, 0x26, 0x42, 0xac}}

// Main thread only.
class nsIWmfMetafileDecoder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWMFMETAFILEDECODER_IID)

  // The metafile drawn into an image of at most 128 x 128 pixels; bytes that are no metafile, or
  // a frame without width or height: NS_ERROR_FAILURE.
  NS_IMETHOD DecodeToImage(const uint8_t* aData, uint32_t aLength, imgIContainer** aImage) = 0;
};

#define NS_DECL_NSIWMFMETAFILEDECODER \
  NS_IMETHOD DecodeToImage(const uint8_t* aData, uint32_t aLength, imgIContainer** aImage) override;

#endif
