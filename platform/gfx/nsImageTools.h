// "@talvo/image/tools;1": BMP decoding on gdk-pixbuf, PNG encoding on libpng.
#ifndef nsImageTools_h
#define nsImageTools_h

#include <vector>

#include "imgITools.h"

#define NS_IMAGETOOLS_CONTRACTID "@talvo/image/tools;1"
#define NS_IMAGETOOLS_CID \
  {0xf0a3a814, 0x4b54, 0x4cfd, {0xb3, 0x43, 0x93, 0xac, 0x6c, 0xe0, 0x11, 0x1d}}

// The image container the tools hand out: a size and its pixels, fixed at construction.
class nsImageContainer final : public imgIContainer {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_IMGICONTAINER

  // aPixels: aWidth x aHeight pixels 0xAARRGGBB, rows top-down.
  nsImageContainer(int32_t aWidth, int32_t aHeight, std::vector<uint32_t> aPixels);

 private:
  ~nsImageContainer() override = default;

  int32_t mWidth;
  int32_t mHeight;
  std::vector<uint32_t> mPixels;
};

// Stateless; made anew by each caller. Main thread only.
class nsImageTools final : public imgITools {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_IMGITOOLS

  nsImageTools() = default;

  // Encodes aWidth x aHeight pixels (0xAARRGGBB, top-down) as a PNG file into aOut.
  static nsresult EncodePng(int32_t aWidth, int32_t aHeight, const uint32_t* aPixels, std::vector<uint8_t>& aOut);

 private:
  ~nsImageTools() override = default;
};

#endif
