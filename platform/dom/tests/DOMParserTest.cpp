// The DOM parser and the document's stream listener: trees, declarations, refusals, chunking.
#include <gtest/gtest.h>

#include "DOMTestUtils.h"
#include "nsIDocument.h"
#include "nsIStreamListener.h"

using namespace domtest;

namespace {

const char* kParserErrorNS = "urn:talvo:xml:parsererror";

std::string ReadFixture(const char* aName) { return qmtest::ReadFile(FixturePath(aName)); }

// A compact outline of a tree: every node with its type, names, value and attributes.
std::string Outline(nsIDOMNode* aNode) {
  std::string out;
  uint16_t type = 0;
  aNode->GetNodeType(&type);
  nsString name, value;
  aNode->GetNodeName(name);
  aNode->GetNodeValue(value);
  out += std::to_string(type) + "{" + NamespaceOf(aNode) + "}" + U8(name);
  if (!value.IsVoid()) out += "=" + U8(value);
  nsCOMPtr<nsIDOMElement> element = do_QueryInterface(aNode);
  if (element) {
    nsCOMPtr<nsIDOMNamedNodeMap> attrs;
    element->GetAttributes(getter_AddRefs(attrs));
    uint32_t n = 0;
    attrs->GetLength(&n);
    for (uint32_t i = 0; i < n; ++i) {
      nsCOMPtr<nsIDOMNode> attr;
      attrs->Item(i, getter_AddRefs(attr));
      nsString attrName, attrValue;
      attr->GetNodeName(attrName);
      attr->GetNodeValue(attrValue);
      out += " @{" + NamespaceOf(attr) + "}" + U8(attrName) + "=" + U8(attrValue);
    }
  }
  out += "(";
  nsCOMPtr<nsIDOMNode> child;
  aNode->GetFirstChild(getter_AddRefs(child));
  while (child) {
    out += Outline(child);
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }
  return out + ")";
}

bool IsParserError(nsIDOMDocument* aDoc, std::string* aText = nullptr) {
  nsCOMPtr<nsIDOMElement> root = Root(aDoc);
  if (aText) *aText = TextOf(root);
  return LocalName(root) == "parsererror" && NamespaceOf(root) == kParserErrorNS;
}

// Feeds aText to a fresh document's load listener in pieces of aChunk bytes.
nsCOMPtr<nsIDOMDocument> LoadInChunks(const std::string& aText, uint32_t aChunk, nsresult aStatus = NS_OK) {
  nsCOMPtr<nsIDOMDocument> doc = do_CreateInstance(NS_XMLDOCUMENT_CONTRACTID);
  nsCOMPtr<nsIDocument> internal = do_QueryInterface(doc);
  nsCOMPtr<nsIStreamListener> listener;
  EXPECT_EQ(internal->StartDocumentLoad("loadAsData", nullptr, nullptr, nullptr, true, nullptr,
                                        getter_AddRefs(listener)),
            NS_OK);
  EXPECT_EQ(listener->OnStartRequest(nullptr, nullptr), NS_OK);
  uint64_t offset = 0;
  for (size_t at = 0; at < aText.size(); at += aChunk) {
    std::string piece = aText.substr(at, aChunk);
    RefPtr<ChunkedInputStream> stream = new ChunkedInputStream(piece, 1 + uint32_t(at % 3));
    EXPECT_EQ(listener->OnDataAvailable(nullptr, nullptr, stream, offset, uint32_t(piece.size())), NS_OK);
    offset += piece.size();
  }
  EXPECT_EQ(listener->OnStopRequest(nullptr, nullptr, aStatus), NS_OK);
  return doc;
}

}  // namespace

