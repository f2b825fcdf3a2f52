// Binary media through the factory, against outside readers: every BlueSquare file's XMP equals
// what `exempi -x` reads, property by property, and `exiftool -xmp -b` agrees; round trips that
// shorten and lengthen the packet are seen by exiftool, PNG included.
#include <filesystem>

#include "MetadataTestUtils.h"

using namespace mdtest;

namespace {

const char* const kBlueSquares[] = {"ai", "avi", "eps", "gif", "indd", "jpg", "mov",
                                    "mp3", "pdf", "png", "psd", "tif", "wav", "webp"};

std::string BlueSquare(const std::string& aExtension) {
  return qmtest::TestDataDir() + "/exempi/testfiles/BlueSquare." + aExtension;
}

TEST(MetadataBinaryTest, EveryBlueSquareReadsAsExempiAndExiftoolReadIt) {
  QM_REQUIRE_TESTDATA("exempi/testfiles");
  QM_REQUIRE_PROGRAM("exempi");
  QM_REQUIRE_PROGRAM("exiftool");
  for (const char* extension : kBlueSquares) {
    const std::string path = BlueSquare(extension);
    nsCOMPtr<nsIMetadataFile> handler = Opened(path, kMetadataOpenRead);
    ASSERT_TRUE(handler) << path;
    nsCOMPtr<nsIMetadataXmpMeta> xmp;
    ASSERT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK) << path;
    ASSERT_TRUE(xmp) << path;
    auto ours = Properties(xmp);
    EXPECT_GT(ours.size(), 10u) << path;

    auto dump = qmtest::RunCommand({"exempi", "-x", path});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    std::string packet = dump.out.substr(dump.out.find('\n') + 1);  // after "dump_xmp for file ..."
    EXPECT_EQ(ours, PacketProperties(packet)) << path;

    // exiftool reads the packet as stored, which is what the XMP-only mode gives: exempi's full
    // read reconciles the file's legacy fields (EXIF, IPTC) into the XMP. Files with several
    // packets (AVI, WAV, InDesign) are followed as exempi's format handler follows them, so
    // there exiftool, which takes another packet, is held to the file's kind only.
    nsCOMPtr<nsIMetadataFile> packetOnly = Opened(path, kMetadataOpenXmpOnly);
    nsCOMPtr<nsIMetadataXmpMeta> raw;
    ASSERT_EQ(packetOnly->GetXmp(getter_AddRefs(raw)), NS_OK) << path;
    auto exiftool = qmtest::RunCommand({"exiftool", "-xmp", "-b", path});
    ASSERT_EQ(exiftool.exitCode, 0) << exiftool.err;
    auto theirs = PacketProperties(exiftool.out);
    const std::string kind(extension);
    if (kind == "avi" || kind == "wav" || kind == "indd") {
      const std::string dcFormat = std::string(kDc) + " dc:format";
      EXPECT_EQ(Properties(raw)[dcFormat], theirs[dcFormat]) << path;
    } else {
      // Leaf by leaf, every leaf exiftool reads. The TIFF and EXIF properties are left out:
      // exempi's image handlers keep those in the file's own EXIF block and drop them from the
      // packet even when asked for the packet alone.
      auto ours = Properties(raw);
      size_t leaves = 0, differing = 0;
      std::string differences;
      for (const auto& [key, value] : theirs) {
        if (value.empty() || key.rfind("http://ns.adobe.com/tiff/1.0/", 0) == 0 ||
            key.rfind("http://ns.adobe.com/exif/1.0/", 0) == 0)
          continue;
        ++leaves;
        if (ours[key] != value) {
          ++differing;
          differences += "\n  " + key;
        }
      }
      EXPECT_EQ(differing, 0u) << path << differences;
      EXPECT_GT(leaves, 10u) << path;
      const std::string dcFormat = std::string(kDc) + " dc:format";
      EXPECT_EQ(ours[dcFormat], theirs[dcFormat]) << path;
    }
  }
}

TEST(MetadataBinaryTest, XmpOnlyModeAndAFileWithoutPacket) {
  QM_REQUIRE_TESTDATA("exempi/testfiles/BlueSquare.jpg");
  nsCOMPtr<nsIMetadataFile> handler = Opened(BlueSquare("jpg"), kMetadataOpenXmpOnly);
  ASSERT_TRUE(handler);
  nsCOMPtr<nsIMetadataXmpMeta> xmp;
  ASSERT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK);
  ASSERT_TRUE(xmp);
  EXPECT_EQ(Get(xmp, kDc, "dc:format"), "image/jpeg");

  qmtest::TempDir dir;
  // No packet at all: null, no failure.
  qmtest::WriteFile(dir / "plain.gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
  handler = Opened(dir / "plain.gif", kMetadataOpenRead);
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK);
  EXPECT_FALSE(xmp);
}

