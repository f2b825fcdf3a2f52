// Relationship collections in memory, objects kept longer than their package, and the package
// driven from a worker thread while the main thread runs its loop.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "OPCTestSupport.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsIDOMDocument.h"
#include "nsIInputStream.h"
#include "nsIOPCContentTypeManager.h"
#include "nsIOPCPackageRelationshipCollection.h"
#include "nsQOZCID.h"
#include "nsThreadUtils.h"
#include "json/nsStdCOMArray.h"

using namespace opctest;

namespace {

std::string Text(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

nsCOMPtr<nsIOPCPackagePart> Part(nsIOPCPackage* aPackage, const std::string& aName) {
  nsCOMPtr<nsIOPCPackagePart> part;
  aPackage->GetPart(nsDependentCString(aName.c_str()), getter_AddRefs(part));
  return part;
}

std::string Id(nsIOPCPackageRelationship* aRelationship) {
  nsCString id;
  if (aRelationship) aRelationship->GetId(id);
  return Text(id);
}

class OPCRelationships : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
    mPath = mDir / "minimal.zip";
    ASSERT_TRUE(WriteZip(mPath, MinimalPackage()));
    nsresult rv = NS_OK;
    mPackage = OpenPackage(mPath, 3, &rv);
    ASSERT_EQ(rv, NS_OK);
  }

  nsCOMPtr<nsIOPCPackageRelationship> Make(const std::string& aId, const std::string& aType = "t",
                                           const std::string& aTarget = "doc.xml") {
    return NewRelationship(mPackage, nullptr, aTarget, 1, aType, aId);
  }

  qmtest::TempDir mDir;
  std::string mPath;
  nsCOMPtr<nsIOPCPackage> mPackage;
};

}  // namespace

TEST_F(OPCRelationships, IdsAndTheList) {
  ASSERT_EQ(mPackage->ClearRelationships(), NS_OK);
  bool has = true;
  EXPECT_EQ(mPackage->HasRelationships(&has), NS_OK);
  EXPECT_FALSE(has);
  auto first = Make("same"), second = Make("same", "u");
  ASSERT_EQ(mPackage->AddRelationship(first), NS_OK);
  ASSERT_EQ(mPackage->AddRelationship(second), NS_OK);
  EXPECT_EQ(mPackage->HasRelationships(&has), NS_OK);
  EXPECT_TRUE(has);
  EXPECT_EQ(mPackage->AddRelationship(nullptr), NS_ERROR_INVALID_ARG);

  // Two under one id: both listed, the later found by id.
  EXPECT_EQ(Relationships(mPackage).size(), 2u);
  nsCOMPtr<nsIOPCPackageRelationship> found;
  ASSERT_EQ(mPackage->GetRelationshipById(NS_LITERAL_CSTRING("same"), getter_AddRefs(found)), NS_OK);
  EXPECT_EQ(found, second);
  bool exists = false;
  EXPECT_EQ(mPackage->IsRelationshipExists(first, &exists), NS_OK);
  EXPECT_FALSE(exists);
  EXPECT_EQ(mPackage->IsRelationshipExists(second, &exists), NS_OK);
  EXPECT_TRUE(exists);
  // An equal but distinct relationship is not the listed one.
  auto twin = Make("same", "u");
  bool equal = false;
  EXPECT_EQ(twin->Equals(second, &equal), NS_OK);
  EXPECT_TRUE(equal);
  EXPECT_EQ(twin->Equals(first, &equal), NS_OK);
  EXPECT_FALSE(equal);
  EXPECT_EQ(mPackage->IsRelationshipExists(twin, &exists), NS_OK);
  EXPECT_FALSE(exists);

  // Removal by id takes the earlier from the list and the id entry: the later stays listed but
  // is no longer found by id.
  ASSERT_EQ(mPackage->RemoveRelationshipById(NS_LITERAL_CSTRING("same")), NS_OK);
  nsCOMPtr<nsIOPCPackageRelationship> left;
  ASSERT_EQ(mPackage->GetRelationshipByIndex(0, getter_AddRefs(left)), NS_OK);
  EXPECT_EQ(left, second);
  ASSERT_EQ(mPackage->GetRelationshipById(NS_LITERAL_CSTRING("same"), getter_AddRefs(found)), NS_OK);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(mPackage->RemoveRelationshipById(NS_LITERAL_CSTRING("nobody")), NS_OK);
  EXPECT_EQ(mPackage->RemoveRelationship(twin), NS_OK);
  EXPECT_EQ(Relationships(mPackage).size(), 1u);
  EXPECT_EQ(mPackage->RemoveRelationship(nullptr), NS_ERROR_INVALID_ARG);

  for (int32_t index : {-1, 1}) {
    EXPECT_EQ(mPackage->GetRelationshipByIndex(index, getter_AddRefs(found)), NS_ERROR_FAILURE) << index;
  }
  EXPECT_EQ(mPackage->GetRelationshipByIndex(0, nullptr), NS_ERROR_INVALID_ARG);
}

