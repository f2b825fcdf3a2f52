// The DOM tree: node identity and lifetime, checked mutation, names, attributes, copies.
#include <gtest/gtest.h>

#include "DOMTestUtils.h"
#include "nsIDOMNamedNodeMap.h"
#include "nsIDocument.h"

using namespace domtest;

namespace {

nsCOMPtr<nsIDOMDocument> NewDocument() {
  nsCOMPtr<nsIDOMDocument> seed = do_CreateInstance(NS_XMLDOCUMENT_CONTRACTID);
  EXPECT_TRUE(seed);
  nsCOMPtr<nsIDOMDOMImplementation> impl;
  EXPECT_EQ(seed->GetImplementation(getter_AddRefs(impl)), NS_OK);
  nsCOMPtr<nsIDOMDocument> doc;
  EXPECT_EQ(impl->CreateDocument(EmptyString(), EmptyString(), nullptr, getter_AddRefs(doc)), NS_OK);
  return doc;
}

nsCOMPtr<nsIDOMElement> NewElement(nsIDOMDocument* aDoc, const char* aNS, const char* aName) {
  nsCOMPtr<nsIDOMElement> element;
  EXPECT_EQ(aDoc->CreateElementNS(NS_ConvertUTF8toUTF16(aNS), NS_ConvertUTF8toUTF16(aName), getter_AddRefs(element)),
            NS_OK);
  return element;
}

nsrefcnt RefCount(nsISupports* aObject) {
  aObject->AddRef();
  return aObject->Release();
}

}  // namespace

TEST(DOMTree, EmptyDocumentAndIdentity) {
  nsCOMPtr<nsIDOMDocument> doc = NewDocument();
  ASSERT_TRUE(doc);
  bool hasChildren = true;
  EXPECT_EQ(doc->HasChildNodes(&hasChildren), NS_OK);
  EXPECT_FALSE(hasChildren);
  EXPECT_FALSE(Root(doc));
  nsCOMPtr<nsIDocument> internal = do_QueryInterface(doc);
  EXPECT_TRUE(internal);
  EXPECT_TRUE(SameCOMIdentity(doc, internal));

  nsCOMPtr<nsIDOMElement> root = NewElement(doc, "urn:a", "a:root");
  nsCOMPtr<nsIDOMNode> ignored;
  ASSERT_EQ(doc->AppendChild(root, getter_AddRefs(ignored)), NS_OK);
  // Every path to a node gives the same object.
  nsCOMPtr<nsIDOMNode> first;
  doc->GetFirstChild(getter_AddRefs(first));
  nsCOMPtr<nsIDOMNodeList> children;
  doc->GetChildNodes(getter_AddRefs(children));
  nsCOMPtr<nsIDOMNode> item;
  children->Item(0, getter_AddRefs(item));
  EXPECT_TRUE(SameCOMIdentity(first, root));
  EXPECT_TRUE(SameCOMIdentity(item, root));
  EXPECT_EQ(static_cast<nsIDOMNode*>(first.get()), static_cast<nsIDOMNode*>(root.get()));
  nsCOMPtr<nsIDOMDocument> owner;
  root->GetOwnerDocument(getter_AddRefs(owner));
  EXPECT_EQ(owner.get(), doc.get());
  doc->GetOwnerDocument(getter_AddRefs(owner));
  EXPECT_FALSE(owner);
}

TEST(DOMTree, CreateDocumentWithRootAndDoctype) {
  nsCOMPtr<nsIDOMDocument> seed = NewDocument();
  nsCOMPtr<nsIDOMDOMImplementation> impl;
  seed->GetImplementation(getter_AddRefs(impl));
  nsCOMPtr<nsIDOMDocumentType> doctype;
  ASSERT_EQ(impl->CreateDocumentType(S("svg"), EmptyString(), EmptyString(), getter_AddRefs(doctype)), NS_OK);
  nsCOMPtr<nsIDOMDocument> doc;
  ASSERT_EQ(impl->CreateDocument(S("http://www.w3.org/2000/svg"), S("svg"), doctype, getter_AddRefs(doc)), NS_OK);
  EXPECT_EQ(LocalName(Root(doc)), "svg");
  EXPECT_EQ(NamespaceOf(Root(doc)), "http://www.w3.org/2000/svg");
  nsCOMPtr<nsIDOMDocumentType> got;
  doc->GetDoctype(getter_AddRefs(got));
  EXPECT_EQ(got.get(), doctype.get());
  // A doctype already used by a document cannot start another one.
  nsCOMPtr<nsIDOMDocument> second;
  EXPECT_EQ(impl->CreateDocument(EmptyString(), S("x"), doctype, getter_AddRefs(second)),
            NS_ERROR_DOM_WRONG_DOCUMENT_ERR);
  EXPECT_FALSE(second);
}

