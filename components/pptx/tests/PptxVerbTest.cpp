// `quillmark-host pptx FILE`: what a user sees for a deck, for a file that is no deck, and for a
// missing file.
#include <gtest/gtest.h>

#include "QmTestSupport.h"

namespace {

qmtest::CommandResult RunVerb(const std::string& aFile, const std::string& aProfile) {
  return qmtest::RunCommand({QM_HOST_PATH, "--components", QM_COMPONENTS_DIR, "--profile", aProfile, "pptx", aFile});
}

TEST(PptxVerb, PrintsTheEventTheManifestAndTheMainPartThenTheRefusal) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  QM_REQUIRE_TESTDATA("runtime-assets/packaging/plain.docx");
  qmtest::TempDir profile;
  qmtest::CommandResult deck = RunVerb(qmtest::TestDataDir() + "/libreoffice/shared-deck.pptx", profile.path());
  EXPECT_EQ(deck.exitCode, 0) << deck.err;
  for (const char* line : {"event: load\n", "\"slideSize\":{\"cx\":10080625,\"cy\":5670550}",
                           "/ppt/slides/slide1.xml\"", "/ppt/slides/slide2.xml\"",
                           "/ppt/presentation.xml: 753 bytes, "
                           "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\n",
                           "after the load group was cancelled: NS_ERROR_FILE_NOT_FOUND\n"}) {
    EXPECT_NE(deck.out.find(line), std::string::npos) << line << "\n" << deck.out;
  }

  qmtest::CommandResult docx = RunVerb(qmtest::TestDataDir() + "/runtime-assets/packaging/plain.docx", profile.path());
  EXPECT_EQ(docx.exitCode, 1);
  EXPECT_EQ(docx.out, "event: error\nstatus: NS_ERROR_FILE_CORRUPTED\n");

  qmtest::CommandResult missing = RunVerb(profile.path() + "/missing.pptx", profile.path());
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("pptx: no such file: "), std::string::npos) << missing.err;
}

}  // namespace