TEST(DOMParser, FixtureTreeAndDeclaration) {
  std::string text = ReadFixture("mixed.xml");
  ASSERT_FALSE(text.empty());
  nsCOMPtr<nsIDOMDocument> doc = Parse(text);
  ASSERT_TRUE(doc);
  ASSERT_FALSE(IsParserError(doc));
  nsCOMPtr<nsIDOMElement> root = Root(doc);
  EXPECT_EQ(LocalName(root), "catalog");
  EXPECT_EQ(NamespaceOf(root), "urn:example:catalog");

  // The comment before the root is kept as a child of the document.
  nsCOMPtr<nsIDOMNode> first;
  doc->GetFirstChild(getter_AddRefs(first));
  uint16_t type = 0;
  first->GetNodeType(&type);
  EXPECT_EQ(type, nsIDOMNode::COMMENT_NODE);

  nsCOMPtr<nsIDOMNodeList> titles;
  root->GetElementsByTagNameNS(S("http://purl.org/dc/elements/1.1/"), S("title"), getter_AddRefs(titles));
  nsCOMPtr<nsIDOMNode> title;
  titles->Item(0, getter_AddRefs(title));
  EXPECT_EQ(TextOf(title), "Tom & Jerry <3");
  nsCOMPtr<nsIDOMElement> titleElement = do_QueryInterface(title);
  nsString lang;
  titleElement->GetAttributeNS(S("http://www.w3.org/XML/1998/namespace"), S("lang"), lang);
  EXPECT_EQ(U8(lang), "en");

  nsCOMPtr<nsIDOMNodeList> items;
  doc->GetElementsByTagName(S("item"), getter_AddRefs(items));
  nsCOMPtr<nsIDOMNode> item;
  items->Item(0, getter_AddRefs(item));
  EXPECT_EQ(TextOf(item), "Mixed bold and plain text");
  nsCOMPtr<nsIDOMElement> itemElement = do_QueryInterface(item);
  nsString date;
  itemElement->GetAttributeNS(S("http://purl.org/dc/elements/1.1/"), S("date"), date);
  EXPECT_EQ(U8(date), "2024-01-02");
  nsCOMPtr<nsIDOMNodeList> plains;
  doc->GetElementsByTagNameNS(S(""), S("plain"), getter_AddRefs(plains));
  uint32_t n = 0;
  plains->GetLength(&n);
  EXPECT_EQ(n, 1u);

  nsCOMPtr<nsIDOMNodeList> notes;
  doc->GetElementsByTagName(S("note"), getter_AddRefs(notes));
  nsCOMPtr<nsIDOMNode> note;
  notes->Item(0, getter_AddRefs(note));
  EXPECT_EQ(TextOf(note), "caf\xc3\xa9 \xf0\x9f\x98\x80 \"quoted\" 'single'");

  nsCOMPtr<nsIDocument> internal = do_QueryInterface(doc);
  nsString version, encoding, standalone;
  internal->GetXMLDeclaration(version, encoding, standalone);
  EXPECT_EQ(U8(version), "1.0");
  EXPECT_EQ(U8(encoding), "UTF-8");
  EXPECT_EQ(U8(standalone), "yes");

  // The same bytes through the buffer and stream entry points give the same tree.
  nsCOMPtr<nsIDOMParser> parser = do_CreateInstance(NS_DOMPARSER_CONTRACTID);
  nsCOMPtr<nsIDOMDocument> fromBuffer, fromStream;
  ASSERT_EQ(parser->ParseFromBuffer(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()),
                                    "application/xml", getter_AddRefs(fromBuffer)),
            NS_OK);
  RefPtr<ChunkedInputStream> stream = new ChunkedInputStream(text, 7);
  ASSERT_EQ(parser->ParseFromStream(stream, "UTF-8", int32_t(text.size()), "text/xml", getter_AddRefs(fromStream)),
            NS_OK);
  EXPECT_EQ(Outline(fromBuffer), Outline(doc));
  EXPECT_EQ(Outline(fromStream), Outline(doc));
}

