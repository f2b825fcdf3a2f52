// Reading packages: every outside package listed as an independent reader lists it, the packages
// that must be refused (and stay untouched), and the lookups of content types, targets and parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OPCTestSupport.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsIClassInfo.h"
#include "nsIDOMDocument.h"
#include "nsIOPCContentTypeManager.h"
#include "nsIOPCPackageRelationshipCollection.h"
#include "nsIZipReader.h"
#include "nsLogCapture.h"
#include "nsQOZCID.h"
#include "nsZipCID.h"
#include "json/nsStdCOMArray.h"

using namespace opctest;

namespace {

// Opens packages and compares what the reader reports with an independent listing, with fixed text
// lines or with expected result codes and log messages. Most inputs are small zips that
// WritePackage derives from a minimal package, written into a temporary directory of the test; the
// packages named here come from the test data instead. Content types, relationships and parts are
// then looked up through the opened package, and parts and relationships are also made without any
// file. The flags given to OpenPackage are 1 for reading, 2 for writing and 3 for both.
const std::vector<std::string> kOutsidePackages = {
    "python-pptx/test.pptx",
    "python-pptx/missing_rels_item.pptx",
    "python-pptx/no-core-props.pptx",
    "runtime-assets/packaging/plain.docx",
    "runtime-assets/packaging/docprops.docx",
    "runtime-assets/packaging/MoreDocProps.docx",
    "runtime-assets/packaging/BadDocProps.docx",
    "runtime-assets/packaging/NoDocProps.docx",
    "runtime-assets/packaging/invaliddocprops.docx",
    "runtime-assets/packaging/invaliddocpropsct.docx",
    "runtime-assets/packaging/EmptyRelationshipElement.docx",
    "runtime-assets/packaging/Hyperlink.docx",
    "runtime-assets/packaging/notes.docx",
    "libreoffice/shared-deck.pptx",
};

// Copies by length, so a zero byte inside the text would not cut it short.
std::string Text(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

// The result code is dropped, so a name the package lacks shows up only as a null pointer. Several
// tests call straight through the result and must therefore name parts their package holds.
nsCOMPtr<nsIOPCPackagePart> Part(nsIOPCPackage* aPackage, const std::string& aName) {
  nsCOMPtr<nsIOPCPackagePart> part;
  aPackage->GetPart(nsDependentCString(aName.c_str()), getter_AddRefs(part));
  return part;
}

// A package of the minimal entries with some of them replaced or added.
std::string WritePackage(const qmtest::TempDir& aDir, const std::string& aName,
                         const std::vector<std::pair<std::string, std::string>>& aChanges) {
  auto entries = MinimalPackage();
  for (const auto& change : aChanges) {
    // Entries are matched by their exact name. A change to "[Content_Types].xml" keeps that
    // entry's place in the zip and swaps its text, while a new name such as "notes.rels" goes to
    // the end. Since earlier changes are already in the list, a name given twice ends up once,
    // with the later text.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == change.first; });
    if (it != entries.end()) {
      it->second = change.second;
    } else {
      entries.push_back(change);
    }
  }
  std::string path = aDir / aName;
  // This is an expectation and not an assertion, because a function that returns a value cannot
  // use ASSERT_TRUE. After a failed write the test is marked as failed but still gets the path and
  // runs on.
  EXPECT_TRUE(WriteZip(path, entries));
  return path;
}

// The body is inserted as raw markup without escaping, so callers escape attribute values
// themselves. That also lets them write elements of other namespaces.
std::string ContentTypes(const std::string& aBody) {
  return "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" + aBody + "</Types>";
}

std::string RelationshipsPart(const std::string& aBody) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + aBody +
         "</Relationships>";
}

}  // namespace

