// The vocabulary's eight functions on real database files: the callers' own query texts with
// their answers compared as parsed JSON, the write semantics, one key for both writers' forms
// of a path, paths that leave the workspace, layout upgrades, and readers beside writers of
// this and another process. Outside readers: sqlite3, xmllint and jq.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "QmTestSupport.h"
#include "nsIFile.h"
#include "nsIXQueryService.h"
#include "nsServiceManagerUtils.h"

namespace {

const std::string kProlog = "declare namespace im=\"ns.talvo.metadata\";";
const std::string kDeclarations =
    " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:im=\"ns.talvo.metadata\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
    " xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\" xmlns:stFnt=\"http://ns.adobe.com/xap/1.0/sType/Font#\""
    " xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" ";

// A description as the indexer writes it: aAbout already escaped, aContent the embedded
// properties, braces already escaped as references.
std::string Description(const std::string& aAbout, const std::string& aContent, const std::string& aSize = "1234",
                        const std::string& aVersion = "3", const std::string& aError = "false") {
  return "<rdf:Description rdf:about=\"" + aAbout + "\" " + kDeclarations +
         "xmp:ModifyDate=\"2023-11-14T22:13:20.123Z\" im:stale=\"false\" im:fileSize=\"" + aSize +
         "\" im:indexedDate=\"2023-11-15T08:00:00Z\" im:indexerVersion=\"" + aVersion + "\" im:error=\"" + aError +
         "\"><im:EmbeddedMetadata>" + aContent + "</im:EmbeddedMetadata><im:WebMetadata></im:WebMetadata></rdf:Description>";
}

// The update text with the description as the element text, unescaped.
std::string UpdateRaw(const std::string& aPathLiteral, const std::string& aDescription) {
  return kProlog + "im:updateDescription(\"" + aPathLiteral + "\"," + aDescription + ")";
}

// The update text as the index action writes it: braces of the description as references.
std::string Update(const std::string& aPathLiteral, const std::string& aDescription) {
  std::string escaped;
  for (char c : aDescription) escaped += c == '{' ? "&#123;" : c == '}' ? "&#125;" : std::string(1, c);
  return UpdateRaw(aPathLiteral, escaped);
}

// An asset that links to everything the vocabulary knows.
const std::string kRichContent =
    "<dcterms:requires><rdf:Bag>"
    "<rdf:li rdf:parseType=\"Resource\"><im:path>media/about.html</im:path><im:about>True</im:about></rdf:li>"
    "<rdf:li><rdf:Description><im:path>media/{lang:fr}/intro.mp4</im:path><im:id>ID-7</im:id>"
    "<im:fallback>True</im:fallback></rdf:Description></rdf:li>"
    "<rdf:li rdf:parseType=\"Resource\"><im:path>../outside.png</im:path></rdf:li>"
    "<rdf:li rdf:parseType=\"Resource\"><im:path>/etc/passwd</im:path></rdf:li>"
    "<rdf:li rdf:parseType=\"Resource\"><im:path>a\\b.png</im:path></rdf:li>"
    "<rdf:li rdf:parseType=\"Resource\"><im:path>a//b.png</im:path></rdf:li>"
    "</rdf:Bag></dcterms:requires>"
    "<im:JSLoad><rdf:Seq><rdf:li>js/app.js</rdf:li><rdf:li>./js/x.js</rdf:li></rdf:Seq></im:JSLoad>"
    "<im:JSConstruct>&#123;\"speed\": 2, \"name\": \"x&amp;y\"&#125;</im:JSConstruct>"
    "<xmp:BaseURL>http://example.org/base/</xmp:BaseURL>"
    "<im:filedatamodel><rdf:Seq><rdf:li>models/m.xml</rdf:li></rdf:Seq></im:filedatamodel>"
    "<im:externalResources><rdf:Bag>"
    "<rdf:li rdf:parseType=\"Resource\"><im:local>.externals/v.mp4</im:local><im:remote>http://x/v.mp4</im:remote></rdf:li>"
    "<rdf:li rdf:parseType=\"Resource\"><im:remote>http://x/nolocal.mp4</im:remote></rdf:li>"
    "</rdf:Bag></im:externalResources>"
    "<xmpTPg:Fonts><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><stFnt:fontFamily>DejaVu Sans</stFnt:fontFamily>"
    "<stFnt:fontFace>Bold</stFnt:fontFace><im:fontWeight>700</im:fontWeight></rdf:li></rdf:Bag></xmpTPg:Fonts>";

const char kRichAnswer[] =
    R"({"uri":"a/page.html","requires":[{"path":"media/about.html","about":true},)"
    R"({"path":"media/{lang:fr}/intro.mp4","id":"ID-7","fallback":true}],)"
    R"("jsload":["js/app.js"],"jsconstruct":{"speed":2,"name":"x&y"},"base":"http://example.org/base/",)"
    R"("filedatamodel":["models/m.xml"],"externals":[{"local":".externals/v.mp4","remote":"http://x/v.mp4"}],)"
    R"("fonts":[{"fontFamily":"DejaVu Sans","style":"Bold","weight":"700"}]})";

std::string Face(const std::string& aFamily, const std::string& aStyle, const std::string& aWeight,
                 const std::string& aFull, const std::string& aPostScript, const std::string& aFile) {
  return "<rdf:li rdf:parseType=\"Resource\"><stFnt:fontFamily>" + aFamily + "</stFnt:fontFamily><stFnt:fontFace>" +
         aStyle + "</stFnt:fontFace><im:fontWeight>" + aWeight + "</im:fontWeight><stFnt:fontName>" + aFull +
         "</stFnt:fontName><im:postScriptName>" + aPostScript + "</im:postScriptName><stFnt:fontFileName>" + aFile +
         "</stFnt:fontFileName></rdf:li>";
}

std::string FontFile(const std::string& aFaces) { return "<im:font><rdf:Bag>" + aFaces + "</rdf:Bag></im:font>"; }

nsCOMPtr<nsIFile> FileAt(const std::string& aPath) {
  nsCOMPtr<nsIFile> file;
  EXPECT_EQ(NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), true, getter_AddRefs(file)), NS_OK);
  return file;
}

