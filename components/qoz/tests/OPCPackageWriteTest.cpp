// Writing packages: parts saved, added and removed, content types and relationships written back,
// the file replaced at Close, checked by outside readers; failures at every write and rename.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "OPCTestSupport.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsDOMCID.h"
#include "nsFaultInjector.h"
#include "nsIDOMDocument.h"
#include "nsIDOMSerializer.h"
#include "nsIOPCContentTypeManager.h"
#include "nsQOZCID.h"
#include "json/nsStdCOMArray.h"

using namespace opctest;

namespace {

constexpr char kCustomXmlType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml";
constexpr char kNewTitle[] = "Hello from the package";
constexpr char kNewPart[] = "/customXml/item1.xml";
constexpr char kNewPartData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<item xmlns=\"urn:example:item\">one</item>";

nsCOMPtr<nsIOPCPackagePart> Part(nsIOPCPackage* aPackage, const std::string& aName) {
  nsCOMPtr<nsIOPCPackagePart> part;
  aPackage->GetPart(nsDependentCString(aName.c_str()), getter_AddRefs(part));
  return part;
}

// A copy of an outside fixture in aDir.
std::string CopyFixture(const qmtest::TempDir& aDir, const std::string& aRelative) {
  std::string target = aDir / aRelative.substr(aRelative.rfind('/') + 1);
  EXPECT_TRUE(qoztest::CopyFile(qmtest::TestDataDir() + "/" + aRelative, target));
  return target;
}

std::vector<std::string> WithoutFolders(std::vector<std::string> aLines) {
  aLines.erase(std::remove_if(aLines.begin(), aLines.end(),
                              [](const std::string& l) { return l.rfind("folder ", 0) == 0; }),
               aLines.end());
  return aLines;
}

// The start tag of a document's root element.
std::string RootTag(const std::string& aXml) {
  size_t start = 0;
  for (;;) {
    start = aXml.find('<', start);
    if (start == std::string::npos) return "";
    char next = start + 1 < aXml.size() ? aXml[start + 1] : 0;
    if (next != '?' && next != '!') break;
    ++start;
  }
  return aXml.substr(start, aXml.find('>', start) - start + 1);
}

// The attributes of a start tag, name to value.
std::set<std::string> Attributes(const std::string& aTag) {
  std::set<std::string> out;
  size_t pos = aTag.find(' ');
  while (pos != std::string::npos) {
    size_t eq = aTag.find('=', pos);
    if (eq == std::string::npos) break;
    char quote = aTag[eq + 1];
    size_t end = aTag.find(quote, eq + 2);
    std::string name = aTag.substr(pos + 1, eq - pos - 1);
    name.erase(0, name.find_first_not_of(" \n\t"));
    out.insert(name + "=" + aTag.substr(eq + 2, end - eq - 2));
    pos = aTag.find_first_of(" \n\t", end);
  }
  return out;
}

size_t Occurrences(const std::string& aText, const std::string& aNeedle) {
  size_t count = 0;
  for (size_t pos = aText.find(aNeedle); pos != std::string::npos; pos = aText.find(aNeedle, pos + 1)) ++count;
  return count;
}

// The edit every deck gets: slide 1's first text saved twice, a new part with relationships to
// it from the package and from slide 1, "/docProps/app.xml" removed with its relationship, then
// content types and relationships saved. Answers the first failure.
nsresult EditDeck(nsIOPCPackage* aPackage) {
  nsCOMPtr<nsIOPCPackagePart> presentation = TargetOfType(aPackage, kOfficeDocumentType);
  if (!presentation) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIOPCPackagePart> slide = TargetOfType(presentation, kSlideType);
  if (!slide) return NS_ERROR_FAILURE;
  nsresult rv = SetFirstText(slide, "A first save");
  if (NS_SUCCEEDED(rv)) rv = SetFirstText(slide, kNewTitle);
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsIOPCPackagePart> item = do_CreateInstance(NS_OPCPACKAGEPART_CONTRACTID);
  item->Init(aPackage, nsDependentCString(kNewPart), NS_LITERAL_CSTRING("application/xml"));
  rv = item->Save(nsDependentCString(kNewPartData));
  if (NS_SUCCEEDED(rv)) rv = aPackage->AddPart(item);
  if (NS_SUCCEEDED(rv)) rv = aPackage->AddRelationship(NewRelationship(aPackage, nullptr, kNewPart, 1, kCustomXmlType, "rIdNew"));
  if (NS_SUCCEEDED(rv)) rv = slide->AddRelationship(NewRelationship(aPackage, slide, kNewPart, 1, kCustomXmlType, "rIdNew"));
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsIOPCPackagePart> app = Part(aPackage, "/docProps/app.xml");
  if (app) {
    rv = aPackage->RemovePart(app);
    nsCOMPtr<nsIOPCPackageRelationship> relationship;
    for (int32_t i = 0; NS_SUCCEEDED(rv) && NS_SUCCEEDED(aPackage->GetRelationshipByIndex(i, getter_AddRefs(relationship)));
         ++i) {
      nsCString target;
      relationship->GetTargetURI(target);
      if (target.EqualsLiteral("/docProps/app.xml")) {
        rv = aPackage->RemoveRelationship(relationship);
        break;
      }
    }
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIOPCContentTypeManager> types = do_QueryInterface(aPackage);
  rv = types->SaveContentTypes();
  if (NS_SUCCEEDED(rv)) rv = aPackage->SaveRelationships();
  if (NS_SUCCEEDED(rv)) rv = slide->SaveRelationships();
  return rv;
}

const std::vector<std::string> kDecks = {"python-pptx/test.pptx", "python-pptx/missing_rels_item.pptx",
                                         "python-pptx/no-core-props.pptx", "libreoffice/shared-deck.pptx"};

}  // namespace

TEST(OPCPackageWrite, EditedDecksReadBackEverywhere) {
  QM_REQUIRE_TESTDATA("python-pptx");
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  QM_REQUIRE_PROGRAM("unzip");
  QM_REQUIRE_PROGRAM("xmllint");
  for (const std::string& deck : kDecks) {
    SCOPED_TRACE(deck);
    qmtest::TempDir dir;
    std::string path = CopyFixture(dir, deck);
    auto before = ZipRecords(path);
    std::vector<std::string> listingBefore = WithoutFolders(ListWithPython(path));
    std::string oldTitle;
    {
      nsresult rv = NS_OK;
      nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 3, &rv);
      ASSERT_EQ(rv, NS_OK);
      EXPECT_TRUE(qmtest::PathExists(path + ".tmp"));
      nsCOMPtr<nsIOPCPackagePart> slide = TargetOfType(TargetOfType(package, kOfficeDocumentType), kSlideType);
      ASSERT_TRUE(slide);
      oldTitle = FirstText(slide);
      ASSERT_EQ(EditDeck(package), NS_OK);
      // Reading still sees the zip as it was opened.
      EXPECT_EQ(FirstText(slide), oldTitle);
      ASSERT_EQ(package->Close(), NS_OK);
      EXPECT_EQ(package->Close(), NS_OK);
    }
    EXPECT_FALSE(qmtest::PathExists(path + ".tmp"));
    qmtest::CommandResult test = qmtest::RunCommand({"unzip", "-tq", path});
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;

    // Exactly the names expected; untouched entries carried over byte for byte; saved ones
    // deflated at the maximum level.
    auto after = ZipRecords(path);
    std::set<std::string> saved = {"[Content_Types].xml", "_rels/.rels", "customXml/item1.xml",
                                   "ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels"};
    std::set<std::string> expectedNames;
    for (const auto& [name, record] : before) {
      if (name != "docProps/app.xml") expectedNames.insert(name);
    }
    expectedNames.insert("customXml/item1.xml");
    std::set<std::string> names;
    for (const auto& [name, record] : after) {
      names.insert(name);
      if (saved.count(name)) {
        EXPECT_EQ(record.substr(record.size() - 3), "8 2") << name;
      } else {
        EXPECT_EQ(record, before[name]) << name;
      }
    }
    EXPECT_EQ(names, expectedNames);

    // The written XML parts are well-formed and declare their namespace once.
    for (const auto& name : names) {
      if (name != "[Content_Types].xml" && name.find(".rels") == std::string::npos) continue;
      std::string xml = ZipEntry(path, name);
      qmtest::CommandResult lint = qmtest::RunCommand({"xmllint", "--noout", "-"}, xml);
      EXPECT_EQ(lint.exitCode, 0) << name << lint.err;
      if (saved.count(name)) {
        EXPECT_EQ(Occurrences(RootTag(xml), "xmlns"), 1u) << name << RootTag(xml);
      }
    }
    // The targets of the new relationships are written as other producers write them.
    EXPECT_NE(ZipEntry(path, "_rels/.rels").find("Target=\"customXml/item1.xml\""), std::string::npos);
    EXPECT_NE(ZipEntry(path, "ppt/slides/_rels/slide1.xml.rels").find("Target=\"../../customXml/item1.xml\""),
              std::string::npos);
    EXPECT_EQ(ZipEntry(path, "customXml/item1.xml"), kNewPartData);

    // Read again, the package lists as the independent reader lists it, and only the edited
    // facts changed.
    std::vector<std::string> listingAfter = WithoutFolders(ListWithPython(path));
    nsresult rv = NS_OK;
    nsCOMPtr<nsIOPCPackage> reread = OpenPackage(path, 1, &rv);
    ASSERT_EQ(rv, NS_OK);
    EXPECT_EQ(ListPackage(reread), listingAfter);
    std::vector<std::string> gone, added;
    std::set_difference(listingBefore.begin(), listingBefore.end(), listingAfter.begin(), listingAfter.end(),
                        std::back_inserter(gone));
    std::set_difference(listingAfter.begin(), listingAfter.end(), listingBefore.begin(), listingBefore.end(),
                        std::back_inserter(added));
    for (const std::string& line : gone) {
      bool expected = line.find("/docProps/app.xml") != std::string::npos || line.rfind("rel / ", 0) == 0;
      EXPECT_TRUE(expected) << line;
    }
    for (const std::string& line : added) {
      bool expected = line.find(kNewPart) != std::string::npos || line.rfind("rel / ", 0) == 0;
      EXPECT_TRUE(expected) << line;
    }
    EXPECT_NE(std::find(listingAfter.begin(), listingAfter.end(), "part /customXml/item1.xml application/xml"),
              listingAfter.end());
    nsCOMPtr<nsIOPCPackagePart> slide = TargetOfType(TargetOfType(reread, kOfficeDocumentType), kSlideType);
    EXPECT_EQ(FirstText(slide), kNewTitle);
  }
}