TEST(OPCPackageRead, EveryOutsidePackageListsAsAnIndependentReaderListsIt) {
  QM_REQUIRE_TESTDATA("python-pptx");
  QM_REQUIRE_TESTDATA("runtime-assets/packaging");
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  // These totals run over the whole list of packages, not over one of them. They are checked after
  // the loop, so that replacing sample files cannot quietly drop folders, external targets or
  // dangling targets from what the test covers.
  size_t folders = 0, external = 0, dangling = 0;
  for (const std::string& name : kOutsidePackages) {
    SCOPED_TRACE(name);
    std::string path = qmtest::TestDataDir() + "/" + name;
    std::vector<std::string> expected = ListWithPython(path);
    ASSERT_FALSE(expected.empty());
    // The reader refuses a package with an entry that has no content type, so a sample with an
    // "untyped" line could not be opened below.
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const std::string& l) { return l.rfind("untyped ", 0) == 0; }),
              0);
    // Folders are counted first and then taken out of the expected lines: the Python listing names
    // them, but the package does not treat them as parts, and the two lists are compared whole.
    folders += std::count_if(expected.begin(), expected.end(),
                             [](const std::string& l) { return l.rfind("folder ", 0) == 0; });
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [](const std::string& l) { return l.rfind("folder ", 0) == 0; }),
                   expected.end());
    nsresult rv = NS_OK;
    nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 1, &rv);
    ASSERT_EQ(rv, NS_OK);
    EXPECT_EQ(ListPackage(package), expected);

    // Every relationship's target part is found exactly when it is an internal target the
    // package holds.
    std::vector<std::string> partNames;
    for (const std::string& line : expected) {
      // Cuts the name out of a line such as "part /doc.xml application/xml". The name starts at 5,
      // the next space is at 13, and 13 - 5 = 8 characters give "/doc.xml".
      if (line.rfind("part ", 0) == 0) partNames.push_back(line.substr(5, line.find(' ', 5) - 5));
    }
    nsStdCOMArray<nsIOPCPackagePart> parts;
    ASSERT_EQ(package->GetPartVector(parts), NS_OK);
    // The package is a relationship source just as its parts are, so it goes in front of them. The
    // pointers are borrowed: package and parts hold the references and must stay alive through the
    // loop below.
    std::vector<nsIOPCRelationshipSource*> sources = {package};
    for (uint32_t i = 0; i < parts.Count(); ++i) sources.push_back(parts.ObjectAt(i));
    for (nsIOPCRelationshipSource* source : sources) {
      nsCOMPtr<nsIOPCPackageRelationship> relationship;
      // No count is asked for; the first index that fails ends the loop. A source without
      // relationships is passed over this way at index 0.
      for (int32_t i = 0; NS_SUCCEEDED(source->GetRelationshipByIndex(i, getter_AddRefs(relationship))); ++i) {
        uint16_t mode = 0;
        nsCString target;
        relationship->GetTargetMode(&mode);
        relationship->GetTargetURI(target);
        nsCOMPtr<nsIOPCPackagePart> targetPart;
        nsresult targetRv = relationship->GetTargetPart(getter_AddRefs(targetPart));
        bool listed = std::find(partNames.begin(), partNames.end(), Text(target)) != partNames.end();
        // Mode 1 is an internal target and mode 2 an external one. An external target must fail to
        // give a part, and so must an internal one whose part is absent; the second kind is what
        // dangling counts.
        EXPECT_EQ(NS_SUCCEEDED(targetRv), mode == 1 && listed) << Text(target);
        external += mode == 2;
        dangling += mode == 1 && !listed;
      }
    }
  }
  // The set covers the cases a reader meets.
  EXPECT_GT(folders, 0u);
  EXPECT_GT(external, 0u);
  EXPECT_GT(dangling, 0u);
}

TEST(OPCPackageRead, SharedDeckPartsByContentTypeAndRelationship) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  nsresult rv = NS_OK;
  nsCOMPtr<nsIOPCPackage> package = OpenPackage(qmtest::TestDataDir() + "/libreoffice/shared-deck.pptx", 1, &rv);
  ASSERT_EQ(rv, NS_OK);
  nsStdCOMArray<nsIOPCPackagePart> parts;
  ASSERT_EQ(package->GetPartVector(parts), NS_OK);
  // The counts belong to this one deck: 38 parts, of which 17 are relationship parts. Replacing
  // the file means counting again, here and in the loop bound below.
  EXPECT_EQ(parts.Count(), 38u);
  nsStdCOMArray<nsIOPCPackagePart> relationshipParts;
  ASSERT_EQ(package->GetPartArrayByContentType(nsDependentCString(kRelationshipsType), relationshipParts), NS_OK);
  // The loop after this compares pointers, not names, so a lookup by content type has to hand out
  // the same part objects that the part vector holds.
  EXPECT_EQ(relationshipParts.Count(), 17u);
  // Relationship parts come first, in the order the zip lists them.
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(parts.ObjectAt(i), relationshipParts.ObjectAt(i));

  nsStdCOMArray<nsIOPCPackagePart> documents;
  // The walk has two steps, because a relationship type is looked up among the relationships of
  // the source that is asked. The package's own relationships lead to the presentation part, and
  // that part's relationships lead to the slides.
  ASSERT_EQ(package->GetPartArrayByRelationshipType(nsDependentCString(kOfficeDocumentType), documents), NS_OK);
  ASSERT_EQ(documents.Count(), 1u);
  nsCString name;
  documents.ObjectAt(0)->GetName(name);
  EXPECT_EQ(Text(name), "/ppt/presentation.xml");
  nsCOMPtr<nsISimpleEnumerator> slides;
  ASSERT_EQ(documents.ObjectAt(0)->GetPartsByRelationshipType(nsDependentCString(kSlideType), getter_AddRefs(slides)),
            NS_OK);
  std::vector<std::string> slideNames;
  bool more = false;
  // A failing HasMoreElements ends the loop like an exhausted enumerator. The comparison of names
  // after the loop would then show the missing slides.
  while (NS_SUCCEEDED(slides->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    slides->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIOPCPackagePart> slide = do_QueryInterface(item);
    slide->GetName(name);
    slideNames.push_back(Text(name));
  }
  EXPECT_EQ(slideNames, (std::vector<std::string>{"/ppt/slides/slide1.xml", "/ppt/slides/slide2.xml"}));

  // Names are exact: no leading "/" finds nothing.
  nsCOMPtr<nsIOPCPackagePart> part;
  EXPECT_EQ(package->GetPart(NS_LITERAL_CSTRING("ppt/presentation.xml"), getter_AddRefs(part)), NS_ERROR_FAILURE);
  EXPECT_EQ(part, nullptr);
  nsCOMPtr<nsISimpleEnumerator> none;
  // An unknown content type is a success with nothing to enumerate, unlike an unknown part name,
  // which is a failure.
  ASSERT_EQ(package->GetPartsByContentType(NS_LITERAL_CSTRING("no/such"), getter_AddRefs(none)), NS_OK);
  ASSERT_EQ(none->HasMoreElements(&more), NS_OK);
  EXPECT_FALSE(more);

  // A null relationship is refused, not followed.
  EXPECT_EQ(package->GetPartByRelationship(nullptr, getter_AddRefs(part)), NS_ERROR_INVALID_ARG);
  nsCOMPtr<nsIOPCPackageRelationship> first;
  ASSERT_EQ(package->GetRelationshipByIndex(0, getter_AddRefs(first)), NS_OK);
  // Index 0 of the package's relationships must be one whose target is in the deck, since
  // following a dangling or external one would fail.
  EXPECT_EQ(package->GetPartByRelationship(first, getter_AddRefs(part)), NS_OK);
  EXPECT_NE(part, nullptr);
}

