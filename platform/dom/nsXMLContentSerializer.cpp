// Writes a DOM subtree as XML (with namespace fix-up) or as HTML, into UTF-8 bytes.
#include "nsXMLContentSerializer.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>

#include "nsDOMAttr.h"
#include "nsDOMCharacterData.h"
#include "nsDOMDocument.h"
#include "nsDOMDocumentType.h"
#include "nsDOMElement.h"
#include "nsIOutputStream.h"
#include "nsLogSink.h"

namespace {

// Expects a code point that is not a surrogate; Append replaces lone ones with U+FFFD before
// calling. Example: 0x20AC takes the three-byte branch and gives 0xE0 | 2 = E2, 0x80 | 0x02 = 82,
// 0x80 | 0x2C = AC.
void AppendUTF8(std::string& aOut, char32_t aChar) {
  if (aChar < 0x80) {
    aOut.push_back(char(aChar));
  } else if (aChar < 0x800) {
    aOut.push_back(char(0xC0 | (aChar >> 6)));
    aOut.push_back(char(0x80 | (aChar & 0x3F)));
  } else if (aChar < 0x10000) {
    aOut.push_back(char(0xE0 | (aChar >> 12)));
    aOut.push_back(char(0x80 | ((aChar >> 6) & 0x3F)));
    aOut.push_back(char(0x80 | (aChar & 0x3F)));
  } else {
    aOut.push_back(char(0xF0 | (aChar >> 18)));
    aOut.push_back(char(0x80 | ((aChar >> 12) & 0x3F)));
    aOut.push_back(char(0x80 | ((aChar >> 6) & 0x3F)));
    aOut.push_back(char(0x80 | (aChar & 0x3F)));
  }
}

// Narrows a run of ASCII code units onto the output in one step.
void AppendASCIIRun(std::string& aOut, const char16_t* aBegin, const char16_t* aEnd) {
  size_t old = aOut.size();
  size_t n = size_t(aEnd - aBegin);
  aOut.resize(old + n);
  // An empty run is allowed: old then equals size(), an index std::string accepts, and the loop
  // does nothing. This happens when the prefix of a default namespace declaration is written.
  char* out = &aOut[old];
  // The cast drops the high byte, so the caller must have checked that every unit is below 0x80.
  for (size_t i = 0; i < n; ++i) out[i] = char(aBegin[i]);
}

// Names: ASCII in practice, so narrowed directly, converted otherwise.
void AppendUTF16(std::string& aOut, const nsAString& aText) {
  const char16_t* begin = aText.BeginReading();
  const char16_t* end = aText.EndReading();
  const char16_t* p = begin;
  while (p < end && *p < 0x80) ++p;
  if (p == end) {
    AppendASCIIRun(aOut, begin, end);
    return;
  }
  NS_ConvertUTF16toUTF8 utf8(aText);
  aOut.append(utf8.BeginReading(), utf8.Length());
}

// Bindings in mScope keep pointers to this string, so it has to be one static object and not a
// temporary.
const nsString& EmptyNSString() {
  static const nsString sEmpty;
  return sEmpty;
}

// Asked only about elements in the XHTML namespace in HTML mode; a match gets a start tag and no
// end tag.
bool IsHTMLVoidElement(const nsString& aName) {
  static const char* const kVoid[] = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                      "link", "meta", "param", "source", "track", "wbr"};
  for (const char* name : kVoid)
    if (aName.EqualsASCII(name)) return true;
  return false;
}

bool IsHTMLRawTextElement(const nsString& aName) {
  return aName.EqualsLiteral("script") || aName.EqualsLiteral("style");
}

// Decides by namespace URI, so the prefix an element happens to use makes no difference.
bool IsXHTML(nsNodeInfo* aInfo) { return aInfo->NamespaceURI().EqualsLiteral(NS_XHTML_NAMESPACE); }

// Per escape mode, the ASCII characters that leave the plain copying run: every control
// character (written as is, as a reference or as U+FFFD) and the mode's markup characters.
struct EscapeTable {
  // The first index is int(Escape), so a new escape mode needs another row here and another string
  // in kMarkup.
  bool mSpecial[5][128] = {};
  EscapeTable() {
    // In the order of Escape: None, Text, Attribute, HTMLText, HTMLAttribute.
    static const char* const kMarkup[5] = {"", "&<>", "&<>\"", "&<>", "&\""};
    for (int mode = 0; mode < 5; ++mode) {
      // Tab, line feed and carriage return are flagged too, although they are legal, so that the
      // switch in Append can decide on them for each mode.
      for (int c = 0; c < 0x20; ++c) mSpecial[mode][c] = true;
      for (const char* c = kMarkup[mode]; *c; ++c) mSpecial[mode][static_cast<unsigned char>(*c)] = true;
    }
  }
};

}  // namespace

