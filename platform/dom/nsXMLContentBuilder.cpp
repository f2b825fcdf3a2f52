// Builds our DOM tree from libxml2's push parser, refusing unsafe XML.
#include "nsXMLContentBuilder.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "nsBlockArena.h"
#include "nsDOMCharacterData.h"
#include "nsDOMDocument.h"
#include "nsDOMDocumentType.h"
#include "nsDOMElement.h"
#include "nsLogSink.h"

namespace {

// Turns libxml2's parse events into DOM nodes. Start sets up a push context whose callbacks find
// the builder through the user data and forward to its On methods while Feed and Finish push bytes
// in; Start comes first, then Feed as data arrives, then Finish or Abort. Text is pooled until
// another event ends the run, and the children of an open element wait in a stack of levels until
// it closes. mFailed is the shared brake: once it is set Feed drops further bytes, and an XML
// parse that finishes with it set ends as an error document.
const char* AsChars(const xmlChar* aText) { return reinterpret_cast<const char*>(aText); }

nsXMLContentBuilder* Builder(void* aUserData) { return static_cast<nsXMLContentBuilder*>(aUserData); }

void AppendUTF8(nsAString& aOut, const char* aText, size_t aLength) {
  NS_AppendUTF8AsUTF16(aText, uint32_t(aLength), aOut);
}

void SaxStartDocument(void* aCtx) { Builder(aCtx)->OnStartDocument(); }

void SaxInternalSubset(void* aCtx, const xmlChar* aName, const xmlChar* aExternalID, const xmlChar* aSystemID) {
  Builder(aCtx)->OnDoctype(AsChars(aName), AsChars(aExternalID), AsChars(aSystemID));
}

void SaxEntityDecl(void* aCtx, const xmlChar* aName, int aType, const xmlChar*, const xmlChar*, xmlChar* aContent) {
  Builder(aCtx)->OnEntityDecl(AsChars(aName), aType, AsChars(aContent));
}

void SaxUnparsedEntityDecl(void* aCtx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
  Builder(aCtx)->Refuse("The document declares an unparsed entity, which is not accepted");
}

xmlEntityPtr SaxGetEntity(void* aCtx, const xmlChar* aName) { return Builder(aCtx)->OnGetEntity(AsChars(aName)); }

// OnEntityDecl ends the parse at the declaration of a parameter entity, so there is none to hand
// out.
xmlEntityPtr SaxGetParameterEntity(void*, const xmlChar*) { return nullptr; }

// With XML_PARSE_NOENT a defined entity arrives as its content, so a call here means a reference
// that could not be replaced.
void SaxReference(void* aCtx, const xmlChar*) {
  Builder(aCtx)->Refuse("The document refers to an entity that is not defined");
}

void SaxStartElementNs(void* aCtx, const xmlChar* aLocalName, const xmlChar* aPrefix, const xmlChar* aURI,
                       int aNbNamespaces, const xmlChar** aNamespaces, int aNbAttributes, int,
                       const xmlChar** aAttributes) {
  Builder(aCtx)->OnStartElementNs(aLocalName, aPrefix, aURI, aNbNamespaces, aNamespaces, aNbAttributes,
                                  aAttributes);
}

// The names are not needed: elements close innermost first, and the builder's own stack knows
// which one is open.
void SaxEndElementNs(void* aCtx, const xmlChar*, const xmlChar*, const xmlChar*) { Builder(aCtx)->OnEndElement(); }

void SaxStartElementHTML(void* aCtx, const xmlChar* aName, const xmlChar** aAttributes) {
  Builder(aCtx)->OnStartElementHTML(aName, aAttributes);
}

void SaxEndElementHTML(void* aCtx, const xmlChar*) { Builder(aCtx)->OnEndElement(); }

void SaxCharacters(void* aCtx, const xmlChar* aText, int aLength) {
  Builder(aCtx)->OnText(AsChars(aText), aLength, false);
}

void SaxCDATA(void* aCtx, const xmlChar* aText, int aLength) { Builder(aCtx)->OnText(AsChars(aText), aLength, true); }

void SaxComment(void* aCtx, const xmlChar* aText) { Builder(aCtx)->OnComment(AsChars(aText)); }

void SaxProcessingInstruction(void* aCtx, const xmlChar* aTarget, const xmlChar* aData) {
  Builder(aCtx)->OnProcessingInstruction(AsChars(aTarget), AsChars(aData));
}

void SaxStructuredError(void* aCtx, xmlErrorPtr aError) {
  if (!aError) return;
  // With a DOCTYPE that names an outside DTD libxml2 only warns of an undeclared entity, since
  // the DTD might declare it; we never read that DTD, so the reference cannot be honoured.
  if (aError->code == XML_WAR_UNDECLARED_ENTITY) {
    Builder(aCtx)->Refuse("The document refers to an entity that is not defined");
    return;
  }
  // For parser errors libxml2 keeps the column in int2.
  Builder(aCtx)->OnError(aError->level, aError->message, aError->line, aError->int2);
}

// The HTML parser reports through the old-style callbacks only.
void SaxHTMLError(void*, const char*, ...) {}

void InitLibxml2Once() {
  static std::once_flag sOnce;
  std::call_once(sOnce, [] { xmlInitParser(); });
}

}  // namespace