::testing::AssertionResult SameJson(const std::string& aActual, const std::string& aExpected) {
  rapidjson::Document actual, expected;
  actual.Parse(aActual.c_str());
  expected.Parse(aExpected.c_str());
  if (expected.HasParseError()) return ::testing::AssertionFailure() << "bad expectation " << aExpected;
  if (actual.HasParseError()) return ::testing::AssertionFailure() << "not JSON: " << aActual;
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n  answer:   " << aActual << "\n  expected: " << aExpected;
}

class XQueryVocabularyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mService = do_GetService(NS_XQUERYSERVICE_CONTRACTID);
    ASSERT_TRUE(mService);
    std::filesystem::create_directories(mDir / "ws/.db");
    mDb = mDir / "ws/.db/metadatadb";
  }
  void TearDown() override {
    if (mService) mService->CloseDatabase(FileAt(mDir.path()));
  }

  nsresult Run(const std::string& aQuery, std::string* aResult = nullptr, std::string* aError = nullptr,
               const std::string& aDb = "") {
    nsCOMPtr<nsIXQuery> query;
    EXPECT_EQ(mService->CreateQuery(getter_AddRefs(query)), NS_OK);
    nsCString error, result;
    nsresult rv = query->Compile(nsDependentCString(aQuery.c_str(), uint32_t(aQuery.size())), error);
    if (NS_SUCCEEDED(rv)) rv = query->Execute(FileAt(aDb.empty() ? mDb : aDb), error, result);
    if (aError) aError->assign(error.get(), error.Length());
    if (aResult) aResult->assign(result.get(), result.Length());
    return rv;
  }
  void Ok(const std::string& aQuery) {
    std::string error;
    ASSERT_EQ(Run(aQuery, nullptr, &error), NS_OK) << aQuery << "\n" << error;
  }
  std::string Answer(const std::string& aQuery) {
    std::string result, error;
    EXPECT_EQ(Run(aQuery, &result, &error), NS_OK) << aQuery << "\n" << error;
    return result;
  }
  std::string List() { return Answer(kProlog + "im:listDescriptions()"); }
  std::string Sql(const std::string& aSql) {
    auto result = qmtest::RunCommand({"sqlite3", "-batch", mDb, aSql});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }

  nsCOMPtr<nsIXQueryService> mService;
  qmtest::TempDir mDir;
  std::string mDb;
};