// ---- Scope ---------------------------------------------------------------------------------------

const nsString* nsXMLContentSerializer::Lookup(const nsAString& aPrefix) const {
  // Searches from the innermost binding outwards: with p bound to U outside and to V inside, p
  // gives V. Comparing addresses first is a shortcut for callers that pass the very string a
  // binding holds.
  for (auto it = mScope.rbegin(); it != mScope.rend(); ++it)
    if (it->mPrefix == &aPrefix || it->mPrefix->Equals(aPrefix)) return it->mURI;
  static const nsString kXMLNamespace(u"" NS_XML_NAMESPACE);
  if (aPrefix.EqualsLiteral("xml")) return &kXMLNamespace;
  // The empty string means "no namespace" and null means "prefix not bound"; GeneratePrefix relies
  // on that difference.
  if (aPrefix.IsEmpty()) return &EmptyNSString();
  return nullptr;
}

bool nsXMLContentSerializer::DeclaredSince(const nsAString& aPrefix, size_t aMark) const {
  // aMark is the size of mScope when the current start tag began, so only that tag's own
  // declarations are looked at, not inherited ones.
  for (size_t i = aMark; i < mScope.size(); ++i)
    if (mScope[i].mPrefix->Equals(aPrefix)) return true;
  return false;
}

const nsString* nsXMLContentSerializer::FindPrefixFor(const nsAString& aURI) const {
  for (auto it = mScope.rbegin(); it != mScope.rend(); ++it) {
    // Used for attributes, and an attribute without a prefix is in no namespace whatever the
    // default is, so a default binding cannot serve.
    if (it->mPrefix->IsEmpty() || !it->mURI->Equals(aURI)) continue;
    // A prefix rebound further in no longer means this namespace.
    const nsString* current = Lookup(*it->mPrefix);
    // Example: q is bound to U outside and to V inside. A search for U reaches the outer entry,
    // but Lookup(q) answers V, so the entry is passed over.
    if (current && current->Equals(aURI)) return it->mPrefix;
  }
  return nullptr;
}

const nsString* nsXMLContentSerializer::Own(const nsAString& aText) {
  // A deque leaves its elements in place when it grows at the end, so pointers handed out earlier
  // stay valid until Serialize clears it. A vector would break the bindings that hold them.
  mOwned.emplace_back(aText);
  return &mOwned.back();
}

const nsString* nsXMLContentSerializer::GeneratePrefix() {
  for (;;) {
    nsString candidate(u"a");
    candidate.AppendInt(mNextPrefix++);
    // Tries a0, a1 and so on, passing over names already bound in scope. The counter runs on for
    // the whole serialization, so a number once tried is not tried again.
    if (!Lookup(candidate)) return Own(candidate);
  }
}

const nsString* nsXMLContentSerializer::DeclarationPrefix(nsDOMAttr* aAttr) {
  nsNodeInfo* info = aAttr->GetNodeInfo();
  const nsString& ns = info->NamespaceURI();
  // In the xmlns namespace, an attribute without a prefix is the default declaration itself;
  // otherwise its local name is the prefix being declared.
  if (ns.EqualsLiteral(NS_XMLNS_NAMESPACE))
    return info->Prefix().IsEmpty() ? &EmptyNSString() : &info->LocalName();
  // An "xmlns" attribute set without a namespace would read back as a declaration, so it is
  // treated as one; otherwise it could contradict or repeat the declarations written here.
  if (!ns.IsEmpty()) return nullptr;
  const nsString& name = info->QualifiedName();
  // A cheap test that turns away most ordinary attribute names before the string comparisons.
  if (name.Length() < 5 || name[0] != 'x') return nullptr;
  if (name.EqualsLiteral("xmlns")) return &EmptyNSString();
  // "xmlns:p" gives "p". The bare "xmlns:" has length 6, names no prefix and is not taken as a
  // declaration. The substring is a new string, so it is stored in mOwned to outlive this call.
  if (StringBeginsWith(name, NS_LITERAL_STRING("xmlns:")) && name.Length() > 6) return Own(Substring(name, 6));
  return nullptr;
}

