// Text kinds on libxml2: where each kind keeps its packet, round trips whose text outside the
// packet stays byte for byte (cmp) and that `exempi -x` reads back, blobs kept in the packet,
// files that cannot take a packet, and packets that do not parse.
#include "MetadataTestUtils.h"

using namespace mdtest;

namespace {

// A bare packet with a label and a two-item array. The array gives Write something to delete, so
// that the first rewrite is shorter than the original.
const std::string kPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
    "<xmp:Label>original</xmp:Label><dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag>"
    "</dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>";
// The same packet inside the standard wrapper. The three bytes in begin are the UTF-8 byte order
// mark, and end="w" marks the packet as writable in place.
const std::string kWrapped = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + kPacket +
                             "<?xpacket end=\"w\"?>";

// The file is the three strings joined. Splitting it this way lets the tests compare the text on
// both sides of the packet without parsing the result.
struct Fixture {
  const char* mName;
  std::string mBefore;  // text before the packet's place
  std::string mPacket;  // "" for a file without one
  std::string mAfter;
};

// The surrounding text holds details that a full reserialisation could change, such as a
// single-quoted attribute, a comment, character references and line breaks. In data.xml the CDATA
// section also mentions x:xmpmeta as plain text, which must not be mistaken for the packet.
const Fixture kFixtures[] = {
    {"page.html", "<!DOCTYPE html>\n<html><head><title>T &amp; x</title>\n<script type=\"text/xml\">", kWrapped,
     "</script>\n</head><body><p>{braces} &#233;</p></body></html>\n"},
    {"bare.html", "<html><head><title>T</title>", "", "</head><body>x</body></html>"},
    {"draw.svg",
     "<?xml version=\"1.0\"?>\n<!-- note -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" a='1'>\n  <metadata>",
     kPacket, "</metadata>\n  <rect x=\"1\"/>\n</svg>\n"},
    {"empty.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">", "", "<g/></svg>"},
    {"data.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <a>&amp;</a>\n  ", kWrapped,
     "\n  <![CDATA[ <x:xmpmeta> ]]>\n</root>\n"},
    {"show.zvf", "<zvf><head><script type=\"text/xml\">", kPacket, "</script></head><body/></zvf>"},
    {"list.smil", "<smil>", "", "<body/></smil>"},
};

// Renames the prefix x to y in the element tags and in its declaration, so the XML keeps its
// meaning and stays well-formed.
std::string WithPrefixY(std::string aText) {
  for (const std::string from : {"x:xmpmeta", "xmlns:x="}) {
    std::string to = from;
    // The letter to change is at index 0 in "x:xmpmeta" and at index 6 in "xmlns:x=", just after
    // the six characters of "xmlns:".
    to[from[0] == 'x' && from[1] == ':' ? 0 : 6] = 'y';
    // Searching from the beginning again ends by itself, because the replacement no longer
    // contains the text searched for.
    for (size_t at; (at = aText.find(from)) != std::string::npos;) aText.replace(at, from.size(), to);
  }
  return aText;
}

std::string Label(nsIMetadataXmpMeta* aXmp) { return Get(aXmp, kXmp, "xmp:Label"); }

// Saves a packet with aLabel (and, when aLong, a long property) into aPath.
void Write(const std::string& aPath, const std::string& aLabel, bool aLong) {
  // The ASSERT macros in this helper return from the helper alone; the calling test goes on and
  // has to check the file itself.
  nsCOMPtr<nsIMetadataFile> handler = Opened(aPath, kMetadataOpenUpdate);
  ASSERT_TRUE(handler);
  nsCOMPtr<nsIMetadataXmpMeta> xmp;
  ASSERT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK);
  // A file without a packet answers NS_OK with a null object, so the first save into such a file
  // starts from a new one.
  if (!xmp) xmp = NewXmp();
  ASSERT_EQ(xmp->SetProperty(C(kXmp), C("xmp:Label"), C(aLabel), 0), NS_OK);
  // The long form adds 3000 bytes so that the packet outgrows its earlier place; the short form
  // drops dc:subject so that it shrinks. The deletion's result is not checked, since the array may
  // not be there.
  if (aLong) {
    ASSERT_EQ(xmp->SetProperty(C(kDc), C("dc:source"), C(std::string(3000, 's')), 0), NS_OK);
  } else {
    xmp->DeleteProperty(C(kDc), C("dc:subject"));
  }
  // SetXmp only hands the packet to the handler; the file on disk is rewritten by Save, which with
  // a null argument writes back to the path that was opened.
  ASSERT_EQ(handler->SetXmp(xmp), NS_OK) << aPath;
  ASSERT_EQ(handler->Save(nullptr), NS_OK) << aPath;
}

TEST(MetadataTextTest, RoundTripsChangeOnlyThePacketAndExempiReadsThem) {
  qmtest::TempDir dir;
  for (const auto& fixture : kFixtures) {
    const std::string path = dir / fixture.mName;
    qmtest::WriteFile(path, fixture.mBefore + fixture.mPacket + fixture.mAfter);
    {
      nsCOMPtr<nsIMetadataFile> handler = Opened(path, kMetadataOpenRead);
      ASSERT_TRUE(handler) << fixture.mName;
      nsCOMPtr<nsIMetadataXmpMeta> xmp;
      ASSERT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK) << fixture.mName;
      // A fixture with an empty mPacket must give a null object, not an error and not an empty
      // packet.
      EXPECT_EQ(bool(xmp), !fixture.mPacket.empty()) << fixture.mName;
      if (xmp) {
        EXPECT_EQ(Label(xmp), "original") << fixture.mName;
      }
    }
    // Both rounds work on the same file: the first shrinks the packet and the second grows it from
    // that result. The exempi check after the loop relies on the long round being last.
    for (bool longer : {false, true}) {
      const std::string label = longer ? "a longer label than before" : "s";
      Write(path, label, longer);
      const std::string bytes = qmtest::ReadFile(path);
      // Every byte outside the packet's place is kept.
      ASSERT_GE(bytes.size(), fixture.mBefore.size() + fixture.mAfter.size());
      EXPECT_EQ(bytes.substr(0, fixture.mBefore.size()), fixture.mBefore) << fixture.mName;
      // The size assertion above keeps this unsigned subtraction from wrapping around when the
      // file came out too short.
      EXPECT_EQ(bytes.substr(bytes.size() - fixture.mAfter.size()), fixture.mAfter) << fixture.mName;
      nsCOMPtr<nsIMetadataFile> reread = Opened(path, kMetadataOpenRead);
      ASSERT_TRUE(reread);
      nsCOMPtr<nsIMetadataXmpMeta> xmp;
      ASSERT_EQ(reread->GetXmp(getter_AddRefs(xmp)), NS_OK);
      ASSERT_TRUE(xmp) << fixture.mName;
      EXPECT_EQ(Label(xmp), label) << fixture.mName;
      // Of the fixtures, data.xml, draw.svg and empty.svg are given to xmllint, which confirms
      // that the rewritten document is still well-formed.
      if (std::string(fixture.mName).find(".xml") != std::string::npos ||
          std::string(fixture.mName).find(".svg") != std::string::npos) {
        QM_REQUIRE_PROGRAM("xmllint");
        auto lint = qmtest::RunCommand({"xmllint", "--noout", "--nonet", path});
        EXPECT_EQ(lint.exitCode, 0) << fixture.mName << lint.err;
      }
    }
    // exempi's packet scanner finds the same packet in the file.
    QM_REQUIRE_PROGRAM("exempi");
    auto dump = qmtest::RunCommand({"exempi", "-x", path});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // The first line of the output is dropped before the packet is parsed. If there were no line
    // break, npos + 1 would wrap to 0 and the whole output would be kept.
    auto theirs = PacketProperties(dump.out.substr(dump.out.find('\n') + 1));
    // Keys are the namespace URI, a space and the prefixed path. The values are those of the last
    // round, so a stale packet from the first round would be noticed.
    EXPECT_EQ(theirs[std::string(kXmp) + " xmp:Label"], "a longer label than before") << fixture.mName;
    EXPECT_EQ(theirs[std::string(kDc) + " dc:source"].size(), 3000u) << fixture.mName;
  }
}