TEST(DOMTree, NameChecksOfTheNamespaceFactories) {
  nsCOMPtr<nsIDOMDocument> doc = NewDocument();
  const char* kXMLNS = "http://www.w3.org/2000/xmlns/";
  const char* kXML = "http://www.w3.org/XML/1998/namespace";
  struct Case {
    const char* ns;
    const char* name;
    nsresult expected;
  } cases[] = {
      {"urn:a", "p:local", NS_OK},
      {"", "local", NS_OK},
      {"urn:a", "", NS_ERROR_DOM_INVALID_CHARACTER_ERR},
      {"urn:a", "1abc", NS_ERROR_DOM_INVALID_CHARACTER_ERR},
      {"urn:a", "a b", NS_ERROR_DOM_INVALID_CHARACTER_ERR},
      {"urn:a", "p:", NS_ERROR_DOM_NAMESPACE_ERR},
      {"urn:a", ":local", NS_ERROR_DOM_NAMESPACE_ERR},
      {"urn:a", "a:b:c", NS_ERROR_DOM_NAMESPACE_ERR},
      {"", "p:local", NS_ERROR_DOM_NAMESPACE_ERR},
      {"urn:a", "xml:lang", NS_ERROR_DOM_NAMESPACE_ERR},
      {kXML, "xml:lang", NS_OK},
      {"urn:a", "xmlns", NS_ERROR_DOM_NAMESPACE_ERR},
      {"urn:a", "xmlns:p", NS_ERROR_DOM_NAMESPACE_ERR},
      {kXMLNS, "p:local", NS_ERROR_DOM_NAMESPACE_ERR},
      {kXMLNS, "xmlns", NS_OK},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIDOMElement> element;
    nsresult rv = doc->CreateElementNS(S(c.ns), S(c.name), getter_AddRefs(element));
    EXPECT_EQ(rv, c.expected) << "element {" << c.ns << "}" << c.name;
    EXPECT_EQ(bool(element), c.expected == NS_OK);
    nsCOMPtr<nsIDOMAttr> attr;
    EXPECT_EQ(doc->CreateAttributeNS(S(c.ns), S(c.name), getter_AddRefs(attr)), c.expected)
        << "attribute {" << c.ns << "}" << c.name;
  }
  nsCOMPtr<nsIDOMElement> element;
  EXPECT_EQ(doc->CreateElement(S("a<b"), getter_AddRefs(element)), NS_ERROR_DOM_INVALID_CHARACTER_ERR);
  nsCOMPtr<nsIDOMProcessingInstruction> pi;
  EXPECT_EQ(doc->CreateProcessingInstruction(S("t"), S("a?>b"), getter_AddRefs(pi)),
            NS_ERROR_DOM_INVALID_CHARACTER_ERR);
  nsCOMPtr<nsIDOMElement> p = NewElement(doc, "urn:a", "p:e");
  EXPECT_EQ(LocalName(p), "e");
  nsString prefix;
  p->GetPrefix(prefix);
  EXPECT_EQ(U8(prefix), "p");
}