// ---- Text --------------------------------------------------------------------------------------

void nsXMLContentSerializer::Append(const nsAString& aText, Escape aEscape) {
  static const EscapeTable sTable;
  const bool* special = sTable.mSpecial[int(aEscape)];
  std::string& out = *mOut;
  const char16_t* p = aText.BeginReading();
  const char16_t* end = aText.EndReading();
  while (p < end) {
    // Fast path: finds the longest stretch of ASCII that needs no attention in this mode and
    // copies it in one go. Only a flagged or non-ASCII unit reaches the code below.
    const char16_t* run = p;
    while (run < end && *run < 0x80 && !special[*run]) ++run;
    if (run != p) {
      AppendASCIIRun(out, p, run);
      p = run;
      if (p == end) break;
    }
    char32_t c = *p++;
    if (c < 0x80) {
      const char* entity = nullptr;
      switch (c) {
        case '&':
          if (aEscape != Escape::None) entity = "&amp;";
          break;
        case '<':
          if (aEscape == Escape::Text || aEscape == Escape::Attribute || aEscape == Escape::HTMLText) entity = "&lt;";
          break;
        case '>':
          if (aEscape == Escape::Text || aEscape == Escape::Attribute || aEscape == Escape::HTMLText) entity = "&gt;";
          break;
        case '"':
          if (aEscape == Escape::Attribute || aEscape == Escape::HTMLAttribute) entity = "&quot;";
          break;
        case '\t':
          // Attribute-value normalisation would turn these into spaces on reading.
          if (aEscape == Escape::Attribute) entity = "&#9;";
          break;
        case '\n':
          if (aEscape == Escape::Attribute) entity = "&#10;";
          break;
        case '\r':
          // An XML parser turns a literal carriage return into a line feed, so it has to be a
          // reference to survive reading. The HTML modes write it as is.
          if (aEscape == Escape::Attribute || aEscape == Escape::Text) entity = "&#13;";
          break;
        default:
          if (c < 0x20) {
            // No XML text can carry these, not even as references.
            ++mReplacedChars;
            // With c no longer below 0x80, control skips the ASCII output below and ends at
            // AppendUTF8. The surrogate tests do not match U+FFFD, so it is counted once.
            c = 0xFFFD;
          }
          break;
      }
      if (entity) {
        out.append(entity);
        continue;
      }
      // Reached by flagged characters that this mode leaves alone, such as a tab in text.
      if (c < 0x80) {
        out.push_back(char(c));
        continue;
      }
    }
    if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      // p already stands behind the high surrogate, so *p is the low one and is consumed here.
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      // An unpaired surrogate has no valid UTF-8 form, and XML excludes U+FFFE and U+FFFF.
      ++mReplacedChars;
      c = 0xFFFD;
    }
    AppendUTF8(out, c);
  }
}

void nsXMLContentSerializer::AppendCDATA(const nsAString& aText) {
  Append("<![CDATA[");
  // "]]>" cannot stand inside a section: end the section between "]]" and ">" and open another.
  uint32_t start = 0;
  for (;;) {
    int32_t found = aText.Find("]]>", start);
    if (found < 0) break;
    // Example: for "a]]>b" found is 1, so "a]]" is written, the section is closed and reopened,
    // and start becomes 3. The rest, ">b", goes into the second section, and a reader joining both
    // gets the original text.
    Append(Substring(aText, start, uint32_t(found) + 2 - start), Escape::None);
    Append("]]><![CDATA[");
    start = uint32_t(found) + 2;
  }
  Append(Substring(aText, start), Escape::None);
  Append("]]>");
}

// ---- Nodes -------------------------------------------------------------------------------------

nsNodeInfo* nsXMLContentSerializer::NameInfo(nsDOMElement* aElement, bool* aLocalOnly) const {
  // StartElement and EndElement both take the name from here, which keeps the two tags alike. In
  // HTML mode an XHTML element h:p is written as p; in XML mode the qualified name is used.
  nsNodeInfo* info = aElement->GetNodeInfo();
  *aLocalOnly = mMode == Mode::HTML && IsXHTML(info);
  return info;
}

