// Image tools: BMP files in, PNG files out, checked with PIL and pngcheck.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "imgITools.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsImageTools.h"
#include "nsNetUtil.h"
#include "nsStreamUtils.h"

namespace {

// Builds small BMP files byte by byte, runs them through the image tools component and compares
// the pixels that come out with those that went in. The little-endian helpers feed Bmp, and Decode
// hands its bytes to a fresh component made by contract ID. The last test goes the whole way
// round: it encodes the decoded image as PNG, saves it in a temporary directory and has pngcheck
// and PIL judge the file independently of the code under test.
std::string Le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
// Low half first: 0x01020304 becomes the bytes 04 03 02 01.
std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }

// A bottom-up BMP of aBits (24 or 32) bits per pixel, BI_RGB, from top-down 0x00RRGGBB pixels.
std::string Bmp(int aWidth, int aHeight, int aBits, const std::vector<uint32_t>& aPixels) {
  // BMP rows are padded to a multiple of four bytes. Three pixels at 24 bits are 9 bytes, and (72
  // + 31) / 32 * 4 gives 12; at 32 bits the same row is 12 bytes with no padding.
  const int stride = ((aWidth * aBits + 31) / 32) * 4;
  std::string pixels;
  // A positive height in the header means the bottom row is stored first, so the top-down input is
  // walked backwards.
  for (int y = aHeight - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < aWidth; ++x) {
      uint32_t p = aPixels[size_t(y) * aWidth + x];
      // BMP stores each pixel as blue, green, red.
      row += char(p & 0xFF);
      row += char((p >> 8) & 0xFF);
      row += char((p >> 16) & 0xFF);
      if (aBits == 32) row += '\0';
    }
    row.resize(size_t(stride), '\0');
    pixels += row;
  }
  std::string info = Le32(40) + Le32(uint32_t(aWidth)) + Le32(uint32_t(aHeight)) + Le16(1) + Le16(uint16_t(aBits)) +
                     Le32(0) + Le32(uint32_t(pixels.size())) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  // The pixels start at offset 54, after the 14-byte file header and the 40-byte info header. A 1
  // x 1 file at 24 bits has 4 pixel bytes and is 58 bytes long.
  return "BM" + Le32(uint32_t(14 + info.size() + pixels.size())) + Le32(0) + Le32(54) + info + pixels;
}

// The result of DecodeImage goes to *aRv, so callers can check for failures too; the container
// returned is then null.
nsCOMPtr<imgIContainer> Decode(const std::string& aBytes, const char* aType, nsresult* aRv) {
  nsCOMPtr<imgITools> tools = do_CreateInstance(NS_IMAGETOOLS_CONTRACTID);
  EXPECT_TRUE(tools);
  nsCOMPtr<nsIInputStream> stream;
  NS_NewByteInputStream(getter_AddRefs(stream), aBytes.data(), int32_t(aBytes.size()));
  nsCOMPtr<imgIContainer> container;
  *aRv = tools->DecodeImage(stream, nsDependentCString(aType), getter_AddRefs(container));
  return container;
}

TEST(ImageToolsTest, DecodesBmpRowsTopDownAndOpaque) {
  // The two rows differ, and red and blue are not interchangeable, so flipped rows or swapped
  // channels would show up.
  const std::vector<uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
  for (int bits : {24, 32}) {
    nsresult rv = NS_OK;
    nsCOMPtr<imgIContainer> image = Decode(Bmp(3, 2, bits, pixels), "image/bmp", &rv);
    ASSERT_EQ(rv, NS_OK) << bits;
    int32_t width = 0, height = 0;
    const uint32_t* out = nullptr;
    image->GetWidth(&width);
    image->GetHeight(&height);
    image->GetPixels(&out);
    ASSERT_EQ(width, 3);
    ASSERT_EQ(height, 2);
    // A 32-bit BI_RGB file's fourth byte is reserved, not alpha: every pixel stays opaque.
    for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(out[i], 0xFF000000u | pixels[i]) << bits << " " << i;
  }
}

TEST(ImageToolsTest, RefusesOtherTypesAndBadBytes) {
  nsresult rv = NS_OK;
  // The bytes are a valid BMP, so only the type can be the reason for the refusal.
  Decode(Bmp(1, 1, 24, {0}), "image/png", &rv);
  EXPECT_EQ(rv, NS_ERROR_NOT_AVAILABLE);
  // Has the BMP signature but no usable header, so the failure comes from the loader; the empty
  // input below fails on its length alone.
  Decode("BM not really", "image/bmp", &rv);
  EXPECT_EQ(rv, NS_ERROR_FAILURE);
  Decode("", "image/bmp", &rv);
  EXPECT_EQ(rv, NS_ERROR_FAILURE);

  // EncodeImage checks for null before it checks the type, so reaching the type refusal takes a
  // real image.
  nsCOMPtr<imgIContainer> image = Decode(Bmp(1, 1, 24, {0}), "image/bmp", &rv);
  ASSERT_TRUE(image);
  nsCOMPtr<imgITools> tools = do_CreateInstance(NS_IMAGETOOLS_CONTRACTID);
  nsCOMPtr<nsIInputStream> out;
  EXPECT_EQ(tools->EncodeImage(image, NS_LITERAL_CSTRING("image/jpeg"), getter_AddRefs(out)), NS_ERROR_NOT_AVAILABLE);
}

TEST(ImageToolsTest, EncodedPngReadsBackInPilAndPassesPngcheck) {
  QM_REQUIRE_PROGRAM("pngcheck");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  std::vector<uint32_t> pixels(5 * 4);
  // Each pixel gets its own colour, and no byte carries into the next: the last one, 19 *
  // 0x0A0B0C, is 0xBED1E4.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 0x0A0B0C);
  nsresult rv = NS_OK;
  nsCOMPtr<imgIContainer> image = Decode(Bmp(5, 4, 32, pixels), "image/bmp", &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<imgITools> tools = do_CreateInstance(NS_IMAGETOOLS_CONTRACTID);
  nsCOMPtr<nsIInputStream> stream;
  ASSERT_EQ(tools->EncodeImage(image, NS_LITERAL_CSTRING("image/png"), getter_AddRefs(stream)), NS_OK);
  nsCString png;
  ASSERT_EQ(NS_ConsumeStream(stream, 1u << 20, png), NS_OK);
  qmtest::TempDir dir;
  const std::string path = dir / "out.png";
  // The length is passed explicitly because a PNG contains zero bytes.
  qmtest::WriteFile(path, std::string(png.BeginReading(), png.Length()));
  qmtest::CommandResult check = qmtest::RunCommand({"pngcheck", path});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  qmtest::CommandResult pil = qmtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1])\nprint(im.size[0],im.size[1],im.mode)\n"
       "print(' '.join('%06x'%((r<<16)|(g<<8)|b) for r,g,b in im.getdata()))",
       path});
  ASSERT_EQ(pil.exitCode, 0) << pil.err;
  // Mode RGB shows that an opaque image was written without an alpha channel. PIL lists the pixels
  // row by row from the top, the order of the vector.
  std::string expected = "5 4 RGB\n";
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Room for six hex digits and the terminator.
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%06x", pixels[i] & 0xFFFFFF);
    expected += (i ? " " : "") + std::string(hex);
  }
  EXPECT_EQ(pil.out, expected + "\n");
}

}  // namespace
