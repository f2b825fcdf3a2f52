// The factory's kinds by name, zip kinds' blobs read back by unzip, font faces as fontconfig and
// fontTools read them, and handlers used from several threads at once.
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "MetadataTestUtils.h"

using namespace mdtest;

namespace {

// Tests the factory and its handlers from outside, with other programs as the reference wherever a
// file's content is judged. A table fixes which names get a handler and which interfaces that
// handler offers. A zip archive made by Python is changed through a handler and read back with
// unzip; font faces are compared with the output of fc-scan and ttx. The last test reads shared
// files and writes private ones from several threads, against results taken beforehand on one
// thread.
TEST(MetadataFactoryTest, KindsByTheLastSegmentsExtension) {
  const struct {
    const char* mPath;
    const char* mMimeType;  // null: no handler
    // Whether the handler also answers to nsIMetadataFile2.
    bool mFile2;
    // Whether blobs are supported. The blob interface itself is expected on every handler; without
    // support, GetBlobs must refuse instead of giving an empty list.
    bool mBlobs;
  } cases[] = {
      {"/workspaces/ws/.medias/a.JPG", "image/jpeg", true, false},
      {"media/b.Svg", "image/svg+xml", false, true},
      {"file:///tmp/x%20y.HTM?v=1.jpg#part.png", "text/html", false, true},
      {"file:///tmp/a.txt?x.jpg", nullptr, false, false},
      {"file:///tmp/a.mp4#t=10.txt", "video/mp4", true, false},
      {"C:\\dir\\f.PNG", "image/png", true, false},
      {"a.playlist", "application/playlist+xml", false, true},
      {"s.zvf", "application/zvf+xml", false, true},
      {"w.wgt", "application/widget", false, true},
      {"p.MAFF", "application/x-maff", false, true},
      {"f.woff2", "font/woff2", true, false},
      {"c.ttc", "font/collection", true, false},
      {"deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation", true, false},
      {"noextension", nullptr, false, false},
      {"archive.tar.gz", nullptr, false, false},
      {"folder.jpg/", nullptr, false, false},
      {"trailing.", nullptr, false, false},
      {"", nullptr, false, false},
  };
  for (const auto& c : cases) {
    nsresult rv;
    nsCOMPtr<nsIMetadataFile> handler = Handler(c.mPath, &rv);
    if (!c.mMimeType) {
      // Never NS_OK with a null handler: callers read a failure as "no handler".
      EXPECT_EQ(rv, NS_ERROR_NOT_IMPLEMENTED) << c.mPath;
      EXPECT_FALSE(handler) << c.mPath;
      continue;
    }
    ASSERT_EQ(rv, NS_OK) << c.mPath;
    ASSERT_TRUE(handler) << c.mPath;
    nsCString mime;
    EXPECT_EQ(handler->GetMimeType(mime), NS_OK);
    EXPECT_EQ(Str(mime), c.mMimeType) << c.mPath;
    // Starts at 0 so that a getter that leaves it unset fails the check below.
    int32_t version = 0;
    EXPECT_EQ(handler->GetIndexerVersion(&version), NS_OK);
    EXPECT_GT(version, 0) << c.mPath;
    nsCOMPtr<nsIMetadataFile2> second = do_QueryInterface(handler);
    EXPECT_EQ(bool(second), c.mFile2) << c.mPath;
    nsCOMPtr<nsIMetadataFileBlobs> blobs = do_QueryInterface(handler);
    ASSERT_TRUE(blobs);
    // Starts as true so that a kind without blobs passes only if the getter really writes false.
    bool supported = true;
    EXPECT_EQ(blobs->GetBlobsSupported(&supported), NS_OK);
    EXPECT_EQ(supported, c.mBlobs) << c.mPath;
    if (!c.mBlobs) {
      nsCOMPtr<nsIArray> list;
      EXPECT_EQ(blobs->GetBlobs(getter_AddRefs(list)), NS_ERROR_NOT_IMPLEMENTED) << c.mPath;
    }
  }
}

TEST(MetadataFactoryTest, ZipKindsKeepBlobsAsEntriesThatUnzipReads) {
  QM_REQUIRE_PROGRAM("unzip");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "the system Python is missing");
  qmtest::TempDir dir;
  const std::string path = dir / "w.wgt";
  // Python makes the archive, so the handler starts from one it did not write. It holds an entry
  // that is no metadata and a blob that the save has to remove.
  auto made = qmtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
       "  z.writestr('config.xml', '<widget/>')\n"
       "  z.writestr('blobs/stale', 'old')\n",
       path});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  {
    nsCOMPtr<nsIMetadataFile> handler = Opened(path, kMetadataOpenUpdate);
    ASSERT_TRUE(handler);
    nsCOMPtr<nsIMetadataXmpMeta> xmp;
    ASSERT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK);
    // An archive without "metadata.xmp" gives success and a null object, not an error.
    EXPECT_FALSE(xmp);
    xmp = NewXmp();
    xmp->SetProperty(C(kXmp), C("xmp:Label"), C("zipped"), 0);
    ASSERT_EQ(handler->SetXmp(xmp), NS_OK);
    nsCOMPtr<nsIMetadataFileBlobs> blobs = do_QueryInterface(handler);
    nsCOMPtr<nsIMutableArray> list = do_CreateInstance("@talvo/array;1");
    // The explicit length 6 keeps the zero byte and the byte after it; a plain C string would end
    // after "PNG". The second id has a slash and a space, which the entry name must escape.
    for (const auto& [id, data] : {std::pair<std::string, std::string>{"thumb.png", std::string("\x89PNG\0\1", 6)},
                                   {"dir/with space", "second"}}) {
      nsCOMPtr<nsIMetadataBlob> blob = do_CreateInstance(NS_METADATABLOB_CONTRACTID);
      blob->SetId(NS_ConvertUTF8toUTF16(id.c_str()));
      blob->SetData(C(data));
      list->AppendElement(blob, false);
    }
    // The list stands for the complete set of blobs. "stale" is not in it, so its entry has to be
    // gone after the save.
    ASSERT_EQ(blobs->SetBlobs(list), NS_OK);
    ASSERT_EQ(handler->Save(nullptr), NS_OK);
  }
  auto read = [&](const std::string& aEntry) { return qmtest::RunCommand({"unzip", "-p", path, aEntry}); };
  EXPECT_EQ(read("blobs/thumb.png").out, std::string("\x89PNG\0\1", 6));
  // The slash is byte 2F and the space 20, hence this entry name for the id "dir/with space".
  EXPECT_EQ(read("blobs/dir%2Fwith%20space").out, "second");
  // unzip exits with a nonzero code when no entry matches the name.
  EXPECT_NE(read("blobs/stale").exitCode, 0) << "a blob left out of the list is gone";
  // Entries that are neither the packet nor a blob must come through the rewrite unchanged.
  EXPECT_EQ(read("config.xml").out, "<widget/>");
  EXPECT_EQ(PacketProperties(read("metadata.xmp").out)[std::string(kXmp) + " xmp:Label"], "zipped");

  // A new handler is used so that the ids come from the saved archive and not from the state of
  // the one that wrote it.
  nsCOMPtr<nsIMetadataFile> handler = Opened(path, kMetadataOpenRead);
  nsCOMPtr<nsIMetadataFileBlobs> blobs = do_QueryInterface(handler);
  nsCOMPtr<nsIArray> ids;
  ASSERT_EQ(blobs->GetBlobIdArray(getter_AddRefs(ids)), NS_OK);
  uint32_t length = 0;
  ids->GetLength(&length);
  // Only entries under "blobs/" count: config.xml and metadata.xmp are in the archive too.
  EXPECT_EQ(length, 2u);
  // The array holds ids and not blobs, but the refusal expected here is the one for a handler
  // opened for reading.
  EXPECT_EQ(blobs->SetBlobs(ids), NS_ERROR_FILE_READ_ONLY);
}