void nsXMLContentSerializer::WriteDeclaration(nsDOMDocument* aDoc, const nsACString* aDeclaredEncoding) {
  const nsXMLDeclaration& decl = aDoc->Declaration();
  // The declaration is written only in XML mode and only if the document has one; choosing another
  // charset does not create one.
  if (mMode != Mode::XML || !decl.mPresent) return;
  Append("<?xml version=\"");
  Append(decl.mVersion, Escape::Attribute);
  Append("\"");
  // The caller's charset replaces the document's own encoding name. If the document named none,
  // UTF-8 is left out, since XML readers assume it by default, while a charset such as ISO-8859-1
  // has to be named.
  if (aDeclaredEncoding && (!decl.mEncoding.IsEmpty() || !NS_IsUTF8Charset(*aDeclaredEncoding))) {
    Append(" encoding=\"");
    if (aDeclaredEncoding->IsEmpty())
      Append("UTF-8");
    else
      mOut->append(aDeclaredEncoding->BeginReading(), aDeclaredEncoding->Length());
    Append("\"");
  } else if (!aDeclaredEncoding && !decl.mEncoding.IsEmpty()) {
    Append(" encoding=\"");
    Append(decl.mEncoding, Escape::Attribute);
    Append("\"");
  }
  if (decl.mStandalone == nsIDocument::kStandaloneYes)
    Append(" standalone=\"yes\"");
  else if (decl.mStandalone == nsIDocument::kStandaloneNo)
    Append(" standalone=\"no\"");
  Append("?>");
}

// The order of the three steps matters: each looks up what the earlier ones pushed onto mScope, so
// the element's own declarations are reused before new ones are added. StartElement writes the
// bindings past aMark first and mAttributes after them.
void nsXMLContentSerializer::CollectXMLAttributes(nsDOMElement* aElement, size_t aMark) {
  nsNodeInfo* info = aElement->GetNodeInfo();
  const nsString& elementNS = info->NamespaceURI();
  const nsString& elementPrefix = info->Prefix();
  auto declare = [&](const nsString* aPrefix, const nsString* aURI) { mScope.push_back(Binding{aPrefix, aURI}); };
  mAttributes.clear();
  const uint32_t count = aElement->AttributeCount();

  // 1. The element's own declarations, less those that are void or would contradict its name.
  bool anyDeclaration = false;
  for (uint32_t i = 0; i < count; ++i) {
    nsDOMAttr* attr = aElement->AttributeAt(i);
    const nsString* prefix = DeclarationPrefix(attr);
    if (!prefix) continue;
    // Set even for declarations dropped below, so that step 3 recognises them again and does not
    // write them as ordinary attributes.
    anyDeclaration = true;
    const nsString& uri = attr->Value();
    if (prefix->EqualsLiteral("xml") || prefix->EqualsLiteral("xmlns")) continue;
    if (!prefix->IsEmpty() && uri.IsEmpty()) continue;  // XML 1.0 cannot undeclare a prefix
    // The first declaration of a prefix wins; a second one would repeat an attribute name in the
    // tag, which is not well-formed.
    if (DeclaredSince(*prefix, aMark)) continue;
    // Example: element p:e in namespace U carries a declaration of p as V. It is dropped here, and
    // step 2 then declares p as U if that is not already in force.
    if (!elementNS.IsEmpty() && prefix->Equals(elementPrefix) && !uri.Equals(elementNS)) continue;
    declare(prefix, &uri);
  }

  // 2. The element's namespace. An element without one must not fall into an inherited default
  // namespace, unless it declares a default namespace itself (a caller's deliberate choice).
  if (!elementNS.IsEmpty()) {
    const nsString* bound = Lookup(elementPrefix);
    // Covers the default namespace too: with an empty prefix Lookup gives the inherited default,
    // and if that differs a new default is declared.
    if (!bound || !bound->Equals(elementNS)) declare(&elementPrefix, &elementNS);
  } else if (!DeclaredSince(EmptyNSString(), aMark)) {
    const nsString* bound = Lookup(EmptyNSString());
    // Binds the empty prefix to the empty URI, written as xmlns="", which takes the element and
    // its descendants out of the inherited default namespace.
    if (bound && !bound->IsEmpty()) declare(&EmptyNSString(), &EmptyNSString());
  }

  // 3. The other attributes, each with a prefix bound to its namespace.
  for (uint32_t i = 0; i < count; ++i) {
    nsDOMAttr* attr = aElement->AttributeAt(i);
    if (anyDeclaration && DeclarationPrefix(attr)) continue;
    nsNodeInfo* attrInfo = attr->GetNodeInfo();
    const nsString& ns = attrInfo->NamespaceURI();
    if (ns.IsEmpty()) {
      // A null prefix makes StartElement write the attribute under its own qualified name, with no
      // binding involved.
      mAttributes.push_back(Attribute{attrInfo, nullptr, &attr->Value(), false});
      continue;
    }
    if (ns.EqualsLiteral(NS_XML_NAMESPACE)) {
      // The xml prefix is bound implicitly, so the attribute is written with it and nothing is
      // declared, whatever prefix the node carries.
      mAttributes.push_back(Attribute{attrInfo, nullptr, &attr->Value(), true});
      continue;
    }
    const nsString& wanted = attrInfo->Prefix();
    // An attribute without a prefix cannot take its namespace from the default declaration, so it
    // counts as unbound and gets a prefix from one of the branches below.
    const nsString* bound = wanted.IsEmpty() ? nullptr : Lookup(wanted);
    const nsString* usePrefix;
    if (bound && bound->Equals(ns)) {
      usePrefix = &wanted;
    } else if (const nsString* existing = FindPrefixFor(ns)) {
      usePrefix = existing;
    } else if (!wanted.IsEmpty() && !DeclaredSince(wanted, aMark) && !wanted.Equals(elementPrefix) &&
               !wanted.EqualsLiteral("xml") && !wanted.EqualsLiteral("xmlns")) {
      // The element's own prefix is ruled out even when its binding is inherited: with p bound to
      // U further out, redeclaring p here for an attribute would move the element p:e itself out
      // of U. A prefix this tag already declares cannot be declared twice.
      usePrefix = &wanted;
      declare(usePrefix, &ns);
    } else {
      usePrefix = GeneratePrefix();
      declare(usePrefix, &ns);
    }
    mAttributes.push_back(Attribute{attrInfo, usePrefix, &attr->Value(), false});
  }
}