nsString NS_DeclaredEncoding(const nsAString& aText) {
  nsString result;
  // A declaration that is not closed within the first 512 units counts as naming no encoding.
  const nsAString& head = Substring(aText, 0, 512);
  if (!StringBeginsWith(head, NS_LITERAL_STRING("<?xml")) || head.Length() < 6) return result;
  // Whitespace must follow the target, or "<?xml-stylesheet" would be taken for a declaration. The
  // length test above keeps index 5 in range.
  char16_t afterTarget = head[5];
  if (afterTarget != ' ' && afterTarget != '\t' && afterTarget != '\n' && afterTarget != '\r') return result;
  int32_t end = head.Find("?>");
  if (end < 0) return result;
  nsXMLDeclaration decl;
  // The data starts after "<?xml " at 6. In <?xml version="1.0"?> the end is found at 19, which
  // leaves 13 units. The end cannot lie before 6, since index 5 is whitespace, so the subtraction
  // does not wrap.
  if (NS_ParseXMLDeclarationData(Substring(head, 6, uint32_t(end) - 6), decl)) result = decl.mEncoding;
  return result;
}

nsXMLContentBuilder::nsXMLContentBuilder(nsDOMDocument* aDocument, Kind aKind)
    : mDocument(aDocument), mArena(new nsBlockArena()), mKind(aKind), mCurrent(aDocument) {
  InitLibxml2Once();
}

// Without a context there is no entity document to free either, since only callbacks of a running
// parse make one.
nsXMLContentBuilder::~nsXMLContentBuilder() {
  if (!mContext) return;
  // libxml2 makes a tree of its own to hold parameter entities it meets; it is not ours to keep.
  if (mContext->myDoc) {
    xmlFreeDoc(mContext->myDoc);
    mContext->myDoc = nullptr;
  }
  if (mEntityDoc) xmlFreeDoc(mEntityDoc);
  if (mKind == Kind::HTML)
    htmlFreeParserCtxt(mContext);
  else
    xmlFreeParserCtxt(mContext);
}

