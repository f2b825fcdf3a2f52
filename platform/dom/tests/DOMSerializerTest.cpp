// The serializer and the document encoder, checked with outside readers (xmllint, ElementTree).
#include <gtest/gtest.h>

#include "DOMTestUtils.h"
#include "nsIDocument.h"
#include "nsIDocumentEncoder.h"

using namespace domtest;

namespace {


std::string Canonical(const std::string& aXML) {
  qmtest::CommandResult result = qmtest::RunCommand({"xmllint", "--c14n", "-"}, aXML);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

void ExpectWellFormed(const std::string& aXML) {
  qmtest::CommandResult result = qmtest::RunCommand({"xmllint", "--noout", "-"}, aXML);
  EXPECT_EQ(result.exitCode, 0) << result.err << "\n" << aXML;
}

// Every element as ElementTree reads it: {namespace}local and its attributes, sorted.
std::string ElementTreeView(const std::string& aXML) {
  static const char* kScript =
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.fromstring(sys.stdin.buffer.read())\n"
      "for e in root.iter():\n"
      "    print(e.tag, ' '.join('%s=%s' % kv for kv in sorted(e.attrib.items())))\n";
  qmtest::CommandResult result = qmtest::RunCommand({"/usr/bin/python3", "-c", kScript}, aXML);
  EXPECT_EQ(result.exitCode, 0) << result.err << "\n" << aXML;
  return result.out;
}

nsCOMPtr<nsIDOMElement> Element(nsIDOMDocument* aDoc, const char* aNS, const char* aName) {
  nsCOMPtr<nsIDOMElement> element;
  EXPECT_EQ(aDoc->CreateElementNS(S(aNS), S(aName), getter_AddRefs(element)), NS_OK);
  return element;
}

void Append(nsIDOMNode* aParent, nsIDOMNode* aChild) {
  nsCOMPtr<nsIDOMNode> out;
  ASSERT_EQ(aParent->AppendChild(aChild, getter_AddRefs(out)), NS_OK);
}

nsCOMPtr<nsIDOMNode> FirstByName(nsIDOMDocument* aDoc, const char* aName) {
  nsCOMPtr<nsIDOMNodeList> list;
  aDoc->GetElementsByTagName(S(aName), getter_AddRefs(list));
  nsCOMPtr<nsIDOMNode> node;
  list->Item(0, getter_AddRefs(node));
  return node;
}

}  // namespace

TEST(DOMSerializer, FixtureRoundTripsCanonically) {
  QM_REQUIRE_PROGRAM("xmllint");
  std::string fixture = qmtest::ReadFile(FixturePath("mixed.xml"));
  nsCOMPtr<nsIDOMDocument> doc = Parse(fixture);
  std::string text = Serialize(doc);
  ExpectWellFormed(text);
  EXPECT_EQ(Canonical(text), Canonical(fixture));
  EXPECT_EQ(Count(text, "<?xml"), 1u);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u);

  // Changed, it still reads back, with the changes.
  nsCOMPtr<nsIDOMNode> item = FirstByName(doc, "item");
  nsCOMPtr<nsIDOMElement> itemElement = do_QueryInterface(item);
  itemElement->SetAttribute(S("state"), S("a \"quoted\" <&> value"));
  nsCOMPtr<nsIDOMNode> note = FirstByName(doc, "note"), out;
  Root(doc)->RemoveChild(note, getter_AddRefs(out));
  nsCOMPtr<nsIDOMCDATASection> cdata;
  doc->CreateCDATASection(S("a ]]> b"), getter_AddRefs(cdata));
  Append(item, cdata);
  text = Serialize(doc);
  ExpectWellFormed(text);
  nsCOMPtr<nsIDOMDocument> back = Parse(text);
  nsCOMPtr<nsIDOMElement> backItem = do_QueryInterface(FirstByName(back, "item"));
  nsString state;
  backItem->GetAttribute(S("state"), state);
  EXPECT_EQ(U8(state), "a \"quoted\" <&> value");
  EXPECT_EQ(TextOf(backItem), "Mixed bold and plain texta ]]> b");
  EXPECT_FALSE(FirstByName(back, "note"));
}