bool nsXMLContentSerializer::StartElement(nsDOMElement* aElement) {
  bool localOnly;
  nsNodeInfo* nameInfo = NameInfo(aElement, &localOnly);
  Append("<");
  Append(localOnly ? nameInfo->LocalNameUTF8() : nameInfo->QualifiedNameUTF8());
  const bool hasChildren = aElement->ChildCount() > 0;

  if (mMode == Mode::HTML) {
    const bool xhtml = localOnly;
    const nsString& name = localOnly ? nameInfo->LocalName() : nameInfo->QualifiedName();
    // HTML output does no namespace fix-up: attributes keep their qualified names, and mScope and
    // mMarks are not touched.
    for (uint32_t i = 0; i < aElement->AttributeCount(); ++i) {
      nsDOMAttr* attr = aElement->AttributeAt(i);
      if (xhtml) {
        const nsString* prefix = DeclarationPrefix(attr);
        // Only the default declaration is left out, since the element is written by its local
        // name; prefixed declarations are written like other attributes.
        if (prefix && prefix->IsEmpty()) continue;
      }
      Append(" ");
      Append(attr->GetNodeInfo()->QualifiedNameUTF8());
      Append("=\"");
      Append(attr->Value(), Escape::HTMLAttribute);
      Append("\"");
    }
    Append(">");
    // Returning false keeps Serialize from pushing a frame, so neither an end tag nor any child
    // nodes are written.
    if (xhtml && IsHTMLVoidElement(name)) return false;
    if (!hasChildren) {
      // No frame will be pushed for an element without children, so its end tag has to be written
      // now.
      EndElement(aElement);
      return false;
    }
    // Counted only for elements that stay open; EndElement makes the same child test, so the depth
    // goes up and down in step.
    if (xhtml && IsHTMLRawTextElement(name)) ++mRawTextDepth;
    return true;
  }

  size_t mark = mScope.size();
  CollectXMLAttributes(aElement, mark);
  for (size_t i = mark; i < mScope.size(); ++i) {
    const Binding& binding = mScope[i];
    Append(binding.mPrefix->IsEmpty() ? " xmlns" : " xmlns:");
    AppendUTF16(*mOut, *binding.mPrefix);
    Append("=\"");
    Append(*binding.mURI, Escape::Attribute);
    Append("\"");
  }
  for (const Attribute& attr : mAttributes) {
    Append(" ");
    if (attr.mPrefix) {
      AppendUTF16(*mOut, *attr.mPrefix);
      Append(":");
      Append(attr.mInfo->LocalNameUTF8());
    } else if (attr.mXML) {
      Append("xml:");
      Append(attr.mInfo->LocalNameUTF8());
    } else {
      Append(attr.mInfo->QualifiedNameUTF8());
    }
    Append("=\"");
    Append(*attr.mValue, Escape::Attribute);
    Append("\"");
  }
  if (!hasChildren) {
    Append("/>");
    // The element is complete, so its bindings go at once. No mark is pushed, because EndElement
    // will not be called for it.
    mScope.resize(mark);
    return false;
  }
  Append(">");
  // One mark per open element; EndElement takes it off again to drop this element's bindings.
  mMarks.push_back(mark);
  return true;
}