TEST_F(XQueryVocabularyTest, TheCallersQueriesAndTheirAnswers) {
  Ok(kProlog + "im:init()");
  EXPECT_EQ(List(), "{}") << "an empty database lists as an empty object";
  EXPECT_TRUE(SameJson(Answer(kProlog + "im:getLinkedAssets((\"a.xml\"))"), "[]"));
  EXPECT_TRUE(SameJson(Answer(kProlog + "im:findFonts(())"), R"({"found":[],"notFound":[]})"));

  Ok(Update("a/page.html", Description("a/page.html", kRichContent)));
  Ok(Update("b/c.html", Description("b/c.html", "")));
  Ok(Update("fonts/DejaVuSans-Bold.ttf",
            Description("fonts/DejaVuSans-Bold.ttf",
                        FontFile(Face("DejaVu Sans", "Bold", "700", "DejaVu Sans Bold", "DejaVuSans-Bold",
                                      "DejaVuSans-Bold.ttf")))));
  Ok(Update("fonts/z/Other.ttf",
            Description("fonts/z/Other.ttf", FontFile(Face("DejaVu Sans", "Book", "400", "DejaVu Sans", "DejaVuSans",
                                                           "DejaVuSans.ttf") +
                                                      Face("Serif One", "Italic", "400", "Serif One Italic",
                                                           "SerifOne-Italic", "SerifOne.ttc")))));
  // The stale and error forms exactly as the index actions write them.
  Ok(kProlog +
     "im:staleOrErrorDescription(\"a/b.png\",xs:unsignedLong(1234),xs:dateTime(\"2023-11-14T22:13:20.123Z\"),"
     "xs:unsignedLong(0),fn:true(),fn:false())");
  Ok(kProlog +
     "im:staleOrErrorDescription(\"a/broken.svg\",xs:unsignedLong(99),xs:dateTime(\"2023-11-14T22:13:20Z\"),"
     "xs:unsignedLong(4),fn:false(),fn:true())");

  EXPECT_TRUE(SameJson(List(), R"({
    "a/b.png": {"error": false, "stale": true, "indexerVersion": 0, "size": 1234, "modifyDate": "2023-11-14T22:13:20.123Z"},
    "a/broken.svg": {"error": true, "stale": false, "indexerVersion": 4, "size": 99, "modifyDate": "2023-11-14T22:13:20Z"},
    "a/page.html": {"error": false, "stale": false, "indexerVersion": 3, "size": 1234, "modifyDate": "2023-11-14T22:13:20.123Z"},
    "b/c.html": {"error": false, "stale": false, "indexerVersion": 3, "size": 1234, "modifyDate": "2023-11-14T22:13:20.123Z"},
    "fonts/DejaVuSans-Bold.ttf": {"error": false, "stale": false, "indexerVersion": 3, "size": 1234, "modifyDate": "2023-11-14T22:13:20.123Z"},
    "fonts/z/Other.ttf": {"error": false, "stale": false, "indexerVersion": 3, "size": 1234, "modifyDate": "2023-11-14T22:13:20.123Z"}})"));

  // The link closure's text: request order, undescribed paths left out, repeats once.
  EXPECT_TRUE(SameJson(Answer(kProlog + "im:getLinkedAssets((\"b/c.html\",\"a/page.html\",\"nope.xml\",\"b/c.html\"))"),
                       std::string("[{\"uri\":\"b/c.html\",\"requires\":[],\"jsload\":[],\"jsconstruct\":{},\"base\":\"\","
                                   "\"filedatamodel\":[],\"externals\":[],\"fonts\":[]},") +
                           kRichAnswer + "]"));
  // A single path is a sequence of one.
  EXPECT_TRUE(SameJson(Answer(kProlog + "im:getLinkedAssets(\"a/page.html\")"), std::string("[") + kRichAnswer + "]"));

  // The font search's text: by file name in any case, by full or PostScript name, by family,
  // style and weight; first in path order; not found echoes the request.
  EXPECT_TRUE(SameJson(
      Answer(kProlog + "im:findFonts(("
                       "{\"fontFileName\":\"dejavusans-BOLD.TTF\",\"fontName\":\"x\",\"fontFamily\":\"y\",\"weight\":\"\",\"style\":\"\",\"index\":0},"
                       "{\"fontName\":\"SerifOne-Italic\",\"index\":1},"
                       "{\"fontFamily\":\"DejaVu Sans\",\"weight\":\"bold\",\"style\":\"\",\"index\":2},"
                       "{\"fontFamily\":\"DejaVu Sans\",\"weight\":\"\",\"style\":\"\",\"index\":3},"
                       "{\"fontFamily\":\"Serif One\",\"weight\":\"normal\",\"style\":\"italic\",\"index\":4},"
                       "{\"fontFileName\":\"missing.ttf\",\"fontName\":\"Missing\",\"index\":5},"
                       "{\"fontFamily\":\"DejaVu Sans\",\"weight\":\"900\",\"style\":\"\",\"index\":6}))"),
      R"({"found":[
        {"uri":"fonts/DejaVuSans-Bold.ttf","index":0,"font":{"fontFamily":"DejaVu Sans","style":"Bold","weight":"700",
          "fontName":"DejaVu Sans Bold","postScriptName":"DejaVuSans-Bold","fontFileName":"DejaVuSans-Bold.ttf"}},
        {"uri":"fonts/z/Other.ttf","index":1,"font":{"fontFamily":"Serif One","style":"Italic","weight":"400",
          "fontName":"Serif One Italic","postScriptName":"SerifOne-Italic","fontFileName":"SerifOne.ttc"}},
        {"uri":"fonts/DejaVuSans-Bold.ttf","index":2,"font":{"fontFamily":"DejaVu Sans","style":"Bold","weight":"700",
          "fontName":"DejaVu Sans Bold","postScriptName":"DejaVuSans-Bold","fontFileName":"DejaVuSans-Bold.ttf"}},
        {"uri":"fonts/z/Other.ttf","index":3,"font":{"fontFamily":"DejaVu Sans","style":"Book","weight":"400",
          "fontName":"DejaVu Sans","postScriptName":"DejaVuSans","fontFileName":"DejaVuSans.ttf"}},
        {"uri":"fonts/z/Other.ttf","index":4,"font":{"fontFamily":"Serif One","style":"Italic","weight":"400",
          "fontName":"Serif One Italic","postScriptName":"SerifOne-Italic","fontFileName":"SerifOne.ttc"}}],
       "notFound":[{"fontFileName":"missing.ttf","fontName":"Missing","index":5},
                   {"fontFamily":"DejaVu Sans","weight":"900","style":"","index":6}]})"));

  // The move and remove texts.
  Ok(kProlog + "im:moveDescription(\"a/page.html\",\"c/page.html\")");
  Ok(kProlog + "im:removeDescription(\"a/b.png\")");
  EXPECT_TRUE(SameJson(Answer(kProlog + "im:getLinkedAssets((\"a/page.html\",\"c/page.html\"))"),
                       std::string("[") + std::string(kRichAnswer).replace(8, 11, "c/page.html") + "]"));

  QM_REQUIRE_PROGRAM("jq");
  auto jq = qmtest::RunCommand({"jq", "-e", "keys == [\"a/broken.svg\",\"b/c.html\",\"c/page.html\","
                                            "\"fonts/DejaVuSans-Bold.ttf\",\"fonts/z/Other.ttf\"]"},
                               List());
  EXPECT_EQ(jq.exitCode, 0) << jq.out << jq.err;
}