nsresult nsXMLContentBuilder::Start(const char* aEncoding, bool aDecoded) {
  // A builder serves one parse: the context, the entity table and the byte counts are not reset
  // for a second one.
  if (mStarted) return NS_ERROR_ALREADY_INITIALIZED;
  mStarted = true;
  mDecoded = aDecoded;
  const char* encoding = aEncoding && *aEncoding ? aEncoding : nullptr;
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof(sax));
  // This value selects libxml2's SAX2 interface. Without it the namespace-aware element callbacks
  // and serror would not be used.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startDocument = SaxStartDocument;
  sax.internalSubset = SaxInternalSubset;
  sax.characters = SaxCharacters;
  // Whitespace that libxml2 holds to be ignorable is still part of the DOM, so it takes the same
  // path as other text.
  sax.ignorableWhitespace = SaxCharacters;
  sax.cdataBlock = SaxCDATA;
  sax.comment = SaxComment;
  sax.processingInstruction = SaxProcessingInstruction;
  if (mKind == Kind::HTML) {
    sax.initialized = 1;  // the HTML parser speaks the first SAX version
    sax.startElement = SaxStartElementHTML;
    sax.endElement = SaxEndElementHTML;
    sax.error = SaxHTMLError;
    sax.warning = SaxHTMLError;
    // For decoded text the fixed UTF-8 here and HTML_PARSE_IGNORE_ENC below work together: a
    // charset named in a meta element must not make libxml2 decode the text again.
    htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr,
                                                      aDecoded ? XML_CHAR_ENCODING_UTF8 : XML_CHAR_ENCODING_NONE);
    if (!ctxt) return NS_ERROR_OUT_OF_MEMORY;
    mContext = ctxt;
    htmlCtxtUseOptions(ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                 (aDecoded ? HTML_PARSE_IGNORE_ENC : 0));
    if (encoding && !aDecoded) xmlSwitchEncoding(ctxt, xmlParseCharEncoding(encoding));
    return NS_OK;
  }
  sax.startElementNs = SaxStartElementNs;
  sax.endElementNs = SaxEndElementNs;
  sax.entityDecl = SaxEntityDecl;
  sax.unparsedEntityDecl = SaxUnparsedEntityDecl;
  sax.getEntity = SaxGetEntity;
  sax.getParameterEntity = SaxGetParameterEntity;
  sax.reference = SaxReference;
  sax.serror = SaxStructuredError;
  // No bytes are passed here, so no callback can run before mContext is set; the handlers read it
  // for positions and for the declaration.
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
  if (!ctxt) return NS_ERROR_OUT_OF_MEMORY;
  mContext = ctxt;
  // Safe reading: no network, no DTD loading or default attributes from one, and libxml2's size
  // and depth limits kept (no XML_PARSE_HUGE). Substitution is on so that the internal entities
  // we hand out through getEntity are expanded; no other entity exists for libxml2, since every
  // declaration comes to us and outside ones are refused there.
  if (encoding && !aDecoded) xmlCtxtResetPush(ctxt, nullptr, 0, nullptr, encoding);
  int options = XML_PARSE_NONET | XML_PARSE_NOENT;
  // Decoded text may still declare, say, ISO-8859-1. Obeying that would decode its UTF-8 bytes a
  // second time and garble every non-ASCII character.
  if (aDecoded) options |= XML_PARSE_IGNORE_ENC;
  xmlCtxtUseOptions(ctxt, options);
  return NS_OK;
}

nsresult nsXMLContentBuilder::Feed(const char* aData, size_t aLength) {
  if (!mStarted || mFinished) return NS_ERROR_UNEXPECTED;
  // After a failure further bytes are dropped without an error, so a caller may keep feeding and
  // learn the outcome from Failed or from the finished document.
  if (mFailed || aLength == 0) return NS_OK;
  // Written as a subtraction so that a huge aLength cannot overflow a sum. It does not wrap,
  // because this same test keeps mFedBytes at or below the limit; a document of exactly
  // kMaxDocumentBytes still passes.
  if (aLength > kMaxDocumentBytes - mFedBytes) {
    Refuse("The document is larger than the parser accepts");
    return NS_ERROR_FILE_TOO_BIG;
  }
  // Raised before parsing, because OnGetEntity measures expansion against the bytes fed, and the
  // piece being parsed counts among them.
  mFedBytes += aLength;
  // libxml2 takes int-sized chunks.
  while (aLength > 0 && !mFailed) {
    // At most 1 MiB at a time: 2.5 MiB go in as 1, 1 and 0.5. The loop also gets to see mFailed
    // between chunks when a callback has refused the document.
    int chunk = int(std::min<size_t>(aLength, 1 << 20));
    int rc = mKind == Kind::HTML ? htmlParseChunk(mContext, aData, chunk, 0)
                                 : xmlParseChunk(mContext, aData, chunk, 0);
    // A namespace error, such as an undeclared prefix, leaves wellFormed set and clears only
    // nsWellFormed, so both are tested. Errors in HTML are not failures: its parser repairs them.
    if (mKind == Kind::XML && (rc != 0 || !mContext->wellFormed || !mContext->nsWellFormed)) mFailed = true;
    aData += chunk;
    aLength -= size_t(chunk);
  }
  return NS_OK;
}