void nsXMLContentSerializer::EndElement(nsDOMElement* aElement) {
  bool localOnly;
  nsNodeInfo* nameInfo = NameInfo(aElement, &localOnly);
  if (mMode == Mode::HTML) {
    // The child test matters because StartElement also calls this for childless elements, which
    // did not raise the depth. An empty style inside an open script must not lower it.
    if (mRawTextDepth > 0 && localOnly && IsHTMLRawTextElement(nameInfo->LocalName()) &&
        aElement->ChildCount() > 0)
      --mRawTextDepth;
  } else if (!mMarks.empty()) {
    // Removes the bindings this element added, so that its following siblings see the scope of
    // their parent again.
    mScope.resize(mMarks.back());
    mMarks.pop_back();
  }
  Append("</");
  Append(localOnly ? nameInfo->LocalNameUTF8() : nameInfo->QualifiedNameUTF8());
  Append(">");
}

void nsXMLContentSerializer::WriteLeaf(nsNode* aNode) {
  const bool html = mMode == Mode::HTML;
  switch (aNode->NodeType()) {
    case nsIDOMNode::TEXT_NODE:
      // Inside script and style an HTML parser does not decode references, so escaping there would
      // change the content.
      Append(*aNode->CharacterData(), html ? (mRawTextDepth ? Escape::None : Escape::HTMLText) : Escape::Text);
      break;
    case nsIDOMNode::CDATA_SECTION_NODE:
      // In HTML mode the section markers are dropped and the content is treated like a text node.
      if (html)
        Append(*aNode->CharacterData(), mRawTextDepth ? Escape::None : Escape::HTMLText);
      else
        AppendCDATA(*aNode->CharacterData());
      break;
    case nsIDOMNode::COMMENT_NODE:
      Append("<!--");
      // References are not recognised inside comments, so markup characters stay as they are.
      // Escape::None still replaces control characters and lone surrogates.
      Append(*aNode->CharacterData(), Escape::None);
      Append("-->");
      break;
    case nsIDOMNode::PROCESSING_INSTRUCTION_NODE: {
      auto* pi = static_cast<nsDOMProcessingInstruction*>(aNode);
      // The declaration is written from the document's state; a target "xml" in any case is
      // reserved and written nowhere else.
      if (pi->Target().LowerCaseEqualsLiteral("xml")) break;
      Append("<?");
      AppendUTF16(*mOut, pi->Target());
      if (!pi->Data().IsEmpty()) {
        Append(" ");
        Append(pi->Data(), Escape::None);
      }
      Append(html ? ">" : "?>");
      break;
    }
    case nsIDOMNode::DOCUMENT_TYPE_NODE: {
      auto* doctype = static_cast<nsDOMDocumentType*>(aNode);
      Append("<!DOCTYPE ");
      AppendUTF16(*mOut, doctype->Name());
      // A system identifier may hold either quote but not both (a public one never holds '"'),
      // so it is quoted with the one it does not hold.
      const char* quote = doctype->SystemId().FindChar(u'"') >= 0 ? "'" : "\"";
      if (!doctype->PublicId().IsEmpty()) {
        Append(" PUBLIC \"");
        Append(doctype->PublicId(), Escape::None);
        Append("\"");
        if (!doctype->SystemId().IsEmpty()) {
          Append(" ");
          Append(quote);
          Append(doctype->SystemId(), Escape::None);
          Append(quote);
        }
      } else if (!doctype->SystemId().IsEmpty()) {
        Append(" SYSTEM ");
        Append(quote);
        Append(doctype->SystemId(), Escape::None);
        Append(quote);
      }
      Append(">");
      break;
    }
    case nsIDOMNode::ATTRIBUTE_NODE:
      // An attribute given as the root yields its value alone, without name or quotes, escaped as
      // text.
      Append(static_cast<nsDOMAttr*>(aNode)->Value(), Escape::Text);
      break;
    default:
      break;
  }
}