TEST(DOMTree, MutationErrors) {
  nsCOMPtr<nsIDOMDocument> doc = NewDocument();
  nsCOMPtr<nsIDOMDocument> other = NewDocument();
  nsCOMPtr<nsIDOMElement> root = NewElement(doc, "", "root");
  nsCOMPtr<nsIDOMElement> child = NewElement(doc, "", "child");
  nsCOMPtr<nsIDOMElement> grandchild = NewElement(doc, "", "grandchild");
  nsCOMPtr<nsIDOMElement> stranger = NewElement(other, "", "stranger");
  nsCOMPtr<nsIDOMText> text;
  doc->CreateTextNode(S("t"), getter_AddRefs(text));
  nsCOMPtr<nsIDOMAttr> attr;
  doc->CreateAttribute(S("a"), getter_AddRefs(attr));
  nsCOMPtr<nsIDOMElement> second = NewElement(doc, "", "second");
  nsCOMPtr<nsIDOMElement> loose = NewElement(doc, "", "x");
  nsCOMPtr<nsIDOMNode> out;
  ASSERT_EQ(doc->AppendChild(root, getter_AddRefs(out)), NS_OK);
  ASSERT_EQ(root->AppendChild(child, getter_AddRefs(out)), NS_OK);
  ASSERT_EQ(child->AppendChild(grandchild, getter_AddRefs(out)), NS_OK);

  struct Case {
    const char* what;
    nsIDOMNode* parent;
    nsIDOMNode* node;
    nsIDOMNode* ref;
    nsresult expected;
  } cases[] = {
      {"a node into itself", child, child, nullptr, NS_ERROR_DOM_HIERARCHY_REQUEST_ERR},
      {"an ancestor into its descendant", grandchild, root, nullptr, NS_ERROR_DOM_HIERARCHY_REQUEST_ERR},
      {"a second document element", doc, second, nullptr, NS_ERROR_DOM_HIERARCHY_REQUEST_ERR},
      {"text into a document", doc, text, nullptr, NS_ERROR_DOM_HIERARCHY_REQUEST_ERR},
      {"an attribute as a child", root, attr, nullptr, NS_ERROR_DOM_HIERARCHY_REQUEST_ERR},
      {"a document as a child", root, other, nullptr, NS_ERROR_DOM_HIERARCHY_REQUEST_ERR},
      {"a child under a text node", text, loose, nullptr, NS_ERROR_DOM_HIERARCHY_REQUEST_ERR},
      {"a node of another document", root, stranger, nullptr, NS_ERROR_DOM_WRONG_DOCUMENT_ERR},
      {"before a node that is not a child", root, text, grandchild, NS_ERROR_DOM_NOT_FOUND_ERR},
      {"a null node", root, nullptr, nullptr, NS_ERROR_NULL_POINTER},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIDOMNode> result;
    EXPECT_EQ(c.parent->InsertBefore(c.node, c.ref, getter_AddRefs(result)), c.expected) << c.what;
    EXPECT_FALSE(result) << c.what;
  }
  // The tree is as it was.
  EXPECT_EQ(Serialize(doc), "<root><child><grandchild/></child></root>");
  EXPECT_EQ(root->RemoveChild(grandchild, getter_AddRefs(out)), NS_ERROR_DOM_NOT_FOUND_ERR);
  EXPECT_EQ(child->ReplaceChild(text, root, getter_AddRefs(out)), NS_ERROR_DOM_NOT_FOUND_ERR);
  // Replacing the document element by another element is allowed.
  nsCOMPtr<nsIDOMElement> replacement = NewElement(doc, "", "new-root");
  EXPECT_EQ(doc->ReplaceChild(replacement, root, getter_AddRefs(out)), NS_OK);
  EXPECT_EQ(out.get(), static_cast<nsIDOMNode*>(root.get()));
  EXPECT_EQ(LocalName(Root(doc)), "new-root");
  // Once adopted, the stranger may come in.
  EXPECT_EQ(doc->AdoptNode(stranger, getter_AddRefs(out)), NS_OK);
  EXPECT_EQ(replacement->AppendChild(stranger, getter_AddRefs(out)), NS_OK);
  nsCOMPtr<nsIDOMDocument> owner;
  stranger->GetOwnerDocument(getter_AddRefs(owner));
  EXPECT_EQ(owner.get(), doc.get());
}