void nsXMLContentBuilder::Finish() {
  if (mFinished) return;
  mFinished = true;
  if (!mStarted) {
    mFailed = true;
  } else if (!mFailed) {
    // The last argument marks the end of input. Only then can libxml2 report a document that stops
    // short, such as one with a missing end tag.
    int rc = mKind == Kind::HTML ? htmlParseChunk(mContext, nullptr, 0, 1) : xmlParseChunk(mContext, nullptr, 0, 1);
    if (mKind == Kind::XML && (rc != 0 || !mContext->wellFormed || !mContext->nsWellFormed)) mFailed = true;
  }
  FlushText();
  // Children reach their element only when it closes, so elements left open at the end would
  // otherwise lose all their content. Pending text is flushed first, while its parent is still
  // open.
  CloseOpenElements();
  if (mKind == Kind::XML && mFailed) {
    MakeErrorDocument();
  } else if (mKind == Kind::HTML) {
    // HTML keeps whatever tree was built and does not report failure.
    mFailed = false;
  }
}

void nsXMLContentBuilder::Abort(const nsAString& aReason) {
  if (mFinished) return;
  // Set here so that a later Finish returns at once and neither parses on nor replaces this
  // reason.
  mFinished = true;
  mFailed = true;
  mErrorMessage.clear();
  NS_ConvertUTF16toUTF8 reason(aReason);
  mErrorMessage.assign(reason.BeginReading(), reason.Length());
  // The reason comes from outside the text, so zero keeps MakeErrorDocument from adding a
  // position.
  mErrorLine = 0;
  MakeErrorDocument();
}

void nsXMLContentBuilder::MakeErrorDocument() {
  if (mErrorMessage.empty()) mErrorMessage = "The document is not well-formed XML";
  std::string text = "XML Parsing Error: " + mErrorMessage;
  if (mErrorLine > 0) {
    char where[64];
    std::snprintf(where, sizeof(where), "\nLine Number %d, Column %d", mErrorLine, mErrorColumn);
    text += where;
  }
  NS_LogWrite(nsLogLevel::Warn, "dom", text, __FILE__, __func__, __LINE__);
  // Finish has already done this, but Abort comes straight here. The levels hold bare pointers to
  // elements that the tree owns, so they are emptied before the document is changed.
  CloseOpenElements();
  mDocument->BecomeParserError(NS_ConvertUTF8toUTF16(text.data(), uint32_t(text.size())));
}

void nsXMLContentBuilder::Refuse(const char* aReason) {
  // The first refusal wins, and it replaces a message OnError may have recorded. The flag, the
  // reason and the position are set before the parser is stopped, so that errors libxml2 reports
  // afterwards are ignored by OnError.
  if (!mRefused) {
    mRefused = true;
    mErrorMessage = aReason;
    mErrorLine = mContext ? xmlSAX2GetLineNumber(mContext) : 0;
    mErrorColumn = mContext ? xmlSAX2GetColumnNumber(mContext) : 0;
  }
  mFailed = true;
  if (mContext) xmlStopParser(mContext);
}

void nsXMLContentBuilder::OnError(int aLevel, const char* aMessage, int aLine, int aColumn) {
  // Warnings are dropped and only the first error is kept, since later ones are often its
  // consequences. This only records the message; Feed and Finish decide on failure from the
  // parser's own flags.
  if (aLevel < XML_ERR_ERROR || mRefused || !mErrorMessage.empty()) return;
  mErrorMessage = aMessage ? aMessage : "";
  // libxml2 ends its messages with a newline, which would put a gap before the position.
  while (!mErrorMessage.empty() && (mErrorMessage.back() == '\n' || mErrorMessage.back() == ' '))
    mErrorMessage.pop_back();
  mErrorLine = aLine;
  mErrorColumn = aColumn;
}

