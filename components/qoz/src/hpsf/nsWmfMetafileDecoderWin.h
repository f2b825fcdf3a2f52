// Drawing a thumbnail's metafile into an image, the way the screen's graphics device did.
#ifndef nsWmfMetafileDecoderWin_h
#define nsWmfMetafileDecoderWin_h

#include <cstdint>
#include <vector>

#include "nsIWmfMetafileDecoder.h"
#include "nsWmfPlayback.h"

class imgIContainer;

// nsWmfMetafileDecoderWin has no state; the thumbnail makes one for each image it draws. It
// sizes the image from the metafile's frame and the screen, plays the metafile into a white
// bitmap of the screen's depth (the platform's metafile playback in place of a device
// context), wraps the rows as a BMP file and hands that to the image tools. Main thread only.
class nsWmfMetafileDecoderWin final : public nsIWmfMetafileDecoder {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIWMFMETAFILEDECODER

  // The longest side of a thumbnail image, in pixels.
  static constexpr int32_t kMaxSide = 128;
  static constexpr uint32_t kInfoHeaderBytes = 40;
  static constexpr uint32_t kFileHeaderBytes = 14;

  nsWmfMetafileDecoderWin() = default;

  // The image size for a frame (0.01 mm) on a screen: the frame in screen pixels, then the
  // longer side 128 and the other in proportion, at least 1. A frame without width or height:
  // NS_ERROR_FAILURE.
  static nsresult ImageSize(const nsWmfFrame& aFrame, const nsScreenCaps& aScreen, int32_t* aWidth, int32_t* aHeight);

  // A device-independent bitmap block: the 40-byte BITMAPINFOHEADER (BI_RGB, bottom-up), the
  // colour table (2^aBitCount entries of 4 bytes up to 8 bits, from aColours or black), then
  // the rows, each padded to 4 bytes. aPixels holds exactly those padded rows.
  static std::vector<uint8_t> BuildDIB(int32_t aWidth, int32_t aHeight, uint16_t aBitCount,
                                       const std::vector<uint8_t>& aPixels, const uint32_t* aColours = nullptr);

  // The 14-byte BMP file header in front of a DIB block of aBlockSize bytes.
  static std::vector<uint8_t> BuildFileHeader(uint32_t aBlockSize, uint16_t aBitCount);

  // A DIB block as an image, decoded by the image tools from a BMP file.
  static nsresult DIBToImage(const std::vector<uint8_t>& aDIB, imgIContainer** aImage);

 private:
  ~nsWmfMetafileDecoderWin() override = default;
};

#endif
