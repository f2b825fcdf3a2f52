// Thumbnails: clipboard checks, the stored metafile, image sizes, the BMP the decoder builds and
// the image against libwmf's own converter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HPSFTestSupport.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "imgITools.h"
#include "nsComponentManagerUtils.h"
#include "nsHPSFThumbnail.h"
#include "nsIHPSFThumbnail.h"
#include "nsIQOZDocument.h"
#include "nsISupportsPrimitives.h"
#include "nsLogCapture.h"
#include "nsMemory.h"
#include "nsQOZCID.h"
#include "nsStreamUtils.h"
#include "nsWmfMetafileDecoderWin.h"

namespace {

using namespace hpsftest;

// A bare metafile with a window of aWidth x aHeight and a filled rectangle over it.
std::string Metafile(int16_t aWidth, int16_t aHeight) {
  // Each record is a function number and its parameters. Parameters are stored last argument
  // first, which is why the height stands before the width.
  std::vector<std::pair<uint16_t, std::vector<int16_t>>> records = {
      {0x020B, {0, 0}}, {0x020C, {aHeight, aWidth}}, {0x02FC, {0, 0x00FF, 0, 0}}, {0x012D, {0}},
      {0x041B, {aHeight, aWidth, 0, 0}}};
  std::string body;
  for (const auto& [function, params] : records) {
    // Record sizes count 16-bit words: two for the size itself, one for the function, then the
    // parameters. The window record with two parameters is therefore 5 words long.
    body += U32(uint32_t(3 + params.size())) + U16(function);
    for (int16_t p : params) body += U16(uint16_t(p));
  }
  // A record of three words with function 0 ends the metafile.
  body += U32(3) + U16(0);
  // The header is 18 bytes, written as 9 words, and the total size is in words too, covering
  // header and records. It has to be computed after the body is complete.
  return U16(1) + U16(9) + U16(0x300) + U32(uint32_t((18 + body.size()) / 2)) + U16(2) + U32(10) + U16(0) + body;
}

// Clipboard data of a tag, format and payload, as the VT_CF value holds it.
nsCOMPtr<nsIHPSFVariant> Clipboard(int32_t aTag, int32_t aFormat, const std::string& aPayload) {
  // The payload follows 16 bytes: tag, format and 8 more. With the size field in front, it starts
  // at byte 20 of the value.
  std::string data = U32(uint32_t(aTag)) + U32(uint32_t(aFormat)) + std::string(8, '\0') + aPayload;
  nsresult rv = NS_OK;
  // The size in front counts the 16 bytes as well, so a payload of 1000 bytes is stored with size
  // 1016.
  nsCOMPtr<nsIHPSFVariant> value = ReadValue(U32(uint32_t(data.size())) + data, 71, 1252, &rv);
  EXPECT_EQ(rv, NS_OK);
  return value;
}

nsCOMPtr<nsIHPSFThumbnail> Thumbnail(nsISupports* aValue, nsresult* aRv) {
  nsCOMPtr<nsIHPSFThumbnail> thumbnail = do_CreateInstance(NS_HPSFTHUMBNAIL_CONTRACTID);
  // A fatal ASSERT needs a function returning void, so this helper can only use EXPECT. The
  // thumbnail is returned even if Init refused the value, which lets tests question a thumbnail
  // that holds nothing.
  EXPECT_TRUE(thumbnail);
  *aRv = thumbnail->Init(aValue);
  return thumbnail;
}

std::string Wmf(nsIHPSFThumbnail* aThumbnail, nsresult* aRv) {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  *aRv = aThumbnail->GetThumbnailAsWMF(&data, &length);
  // After a failure the buffer is neither read nor freed, and callers tell this case from empty
  // data by *aRv.
  if (NS_FAILED(*aRv)) return "";
  // The length is passed on because metafile bytes contain zeros. The copy is made before the
  // buffer, which belongs to the caller, is freed.
  std::string bytes(reinterpret_cast<const char*>(data), length);
  NS_Free(data);
  return bytes;
}

std::pair<int32_t, int32_t> Size(imgIContainer* aImage) {
  int32_t width = 0, height = 0;
  aImage->GetWidth(&width);
  aImage->GetHeight(&height);
  return {width, height};
}

// The same payload is wrapped with different tags and formats to show which call refuses what.
// Init takes byte arrays without judging tag or format; the later getters do that.
TEST(HPSFThumbnailTest, ClipboardChecks) {
  nsresult rv = NS_OK;
  const nsCID kThumbnailCID = NS_HPSFTHUMBNAIL_CID;
  nsCOMPtr<nsIHPSFThumbnail> byClassID = do_CreateInstance(kThumbnailCID, &rv);
  EXPECT_EQ(rv, NS_OK);
  EXPECT_TRUE(byClassID);
  // These bytes are no metafile. GetThumbnailAsWMF still hands them out unchanged, because it
  // checks only tag, format and length, while drawing the image fails.
  const std::string wmf(1000, 'w');
  nsCOMPtr<nsIHPSFThumbnail> thumbnail = Thumbnail(Clipboard(-1, 3, wmf), &rv);
  ASSERT_EQ(rv, NS_OK);
  int32_t tag = 0, format = 0;
  EXPECT_EQ(thumbnail->GetClipboardFormatTag(&tag), NS_OK);
  EXPECT_EQ(tag, -1);
  EXPECT_EQ(thumbnail->GetClipboardFormat(&format), NS_OK);
  EXPECT_EQ(format, 3);
  EXPECT_EQ(Wmf(thumbnail, &rv), wmf);
  EXPECT_EQ(Wmf(thumbnail, &rv), wmf);  // the thumbnail keeps its bytes
  nsCOMPtr<imgIContainer> image;
  EXPECT_EQ(thumbnail->GetThumbnailImage(getter_AddRefs(image)), NS_ERROR_FAILURE);  // no metafile

  {
    // The capture lives only in this block, so its count covers these calls alone. Reading the
    // format 8 is fine; the two refusals are the WMF and the image, with one message each.
    nsLogCapture capture;
    thumbnail = Thumbnail(Clipboard(-1, 8, wmf), &rv);
    EXPECT_EQ(thumbnail->GetClipboardFormat(&format), NS_OK);
    EXPECT_EQ(format, 8);
    Wmf(thumbnail, &rv);
    EXPECT_EQ(rv, NS_ERROR_FAILURE);
    EXPECT_EQ(thumbnail->GetThumbnailImage(getter_AddRefs(image)), NS_ERROR_FAILURE);
    EXPECT_EQ(capture.Count("Clipboard Format of Thumbnail must be CF_METAFILEPICT."), 2u);
  }
  {
    nsLogCapture capture;
    // With a tag other than -1 the format is refused too, while the tag itself can still be read.
    // The two messages come from GetClipboardFormat and Wmf.
    thumbnail = Thumbnail(Clipboard(-2, 3, wmf), &rv);
    EXPECT_EQ(thumbnail->GetClipboardFormatTag(&tag), NS_OK);
    EXPECT_EQ(tag, -2);
    EXPECT_EQ(thumbnail->GetClipboardFormat(&format), NS_ERROR_FAILURE);
    Wmf(thumbnail, &rv);
    EXPECT_EQ(rv, NS_ERROR_FAILURE);
    EXPECT_EQ(capture.Count("Clipboard Format Tag of Thumbnail must be CFTAG_WINDOWS."), 2u);
  }

  // Too short for tag and format (12 bytes), or for a metafile after the 20: refused unread.
  for (const std::string& data : {U32(4) + U32(0xFFFFFFFF), U32(12) + U32(0xFFFFFFFF) + U32(3) + U32(0)}) {
    // The bytes go to ReadValue directly, since Clipboard would add the full 16 bytes in front of
    // the payload. As clipboard values both are valid; only the thumbnail finds them short.
    nsCOMPtr<nsIHPSFVariant> value = ReadValue(data, 71, 1252, &rv);
    ASSERT_EQ(rv, NS_OK);
    thumbnail = Thumbnail(value, &rv);
    ASSERT_EQ(rv, NS_OK);
    // The first value is 8 bytes, too short even for the tag. The second is 16 bytes, so its tag
    // can be read, but it ends before byte 20 where a metafile would begin.
    EXPECT_EQ(thumbnail->GetClipboardFormatTag(&tag), data.size() < 12 ? NS_ERROR_FAILURE : NS_OK);
    Wmf(thumbnail, &rv);
    EXPECT_EQ(rv, NS_ERROR_FAILURE);
  }

  // Not a byte array: refused, and the thumbnail stays as it was.
  nsCOMPtr<nsIHPSFVariant> text = ReadValue(U32(2) + std::string("a\0", 2), 30, 1252, &rv);
  thumbnail = Thumbnail(text, &rv);
  EXPECT_EQ(rv, NS_ERROR_CANNOT_CONVERT_DATA);
  // A thumbnail whose Init was refused holds no value, and its getters report this as
  // NS_ERROR_UNEXPECTED, not as the plain failure of bad data.
  EXPECT_EQ(thumbnail->GetClipboardFormatTag(&tag), NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIHPSFVariant> vector = ReadValue(U32(1) + U32(5), 0x1003, 1252, &rv);
  EXPECT_EQ(thumbnail->Init(vector), NS_ERROR_FAILURE);
  EXPECT_EQ(thumbnail->GetClipboardFormatTag(&tag), NS_ERROR_UNEXPECTED);
  // Now the thumbnail holds a value when Init is refused. The format must still be 8 afterwards,
  // so a refused Init may not clear or replace what was there.
  ASSERT_EQ(thumbnail->Init(Clipboard(-1, 8, wmf)), NS_OK);
  EXPECT_EQ(thumbnail->Init(vector), NS_ERROR_FAILURE);
  EXPECT_EQ(thumbnail->GetClipboardFormat(&format), NS_OK);
  EXPECT_EQ(format, 8);
  // This object is no variant at all, which gives a different error from a variant of the wrong
  // type.
  nsCOMPtr<nsISupportsCString> notAVariant = do_CreateInstance("@talvo/supports-cstring;1");
  thumbnail = Thumbnail(notAVariant, &rv);
  EXPECT_EQ(rv, NS_ERROR_INVALID_ARG);
  EXPECT_EQ(thumbnail->GetThumbnailImage(getter_AddRefs(image)), NS_ERROR_UNEXPECTED);
}

// The longer side of the window becomes 128 and the other follows in proportion: 960 x 720 gives
// 128 * 720 / 960 = 96. Fractions are dropped, so 7 x 3 gives 54 from 54.86, but a side never
// falls below 1, as 30000 x 30 shows.
TEST(HPSFThumbnailTest, ImageSizeFollowsTheWindow) {
  const struct {
    int16_t mWidth, mHeight;
    int32_t mImageWidth, mImageHeight;
  } cases[] = {
      {960, 720, 128, 96}, {2000, 1000, 128, 64}, {1000, 2000, 64, 128},
      {500, 500, 128, 128}, {30000, 30, 128, 1}, {7, 3, 128, 54},
  };
  for (const auto& c : cases) {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIHPSFThumbnail> thumbnail = Thumbnail(Clipboard(-1, 3, Metafile(c.mWidth, c.mHeight)), &rv);
    nsCOMPtr<imgIContainer> image;
    ASSERT_EQ(thumbnail->GetThumbnailImage(getter_AddRefs(image)), NS_OK) << c.mWidth << "x" << c.mHeight;
    EXPECT_EQ(Size(image), std::make_pair(c.mImageWidth, c.mImageHeight)) << c.mWidth << "x" << c.mHeight;
    // The rectangle fills the window: red inside its black border.
    const uint32_t* pixels = nullptr;
    image->GetPixels(&pixels);
    // An image only one row high has no inside to sample, as the border may cover it. For 128 x 96
    // the sample is row 48, column 64, index 6208.
    if (c.mImageHeight > 8) {
      // Pixels are 0xAARRGGBB, so this is opaque red, although the metafile's colour 0x00FF keeps
      // red in its low byte.
      EXPECT_EQ(pixels[(c.mImageHeight / 2) * c.mImageWidth + c.mImageWidth / 2], 0xFFFF0000u);
    }
  }
  // A window without width or height has no proportions: refused.
  for (auto [w, h] : {std::pair<int16_t, int16_t>{0, 100}, {100, 0}}) {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIHPSFThumbnail> thumbnail = Thumbnail(Clipboard(-1, 3, Metafile(w, h)), &rv);
    nsCOMPtr<imgIContainer> image;
    // Apart from the window, these metafiles are built like the ones above, so the failure comes
    // from the zero side.
    EXPECT_EQ(thumbnail->GetThumbnailImage(getter_AddRefs(image)), NS_ERROR_FAILURE) << w << "x" << h;
  }
}

TEST(HPSFThumbnailTest, BmpHeadersPlaceThePixelsAfterTheColourTable) {
  for (uint16_t bits : {uint16_t(32), uint16_t(8)}) {
    std::vector<uint8_t> header = nsWmfMetafileDecoderWin::BuildFileHeader(1000, bits);
    ASSERT_EQ(header.size(), 14u);
    EXPECT_EQ(header[0], 'B');
    EXPECT_EQ(header[1], 'M');
    // The file size is the 14 bytes of this header plus the 1000 given. Two of the field's four
    // bytes are enough to compare 1014.
    EXPECT_EQ(header[2] | (header[3] << 8), 1014);
    // The pixels start after 14 bytes of file header and 40 of bitmap header, at 54. An 8-bit
    // bitmap has 256 colours of 4 bytes in between: 54 + 1024 = 1078.
    EXPECT_EQ(header[10] | (header[11] << 8), bits == 32 ? 54 : 1078);
  }
  // An 8-bit bitmap of a 256-entry grey palette decodes through the same path: 3 x 2 pixels,
  // rows of 4 bytes, bottom-up.
  uint32_t grey[256];
  // The factor repeats the index in all three channels, so 0x40 becomes 0x404040 and the order of
  // the channels does not matter.
  for (uint32_t i = 0; i < 256; ++i) grey[i] = i * 0x010101;
  // Rows of a bitmap are padded to a multiple of 4 bytes, hence the zero after every three pixels.
  std::vector<uint8_t> pixels = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
  std::vector<uint8_t> dib = nsWmfMetafileDecoderWin::BuildDIB(3, 2, 8, pixels, grey);
  EXPECT_EQ(dib.size(), 40u + 1024u + 8u);
  nsCOMPtr<imgIContainer> image;
  ASSERT_EQ(nsWmfMetafileDecoderWin::DIBToImage(dib, getter_AddRefs(image)), NS_OK);
  EXPECT_EQ(Size(image), std::make_pair(3, 2));
  const uint32_t* out = nullptr;
  image->GetPixels(&out);
  EXPECT_EQ(out[0], 0xFF404040u);  // the top row is the last one stored
  // Index 5 is the last pixel of the bottom row, which is stored first. The value 0x30 also shows
  // that the padding byte was not taken for a pixel.
  EXPECT_EQ(out[5], 0xFF303030u);
}

// The summary information's thumbnail value of an outside file.
nsCOMPtr<nsIHPSFVariant> StoredThumbnail(const std::string& aPath) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = qoztest::OpenFileSystem(aPath, false, &rv);
  nsCOMPtr<nsIQOZDocument> document = do_CreateInstance(NS_QOZDOCUMENT_CONTRACTID);
  document->Init(fileSystem);
  nsCOMPtr<nsIHPSFPropertySet> set;
  nsCOMPtr<nsIHPSFVariant> value;
  // Property 17 holds the thumbnail. If the set cannot be had, the value returned is null.
  if (NS_SUCCEEDED(document->GetPropertySet(0, getter_AddRefs(set)))) set->GetProperty(17, getter_AddRefs(value));
  return value;
}

TEST(HPSFThumbnailTest, OfficeThumbnailsAsStoredAndDrawn) {
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  QM_REQUIRE_TESTDATA("oletools/oleobj/embedded-simple-2007.ppt");
  const struct {
    const char* mFile;
    // The length of the metafile alone, without the size field and the 16 bytes in front of it.
    size_t mLength;
  } cases[] = {{"embedded-simple-2007.ppt", 57720}, {"sample_with_lnk_file.ppt", 43096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mFile);
    const std::string path = qmtest::TestDataDir() + "/oletools/oleobj/" + c.mFile;
    nsresult rv = NS_OK;
    nsCOMPtr<nsIHPSFThumbnail> thumbnail = Thumbnail(StoredThumbnail(path), &rv);
    ASSERT_EQ(rv, NS_OK);
    int32_t tag = 0, format = 0;
    thumbnail->GetClipboardFormatTag(&tag);
    thumbnail->GetClipboardFormat(&format);
    EXPECT_EQ(tag, -1);
    EXPECT_EQ(format, 3);
    const std::string wmf = Wmf(thumbnail, &rv);
    ASSERT_EQ(wmf.size(), c.mLength);
    // The words 1 and 9 open a bare metafile, the same start that Metafile writes above.
    EXPECT_EQ(wmf.substr(0, 4), std::string("\x01\x00\x09\x00", 4));
    // Exactly the stored metafile, as olefile reads the property.
    qmtest::CommandResult olefile = qmtest::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys, olefile\no=olefile.OleFileIO(sys.argv[1])\n"
         "sys.stdout.write(o.getproperties('\\x05SummaryInformation')[17][16:].hex())",
         path});
    // The script drops 16 bytes because olefile has already removed the size field, leaving tag,
    // format and 8 more before the metafile. It prints hex so that the bytes pass through text
    // output unchanged.
    ASSERT_EQ(olefile.exitCode, 0) << olefile.err;
    std::string hex;
    // Going through unsigned char matters: a negative char would be widened before formatting, and
    // bytes from 0x80 up would all come out as "ff".
    for (unsigned char ch : wmf) {
      char two[3];
      std::snprintf(two, sizeof(two), "%02x", ch);
      hex += two;
    }
    // Compared inside EXPECT_TRUE, a mismatch does not print both strings, which reach 115440
    // digits for the first file.
    EXPECT_TRUE(hex == olefile.out);
    nsCOMPtr<imgIContainer> image;
    ASSERT_EQ(thumbnail->GetThumbnailImage(getter_AddRefs(image)), NS_OK);
    EXPECT_EQ(Size(image), std::make_pair(128, 96));
  }
}