void nsXMLContentSerializer::Serialize(nsNode* aRoot, const nsACString* aDeclaredEncoding, std::string& aOut) {
  mOut = &aOut;
  mScope.clear();
  mMarks.clear();
  mOwned.clear();
  mNextPrefix = 0;
  mReplacedChars = 0;
  mRawTextDepth = 0;
  if (!aRoot) return;

  struct Frame {
    nsNode* mNode;
    // Index of the next child to visit; a frame with none left is closed and popped.
    uint32_t mNext;
  };
  std::vector<Frame> frames;
  const size_t start = aOut.size();
  switch (aRoot->NodeType()) {
    case nsIDOMNode::DOCUMENT_NODE:
      WriteDeclaration(static_cast<nsDOMDocument*>(aRoot), aDeclaredEncoding);
      frames.push_back(Frame{aRoot, 0});
      break;
    case nsIDOMNode::DOCUMENT_FRAGMENT_NODE:
      frames.push_back(Frame{aRoot, 0});
      break;
    case nsIDOMNode::ELEMENT_NODE:
      // An element that StartElement has already finished gets no frame, and the loop below has
      // nothing to do.
      if (StartElement(static_cast<nsDOMElement*>(aRoot))) frames.push_back(Frame{aRoot, 0});
      break;
    default:
      WriteLeaf(aRoot);
      break;
  }

  while (!frames.empty()) {
    Frame& frame = frames.back();
    nsNode* parent = frame.mNode;
    if (frame.mNext < parent->ChildCount()) {
      // The index is advanced before a child frame is pushed: push_back may move the vector's
      // storage and leave the frame reference dangling. Nothing below uses it, and parent is a
      // copy.
      nsNode* child = parent->ChildAt(frame.mNext++);
      if (parent->NodeType() == nsIDOMNode::DOCUMENT_NODE) {
        if (child->NodeType() == nsIDOMNode::PROCESSING_INSTRUCTION_NODE &&
            static_cast<nsDOMProcessingInstruction*>(child)->Target().LowerCaseEqualsLiteral("xml"))
          continue;
        // Nodes of the document itself go on lines of their own.
        if (aOut.size() > start) Append("\n");
      }
      if (child->IsElement()) {
        if (StartElement(static_cast<nsDOMElement*>(child))) frames.push_back(Frame{child, 0});
      } else {
        WriteLeaf(child);
      }
      continue;
    }
    // Document and fragment frames have no tags of their own and are just popped.
    if (parent->IsElement()) EndElement(static_cast<nsDOMElement*>(parent));
    frames.pop_back();
  }

  if (mReplacedChars) {
    char line[128];
    std::snprintf(line, sizeof(line), "%u characters that XML cannot carry were written as U+FFFD",
                  mReplacedChars);
    NS_LogWrite(nsLogLevel::Warn, "dom", line, __FILE__, __func__, __LINE__);
  }
  mOut = nullptr;
}

// ---- Charsets and streams ----------------------------------------------------------------------

bool NS_IsUTF8Charset(const nsACString& aCharset) {
  // Empty counts as UTF-8, which lets the conversion below skip iconv when no charset is given.
  return aCharset.IsEmpty() || aCharset.LowerCaseEqualsLiteral("utf-8") || aCharset.LowerCaseEqualsLiteral("utf8");
}

