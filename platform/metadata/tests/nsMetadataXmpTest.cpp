// XMP objects, the iterator, template application and blobs.
#include <thread>
#include <vector>

#include "MetadataTestUtils.h"
#include "nsIInputStream.h"
#include "nsIMetadataXmpUtil.h"

using namespace mdtest;

namespace {

const std::string kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// A packet of the given rdf:Description content, with the usual namespaces declared.
std::string Packet(const std::string& aContent) {
  // The content is inserted as it stands, so it must already be escaped XML and may use just the
  // prefixes declared here: rdf, xmp, dc, xmpMM and stRef.
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + kRdf +
         "\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
         " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\""
         " xmlns:stRef=\"http://ns.adobe.com/xap/1.0/sType/ResourceRef#\">" +
         aContent + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

const std::string kMm = "http://ns.adobe.com/xap/1.0/mm/";

TEST(MetadataXmpTest, ApplyTemplateReplacesAddsAndDeletesWhole) {
  // The target holds one property of each shape the cases touch: simple values, an array of two
  // items, a struct and an internal document identifier.
  const std::string target = Packet(
      "<xmp:Label>old</xmp:Label><xmp:Rating>1</xmp:Rating><dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li>"
      "</rdf:Bag></dc:subject><xmpMM:DerivedFrom rdf:parseType=\"Resource\"><stRef:documentID>d1</stRef:documentID>"
      "</xmpMM:DerivedFrom><xmpMM:DocumentID>doc-old</xmpMM:DocumentID>");
  // The number that opens mCase repeats mActions. In these cases 11 replaces and adds, even with
  // an empty value, while 5 replaces what exists, deletes on an empty value and adds nothing.
  const struct {
    const char* mCase;
    std::string mTemplate;
    uint32_t mActions;
    std::vector<std::pair<std::string, std::string>> mExpected;  // (namespace path, value or <missing>)
  } cases[] = {
      {"11 simple: replace and add", Packet("<xmp:Label>new</xmp:Label><xmp:Nickname>n</xmp:Nickname>"), 11,
       {{"xmp:Label", "new"}, {"xmp:Nickname", "n"}, {"xmp:Rating", "1"}}},
      {"11 array: replaced whole", Packet("<dc:subject><rdf:Bag><rdf:li>c</rdf:li></rdf:Bag></dc:subject>"), 11,
       {{"dc:subject[1]", "c"}, {"dc:subject[2]", "<missing>"}}},
      {"11 struct: replaced whole, internal included",
       Packet("<xmpMM:DerivedFrom rdf:parseType=\"Resource\"><stRef:instanceID>i2</stRef:instanceID>"
              "</xmpMM:DerivedFrom><xmpMM:DocumentID>doc-new</xmpMM:DocumentID>"),
       11, {{"xmpMM:DerivedFrom/stRef:instanceID", "i2"}, {"xmpMM:DerivedFrom/stRef:documentID", "<missing>"},
            {"xmpMM:DocumentID", "doc-new"}}},
      {"11 empty value: replaced by the empty value", Packet("<xmp:Label></xmp:Label>"), 11, {{"xmp:Label", ""}}},
      {"11 alternative text keeps its language",
       Packet("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>"), 11,
       {{"dc:title[1]", "T"}, {"dc:title[1]/?xml:lang", "x-default"}}},
      {"5 simple: empty deletes, others replace, nothing added",
       Packet("<xmp:Label></xmp:Label><xmp:Rating>5</xmp:Rating><xmp:Nickname>n</xmp:Nickname>"), 5,
       {{"xmp:Label", "<missing>"}, {"xmp:Rating", "5"}, {"xmp:Nickname", "<missing>"}}},
      {"5 empty array deletes", Packet("<dc:subject><rdf:Bag/></dc:subject>"), 5, {{"dc:subject", "<missing>"}}},
      {"5 empty struct deletes", Packet("<xmpMM:DerivedFrom rdf:parseType=\"Resource\"/>"), 5,
       {{"xmpMM:DerivedFrom", "<missing>"}}},
      {"2 without internal properties leaves them", Packet("<xmpMM:DocumentID>doc-new</xmpMM:DocumentID>"), 2,
       {{"xmpMM:DocumentID", "doc-old"}}},
  };
  nsCOMPtr<nsIMetadataXmpUtil> util = do_GetService(NS_METADATAXMPUTIL_CONTRACTID);
  ASSERT_TRUE(util);
  for (const auto& c : cases) {
    // ApplyTemplate changes its first argument, so every case starts from a newly parsed target
    // and none sees the result of another.
    nsCOMPtr<nsIMetadataXmpMeta> working = NewXmp(target);
    nsCOMPtr<nsIMetadataXmpMeta> templ = NewXmp(c.mTemplate);
    ASSERT_EQ(util->ApplyTemplate(working, templ, c.mActions), NS_OK) << c.mCase;
    for (const auto& [path, value] : c.mExpected) {
      // The namespace is chosen by the path's first step: "xmpMM:DerivedFrom/stRef:instanceID" is
      // looked up in kMm although it ends in an stRef field. Paths starting with neither xmpMM:
      // nor dc: belong to kXmp.
      std::string ns = path.rfind("xmpMM:", 0) == 0 ? kMm : path.rfind("dc:", 0) == 0 ? kDc : kXmp;
      // An absent property reads as <missing>, which keeps it apart from a property that exists
      // with an empty value.
      EXPECT_EQ(Get(working, ns, path), value) << c.mCase << ": " << path;
    }
  }
  // The object may not be its own template, and a null template is refused. The last call passes
  // two good objects, so the unknown action bit alone is the reason for its refusal.
  nsCOMPtr<nsIMetadataXmpMeta> one = NewXmp(target);
  EXPECT_EQ(util->ApplyTemplate(one, one, 11), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(util->ApplyTemplate(one, nullptr, 11), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(util->ApplyTemplate(one, NewXmp(), 0x100), NS_ERROR_INVALID_ARG);
}

TEST(MetadataXmpTest, SerialisationOptionsTheCallersUse) {
  nsCOMPtr<nsIMetadataXmpMeta> xmp = NewXmp(Packet(
      "<xmp:Label>L</xmp:Label><dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>"));
  // 0x50: no wrapper, compact: simple properties as attributes.
  std::string compact = Serialize(xmp, 0x50);
  // A result of 0 from rfind with start 0 means that the text begins with x:xmpmeta, with no
  // wrapper or white space before it.
  EXPECT_EQ(compact.rfind("<x:xmpmeta", 0), 0u) << compact;
  EXPECT_EQ(compact.find("<?xpacket"), std::string::npos);
  EXPECT_NE(compact.find("xmp:Label=\"L\""), std::string::npos) << compact;
  // 0x1810: no wrapper, no formatting, no x:xmpmeta; one rdf:Description, elements only.
  std::string bare = Serialize(xmp, 0x1810);
  EXPECT_EQ(bare.rfind("<rdf:RDF", 0), 0u) << bare;
  EXPECT_EQ(bare.find("x:xmpmeta"), std::string::npos);
  EXPECT_EQ(bare.find('\n'), std::string::npos);
  EXPECT_NE(bare.find("<xmp:Label>L</xmp:Label>"), std::string::npos) << bare;
  size_t first = bare.find("rdf:Description");
  // The first match lies inside the opening tag, just after its '<'. From there the search needs
  // "<rdf:Description", which the closing tag "</rdf:Description>" does not match, so a hit would
  // mean a second description.
  EXPECT_EQ(bare.find("<rdf:Description", first + 1), std::string::npos) << bare;
  EXPECT_EQ(PacketProperties(bare), Properties(xmp)) << "a bare rdf:RDF parses back";
  // The wrapped default is writable and padded.
  std::string wrapped = Serialize(xmp, 0);
  EXPECT_NE(wrapped.find("<?xpacket end=\"w\"?>"), std::string::npos);
  // Adding 0x20 turns the closing instruction from writable to read-only.
  EXPECT_NE(Serialize(xmp, 0x20).find("<?xpacket end=\"r\"?>"), std::string::npos);
  nsCString text;
  // An option value that is not supported is refused rather than ignored.
  EXPECT_EQ(xmp->SerializeToBuffer(0x2, 0, nsCString(), nsCString(), 0, text), NS_ERROR_INVALID_ARG);
}

TEST(MetadataXmpTest, PropertiesByPathAndTheRegistrysBooleanSet) {
  nsCOMPtr<nsIMetadataXmpMeta> xmp = NewXmp();
  // The registry names properties bare; the iterator answers them prefixed.
  ASSERT_EQ(xmp->SetPropertyBool(C(kIm), C("autoLoop"), true, 0), NS_OK);
  ASSERT_EQ(xmp->SetPropertyBool(C("http://ns.adobe.com/xap/1.0/t/pg/"), C("Fonts"), true, 0), NS_OK);
  bool exists = false;
  EXPECT_EQ(xmp->DoesPropertyExist(C(kIm), C("im:autoLoop"), &exists), NS_OK);
  EXPECT_TRUE(exists);
  EXPECT_EQ(xmp->DoesPropertyExist(C(kIm), C("autoLoop"), &exists), NS_OK);
  EXPECT_TRUE(exists);
  // A property that is not set is an answer, not an error: the call succeeds and changes exists
  // from true to false.
  EXPECT_EQ(xmp->DoesPropertyExist(C(kIm), C("im:link"), &exists), NS_OK);
  EXPECT_FALSE(exists);
  // Asking about an unknown namespace simply answers no, whereas setting a property in one is
  // refused further down.
  EXPECT_EQ(xmp->DoesPropertyExist(C("urn:never-registered"), C("n:x"), &exists), NS_OK);
  EXPECT_FALSE(exists);
  // Booleans are stored as text, with a capital letter.
  EXPECT_EQ(Get(xmp, kIm, "im:autoLoop"), "True");

  // Arrays and structs by path; items appended one past the end.
  ASSERT_EQ(xmp->SetProperty(C(kDc), C("dc:subject"), C(""), kXmpPropValueIsArray), NS_OK);
  ASSERT_EQ(xmp->SetProperty(C(kDc), C("dc:subject[1]"), C("one"), 0), NS_OK);
  ASSERT_EQ(xmp->SetProperty(C(kDc), C("dc:subject[2]"), C("two"), 0), NS_OK);
  // With two items in the array, index 3 would append; index 9 would leave a gap and is refused.
  EXPECT_EQ(xmp->SetProperty(C(kDc), C("dc:subject[9]"), C("far"), 0), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(xmp->SetProperty(C(kDc), C("dc:subject"), C("value"), kXmpPropValueIsArray), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(xmp->SetProperty(C("urn:never-registered"), C("n:x"), C("v"), 0), NS_ERROR_INVALID_ARG);
  nsCString value;
  uint32_t options = 0;
  bool found = false;
  ASSERT_EQ(xmp->GetProperty(C(kDc), C("dc:subject"), value, &options, &found), NS_OK);
  EXPECT_TRUE(found);
  // The flag is tested as a bit because exempi may set others beside it, such as those for the
  // kind of array.
  EXPECT_TRUE(options & kXmpPropValueIsArray);
  EXPECT_EQ(Get(xmp, kDc, "dc:subject[2]"), "two");

  // A failed parse keeps what the object held.
  EXPECT_EQ(xmp->ParseFromBuffer(C("<not xmp"), 0), NS_ERROR_FILE_CORRUPTED);
  EXPECT_EQ(xmp->ParseFromBuffer(C("plain text"), 0), NS_ERROR_FILE_CORRUPTED);
  EXPECT_EQ(Get(xmp, kDc, "dc:subject[1]"), "one");
  // Trailing white space after a finished parse is accepted and leaves the properties alone.
  EXPECT_EQ(xmp->FinishParse(C(" \n")), NS_OK);
  EXPECT_EQ(xmp->FinishParse(C("<more/>")), NS_OK) << "the parse is already complete";
  EXPECT_EQ(Get(xmp, kDc, "dc:subject[1]"), "one");
}

TEST(MetadataXmpTest, TheIteratorWalksASnapshot) {
  nsCOMPtr<nsIMetadataXmpMeta> xmp = NewXmp(Packet(
      "<xmp:Label>L</xmp:Label><xmp:Rating>2</xmp:Rating><dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li>"
      "</rdf:Bag></dc:subject>"));
  nsCOMPtr<nsIMetadataXmpIterator> iterator = do_CreateInstance(NS_METADATAXMPITERATOR_CONTRACTID);
  nsCString ns, path, value;
  bool found = true;
  // Before a successful Init there is nothing to walk, so Next reports an error instead of an
  // empty walk.
  EXPECT_EQ(iterator->Next(ns, path, value, nullptr, &found), NS_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(iterator->Init(nullptr, nsCString(), nsCString(), 0), NS_ERROR_INVALID_ARG);
  // A path needs a namespace to be resolved in, so one without the other is refused. An empty
  // namespace and an empty path together mean the whole object.
  EXPECT_EQ(iterator->Init(xmp, nsCString(), C("xmp:Label"), 0), NS_ERROR_INVALID_ARG);
  ASSERT_EQ(iterator->Init(xmp, nsCString(), nsCString(), 0), NS_OK);
  // Deleting every top-level property while walking, as the indexer does, ends the walk
  // normally after every node of the snapshot.
  std::vector<std::string> paths;
  while (NS_SUCCEEDED(iterator->Next(ns, path, value, nullptr, &found)) && found) {
    paths.push_back(Str(path));
    // Top-level properties are those whose path has neither '[' nor '/', so dc:subject is deleted
    // while dc:subject[1] is passed over. Namespace nodes have an empty path and are skipped too.
    if (!path.IsEmpty() && Str(path).find_first_of("[/") == std::string::npos) xmp->DeleteProperty(ns, path);
  }
  // The empty strings are the namespace nodes, one ahead of each namespace's properties. The items
  // of dc:subject are still listed after the array itself was deleted from the object, because the
  // walk uses the snapshot.
  EXPECT_EQ(paths, (std::vector<std::string>{"", "xmp:Label", "xmp:Rating", "", "dc:subject", "dc:subject[1]",
                                             "dc:subject[2]"}));
  EXPECT_TRUE(Properties(xmp).empty());
  // Options reach exempi: the leaves of one property.
  xmp = NewXmp(Packet("<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>"));
  // A second Init on the same iterator starts a new walk over another object.
  ASSERT_EQ(iterator->Init(xmp, C(kDc), C("dc:subject"), kXmpIterJustLeafNodes), NS_OK);
  paths.clear();
  while (NS_SUCCEEDED(iterator->Next(ns, path, value, nullptr, &found)) && found) paths.push_back(Str(value));
  // Values are collected this time; the array node itself is not a leaf and so adds no entry.
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "b"}));
}

// A stream that hands out at most three bytes a read, or fails after its data.
class TrickleStream final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  TrickleStream(std::string aData, nsresult aEnd) : mData(std::move(aData)), mEnd(aEnd) {}
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Available(uint64_t* aAvailable) override {
    *aAvailable = mData.size() - mAt;
    return NS_OK;
  }
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aRead) override {
    // The failure is held back until the data has been handed out. With NS_OK as the end, the read
    // goes on to report zero bytes, which is how a stream signals its end.
    if (mAt == mData.size() && NS_FAILED(mEnd)) return mEnd;
    // The smallest of the request, three and what is left. If a reader asks for 17 bytes and then
    // for the remainder, it gets 3 five times and then 2. The casts give std::min a single type.
    uint32_t n = std::min<uint32_t>({aCount, 3, uint32_t(mData.size() - mAt)});
    std::memcpy(aBuf, mData.data() + mAt, n);
    mAt += n;
    *aRead = n;
    return NS_OK;
  }
  // Readers of this stream have to go through Read, where the short reads happen.
  NS_IMETHOD ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(bool* aNonBlocking) override {
    *aNonBlocking = false;
    return NS_OK;
  }

 private:
  // Private because the object is reference counted: it is destroyed through Release, not by a
  // direct delete or on the stack.
  ~TrickleStream() = default;
  std::string mData;
  // Stays at or below mData.size(), since Read advances it by no more than what is left. The
  // subtractions above depend on that.
  size_t mAt = 0;
  nsresult mEnd;
};
NS_IMPL_ISUPPORTS(TrickleStream, nsIInputStream)

TEST(MetadataXmpTest, BlobsReadExactlyTheirSizeAcrossShortReads) {
  nsCOMPtr<nsIMetadataBlob> blob = do_CreateInstance(NS_METADATABLOB_CONTRACTID);
  ASSERT_TRUE(blob);
  const std::string data = "0123456789abcdefghij";
  nsCOMPtr<nsIInputStream> stream = new TrickleStream(data, NS_OK);
  // The stream has 20 bytes and 17 are asked for, so the given size decides where reading stops,
  // not the end of the stream.
  ASSERT_EQ(blob->SetDataFromStream(stream, 17), NS_OK);
  nsCString read;
  blob->GetData(read);
  EXPECT_EQ(Str(read), data.substr(0, 17));
  uint64_t size = 0;
  blob->GetSize(&size);
  EXPECT_EQ(size, 17u);
  // An early end, or a failing read, leaves the blob as it was.
  stream = new TrickleStream("short", NS_OK);
  // Five bytes arrive and the sixth does not. A regular end before the size is reached is reported
  // as unexpected.
  EXPECT_EQ(blob->SetDataFromStream(stream, 6), NS_ERROR_UNEXPECTED);
  stream = new TrickleStream("short", NS_ERROR_FILE_CORRUPTED);
  // The same shortage caused by a failing read passes on the stream's own error code.
  EXPECT_EQ(blob->SetDataFromStream(stream, 6), NS_ERROR_FILE_CORRUPTED);
  // The stream is already at its failing end, so any read would give the corrupted code. The
  // memory error therefore shows that a size of 2^40 is refused before reading.
  EXPECT_EQ(blob->SetDataFromStream(stream, uint64_t(1) << 40), NS_ERROR_OUT_OF_MEMORY);
  blob->GetData(read);
  EXPECT_EQ(Str(read), data.substr(0, 17));
  stream = new TrickleStream("", NS_OK);
  // A size of zero is a valid request: it succeeds and replaces the 17 bytes held so far with
  // nothing.
  EXPECT_EQ(blob->SetDataFromStream(stream, 0), NS_OK);
  blob->GetSize(&size);
  EXPECT_EQ(size, 0u);
}

}  // namespace
