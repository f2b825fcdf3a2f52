// The metafile decoder: sizing, playback into a bitmap, and the BMP handed to the image tools.
#include "nsWmfMetafileDecoderWin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imgITools.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsIStringInputStream.h"
#include "nsStringAPI.h"

namespace {

constexpr char kStringInputStreamContractID[] = "@talvo/io/string-input-stream;1";
constexpr char kImageToolsContractID[] = "@talvo/image/tools;1";

void Put16(std::vector<uint8_t>& aOut, size_t aAt, uint32_t aValue) {
  aOut[aAt] = uint8_t(aValue);
  aOut[aAt + 1] = uint8_t(aValue >> 8);
}
void Put32(std::vector<uint8_t>& aOut, size_t aAt, uint32_t aValue) {
  Put16(aOut, aAt, aValue);
  Put16(aOut, aAt + 2, aValue >> 16);
}

uint32_t ColourEntries(uint16_t aBitCount) { return aBitCount <= 8 ? (1u << aBitCount) : 0; }

uint32_t RowBytes(int32_t aWidth, uint16_t aBitCount) { return ((uint32_t(aWidth) * aBitCount + 31) / 32) * 4; }

// Screen pixels of a frame coordinate (0.01 mm), rounded: a frame in hundredths of a millimetre
// does not hold whole pixels exactly, and cutting 959.99 down would lose a pixel of the picture.
int64_t ToPixels(int32_t aFrame, int32_t aRes, int32_t aSize) {
  return std::llround(double(aFrame) * aRes / (double(aSize) * 100.0));
}

}  // namespace

NS_IMPL_ISUPPORTS(nsWmfMetafileDecoderWin, nsIWmfMetafileDecoder)

nsresult nsWmfMetafileDecoderWin::ImageSize(const nsWmfFrame& aFrame, const nsScreenCaps& aScreen, int32_t* aWidth,
                                            int32_t* aHeight) {
  NS_ENSURE_TRUE(aScreen.mHorzSize > 0 && aScreen.mVertSize > 0, NS_ERROR_FAILURE);
  const int64_t width = std::llabs(ToPixels(aFrame.mRight, aScreen.mHorzRes, aScreen.mHorzSize) -
                                   ToPixels(aFrame.mLeft, aScreen.mHorzRes, aScreen.mHorzSize));
  const int64_t height = std::llabs(ToPixels(aFrame.mBottom, aScreen.mVertRes, aScreen.mVertSize) -
                                    ToPixels(aFrame.mTop, aScreen.mVertRes, aScreen.mVertSize));
  // Without width or height there are no proportions to keep.
  if (width == 0 || height == 0) return NS_ERROR_FAILURE;
  // The integer part of 128 / ratio (or ratio x 128), from the exact quotient: in floats 960/720
  // gives 95.99999 for the side that is 96.
  int64_t w = kMaxSide, h = kMaxSide;
  if (width > height) {
    h = kMaxSide * height / width;
  } else {
    w = kMaxSide * width / height;
  }
  *aWidth = int32_t(std::max<int64_t>(w, 1));
  *aHeight = int32_t(std::max<int64_t>(h, 1));
  return NS_OK;
}

std::vector<uint8_t> nsWmfMetafileDecoderWin::BuildDIB(int32_t aWidth, int32_t aHeight, uint16_t aBitCount,
                                                       const std::vector<uint8_t>& aPixels, const uint32_t* aColours) {
  const uint32_t colours = ColourEntries(aBitCount);
  const uint32_t imageSize = RowBytes(aWidth, aBitCount) * uint32_t(aHeight);
  std::vector<uint8_t> block(kInfoHeaderBytes + colours * 4 + imageSize, 0);
  Put32(block, 0, kInfoHeaderBytes);
  Put32(block, 4, uint32_t(aWidth));
  Put32(block, 8, uint32_t(aHeight));  // positive: rows bottom-up
  Put16(block, 12, 1);                 // planes
  Put16(block, 14, aBitCount);
  Put32(block, 16, 0);  // BI_RGB
  Put32(block, 20, imageSize);
  for (uint32_t i = 0; i < colours && aColours; ++i) Put32(block, kInfoHeaderBytes + i * 4, aColours[i]);
  std::memcpy(block.data() + kInfoHeaderBytes + colours * 4, aPixels.data(), std::min<size_t>(aPixels.size(), imageSize));
  return block;
}

