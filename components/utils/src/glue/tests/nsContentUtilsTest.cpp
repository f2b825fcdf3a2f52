// XML DOM helpers: searches, text values, building, serializing (checked by xmllint and Python) and loading from channels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsContentUtils.h"
#include "nsDOMCID.h"
#include "nsIChannel.h"
#include "nsIDOMComment.h"
#include "nsIDOMNamedNodeMap.h"
#include "nsIDocument.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIRequestObserver.h"
#include "nsLogCapture.h"
#include "nsThreadUtils.h"

namespace {

// Checks helpers for reading, searching, building, serializing and loading XML DOM documents. Most
// loads go through ParseText, which writes a temporary file, opens it with FileChannel and hands
// the channel to ParseXMLDocument. The fixture class keeps one such document and its root for the
// search and text tests, while the standalone tests build or load documents of their own. S and U8
// convert between UTF-8 and UTF-16, so expectations can stand as plain byte strings. Refused calls
// are checked by result code and by the log line they write, and serialized output is also read
// back by outside tools.
nsString S(const char* aUTF8) { return NS_ConvertUTF8toUTF16(aUTF8); }

// Copies by explicit length, so a null character inside the text would not cut the result short.
std::string U8(const nsAString& aText) {
  NS_ConvertUTF16toUTF8 utf8(aText);
  return std::string(utf8.BeginReading(), utf8.Length());
}

// One document with what the searches and text readers must tell apart: a comment, namespaced
// and plain children of names that differ only in case, mixed text with CDATA, a blank text
// node, and names outside the Basic Multilingual Plane and with characters whose full case
// folding is longer than themselves.
const char kFixture[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<root xmlns:p=\"urn:test:p\" id=\" spaced \">\n"
    "  <!-- note -->\n"
    "  <p:b>namespaced</p:b>\n"
    "  <B>upper</B>\n"
    "  <b>plain</b>\n"
    "  <mixed> x <![CDATA[ y ]]> z <child>inner</child></mixed>\n"
    "  <blank>\t \n<![CDATA[c]]></blank>\n"
    "  <\xF0\x90\x90\x80>deseret capital</\xF0\x90\x90\x80>\n"
    "  <stra\xC3\x9F" "e>sharp s</stra\xC3\x9F" "e>\n"
    "</root>\n";

const char kParserErrorNS[] = NS_PARSERERROR_NAMESPACE;

// Returns null, with a test failure already recorded, when the service is missing. EXPECT is used
// because gtest's ASSERT macros need a function that returns void. Opening the channel does not
// need the file to exist; that shows when the channel is read.
nsCOMPtr<nsIChannel> FileChannel(const std::string& aPath) {
  nsCOMPtr<nsIIOService> io = do_GetService("@talvo/network/io-service;1");
  EXPECT_TRUE(io);
  nsCOMPtr<nsIChannel> channel;
  if (io) {
    std::string spec = "file://" + aPath;
    EXPECT_EQ(io->NewChannel(nsDependentCString(spec.c_str()), nullptr, nullptr, getter_AddRefs(channel)), NS_OK);
  }
  return channel;
}

// The document that ParseXMLDocument (without observer) makes of aText.
nsCOMPtr<nsIDOMDocument> ParseText(const std::string& aText, const qmtest::TempDir& aDir, const char* aName) {
  qmtest::WriteFile(aDir / aName, aText);
  nsCOMPtr<nsIChannel> channel = FileChannel(aDir / aName);
  nsCOMPtr<nsIDOMDocument> document;
  if (channel) {
    // Text that is not well-formed is expected to give NS_OK as well: the refusal shows as a
    // document whose root is "parsererror", so callers have to look at the root.
    EXPECT_EQ(ParseXMLDocument(channel, getter_AddRefs(document)), NS_OK);
  }
  return document;
}

// A null document and a document without a root both give null, so callers can chain this with
// LocalName and need no checks of their own.
nsCOMPtr<nsIDOMElement> Root(nsIDOMDocument* aDocument) {
  nsCOMPtr<nsIDOMElement> root;
  if (aDocument) aDocument->GetDocumentElement(getter_AddRefs(root));
  return root;
}

// Gives "" for a null node. The expected name of text and comment nodes is "" too, so an empty
// result alone does not prove that nothing was found.
std::string LocalName(nsIDOMNode* aNode) {
  nsString name;
  if (aNode) aNode->GetLocalName(name);
  return U8(name);
}

// A null node and a node without a namespace both give "".
std::string NamespaceOf(nsIDOMNode* aNode) {
  nsString ns;
  if (aNode) aNode->GetNamespaceURI(ns);
  return U8(ns);
}

// Reads in blocks until the stream reports zero bytes, which marks its end. A failing read ends
// the loop in the same way, so an error shows up as missing bytes and not as a failure recorded
// here.
std::string ReadAll(nsIInputStream* aStream) {
  std::string bytes;
  char buffer[1024];
  // Bounds the loop at 100000 reads of at most 1024 bytes, about 100 MB, so a stream that keeps
  // delivering cannot hang the test.
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t read = 0;
    if (NS_FAILED(aStream->Read(buffer, sizeof(buffer), &read)) || read == 0) break;
    // A read may return fewer bytes than the buffer holds, so just the count it reported is
    // appended.
    bytes.append(buffer, read);
  }
  return bytes;
}

// gtest makes a new object of this class for each test, so a test that changed the tree would not
// disturb the next one.
class nsContentUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDocument = ParseText(kFixture, mDir, "fixture.xml");
    mRoot = Root(mDocument);
    // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use mRoot
    // without checking it.
    ASSERT_TRUE(mRoot);
    // A typing error in kFixture would still parse to a document, but with the root "parsererror";
    // this stops the test here and not at some puzzling search failure later.
    ASSERT_EQ(LocalName(mRoot), "root");
  }

  // Exact search among the children of the root. It returns null when nothing matches, since a
  // miss is NS_OK and records no failure; callers assert on the pointer where they depend on it.
  nsCOMPtr<nsIDOMElement> Child(const char* aNamespaceURI, const char* aLocalName) {
    nsCOMPtr<nsIDOMElement> found;
    EXPECT_EQ(GetFirstChildElementByName(mRoot, getter_AddRefs(found), S(aNamespaceURI), S(aLocalName)), NS_OK);
    return found;
  }

  // Declared first and so destroyed last, after the document and the root have been released.
  qmtest::TempDir mDir;
  nsCOMPtr<nsIDOMDocument> mDocument;
  nsCOMPtr<nsIDOMElement> mRoot;
};

