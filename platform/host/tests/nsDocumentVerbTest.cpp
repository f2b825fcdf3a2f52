// The document verb: property sets and the thumbnail of outside files, and its one-line errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QmTestSupport.h"

namespace {

class DocumentVerbTest : public ::testing::Test {
 protected:
  qmtest::CommandResult Run(const std::vector<std::string>& aArgs) {
    std::vector<std::string> argv = {QM_HOST_PATH, "--components", QM_COMPONENTS_DIR, "--profile", mDir / "profile",
                                     "document"};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return qmtest::RunCommand(argv);
  }
  // The verb's own lines (other libraries may log their start-up on stderr too).
  static size_t VerbLines(const std::string& aText) {
    size_t lines = 0;
    for (size_t at = aText.find("quillmark-host document: "); at != std::string::npos;
         at = aText.find("quillmark-host document: ", at + 1))
      ++lines;
    return lines;
  }
  qmtest::TempDir mDir;
};

TEST_F(DocumentVerbTest, PrintsBothSetsAndWritesTheThumbnail) {
  QM_REQUIRE_TESTDATA("oletools/oleobj/embedded-simple-2007.ppt");
  QM_REQUIRE_PROGRAM("pngcheck");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  const std::string png = mDir / "t.png";
  auto result = Run({qmtest::TestDataDir() + "/oletools/oleobj/embedded-simple-2007.ppt", "--thumbnail", png});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* line : {"\ntitle: Embedded Objects\n", "\nauthor: user\n", "\nformat: Bildschirmpr\xC3\xA4sentation (4:3)\n",
                           "SummaryInformation: 1 section\n", "DocumentSummaryInformation: 1 section\n",
                           "section {F29F85E0-4FF9-1068-AB91-08002B27B3D9}, code page 1252\n",
                           "    12 PID_CREATE_DTM VT_FILETIME 2018-01-18T13:13:30.272Z\n",
                           "    17 PID_THUMBNAIL VT_CF (57740 bytes)\n",
                           "    13 PID_DOCPARTS VT_VECTOR|VT_LPSTR [\"Calibri\", \"Arial\", \"Larissa-Design\", \"Paket\", "
                           "\"Embedded Objects\"]\n",
                           "thumbnail: 128 x 96 PNG written to "}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
  }
  EXPECT_EQ(qmtest::RunCommand({"pngcheck", png}).exitCode, 0);
  auto pil = qmtest::RunCommand({"/usr/bin/python3", "-c",
                                 "import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1]).size)", png});
  EXPECT_EQ(pil.out, "(128, 96)\n") << pil.err;
}

TEST_F(DocumentVerbTest, BadInputGetsOneLine) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  const std::string deck = qmtest::TestDataDir() + "/libreoffice/shared-deck.ppt";
  const std::string notCompound = mDir / "text.txt";
  qmtest::WriteFile(notCompound, "plain text, no compound file");
  const struct {
    std::vector<std::string> mArgs;
    int mExit;
    const char* mText;
  } cases[] = {
      {{}, 2, "usage: document FILE [--thumbnail OUT.png]"},
      {{deck, "--thumbnail"}, 2, "usage"},
      {{deck, "--bogus"}, 2, "usage"},
      {{mDir / "missing.ppt"}, 1, "no such file"},
      {{notCompound}, 1, "not a compound document"},
      // LibreOffice stores its thumbnail as a bitmap (clipboard format 8), not a metafile.
      {{deck, "--thumbnail", mDir / "deck.png"}, 1, "clipboard format 8, not a metafile"},
  };
  for (const auto& c : cases) {
    auto result = Run(c.mArgs);
    EXPECT_EQ(result.exitCode, c.mExit) << result.err;
    EXPECT_EQ(VerbLines(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find(c.mText), std::string::npos) << result.err;
  }
  // Nothing is left where the thumbnail would have gone.
  EXPECT_FALSE(qmtest::PathExists(mDir / "deck.png"));
  EXPECT_FALSE(qmtest::PathExists(mDir / "deck.png.part"));
}

TEST_F(DocumentVerbTest, LibreOfficeDeckInUtf8) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  auto result = Run({qmtest::TestDataDir() + "/libreoffice/shared-deck.ppt"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\ntitle: Quarterly review\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("DocumentSummaryInformation: 2 sections\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("_PID_HLINKS"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("code page 65001"), std::string::npos) << result.out;
}

TEST_F(DocumentVerbTest, ListNamesTheNewContracts) {
  std::vector<std::string> argv = {QM_HOST_PATH, "--components", QM_COMPONENTS_DIR, "--profile", mDir / "profile",
                                   "--list"};
  auto result = qmtest::RunCommand(argv);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* line : {"@talvo/hpsfthumbnail;1 {46ee8315-d24f-4ed7-b4b9-797cce5e8f38}",
                           "@talvo/intl/scriptableunicodeconverter {", "@talvo/image/tools;1 {"})
    EXPECT_NE(result.out.find(line), std::string::npos) << line;
}

}  // namespace

TEST_F(DocumentVerbTest, PresentationsListTheirSlides) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  QM_REQUIRE_TESTDATA("oletools/oleobj/sample_with_lnk_file.ppt");
  const struct {
    const char* mFixture;
    std::vector<std::string> mLines;
  } cases[] = {
      {"libreoffice/shared-deck.ppt",
       {"\nlast edit user: Current User\npage size: 793 x 446 points\nslides: 2\n  slide 1: Hello slide one\n"
        "  slide 2: Second\n"}},
      {"oletools/oleobj/sample_with_lnk_file.ppt",
       {"\nlast edit user: user\npage size: 720 x 540 points\nslides: 1\n  slide 1: Test\n"}},
      {"oletools/oleobj/embedded-simple-2007.ppt", {"\nslides: 1\n  slide 1: Embedded Objects\n"}},
      // A document that is no presentation has no slide-show lines.
      {"oletools/oleobj/embedded-simple-2007.doc", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mFixture);
    auto result = Run({qmtest::TestDataDir() + "/" + c.mFixture});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(VerbLines(result.err), 0u) << result.err;
    for (const auto& line : c.mLines) EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
    if (c.mLines.empty()) {
      EXPECT_EQ(result.out.find("slides:"), std::string::npos) << result.out;
    }
    // The summary's title and author are not printed twice.
    size_t titles = 0;
    for (size_t at = result.out.find("\ntitle: "); at != std::string::npos; at = result.out.find("\ntitle: ", at + 1))
      ++titles;
    EXPECT_LE(titles, 1u);
  }
}

TEST_F(DocumentVerbTest, AnUnreadablePresentationSaysSoAndKeepsItsProperties) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  const std::string deck = mDir / "encrypted.ppt";
  // The Current User stream marks the document encrypted (bytes 12-15), written in place by olefile.
  auto patch = qmtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import shutil, sys, olefile\nshutil.copy(sys.argv[1], sys.argv[2])\n"
       "ole = olefile.OleFileIO(sys.argv[2], write_mode=True)\ndata = bytearray(ole.openstream('Current User').read())\n"
       "data[12:16] = bytes.fromhex('dfc4d1f3')\nole.write_stream('Current User', bytes(data))\nole.close()\n",
       qmtest::TestDataDir() + "/libreoffice/shared-deck.ppt", deck});
  ASSERT_EQ(patch.exitCode, 0) << patch.err;
  auto result = Run({deck});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\ntitle: Quarterly review\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nslide show: unreadable (NS_ERROR_FAILURE)\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("slides:"), std::string::npos) << result.out;
}