TEST(DOMTree, MovingAndOrdering) {
  nsCOMPtr<nsIDOMDocument> doc = Parse("<r><a/><b/><c/></r>");
  nsCOMPtr<nsIDOMElement> root = Root(doc);
  nsCOMPtr<nsIDOMNode> a, b, c, out;
  root->GetFirstChild(getter_AddRefs(a));
  a->GetNextSibling(getter_AddRefs(b));
  root->GetLastChild(getter_AddRefs(c));
  // Appending a child that is already there moves it to the end.
  ASSERT_EQ(root->AppendChild(a, getter_AddRefs(out)), NS_OK);
  EXPECT_EQ(Serialize(root), "<r><b/><c/><a/></r>");
  // Inserting a node before itself changes nothing.
  ASSERT_EQ(root->InsertBefore(c, c, getter_AddRefs(out)), NS_OK);
  EXPECT_EQ(Serialize(root), "<r><b/><c/><a/></r>");
  // Moving into a new parent takes it out of the old one.
  ASSERT_EQ(b->AppendChild(c, getter_AddRefs(out)), NS_OK);
  EXPECT_EQ(Serialize(root), "<r><b><c/></b><a/></r>");
  nsCOMPtr<nsIDOMNode> parent, previous;
  c->GetParentNode(getter_AddRefs(parent));
  EXPECT_EQ(parent.get(), b.get());
  a->GetPreviousSibling(getter_AddRefs(previous));
  EXPECT_EQ(previous.get(), b.get());
  // A fragment gives its children, in order, and is left empty.
  nsCOMPtr<nsIDOMDocumentFragment> fragment;
  doc->CreateDocumentFragment(getter_AddRefs(fragment));
  nsCOMPtr<nsIDOMElement> x = NewElement(doc, "", "x"), y = NewElement(doc, "", "y");
  fragment->AppendChild(x, getter_AddRefs(out));
  fragment->AppendChild(y, getter_AddRefs(out));
  ASSERT_EQ(root->InsertBefore(fragment, a, getter_AddRefs(out)), NS_OK);
  EXPECT_EQ(Serialize(root), "<r><b><c/></b><x/><y/><a/></r>");
  bool hasChildren = true;
  fragment->HasChildNodes(&hasChildren);
  EXPECT_FALSE(hasChildren);
  // The child list is live.
  nsCOMPtr<nsIDOMNodeList> list;
  root->GetChildNodes(getter_AddRefs(list));
  uint32_t length = 0;
  list->GetLength(&length);
  EXPECT_EQ(length, 4u);
  root->RemoveChild(a, getter_AddRefs(out));
  list->GetLength(&length);
  EXPECT_EQ(length, 3u);
  nsCOMPtr<nsIDOMNode> past;
  EXPECT_EQ(list->Item(3, getter_AddRefs(past)), NS_OK);
  EXPECT_FALSE(past);
}

TEST(DOMTree, RemovedSubtreesLiveWhileHeldAndDieAfter) {
  nsCOMPtr<nsIDOMElement> kept;
  nsCOMPtr<nsIDOMNode> leaf;
  {
    nsCOMPtr<nsIDOMDocument> doc = Parse("<r><keep><leaf>t</leaf></keep><drop/></r>");
    nsCOMPtr<nsIDOMNode> node, out;
    Root(doc)->GetFirstChild(getter_AddRefs(node));
    kept = do_QueryInterface(node);
    kept->GetFirstChild(getter_AddRefs(leaf));
    ASSERT_EQ(Root(doc)->RemoveChild(kept, getter_AddRefs(out)), NS_OK);
  }
  // The removed subtree keeps its document, so it can still be used and inserted back.
  nsCOMPtr<nsIDOMDocument> owner;
  kept->GetOwnerDocument(getter_AddRefs(owner));
  ASSERT_TRUE(owner);
  EXPECT_EQ(Serialize(kept), "<keep><leaf>t</leaf></keep>");
  nsCOMPtr<nsIDOMNode> out;
  EXPECT_EQ(Root(owner)->AppendChild(kept, getter_AddRefs(out)), NS_OK);
  EXPECT_EQ(Serialize(owner), "<r><drop/><keep><leaf>t</leaf></keep></r>");
  // Once nothing outside holds the document, it goes, and the nodes still held see no owner.
  kept = nullptr;
  out = nullptr;
  owner = nullptr;
  nsCOMPtr<nsIDOMDocument> gone;
  leaf->GetOwnerDocument(getter_AddRefs(gone));
  EXPECT_FALSE(gone);
  nsCOMPtr<nsIDOMNode> parent;
  leaf->GetParentNode(getter_AddRefs(parent));
  EXPECT_FALSE(parent);
  EXPECT_EQ(TextOf(leaf), "t");
  EXPECT_EQ(RefCount(leaf), 1u);
}