TEST(nsContentUtilsStandaloneTest, CreateXMLDocumentIsEmpty) {
  nsCOMPtr<nsIDOMDocument> document;
  ASSERT_EQ(CreateXMLDocument(getter_AddRefs(document)), NS_OK);
  ASSERT_TRUE(document);
  // Starts as true so that a call which leaves the flag untouched fails the test.
  bool hasChildren = true;
  EXPECT_EQ(document->HasChildNodes(&hasChildren), NS_OK);
  EXPECT_FALSE(hasChildren);
  EXPECT_FALSE(Root(document));
}

// The children named b or B differ in their text, so the text of the element found tells which one
// the search chose. Document order matters: p:b comes first, then B, then b.
TEST_F(nsContentUtilsTest, ElementSearchesByNameExactAndCaseInsensitive) {
  struct Case {
    bool caseInsensitive;
    const char* namespaceURI;
    const char* localName;
    const char* expectedText;  // text of the element found; null: none
  } cases[] = {
      // An empty namespace matches only elements without one when compared exactly...
      {false, "", "b", "plain"},
      {false, "urn:test:p", "b", "namespaced"},
      {false, "", "B", "upper"},
      {false, "urn:other", "b", nullptr},
      // ...and every namespace without regard to case, so the first b-or-B wins.
      {true, "", "b", "namespaced"},
      {true, "", "B", "namespaced"},
      {true, "URN:TEST:P", "B", "namespaced"},
      {true, "urn:other", "b", nullptr},
      // U+10400 and U+10428 are one code point each (a surrogate pair) and fold together.
      {false, "", "\xF0\x90\x90\xA8", nullptr},
      {true, "", "\xF0\x90\x90\xA8", "deseret capital"},
      // Full case folding makes "STRASSE" of the 6-unit name; names of unequal length never
      // match, so it finds nothing. U+1E9E folds to U+00DF one for one and does match.
      {true, "", "STRASSE", nullptr},
      {true, "", "STRA\xE1\xBA\x9E" "E", "sharp s"},
      {false, "", "STRA\xE1\xBA\x9E" "E", nullptr},
      {false, "", "stra\xC3\x9F" "e", "sharp s"},
      {true, "", "", nullptr},
  };
  for (const Case& c : cases) {
    // The rows share the same assertion lines, so the trace is what names the row that failed.
    SCOPED_TRACE(std::string(c.caseInsensitive ? "CI " : "exact ") + c.namespaceURI + " " + c.localName);
    nsCOMPtr<nsIDOMElement> found = mRoot;  // replaced by the search, found or not
    nsresult rv = c.caseInsensitive
                      ? GetFirstChildElementByNameCI(mRoot, getter_AddRefs(found), S(c.namespaceURI), S(c.localName))
                      : GetFirstChildElementByName(mRoot, getter_AddRefs(found), S(c.namespaceURI), S(c.localName));
    EXPECT_EQ(rv, NS_OK);
    // A search without a match succeeds with a null result; the result code was already required
    // to be NS_OK above.
    if (!c.expectedText) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    nsString text;
    EXPECT_EQ(GetElementTextValue(found, text, true), NS_OK);
    EXPECT_EQ(U8(text), c.expectedText);
  }
}