TEST(OPCPackageWrite, WordDocumentKeepsItsPrefixesAndDeclarations) {
  QM_REQUIRE_TESTDATA("runtime-assets/packaging/plain.docx");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  QM_REQUIRE_PROGRAM("xmllint");
  qmtest::TempDir dir;
  std::string path = CopyFixture(dir, "runtime-assets/packaging/plain.docx");
  std::string original = ZipEntry(path, "word/document.xml");
  {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 3, &rv);
    ASSERT_EQ(rv, NS_OK);
    nsCOMPtr<nsIOPCPackagePart> document = Part(package, "/word/document.xml");
    nsCOMPtr<nsIDOMDocument> dom;
    ASSERT_EQ(document->GetDocument(getter_AddRefs(dom)), NS_OK);
    nsCOMPtr<nsIDOMSerializer> serializer = do_CreateInstance(NS_XMLSERIALIZER_CONTRACTID);
    nsString text;
    ASSERT_EQ(serializer->SerializeToString(dom, text), NS_OK);
    ASSERT_EQ(document->Save(NS_ConvertUTF16toUTF8(text)), NS_OK);
    ASSERT_EQ(package->Close(), NS_OK);
  }
  std::string saved = ZipEntry(path, "word/document.xml");
  EXPECT_NE(saved, "");
  EXPECT_EQ(Attributes(RootTag(saved)), Attributes(RootTag(original)));
  EXPECT_NE(RootTag(saved).find("mc:Ignorable="), std::string::npos);
  EXPECT_EQ(qmtest::RunCommand({"xmllint", "--noout", "-"}, saved).exitCode, 0);
}

