// The package verb on a copy of the shared deck: the listing, the demo's edit, bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QmTestSupport.h"

namespace {

qmtest::CommandResult RunPackage(const qmtest::TempDir& aDir, std::vector<std::string> aArgs) {
  std::vector<std::string> argv = {QM_HOST_PATH, "--components", QM_COMPONENTS_DIR, "--profile", aDir / "profile",
                                   "package"};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  return qmtest::RunCommand(argv);
}

}  // namespace

TEST(PackageVerb, ListsEditsAndListsAgain) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  QM_REQUIRE(qmtest::PathExists(std::string(QM_COMPONENTS_DIR) + "/libqoz.so"), "the qoz library is not built");
  qmtest::TempDir dir;
  const std::string deck = dir / "deck.pptx";
  qmtest::WriteFile(deck, qmtest::ReadFile(qmtest::TestDataDir() + "/libreoffice/shared-deck.pptx"));
  const std::string document =
      "  officeDocument /ppt/presentation.xml "
      "(application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml)\n";

  auto listed = RunPackage(dir, {deck});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, deck + ": 38 parts (17 relationship parts)\n" + document +
                            "  slide /ppt/slides/slide1.xml \"Hello slide one\"\n"
                            "  slide /ppt/slides/slide2.xml \"Second\"\n");

  auto edited = RunPackage(dir, {"--edit-demo", deck});
  ASSERT_EQ(edited.exitCode, 0) << edited.err;
  EXPECT_EQ(edited.out, "edited " + deck + ": slide 1 says \"Hello from the package\", added /customXml/item1.xml\n" +
                            deck + ": 39 parts (17 relationship parts)\n" + document +
                            "  slide /ppt/slides/slide1.xml \"Hello from the package\"\n"
                            "  slide /ppt/slides/slide2.xml \"Second\"\n"
                            "  customXml rId4 /customXml/item1.xml (application/xml)\n");
  EXPECT_FALSE(qmtest::PathExists(deck + ".tmp"));

  // Bad input: one line naming the verb, exit 2 for the command line, 1 for a file it cannot read.
  qmtest::WriteFile(dir / "text.pptx", "not a package");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } bad[] = {
      {{}, 2, "package: no FILE given"},
      {{dir / "missing.pptx"}, 2, "no such file"},
      {{"--bogus", deck}, 2, "unexpected argument \"--bogus\""},
      {{dir / "text.pptx"}, 1, "reading failed (NS_ERROR_FILE_CORRUPTED)"},
  };
  for (const auto& b : bad) {
    auto result = RunPackage(dir, b.args);
    EXPECT_EQ(result.exitCode, b.exitCode) << b.message;
    EXPECT_NE(result.err.find(b.message), std::string::npos) << result.err;
  }
  EXPECT_EQ(qmtest::ReadFile(dir / "text.pptx"), "not a package");
}