TEST_F(XQueryVocabularyTest, WriteSemantics) {
  Ok(kProlog + "im:init()");
  const std::string linked = "<im:JSLoad><rdf:Seq><rdf:li>js/a.js</rdf:li></rdf:Seq></im:JSLoad>";
  const std::string face = FontFile(Face("F", "Regular", "400", "F", "F-Regular", "f.ttf"));
  auto assets = [&](const std::string& aPath) { return Answer(kProlog + "im:getLinkedAssets(\"" + aPath + "\")"); };
  auto font = [&] { return Answer(kProlog + "im:findFonts({\"fontFileName\":\"f.ttf\",\"index\":0})"); };
  const std::string stale =
      "\",xs:unsignedLong(7),xs:dateTime(\"2024-01-01T00:00:00Z\"),xs:unsignedLong(0),fn:true(),fn:false())";
  const std::string error =
      "\",xs:unsignedLong(8),xs:dateTime(\"2024-01-02T00:00:00Z\"),xs:unsignedLong(5),fn:false(),fn:true())";

  // Update replaces the description and its rows.
  Ok(Update("x.html", Description("x.html", linked + face)));
  Ok(Update("x.html", Description("x.html", linked, "10")));
  EXPECT_NE(assets("x.html").find("js/a.js"), std::string::npos);
  EXPECT_TRUE(SameJson(font(), R"({"found":[],"notFound":[{"fontFileName":"f.ttf","index":0}]})"));

  // Stale keeps the content and rows, with the new facts.
  Ok(Update("x.html", Description("x.html", linked + face)));
  Ok(kProlog + "im:staleOrErrorDescription(\"x.html" + stale);
  EXPECT_NE(assets("x.html").find("js/a.js"), std::string::npos);
  EXPECT_NE(font().find("\"uri\":\"x.html\""), std::string::npos);
  EXPECT_TRUE(SameJson(List(), R"({"x.html":{"error":false,"stale":true,"indexerVersion":0,"size":7,
                                   "modifyDate":"2024-01-01T00:00:00Z"}})"));

  // Error empties them.
  Ok(kProlog + "im:staleOrErrorDescription(\"x.html" + error);
  EXPECT_TRUE(SameJson(assets("x.html"), R"([{"uri":"x.html","requires":[],"jsload":[],"jsconstruct":{},"base":"",
                                              "filedatamodel":[],"externals":[],"fonts":[]}])"));
  EXPECT_EQ(font().find("\"uri\""), std::string::npos);
  EXPECT_TRUE(SameJson(List(), R"({"x.html":{"error":true,"stale":false,"indexerVersion":5,"size":8,
                                   "modifyDate":"2024-01-02T00:00:00Z"}})"));

  // A move onto a described path replaces it and carries the rows; rdf:about follows.
  Ok(Update("src.html", Description("src.html", linked + face)));
  Ok(Update("dst.html", Description("dst.html", "", "77")));
  Ok(kProlog + "im:moveDescription(\"src.html\",\"dst.html\")");
  EXPECT_EQ(assets("src.html"), "[]");
  EXPECT_NE(assets("dst.html").find("js/a.js"), std::string::npos);
  EXPECT_NE(font().find("\"uri\":\"dst.html\""), std::string::npos);
  QM_REQUIRE_PROGRAM("sqlite3");
  EXPECT_NE(Sql("SELECT description FROM descriptions WHERE path = 'dst.html'").find("rdf:about=\"dst.html\""),
            std::string::npos);
  EXPECT_EQ(Sql("SELECT count(*) FROM links WHERE path = 'src.html'"), "0\n");

  // A missing source fails (the action then removes and adds); removing a missing path does not.
  std::string message;
  EXPECT_EQ(Run(kProlog + "im:moveDescription(\"gone.html\",\"dst.html\")", nullptr, &message), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_NE(message.find("gone.html"), std::string::npos) << message;
  EXPECT_NE(assets("dst.html").find("js/a.js"), std::string::npos) << "a failed move changes nothing";
  Ok(kProlog + "im:removeDescription(\"gone.html\")");
  Ok(kProlog + "im:removeDescription(\"dst.html\")");
  EXPECT_EQ(Sql("SELECT count(*) FROM links; SELECT count(*) FROM fonts WHERE path = 'dst.html';"), "0\n0\n");

  // Writes under paths that leave the workspace are refused, and nothing is stored.
  for (const std::string bad : {"/abs.html", "../up.html", "a/./b.html", "a//b.html", "a\\\\b.html", "dir/"}) {
    EXPECT_EQ(Run(Update(bad, Description("x", ""))), NS_ERROR_INVALID_ARG) << bad;
    EXPECT_EQ(Run(kProlog + "im:moveDescription(\"x.html\",\"" + bad + "\")"), NS_ERROR_INVALID_ARG) << bad;
  }
  EXPECT_NE(List().find("x.html"), std::string::npos);
}