TEST(DOMParser, ListenerFedInTinyChunksGivesTheSameTree) {
  std::string text = ReadFixture("mixed.xml");
  nsCOMPtr<nsIDOMDocument> whole = Parse(text);
  std::string expected = Outline(whole);
  for (uint32_t chunk : {1u, 2u, 3u, 5u, 64u}) {
    nsCOMPtr<nsIDOMDocument> doc = LoadInChunks(text, chunk);
    EXPECT_EQ(Outline(doc), expected) << "chunks of " << chunk;
  }
  // Long text and CDATA runs, which libxml2 hands over in pieces, stay one node each.
  std::string longText = "<r>" + std::string(5000, 'x') + "<![CDATA[" + std::string(5000, 'y') + "]]></r>";
  nsCOMPtr<nsIDOMDocument> doc = LoadInChunks(longText, 1);
  nsCOMPtr<nsIDOMNodeList> children;
  Root(doc)->GetChildNodes(getter_AddRefs(children));
  uint32_t n = 0;
  children->GetLength(&n);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(Outline(doc), Outline(Parse(longText)));
  // References and chunk ends split a run without splitting its node; other nodes end it.
  const std::string mixed = "<r>a &amp; b&#33;<![CDATA[c]]><![CDATA[d]]>e<!--f-->g<?h i?>j<k/>l</r>";
  const std::string outline = "1{}r(3{}#text=a & b!()4{}#cdata-section=cd()3{}#text=e()8{}#comment=f()"
                              "3{}#text=g()7{}h=i()3{}#text=j()1{}k()3{}#text=l())";
  EXPECT_EQ(Outline(Root(Parse(mixed))), outline);
  for (uint32_t chunk : {1u, 4u}) EXPECT_EQ(Outline(Root(LoadInChunks(mixed, chunk))), outline) << chunk;
}

TEST(DOMParser, MalformedDocumentsGiveTheParserErrorDocument) {
  struct Case {
    const char* what;
    const char* text;
  } cases[] = {
      {"mismatched tags", "<a>\n<b></a>"},
      {"empty input", ""},
      {"text only", "just text"},
      {"two roots", "<a/><b/>"},
      {"unknown entity", "<a>&nbsp;</a>"},
      {"bad attribute", "<a b=c/>"},
      {"unbound prefix", "<p:a/>"},
      {"truncated", "<a><b>"},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIDOMDocument> doc = Parse(c.text);
    ASSERT_TRUE(doc) << c.what;
    std::string message;
    EXPECT_TRUE(IsParserError(doc, &message)) << c.what;
    EXPECT_NE(message.find("XML Parsing Error"), std::string::npos) << c.what;
    nsCOMPtr<nsIDOMNodeList> children;
    doc->GetChildNodes(getter_AddRefs(children));
    uint32_t n = 0;
    children->GetLength(&n);
    EXPECT_EQ(n, 1u) << c.what << ": nothing of the broken document is left";
  }
  nsCOMPtr<nsIDOMDocument> doc = Parse("<a>\n<b></a>");
  std::string message;
  IsParserError(doc, &message);
  EXPECT_NE(message.find("Line Number 2"), std::string::npos) << message;

  // Content types that are not XML or HTML are not parsed at all.
  nsCOMPtr<nsIDOMParser> parser = do_CreateInstance(NS_DOMPARSER_CONTRACTID);
  nsCOMPtr<nsIDOMDocument> none;
  EXPECT_EQ(parser->ParseFromString(S("<a/>"), "text/plain", getter_AddRefs(none)), NS_ERROR_NOT_IMPLEMENTED);
  EXPECT_FALSE(none);
}