std::vector<uint8_t> nsWmfMetafileDecoderWin::BuildFileHeader(uint32_t aBlockSize, uint16_t aBitCount) {
  std::vector<uint8_t> header(kFileHeaderBytes, 0);
  Put16(header, 0, 0x4D42);  // "BM"
  Put32(header, 2, aBlockSize + kFileHeaderBytes);
  Put32(header, 10, kFileHeaderBytes + kInfoHeaderBytes + 4 * ColourEntries(aBitCount));
  return header;
}

nsresult nsWmfMetafileDecoderWin::DIBToImage(const std::vector<uint8_t>& aDIB, imgIContainer** aImage) {
  NS_ENSURE_TRUE(aDIB.size() >= kInfoHeaderBytes, NS_ERROR_FAILURE);
  const uint16_t bitCount = uint16_t(aDIB[14] | (aDIB[15] << 8));
  std::vector<uint8_t> buf = BuildFileHeader(uint32_t(aDIB.size()), bitCount);
  buf.insert(buf.end(), aDIB.begin(), aDIB.end());
  NS_ENSURE_TRUE(buf.size() <= uint32_t(INT32_MAX), NS_ERROR_UNEXPECTED);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIStringInputStream> stream = do_CreateInstance(kStringInputStreamContractID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // The stream borrows the buffer, which outlives it: both die when this call returns.
  rv = stream->ShareData(reinterpret_cast<const char*>(buf.data()), int32_t(buf.size()));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<imgITools> tools = do_CreateInstance(kImageToolsContractID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIInputStream> input = do_QueryInterface(stream);
  nsCOMPtr<imgIContainer> image;
  rv = tools->DecodeImage(input, NS_LITERAL_CSTRING("image/bmp"), getter_AddRefs(image));
  NS_ENSURE_SUCCESS(rv, rv);
  image.forget(aImage);
  return NS_OK;
}

NS_IMETHODIMP nsWmfMetafileDecoderWin::DecodeToImage(const uint8_t* aData, uint32_t aLength, imgIContainer** aImage) {
  NS_ENSURE_ARG_POINTER(aData);
  NS_ENSURE_ARG_POINTER(aImage);
  const nsScreenCaps& screen = NS_GetScreenCaps();
  nsWmfFrame frame;
  if (NS_FAILED(NS_WmfGetFrame(aData, aLength, &frame))) return NS_ERROR_FAILURE;
  int32_t width = 0, height = 0;
  nsresult rv = ImageSize(frame, screen, &width, &height);
  NS_ENSURE_SUCCESS(rv, rv);
  // The screen has no palette (RASTERCAPS without RC_PALETTE): 32-bit rows, no colour table.
  std::vector<uint32_t> rows;
  if (NS_FAILED(NS_WmfPlay(aData, aLength, uint32_t(width), uint32_t(height), rows))) return NS_ERROR_FAILURE;
  const uint16_t bitCount = uint16_t(screen.mPlanes * screen.mBitsPixel);
  std::vector<uint8_t> pixels(rows.size() * 4);
  for (size_t i = 0; i < rows.size(); ++i) {
    pixels[i * 4] = uint8_t(rows[i]);
    pixels[i * 4 + 1] = uint8_t(rows[i] >> 8);
    pixels[i * 4 + 2] = uint8_t(rows[i] >> 16);
  }
  std::vector<uint8_t> dib = BuildDIB(width, height, bitCount, pixels);
  rv = DIBToImage(dib, aImage);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