TEST(DOMSerializer, NamespaceFixUp) {
  nsCOMPtr<nsIDOMDocument> doc = Parse(
      "<a:root xmlns:a='urn:a'><holder xmlns='urn:c'><b:item xmlns:b='urn:b' b:flag='1'/></holder></a:root>");
  nsCOMPtr<nsIDOMElement> root = Root(doc);
  // Move an element out of the parent that declared its namespace.
  nsCOMPtr<nsIDOMNode> item = FirstByName(doc, "b:item");
  Append(root, item);
  // A default-namespace element and a namespace-less element under it.
  nsCOMPtr<nsIDOMElement> d = Element(doc, "urn:d", "d");
  nsCOMPtr<nsIDOMElement> plain = Element(doc, "", "plain");
  Append(d, plain);
  Append(root, d);
  // Attributes in namespaces: without a prefix, with a prefix bound elsewhere, and with one
  // whose prefix the element itself uses for another namespace.
  nsCOMPtr<nsIDOMElement> e = Element(doc, "urn:q1", "q:e");
  e->SetAttributeNS(S("urn:x"), S("noprefix"), S("1"));
  e->SetAttributeNS(S("urn:y"), S("y:z"), S("2"));
  e->SetAttributeNS(S("urn:q2"), S("q:clash"), S("3"));
  e->SetAttributeNS(S("urn:a"), S("other:attr"), S("4"));
  // A declaration that contradicts the element's own name, set both ways.
  e->SetAttributeNS(S("http://www.w3.org/2000/xmlns/"), S("xmlns:q"), S("urn:wrong"));
  Append(plain, e);
  // The same prefix for another namespace one level down.
  nsCOMPtr<nsIDOMElement> inner = Element(doc, "urn:q3", "q:inner");
  Append(e, inner);

  std::string text = Serialize(doc);
  QM_REQUIRE_PROGRAM("xmllint");
  ExpectWellFormed(text);
  EXPECT_EQ(ElementTreeView(text),
            "{urn:a}root \n"
            "{urn:c}holder \n"
            "{urn:b}item {urn:b}flag=1\n"
            "{urn:d}d \n"
            "plain \n"
            "{urn:q1}e {urn:a}attr=4 {urn:q2}clash=3 {urn:x}noprefix=1 {urn:y}z=2\n"
            "{urn:q3}inner \n")
      << text;
  EXPECT_EQ(text.find("urn:wrong"), std::string::npos) << text;
  EXPECT_NE(text.find("a0:noprefix"), std::string::npos) << text;
  EXPECT_NE(text.find("y:z=\"2\""), std::string::npos) << text;
  // The prefix already in scope for urn:a is reused rather than declared again.
  EXPECT_NE(text.find("a:attr=\"4\""), std::string::npos) << text;

  // A relationships-style root: the caller's own xmlns attribute is written once.
  nsCOMPtr<nsIDOMDocument> rels = Parse("<x/>");
  nsCOMPtr<nsIDOMElement> relsRoot = Element(rels, "urn:rels", "Relationships");
  relsRoot->SetAttributeNS(S("http://www.w3.org/2000/xmlns/"), S("xmlns"), S("urn:rels"));
  nsCOMPtr<nsIDOMElement> rel = Element(rels, "urn:rels", "Relationship");
  rel->SetAttribute(S("Id"), S("rId1"));
  Append(relsRoot, rel);
  EXPECT_EQ(Serialize(relsRoot), "<Relationships xmlns=\"urn:rels\"><Relationship Id=\"rId1\"/></Relationships>");
}