nsNodeInfo* nsXMLContentBuilder::GetNodeInfo(const xmlChar* aLocal, const xmlChar* aPrefix, const xmlChar* aURI) {
  // The key compares addresses, not text. That works because libxml2's dictionary stores equal
  // names once and keeps them as long as the context. Callers must pass dictionary strings or
  // static arrays, never a temporary buffer.
  NameKey key{aLocal, aPrefix, aURI};
  auto found = mNames.find(key);
  if (found != mNames.end()) return found->second;
  nsString local, prefix, uri;
  if (aLocal) AppendUTF8(local, AsChars(aLocal), std::strlen(AsChars(aLocal)));
  if (aPrefix) AppendUTF8(prefix, AsChars(aPrefix), std::strlen(AsChars(aPrefix)));
  if (aURI) AppendUTF8(uri, AsChars(aURI), std::strlen(AsChars(aURI)));
  RefPtr<nsNodeInfo> info = new nsNodeInfo(uri, prefix, local);
  // The caller gets a borrowed pointer; the map's reference keeps it valid while the builder
  // lives.
  nsNodeInfo* raw = info;
  mNames.emplace(key, std::move(info));
  return raw;
}

template <class T, class... Args>
T* nsXMLContentBuilder::MakeForTree(Args&&... aArgs) {
  T* node = mArena->Make<T>(nullptr, std::forward<Args>(aArgs)...);
  node->SetOwnerDocForInsertion(mDocument);
  return node;
}

const char16_t* nsXMLContentBuilder::ArenaChars(const char* aText, size_t aLength, uint32_t* aResultLength) {
  // One unit per byte is always enough: sequences of one to three bytes make one unit and four
  // bytes make two. "é€" is 5 bytes and 2 units, so 3 units are given back below. That must happen
  // before the next allocation, since only the last one can shrink.
  char16_t* chars = mArena->AllocateChars(aLength);
  uint32_t length = NS_ConvertUTF8toUTF16Buffer(aText, uint32_t(aLength), chars);
  mArena->ShrinkLastChars(chars, aLength, length);
  *aResultLength = length;
  return chars;
}

void nsXMLContentBuilder::OnStartDocument() {
  if (mKind != Kind::XML) return;
  // libxml2 leaves the input's standalone field at -1 only when there was no declaration.
  if (mContext->input && mContext->input->standalone != -1) {
    nsXMLDeclaration decl;
    decl.mPresent = true;
    const char* version = AsChars(mContext->version);
    decl.mVersion.AssignASCII(version ? version : "1.0");
    // The bytes are UTF-8 whatever the declaration says, so the name comes from
    // SetDeclaredEncoding, which must be called before the first Feed.
    if (mDecoded) {
      decl.mEncoding = mDeclaredEncoding;
    } else if (mContext->input->encoding) {
      decl.mEncoding.AssignASCII(AsChars(mContext->input->encoding));
    }
    // Any value other than 1 or 0 means that the declaration says nothing about standalone, and
    // the default stays.
    if (mContext->input->standalone == 1) decl.mStandalone = nsIDocument::kStandaloneYes;
    if (mContext->input->standalone == 0) decl.mStandalone = nsIDocument::kStandaloneNo;
    mDocument->SetDeclaration(decl);
    if (!mDecoded && !decl.mEncoding.IsEmpty())
      mDocument->SetDocumentCharacterSet(NS_ConvertUTF16toUTF8(decl.mEncoding));
  }
}

void nsXMLContentBuilder::OnEntityDecl(const char* aName, int aType, const char* aContent) {
  if (mFailed) return;
  if (aType == XML_INTERNAL_PARAMETER_ENTITY || aType == XML_EXTERNAL_PARAMETER_ENTITY) {
    Refuse("The document declares a parameter entity, which is not accepted");
    return;
  }
  if (aType != XML_INTERNAL_GENERAL_ENTITY || !aName) {
    Refuse("The document declares an outside entity, which is not read");
    return;
  }
  // The first declaration of a name is binding; later ones are ignored.
  if (mEntities.count(aName)) return;
  // libxml2 keeps entities in a document's internal subset, and these callbacks build no libxml2
  // tree. A small document of our own, made at the first declaration, owns them instead.
  if (!mEntityDoc) {
    mEntityDoc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!mEntityDoc || !xmlCreateIntSubset(mEntityDoc, reinterpret_cast<const xmlChar*>("entities"), nullptr, nullptr)) {
      Refuse("Out of memory");
      return;
    }
  }
  Entity entry;
  entry.content = aContent ? aContent : "";
  // libxml2 copies the text, so entry.content may be moved into the map afterwards.
  entry.entity = xmlAddDocEntity(mEntityDoc, reinterpret_cast<const xmlChar*>(aName), XML_INTERNAL_GENERAL_ENTITY,
                                 nullptr, nullptr, reinterpret_cast<const xmlChar*>(entry.content.c_str()));
  // libxml2 refuses to redefine a predefined entity other than as itself: it stays predefined.
  if (!entry.entity) return;
  mEntities.emplace(aName, std::move(entry));
}

