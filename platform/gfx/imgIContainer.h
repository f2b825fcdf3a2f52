// A decoded image: its size and its pixels.
#ifndef imgIContainer_h
#define imgIContainer_h

#include <cstdint>

#include "nsISupports.h"

#define IMGICONTAINER_IID \
  {0x9507afb1, 0xaeaa, 0x4c18, {0xa1, 0x84, 0xbb, 0x0f, 0x3d, 0x8c, 0x3a, 0xea}}

// One frame of a decoded image, never changed after decoding. Any thread may read it.
class imgIContainer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(IMGICONTAINER_IID)

  // Width and height in pixels, at least 1 each.
  NS_IMETHOD GetWidth(int32_t* aWidth) = 0;
  NS_IMETHOD GetHeight(int32_t* aHeight) = 0;
  // The pixels, rows top-down, each pixel 0xAARRGGBB (alpha not premultiplied); width x height
  // of them, owned by the container and valid while it lives.
  NS_IMETHOD GetPixels(const uint32_t** aPixels) = 0;
};

#define NS_DECL_IMGICONTAINER                           \
  NS_IMETHOD GetWidth(int32_t* aWidth) override;        \
  NS_IMETHOD GetHeight(int32_t* aHeight) override;      \
  NS_IMETHOD GetPixels(const uint32_t** aPixels) override;

#endif