// Packets are put in right and wrong places for each kind of file, and the label read back tells
// whether one was found.
TEST(MetadataTextTest, EachKindFindsItsOwnPacket) {
  qmtest::TempDir dir;
  const struct {
    const char* mName;
    std::string mText;
    const char* mLabel;  // "" for no packet
  } cases[] = {
      // HTML: the head script of type text/xml that holds the packet id; the first one.
      {"two.html", "<html><head><script type=\"text/javascript\">" + kWrapped + "</script><script type=\"text/xml\">" +
                       kWrapped + "</script><script type=\"text/xml\">x</script></head></html>",
       "original"},
      {"body.html", "<html><head></head><body><script type=\"text/xml\">" + kWrapped + "</script></body></html>", ""},
      // ZVF: the script's first element child must be x:xmpmeta.
      {"other.zvf", "<zvf><head><script type=\"text/xml\"><p/>" + kPacket + "</script></head></zvf>", ""},
      // XML kinds: the prefix x is what counts.
      {"prefix.xml", "<r>" + WithPrefixY(kPacket) + "</r>", ""},
      // Playlists without x:xmpmeta: the first rdf:Description's xmp attributes and requires.
      {"p.playlist",
       "<playlist xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
       " xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns:im=\"ns.talvo.metadata\">"
       "<rdf:Description xmp:Label=\"from the list\" other=\"kept\"><dcterms:requires><rdf:Bag><rdf:li rdf:parseType="
       "\"Resource\"><im:path>a.png</im:path></rdf:li></rdf:Bag></dcterms:requires></rdf:Description>"
       "<rdf:Description xmp:Label=\"second\"/></playlist>",
       "from the list"},
  };
  for (const auto& c : cases) {
    qmtest::WriteFile(dir / c.mName, c.mText);
    nsCOMPtr<nsIMetadataFile> handler = Opened(dir / c.mName, kMetadataOpenRead);
    ASSERT_TRUE(handler) << c.mName;
    nsCOMPtr<nsIMetadataXmpMeta> xmp;
    // A packet in a place the kind does not use is no error: the call still answers NS_OK and
    // leaves the pointer null.
    ASSERT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK) << c.mName;
    // A null object is compared as the empty string, which is how the cases with an empty mLabel
    // state that no packet may be found.
    EXPECT_EQ(xmp ? Label(xmp) : std::string(), c.mLabel) << c.mName;
    if (std::string(c.mName) == "p.playlist") {
      // The path walks from the first item of the bag to its im:path field, so the nested
      // structure of the playlist must have been carried over as well as the attributes.
      EXPECT_EQ(Get(xmp, "http://purl.org/dc/terms/", "dcterms:requires[1]/im:path"), "a.png");
    }
  }
}