// Works depth first and keeps each result, so an entity used in many places is walked once. With a
// = "xyz" and b = "&a;&a;", a measures depth 1 and size 3, b depth 2 and size 6.
bool nsXMLContentBuilder::Measure(Entity& aEntity) {
  if (aEntity.state == Entity::kMeasured) return true;
  // Meeting an entity whose measuring has not ended means that it refers to itself, directly or
  // through others.
  if (aEntity.state == Entity::kMeasuring) return false;
  aEntity.state = Entity::kMeasuring;
  int depth = 1;
  size_t size = 0;
  const std::string& text = aEntity.content;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t end;
    if (text[i] != '&' || i + 1 >= text.size() || text[i + 1] == '#' ||
        (end = text.find(';', i + 1)) == std::string::npos) {
      // Plain bytes count one each. So do character references, byte by byte: "&#65;" counts 5
      // although it makes one character, which errs on the high side.
      ++size;
      continue;
    }
    auto found = mEntities.find(text.substr(i + 1, end - i - 1));
    if (found != mEntities.end()) {
      if (!Measure(found->second)) return false;
      depth = std::max(depth, found->second.depth + 1);
      size += found->second.size;
    } else {
      size += end - i + 1;  // a predefined or undeclared name: libxml2 judges it when it expands
    }
    // Entities that double one another would soon overflow the sum. Capping at one past the limit
    // prevents that and still lets OnGetEntity see that the limit is passed.
    size = std::min(size, kMaxExpansionBytes + 1);
    i = end;
  }
  aEntity.depth = depth;
  aEntity.size = size;
  aEntity.state = Entity::kMeasured;
  return true;
}

xmlEntityPtr nsXMLContentBuilder::OnGetEntity(const char* aName) {
  if (mFailed || !aName) return nullptr;
  auto found = mEntities.find(aName);
  if (found == mEntities.end()) return nullptr;
  Entity& entity = found->second;
  // Measured at the first reference rather than at the declaration, because an entity may name
  // others that are declared after it.
  if (!Measure(entity)) {
    Refuse("The document's entities form a reference loop");
    return nullptr;
  }
  if (entity.depth > kMaxEntityNesting) {
    Refuse("The document's entities nest deeper than the parser accepts");
    return nullptr;
  }
  // libxml2 expands each reference again, nested ones included, so the content of every entity
  // handed out adds up to all the text the document's entities make.
  mExpandedBytes += entity.content.size();
  // The first test stops a single large entity before libxml2 starts on it, the other two stop
  // many small ones. After 2,000 bytes fed the total may reach 20,000; from 104,858 bytes on, the
  // fixed limit of 1 MiB is the lower one.
  if (entity.size > kMaxExpansionBytes || mExpandedBytes > kMaxExpansionBytes ||
      mExpandedBytes > kMaxExpansionRatio * mFedBytes) {
    Refuse("The document's entities expand to more text than the parser accepts");
    return nullptr;
  }
  return entity.entity;
}

void nsXMLContentBuilder::OnDoctype(const char* aName, const char* aExternalID, const char* aSystemID) {
  nsString name, publicId, systemId;
  if (aName) AppendUTF8(name, aName, std::strlen(aName));
  if (aExternalID) AppendUTF8(publicId, aExternalID, std::strlen(aExternalID));
  if (aSystemID) AppendUTF8(systemId, aSystemID, std::strlen(aSystemID));
  if (mCurrent != mDocument.get()) return;
  RefPtr<nsDOMDocumentType> doctype = new nsDOMDocumentType(mDocument, name, publicId, systemId);
  mDocument->AppendChildUnchecked(doctype);
}