TEST_F(OPCRelationships, CollectionsByType) {
  auto other = NewRelationship(mPackage, nullptr, "http://x/", 2, "http://example.org/Doc", "rId2");
  ASSERT_EQ(mPackage->AddRelationship(other), NS_OK);
  // Types compare exactly; no match leaves the out value null.
  nsCOMPtr<nsIOPCPackageRelationshipCollection> none;
  EXPECT_EQ(mPackage->GetRelationshipsByType(NS_LITERAL_CSTRING("http://example.org/DOC"), getter_AddRefs(none)), NS_OK);
  EXPECT_EQ(none, nullptr);
  nsCOMPtr<nsIOPCPackageRelationshipCollection> docs;
  ASSERT_EQ(mPackage->GetRelationshipsByType(NS_LITERAL_CSTRING("http://example.org/doc"), getter_AddRefs(docs)), NS_OK);
  ASSERT_TRUE(docs);
  int32_t count = 0;
  docs->GetCount(&count);
  EXPECT_EQ(count, 1);
  // Not bound: it can list but not be written.
  nsCOMPtr<nsIDOMDocument> document;
  EXPECT_EQ(docs->SerializeRelationships(getter_AddRefs(document)), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(docs->SaveRelationships(), NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIOPCPackagePart> part;
  EXPECT_EQ(docs->GetRelationshipsPart(getter_AddRefs(part)), NS_ERROR_UNEXPECTED);

  // All of another collection, or those of one type, are added.
  nsCOMPtr<nsIOPCPackageRelationshipCollection> all;
  ASSERT_EQ(mPackage->GetRelationshipsByType(NS_LITERAL_CSTRING("http://example.org/Doc"), getter_AddRefs(all)), NS_OK);
  ASSERT_EQ(all->InitByCollection(docs, EmptyCString()), NS_OK);
  ASSERT_EQ(all->InitByCollection(docs, NS_LITERAL_CSTRING("no such type")), NS_OK);
  EXPECT_EQ(all->InitByCollection(nullptr, EmptyCString()), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(Relationships(all), (std::vector<std::string>{"rId2 http://example.org/Doc 2 http://x/",
                                                          "rId1 http://example.org/doc 1 /doc.xml"}));

  // The vector gets the list in front of what it held.
  nsStdCOMArray<nsIOPCPackageRelationship> vector;
  vector.AppendObject(other);
  ASSERT_EQ(docs->GetRelationshipVector(vector), NS_OK);
  ASSERT_EQ(vector.Count(), 2u);
  EXPECT_EQ(Id(vector.ObjectAt(0)), "rId1");
  EXPECT_EQ(vector.ObjectAt(1), other.get());

  // Target parts skip what is not a part of the package: an external target fails as a name
  // the package does not hold.
  nsStdCOMArray<nsIOPCPackagePart> parts;
  ASSERT_EQ(mPackage->GetPartArrayByRelationshipType(NS_LITERAL_CSTRING("http://example.org/Doc"), parts), NS_OK);
  EXPECT_EQ(parts.Count(), 0u);
  EXPECT_EQ(other->GetTargetPart(getter_AddRefs(part)), NS_ERROR_FAILURE);

  EXPECT_EQ(docs->InitByPart(nullptr, nullptr), NS_ERROR_INVALID_ARG);
  // A part's collection with a relationships part of its own is refused.
  EXPECT_EQ(docs->InitByPart(nullptr, Part(mPackage, "/_rels/.rels")), NS_ERROR_FAILURE);
  // A part without a relationships part: the package's failure.
  EXPECT_EQ(docs->InitByPart(nullptr, Part(mPackage, "/doc.xml")), NS_ERROR_FAILURE);
}

TEST_F(OPCRelationships, WrittenRelationshipsRoundTrip) {
  ASSERT_EQ(mPackage->AddRelationship(Make("ext", "t", "http://example.org/a b")), NS_OK);
  nsCOMPtr<nsIOPCPackageRelationship> external;
  mPackage->GetRelationshipById(NS_LITERAL_CSTRING("ext"), getter_AddRefs(external));
  external->Init(mPackage, nullptr, NS_LITERAL_CSTRING("http://example.org/a b"), 2, NS_LITERAL_CSTRING("t"),
                 NS_LITERAL_CSTRING("ext"));
  ASSERT_EQ(mPackage->AddRelationship(Make("abs", "t", "/doc.xml")), NS_OK);
  std::vector<std::string> before = Relationships(mPackage);
  ASSERT_EQ(mPackage->SaveRelationships(), NS_OK);
  ASSERT_EQ(mPackage->Close(), NS_OK);
  std::string xml = ZipEntry(mPath, "_rels/.rels");
  EXPECT_NE(xml.find("Target=\"doc.xml\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("TargetMode=\"External\" Target=\"http://example.org/a b\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("TargetMode=\"Internal\""), std::string::npos) << xml;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIOPCPackage> reread = OpenPackage(mPath, 1, &rv);
  ASSERT_EQ(rv, NS_OK);
  EXPECT_EQ(Relationships(reread), before);
}

// Objects kept longer than the package, a relationship re-initialised while listed, a
// relationships part removed from under its collection: nothing reaches freed memory.
TEST_F(OPCRelationships, ObjectsKeptLongerThanTheirPackage) {
  nsCOMPtr<nsIOPCPackagePart> doc = Part(mPackage, "/doc.xml");
  nsCOMPtr<nsIOPCPackageRelationship> relationship;
  ASSERT_EQ(mPackage->GetRelationshipByIndex(0, getter_AddRefs(relationship)), NS_OK);
  nsCOMPtr<nsIOPCPackageRelationship> ofPart = NewRelationship(mPackage, doc, "x.xml", 1, "t", "p");

  // Re-initialised under another id while listed, then removed: its old id names nothing.
  nsCOMPtr<nsIOPCPackageRelationship> moving = Make("old");
  ASSERT_EQ(mPackage->AddRelationship(moving), NS_OK);
  ASSERT_EQ(moving->Init(mPackage, nullptr, NS_LITERAL_CSTRING("doc.xml"), 1, NS_LITERAL_CSTRING("t"),
                         NS_LITERAL_CSTRING("new")),
            NS_OK);
  ASSERT_EQ(mPackage->RemoveRelationship(moving), NS_OK);
  moving = nullptr;
  nsCOMPtr<nsIOPCPackageRelationship> found;
  ASSERT_EQ(mPackage->GetRelationshipById(NS_LITERAL_CSTRING("old"), getter_AddRefs(found)), NS_OK);
  EXPECT_EQ(found, nullptr);

  // The package's relationships part removed: its collection no longer writes it.
  nsCOMPtr<nsIOPCPackagePart> rels;
  ASSERT_EQ(mPackage->GetRelationshipsPart(getter_AddRefs(rels)), NS_OK);
  ASSERT_EQ(mPackage->RemovePart(rels), NS_OK);
  rels = nullptr;
  EXPECT_EQ(mPackage->SaveRelationships(), NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIDOMDocument> document;
  EXPECT_EQ(mPackage->SerializeRelationships(getter_AddRefs(document)), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(mPackage->GetRelationshipsPart(getter_AddRefs(rels)), NS_ERROR_UNEXPECTED);

  std::string before = qmtest::ReadFile(mPath);
  mPackage = nullptr;
  // Nothing was saved since the removal: the writer still rewrites the archive without it.
  EXPECT_NE(qmtest::ReadFile(mPath), before);

  nsCOMPtr<nsIInputStream> stream;
  EXPECT_EQ(doc->GetInputStream(getter_AddRefs(stream)), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(doc->GetDocument(getter_AddRefs(document)), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(doc->Save(NS_LITERAL_CSTRING("x")), NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIOPCPackage> package;
  EXPECT_EQ(doc->GetPackage(getter_AddRefs(package)), NS_OK);
  EXPECT_EQ(package, nullptr);
  nsCOMPtr<nsIOPCPackagePart> part;
  EXPECT_EQ(relationship->GetTargetPart(getter_AddRefs(part)), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(relationship->GetPackage(getter_AddRefs(package)), NS_OK);
  EXPECT_EQ(package, nullptr);
  EXPECT_EQ(Id(relationship), "rId1");
  nsCString uri;
  EXPECT_EQ(ofPart->GetTargetURI(uri), NS_OK);
  EXPECT_EQ(Text(uri), "/x.xml");
  EXPECT_EQ(ofPart->GetTargetPart(getter_AddRefs(part)), NS_ERROR_UNEXPECTED);
  // A part's relationships need the package too.
  bool has = false;
  EXPECT_EQ(doc->HasRelationships(&has), NS_ERROR_INVALID_ARG);
}

// The same calls from a worker thread, the main thread running its loop: the XML work hops to
// the main thread and its results and failures come back as they are.
TEST_F(OPCRelationships, FromAWorkerThread) {
  std::string bad = mDir / "bad.zip";
  auto entries = MinimalPackage();
  entries[0].second = "<Types><unclosed>";
  ASSERT_TRUE(WriteZip(bad, entries));
  std::string broken = mDir / "brokenrels.zip";
  entries = MinimalPackage();
  entries.push_back({"_rels/doc.xml.rels", "<Relationships"});
  ASSERT_TRUE(WriteZip(broken, entries));
  std::vector<std::string> onMain = ListPackage(mPackage);
  mPackage = nullptr;

  std::atomic<bool> done{false};
  std::vector<std::string> listed;
  nsresult badRv = NS_OK, relsRv = NS_OK, serializeRv = NS_ERROR_FAILURE, saveRv = NS_ERROR_FAILURE,
           closeRv = NS_ERROR_FAILURE, documentRv = NS_ERROR_FAILURE, readOnlySaveRv = NS_OK, readOnlyTypesRv = NS_OK;
  std::thread worker([&] {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIOPCPackage> package = OpenPackage(mPath, 3, &rv);
    if (package) {
      listed = ListPackage(package);
      nsCOMPtr<nsIDOMDocument> document;
      documentRv = Part(package, "/doc.xml")->GetDocument(getter_AddRefs(document));
      serializeRv = package->SerializeRelationships(getter_AddRefs(document));
      saveRv = package->SaveRelationships();
      closeRv = package->Close();
    }
    // Saving without a writer fails on the main thread; the worker hears that failure.
    nsCOMPtr<nsIOPCPackage> readOnly = OpenPackage(mPath, 1, &rv);
    if (readOnly) {
      nsCOMPtr<nsIOPCContentTypeManager> types = do_QueryInterface(readOnly);
      readOnlySaveRv = readOnly->SaveRelationships();
      readOnlyTypesRv = types->SaveContentTypes();
    }
    OpenPackage(bad, 1, &badRv);
    nsCOMPtr<nsIOPCPackage> withBrokenRels = OpenPackage(broken, 1, &rv);
    if (withBrokenRels) {
      nsCOMPtr<nsIOPCPackageRelationship> relationship;
      relsRv = Part(withBrokenRels, "/doc.xml")->GetRelationshipByIndex(0, getter_AddRefs(relationship));
    }
    done = true;
    // Wakes the main loop, which may be waiting for its next event.
    NS_DispatchToMainThread(NS_NewRunnableFunction([] {}));
  });
  NS_SpinEventLoopUntil([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(listed, onMain);
  EXPECT_EQ(documentRv, NS_OK);
  EXPECT_EQ(serializeRv, NS_OK);
  EXPECT_EQ(saveRv, NS_OK);
  EXPECT_EQ(closeRv, NS_OK);
  // The reading's own failure, not the dispatch's success.
  EXPECT_EQ(badRv, NS_ERROR_FAILURE);
  EXPECT_EQ(relsRv, NS_ERROR_INVALID_ARG);
  EXPECT_EQ(readOnlySaveRv, NS_ERROR_UNEXPECTED);
  EXPECT_EQ(readOnlyTypesRv, NS_ERROR_UNEXPECTED);
}

TEST_F(OPCRelationships, PartsAddedAndRemoved) {
  nsStdCOMArray<nsIOPCPackagePart> before;
  ASSERT_EQ(mPackage->GetPartVector(before), NS_OK);
  nsCOMPtr<nsIOPCPackagePart> added = do_CreateInstance(NS_OPCPACKAGEPART_CONTRACTID);
  ASSERT_EQ(added->Init(mPackage, NS_LITERAL_CSTRING("/media/a.bin"), NS_LITERAL_CSTRING("application/x-a")), NS_OK);
  // Added twice: listed twice, named once, typed by one override.
  ASSERT_EQ(mPackage->AddPart(added), NS_OK);
  ASSERT_EQ(mPackage->AddPart(added), NS_OK);
  nsStdCOMArray<nsIOPCPackagePart> parts;
  ASSERT_EQ(mPackage->GetPartArrayByContentType(NS_LITERAL_CSTRING("application/x-a"), parts), NS_OK);
  EXPECT_EQ(parts.Count(), 2u);
  EXPECT_EQ(Part(mPackage, "/media/a.bin"), added);
  nsCOMPtr<nsIOPCContentTypeManager> types = do_QueryInterface(mPackage);
  nsCString type;
  ASSERT_EQ(types->GetPartContentType(NS_LITERAL_CSTRING("/media/a.bin"), type), NS_OK);
  EXPECT_EQ(Text(type), "application/x-a");
  // Never saved, removed: no entry to drop, still NS_OK; one listing stays.
  ASSERT_EQ(mPackage->RemovePart(added), NS_OK);
  ASSERT_EQ(mPackage->GetPartArrayByContentType(NS_LITERAL_CSTRING("application/x-a"), parts), NS_OK);
  EXPECT_EQ(parts.Count(), 1u);
  EXPECT_EQ(Part(mPackage, "/media/a.bin"), nullptr);
  EXPECT_EQ(types->GetPartContentType(NS_LITERAL_CSTRING("/media/a.bin"), type), NS_ERROR_NOT_AVAILABLE);
  ASSERT_EQ(mPackage->Close(), NS_OK);

  // Removing needs a writer.
  nsresult rv = NS_OK;
  nsCOMPtr<nsIOPCPackage> readOnly = OpenPackage(mPath, 1, &rv);
  ASSERT_EQ(rv, NS_OK);
  EXPECT_EQ(readOnly->RemovePart(Part(readOnly, "/doc.xml")), NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIOPCPackagePart> doc = Part(readOnly, "/doc.xml");
  EXPECT_EQ(doc->Save(NS_LITERAL_CSTRING("<x/>")), NS_ERROR_UNEXPECTED);
}
