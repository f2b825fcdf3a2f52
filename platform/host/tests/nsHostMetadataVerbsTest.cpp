// The xmp and query verbs, run as a user runs them: every vocabulary function on a fresh
// database (answers read by jq), file descriptions, and one clear line on bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QmTestSupport.h"

namespace {

class HostMetadataVerbsTest : public ::testing::Test {
 protected:
  qmtest::CommandResult Run(std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), {QM_HOST_PATH, "--components", QM_TEST_MODULE_DIR, "--profile", mDir / "profile"});
    return qmtest::RunCommand(aArgs);
  }
  qmtest::TempDir mDir;
};

const std::string kProlog = "declare namespace im=\"ns.talvo.metadata\";";

TEST_F(HostMetadataVerbsTest, QueryAnswersEveryFunctionOnAFreshDatabase) {
  const std::string db = mDir / "metadatadb";
  const std::string description =
      "<rdf:Description rdf:about=\"a.html\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""
      " xmlns:im=\"ns.talvo.metadata\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
      " xmp:ModifyDate=\"2024-01-01T00:00:00Z\" im:stale=\"false\" im:fileSize=\"5\" im:indexerVersion=\"1\""
      " im:error=\"false\"><im:EmbeddedMetadata><dcterms:requires><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
      "<im:path>b.png</im:path></rdf:li></rdf:Bag></dcterms:requires></im:EmbeddedMetadata></rdf:Description>";
  const struct {
    std::string mQuery;
    const char* mJq;  // a jq test of the answer, or null for a write
  } steps[] = {
      {"im:init()", nullptr},
      {"im:updateDescription(\"a.html\"," + description + ")", nullptr},
      {"im:staleOrErrorDescription(\"b.png\",xs:unsignedLong(3),xs:dateTime(\"2024-01-02T00:00:00Z\"),"
       "xs:unsignedLong(0),fn:true(),fn:false())",
       nullptr},
      {"im:listDescriptions()", ".[\"a.html\"].size == 5 and .[\"b.png\"].stale == true"},
      {"im:getLinkedAssets((\"a.html\"))", ".[0].uri == \"a.html\" and .[0].requires[0].path == \"b.png\""},
      {"im:findFonts(({\"fontFamily\":\"X\",\"weight\":\"\",\"style\":\"\",\"index\":0}))",
       ".found == [] and .notFound[0].index == 0"},
      {"im:moveDescription(\"b.png\",\"c.png\")", nullptr},
      {"im:removeDescription(\"a.html\")", nullptr},
      {"im:listDescriptions()", "keys == [\"c.png\"]"},
  };
  for (const auto& step : steps) {
    auto result = Run({"query", db, kProlog + step.mQuery});
    ASSERT_EQ(result.exitCode, 0) << step.mQuery << "\n" << result.err;
    if (!step.mJq) {
      EXPECT_NE(result.out.find("answers no text"), std::string::npos) << result.out;
      continue;
    }
    QM_REQUIRE_PROGRAM("jq");
    auto jq = qmtest::RunCommand({"jq", "-e", step.mJq}, result.out);
    EXPECT_EQ(jq.exitCode, 0) << step.mQuery << "\n" << result.out << jq.err;
  }
  auto bad = Run({"query", db, kProlog + "im:nothing()"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("XPST0017"), std::string::npos) << bad.err;
  auto missing = Run({"query", mDir / "none/metadatadb", kProlog + "im:listDescriptions()"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("NS_ERROR_FILE_NOT_FOUND"), std::string::npos) << missing.err;
  EXPECT_EQ(Run({"query", db}).exitCode, 2);
}

TEST_F(HostMetadataVerbsTest, XmpDescribesFilesAndNamesWhatItCannotRead) {
  const std::string svg = std::string(QM_WORKSPACE_EXAMPLE_DIR) + "/.medias/image.svg";
  const std::string unknown = mDir / "notes.txt";
  qmtest::WriteFile(unknown, "text");
  auto result = Run({"xmp", svg, unknown});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("type: image/svg+xml"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("indexer version: 1"), std::string::npos);
  EXPECT_NE(result.out.find("<dcterms:requires>"), std::string::npos);
  EXPECT_NE(result.err.find("notes.txt: no handler knows this kind of file (NS_ERROR_NOT_IMPLEMENTED)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(Run({"xmp"}).exitCode, 2);
}

}  // namespace