void nsXMLContentBuilder::OnStartElementNs(const xmlChar* aLocalName, const xmlChar* aPrefix, const xmlChar* aURI,
                                           int aNbNamespaces, const xmlChar** aNamespaces, int aNbAttributes,
                                           const xmlChar** aAttributes) {
  if (mFailed) return;
  // The text before this tag belongs to the parent, which is still the current node here.
  FlushText();
  // The nodes made here are held first by the list they go into, so that each is counted once.
  nsDOMElement* element = MakeForTree<nsDOMElement>(GetNodeInfo(aLocalName, aPrefix, aURI));
  element->ReserveAttributes(uint32_t(aNbNamespaces + aNbAttributes));
  // Static because their addresses become keys in mNames: each call must pass the same ones, and
  // they must outlive the call.
  static const xmlChar kXmlns[] = "xmlns";
  static const xmlChar kXmlnsURI[] = NS_XMLNS_NAMESPACE;
  // Namespace declarations are attributes in the DOM: xmlns="..." and xmlns:p="...".
  for (int i = 0; i < aNbNamespaces; ++i) {
    const xmlChar* prefix = aNamespaces[2 * i];
    const xmlChar* uri = aNamespaces[2 * i + 1];
    // xmlns:p="..." has the local name p and the prefix xmlns; the default declaration, whose
    // prefix is null, has the local name xmlns and no prefix.
    nsNodeInfo* info = prefix ? GetNodeInfo(prefix, kXmlns, kXmlnsURI) : GetNodeInfo(kXmlns, nullptr, kXmlnsURI);
    nsDOMAttr* attr = MakeForTree<nsDOMAttr>(info, EmptyString());
    if (uri && *uri) {
      uint32_t length;
      const char16_t* chars = ArenaChars(AsChars(uri), std::strlen(AsChars(uri)), &length);
      attr->AdoptValue(chars, length);
    }
    element->AppendAttributeUnchecked(attr);
  }
  for (int i = 0; i < aNbAttributes; ++i) {
    // Each attribute takes five pointers: local name, prefix, URI, and the start and end of its
    // value. The second one begins at index 5.
    const xmlChar** a = aAttributes + 5 * i;
    nsDOMAttr* attr = MakeForTree<nsDOMAttr>(GetNodeInfo(a[0], a[1], a[2]), EmptyString());
    // The value has no terminating NUL; its length is the distance between the two pointers. An
    // empty value keeps the empty string it was made with.
    if (a[4] > a[3]) {
      uint32_t length;
      const char16_t* chars = ArenaChars(AsChars(a[3]), size_t(a[4] - a[3]), &length);
      attr->AdoptValue(chars, length);
    }
    element->AppendAttributeUnchecked(attr);
  }
  OpenElement(element);
}

void nsXMLContentBuilder::OnStartElementHTML(const xmlChar* aName, const xmlChar** aAttributes) {
  FlushText();
  static const xmlChar kXHTML[] = NS_XHTML_NAMESPACE;
  // A second root cannot be added to the document; the HTML parser does not make one.
  if (mCurrent == mDocument.get() && mDocument->GetRootElement()) return;
  nsDOMElement* element = MakeForTree<nsDOMElement>(GetNodeInfo(aName, nullptr, kXHTML));
  // Names and values alternate up to a null name, and the whole array is null for a tag without
  // attributes. A value may be null too, as in <input disabled>.
  for (const xmlChar** a = aAttributes; a && a[0]; a += 2) {
    nsNodeInfo* info = GetNodeInfo(a[0], nullptr, nullptr);
    // The first attribute of a name wins. The append below does not check for duplicates.
    if (element->FindAttribute(info->QualifiedName())) continue;
    nsDOMAttr* attr = MakeForTree<nsDOMAttr>(info, EmptyString());
    if (a[1] && *a[1]) {
      uint32_t length;
      const char16_t* chars = ArenaChars(AsChars(a[1]), std::strlen(AsChars(a[1])), &length);
      attr->AdoptValue(chars, length);
    }
    element->AppendAttributeUnchecked(attr);
  }
  OpenElement(element);
}

void nsXMLContentBuilder::OnEndElement() {
  FlushText();
  // The depth is zero when the matching start made no element, as with a second HTML root, so
  // there is nothing to close.
  if (mFailed || mDepth == 0) return;
  CloseElement();
}