// Each refusal leaves the file as it was and no copy beside it, even with the write flag.
TEST(OPCPackageRead, RefusedPackagesStayUntouched) {
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  struct Case {
    std::string name;
    std::string path;
    nsresult expected;
    std::string message;  // "" for none
  };
  // The packages are written while this list is being built, so dir has to exist before it. In the
  // case with the empty default, an empty ContentType counts as no type at all, which leaves the
  // minimal package's "doc.xml" untyped and brings up the same rule as the case before it.
  std::vector<Case> cases = {
      {"no content types",
       [&] {
         // This zip is written directly because WritePackage starts from the minimal entries,
         // which already include the content types.
         std::string p = dir / "nocontenttypes.zip";
         EXPECT_TRUE(WriteZip(p, {{"doc.xml", "<doc/>"}}));
         return p;
       }(),
       NS_ERROR_FAILURE, "Package should contain a content type part [M1.13]"},
      {"untyped entry", WritePackage(dir, "untyped.zip", {{"media/image.png", "png"}}), NS_ERROR_FAILURE,
       "The part /media/image.png does not have any content type ! Rule: Package require content types when "
       "retrieving a part from a package. [M.1.14]"},
      {"empty-type default",
       WritePackage(dir, "emptytype.zip",
                    {{"[Content_Types].xml",
                      ContentTypes("<Default Extension=\"rels\" ContentType=\"" + std::string(kRelationshipsType) +
                                   "\"/><Default Extension=\"xml\" ContentType=\"\"/>")}}),
       NS_ERROR_FAILURE, "[M.1.14]"},
      {"malformed content types", WritePackage(dir, "malformed.zip", {{"[Content_Types].xml", "<Types><Default>"}}),
       NS_ERROR_FAILURE, "Error in parsing"},
      // The DOM never reads what an entity names outside the document: such a part does not parse.
      {"content types using an outside entity",
       WritePackage(dir, "xxe.zip",
                    {{"[Content_Types].xml", "<!DOCTYPE Types [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><Types "
                                             "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                             "&x;</Types>"}}),
       NS_ERROR_FAILURE, "Error in parsing"},
  };
  if (!qmtest::TestDataDir().empty()) {
    for (const char* bad : {"CDoffsetInBoundsWrong.zip", "CDoffsetOutOfBounds.zip", "EOCDmissing.zip",
                            "HuffmanTreeException.zip", "LZMA.zip", "NORMAL.zip", "compressedSizeOutOfBounds.zip",
                            "invalidDeflate.zip", "invaliddate.zip", "localFileHeaderSignatureWrong.zip",
                            "localFileOffsetOutOfBounds.zip", "nameDuplicates.zip", "nameEmpty.zip",
                            "nameRooted.zip", "nameSlashedAndNonzero.zip", "numberOfEntriesDifferent.zip",
                            "tttt.zip"}) {
      std::string path = dir / bad;
      // The test works on a copy, because the package is later opened with the write flag and a
      // ".tmp" file is looked for beside it. Both then concern the temporary directory and not the
      // test data.
      ASSERT_TRUE(qoztest::CopyFile(qmtest::TestDataDir() + "/runtime-assets/badzipfiles/" + bad, path));
      // The reader's own verdict passes through, from opening the archive or from listing its
      // entries; an archive it reads whole has no content types.
      nsCOMPtr<nsIZipReader> reader = do_CreateInstance(NS_ZIPREADER_CONTRACTID);
      nsresult readerRv = reader->Open(qoztest::LocalFile(path));
      nsCOMPtr<nsIUTF8StringEnumerator> names;
      if (NS_SUCCEEDED(readerRv)) readerRv = reader->FindEntries(NS_LITERAL_CSTRING("*"), getter_AddRefs(names));
      bool more = false;
      // Fetching each entry brings out errors that listing the names does not show, and the first
      // failure stays in readerRv. Testing readerRv first also keeps the loop from touching names,
      // which is null when the archive could not be opened.
      while (NS_SUCCEEDED(readerRv) && NS_SUCCEEDED(names->HasMore(&more)) && more) {
        nsCString entryName;
        nsCOMPtr<nsIZipEntry> entry;
        names->GetNext(entryName);
        readerRv = reader->GetEntry(entryName, getter_AddRefs(entry));
      }
      reader->Close();
      // When the zip reader itself fails, its code is expected unchanged and the empty message
      // turns the log check off. When it reads the archive without error, the package must still
      // fail, with NS_ERROR_FAILURE and the rule [M1.13] in the log.
      cases.push_back({bad, path, NS_FAILED(readerRv) ? readerRv : NS_ERROR_FAILURE,
                       NS_FAILED(readerRv) ? "" : "[M1.13]"});
    }
  } else {
    QM_REQUIRE_TESTDATA("runtime-assets/badzipfiles");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = qmtest::ReadFile(c.path);
    // Declared inside the loop so that each case has a capture of its own; several cases expect
    // the same text.
    nsLogCapture log;
    nsresult rv = NS_OK;
    {
      // The inner block releases the package before the file is compared, so that anything done on
      // closing or on release is covered by the checks after it. Flag 3 asks for writing too,
      // which is when a refused package could do harm to the file.
      nsCOMPtr<nsIOPCPackage> package = OpenPackage(c.path, 3, &rv);
      EXPECT_EQ(rv, c.expected);
      if (!c.message.empty()) {
        EXPECT_GE(log.Count(c.message), 1u);
      }
      // Closing must succeed even though the package was refused on opening.
      EXPECT_EQ(package->Close(), NS_OK);
    }
    EXPECT_EQ(qmtest::ReadFile(c.path), before);
    EXPECT_FALSE(qmtest::PathExists(c.path + ".tmp"));
  }

  // Writing alone needs an existing file: nothing is created.
  nsresult rv = NS_OK;
  nsCOMPtr<nsIOPCPackage> package = OpenPackage(dir / "missing.pptx", 2, &rv);
  EXPECT_EQ(rv, NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(package->Close(), NS_OK);
  EXPECT_FALSE(qmtest::PathExists(dir / "missing.pptx"));
  // No flags: nothing opened.
  package = OpenPackage(dir / "missing.pptx", 0, &rv);
  // The same missing path that failed with flag 2 now gives success, so without flags the file is
  // not even looked for.
  EXPECT_EQ(rv, NS_OK);
  EXPECT_EQ(package->Close(), NS_OK);
}

TEST(OPCPackageRead, EntriesThatAreNotTheUsualParts) {
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  // The override comes before the default for "rels", yet it must win for "/notes.rels". If the
  // extension decided, that entry would be taken for a relationships part and its plain text would
  // not parse.
  std::string path =
      WritePackage(dir, "odd.zip",
                   {{"[Content_Types].xml",
                     ContentTypes("<Override PartName=\"/notes.rels\" ContentType=\"text/plain\"/>"
                                  "<Default Extension=\"RELS\" ContentType=\"" + std::string(kRelationshipsType) +
                                  "\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>")},
                    {"folder/", ""},
                    {"notes.rels", "plain text"}});
  // The content types part itself is named in whatever case the zip stores it.
  std::string upper = dir / "upper.zip";
  auto entries = MinimalPackage();
  // Entry 0 of the minimal package is the content types part, so this renames it and the next
  // statement replaces its text.
  entries[0].first = "[content_types].XML";
  entries[0].second = ContentTypes("<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                   "<Default Extension=\"rels\" ContentType=\"" + std::string(kRelationshipsType) +
                                   "\"/>");
  ASSERT_TRUE(WriteZip(upper, entries));

  nsresult rv = NS_OK;
  // The lines expected below stand in byte order, with "[" (0x5B) before "_" (0x5F) before the
  // lower-case letters. The folder added above has no line.
  nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 1, &rv);
  ASSERT_EQ(rv, NS_OK);
  // A ".rels" entry of another type is an ordinary part; folders are no parts; an upper-case
  // default extension is read lower-cased.
  EXPECT_EQ(ListPackage(package),
            (std::vector<std::string>{"part /[Content_Types].xml application/xml",
                                      "part /_rels/.rels " + std::string(kRelationshipsType),
                                      "part /doc.xml application/xml", "part /notes.rels text/plain",
                                      "rel / 0 rId1 http://example.org/doc 1 /doc.xml",
                                      "rels /_rels/.rels"}));
  package = OpenPackage(upper, 1, &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsIOPCPackagePart> typesPart;
  // The package object itself answers as the content type manager, so this is another interface of
  // the same object.
  nsCOMPtr<nsIOPCContentTypeManager> manager = do_QueryInterface(package);
  ASSERT_EQ(manager->GetContentTypesPart(getter_AddRefs(typesPart)), NS_OK);
  nsCString name;
  typesPart->GetName(name);
  // The part keeps the entry name exactly as stored, without the leading "/" that the listed part
  // names have.
  EXPECT_EQ(Text(name), "[content_types].XML");
}

TEST(OPCPackageRead, ContentTypeLookup) {
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  // Overrides written before the defaults are still read; the later of two defaults wins;
  // elements of another namespace are ignored; a default without "Extension" is the empty one.
  std::string path = WritePackage(
      dir, "types.zip",
      {{"[Content_Types].xml",
        ContentTypes("<Override PartName=\"/docProps/app.xml\" ContentType=\"app/override\"/>"
                     "<Default Extension=\"XML\" ContentType=\"first/xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Default Extension=\"rels\" ContentType=\"" + std::string(kRelationshipsType) + "\"/>"
                     "<x:Default xmlns:x=\"urn:other\" Extension=\"png\" ContentType=\"image/png\"/>"
                     "<Default Extension=\"old/file\" ContentType=\"odd/type\"/>"
                     "<Default ContentType=\"no/extension\"/>")}});
  nsresult rv = NS_OK;
  nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 1, &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsIOPCContentTypeManager> types = do_QueryInterface(package);
  ASSERT_TRUE(types);
  // An override needs the exact name: "docProps/app.xml" without its "/" misses it and falls back
  // to the default for "xml". The extension is whatever follows the last dot, slashes included, so
  // "/dir.old/file" has the extension "old/file". "/docProps/core" has no dot and gets the default
  // that was written without an extension. The only "png" default is in another namespace, so the
  // image has no type.
  struct Lookup {
    const char* name;
    nsresult rv;
    const char* type;
  } lookups[] = {
      {"/a/B.XML", NS_OK, "application/xml"},
      {"/a/b.xml", NS_OK, "application/xml"},
      {"/docProps/app.xml", NS_OK, "app/override"},
      {"docProps/app.xml", NS_OK, "application/xml"},
      {"/dir.old/file", NS_OK, "odd/type"},
      {"/docProps/core", NS_OK, "no/extension"},
      {"/media/image1.png", NS_ERROR_NOT_AVAILABLE, "untouched"},
  };
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.name);
    // The preset text shows that a failed lookup leaves the output as it was.
    nsCString type("untouched");
    EXPECT_EQ(types->GetPartContentType(nsDependentCString(l.name), type), l.rv);
    EXPECT_EQ(Text(type), l.type);
  }
  bool registered = false;
  EXPECT_EQ(types->IsContentTypeRegistered(NS_LITERAL_CSTRING("app/override"), &registered), NS_OK);
  EXPECT_TRUE(registered);
  // "XML" and "xml" are the same key once lower-cased, so the second default replaced the first
  // and "first/xml" is no longer registered anywhere.
  EXPECT_EQ(types->IsContentTypeRegistered(NS_LITERAL_CSTRING("first/xml"), &registered), NS_OK);
  EXPECT_FALSE(registered);

  // Removing a part's type leaves the default that covers its extension.
  EXPECT_EQ(types->RemoveContentType(NS_LITERAL_CSTRING("/docProps/app.xml")), NS_OK);
  // This part has no override of its own, only the default for its extension. Removing its type
  // still succeeds and must not take that default away.
  EXPECT_EQ(types->RemoveContentType(NS_LITERAL_CSTRING("/a/b.xml")), NS_OK);
  nsCString type;
  // With the override gone, the answer changes from "app/override" to the default for "xml".
  EXPECT_EQ(types->GetPartContentType(NS_LITERAL_CSTRING("/docProps/app.xml"), type), NS_OK);
  EXPECT_EQ(Text(type), "application/xml");
  EXPECT_EQ(types->ClearAll(), NS_OK);
  // ClearAll drops the defaults as well as the overrides, so a part that was covered by its
  // extension is now without a type.
  EXPECT_EQ(types->GetPartContentType(NS_LITERAL_CSTRING("/a/b.xml"), type), NS_ERROR_NOT_AVAILABLE);

  // Without a manager (nothing read) every content-type call is refused.
  nsCOMPtr<nsIOPCPackage> empty = do_CreateInstance(NS_OPCPACKAGE_CONTRACTID);
  // An unopened package still answers the interface; it is the calls on it that are refused.
  nsCOMPtr<nsIOPCContentTypeManager> none = do_QueryInterface(empty);
  EXPECT_EQ(none->GetPartContentType(NS_LITERAL_CSTRING("/a.xml"), type), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(none->SaveContentTypes(), NS_ERROR_INVALID_ARG);
}

TEST(OPCPackageRead, TargetsResolveAgainstTheirSource) {
  nsCOMPtr<nsIOPCPackage> package = do_CreateInstance(NS_OPCPACKAGE_CONTRACTID);
  nsCOMPtr<nsIOPCPackagePart> slide = do_CreateInstance(NS_OPCPACKAGEPART_CONTRACTID);
  // No file is opened here. The part exists only to supply a source name, and targets are resolved
  // against its folder, "/ppt/slides/".
  ASSERT_EQ(slide->Init(package, NS_LITERAL_CSTRING("/ppt/slides/slide1.xml"), EmptyCString()), NS_OK);
  // From "/ppt/slides/", "../media/image1.png" goes up one folder and becomes
  // "/ppt/media/image1.png". "../../../x.xml" has one ".." more than there are folders and stops
  // at the root. A space is escaped as "%20", and an empty target fails. Mode 2 returns the target
  // as written, while the unknown mode 7 is resolved like an internal one.
  struct Target {
    bool fromSlide;
    const char* target;
    uint16_t mode;
    nsresult rv;
    const char* uri;
  } targets[] = {
      {true, "../media/image1.png", 1, NS_OK, "/ppt/media/image1.png"},
      {true, "slide2.xml", 1, NS_OK, "/ppt/slides/slide2.xml"},
      {true, "../slideLayouts/slideLayout1.xml", 1, NS_OK, "/ppt/slideLayouts/slideLayout1.xml"},
      {true, "../../../x.xml", 1, NS_OK, "/x.xml"},
      {true, "my image.png", 1, NS_OK, "/ppt/slides/my%20image.png"},
      {true, "/x.xml", 1, NS_OK, "/x.xml"},
      {true, "", 1, NS_ERROR_FAILURE, ""},
      // An absolute URL of another scheme is no part of the package.
      {true, "http://h/x", 1, NS_ERROR_FAILURE, ""},
      {true, "http://h/x", 2, NS_OK, "http://h/x"},
      {true, "../x.xml", 7, NS_OK, "/ppt/x.xml"},
      {false, "ppt/presentation.xml", 1, NS_OK, "/ppt/presentation.xml"},
      {false, "/ppt/presentation.xml", 1, NS_OK, "/ppt/presentation.xml"},
      {false, "mailto:a@b", 2, NS_OK, "mailto:a@b"},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.target);
    // A null source stands for the package itself, whose targets resolve against "/".
    nsCOMPtr<nsIOPCPackageRelationship> relationship =
        NewRelationship(package, t.fromSlide ? slide.get() : nullptr, t.target, t.mode, "t", "id");
    nsCString uri;
    EXPECT_EQ(relationship->GetTargetURI(uri), t.rv);
    // Rows that expect a failure carry an empty uri as filler, which is not compared.
    if (NS_SUCCEEDED(t.rv)) {
      EXPECT_EQ(Text(uri), t.uri);
    }
    nsCString source;
    relationship->GetSourceURI(source);
    EXPECT_EQ(Text(source), t.fromSlide ? "/ppt/slides/slide1.xml" : "/");
  }
  nsCOMPtr<nsIOPCPackageRelationship> relationship = do_CreateInstance(NS_OPCPACKAGERELATIONSHIP_CONTRACTID);
  // Init is refused without a package. The same object then still gives the path of the package's
  // relationships part, so that answer does not depend on Init. It is a zip entry name, without
  // the leading "/" of a part name.
  EXPECT_EQ(relationship->Init(nullptr, nullptr, NS_LITERAL_CSTRING("a"), 1, NS_LITERAL_CSTRING("t"),
                               NS_LITERAL_CSTRING("i")),
            NS_ERROR_INVALID_ARG);
  nsCString path;
  relationship->GetPackageRelationshipsPath(path);
  EXPECT_EQ(Text(path), "_rels/.rels");
}

TEST(OPCPackageRead, RelationshipPartsAsRead) {
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  const std::string core = kCorePropertiesType;
  std::string path = WritePackage(
      dir, "modes.zip",
      {{"_rels/.rels",
        // The root's own name is not looked at; elements of no or another namespace are skipped.
        "<Other xmlns=\"" + std::string(kRelationshipsNamespace) + "\">"
        "<Relationship Id=\"a\" Type=\"t\" Target=\"doc.xml\"/>"
        "<Relationship Id=\"b\" Type=\"t\" TargetMode=\"\" Target=\"doc.xml\"/>"
        "<Relationship Id=\"c\" Type=\"t\" TargetMode=\"Internal\" Target=\"doc.xml\"/>"
        "<Relationship Id=\"d\" Type=\"t\" TargetMode=\"internal\" Target=\"doc.xml\"/>"
        "<Relationship Id=\"e\" Type=\"t\" TargetMode=\"External\" Target=\"http://x/\"/>"
        "<Relationship Id=\"f\" Type=\"t\" TargetMode=\"external\" Target=\"x\"/>"
        "<Relationship Id=\"g\" Type=\"t\" TargetMode=\"INTERNAL\" Target=\"x\"/>"
        "<r:Relationship xmlns:r=\"urn:other\" Id=\"h\" Type=\"t\" Target=\"x\"/>"
        "<Relationship xmlns=\"\" Id=\"i\" Type=\"t\" Target=\"x\"/>"
        "<Relationship Id=\"core\" Type=\"" + core + "\" Target=\"doc.xml\"/>"
        "<Relationship Id=\"CORE\" Type=\"" + core.substr(0, core.size() - 4) + "PROPERTIES\" Target=\"doc.xml\"/>"
        "</Other>"},
       // One core-properties relationship per part is accepted; the second in one part stops the
       // reading there, the ones before it kept.
       {"_rels/doc.xml.rels",
        RelationshipsPart("<Relationship Id=\"one\" Type=\"" + core + "\" Target=\"a.xml\"/>"
                          "<Relationship Id=\"two\" Type=\"" + core + "\" Target=\"b.xml\"/>"
                          "<Relationship Id=\"three\" Type=\"t\" Target=\"c.xml\"/>")},
       {"other.xml", "<other/>"},
       {"_rels/other.xml.rels", RelationshipsPart("<Relationship Id=\"x\" Type=\"t\"/>")}});
  // Capturing starts before the package is opened, so a message logged while opening it would be
  // counted too.
  nsLogCapture log;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 1, &rv);
  ASSERT_EQ(rv, NS_OK);
  // A missing or empty TargetMode, "Internal" and "internal" give mode 1 and a resolved target.
  // The other spellings used here give mode 2 with the target left as written, even "INTERNAL".
  // The relationships "h" and "i" are absent because of their namespaces.
  EXPECT_EQ(Relationships(package),
            (std::vector<std::string>{"a t 1 /doc.xml", "b t 1 /doc.xml", "c t 1 /doc.xml", "d t 1 /doc.xml",
                                      "e t 2 http://x/", "f t 2 x", "g t 2 x", "core " + core + " 1 /doc.xml",
                                      "CORE " + core.substr(0, core.size() - 4) + "PROPERTIES 1 /doc.xml"}));
  EXPECT_EQ(log.Count("[M4.1]"), 0u);
  nsCOMPtr<nsIOPCPackagePart> doc = Part(package, "/doc.xml");
  // The call that read the part's relationships part learns of the failure; later calls get
  // what was read before it.
  nsCOMPtr<nsIOPCPackageRelationship> relationship;
  // This has to be the first call that needs the relationships of "/doc.xml". Index 0 is a valid
  // entry, but the call still fails, because reading the whole part runs into the second
  // core-properties relationship. Calling Relationships first would use that failure up.
  EXPECT_EQ(doc->GetRelationshipByIndex(0, getter_AddRefs(relationship)), NS_ERROR_INVALID_ARG);
  // "three" is valid in itself but comes after the refused "two", so it was not reached.
  EXPECT_EQ(Relationships(doc), (std::vector<std::string>{"one " + core + " 1 /a.xml"}));
  // A count of exactly one shows that the later calls did not read the part again.
  EXPECT_EQ(log.Count("OPC Compliance error [M4.1]: there is more than one core properties relationship in the "
                      "package !"),
            1u);

  // A relationship without target reads as empty, and its collection then cannot be written.
  nsCOMPtr<nsIOPCPackagePart> other = Part(package, "/other.xml");
  // The line ends in a space because the target that follows the mode is empty.
  EXPECT_EQ(Relationships(other), (std::vector<std::string>{"x t 1 "}));
  nsCOMPtr<nsIDOMDocument> document;
  EXPECT_EQ(other->SerializeRelationships(getter_AddRefs(document)), NS_ERROR_FAILURE);
  EXPECT_EQ(document, nullptr);

  // A relationships part has no relationships of its own.
  nsCOMPtr<nsIOPCPackagePart> rels = Part(package, "/_rels/.rels");
  bool has = true;
  EXPECT_EQ(rels->HasRelationships(&has), NS_ERROR_INVALID_ARG);
}

TEST(OPCPackageRead, PartsMadeByScript) {
  // The "_rels" folder alone does not make a relationships part: "/ppt/_rels/info.xml" lacks the
  // ".rels" ending. Nor does "rels" as the file's name, as in "/ppt/rels.xml".
  struct Name {
    const char* name;
    bool relationshipPart;
  } names[] = {
      {"/ppt/slides/_rels/slide1.xml.rels", true},
      {"/_rels/.rels", true},
      {"/ppt/rels.xml", false},
      {"/ppt/_rels/info.xml", false},
  };
  for (const Name& n : names) {
    nsCOMPtr<nsIOPCPackagePart> part = do_CreateInstance(NS_OPCPACKAGEPART_CONTRACTID);
    ASSERT_EQ(part->Init(nullptr, nsDependentCString(n.name), EmptyCString()), NS_OK);
    // Starts as the opposite of the expected answer, so a getter that wrote nothing would fail the
    // check.
    bool isRelationshipPart = !n.relationshipPart;
    part->GetIsRelationshipPart(&isRelationshipPart);
    EXPECT_EQ(isRelationshipPart, n.relationshipPart) << n.name;
  }
  // A part without a package fails where it needs one.
  nsCOMPtr<nsIOPCPackagePart> part = do_CreateInstance(NS_OPCPACKAGEPART_CONTRACTID);
  // Init accepts both a null package and a name without a leading "/", and the name is kept as
  // given.
  ASSERT_EQ(part->Init(nullptr, NS_LITERAL_CSTRING("doc.xml"), NS_LITERAL_CSTRING("application/xml")), NS_OK);
  nsCString name;
  part->GetPartName(name);
  EXPECT_EQ(Text(name), "doc.xml");
  nsCOMPtr<nsIInputStream> stream;
  EXPECT_EQ(part->GetInputStream(getter_AddRefs(stream)), NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIDOMDocument> document;
  EXPECT_EQ(part->GetDocument(getter_AddRefs(document)), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(part->Save(NS_LITERAL_CSTRING("x")), NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIOPCPackage> package;
  // Asking for the package is a success with a null result, so a caller must test the pointer as
  // well as the code.
  EXPECT_EQ(part->GetPackage(getter_AddRefs(package)), NS_OK);
  EXPECT_EQ(package, nullptr);
  bool has = true;
  EXPECT_EQ(part->HasRelationships(&has), NS_ERROR_INVALID_ARG);
}

TEST(OPCPackageRead, DocumentsOfParts) {
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  // The added files get their type from the default for "xml", and the package opens although
  // several of them do not parse. Such faults come out only when a part's document is asked for.
  std::string path = WritePackage(dir, "docs.zip",
                                  {{"bad.xml", "<a><b></a>"}, {"empty.xml", ""},
                                   {"xxe.xml", "<!DOCTYPE a [<!ENTITY x SYSTEM \"http://example.org/a\">]><a>&x;</a>"},
                                   {"dtd.xml", "<!DOCTYPE a SYSTEM \"http://example.org/a.dtd\"><a/>"}});
  nsresult rv = NS_OK;
  nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 1, &rv);
  ASSERT_EQ(rv, NS_OK);
  // The three fail for different reasons: tags that do not match, no root element at all, and
  // content that uses an entity from outside the document.
  for (const char* name : {"/bad.xml", "/empty.xml", "/xxe.xml"}) {
    SCOPED_TRACE(name);
    nsLogCapture log;
    nsCOMPtr<nsIDOMDocument> document;
    EXPECT_EQ(Part(package, name)->GetDocument(getter_AddRefs(document)), NS_ERROR_FAILURE);
    EXPECT_EQ(document, nullptr);
    // Each failed parse must be reported once; the capture inside the loop keeps the names apart.
    EXPECT_EQ(log.Count("Error in parsing"), 1u);
  }
  // A document type naming an outside definition is kept and never fetched.
  for (const char* name : {"/doc.xml", "/dtd.xml"}) {
    SCOPED_TRACE(name);
    nsCOMPtr<nsIDOMDocument> document;
    // "/dtd.xml" differs from the refused "/xxe.xml" in that its content uses no entity; it just
    // names a definition, so there is nothing to resolve.
    EXPECT_EQ(Part(package, name)->GetDocument(getter_AddRefs(document)), NS_OK);
    EXPECT_NE(document, nullptr);
  }
}

// A part past the DOM's 1 GiB limit is refused from its 64-bit size, before anything is read:
// a 32-bit count of this 4 GiB + 12 bytes would read as 12.
TEST(OPCPackageRead, OversizedPartIsRefusedBeforeReading) {
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  std::string path = dir / "big.zip";
  // 256 chunks of 1 << 24 bytes make 4 GiB, and three times "<a/>" adds 12 bytes. Runs of spaces
  // deflate to very little, so the file on disk stays small. The entry is streamed and its size is
  // unknown when it is opened, so force_zip64 is needed for zipfile to let it grow past the 32-bit
  // limits.
  std::string script =
      "import sys, zipfile, zlib\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
      "    for name, data in [('[Content_Types].xml', sys.argv[2]), ('_rels/.rels', sys.argv[3])]:\n"
      "        z.writestr(name, data)\n"
      "    with z.open('big.xml', 'w', force_zip64=True) as f:\n"
      "        chunk = b' ' * (1 << 24)\n"
      "        for i in range(256):\n"
      "            f.write(chunk)\n"
      "        f.write(b'<a/>' * 3)\n";
  auto entries = MinimalPackage();
  qmtest::CommandResult made =
      qmtest::RunCommand({"/usr/bin/python3", "-c", script, path, entries[0].second, entries[1].second});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 1, &rv);
  // Opening succeeds despite the huge part; the size is refused only where a document is asked
  // for. The zip also lacks "doc.xml", which its relationships name, and a dangling target does
  // not prevent opening either.
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsIDOMDocument> document;
  EXPECT_EQ(Part(package, "/big.xml")->GetDocument(getter_AddRefs(document)), NS_ERROR_FILE_TOO_BIG);
  EXPECT_EQ(document, nullptr);
}

// Without "/_rels/.rels" the package still answers with relationships in memory, which cannot be
// written anywhere.
TEST(OPCPackageRead, PackageWithoutRelationshipsPart) {
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  auto entries = MinimalPackage();
  // Entry 1 of the minimal package is "_rels/.rels", so this depends on the order in which
  // MinimalPackage lists its entries.
  entries.erase(entries.begin() + 1);
  std::string path = dir / "norels.zip";
  ASSERT_TRUE(WriteZip(path, entries));
  nsresult rv = NS_OK;
  // Opened for writing as well, so that the refused save below cannot be put down to a read-only
  // package.
  nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 3, &rv);
  ASSERT_EQ(rv, NS_OK);
  bool has = true;
  // For the package, having no relationships part is a plain "no" with success. A part made
  // without a package gets an error from the same call.
  EXPECT_EQ(package->HasRelationships(&has), NS_OK);
  EXPECT_FALSE(has);
  EXPECT_EQ(package->AddRelationship(NewRelationship(package, nullptr, "doc.xml", 1, "t", "rId1")), NS_OK);
  EXPECT_EQ(Relationships(package), (std::vector<std::string>{"rId1 t 1 /doc.xml"}));
  // The added relationship can be listed, but there is no part to write it into. The failed save
  // does not keep Close from succeeding.
  EXPECT_EQ(package->SaveRelationships(), NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIOPCPackagePart> part;
  EXPECT_EQ(package->GetRelationshipsPart(getter_AddRefs(part)), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(package->Close(), NS_OK);
}

// The three classes by contract ID and what each answers; none carries class information.
TEST(OPCPackageRead, ClassesByContract) {
  const struct {
    const char* contract;
    std::vector<nsIID> answers;
  } classes[] = {
      {NS_OPCPACKAGE_CONTRACTID,
       {NS_GET_IID(nsIOPCPackage), NS_GET_IID(nsIOPCRelationshipSource), NS_GET_IID(nsIOPCContentTypeManager)}},
      {NS_OPCPACKAGEPART_CONTRACTID, {NS_GET_IID(nsIOPCPackagePart), NS_GET_IID(nsIOPCRelationshipSource)}},
      {NS_OPCPACKAGERELATIONSHIP_CONTRACTID, {NS_GET_IID(nsIOPCPackageRelationship)}},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(c.contract);
    nsresult rv = NS_OK;
    nsCOMPtr<nsISupports> object = do_CreateInstance(c.contract, &rv);
    ASSERT_EQ(rv, NS_OK);
    // The list holds the interfaces that each object must answer, but it does not check that it
    // refuses others. Class information is the one tested for refusal, after this loop.
    for (const nsIID& iid : c.answers) {
      nsCOMPtr<nsISupports> answer;
      EXPECT_EQ(object->QueryInterface(iid, getter_AddRefs(answer)), NS_OK);
      // The identity is the same object whichever interface is asked.
      nsCOMPtr<nsISupports> identity = do_QueryInterface(answer);
      // Pointers to different interfaces of one object may have different addresses, so answer
      // cannot be compared directly. Asking it for nsISupports again gives the one pointer that
      // stands for the object.
      EXPECT_EQ(identity, object);
    }
    nsCOMPtr<nsIClassInfo> info = do_QueryInterface(object);
    EXPECT_EQ(info, nullptr);
  }
  nsCOMPtr<nsIOPCPackage> package = do_CreateInstance(NS_OPCPACKAGE_CONTRACTID);
  EXPECT_EQ(package->Reserved(nullptr), NS_ERROR_NOT_IMPLEMENTED);
}