TEST(DOMSerializer, EscapingAndSpecialNodes) {
  nsCOMPtr<nsIDOMDocument> doc = Parse("<r/>");
  nsCOMPtr<nsIDOMElement> root = Root(doc);
  root->SetAttribute(S("a"), S("<&>\"'\t\n\r"));
  nsCOMPtr<nsIDOMText> text;
  doc->CreateTextNode(S("<&>\"'\r\n"), getter_AddRefs(text));
  Append(root, text);
  nsCOMPtr<nsIDOMCDATASection> cdata;
  doc->CreateCDATASection(S("x]]>y<&"), getter_AddRefs(cdata));
  Append(root, cdata);
  nsCOMPtr<nsIDOMComment> comment;
  doc->CreateComment(S(" <&> "), getter_AddRefs(comment));
  Append(root, comment);
  nsCOMPtr<nsIDOMProcessingInstruction> pi;
  doc->CreateProcessingInstruction(S("app"), S("do <&>"), getter_AddRefs(pi));
  Append(root, pi);
  nsCOMPtr<nsIDOMProcessingInstruction> bare;
  doc->CreateProcessingInstruction(S("bare"), EmptyString(), getter_AddRefs(bare));
  Append(root, bare);
  std::string out = Serialize(root);
  EXPECT_EQ(out,
            "<r a=\"&lt;&amp;&gt;&quot;'&#9;&#10;&#13;\">&lt;&amp;&gt;\"'&#13;\n"
            "<![CDATA[x]]]]><![CDATA[>y<&]]><!-- <&> --><?app do <&>?><?bare?></r>");
  QM_REQUIRE_PROGRAM("xmllint");
  ExpectWellFormed(out);
  // Read back, every value is what was set.
  nsCOMPtr<nsIDOMElement> back = Root(Parse(out));
  nsString value;
  back->GetAttribute(S("a"), value);
  EXPECT_EQ(U8(value), "<&>\"'\t\n\r");
  EXPECT_EQ(TextOf(back), "<&>\"'\r\nx]]>y<&");

  // Characters XML cannot carry are replaced, so the output stays readable.
  nsCOMPtr<nsIDOMText> control;
  doc->CreateTextNode(nsString(u"a\u0001b\xD800" u"c"), getter_AddRefs(control));
  Append(root, control);
  ExpectWellFormed(Serialize(root));
}