void nsXMLContentBuilder::AppendNode(nsNode* aNode) {
  if (mDepth == 0) {
    mDocument->AppendChildUnchecked(aNode);
    return;
  }
  mLevels[mDepth - 1].mChildren.emplace_back(aNode);
}

void nsXMLContentBuilder::OpenElement(nsDOMElement* aElement) {
  // Must come before the depth grows: the element goes into its parent's list, which also holds
  // the reference that the bare pointer in the level relies on. For a root, the document holds it.
  AppendNode(aElement);
  // Levels stay in the vector after they close, so a new one is needed only when the nesting goes
  // deeper than before.
  if (mLevels.size() == mDepth) mLevels.emplace_back();
  mLevels[mDepth].mElement = aElement;
  ++mDepth;
  mCurrent = aElement;
}

void nsXMLContentBuilder::CloseElement() {
  // Needs a depth above zero. The children being handed over are complete, since inner elements
  // have closed earlier.
  Level& level = mLevels[--mDepth];
  level.mElement->AppendChildrenUnchecked(level.mChildren);
  // Clearing keeps the vector's capacity, which the next element at this depth uses again.
  level.mChildren.clear();
  level.mElement = nullptr;
  mCurrent = mDepth ? static_cast<nsNode*>(mLevels[mDepth - 1].mElement) : mDocument.get();
}

void nsXMLContentBuilder::CloseOpenElements() {
  while (mDepth) CloseElement();
}

void nsXMLContentBuilder::OnText(const char* aText, int aLength, bool aCDATA) {
  if (mFailed || aLength <= 0) return;
  // Text outside the root is whitespace the document does not keep.
  if (mCurrent == mDocument.get()) return;
  // libxml2's HTML parser reports the content of script and style through the CDATA callback; in
  // an HTML tree that is ordinary text.
  uint16_t type = aCDATA && mKind == Kind::XML ? nsIDOMNode::CDATA_SECTION_NODE : nsIDOMNode::TEXT_NODE;
  // libxml2 hands long runs over in pieces (and breaks them at every reference); they make one
  // node, converted once when the run ends.
  if (!mPendingText.empty() && mPendingType != type) FlushText();
  mPendingType = type;
  // "a&amp;b" may come as "a", "&" and "b" and still makes one node, while a<![CDATA[b]]>c makes
  // three, because the type changes twice.
  mPendingText.append(aText, size_t(aLength));
}

void nsXMLContentBuilder::FlushText() {
  if (mPendingText.empty()) return;
  // After a failure the pending text is dropped without making a node, but the buffer is still
  // cleared below.
  if (!mFailed && mCurrent != mDocument.get()) {
    uint32_t length;
    const char16_t* chars = ArenaChars(mPendingText.data(), mPendingText.size(), &length);
    nsNode* node;
    if (mPendingType == nsIDOMNode::TEXT_NODE) {
      auto* text = MakeForTree<nsDOMText>(EmptyString());
      text->AdoptData(chars, length);
      node = text;
    } else {
      auto* cdata = MakeForTree<nsDOMCDATASection>(EmptyString());
      cdata->AdoptData(chars, length);
      node = cdata;
    }
    AppendNode(node);
  }
  mPendingText.clear();
}

void nsXMLContentBuilder::OnComment(const char* aText) {
  if (mFailed) return;
  FlushText();
  nsString data;
  if (aText) AppendUTF8(data, aText, std::strlen(aText));
  RefPtr<nsDOMComment> comment = new nsDOMComment(mDocument, data);
  // Outside the root the depth is zero, so the comment becomes a child of the document itself.
  AppendNode(comment);
}

void nsXMLContentBuilder::OnProcessingInstruction(const char* aTarget, const char* aData) {
  if (mFailed) return;
  // Ends the text run first, so that text, instruction and following text keep their order as
  // siblings.
  FlushText();
  nsString target, data;
  if (aTarget) AppendUTF8(target, aTarget, std::strlen(aTarget));
  if (aData) AppendUTF8(data, aData, std::strlen(aData));
  RefPtr<nsDOMProcessingInstruction> pi = new nsDOMProcessingInstruction(mDocument, target, data);
  AppendNode(pi);
}