TEST_F(XQueryVocabularyTest, BothWritersFormsOfAPathAreOneKey) {
  Ok(kProlog + "im:init()");
  const std::string raw = "a&b \"q\" <x> {y}\tz.html";
  // The index actions escape for XML text; the dependency search doubles quotes.
  const std::string indexForm = "a&amp;b &quot;q&quot; &lt;x&gt; {y}\tz.html";
  const std::string searchForm = "a&amp;b \"\"q\"\" <x> {y}\tz.html";
  Ok(Update(indexForm, Description(indexForm + "", "<xmp:BaseURL>&#123;base&#125;</xmp:BaseURL>")));
  std::string answer = Answer(kProlog + "im:getLinkedAssets((\"" + searchForm + "\"))");
  rapidjson::Document document;
  document.Parse(answer.c_str());
  ASSERT_TRUE(document.IsArray() && document.Size() == 1) << answer;
  EXPECT_EQ(std::string(document[0]["uri"].GetString()), raw);
  EXPECT_EQ(std::string(document[0]["base"].GetString()), "{base}");
  Ok(kProlog + "im:moveDescription(\"" + searchForm + "\",\"moved.html\")");
  EXPECT_NE(List().find("moved.html"), std::string::npos);
  EXPECT_EQ(List().find("z.html"), std::string::npos);
}