TEST(OPCPackageWrite, CopyLeftByACrashDoesNotBlockOpening) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  qmtest::TempDir dir;
  std::string path = CopyFixture(dir, "libreoffice/shared-deck.pptx");
  std::string original = qmtest::ReadFile(path);
  qmtest::WriteFile(path + ".tmp", "left over by a crash");
  {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 3, &rv);
    ASSERT_EQ(rv, NS_OK);
    EXPECT_EQ(qmtest::ReadFile(path + ".tmp"), original);
    EXPECT_EQ(package->Close(), NS_OK);
  }
  EXPECT_EQ(qmtest::ReadFile(path), original);
  EXPECT_FALSE(qmtest::PathExists(path + ".tmp"));
}

// A Save that fails after its old entry is gone, or any other failed write, must never reach the
// file: Close (or the package's end) leaves it as it was and reports the failure.
TEST(OPCPackageWrite, FailedSaveKeepsTheFile) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  for (bool dropWithoutClose : {false, true}) {
    SCOPED_TRACE(dropWithoutClose);
    qmtest::TempDir dir;
    std::string path = CopyFixture(dir, "libreoffice/shared-deck.pptx");
    std::string original = qmtest::ReadFile(path);
    {
      nsresult rv = NS_OK;
      nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 3, &rv);
      ASSERT_EQ(rv, NS_OK);
      nsCOMPtr<nsIOPCPackagePart> slide = Part(package, "/ppt/slides/slide1.xml");
      {
        nsAutoFaultInjection fault(nsFaultKind::Write, 1, NS_ERROR_FILE_DISK_FULL);
        EXPECT_EQ(slide->Save(NS_LITERAL_CSTRING("<p/>")), NS_ERROR_FILE_DISK_FULL);
      }
      // Later work succeeds, but the archive lacks the slide.
      EXPECT_EQ(Part(package, "/ppt/slides/slide2.xml")->Save(NS_LITERAL_CSTRING("<p/>")), NS_OK);
      if (!dropWithoutClose) {
        EXPECT_EQ(package->Close(), NS_ERROR_FILE_DISK_FULL);
        EXPECT_EQ(package->Close(), NS_OK);
      }
    }
    EXPECT_EQ(qmtest::ReadFile(path), original);
    EXPECT_FALSE(qmtest::PathExists(path + ".tmp"));
  }
}