TEST(HPSFThumbnailTest, LibreOfficeThumbnailIsNoMetafile) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFThumbnail> thumbnail = Thumbnail(StoredThumbnail(qmtest::TestDataDir() + "/libreoffice/shared-deck.ppt"), &rv);
  // Init succeeds because the value is a byte array. It is the format 8 that makes the image fail
  // below.
  ASSERT_EQ(rv, NS_OK);
  int32_t format = 0;
  EXPECT_EQ(thumbnail->GetClipboardFormat(&format), NS_OK);
  EXPECT_EQ(format, 8);
  nsCOMPtr<imgIContainer> image;
  EXPECT_EQ(thumbnail->GetThumbnailImage(getter_AddRefs(image)), NS_ERROR_FAILURE);
}

// PIL's reading of a PNG: "W H" and then each pixel as decimal 0xRRGGBB.
std::vector<uint32_t> PilPixels(const std::string& aPath, int* aWidth, int* aHeight) {
  // Both pictures are laid over white before they are compared, so transparent pixels count as the
  // white they would show.
  qmtest::CommandResult r = qmtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1]).convert('RGBA')\n"
       "bg=Image.new('RGBA',im.size,(255,255,255,255))\nim=Image.alpha_composite(bg,im).convert('RGB')\n"
       "print(im.size[0],im.size[1])\nprint(' '.join('%d'%((r<<16)|(g<<8)|b) for r,g,b in im.getdata()))",
       aPath});
  std::vector<uint32_t> pixels;
  // Width and height stay as the caller set them if the script fails; the test starts them at 0,
  // so its size check catches this.
  if (r.exitCode != 0) return pixels;
  char* end = nullptr;
  *aWidth = int(std::strtol(r.out.c_str(), &end, 10));
  *aHeight = int(std::strtol(end, &end, 10));
  for (;;) {
    const char* p = end;
    long v = std::strtol(p, &end, 10);
    // When no number is left, strtol sets end back to where it started, which ends the loop.
    if (end == p) break;
    pixels.push_back(uint32_t(v));
  }
  return pixels;
}