TEST_F(XQueryVocabularyTest, HostileTextsAreRefusedAndTheStoredDescriptionStays) {
  Ok(kProlog + "im:init()");
  Ok(Update("keep.html", Description("keep.html", "<xmp:BaseURL>kept</xmp:BaseURL>")));
  const struct {
    std::string mQuery;
    const char* mExpected;
  } cases[] = {
      {UpdateRaw("keep.html", Description("keep.html", "<xmp:BaseURL>{1}</xmp:BaseURL>")), "a lone \"{\""},
      {UpdateRaw("keep.html", Description("keep.html", "<xmp:BaseURL>&ent;</xmp:BaseURL>")), "Entity 'ent' not defined"},
      {UpdateRaw("keep.html", "<!DOCTYPE x [<!ENTITY a \"b\">]><x/>"), "XPST0003: a document type"},
      {UpdateRaw("keep.html", Description("keep.html", "<b:x xmlns:b=\"b\"><!DOCTYPE y></b:x>")), "a document type"},
      {UpdateRaw("keep.html", Description("keep.html", "<unclosed>")), "an unterminated element constructor"},
      {UpdateRaw("keep.html", Description("keep.html", "<a></b>")), "XQDY0091"},
      {kProlog + "im:updateDescriptions(\"keep.html\",<e/>)", "XPST0017: unknown function im:updateDescriptions#2"},
      {kProlog + "fn:doc(\"/etc/passwd\")", "XPST0017"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Run(c.mQuery, nullptr, &error), NS_ERROR_FAILURE) << c.mQuery;
    EXPECT_NE(error.find(c.mExpected), std::string::npos) << c.mQuery << "\n" << error;
    EXPECT_NE(error.find(" at offset "), std::string::npos) << error;
  }
  // An element that parses but is no description is refused at execution.
  std::string error;
  EXPECT_EQ(Run(Update("keep.html", "<other/>"), nullptr, &error), NS_ERROR_INVALID_ARG);
  EXPECT_NE(Answer(kProlog + "im:getLinkedAssets(\"keep.html\")").find("\"base\":\"kept\""), std::string::npos);
}