// The rename that puts the copy in place fails: the file stays, the new copy stays beside it.
TEST(OPCPackageWrite, FailedMoveKeepsBothFiles) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  qmtest::TempDir dir;
  std::string path = CopyFixture(dir, "libreoffice/shared-deck.pptx");
  std::string original = qmtest::ReadFile(path);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 3, &rv);
  ASSERT_EQ(rv, NS_OK);
  ASSERT_EQ(SetFirstText(Part(package, "/ppt/slides/slide1.xml"), kNewTitle), NS_OK);
  {
    // The first rename commits the writer's archive to the copy, the second moves the copy.
    nsAutoFaultInjection fault(nsFaultKind::Rename, 2, NS_ERROR_FILE_ACCESS_DENIED);
    EXPECT_EQ(package->Close(), NS_ERROR_FILE_ACCESS_DENIED);
  }
  EXPECT_EQ(qmtest::ReadFile(path), original);
  ASSERT_TRUE(qmtest::PathExists(path + ".tmp"));
  nsCOMPtr<nsIOPCPackage> copy = OpenPackage(path + ".tmp", 1, &rv);
  ASSERT_EQ(rv, NS_OK);
  EXPECT_EQ(FirstText(Part(copy, "/ppt/slides/slide1.xml")), kNewTitle);
}