TEST(DOMTree, ParsedNodesOutliveTheirDocumentAndMoveToAnother) {
  // A parse keeps its nodes and their characters in memory of its own: held nodes, and nodes
  // moved to another document, must stay whole after the parsed document and everything else
  // from its parse is gone, and their strings must take copies when changed.
  nsCOMPtr<nsIDOMDocument> other = NewDocument();
  ASSERT_TRUE(other);
  nsCOMPtr<nsIDOMNode> movedText, out;
  nsCOMPtr<nsIDOMAttr> heldAttr;
  nsCOMPtr<nsIDOMElement> moved;
  nsCOMPtr<nsIDOMText> heldText;
  {
    nsCOMPtr<nsIDOMDocument> doc = Parse(
        "<r xmlns:p='urn:p'><m p:a='caf\xc3\xa9 &amp; co'>moved &lt;text&gt;<![CDATA[ raw ]]></m>"
        "<h k='held value'>held \xf0\x9f\x98\x80 text</h><drop>" + std::string(100000, 'd') + "</drop></r>");
    nsCOMPtr<nsIDOMNode> node;
    Root(doc)->GetFirstChild(getter_AddRefs(node));
    ASSERT_EQ(other->AdoptNode(node, getter_AddRefs(out)), NS_OK);
    moved = do_QueryInterface(out);
    ASSERT_EQ(other->AppendChild(moved, getter_AddRefs(out)), NS_OK);
    moved->GetFirstChild(getter_AddRefs(movedText));
    Root(doc)->GetFirstChild(getter_AddRefs(node));
    nsCOMPtr<nsIDOMElement> held = do_QueryInterface(node);
    ASSERT_EQ(held->GetAttributeNode(S("k"), getter_AddRefs(heldAttr)), NS_OK);
    nsCOMPtr<nsIDOMNode> first;
    held->GetFirstChild(getter_AddRefs(first));
    heldText = do_QueryInterface(first);
    ASSERT_TRUE(heldAttr && heldText);
  }
  EXPECT_EQ(Serialize(other),
            "<m xmlns:p=\"urn:p\" p:a=\"caf\xc3\xa9 &amp; co\">moved &lt;text&gt;<![CDATA[ raw ]]></m>");
  nsCOMPtr<nsIDOMCharacterData> movedData = do_QueryInterface(movedText);
  ASSERT_TRUE(movedData);
  EXPECT_EQ(movedData->AppendData(S(" and more")), NS_OK);
  EXPECT_EQ(moved->SetAttributeNS(S("urn:p"), S("p:a"), S("new")), NS_OK);
  EXPECT_EQ(Serialize(other), "<m xmlns:p=\"urn:p\" p:a=\"new\">moved &lt;text&gt; and more<![CDATA[ raw ]]></m>");

  // The parsed document is gone: its held nodes answer no owner but keep their own data.
  nsCOMPtr<nsIDOMElement> owner;
  heldAttr->GetOwnerElement(getter_AddRefs(owner));
  nsString value;
  heldAttr->GetValue(value);
  EXPECT_EQ(U8(value), "held value");
  EXPECT_EQ(TextOf(heldText), "held \xf0\x9f\x98\x80 text");
  other = nullptr;
  moved = nullptr;
  movedText = nullptr;
  movedData = nullptr;
  out = nullptr;
  nsCOMPtr<nsIDOMText> tail;
  ASSERT_EQ(heldText->SplitText(5, getter_AddRefs(tail)), NS_OK);
  EXPECT_EQ(TextOf(tail), "\xf0\x9f\x98\x80 text");
  heldText = nullptr;
  EXPECT_EQ(TextOf(tail), "\xf0\x9f\x98\x80 text");
  ASSERT_EQ(heldAttr->SetValue(S("changed")), NS_OK);
  heldAttr->GetValue(value);
  EXPECT_EQ(U8(value), "changed");
  EXPECT_EQ(RefCount(heldAttr), 1u);
}

TEST(DOMTree, DeepTreesAreReleasedWithoutRecursion) {
  nsCOMPtr<nsIDOMDocument> doc = NewDocument();
  nsCOMPtr<nsIDOMElement> top = NewElement(doc, "", "d");
  nsCOMPtr<nsIDOMNode> parent = top, out;
  for (int i = 0; i < 200000; ++i) {
    nsCOMPtr<nsIDOMElement> next = NewElement(doc, "", "d");
    ASSERT_EQ(parent->AppendChild(next, getter_AddRefs(out)), NS_OK);
    parent = next;
  }
  // Serializing and copying walk iteratively too.
  nsCOMPtr<nsIDOMNode> copy;
  ASSERT_EQ(top->CloneNode(true, getter_AddRefs(copy)), NS_OK);
  bool equal = false;
  top->IsEqualNode(copy, &equal);
  EXPECT_TRUE(equal);
  EXPECT_EQ(Count(Serialize(copy), "<d>"), 200000u);
  top = nullptr;
  copy = nullptr;
  parent = nullptr;
  out = nullptr;
}