TEST(MetadataTextTest, AWrapperLeftWithoutItsPacketIsFilledAgain) {
  // An editor that takes x:xmpmeta out of the document leaves the wrapper's instructions; the
  // next Save writes the packet there instead of adding a second wrapper.
  qmtest::TempDir dir;
  const std::string path = dir / "left.svg";
  const std::string before = "<svg xmlns=\"http://www.w3.org/2000/svg\"><metadata>";
  const std::string after = "</metadata><g/></svg>";
  qmtest::WriteFile(path, before + "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n  <?xpacket end=\"r\"?>" + after);
  // The first save fills the empty wrapper and the second replaces the packet inside it. Doing
  // both shows that neither step adds a wrapper of its own.
  for (const char* label : {"first", "second"}) Write(path, label, false);
  const std::string bytes = qmtest::ReadFile(path);
  size_t begins = 0;
  for (size_t at = bytes.find("<?xpacket begin"); at != std::string::npos; at = bytes.find("<?xpacket begin", at + 1))
    ++begins;
  // One opening instruction must remain. With the checks of the text before and after it, this
  // places the packet inside the original metadata element.
  EXPECT_EQ(begins, 1u) << bytes;
  EXPECT_EQ(bytes.substr(0, before.size()), before);
  EXPECT_EQ(bytes.substr(bytes.size() - after.size()), after);
  nsCOMPtr<nsIMetadataFile> handler = Opened(path, kMetadataOpenRead);
  nsCOMPtr<nsIMetadataXmpMeta> xmp;
  ASSERT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK);
  ASSERT_TRUE(xmp);
  EXPECT_EQ(Label(xmp), "second");
}