// Walks through siblings in the order p:b, B, b. From p:b, the exact search passes over B and
// finds "plain", while the search without regard to case stops at B and finds "upper".
TEST_F(nsContentUtilsTest, NextElementSearchesOnlyFollowingSiblings) {
  nsCOMPtr<nsIDOMElement> namespaced = Child("urn:test:p", "b");
  ASSERT_TRUE(namespaced);
  nsCOMPtr<nsIDOMElement> next;
  // The fixture holds a single b in this namespace, and it is the starting point, so the right
  // answer is null.
  EXPECT_EQ(GetNextElementByName(namespaced, getter_AddRefs(next), S("urn:test:p"), S("b")), NS_OK);
  EXPECT_FALSE(next) << "the starting node itself is never an answer";
  EXPECT_EQ(GetNextElementByName(namespaced, getter_AddRefs(next), S(""), S("b")), NS_OK);
  ASSERT_TRUE(next);
  nsString text;
  GetElementTextValue(next, text, false);
  EXPECT_EQ(U8(text), "plain");
  // Case-insensitive from the namespaced b: B comes first.
  EXPECT_EQ(GetNextElementByNameCI(namespaced, getter_AddRefs(next), S(""), S("b")), NS_OK);
  ASSERT_TRUE(next);
  GetElementTextValue(next, text, false);
  EXPECT_EQ(U8(text), "upper");
}

// A node matches when its type is typeA or typeB; zero fills an unused place and matches nothing,
// as the last row shows. The XML declaration is not a processing instruction in the DOM, so that
// search comes back empty. The text row finds the line break and indentation in front of the
// comment.
TEST_F(nsContentUtilsTest, NodeSearchesByType) {
  struct Case {
    uint16_t typeA, typeB;
    uint16_t expectedType;  // 0: nothing found
    const char* expectedLocalName;
  } cases[] = {
      {nsIDOMNode::ELEMENT_NODE, 0, nsIDOMNode::ELEMENT_NODE, "b"},
      {nsIDOMNode::COMMENT_NODE, 0, nsIDOMNode::COMMENT_NODE, ""},
      {nsIDOMNode::TEXT_NODE, nsIDOMNode::CDATA_SECTION_NODE, nsIDOMNode::TEXT_NODE, ""},
      {nsIDOMNode::PROCESSING_INSTRUCTION_NODE, 0, 0, ""},
      {0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.typeA) + "/" + std::to_string(c.typeB));
    nsCOMPtr<nsIDOMNode> found;
    EXPECT_EQ(GetFirstChildNodeByType(mRoot, getter_AddRefs(found), c.typeA, c.typeB), NS_OK);
    if (!c.expectedType) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    uint16_t type = 0;
    found->GetNodeType(&type);
    EXPECT_EQ(type, c.expectedType);
    // The local name comes without its prefix, so p:b gives "b". Text and comment nodes give "".
    EXPECT_EQ(LocalName(found), c.expectedLocalName);
  }
  // Only the mixed element's CDATA section follows its first text node among types 4.
  nsCOMPtr<nsIDOMElement> mixed = Child("", "mixed");
  // The children of the mixed element are text " x ", CDATA " y ", text " z " and then the child
  // element.
  nsCOMPtr<nsIDOMNode> first, cdata;
  ASSERT_EQ(GetFirstChildNodeByType(mixed, getter_AddRefs(first), nsIDOMNode::TEXT_NODE, 0), NS_OK);
  ASSERT_EQ(GetNextNodeByType(first, getter_AddRefs(cdata), nsIDOMNode::CDATA_SECTION_NODE, 0), NS_OK);
  ASSERT_TRUE(cdata);
  nsString text;
  cdata->GetTextContent(text);
  EXPECT_EQ(U8(text), " y ");
}