TEST_F(XQueryVocabularyTest, ReadsCreateNothingAndOnlyInitPreparesAFile) {
  const std::string missing = mDir / "ws/.db/never";
  for (const char* read : {"im:listDescriptions()", "im:getLinkedAssets(\"a\")", "im:findFonts(())",
                           "im:removeDescription(\"a\")"}) {
    EXPECT_EQ(Run(kProlog + read, nullptr, nullptr, missing), NS_ERROR_FILE_NOT_FOUND) << read;
    EXPECT_FALSE(std::filesystem::exists(missing)) << read;
  }
  EXPECT_EQ(std::filesystem::directory_iterator(mDir / "ws/.db") == std::filesystem::directory_iterator(), true);
  // A database that exists but was never prepared says so.
  QM_REQUIRE_PROGRAM("sqlite3");
  Sql("CREATE TABLE other (x);");
  std::string error;
  EXPECT_EQ(Run(kProlog + "im:listDescriptions()", nullptr, &error), NS_ERROR_NOT_INITIALIZED);
  EXPECT_NE(error.find("im:init"), std::string::npos) << error;
}

TEST_F(XQueryVocabularyTest, InitUpgradesALayoutOneDatabaseWithItsRows) {
  QM_REQUIRE_PROGRAM("sqlite3");
  std::string description = Description("old/page.html", kRichContent);
  std::string quoted;
  for (char c : description) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  // Braces are plain text in a stored description.
  size_t at;
  while ((at = quoted.find("&#123;")) != std::string::npos) quoted.replace(at, 6, "{");
  while ((at = quoted.find("&#125;")) != std::string::npos) quoted.replace(at, 6, "}");
  Sql("PRAGMA journal_mode=WAL;"
      "CREATE TABLE descriptions (path TEXT PRIMARY KEY NOT NULL, description TEXT NOT NULL DEFAULT '',"
      " file_size INTEGER NOT NULL DEFAULT 0, modify_date TEXT NOT NULL DEFAULT '',"
      " indexer_version INTEGER NOT NULL DEFAULT 0, stale INTEGER NOT NULL DEFAULT 0, error INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO descriptions VALUES ('old/page.html', '" + quoted + "', 1234, '2023-11-14T22:13:20.123Z', 3, 0, 0);"
      "INSERT INTO descriptions VALUES ('old/junk.bin', 'not xml <', 5, '2020-01-01T00:00:00Z', 1, 1, 0);"
      "PRAGMA user_version = 1;");
  EXPECT_EQ(Run(kProlog + "im:listDescriptions()"), NS_ERROR_NOT_INITIALIZED);
  Ok(kProlog + "im:init()");
  EXPECT_EQ(Sql("PRAGMA user_version;"), "2\n");
  EXPECT_TRUE(SameJson(List(), R"({
    "old/junk.bin":{"error":false,"stale":true,"indexerVersion":1,"size":5,"modifyDate":"2020-01-01T00:00:00Z"},
    "old/page.html":{"error":false,"stale":false,"indexerVersion":3,"size":1234,"modifyDate":"2023-11-14T22:13:20.123Z"}})"));
  EXPECT_TRUE(SameJson(Answer(kProlog + "im:getLinkedAssets((\"old/page.html\",\"old/junk.bin\"))"),
                       std::string("[") + std::string(kRichAnswer).replace(8, 11, "old/page.html") +
                           R"(,{"uri":"old/junk.bin","requires":[],"jsload":[],"jsconstruct":{},"base":"",
                               "filedatamodel":[],"externals":[],"fonts":[]}])"));
  Ok(kProlog + "im:init()");
  EXPECT_EQ(Sql("SELECT count(*) FROM links;"), "6\n");
}