TEST(MetadataFactoryTest, FontFacesAsFontconfigAndFontToolsReadThem) {
  QM_REQUIRE_PROGRAM("fc-scan");
  QM_REQUIRE_PROGRAM("ttx");
  const std::string folder = "/usr/share/fonts/truetype/dejavu/";
  QM_REQUIRE(qmtest::PathExists(folder + "DejaVuSans.ttf"), "fonts-dejavu-core is not installed");
  std::vector<std::string> fonts;
  for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
                           "DejaVuSerif-BoldItalic.ttf"})
    if (qmtest::PathExists(folder + name)) fonts.push_back(folder + name);
  // The collection below is built from the first two fonts, so one installed font is not enough.
  ASSERT_GE(fonts.size(), 2u);
  // A collection of two faces, made by fontTools.
  qmtest::TempDir dir;
  const std::string collection = dir / "pair.ttc";
  auto made = qmtest::RunCommand({"/usr/bin/python3", "-c",
                                  "import sys\nfrom fontTools.ttLib import TTFont\n"
                                  "from fontTools.ttLib.ttCollection import TTCollection\n"
                                  "c = TTCollection()\nc.fonts = [TTFont(sys.argv[2]), TTFont(sys.argv[3])]\n"
                                  "c.save(sys.argv[1])\n",
                                  collection, fonts[0], fonts[1]});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Added after the collection is made, so it passes through the same checks as the single fonts
  // while fonts[0] and fonts[1] stay its two sources.
  fonts.push_back(collection);

  for (const auto& font : fonts) {
    nsCOMPtr<nsIMetadataFile> handler = Opened(font, kMetadataOpenRead);
    ASSERT_TRUE(handler) << font;
    nsCOMPtr<nsIMetadataXmpMeta> packet;
    EXPECT_EQ(handler->GetXmp(getter_AddRefs(packet)), NS_OK);
    EXPECT_FALSE(packet) << "fonts hold no packet";
    // Here the open mode is the reason for the refusal; the copy opened for update further down
    // gets NS_ERROR_NOT_IMPLEMENTED instead.
    EXPECT_EQ(handler->SetXmp(NewXmp()), NS_ERROR_FILE_READ_ONLY);
    nsCOMPtr<nsIMetadataFile2> second = do_QueryInterface(handler);
    nsCOMPtr<nsIMetadataXmpMeta> faces;
    // The faces come as a separate XMP object, since the packet itself is null for a font.
    ASSERT_EQ(second->GetAdditionalXmp(getter_AddRefs(faces)), NS_OK);
    ASSERT_TRUE(faces);

    // Prints one line for each face, with the first family, style and full name and then the
    // PostScript name. The string built below must keep the same order and separators.
    auto scan = qmtest::RunCommand(
        {"fc-scan", "--format", "%{family[0]}|%{style[0]}|%{fullname[0]}|%{postscriptname}\n", font});
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    std::string expected = scan.out;
    std::string ours;
    // XMP arrays count from 1. The loop has no upper bound and ends at the first missing item, so
    // the number of faces is not assumed.
    for (int i = 1;; ++i) {
      const std::string item = "im:font[" + std::to_string(i) + "]";
      if (Get(faces, kIm, item) == "<missing>") break;
      ours += Get(faces, kIm, item + "/stFnt:fontFamily") + "|" + Get(faces, kIm, item + "/stFnt:fontFace") + "|" +
              Get(faces, kIm, item + "/stFnt:fontName") + "|" + Get(faces, kIm, item + "/im:postScriptName") + "\n";
      EXPECT_EQ(Get(faces, kIm, item + "/stFnt:fontFileName"), std::filesystem::path(font).filename().string());
      // The OS/2 weight class as fontTools reads it (a collection's faces are the two fonts).
      const std::string source = font == collection ? fonts[size_t(i - 1)] : font;
      // Writes only the OS/2 table to standard output as XML, which is then searched as text. ttx
      // gets one of the source fonts in place of the collection, so face 2 is checked against
      // fonts[1].
      auto ttx = qmtest::RunCommand({"ttx", "-q", "-t", "OS/2", "-o", "-", source});
      size_t at = ttx.out.find("<usWeightClass value=\"");
      ASSERT_NE(at, std::string::npos) << ttx.err;
      // 22 is the length of the searched text up to and including the opening quote. With a match
      // at 100 and the value 700, the number starts at 122, the closing quote is at 125, and 125 -
      // 100 - 22 gives 3 characters.
      std::string weight = ttx.out.substr(at + 22, ttx.out.find('"', at + 22) - at - 22);
      EXPECT_EQ(Get(faces, kIm, item + "/im:fontWeight"), weight) << font;
    }
    // Comparing the whole text also catches a missing face, an extra one or a different order.
    EXPECT_EQ(ours, expected) << font;
  }

  // Opened for update, a font still takes no packet.
  const std::string copy = CopyInto(dir, fonts[0], "copy.ttf");
  nsCOMPtr<nsIMetadataFile> writable = Opened(copy, kMetadataOpenUpdate);
  ASSERT_TRUE(writable);
  EXPECT_EQ(writable->SetXmp(NewXmp()), NS_ERROR_NOT_IMPLEMENTED);
  // With no packet accepted, saving succeeds and must leave the file's bytes as they were.
  EXPECT_EQ(writable->Save(nullptr), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(copy), qmtest::ReadFile(fonts[0]));

  // A file that is no font does not open.
  qmtest::WriteFile(dir / "fake.ttf", "not a font");
  // The handler is chosen by the extension alone, so one is expected here; the content is only
  // found wanting by Open.
  nsCOMPtr<nsIMetadataFile> fake = Handler(dir / "fake.ttf");
  EXPECT_EQ(fake->Open(C(dir / "fake.ttf"), kMetadataOpenRead), NS_ERROR_FILE_CORRUPTED);
}