// Pieces are joined in document order and trimmed one by one. In the mixed element, trimming gives
// "x" + " y " + "z", that is "x y z", where both blanks come from the CDATA section. Untrimmed, "
// x " + " y " + " z " gives two blanks at each join. The text inside the nested child is left out.
// In the blank element the text node trims to nothing and "c" remains.
TEST_F(nsContentUtilsTest, TextValuesTrimEachTextNodeButNotCDATA) {
  nsCOMPtr<nsIDOMElement> mixed = Child("", "mixed");
  nsCOMPtr<nsIDOMElement> blank = Child("", "blank");
  ASSERT_TRUE(mixed && blank);
  struct Case {
    nsIDOMElement* element;
    bool trim;
    const char* expected;
  } cases[] = {
      {mixed, true, "x y z"},
      {mixed, false, " x  y  z "},
      {blank, true, "c"},
      {blank, false, "\t \nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Both strings start with old content, so a helper that appended to its output and did not
    // replace it would fail.
    nsString byElement(u"stale"), byNode(u"stale");
    EXPECT_EQ(GetElementTextValue(c.element, byElement, c.trim), NS_OK);
    EXPECT_EQ(U8(byElement), c.expected);
    EXPECT_EQ(GetNodeTextValue(c.element, byNode, c.trim), NS_OK);
    EXPECT_EQ(U8(byNode), c.expected);
  }

  // Attributes keep their blanks; comments have no text value.
  nsCOMPtr<nsIDOMNamedNodeMap> attributes;
  ASSERT_EQ(mRoot->GetAttributes(getter_AddRefs(attributes)), NS_OK);
  nsCOMPtr<nsIDOMNode> id;
  ASSERT_EQ(attributes->GetNamedItem(S("id"), getter_AddRefs(id)), NS_OK);
  nsString value;
  // Trimming is asked for here on purpose: the blanks of the attribute value must survive it.
  EXPECT_EQ(GetNodeTextValue(id, value, true), NS_OK);
  EXPECT_EQ(U8(value), " spaced ");

  nsCOMPtr<nsIDOMNode> comment;
  ASSERT_EQ(GetFirstChildNodeByType(mRoot, getter_AddRefs(comment), nsIDOMNode::COMMENT_NODE, 0), NS_OK);
  // Created just before the refused call, so the count covers messages written from here on.
  nsLogCapture capture;
  EXPECT_EQ(GetNodeTextValue(comment, value, false), NS_ERROR_FAILURE);
  EXPECT_EQ(capture.Count("NS_ENSURE_SUCCESS(rv, rv) failed"), 1u);
  // The string still held " spaced " from the attribute, so this proves that a failing call clears
  // its output.
  EXPECT_TRUE(value.IsEmpty());
}

// Each row passes a null where it is not allowed and expects both the error code and the exact
// text of the failed condition. Rewording or splitting a precondition in the helpers therefore
// breaks this test.
TEST(nsContentUtilsStandaloneTest, NullArgumentsAreRefusedWithTheirCondition) {
  nsCOMPtr<nsIDOMDocument> document;
  ASSERT_EQ(CreateXMLDocument(getter_AddRefs(document)), NS_OK);
  nsCOMPtr<nsIDOMElement> element;
  // A null parent is allowed and leaves the new element outside the tree, so the third row of the
  // table is refused for its null output pointer and not for its parent.
  ASSERT_EQ(CreateAndAddElement(document, nullptr, S("e"), getter_AddRefs(element)), NS_OK);
  nsCOMPtr<nsIDOMElement> out;
  nsString text;
  uint64_t length = 0;
  nsCOMPtr<nsIInputStream> stream;
  struct Case {
    const char* condition;
    // The lambdas capture by reference and run in the loop below, so the variables they name must
    // outlive the table.
    std::function<nsresult()> call;
  } cases[] = {
      {"aDocument && aElement", [&] { return AddTextToNode(nullptr, element, S("t")); }},
      {"aDocument && aElement", [&] { return AddCDATATextToNode(document, nullptr, S("t")); }},
      {"aDocument && aElement", [&] { return CreateAndAddElement(document, nullptr, S("e"), nullptr); }},
      {"aDocument && aElement", [&] { return CreateAndAddElementNS(nullptr, nullptr, S("urn:x"), S("e"), getter_AddRefs(out)); }},
      {"aParent && aFirst", [&] { return GetFirstChildElementByName(nullptr, getter_AddRefs(out), S(""), S("e")); }},
      {"aParent && aFirst", [&] { return GetFirstChildElementByNameCI(element, nullptr, S(""), S("e")); }},
      {"aNext", [&] { return GetNextElementByName(element, nullptr, S(""), S("e")); }},
      {"aNext", [&] { return GetNextElementByNameCI(element, nullptr, S(""), S("e")); }},
      {"aElement", [&] { return GetElementTextValue(nullptr, text, true); }},
      {"aNode", [&] { return GetNodeTextValue(nullptr, text, true); }},
      {"aNode && aStream", [&] { return SerializeToStream(document, nullptr, -1); }},
      {"aNode && aLength && aStream", [&] { return SerializeAndGetStream(document, &length, nullptr, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    // A fresh capture for each row keeps the count of one tied to that row's call.
    nsLogCapture capture;
    EXPECT_EQ(c.call(), NS_ERROR_INVALID_ARG);
    EXPECT_EQ(capture.Count(std::string("bad precond : '") + c.condition + "'"), 1u);
  }
  bool hasChildren = true;
  // The first row was given this element to add text to, with a null document; a helper that
  // worked before checking would have left a child behind.
  element->HasChildNodes(&hasChildren);
  EXPECT_FALSE(hasChildren) << "a refused call must not touch the tree";
}

TEST(nsContentUtilsStandaloneTest, BuiltDocumentSerializesForOutsideReaders) {
  QM_REQUIRE_PROGRAM("xmllint");
  nsCOMPtr<nsIDOMDocument> document;
  ASSERT_EQ(CreateXMLDocument(getter_AddRefs(document)), NS_OK);
  nsCOMPtr<nsIDOMElement> root, item, plain, loose;
  // The document is passed twice: once as the maker of the element and once as the parent it is
  // added to.
  ASSERT_EQ(CreateAndAddElementNS(document, document, S("urn:test:root"), S("root"), getter_AddRefs(root)), NS_OK);
  // No xmlns attribute is set by hand. The prefix and the namespace belong to the element, and the
  // serializer has to write the declaration.
  ASSERT_EQ(CreateAndAddElementNS(document, root, S("urn:test:p"), S("p:item"), getter_AddRefs(item)), NS_OK);
  // The ampersand goes in raw; escaping it is the serializer's work and shows as "&amp;" in the
  // canonical form below.
  ASSERT_EQ(AddTextToNode(document, item, S("caf\xC3\xA9 & co")), NS_OK);
  ASSERT_EQ(CreateAndAddElement(document, root, S("plain"), getter_AddRefs(plain)), NS_OK);
  ASSERT_EQ(AddCDATATextToNode(document, plain, S("<raw>")), NS_OK);
  ASSERT_EQ(AddTextToNode(document, plain, S(" tail")), NS_OK);
  // An element made without a parent is in no tree.
  ASSERT_EQ(CreateAndAddElement(document, nullptr, S("loose"), getter_AddRefs(loose)), NS_OK);
  nsCOMPtr<nsIDOMNode> parent;
  loose->GetParentNode(getter_AddRefs(parent));
  EXPECT_FALSE(parent);

  uint64_t length = 0;
  nsCOMPtr<nsIInputStream> stream;
  ASSERT_EQ(SerializeAndGetStream(document, &length, getter_AddRefs(stream), nsIDocument::kStandaloneYes), NS_OK);
  std::string bytes = ReadAll(stream);
  // The length counts encoded bytes, not characters: the accented letter in the text takes two in
  // UTF-8.
  EXPECT_EQ(length, bytes.size());
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u) << bytes;
  nsCOMPtr<nsIDocument> internal = do_QueryInterface(document);
  nsString version, encoding, standalone;
  // The document itself must report the same declaration that was written to the stream.
  ASSERT_EQ(internal->GetXMLDeclaration(version, encoding, standalone), NS_OK);
  EXPECT_EQ(U8(version), "1.0");
  EXPECT_EQ(U8(encoding), "UTF-8");
  EXPECT_EQ(U8(standalone), "yes");

  qmtest::TempDir dir;
  std::string path = dir / "built.xml";
  qmtest::WriteFile(path, bytes);
  qmtest::CommandResult lint = qmtest::RunCommand({"xmllint", "--noout", path});
  EXPECT_EQ(lint.exitCode, 0) << lint.err << bytes;
  // Canonical form: namespace declarations where they are first needed (the plain child must
  // leave the default namespace), the text escaped, the CDATA section as escaped text.
  qmtest::CommandResult canonical = qmtest::RunCommand({"xmllint", "--c14n", path});
  EXPECT_EQ(canonical.exitCode, 0) << canonical.err;
  // The CDATA section and the text node after it run together here as "&lt;raw&gt; tail", because
  // canonical XML has no CDATA sections.
  EXPECT_EQ(canonical.out,
            "<root xmlns=\"urn:test:root\"><p:item xmlns:p=\"urn:test:p\">caf\xC3\xA9 &amp; co</p:item>"
            "<plain xmlns=\"\">&lt;raw&gt; tail</plain></root>")
      << bytes;
  // Asked for only now, so the xmllint checks above have run before Python is needed.
  QM_REQUIRE_PROGRAM("/usr/bin/python3");
  qmtest::CommandResult tags = qmtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import sys, xml.etree.ElementTree as E\n"
       "print(' '.join(e.tag for e in E.parse(sys.argv[1]).getroot().iter()))",
       path});
  EXPECT_EQ(tags.exitCode, 0) << tags.err;
  // ElementTree writes a name as {namespace}local, so the bare "plain" proves that this element is
  // in no namespace. iter() goes in document order.
  EXPECT_EQ(tags.out, "{urn:test:root}root {urn:test:p}item plain\n");
}

// Watches a load: what the document held when the observer heard the start and the stop.
class nsLoadObserver final : public nsIRequestObserver {
 public:
  NS_DECL_ISUPPORTS
  explicit nsLoadObserver(nsIDOMDocument** aDocument) : mDocument(aDocument) {}
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports* aContext) override {
    ++mStarts;
    // The load is expected to hand the document on as its context. Comparing nsISupports pointers
    // tests that it is the same object.
    mContextWasDocument = aContext && aContext == static_cast<nsISupports*>(*mDocument);
    mRootAtStart = LocalName(Root(*mDocument));
    return NS_ERROR_ABORT;  // ignored: the load goes on
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    ++mStops;
    mStatus = aStatus;
    nsCOMPtr<nsIDOMElement> root = Root(*mDocument);
    mRootAtStop = LocalName(root);
    mRootNamespaceAtStop = NamespaceOf(root);
    return NS_OK;
  }

  // Points at the test's own variable, because the observer has to exist before the call that
  // creates the document. The variable must outlive the load, since both callbacks read through
  // it; it owns no reference.
  nsIDOMDocument** mDocument;
  int mStarts = 0;
  int mStops = 0;
  bool mContextWasDocument = false;
  // Starts as an error so that a stop that was not delivered cannot pass for a success.
  nsresult mStatus = NS_ERROR_UNEXPECTED;
  std::string mRootAtStart, mRootAtStop, mRootNamespaceAtStop;

 private:
  // Private because the object is reference counted: it is deleted through Release and cannot be
  // put on the stack.
  ~nsLoadObserver() = default;
};
NS_IMPL_ISUPPORTS(nsLoadObserver, nsIRequestObserver)