TEST(HPSFThumbnailTest, ImageAsPngNearLibwmfsConverter) {
  QM_REQUIRE_PROGRAM("pngcheck");
  QM_REQUIRE_PROGRAM("wmf2gd");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  QM_REQUIRE_TESTDATA("oletools/oleobj/embedded-simple-2007.ppt");
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFThumbnail> thumbnail =
      Thumbnail(StoredThumbnail(qmtest::TestDataDir() + "/oletools/oleobj/embedded-simple-2007.ppt"), &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<imgIContainer> image;
  ASSERT_EQ(thumbnail->GetThumbnailImage(getter_AddRefs(image)), NS_OK);
  nsCOMPtr<imgITools> tools = do_CreateInstance("@talvo/image/tools;1");
  nsCOMPtr<nsIInputStream> stream;
  ASSERT_EQ(tools->EncodeImage(image, NS_LITERAL_CSTRING("image/png"), getter_AddRefs(stream)), NS_OK);
  nsCString png;
  // Reading stops at 16 MiB, far more than a thumbnail's PNG needs.
  ASSERT_EQ(NS_ConsumeStream(stream, 1u << 24, png), NS_OK);
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "ours.png", std::string(png.BeginReading(), png.Length()));
  qmtest::CommandResult check = qmtest::RunCommand({"pngcheck", dir / "ours.png"});
  EXPECT_EQ(check.exitCode, 0) << check.out;

  // The stored window is the drawing's bounds here, so libwmf's converter frames it the same.
  qmtest::WriteFile(dir / "thumb.wmf", Wmf(thumbnail, &rv));
  // The converter is given the same 128 x 96 frame as our image, since the pixels are compared one
  // by one.
  ASSERT_EQ(qmtest::RunCommand({"wmf2gd", "-t", "png", "--maxwidth=128", "--maxheight=96", "--maxsize", "-o",
                                dir / "theirs.png", dir / "thumb.wmf"})
                .exitCode,
            0);
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  std::vector<uint32_t> ours = PilPixels(dir / "ours.png", &w1, &h1);
  std::vector<uint32_t> theirs = PilPixels(dir / "theirs.png", &w2, &h2);
  ASSERT_EQ(w1, 128);
  ASSERT_EQ(h1, 96);
  // Equal counts make the index into theirs valid below. Together with the width of 128 checked
  // next, they also fix its height at 96.
  ASSERT_EQ(ours.size(), theirs.size());
  ASSERT_EQ(w2, 128);
  double difference = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    for (int shift : {0, 8, 16}) difference += std::abs(int((ours[i] >> shift) & 0xFF) - int((theirs[i] >> shift) & 0xFF));
  // The mean difference per colour channel must stay below 2 of 255. With 128 x 96 pixels and 3
  // channels that allows a sum of less than 73728, room for small drawing differences but not for
  // a shifted picture.
  EXPECT_LT(difference / (3.0 * ours.size()), 2.0);
  // And the picture is not blank.
  size_t white = 0;
  for (uint32_t p : ours) white += p == 0xFFFFFF;
  // Two blank pictures would pass the comparison above, so at least one pixel has to differ from
  // white.
  EXPECT_LT(white, ours.size());
}

}  // namespace