namespace {

// Converts with iconv, growing the output; false on an unconvertible sequence (left at aIn).
bool IconvRun(iconv_t aCd, const char*& aIn, size_t& aInLeft, std::string& aOut, int& aErrno) {
  char buffer[4096];
  while (aInLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof(buffer);
    size_t r = iconv(aCd, const_cast<char**>(&aIn), &aInLeft, &outPtr, &outLeft);
    aOut.append(buffer, size_t(outPtr - buffer));
    // E2BIG only means that the buffer is full: its content has been appended and the loop goes on
    // with the rest of the input. Other errors stop here, with aIn and aInLeft at the offending
    // sequence so that the caller can resume behind it.
    if (r == size_t(-1) && errno != E2BIG) {
      aErrno = errno;
      return false;
    }
  }
  return true;
}

}  // namespace

nsresult NS_ConvertUTF8ToCharset(const std::string& aUTF8, const nsACString& aCharset, std::string& aOut) {
  if (NS_IsUTF8Charset(aCharset)) {
    aOut = aUTF8;
    return NS_OK;
  }
  nsCString name(aCharset);
  iconv_t cd = iconv_open(name.get(), "UTF-8");
  // iconv does not know the charset; aOut has not been touched at this point.
  if (cd == iconv_t(-1)) return NS_ERROR_INVALID_ARG;
  aOut.clear();
  const char* in = aUTF8.data();
  size_t inLeft = aUTF8.size();
  nsresult rv = NS_OK;
  while (inLeft > 0) {
    int err = 0;
    if (IconvRun(cd, in, inLeft, aOut, err)) break;
    // EILSEQ is the one error handled here. Others, such as EINVAL for a sequence cut short, end
    // the conversion, and aOut then holds only the part already converted.
    if (err != EILSEQ) {
      rv = NS_ERROR_FAILURE;
      break;
    }
    // A character the charset lacks: write it as a reference instead (the input is our own
    // well-formed UTF-8, so the sequence length follows from its first byte).
    unsigned char lead = static_cast<unsigned char>(*in);
    size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (len > inLeft) len = inLeft;
    // The mask keeps the payload bits of the first byte. Example: E2 82 AC has len 3, so E2 & 0x0F
    // = 2; adding 02 and then 2C gives 0x20AC, written as "&#8364;".
    char32_t c = len == 1 ? lead : lead & (0xFF >> (len + 1));
    for (size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    in += len;
    inLeft -= len;
    char ref[16];
    int refLen = std::snprintf(ref, sizeof(ref), "&#%u;", unsigned(c));
    const char* refIn = ref;
    size_t refLeft = size_t(refLen);
    // The reference goes through the same converter, so it too comes out in the target charset; if
    // even that fails, the whole conversion fails.
    if (!IconvRun(cd, refIn, refLeft, aOut, err)) {
      rv = NS_ERROR_FAILURE;
      break;
    }
  }
  iconv_close(cd);
  return rv;
}

nsresult NS_WriteAllToStream(nsIOutputStream* aStream, const std::string& aData) {
  if (!aStream) return NS_ERROR_NULL_POINTER;
  size_t done = 0;
  while (done < aData.size()) {
    // Caps each write at 1 MiB, which also keeps the length within uint32_t however large the data
    // is.
    uint32_t chunk = uint32_t(std::min<size_t>(aData.size() - done, 1u << 20));
    uint32_t written = 0;
    nsresult rv = aStream->Write(aData.data() + done, chunk, &written);
    if (NS_FAILED(rv)) return rv;
    // Without this check, a stream that reports success but takes nothing would keep the loop
    // running forever.
    if (written == 0) return NS_ERROR_FAILURE;
    done += written;
  }
  return NS_OK;
}

nsresult NS_SerializeToStream(nsNode* aRoot, nsXMLContentSerializer::Mode aMode, nsIOutputStream* aStream,
                              const nsACString& aCharset) {
  if (!aRoot || !aStream) return NS_ERROR_NULL_POINTER;
  nsCString charset(aCharset);
  // Sets the name explicitly, so that the XML declaration and the conversion below work from the
  // same charset.
  if (charset.IsEmpty()) charset.AssignLiteral("UTF-8");
  std::string utf8;
  nsXMLContentSerializer serializer(aMode);
  serializer.Serialize(aRoot, &charset, utf8);
  std::string bytes;
  // The whole result is converted in memory before the first write, so a failed conversion leaves
  // the stream untouched. A stream error, by contrast, can come after part of the bytes were
  // taken.
  nsresult rv = NS_ConvertUTF8ToCharset(utf8, charset, bytes);
  if (NS_FAILED(rv)) return rv;
  return NS_WriteAllToStream(aStream, bytes);
}