TEST(DOMParser, OutsideEntitiesDTDsAndEntityBombsAreRefused) {
  qmtest::TempDir dir;
  const std::string secretPath = dir / "secret.txt";
  qmtest::WriteFile(secretPath, "TOP-SECRET-42");
  const std::string dtdPath = dir / "outside.dtd";
  qmtest::WriteFile(dtdPath, "<!ENTITY s \"TOP-SECRET-DTD\">\n<!ATTLIST r a CDATA \"TOP-SECRET-DEFAULT\">\n");
  // References to eN go N + 1 entities deep.
  auto nested = [](int aLast) {
    std::string text = "<!DOCTYPE r [<!ENTITY e0 \"x\">";
    for (int i = 1; i <= aLast; ++i)
      text += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
    return text + "]><r>&e" + std::to_string(aLast) + ";</r>";
  };
  const std::string big(100000, 'a');
  std::string quadratic = "<!DOCTYPE r [<!ENTITY a \"" + big + "\">]><r>";
  for (int i = 0; i < 30; ++i) quadratic += "&a;";
  quadratic += "</r>";
  std::string tenfold = "<!DOCTYPE r [<!ENTITY a \"" + std::string(1000, 'b') + "\">]><r>";
  for (int i = 0; i < 20; ++i) tenfold += "&a;";
  tenfold += "</r>";
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"outside entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://" + secretPath +
                             "\">]>\n<r>&xxe;</r>", "outside entity"},
      {"outside entity in an attribute", "<!DOCTYPE r [<!ENTITY xxe SYSTEM \"" + secretPath + "\">]><r a=\"&xxe;\"/>", "outside entity"},
      {"outside parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + secretPath + "\"> %p;]><r/>", "parameter entity"},
      {"inner parameter entity", "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY q 'TOP-SECRET'>\"> %p;]><r>&q;</r>", "parameter entity"},
      {"unparsed entity", "<!DOCTYPE r [<!NOTATION n SYSTEM \"x\"><!ENTITY u SYSTEM \"" + secretPath +
                              "\" NDATA n>]><r/>", "unparsed entity"},
      {"an entity only the outside DTD declares", "<!DOCTYPE r SYSTEM \"" + dtdPath + "\"><r>&s;</r>", "not defined"},
      {"billion laughs", ReadFixture("billion-laughs.xml"), "expand to more text"},
      {"quadratic blow-up past 1 MiB", quadratic, "expand to more text"},
      {"expansion past ten times the input", tenfold, "expand to more text"},
      {"nesting past eight", nested(8), "nest deeper"},
      {"a reference loop", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>", "loop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nsCOMPtr<nsIDOMDocument> doc = Parse(c.text);
    std::string message;
    EXPECT_TRUE(IsParserError(doc, &message));
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    const std::string out = Serialize(doc);
    EXPECT_EQ(out.find("TOP-SECRET"), std::string::npos);
    EXPECT_EQ(out.find("lollol"), std::string::npos);
    EXPECT_LT(out.size(), 4096u);
  }

  // The outside DTD is named, kept and never read: none of its declarations or defaults apply.
  nsCOMPtr<nsIDOMDocument> doc = Parse("<!DOCTYPE r SYSTEM \"" + dtdPath + "\"><r/>");
  ASSERT_FALSE(IsParserError(doc));
  EXPECT_EQ(Serialize(doc), "<!DOCTYPE r SYSTEM \"" + dtdPath + "\">\n<r/>");
  // Eight levels of nesting are within the bound.
  doc = Parse(nested(7));
  std::string message;
  ASSERT_FALSE(IsParserError(doc, &message)) << message;
  EXPECT_EQ(TextOf(Root(doc)), "x");
}