// Every write, flush, rename and allocation of the saving and closing fails in turn: the failure
// is reported, and the file is either the old one or the whole new one.
TEST(OPCPackageWrite, EveryFailingStepOfSavingAndClosing) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  std::string fixture = CopyFixture(dir, "libreoffice/shared-deck.pptx");
  std::string original = qmtest::ReadFile(fixture);
  for (bool dropWithoutClose : {false, true}) {
    for (nsFaultKind kind : {nsFaultKind::Write, nsFaultKind::Flush, nsFaultKind::Rename, nsFaultKind::Alloc}) {
      for (uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " nth " << nth << " drop " << dropWithoutClose);
        std::string path = dir / "deck.pptx";
        qmtest::WriteFile(path, original);
        nsresult firstFailure = NS_OK;
        uint32_t failures = 0;
        {
          nsresult rv = NS_OK;
          nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 3, &rv);
          ASSERT_EQ(rv, NS_OK);
          nsCOMPtr<nsIOPCContentTypeManager> types = do_QueryInterface(package);
          nsAutoFaultInjection fault(kind, nth, NS_ERROR_FILE_DISK_FULL);
          auto note = [&](nsresult aRv) {
            if (NS_FAILED(aRv) && NS_SUCCEEDED(firstFailure)) firstFailure = aRv;
          };
          note(SetFirstText(Part(package, "/ppt/slides/slide1.xml"), kNewTitle));
          note(types->SaveContentTypes());
          note(package->SaveRelationships());
          if (!dropWithoutClose) {
            nsresult closeRv = package->Close();
            // A failure before Close is reported by Close too.
            if (NS_FAILED(firstFailure)) {
              EXPECT_TRUE(NS_FAILED(closeRv));
            }
            note(closeRv);
          }
          // The manager interface is the package too: both go, so the package ends here.
          types = nullptr;
          package = nullptr;
          failures = NS_FaultInjectorFailures(kind);
        }
        if (!dropWithoutClose) {
          EXPECT_EQ(NS_FAILED(firstFailure), failures > 0);
        }
        std::string now = qmtest::ReadFile(path);
        if (failures == 0) {
          EXPECT_NE(now, original);
        }
        if (now != original) {
          nsresult rv = NS_OK;
          nsCOMPtr<nsIOPCPackage> reread = OpenPackage(path, 1, &rv);
          ASSERT_EQ(rv, NS_OK);
          EXPECT_EQ(FirstText(Part(reread, "/ppt/slides/slide1.xml")), kNewTitle);
          EXPECT_EQ(ListPackage(reread).size(), 38u + 35u + 17u);
        }
        // A failed move leaves the new copy; nothing else may stay beside the file.
        std::remove((path + ".tmp").c_str());
        if (failures == 0) {
          // Saving and closing write, flush and rename at least once each.
          if (kind != nsFaultKind::Alloc) {
            EXPECT_GT(nth, 1u);
          }
          break;
        }
        ASSERT_LT(nth, 50u);
      }
    }
  }
}

// LibreOffice loads the edited deck: both slides are there, the first with its new title. It
// answers 0 without a PDF for a package it cannot load and drops a slide whose part is missing,
// so the text is what counts.
TEST(OPCPackageWrite, LibreOfficeShowsTheEditedDeck) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  QM_REQUIRE_PROGRAM("soffice");
  QM_REQUIRE_PROGRAM("pdftotext");
  qmtest::TempDir dir;
  std::string path = CopyFixture(dir, "libreoffice/shared-deck.pptx");
  {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIOPCPackage> package = OpenPackage(path, 3, &rv);
    ASSERT_EQ(rv, NS_OK);
    ASSERT_EQ(EditDeck(package), NS_OK);
    ASSERT_EQ(package->Close(), NS_OK);
  }
  qmtest::CommandResult convert =
      qmtest::RunCommand({"soffice", "--headless", "-env:UserInstallation=file://" + dir.path() + "/office",
                          "--convert-to", "pdf", "--outdir", dir.path(), path});
  qmtest::CommandResult text = qmtest::RunCommand({"pdftotext", dir / "shared-deck.pdf", "-"});
  ASSERT_EQ(text.exitCode, 0) << convert.out << convert.err << text.err;
  for (const char* expected : {kNewTitle, "First body text", "Second", "More text here"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }
  EXPECT_EQ(text.out.find("Hello slide one"), std::string::npos) << text.out;
}