TEST(DOMSerializer, OneDeclarationAndStreams) {
  nsCOMPtr<nsIDOMDocument> doc = Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xe2\x82\xac caf\xc3\xa9</r>");
  nsCOMPtr<nsIDocument> internal = do_QueryInterface(doc);
  internal->SetXMLDeclaration(u"1.0", u"UTF-8", nsIDocument::kStandaloneYes);
  nsCOMPtr<nsIDOMProcessingInstruction> pi;
  doc->CreateProcessingInstruction(S("xml"), S("version=\"1.0\""), getter_AddRefs(pi));
  nsCOMPtr<nsIDOMNode> out;
  doc->InsertBefore(pi, Root(doc), getter_AddRefs(out));
  std::string text = Serialize(doc);
  // The "xml" instruction given last is the declaration now; it is written once.
  EXPECT_EQ(text, "<?xml version=\"1.0\"?>\n<r>\xe2\x82\xac caf\xc3\xa9</r>");
  // A node other than the document has none.
  EXPECT_EQ(Serialize(Root(doc)).find("<?xml"), std::string::npos);

  // By class ID, to a stream in another charset: the declaration names it, and characters it
  // lacks become references.
  static const nsCID kSerializerCID = NS_XMLSERIALIZER_CID;
  nsCOMPtr<nsIDOMSerializer> serializer = do_CreateInstance(kSerializerCID);
  ASSERT_TRUE(serializer);
  RefPtr<StringOutputStream> stream = new StringOutputStream();
  ASSERT_EQ(serializer->SerializeToStream(doc, stream, NS_LITERAL_CSTRING("ISO-8859-1")), NS_OK);
  EXPECT_EQ(stream->mData, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>&#8364; caf\xe9</r>");
  RefPtr<StringOutputStream> utf8 = new StringOutputStream();
  ASSERT_EQ(serializer->SerializeToStream(doc, utf8, NS_LITERAL_CSTRING("UTF-8")), NS_OK);
  EXPECT_EQ(utf8->mData, text);
  RefPtr<StringOutputStream> bad = new StringOutputStream();
  EXPECT_EQ(serializer->SerializeToStream(doc, bad, NS_LITERAL_CSTRING("no-such-charset")), NS_ERROR_INVALID_ARG);
  EXPECT_TRUE(bad->mData.empty());
  QM_REQUIRE_PROGRAM("xmllint");
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "latin1.xml", stream->mData);
  qmtest::CommandResult read = qmtest::RunCommand({"xmllint", "--encode", "UTF-8", dir / "latin1.xml"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("<r>\xe2\x82\xac caf\xc3\xa9</r>"), std::string::npos) << read.out;
}

TEST(DOMSerializer, DocumentEncoder) {
  nsCOMPtr<nsIDocumentEncoder> encoder =
      do_CreateInstance(NS_DOC_ENCODER_CONTRACTID_BASE "application/xml");
  ASSERT_TRUE(encoder);
  nsString text;
  EXPECT_EQ(encoder->EncodeToString(text), NS_ERROR_NOT_INITIALIZED);
  nsCOMPtr<nsIDOMDocument> doc = Parse("<?xml version=\"1.0\"?><r><a>1</a><b/></r>");
  EXPECT_EQ(encoder->Init(doc, S("application/xml"), 2), NS_ERROR_NOT_IMPLEMENTED);
  ASSERT_EQ(encoder->Init(doc, S("application/xml"), nsIDocumentEncoder::OutputRaw), NS_OK);
  ASSERT_EQ(encoder->EncodeToString(text), NS_OK);
  EXPECT_EQ(U8(text), Serialize(doc));
  nsCOMPtr<nsIDOMNode> a;
  Root(doc)->GetFirstChild(getter_AddRefs(a));
  ASSERT_EQ(encoder->SetNode(a), NS_OK);
  encoder->EncodeToString(text);
  EXPECT_EQ(U8(text), "<a>1</a>");
  nsCOMPtr<nsIDOMNode> foreign = do_QueryInterface(Root(Parse("<x/>")));
  EXPECT_EQ(encoder->SetNode(foreign), NS_ERROR_DOM_WRONG_DOCUMENT_ERR);
  EXPECT_EQ(encoder->SetCharset(NS_LITERAL_CSTRING("no-such-charset")), NS_ERROR_INVALID_ARG);
  ASSERT_EQ(encoder->SetNode(nullptr), NS_OK);
  RefPtr<StringOutputStream> stream = new StringOutputStream();
  ASSERT_EQ(encoder->EncodeToStream(stream), NS_OK);
  EXPECT_EQ(stream->mData, Serialize(doc));

  // HTML out: no declaration or namespace declarations, void elements open, raw script text.
  nsCOMPtr<nsIDocumentEncoder> html = do_CreateInstance(NS_DOC_ENCODER_CONTRACTID_BASE "text/html");
  ASSERT_TRUE(html);
  nsCOMPtr<nsIDOMDocument> page = Parse(
      "<!DOCTYPE html><html><head><script>if (a < b && c) x();</script></head>"
      "<body><p title='a\"b'>x &amp; y<br>z</p><div></div></body></html>",
      "text/html");
  ASSERT_EQ(html->Init(page, S("text/html"), nsIDocumentEncoder::OutputRaw), NS_OK);
  ASSERT_EQ(html->EncodeToString(text), NS_OK);
  EXPECT_EQ(U8(text),
            "<!DOCTYPE html>\n<html><head><script>if (a < b && c) x();</script></head>"
            "<body><p title=\"a&quot;b\">x &amp; y<br>z</p><div></div></body></html>");
}