TEST(nsContentUtilsStandaloneTest, ParseWithObserverReturnsAtOnceAndObserverStopsLast) {
  qmtest::TempDir dir;
  struct Case {
    const char* text;
    const char* rootAtStop;
    const char* namespaceAtStop;
  } cases[] = {
      {"<r><a/>text</r>", "r", ""},
      // Not well-formed only at its end: the parser turns it into the error document when it
      // finishes, so an observer that saw root "r" would have heard the stop too early.
      {"<r><a/>text", "parsererror", kParserErrorNS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    qmtest::WriteFile(dir / "load.xml", c.text);
    nsCOMPtr<nsIChannel> channel = FileChannel(dir / "load.xml");
    ASSERT_TRUE(channel);
    // Stays null until ParseXMLDocument has returned. Root accepts null, so a callback that came
    // too early would record empty names and a false context flag, and would not crash.
    nsIDOMDocument* raw = nullptr;
    // This reference keeps the observer alive after the load has dropped its own, so the results
    // can be read below.
    RefPtr<nsLoadObserver> observer = new nsLoadObserver(&raw);
    nsCOMPtr<nsIDOMDocument> document;
    ASSERT_EQ(ParseXMLDocument(channel, getter_AddRefs(document), observer), NS_OK);
    raw = document;
    ASSERT_TRUE(document);
    EXPECT_EQ(observer->mStarts, 0) << "no data may have arrived yet";
    EXPECT_FALSE(Root(document));
    // Callbacks arrive as events on this thread, so nothing is delivered until the loop is run
    // here.
    NS_SpinEventLoopUntil([&] { return observer->mStops > 0; });
    EXPECT_EQ(observer->mStarts, 1);
    EXPECT_EQ(observer->mStops, 1);
    EXPECT_TRUE(observer->mContextWasDocument);
    EXPECT_EQ(observer->mRootAtStart, "");
    // The status tells how the transfer went, so it is NS_OK for the malformed text too; the parse
    // error shows in the document's root.
    EXPECT_EQ(observer->mStatus, NS_OK);
    EXPECT_EQ(observer->mRootAtStop, c.rootAtStop);
    EXPECT_EQ(observer->mRootNamespaceAtStop, c.namespaceAtStop);
  }
}

TEST(nsContentUtilsStandaloneTest, ParseRefusesExternalEntitiesAndEntityExpansion) {
  qmtest::TempDir dir;
  std::string secret = dir / "secret.txt";
  // The file really exists, so a parser that followed the reference would bring in its text, and a
  // refusal cannot be put down to a missing file.
  qmtest::WriteFile(secret, "TOPSECRET");
  qmtest::WriteFile(dir / "secret.dtd", "<!ENTITY leak \"TOPSECRET\">");
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
  // Each entity holds ten references to the one before it, so l9 would expand to 10^9 copies of
  // "lol", about 3 GB of text.
  for (int i = 1; i < 10; ++i) {
    std::string previous = "&l" + std::to_string(i - 1) + ";";
    std::string ten;
    for (int k = 0; k < 10; ++k) ten += previous;
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + ten + "\">\n";
  }
  laughs += "]>\n<r>&l9;</r>\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"external entity",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]>\n<r>&xxe;</r>\n"},
      {"external DTD", "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"file://" + dir / "secret.dtd" + "\">\n<r>&leak;</r>\n"},
      {"entity expansion", laughs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsIDOMDocument> document = ParseText(c.text, dir, "hostile.xml");
    nsCOMPtr<nsIDOMElement> root = Root(document);
    // A refused text still yields a document, so a null root here would mean that the load itself
    // failed.
    ASSERT_TRUE(root);
    EXPECT_EQ(LocalName(root), "parsererror");
    EXPECT_EQ(NamespaceOf(root), kParserErrorNS);
    uint64_t length = 0;
    nsCOMPtr<nsIInputStream> stream;
    ASSERT_EQ(SerializeAndGetStream(document, &length, getter_AddRefs(stream), -1), NS_OK);
    std::string bytes = ReadAll(stream);
    EXPECT_EQ(bytes.find("TOPSECRET"), std::string::npos);
    // A single "lol" may stand in quoted source text, as the declaration of l0 contains it; two in
    // a row can come only from expansion.
    EXPECT_EQ(bytes.find("lollol"), std::string::npos);
  }
}

TEST(nsContentUtilsStandaloneTest, ParseWithoutObserverFailsWithTheChannelsStatus) {
  qmtest::TempDir dir;
  // Making a channel for a file that does not exist succeeds; the error appears when
  // ParseXMLDocument reads from it.
  nsCOMPtr<nsIChannel> channel = FileChannel(dir / "missing.xml");
  ASSERT_TRUE(channel);
  nsCOMPtr<nsIDOMDocument> document;
  nsLogCapture capture;
  EXPECT_EQ(ParseXMLDocument(channel, getter_AddRefs(document)), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(document);
  // Pins the message to one, so the failure is logged at a single check with that wording.
  EXPECT_EQ(capture.Count("NS_ENSURE_SUCCESS(status, status) failed"), 1u);
}

}  // namespace