TEST(MetadataTextTest, FilesThatCannotTakeAPacketOrDoNotParse) {
  qmtest::TempDir dir;
  // An HTML fragment has no head to take a packet: refused, and the file stays.
  const std::string fragment = "<p>only a paragraph</p>";
  qmtest::WriteFile(dir / "fragment.html", fragment);
  nsCOMPtr<nsIMetadataFile> handler = Opened(dir / "fragment.html", kMetadataOpenUpdate);
  ASSERT_TRUE(handler);
  // Opening for update succeeds; the refusal comes from SetXmp, before anything is written.
  EXPECT_EQ(handler->SetXmp(NewXmp(kPacket)), NS_ERROR_NOT_IMPLEMENTED);
  // With no packet accepted there is nothing to write, so Save succeeds and the bytes on disk stay
  // the same.
  EXPECT_EQ(handler->Save(nullptr), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(dir / "fragment.html"), fragment);

  // XML that is not well-formed, or that would need a DTD's entities, does not open.
  for (const std::string& text : {std::string("<svg><g></svg>"), std::string("<!DOCTYPE s [<!ENTITY e SYSTEM "
                                                                            "\"file:///etc/passwd\">]><svg>&e;</svg>"),
                                 std::string("<svg>&undefined;</svg>")}) {
    qmtest::WriteFile(dir / "bad.svg", text);
    // A handler that is not yet opened is needed here, because the result of Open is what the
    // cases are about.
    nsCOMPtr<nsIMetadataFile> bad = Handler(dir / "bad.svg");
    nsresult rv = bad->Open(C(dir / "bad.svg"), kMetadataOpenRead);
    // The document with the external entity may either be refused or open without a packet. The
    // other two, a mismatched tag and an undefined entity, must be refused as corrupted.
    if (text.find("ENTITY") != std::string::npos && NS_SUCCEEDED(rv)) {
      // Parsed without substituting the entity: nothing of the outside file is read.
      nsCOMPtr<nsIMetadataXmpMeta> xmp;
      EXPECT_EQ(bad->GetXmp(getter_AddRefs(xmp)), NS_OK);
      EXPECT_FALSE(xmp);
    } else {
      EXPECT_EQ(rv, NS_ERROR_FILE_CORRUPTED) << text;
    }
  }

  // A packet that does not parse as XMP.
  qmtest::WriteFile(dir / "junk.xml", "<r><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/"
                                      "1999/02/22-rdf-syntax-ns#\"><rdf:li>no</rdf:li></rdf:RDF></x:xmpmeta></r>");
  // The document is well-formed XML, so it opens. The fault lies in the RDF, where rdf:li may not
  // stand directly under rdf:RDF, and it is reported when the packet is asked for.
  handler = Opened(dir / "junk.xml", kMetadataOpenRead);
  ASSERT_TRUE(handler);
  nsCOMPtr<nsIMetadataXmpMeta> xmp;
  EXPECT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_ERROR_FILE_CORRUPTED);
  EXPECT_FALSE(xmp);

  // Missing files, bad modes, a second Open.
  handler = Handler(dir / "none.svg");
  EXPECT_EQ(handler->Open(C(dir / "none.svg"), kMetadataOpenRead), NS_ERROR_FILE_NOT_FOUND);
  qmtest::WriteFile(dir / "ok.svg", "<svg/>");
  // The steps from here on share one handler. A refused mode leaves it unopened, so GetXmp answers
  // not initialised and a proper Open still succeeds; after that a further Open is refused.
  EXPECT_EQ(handler->Open(C(dir / "ok.svg"), 3), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(handler->Open(C(dir / "ok.svg"), kMetadataOpenRead), NS_OK);
  EXPECT_EQ(handler->Open(C(dir / "ok.svg"), kMetadataOpenRead), NS_ERROR_ALREADY_INITIALIZED);
}