// Drawing programs' SVG: the SVG 1.1 DOCTYPE, and namespace names held in internal entities.
TEST(DOMParser, DoctypesAndInternalEntitiesOfRealDocuments) {
  const std::string svgDoctype =
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">";
  const std::string plain = "<?xml version=\"1.0\" standalone=\"no\"?>\n" + svgDoctype +
                            "\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"><rect width=\"5\"/></svg>";
  nsCOMPtr<nsIDOMDocument> doc = Parse(plain);
  ASSERT_FALSE(IsParserError(doc)) << plain;
  nsCOMPtr<nsIDOMDocumentType> doctype;
  doc->GetDoctype(getter_AddRefs(doctype));
  ASSERT_TRUE(doctype);
  nsString publicId, systemId;
  doctype->GetPublicId(publicId);
  doctype->GetSystemId(systemId);
  EXPECT_EQ(U8(publicId), "-//W3C//DTD SVG 1.1//EN");
  EXPECT_EQ(U8(systemId), "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd");
  std::string written = Serialize(doc);
  EXPECT_NE(written.find(svgDoctype + "\n<svg"), std::string::npos) << written;
  EXPECT_EQ(Serialize(Parse(written)), written);
  // Someone else's reader, with the network off, takes what we wrote.
  QM_REQUIRE_PROGRAM("xmllint");
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "written.svg", written);
  qmtest::CommandResult lint = qmtest::RunCommand({"xmllint", "--nonet", "--noout", dir / "written.svg"});
  EXPECT_EQ(lint.exitCode, 0) << lint.err;

  const std::string entities =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
      "  <!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
      "  <!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">\n"
      "  <!ENTITY mark \"<tspan>A</tspan> &amp; B\">\n"
      "  <!ENTITY amp2 \"&#38;#38;\">\n"
      "]>\n"
      "<svg xmlns=\"&ns_svg;\" xmlns:xlink=\"&ns_xlink;\" id=\"x&amp;y\" class=\"&amp;#38;\">"
      "<text>&mark;|&mark;|&amp2;</text><use xlink:href=\"#a\"/></svg>";
  doc = Parse(entities);
  ASSERT_FALSE(IsParserError(doc)) << entities;
  nsCOMPtr<nsIDOMElement> root = Root(doc);
  EXPECT_EQ(NamespaceOf(root), "http://www.w3.org/2000/svg");
  nsString value;
  root->GetAttribute(S("id"), value);
  EXPECT_EQ(U8(value), "x&y");
  root->GetAttribute(S("class"), value);
  EXPECT_EQ(U8(value), "&#38;");
  EXPECT_EQ(TextOf(root), "A & B|A & B|&");
  written = Serialize(doc);
  EXPECT_EQ(Count(written, "<tspan>A</tspan>"), 2u) << written;
  EXPECT_NE(written.find("xmlns:xlink=\"http://www.w3.org/1999/xlink\""), std::string::npos) << written;
  EXPECT_NE(written.find("<!DOCTYPE svg PUBLIC"), std::string::npos) << written;

  // A system identifier holding a double quote is written back in single quotes.
  doc = Parse("<!DOCTYPE r SYSTEM 'a\"b.dtd'><r/>");
  ASSERT_FALSE(IsParserError(doc));
  EXPECT_EQ(Serialize(doc), "<!DOCTYPE r SYSTEM 'a\"b.dtd'>\n<r/>");
}

TEST(DOMParser, DeclarationStateAndCharset) {
  struct Case {
    const char* text;
    const char* version;
    const char* encoding;
    const char* standalone;
  } cases[] = {
      {"<r/>", "", "", ""},
      {"<?xml version=\"1.0\"?><r/>", "1.0", "", ""},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><r/>", "1.0", "ISO-8859-1", ""},
      {"<?xml version=\"1.0\" standalone=\"no\"?><r/>", "1.0", "", "no"},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIDocument> doc = do_QueryInterface(Parse(c.text));
    nsString version, encoding, standalone;
    doc->GetXMLDeclaration(version, encoding, standalone);
    EXPECT_EQ(U8(version), c.version) << c.text;
    EXPECT_EQ(U8(encoding), c.encoding) << c.text;
    EXPECT_EQ(U8(standalone), c.standalone) << c.text;
  }
  // Bytes are decoded by the encoding they declare; text is already decoded.
  nsCOMPtr<nsIDOMParser> parser = do_CreateInstance(NS_DOMPARSER_CONTRACTID);
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>";
  nsCOMPtr<nsIDOMDocument> doc;
  ASSERT_EQ(parser->ParseFromBuffer(reinterpret_cast<const uint8_t*>(latin1.data()), uint32_t(latin1.size()),
                                    "text/xml", getter_AddRefs(doc)),
            NS_OK);
  EXPECT_EQ(TextOf(Root(doc)), "caf\xc3\xa9");
  nsCOMPtr<nsIDocument> internal = do_QueryInterface(doc);
  nsCString charset;
  internal->GetDocumentCharacterSet(charset);
  EXPECT_TRUE(charset.EqualsLiteral("ISO-8859-1"));
  doc = Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xc3\xa9</r>");
  EXPECT_EQ(TextOf(Root(doc)), "caf\xc3\xa9");
}

