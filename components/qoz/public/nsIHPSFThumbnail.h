// The thumbnail of a summary information: clipboard data holding a Windows metafile.
#ifndef nsIHPSFThumbnail_h
#define nsIHPSFThumbnail_h

#include <cstdint>

#include "nsISupports.h"

class imgIContainer;

#define NS_IHPSFTHUMBNAIL_IID \
  {0xedc2c4c0, 0xad0c, 0x48f5, {0x80, 0xc3, 0x9a, 0x51, 0x27, 0x58, 0x6b, 0xd9}}

// "@talvo/hpsfthumbnail;1". Main thread only. Before a successful Init every getter answers
// NS_ERROR_UNEXPECTED.
class nsIHPSFThumbnail : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHPSFTHUMBNAIL_IID)

  // Takes the value of property 17 (PID_THUMBNAIL). Not a variant: NS_ERROR_INVALID_ARG; a
  // variant that holds no array: its conversion error; an array of anything but bytes:
  // NS_ERROR_FAILURE. On failure the thumbnail keeps what it had.
  NS_IMETHOD Init(nsISupports* aValue) = 0;
  // The clipboard format tag: -1 for a Windows clipboard format. Under 12 bytes: NS_ERROR_FAILURE.
  NS_IMETHOD GetClipboardFormatTag(int32_t* aTag) = 0;
  // The Windows clipboard format (3: a metafile picture); another tag: NS_ERROR_FAILURE.
  NS_IMETHOD GetClipboardFormat(int32_t* aFormat) = 0;
  // A new NS_Alloc'd copy of the metafile, which the caller frees. Another tag or format, or no
  // metafile byte after the first 20 (size, tag, format, picture header): NS_ERROR_FAILURE.
  NS_IMETHOD GetThumbnailAsWMF(uint8_t** aData, uint32_t* aLength) = 0;
  // The metafile drawn into an image of at most 128 x 128 pixels, its frame's proportions kept.
  NS_IMETHOD GetThumbnailImage(imgIContainer** aImage) = 0;
};

#define NS_DECL_NSIHPSFTHUMBNAIL                                           \
  NS_IMETHOD Init(nsISupports* aValue) override;                           \
  NS_IMETHOD GetClipboardFormatTag(int32_t* aTag) override;                \
  NS_IMETHOD GetClipboardFormat(int32_t* aFormat) override;                \
  NS_IMETHOD GetThumbnailAsWMF(uint8_t** aData, uint32_t* aLength) override; \
  NS_IMETHOD GetThumbnailImage(imgIContainer** aImage) override;

#endif