TEST(MetadataTextTest, BlobsLiveInThePacketButGetXmpNeverShowsThem) {
  qmtest::TempDir dir;
  const std::string path = dir / "page.svg";
  qmtest::WriteFile(path, "<svg xmlns=\"http://www.w3.org/2000/svg\"><metadata>" + kPacket + "</metadata></svg>");
  {
    // This block ends the writing handler's life before the file is opened again, so the checks
    // below see what was saved and not what it held in memory.
    nsCOMPtr<nsIMetadataFile> handler = Opened(path, kMetadataOpenUpdate);
    nsCOMPtr<nsIMetadataFileBlobs> blobs = do_QueryInterface(handler);
    ASSERT_TRUE(blobs);
    bool supported = false;
    ASSERT_EQ(blobs->GetBlobsSupported(&supported), NS_OK);
    EXPECT_TRUE(supported);
    nsCOMPtr<nsIMutableArray> list = do_CreateInstance("@talvo/array;1");
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string at once. The eight bytes also include one that is not valid UTF-8 and several with a
    // meaning in XML, so they test the encoding inside the packet.
    const std::string binary("\x00\x01\xFF{}<&>", 8);
    // The second entry has no data at all; it must still count as a blob when the list is read
    // back.
    for (const auto& [id, data] : {std::pair<std::string, std::string>{"thumb", binary}, {"empty", ""}}) {
      nsCOMPtr<nsIMetadataBlob> blob = do_CreateInstance(NS_METADATABLOB_CONTRACTID);
      blob->SetId(NS_ConvertUTF8toUTF16(id.c_str()));
      blob->SetData(C(data));
      list->AppendElement(blob, false);
    }
    // As with SetXmp, the list reaches the file only with the Save that follows. No SetXmp is
    // called here, so the existing packet has to be carried along.
    ASSERT_EQ(blobs->SetBlobs(list), NS_OK);
    ASSERT_EQ(handler->Save(nullptr), NS_OK);
  }
  nsCOMPtr<nsIMetadataFile> handler = Opened(path, kMetadataOpenRead);
  nsCOMPtr<nsIMetadataXmpMeta> xmp;
  ASSERT_EQ(handler->GetXmp(getter_AddRefs(xmp)), NS_OK);
  EXPECT_EQ(Label(xmp), "original") << "the packet itself is kept";
  // The blobs are stored in the packet, but the object handed to callers must not reveal them, or
  // a caller that edits and saves it would treat them as ordinary properties.
  EXPECT_EQ(Serialize(xmp, kXmpSerialOmitPacketWrapper).find("blobs"), std::string::npos);
  nsCOMPtr<nsIMetadataFileBlobs> blobs = do_QueryInterface(handler);
  nsCOMPtr<nsIArray> list;
  ASSERT_EQ(blobs->GetBlobs(getter_AddRefs(list)), NS_OK);
  uint32_t length = 0;
  list->GetLength(&length);
  ASSERT_EQ(length, 2u);
  nsCOMPtr<nsIMetadataBlob> first;
  // The blobs come back in the order they were set, so item 0 is "thumb" with the binary data.
  ASSERT_EQ(list->QueryElementAt(0, NS_GET_IID(nsIMetadataBlob), getter_AddRefs(first)), NS_OK);
  nsCString data;
  first->GetData(data);
  EXPECT_EQ(Str(data), std::string("\x00\x01\xFF{}<&>", 8));
  nsCOMPtr<nsIArray> ids;
  ASSERT_EQ(blobs->GetBlobIdArray(getter_AddRefs(ids)), NS_OK);
  ids->GetLength(&length);
  EXPECT_EQ(length, 2u);

  // Two blobs of one id are refused.
  handler = Opened(path, kMetadataOpenUpdate);
  blobs = do_QueryInterface(handler);
  nsCOMPtr<nsIMutableArray> twice = do_CreateInstance("@talvo/array;1");
  // Appending one object twice gives two entries with the same id. The blob came from the earlier
  // handler and stays valid because first holds a reference to it.
  twice->AppendElement(first, false);
  twice->AppendElement(first, false);
  EXPECT_EQ(blobs->SetBlobs(twice), NS_ERROR_INVALID_ARG);
}

}  // namespace