TEST(DOMParser, LoadListenerFailuresAndReset) {
  // A failed load leaves the error document, never a half-built tree.
  nsCOMPtr<nsIDOMDocument> doc = LoadInChunks("<r><a>partial", 4, NS_ERROR_FILE_NOT_FOUND);
  std::string message;
  EXPECT_TRUE(IsParserError(doc, &message));
  EXPECT_NE(message.find("NS_ERROR_FILE_NOT_FOUND"), std::string::npos) << message;
  // A malformed stream too.
  EXPECT_TRUE(IsParserError(LoadInChunks("<r><a></r>", 3)));
  // Only data loads are known.
  nsCOMPtr<nsIDocument> internal = do_QueryInterface(Parse("<old/>"));
  nsCOMPtr<nsIStreamListener> listener;
  EXPECT_EQ(internal->StartDocumentLoad("view", nullptr, nullptr, nullptr, true, nullptr, getter_AddRefs(listener)),
            NS_ERROR_NOT_IMPLEMENTED);
  // Reset empties the old content before the new arrives.
  ASSERT_EQ(internal->StartDocumentLoad("loadAsData", nullptr, nullptr, nullptr, true, nullptr,
                                        getter_AddRefs(listener)),
            NS_OK);
  nsCOMPtr<nsIDOMDocument> domDoc = do_QueryInterface(internal);
  EXPECT_FALSE(Root(domDoc));
  RefPtr<ChunkedInputStream> stream = new ChunkedInputStream("<new/>", 2);
  listener->OnStartRequest(nullptr, nullptr);
  listener->OnDataAvailable(nullptr, nullptr, stream, 0, 6);
  listener->OnStopRequest(nullptr, nullptr, NS_OK);
  EXPECT_EQ(LocalName(Root(domDoc)), "new");
}

TEST(DOMParser, HTMLIsReadIntoXHTMLElements) {
  nsCOMPtr<nsIDOMDocument> doc = Parse(
      "<!DOCTYPE html><HTML><head><script type=\"text/xml\">a < b && c</script><title>T</title></head>"
      "<body><p class=x>one<br>two</body></html>",
      "text/html");
  nsCOMPtr<nsIDOMElement> root = Root(doc);
  EXPECT_EQ(LocalName(root), "html");
  EXPECT_EQ(NamespaceOf(root), "http://www.w3.org/1999/xhtml");
  nsCOMPtr<nsIDOMNodeList> scripts;
  doc->GetElementsByTagName(S("script"), getter_AddRefs(scripts));
  nsCOMPtr<nsIDOMNode> script;
  scripts->Item(0, getter_AddRefs(script));
  EXPECT_EQ(TextOf(script), "a < b && c");
  nsCOMPtr<nsIDOMElement> scriptElement = do_QueryInterface(script);
  nsString type;
  scriptElement->GetAttribute(S("type"), type);
  EXPECT_EQ(U8(type), "text/xml");
  nsCOMPtr<nsIDOMNodeList> paragraphs;
  doc->GetElementsByTagNameNS(S("http://www.w3.org/1999/xhtml"), S("p"), getter_AddRefs(paragraphs));
  uint32_t n = 0;
  paragraphs->GetLength(&n);
  EXPECT_EQ(n, 1u);
}