TEST(MetadataFactoryTest, HandlersWorkOnSeveralThreadsAtOnce) {
  QM_REQUIRE_TESTDATA("exempi/testfiles");
  const std::string testfiles = qmtest::TestDataDir() + "/exempi/testfiles/";
  qmtest::TempDir dir;
  const std::string svg = dir / "s.svg";
  qmtest::WriteFile(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  const std::vector<std::string> files = {testfiles + "BlueSquare.jpg", testfiles + "BlueSquare.png",
                                          testfiles + "BlueSquare.mp3", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  // Filled for every file before a thread starts, so the threads add no keys. The font's entry is
  // an empty map, since its XMP object is null.
  std::map<std::string, std::map<std::string, std::string>> expected;
  for (const auto& file : files) {
    nsCOMPtr<nsIMetadataFile> handler = Opened(file, kMetadataOpenRead);
    ASSERT_TRUE(handler);
    nsCOMPtr<nsIMetadataXmpMeta> xmp;
    handler->GetXmp(getter_AddRefs(xmp));
    expected[file] = Properties(xmp);
  }
  // The threads count their failures here, and the total is checked once they are done.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and must outlive them.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        // Each thread visits all four files in its four rounds, starting at a different place.
        // With six threads, 0 and 4 both start at the first file, so one file can be open in
        // several handlers at once.
        const std::string& file = files[size_t(t + round) % files.size()];
        nsCOMPtr<nsIMetadataFile> handler = Handler(file);
        if (!handler || NS_FAILED(handler->Open(C(file), kMetadataOpenRead))) {
          ++mismatches;
          continue;
        }
        nsCOMPtr<nsIMetadataXmpMeta> xmp;
        handler->GetXmp(getter_AddRefs(xmp));
        if (Properties(xmp) != expected[file]) ++mismatches;
        // Writers beside the readers, each on a file of its own.
        const std::string own = dir / ("t" + std::to_string(t) + ".svg");
        qmtest::WriteFile(own, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        nsCOMPtr<nsIMetadataFile> writer = Handler(own);
        nsCOMPtr<nsIMetadataXmpMeta> packet = NewXmp();
        packet->SetProperty(C(kXmp), C("xmp:Label"), C(std::to_string(round)), 0);
        if (NS_FAILED(writer->Open(C(own), kMetadataOpenUpdate)) || NS_FAILED(writer->SetXmp(packet)) ||
            NS_FAILED(writer->Save(nullptr)))
          ++mismatches;
      }
    });
  }
  // Joining comes before the count is read and before the locals the threads refer to are
  // destroyed. Destroying a thread that is still joinable would end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