TEST(DOMTree, AttributesByNameAndNamespace) {
  nsCOMPtr<nsIDOMDocument> doc = NewDocument();
  nsCOMPtr<nsIDOMElement> e = NewElement(doc, "", "e");
  EXPECT_EQ(e->SetAttribute(S("plain"), S("1")), NS_OK);
  EXPECT_EQ(e->SetAttributeNS(S("urn:x"), S("x:a"), S("2")), NS_OK);
  EXPECT_EQ(e->SetAttributeNS(S("urn:x"), S("y:a"), S("3")), NS_OK);  // same attribute, new value
  EXPECT_EQ(e->SetAttribute(S("bad name"), S("v")), NS_ERROR_DOM_INVALID_CHARACTER_ERR);
  nsString value;
  e->GetAttributeNS(S("urn:x"), S("a"), value);
  EXPECT_EQ(U8(value), "3");
  e->GetAttribute(S("x:a"), value);  // the prefix set first is kept
  EXPECT_EQ(U8(value), "3");
  e->GetAttribute(S("missing"), value);
  EXPECT_TRUE(value.IsEmpty());
  bool has = false;
  e->HasAttributeNS(S("urn:x"), S("a"), &has);
  EXPECT_TRUE(has);
  e->HasAttribute(S("a"), &has);
  EXPECT_FALSE(has);

  nsCOMPtr<nsIDOMNamedNodeMap> map;
  e->GetAttributes(getter_AddRefs(map));
  uint32_t length = 0;
  map->GetLength(&length);
  EXPECT_EQ(length, 2u);
  nsCOMPtr<nsIDOMNode> item;
  map->Item(0, getter_AddRefs(item));
  nsString name;
  item->GetNodeName(name);
  EXPECT_EQ(U8(name), "plain");

  nsCOMPtr<nsIDOMAttr> node;
  e->GetAttributeNodeNS(S("urn:x"), S("a"), getter_AddRefs(node));
  ASSERT_TRUE(node);
  nsCOMPtr<nsIDOMElement> ownerElement;
  node->GetOwnerElement(getter_AddRefs(ownerElement));
  EXPECT_EQ(ownerElement.get(), e.get());
  // An attribute held by one element cannot be given to another.
  nsCOMPtr<nsIDOMElement> f = NewElement(doc, "", "f");
  nsCOMPtr<nsIDOMAttr> old;
  EXPECT_EQ(f->SetAttributeNode(node, getter_AddRefs(old)), NS_ERROR_DOM_INUSE_ATTRIBUTE_ERR);
  EXPECT_EQ(e->RemoveAttributeNS(S("urn:x"), S("a")), NS_OK);
  node->GetOwnerElement(getter_AddRefs(ownerElement));
  EXPECT_FALSE(ownerElement);
  EXPECT_EQ(f->SetAttributeNode(node, getter_AddRefs(old)), NS_OK);
  f->GetAttributeNS(S("urn:x"), S("a"), value);
  EXPECT_EQ(U8(value), "3");
  e->RemoveAttribute(S("plain"));
  e->HasAttributes(&has);
  EXPECT_FALSE(has);
}

