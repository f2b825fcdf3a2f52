// A file's XMP carried into the metadata database the way the indexer carries it: serialised
// without wrapper, formatting or x:xmpmeta, its rdf:Description content cut out by text and
// written into a description; then the link and font answers of the vocabulary come back.
#include <filesystem>
#include <set>

#include "MetadataTestUtils.h"
#include "nsIFile.h"
#include "nsIXQueryService.h"

using namespace mdtest;

namespace {

// The content of the first rdf:Description of a serialised packet, and the namespace
// declarations around it, found by plain text search.
bool Extract(const std::string& aText, std::string* aContent, std::set<std::string>* aDeclarations) {
  // The first mention of the name is enough: stepping back from it to the nearest '<' gives the
  // start of that element's tag, and the function reports false when either is absent.
  size_t name = aText.find("rdf:Description");
  if (name == std::string::npos) return false;
  size_t open = aText.rfind('<', name);
  if (open == std::string::npos) return false;
  size_t close = std::string::npos;
  // A '>' inside a double-quoted attribute value does not end the tag: in <rdf:Description
  // rdf:about="a>b"> the scan stops at the last '>', not the one after a.
  bool quoted = false;
  for (size_t i = open + 1; i < aText.size(); ++i) {
    if (aText[i] == '"') quoted = !quoted;
    if (aText[i] == '>' && !quoted) {
      close = i;
      break;
    }
  }
  if (close == std::string::npos) return false;
  // The search runs from the start tag to the end of the text, so declarations on nested elements
  // are gathered as well. Each entry is the whole text, such as xmlns:dc="...", and the set drops
  // exact repeats.
  for (size_t at = aText.find("xmlns:", open); at != std::string::npos; at = aText.find("xmlns:", at + 1)) {
    size_t first = aText.find('"', at);
    size_t second = first == std::string::npos ? first : aText.find('"', first + 1);
    if (second == std::string::npos) return false;
    aDeclarations->insert(aText.substr(at, second + 1 - at));
  }
  aDeclarations->insert("xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"");
  // The next mention of the name after the start tag is taken as the end tag, and stepping back to
  // "</" gives the end of the content. When there is none, as for a self-closing element, the
  // answer is still true and aContent stays as the caller passed it.
  size_t next = aText.find("rdf:Description", close + 1);
  size_t end = next == std::string::npos ? next : aText.rfind("</", next);
  if (end == std::string::npos || end < close) return true;
  *aContent = aText.substr(close + 1, end - close - 1);
  return true;
}

// Builds the im:updateDescription query for one file. aWorkspacePath is the name stored in the
// database, aFile the place on disk that is read; a file that does not open gives an empty query.
std::string Describe(const std::string& aWorkspacePath, const std::string& aFile) {
  nsCOMPtr<nsIMetadataFile> handler = Opened(aFile, kMetadataOpenRead);
  if (!handler) return "";
  // These prefixes are used by the element built below, so they must be declared even if the
  // packet lacks them. Because the set compares whole text, the same declaration found in the
  // packet does not appear twice on the element, which XML forbids.
  std::set<std::string> declarations = {"xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"",
                                        "xmlns:im=\"ns.talvo.metadata\"",
                                        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""};
  std::string content;
  nsCOMPtr<nsIMetadataXmpMeta> xmp;
  EXPECT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK);
  if (xmp) {
    // Properties have to be serialised as elements here: Extract keeps what lies between the tags,
    // so a property written as an attribute of rdf:Description would be lost.
    EXPECT_TRUE(Extract(Serialize(xmp, 0x1810), &content, &declarations)) << aFile;
  }
  // Additional XMP may be missing in two ways: the handler does not offer the second interface, or
  // it answers NS_OK with a null object. Both leave content as it is.
  nsCOMPtr<nsIMetadataFile2> second = do_QueryInterface(handler);
  if (second) {
    nsCOMPtr<nsIMetadataXmpMeta> more;
    EXPECT_EQ(second->GetAdditionalXmp(getter_AddRefs(more)), NS_OK);
    std::string extra;
    if (more) {
      EXPECT_TRUE(Extract(Serialize(more, 0x1810), &extra, &declarations)) << aFile;
    }
    content += extra;
  }
  std::string element = "<rdf:Description rdf:about=\"" + aWorkspacePath + "\" ";
  for (const auto& declaration : declarations) element += " " + declaration + " ";
  element += "xmp:ModifyDate=\"2024-01-01T00:00:00Z\" im:stale=\"false\" im:fileSize=\"1\" "
             "im:indexedDate=\"2024-01-01T00:00:00Z\" im:indexerVersion=\"1\" im:error=\"false\">"
             "<im:EmbeddedMetadata>" + content + "</im:EmbeddedMetadata><im:WebMetadata></im:WebMetadata>"
             "</rdf:Description>";
  std::string escaped;
  // In an XQuery element constructor a brace opens an embedded expression, so braces from the file
  // become character references: {a} is written as &#123;a&#125; and reads back as the same text.
  for (char c : element) escaped += c == '{' ? "&#123;" : c == '}' ? "&#125;" : std::string(1, c);
  return "declare namespace im=\"ns.talvo.metadata\";im:updateDescription(\"" + aWorkspacePath + "\"," + escaped + ")";
}

// Execute runs only after a successful Compile, so the error text shown belongs to the step that
// failed. The query is cut to 300 characters in the message because a description carries a whole
// packet.
std::string Query(nsIXQueryService* aService, nsIFile* aDb, const std::string& aText, nsresult* aRv = nullptr) {
  nsCOMPtr<nsIXQuery> query;
  aService->CreateQuery(getter_AddRefs(query));
  nsCString error, result;
  nsresult rv = query->Compile(C(aText), error);
  if (NS_SUCCEEDED(rv)) rv = query->Execute(aDb, error, result);
  EXPECT_EQ(rv, NS_OK) << aText.substr(0, 300) << "\n" << Str(error);
  if (aRv) *aRv = rv;
  return Str(result);
}

TEST(MetadataIndexingTest, TheExampleDrawingsLinksAndFontComeBackFromTheDatabase) {
  const std::string svg = std::string(QM_SOURCE_DIR) + "/examples/workspace/.medias/image.svg";
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  QM_REQUIRE(qmtest::PathExists(font), "fonts-dejavu-core is not installed");
  QM_REQUIRE_PROGRAM("jq");
  nsCOMPtr<nsIXQueryService> service = do_GetService(NS_XQUERYSERVICE_CONTRACTID);
  ASSERT_TRUE(service);
  qmtest::TempDir dir;
  nsCOMPtr<nsIFile> db;
  ASSERT_EQ(NS_NewNativeLocalFile(C(dir / "metadatadb"), true, getter_AddRefs(db)), NS_OK);
  const std::string prolog = "declare namespace im=\"ns.talvo.metadata\";";
  // The database is initialised first, then both descriptions are written, since the questions
  // below are answered from them.
  Query(service, db, prolog + "im:init()");
  Query(service, db, Describe(".medias/image.svg", svg));
  Query(service, db, Describe(".fonts/DejaVuSans.ttf", font));

  auto check = [](const std::string& aAnswer, const char* aTest) {
    // With -e, jq exits with 0 only when its last output is neither false nor null, so a false
    // comparison fails the check just as unreadable JSON does.
    auto jq = qmtest::RunCommand({"jq", "-e", aTest}, aAnswer);
    EXPECT_EQ(jq.exitCode, 0) << aTest << "\n" << aAnswer << jq.err;
  };
  check(Query(service, db, prolog + "im:getLinkedAssets((\".medias/image.svg\"))"),
        ".[0].requires == [{\"path\": \".medias/style.css\"}] and "
        ".[0].fonts == [{\"fontFamily\": \"DejaVu Sans\", \"style\": \"Book\", \"weight\": \"400\"}, {\"fontName\": \"Quillmark Display Bold\"}]");
  // The second request spells the file name in other letter case and must still find the same
  // font.
  check(Query(service, db,
              prolog + "im:findFonts(({\"fontFamily\":\"DejaVu Sans\",\"weight\":\"400\",\"style\":\"Book\",\"index\":0},"
                       "{\"fontFileName\":\"dejavusans.TTF\",\"index\":1}))"),
        "[.found[].uri] == [\".fonts/DejaVuSans.ttf\", \".fonts/DejaVuSans.ttf\"] and "
        ".found[0].font.postScriptName == \"DejaVuSans\" and .notFound == []");
  service->CloseDatabase(db);
}

}  // namespace