// Opens aPath for update, applies aChange to its XMP, saves, and answers the file's packet as
// exiftool then reads it.
std::string RoundTrip(const std::string& aPath, void (*aChange)(nsIMetadataXmpMeta*)) {
  nsCOMPtr<nsIMetadataFile> handler = Opened(aPath, kMetadataOpenUpdate);
  if (!handler) return "";
  nsCOMPtr<nsIMetadataXmpMeta> xmp;
  EXPECT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK);
  if (!xmp) return "";
  aChange(xmp);
  EXPECT_EQ(handler->SetXmp(xmp), NS_OK) << aPath;
  EXPECT_EQ(handler->Save(nullptr), NS_OK) << aPath;
  auto exiftool = qmtest::RunCommand({"exiftool", "-xmp", "-b", aPath});
  EXPECT_EQ(exiftool.exitCode, 0) << exiftool.err;
  return exiftool.out;
}

void Shorten(nsIMetadataXmpMeta* aXmp) {
  aXmp->DeleteProperty(C(kDc), C("dc:description"));
  aXmp->DeleteProperty(C(kDc), C("dc:subject"));
  aXmp->DeleteProperty(C("http://ns.adobe.com/exif/1.0/"), C("exif:NativeDigest"));
  aXmp->SetProperty(C(kXmp), C("xmp:Label"), C("short"), 0);
}

void Lengthen(nsIMetadataXmpMeta* aXmp) {
  aXmp->SetProperty(C(kXmp), C("xmp:Label"), C(std::string(6000, 'L')), 0);
}

TEST(MetadataBinaryTest, ShorterAndLongerPacketsAreSavedWhereExiftoolReadsThem) {
  QM_REQUIRE_TESTDATA("exempi/testfiles");
  QM_REQUIRE_PROGRAM("exiftool");
  qmtest::TempDir dir;
  for (const char* extension : {"jpg", "png", "tif", "psd", "gif", "mp3", "webp"}) {
    const std::string name = std::string("copy.") + extension;
    const std::string path = CopyInto(dir, BlueSquare(extension), name);
    for (auto change : {Shorten, Lengthen}) {
      std::string packet = RoundTrip(path, change);
      auto properties = PacketProperties(packet);
      const std::string label = properties[std::string(kXmp) + " xmp:Label"];
      EXPECT_EQ(label.size(), change == Shorten ? 5u : 6000u) << name;
      // The file is still one that exiftool reads without complaint.
      auto check = qmtest::RunCommand({"exiftool", "-validate", "-warning", "-a", path});
      EXPECT_EQ(check.out.find("XML parsing failure"), std::string::npos) << name << check.out;
      EXPECT_EQ(check.out.find("Error"), std::string::npos) << name << check.out;
    }
    // And our own reader agrees.
    nsCOMPtr<nsIMetadataFile> handler = Opened(path, kMetadataOpenRead);
    nsCOMPtr<nsIMetadataXmpMeta> xmp;
    ASSERT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK);
    ASSERT_TRUE(xmp) << name;
    EXPECT_EQ(Get(xmp, kXmp, "xmp:Label").size(), 6000u) << name;
  }
}

TEST(MetadataBinaryTest, AFileThatCannotTakeAPacketStaysAsItWas) {
  qmtest::TempDir dir;
  const std::string bytes = "not a JPEG at all";
  qmtest::WriteFile(dir / "junk.jpg", bytes);
  nsCOMPtr<nsIMetadataFile> handler = Opened(dir / "junk.jpg", kMetadataOpenUpdate);
  ASSERT_TRUE(handler);
  nsCOMPtr<nsIMetadataXmpMeta> xmp = NewXmp();
  ASSERT_EQ(xmp->SetProperty(C(kXmp), C("xmp:Label"), C("x"), 0), NS_OK);
  EXPECT_EQ(handler->SetXmp(xmp), NS_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(handler->Save(nullptr), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(dir / "junk.jpg"), bytes);

  // Opened for reading, a handler refuses to keep a packet.
  QM_REQUIRE_TESTDATA("exempi/testfiles/BlueSquare.jpg");
  const std::string copy = CopyInto(dir, BlueSquare("jpg"), "read.jpg");
  handler = Opened(copy, kMetadataOpenRead);
  EXPECT_EQ(handler->SetXmp(xmp), NS_ERROR_FILE_READ_ONLY);
  EXPECT_EQ(qmtest::ReadFile(copy), qmtest::ReadFile(BlueSquare("jpg")));
}

}  // namespace