TEST(DOMTree, TextContentCloneAndEquality) {
  nsCOMPtr<nsIDOMDocument> doc =
      Parse("<r a='1'><x>one <![CDATA[two]]><!--no--><?pi no?><y>three</y></x><z/></r>");
  nsCOMPtr<nsIDOMElement> root = Root(doc);
  EXPECT_EQ(TextOf(root), "one twothree");
  nsString text;
  doc->GetTextContent(text);
  EXPECT_TRUE(text.IsVoid());

  nsCOMPtr<nsIDOMNode> shallow, deep;
  root->CloneNode(false, getter_AddRefs(shallow));
  root->CloneNode(true, getter_AddRefs(deep));
  EXPECT_EQ(Serialize(shallow), "<r a=\"1\"/>");
  bool equal = false;
  root->IsEqualNode(deep, &equal);
  EXPECT_TRUE(equal);
  bool same = true;
  root->IsSameNode(deep, &same);
  EXPECT_FALSE(same);
  nsCOMPtr<nsIDOMNode> parent;
  deep->GetParentNode(getter_AddRefs(parent));
  EXPECT_FALSE(parent);
  // A change in the copy makes them differ; the original is untouched.
  nsCOMPtr<nsIDOMElement> deepElement = do_QueryInterface(deep);
  deepElement->SetAttribute(S("a"), S("2"));
  root->IsEqualNode(deep, &equal);
  EXPECT_FALSE(equal);

  root->SetTextContent(S("only"));
  EXPECT_EQ(Serialize(root), "<r a=\"1\">only</r>");
  root->SetTextContent(EmptyString());
  EXPECT_EQ(Serialize(root), "<r a=\"1\"/>");

  // Importing copies across documents; the copy belongs to the importer.
  nsCOMPtr<nsIDOMDocument> other = NewDocument();
  nsCOMPtr<nsIDOMNode> imported, out;
  ASSERT_EQ(other->ImportNode(deep, true, getter_AddRefs(imported)), NS_OK);
  ASSERT_EQ(other->AppendChild(imported, getter_AddRefs(out)), NS_OK);
  EXPECT_EQ(Serialize(other), Serialize(deep));
  EXPECT_EQ(other->ImportNode(doc, true, getter_AddRefs(imported)), NS_ERROR_DOM_NOT_SUPPORTED_ERR);
}

TEST(DOMTree, CharacterDataEditing) {
  nsCOMPtr<nsIDOMDocument> doc = Parse("<r>hello world</r>");
  nsCOMPtr<nsIDOMNode> node, out;
  Root(doc)->GetFirstChild(getter_AddRefs(node));
  nsCOMPtr<nsIDOMText> text = do_QueryInterface(node);
  ASSERT_TRUE(text);
  nsString part;
  EXPECT_EQ(text->SubstringData(6, 100, part), NS_OK);
  EXPECT_EQ(U8(part), "world");
  EXPECT_EQ(text->SubstringData(12, 1, part), NS_ERROR_DOM_INDEX_SIZE_ERR);
  EXPECT_EQ(text->ReplaceData(0, 5, S("HELLO")), NS_OK);
  EXPECT_EQ(text->InsertData(5, S(",")), NS_OK);
  nsCOMPtr<nsIDOMText> tail;
  EXPECT_EQ(text->SplitText(6, getter_AddRefs(tail)), NS_OK);
  EXPECT_EQ(TextOf(text), "HELLO,");
  EXPECT_EQ(TextOf(tail), " world");
  nsCOMPtr<nsIDOMNode> next;
  text->GetNextSibling(getter_AddRefs(next));
  EXPECT_TRUE(SameCOMIdentity(next, tail));
  EXPECT_EQ(text->DeleteData(7, 1), NS_ERROR_DOM_INDEX_SIZE_ERR);
}

TEST(DOMTree, XmlProcessingInstructionBecomesTheDeclaration) {
  nsCOMPtr<nsIDOMDocument> doc = NewDocument();
  nsCOMPtr<nsIDOMProcessingInstruction> pi;
  ASSERT_EQ(doc->CreateProcessingInstruction(S("xml"), S("version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\""),
                                             getter_AddRefs(pi)),
            NS_OK);
  nsCOMPtr<nsIDOMNode> out;
  ASSERT_EQ(doc->AppendChild(pi, getter_AddRefs(out)), NS_OK);
  nsCOMPtr<nsIDocument> internal = do_QueryInterface(doc);
  nsString version, encoding, standalone;
  internal->GetXMLDeclaration(version, encoding, standalone);
  EXPECT_EQ(U8(version), "1.0");
  EXPECT_EQ(U8(encoding), "UTF-8");
  EXPECT_EQ(U8(standalone), "yes");
  ASSERT_EQ(doc->AppendChild(NewElement(doc, "urn:r", "Types"), getter_AddRefs(out)), NS_OK);
  std::string text = Serialize(doc);
  EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"urn:r\"/>");
  // A later declaration replaces it; still one.
  internal->SetXMLDeclaration(u"1.0", u"UTF-8", nsIDocument::kStandaloneNo);
  text = Serialize(doc);
  EXPECT_EQ(Count(text, "<?xml"), 1u);
  EXPECT_NE(text.find("standalone=\"no\""), std::string::npos);
  internal->SetXMLDeclaration(nullptr, nullptr, nsIDocument::kStandaloneNone);
  EXPECT_EQ(Serialize(doc), "<Types xmlns=\"urn:r\"/>");
}