TEST_F(XQueryVocabularyTest, StoredDescriptionsAreWellFormedXml) {
  QM_REQUIRE_PROGRAM("sqlite3");
  QM_REQUIRE_PROGRAM("xmllint");
  Ok(kProlog + "im:init()");
  Ok(Update("a&amp;b.html", Description("a&amp;b.html", kRichContent)));
  Ok(kProlog + "im:staleOrErrorDescription(\"s&amp;\"\"q\"\".png\",xs:unsignedLong(1),xs:dateTime(\"2024-01-01T00:00:00Z\"),"
               "xs:unsignedLong(0),fn:true(),fn:false())");
  Ok(kProlog + "im:moveDescription(\"a&amp;b.html\",\"m<v>.html\")");
  // A description that takes its prefixes from the prolog is stored with them declared.
  Ok("declare namespace im=\"ns.talvo.metadata\";declare namespace rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\";"
     "im:updateDescription(\"p.html\",<rdf:Description rdf:about=\"p.html\" im:error=\"false\"><im:EmbeddedMetadata/>"
     "</rdf:Description>)");
  auto rows = qmtest::RunCommand({"sqlite3", "-batch", "-noheader", mDb,
                                  "SELECT count(*) FROM descriptions; SELECT description || char(10) FROM descriptions;"});
  ASSERT_EQ(rows.exitCode, 0) << rows.err;
  std::string out = rows.out;
  size_t lineEnd = out.find('\n');
  EXPECT_EQ(out.substr(0, lineEnd), "3");
  std::string rest = out.substr(lineEnd + 1);
  int checked = 0;
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find("\n\n", start);
    if (end == std::string::npos) end = rest.size();
    std::string one = rest.substr(start, end - start);
    start = end + 2;
    if (one.find_first_not_of("\n") == std::string::npos) continue;
    auto lint = qmtest::RunCommand({"xmllint", "--noout", "--nonet", "-"}, one);
    EXPECT_EQ(lint.exitCode, 0) << one << "\n" << lint.err;
    ++checked;
  }
  EXPECT_EQ(checked, 3);
  EXPECT_NE(Sql("SELECT description FROM descriptions WHERE path = 'm<v>.html';").find("rdf:about=\"m&lt;v&gt;.html\""),
            std::string::npos);
}

TEST_F(XQueryVocabularyTest, ReadersBesideWritersOfThisAndAnotherProcessNeverSeeBusy) {
  QM_REQUIRE_PROGRAM("sqlite3");
  Ok(kProlog + "im:init()");
  Ok(Update("base.html", Description("base.html", "")));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, reads{0};
  std::vector<std::thread> threads;
  std::mutex messageMutex;
  std::string firstMessage;
  auto note = [&](const std::string& aMessage) {
    ++failures;
    std::lock_guard<std::mutex> lock(messageMutex);
    if (firstMessage.empty()) firstMessage = aMessage;
  };
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        std::string error;
        if (NS_FAILED(Run(kProlog + "im:getLinkedAssets((\"base.html\",\"w1.html\"))", nullptr, &error))) note(error);
        if (NS_FAILED(Run(kProlog + "im:listDescriptions()", nullptr, &error))) note(error);
        ++reads;
      }
    });
  }
  threads.emplace_back([&] {
    for (int j = 0; j < 40; ++j) {
      std::string error, path = "w" + std::to_string(j % 3) + ".html";
      if (NS_FAILED(Run(Update(path, Description(path, "")), nullptr, &error))) note(error);
    }
  });
  // Another process writes in transactions of its own meanwhile.
  for (int k = 0; k < 10; ++k) {
    auto cli = qmtest::RunCommand(
        {"sqlite3", "-batch", "-cmd", ".timeout 5000", mDb,
         "BEGIN IMMEDIATE; INSERT OR REPLACE INTO descriptions (path, description) VALUES ('cli" + std::to_string(k) +
             ".bin', '<x/>'); COMMIT;"});
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
  }
  threads.back().join();
  threads.pop_back();
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0) << firstMessage;
  EXPECT_GT(reads.load(), 0);
  EXPECT_NE(List().find("cli9.bin"), std::string::npos);
}

}  // namespace
