// Text kinds: the packet found by libxml2, with the byte ranges its parser reports.
#include "nsMetadataTextFile.h"

#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>
#include <unordered_map>

#include "nsMetadataCID.h"

namespace {

// Finds the XMP packet in a text file and writes a new one back while keeping all other bytes as
// they are. Parse runs libxml2 with wrapped SAX handlers, so that besides the tree there is a byte
// range for each element's tags. DoOpen uses both to set mPacket and an edit range, with a prefix
// and suffix when the packet has to be inserted. Reads parse mPacket on demand and split the blobs
// from the rest, and DoSave joins them again and splices the serialized packet into mBytes. The
// edit range always refers to mBytes, so the two must change together.
constexpr const char* kXmpNamespace = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kPacketId = "W5M0MpCehiHzreSzNTczkc9d";

const char* Chars(const xmlChar* aText) { return reinterpret_cast<const char*>(aText); }
const xmlChar* XmlChars(const char* aText) { return reinterpret_cast<const xmlChar*>(aText); }

// Compares without regard to ASCII case because HTML tag names may be written either way while the
// parser reports lower case.
bool SameNoCase(const std::string& aBytes, size_t aAt, const std::string& aName) {
  if (aAt + aName.size() > aBytes.size()) return false;
  return g_ascii_strncasecmp(aBytes.data() + aAt, aName.data(), aName.size()) == 0;
}

// Where an element's tags lie in the file. A tag the parser implied has no bytes (valid false).
struct Range {
  // Half-open offsets into the file: for "<a>hi</a>" at the start they are 0, 3, 5 and 9.
  size_t mTagBegin = 0, mTagEnd = 0, mEndBegin = 0, mEndEnd = 0;
  // Set for a tag that closes itself, as in "<a/>"; both end offsets then equal mTagEnd.
  bool mEmpty = false;
  bool mStart = false;  // the start tag was found in the bytes
  bool mEnd = false;    // the end tag was found (or the tag closed itself)
};

// The state of one parse, reached from the handlers through the context's _private. It keeps the
// parser's own handlers, the Ns pair for XML and the other pair for HTML, because those still
// build the tree. The keys of mRanges are nodes of that tree and mean nothing once it is freed.
struct Located {
  const std::string* mBytes = nullptr;
  bool mHtml = false;
  std::unordered_map<const xmlNode*, Range> mRanges;
  startElementNsSAX2Func mStartNs = nullptr;
  endElementNsSAX2Func mEndNs = nullptr;
  startElementSAXFunc mStart = nullptr;
  endElementSAXFunc mEnd = nullptr;
};

// cur - base is the position within the parser's present buffer; consumed adds the input that was
// already dropped from it.
size_t Offset(xmlParserCtxtPtr aContext) {
  xmlParserInputPtr input = aContext->input;
  return size_t(input->cur - input->base) + size_t(input->consumed);
}

// Runs when the parser stands just before the closing ">" of a start tag. For the svg tag in
// "<p><svg x="1">" the offset is 13; searching back finds "<" at 3, searching on finds ">" at 13,
// so the range is 3 to 14.
void NoteStart(xmlParserCtxtPtr aContext, const std::string& aQName) {
  Located* state = static_cast<Located*>(aContext->_private);
  const xmlNode* node = aContext->node;
  if (!node) return;
  const std::string& bytes = *state->mBytes;
  size_t at = Offset(aContext);
  Range range;
  if (at <= bytes.size()) {
    size_t begin = bytes.rfind('<', at == bytes.size() ? at - 1 : at);
    // Checks that the bytes really spell this tag. An element the parser implied, or an offset
    // that does not fit, leaves mStart false.
    if (begin != std::string::npos && SameNoCase(bytes, begin + 1, aQName)) {
      size_t close = bytes.find('>', at);
      if (close != std::string::npos) {
        range.mTagBegin = begin;
        range.mTagEnd = close + 1;
        range.mEmpty = close > 0 && bytes[close - 1] == '/';
        range.mStart = true;
        if (range.mEmpty) {
          range.mEndBegin = range.mEndEnd = range.mTagEnd;
          range.mEnd = true;
        }
      }
    }
  }
  // Stored even when no bytes were found, so users must look at mStart and not only for an entry.
  state->mRanges[node] = range;
}

// Here the parser has already passed the ">" of the end tag, so the tag ends at the offset itself.
// When the parser closes an element on its own, the bytes before the offset spell something else,
// such as "</ul>" for an open li, and mEnd stays false.
void NoteEnd(xmlParserCtxtPtr aContext, const xmlNode* aNode, const std::string& aQName) {
  Located* state = static_cast<Located*>(aContext->_private);
  auto found = state->mRanges.find(aNode);
  if (found == state->mRanges.end() || found->second.mEmpty) return;
  const std::string& bytes = *state->mBytes;
  size_t at = Offset(aContext);
  if (at == 0 || at > bytes.size() || bytes[at - 1] != '>') return;
  size_t begin = bytes.rfind('<', at - 1);
  if (begin == std::string::npos || bytes.compare(begin, 2, "</") != 0 || !SameNoCase(bytes, begin + 2, aQName)) return;
  found->second.mEndBegin = begin;
  found->second.mEndEnd = at;
  found->second.mEnd = true;
}

std::string QName(const xmlChar* aPrefix, const xmlChar* aLocal) {
  return aPrefix ? std::string(Chars(aPrefix)) + ":" + Chars(aLocal) : std::string(Chars(aLocal));
}

// The parser's own handler must run first: it creates the node and makes it context->node, which
// NoteStart reads.
void StartNs(void* aContext, const xmlChar* aLocal, const xmlChar* aPrefix, const xmlChar* aURI, int aNbNamespaces,
             const xmlChar** aNamespaces, int aNbAttributes, int aNbDefaulted, const xmlChar** aAttributes) {
  xmlParserCtxtPtr context = static_cast<xmlParserCtxtPtr>(aContext);
  Located* state = static_cast<Located*>(context->_private);
  state->mStartNs(aContext, aLocal, aPrefix, aURI, aNbNamespaces, aNamespaces, aNbAttributes, aNbDefaulted,
                  aAttributes);
  NoteStart(context, QName(aPrefix, aLocal));
}

void EndNs(void* aContext, const xmlChar* aLocal, const xmlChar* aPrefix, const xmlChar* aURI) {
  xmlParserCtxtPtr context = static_cast<xmlParserCtxtPtr>(aContext);
  Located* state = static_cast<Located*>(context->_private);
  // Taken before the parser's handler runs, because that one moves context->node back to the
  // parent.
  const xmlNode* node = context->node;
  state->mEndNs(aContext, aLocal, aPrefix, aURI);
  NoteEnd(context, node, QName(aPrefix, aLocal));
}

void StartHtml(void* aContext, const xmlChar* aName, const xmlChar** aAttributes) {
  xmlParserCtxtPtr context = static_cast<xmlParserCtxtPtr>(aContext);
  Located* state = static_cast<Located*>(context->_private);
  state->mStart(aContext, aName, aAttributes);
  NoteStart(context, Chars(aName));
}

void EndHtml(void* aContext, const xmlChar* aName) {
  xmlParserCtxtPtr context = static_cast<xmlParserCtxtPtr>(aContext);
  Located* state = static_cast<Located*>(context->_private);
  // As in EndNs, the node must be read before the element is popped.
  const xmlNode* node = context->node;
  state->mEnd(aContext, aName);
  NoteEnd(context, node, Chars(aName));
}

// Parses aBytes into a tree and the byte ranges of its elements; null when it is not
// well-formed XML (HTML always parses).
xmlDocPtr Parse(const std::string& aBytes, bool aHtml, Located* aState) {
  xmlInitParser();
  aState->mBytes = &aBytes;
  aState->mHtml = aHtml;
  xmlParserCtxtPtr context = aHtml ? htmlCreateMemoryParserCtxt(aBytes.data(), int(aBytes.size()))
                                   : xmlCreateMemoryParserCtxt(aBytes.data(), int(aBytes.size()));
  if (!context) return nullptr;
  context->_private = aState;
  if (aHtml) {
    // The original handlers are saved before they are replaced; the wrappers call them, and
    // without that no tree would be built.
    aState->mStart = context->sax->startElement;
    aState->mEnd = context->sax->endElement;
    context->sax->startElement = StartHtml;
    context->sax->endElement = EndHtml;
    // NOIMPLIED keeps the parser from adding html, head or body elements of its own, so a fragment
    // keeps its real root.
    htmlCtxtUseOptions(context, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED);
    // Read as UTF-8 as it is: a conversion from a guessed charset would move every offset.
    xmlSwitchEncoding(context, XML_CHAR_ENCODING_UTF8);
    htmlParseDocument(context);
  } else {
    aState->mStartNs = context->sax->startElementNs;
    aState->mEndNs = context->sax->endElementNs;
    context->sax->startElementNs = StartNs;
    context->sax->endElementNs = EndNs;
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseDocument(context);
  }
  xmlDocPtr document = context->myDoc;
  // An undeclared namespace prefix also counts as a failure for XML.
  bool wellFormed = aHtml || (context->wellFormed && context->nsWellFormed);
  // Detached from the context, so the tree is now this function's to return or free.
  context->myDoc = nullptr;
  xmlFreeParserCtxt(context);
  if (!wellFormed && document) {
    xmlFreeDoc(document);
    document = nullptr;
  }
  return document;
}

// Ignores both case and prefix, so svg:metadata matches "metadata". It accepts null, which lets
// callers pass the result of a search directly.
bool LocalIs(const xmlNode* aNode, const char* aName) {
  return aNode && aNode->type == XML_ELEMENT_NODE && g_ascii_strcasecmp(Chars(aNode->name), aName) == 0;
}

// Compares the prefix as it is written, not the namespace URI behind it.
bool QNameIs(const xmlNode* aNode, const char* aPrefix, const char* aLocal) {
  return aNode && aNode->type == XML_ELEMENT_NODE && aNode->ns && aNode->ns->prefix &&
         std::strcmp(Chars(aNode->ns->prefix), aPrefix) == 0 && std::strcmp(Chars(aNode->name), aLocal) == 0;
}

const xmlNode* FirstElementChild(const xmlNode* aNode) {
  for (const xmlNode* child = aNode->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) return child;
  return nullptr;
}

// Answers "" for a missing attribute as well as an empty one. xmlGetProp returns a copy that has
// to be freed.
std::string Attribute(const xmlNode* aNode, const char* aName) {
  xmlChar* value = xmlGetProp(aNode, XmlChars(aName));
  std::string result = value ? Chars(value) : "";
  xmlFree(value);
  return result;
}

std::string Content(const xmlNode* aNode) {
  xmlChar* text = xmlNodeGetContent(aNode);
  std::string result = text ? Chars(text) : "";
  xmlFree(text);
  return result;
}

// The first element in document order whose tag is aPrefix:aLocal.
const xmlNode* FindQName(const xmlNode* aNode, const char* aPrefix, const char* aLocal) {
  // Goes through aNode's later siblings too, and looks inside each element before moving to the
  // next one.
  for (const xmlNode* node = aNode; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (QNameIs(node, aPrefix, aLocal)) return node;
    if (const xmlNode* inner = FindQName(node->children, aPrefix, aLocal)) return inner;
  }
  return nullptr;
}

// The name with its prefix, as needed for an end tag that matches the start tag in the file.
std::string TagName(const xmlNode* aNode) {
  return aNode->ns && aNode->ns->prefix ? std::string(Chars(aNode->ns->prefix)) + ":" + Chars(aNode->name)
                                        : std::string(Chars(aNode->name));
}

// The packet of a playlist-like file without x:xmpmeta: its first rdf:Description's xmp
// attributes and requires child, as an x:xmpmeta element.
std::string PacketFromDescription(const xmlNode* aDescription) {
  xmlDocPtr document = xmlNewDoc(XmlChars("1.0"));
  xmlNodePtr meta = xmlNewNode(nullptr, XmlChars("xmpmeta"));
  xmlDocSetRootElement(document, meta);
  xmlSetNs(meta, xmlNewNs(meta, XmlChars("adobe:ns:meta/"), XmlChars("x")));
  xmlNsPtr rdf = xmlNewNs(meta, XmlChars(kRdfNamespace), XmlChars("rdf"));
  xmlNodePtr root = xmlNewChild(meta, rdf, XmlChars("RDF"), nullptr);
  xmlNodePtr description = xmlNewChild(root, rdf, XmlChars("Description"), nullptr);
  xmlNewNsProp(description, rdf, XmlChars("about"), XmlChars(""));
  xmlNsPtr xmp = xmlNewNs(description, XmlChars(kXmpNamespace), XmlChars("xmp"));
  // Stays false when the description holds nothing of interest; the text is then empty, which
  // counts as having no packet.
  bool any = false;
  for (const xmlAttr* attribute = aDescription->properties; attribute; attribute = attribute->next) {
    // Matched by URI, so the source file may use any prefix; the copy always uses xmp.
    if (!attribute->ns || std::strcmp(Chars(attribute->ns->href), kXmpNamespace) != 0) continue;
    xmlChar* value = xmlNodeListGetString(aDescription->doc, attribute->children, 1);
    xmlNewNsProp(description, xmp, attribute->name, value);
    xmlFree(value);
    any = true;
  }
  for (const xmlNode* child = aDescription->children; child; child = child->next) {
    if (LocalIs(child, "requires")) {
      // A deep copy into the new document, because the source node stays part of its own tree and
      // is freed with it.
      xmlAddChild(description, xmlDocCopyNode(const_cast<xmlNode*>(child), document, 1));
      any = true;
      break;
    }
  }
  std::string text;
  if (any) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, document, meta, 0, 0);
    text.assign(Chars(xmlBufferContent(buffer)), size_t(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
  }
  xmlFreeDoc(document);
  return text;
}

// Blob bytes are stored as the text of an XMP property, which cannot hold arbitrary bytes. Every 3
// bytes become 4 characters: "Man" becomes "TWFu".
std::string Base64(const std::string& aBytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(aBytes.data()), aBytes.size());
  std::string result(text);
  g_free(text);
  return result;
}

std::string FromBase64(const std::string& aText) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(aText.c_str(), &length);
  // Built with the decoded length, so zero bytes inside a blob survive.
  std::string result(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return result;
}

// The array that holds the blobs inside the packet, with items such as "im:blobs[1]/im:blobData".
// ReadXmp removes it from what callers see and DoSave writes it anew.
const char kBlobs[] = "im:blobs";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Extends [*aBegin, *aEnd) over a "<?xpacket begin...?>" right before it and a
// "<?xpacket end...?>" right after it (white space between), when both are there.
void WidenOverWrapper(const std::string& aBytes, size_t* aBegin, size_t* aEnd) {
  // Works on local positions and sets *aBegin and *aEnd only when both halves were found;
  // otherwise the range stays that of the element alone.
  size_t before = *aBegin;
  while (before > 0 && IsSpace(aBytes[before - 1])) --before;
  if (before < 2 || aBytes.compare(before - 2, 2, "?>") != 0) return;
  size_t open = aBytes.rfind("<?xpacket", before - 2);
  if (open == std::string::npos || aBytes.compare(open, 15, "<?xpacket begin") != 0) return;
  // The first "?>" after the opening must be the one right before the element; if not, the
  // instruction found is an earlier one with something in between.
  if (aBytes.find("?>", open) != before - 2) return;
  size_t after = *aEnd;
  while (after < aBytes.size() && IsSpace(aBytes[after])) ++after;
  if (aBytes.compare(after, 13, "<?xpacket end") != 0) return;
  size_t close = aBytes.find("?>", after);
  if (close == std::string::npos) return;
  *aBegin = open;
  *aEnd = close + 2;
}

// A wrapper left without its x:xmpmeta (an editor took the element out): its two processing
// instructions with only white space between; npos without one.
size_t EmptyWrapper(const std::string& aBytes, size_t* aEnd) {
  // For "<?xpacket begin=''?>", a newline and "<?xpacket end='r'?>" the answer is 0 with *aEnd 40.
  for (size_t open = aBytes.find("<?xpacket begin"); open != std::string::npos;
       open = aBytes.find("<?xpacket begin", open + 1)) {
    size_t close = aBytes.find("?>", open);
    if (close == std::string::npos) return std::string::npos;
    size_t after = close + 2;
    while (after < aBytes.size() && IsSpace(aBytes[after])) ++after;
    // This wrapper has content, so the search goes on with the next one.
    if (aBytes.compare(after, 13, "<?xpacket end") != 0) continue;
    size_t end = aBytes.find("?>", after);
    if (end == std::string::npos) return std::string::npos;
    *aEnd = end + 2;
    return open;
  }
  return std::string::npos;
}

// Whether the tree holds an "xpacket" processing instruction (so a textual find is markup).
bool HasWrapper(const xmlNode* aNode) {
  // Walks siblings and descends into elements. Comments and CDATA may contain the same characters
  // as text, which a search of the bytes alone could not tell apart.
  for (const xmlNode* node = aNode; node; node = node->next) {
    if (node->type == XML_PI_NODE && std::strcmp(Chars(node->name), "xpacket") == 0) return true;
    if (node->type == XML_ELEMENT_NODE && HasWrapper(node->children)) return true;
  }
  return false;
}

}  // namespace

nsMetadataTextFile::nsMetadataTextFile(std::string aMimeType, nsMetadataTextKind aKind)
    : nsMetadataFileBase(std::move(aMimeType), kTextIndexerVersion, false), mKind(aKind) {}

// Reads and parses the file, then settles two things: mPacket, what GetXmp will parse, and the
// edit range, where Save will write. HTML and Zvf look in a script element of the head; the other
// kinds look for x:xmpmeta anywhere. Without a packet, the range marks a place to insert one.
nsresult nsMetadataTextFile::DoOpen() {
  nsresult rv = NS_MetadataReadFile(mPath, kMaxTextBytes, &mBytes);
  if (NS_FAILED(rv)) return rv;
  Located located;
  const bool html = mKind == nsMetadataTextKind::Html;
  xmlDocPtr document = Parse(mBytes, html, &located);
  if (!document) return NS_ERROR_FILE_CORRUPTED;
  const xmlNode* root = xmlDocGetRootElement(document);
  auto range = [&](const xmlNode* aNode) -> const Range* {
    auto found = located.mRanges.find(aNode);
    return found == located.mRanges.end() ? nullptr : &found->second;
  };
  // Takes the bytes of a whole element as the packet; the edit also covers the packet
  // wrapper's processing instructions right around it, which Save writes anew.
  auto takeElement = [&](const xmlNode* aElement) {
    const Range* r = range(aElement);
    // Both tags must be known in the bytes; otherwise the caller falls back to an empty packet.
    if (!r || !r->mStart || !r->mEnd) return false;
    mPacket = mBytes.substr(r->mTagBegin, r->mEndEnd - r->mTagBegin);
    mEditBegin = r->mTagBegin;
    mEditEnd = r->mEndEnd;
    WidenOverWrapper(mBytes, &mEditBegin, &mEditEnd);
    return true;
  };
  // Notes an insertion of aPrefix + packet + aSuffix as aElement's first content.
  auto insertInto = [&](const xmlNode* aElement, std::string aPrefix, std::string aSuffix) {
    const Range* r = range(aElement);
    if (!r || !r->mStart) return;
    // An empty element has to be opened up. For "<metadata/>" at offset 0, mTagEnd is 11 and the
    // range 9 to 11 covers "/>"; the file then gets ">", the packet and "</metadata>".
    if (r->mEmpty) {
      mEditBegin = r->mTagEnd - 2;
      mEditEnd = r->mTagEnd;
      mEditPrefix = ">" + aPrefix;
      mEditSuffix = aSuffix + "</" + TagName(aElement) + ">";
    } else {
      // An empty range right after the start tag: nothing is replaced, the packet is only
      // inserted.
      mEditBegin = mEditEnd = r->mTagEnd;
      mEditPrefix = std::move(aPrefix);
      mEditSuffix = std::move(aSuffix);
    }
  };
  auto headOf = [&](const xmlNode* aRoot) -> const xmlNode* {
    for (const xmlNode* child = aRoot ? aRoot->children : nullptr; child; child = child->next)
      if (LocalIs(child, "head")) return child;
    return nullptr;
  };
  const char kScriptOpen[] = "<script type=\"text/xml\">";
  const char kScriptClose[] = "</script>";

  if (html || mKind == nsMetadataTextKind::Zvf) {
    // Without a known root there is no place for a head, and neither a search nor an insertion
    // takes place.
    bool rootKnown = root && (LocalIs(root, "html") || LocalIs(root, "zvf"));
    bool found = false;
    for (const xmlNode* head = rootKnown ? root->children : nullptr; head && !found; head = head->next) {
      if (!LocalIs(head, "head")) continue;
      for (const xmlNode* script = head->children; script && !found; script = script->next) {
        if (!LocalIs(script, "script") || Attribute(script, "type") != "text/xml") continue;
        // In HTML the content of a script is plain text to the parser, so the packet is recognized
        // by its id. Zvf is parsed as XML, so there the xmpmeta element itself can be checked.
        if (html && Content(script).find(kPacketId) != std::string::npos) {
          const Range* r = range(script);
          found = true;
          if (r && r->mStart && r->mEnd && !r->mEmpty) {
            // For HTML everything between the script tags is the packet, and a save replaces all
            // of it.
            mPacket = mBytes.substr(r->mTagEnd, r->mEndBegin - r->mTagEnd);
            mEditBegin = r->mTagEnd;
            mEditEnd = r->mEndBegin;
          } else {
            mPacket = Content(script);  // readable, but its bytes are not known: read only
          }
        } else if (!html && LocalIs(FirstElementChild(script), "xmpmeta")) {
          found = true;
          if (!takeElement(FirstElementChild(script))) mPacket.clear();
        }
      }
    }
    if (!found && rootKnown) {
      const xmlNode* head = headOf(root);
      const Range* r = head ? range(head) : nullptr;
      // HTML puts the new script at the end of the head, before "</head>", when that tag is in the
      // bytes. Otherwise it goes in as the head's first content.
      if (html && r && r->mEnd && !r->mEmpty) {
        mEditBegin = mEditEnd = r->mEndBegin;
        mEditPrefix = kScriptOpen;
        mEditSuffix = kScriptClose;
      } else if (head) {
        insertInto(head, kScriptOpen, kScriptClose);
      } else {
        // With no head in the file, one is created as the root's first content.
        insertInto(root, std::string("<head>") + kScriptOpen, std::string(kScriptClose) + "</head>");
      }
    }
  } else {
    const xmlNode* meta = FindQName(root, "x", "xmpmeta");
    if (meta) {
      if (!takeElement(meta)) mPacket = std::string();
    } else {
      if (mKind == nsMetadataTextKind::RdfList) {
        // This packet exists only in memory. The edit range is still chosen below, so a save
        // inserts a real packet and leaves the description as it is.
        if (const xmlNode* description = FindQName(root, "rdf", "Description"))
          mPacket = PacketFromDescription(description);
      }
      const xmlNode* metadata = nullptr;
      if (mKind == nsMetadataTextKind::Svg)
        for (const xmlNode* child = root ? root->children : nullptr; child && !metadata; child = child->next)
          if (LocalIs(child, "metadata")) metadata = child;
      size_t wrapperEnd = 0;
      // An emptied wrapper is preferred to the other places, so a save fills it again instead of
      // adding a second one.
      size_t wrapper = HasWrapper(document->children) ? EmptyWrapper(mBytes, &wrapperEnd) : std::string::npos;
      if (wrapper != std::string::npos) {
        mEditBegin = wrapper;
        mEditEnd = wrapperEnd;
      } else if (metadata) {
        insertInto(metadata, "", "");
      } else if (root && mKind == nsMetadataTextKind::Svg) {
        // The new element takes the root's prefix to land in the same namespace: under "<svg:svg>"
        // it becomes "<svg:metadata>".
        std::string prefix = root->ns && root->ns->prefix ? std::string(Chars(root->ns->prefix)) + ":" : "";
        insertInto(root, "<" + prefix + "metadata>", "</" + prefix + "metadata>");
      } else if (root) {
        insertInto(root, "", "");
      }
    }
  }
  // Nodes and ranges end here; what is kept are strings and offsets, which do not depend on the
  // tree.
  xmlFreeDoc(document);
  return NS_OK;
}

// The packet with its blobs still inside. No packet means NS_OK with null, while a packet that
// does not parse is an error. The caller frees the object.
nsresult nsMetadataTextFile::ReadFullXmp(XmpPtr* aXmp) {
  *aXmp = nullptr;
  if (mPacket.empty()) return NS_OK;
  XmpPtr xmp = NS_MetadataParse(mPacket);
  if (!xmp) return NS_ERROR_FILE_CORRUPTED;
  *aXmp = xmp;
  return NS_OK;
}

nsresult nsMetadataTextFile::ReadXmp(XmpPtr* aXmp) {
  nsresult rv = ReadFullXmp(aXmp);
  // Keeps blob data out of the caller's packet; blobs are reached through GetBlobs instead.
  if (NS_SUCCEEDED(rv) && *aXmp) xmp_delete_property(*aXmp, NS_METADATA_IM_NAMESPACE, kBlobs);
  return rv;
}

// Reads items from 1 until the first missing index. An item without an id is left out, and one
// with an id but no data becomes an empty blob.
nsresult nsMetadataTextFile::ReadBlobs(nsMetadataBlobList* aBlobs) {
  aBlobs->clear();
  XmpPtr xmp = nullptr;
  nsresult rv = ReadFullXmp(&xmp);
  // Covers the file without a packet too: rv is NS_OK then and the list stays empty.
  if (NS_FAILED(rv) || !xmp) return rv;
  nsXmpString id, data;
  for (int i = 1;; ++i) {
    std::string item = std::string(kBlobs) + "[" + std::to_string(i) + "]";
    if (!xmp_has_property(xmp, NS_METADATA_IM_NAMESPACE, item.c_str())) break;
    uint32_t options = 0;
    bool haveId = xmp_get_property(xmp, NS_METADATA_IM_NAMESPACE, (item + "/im:blobId").c_str(), id.get(), &options);
    bool haveData =
        xmp_get_property(xmp, NS_METADATA_IM_NAMESPACE, (item + "/im:blobData").c_str(), data.get(), &options);
    if (haveId && !id.str().empty()) aBlobs->emplace_back(id.str(), haveData ? FromBase64(data.str()) : "");
  }
  xmp_free(xmp);
  return NS_OK;
}

// npos means that DoOpen found no place to write, so SetXmp refuses the packet at once and not
// only at Save.
bool nsMetadataTextFile::CanHoldXmp(XmpPtr) { return mEditBegin != std::string::npos; }

// Puts together a packet from the new or present XMP and the new or present blobs, writes the
// whole file, and then moves the handler's state to the new bytes.
nsresult nsMetadataTextFile::DoSave(XmpPtr aXmp, const nsMetadataBlobList* aBlobs) {
  if (mEditBegin == std::string::npos) return NS_ERROR_NOT_IMPLEMENTED;
  nsMetadataBlobList blobs;
  if (aBlobs) {
    blobs = *aBlobs;
  } else {
    // With only a new packet given, the old blobs must be fetched from the file's packet, or this
    // save would drop them. If that packet does not parse, the save fails here.
    nsresult rv = ReadBlobs(&blobs);
    if (NS_FAILED(rv)) return rv;
  }
  XmpPtr xmp = nullptr;
  if (aXmp) {
    // A copy, because the blobs are edited in below and aXmp belongs to the caller, which keeps it
    // as its pending packet.
    xmp = xmp_copy(aXmp);
  } else {
    nsresult rv = ReadFullXmp(&xmp);
    if (NS_FAILED(rv)) return rv;
    if (!xmp) xmp = xmp_new_empty();
  }
  if (!xmp) return NS_ERROR_OUT_OF_MEMORY;
  // Old items go first, so a shorter list leaves none behind and an empty list removes the
  // property.
  xmp_delete_property(xmp, NS_METADATA_IM_NAMESPACE, kBlobs);
  bool ok = true;
  if (!blobs.empty()) {
    ok = xmp_set_property(xmp, NS_METADATA_IM_NAMESPACE, kBlobs, "", XMP_PROP_VALUE_IS_ARRAY);
    int index = 1;
    for (const auto& blob : blobs) {
      std::string item = std::string(kBlobs) + "[" + std::to_string(index++) + "]";
      ok = ok && xmp_set_property(xmp, NS_METADATA_IM_NAMESPACE, item.c_str(), "", XMP_PROP_VALUE_IS_STRUCT);
      ok = ok && xmp_set_property(xmp, NS_METADATA_IM_NAMESPACE, (item + "/im:blobId").c_str(), blob.first.c_str(), 0);
      ok = ok && xmp_set_property(xmp, NS_METADATA_IM_NAMESPACE, (item + "/im:blobData").c_str(),
                                  Base64(blob.second).c_str(), 0);
    }
  }
  // A read-only wrapper (no padding) around the x:xmpmeta element: HTML finds its packet by
  // the wrapper's id, and outside readers scan every kind for it.
  uint32_t options = kXmpSerialReadOnlyPacket;
  std::string packet;
  ok = ok && NS_MetadataSerialize(xmp, options, 0, "", "", 0, &packet);
  xmp_free(xmp);
  if (!ok) return NS_ERROR_FAILURE;
  // Everything outside the edit range is copied unchanged; the prefix and suffix are empty when an
  // existing packet is replaced.
  std::string bytes = mBytes.substr(0, mEditBegin) + mEditPrefix + packet + mEditSuffix + mBytes.substr(mEditEnd);
  // Written before any member changes, so after a failure mBytes and the edit range still match
  // the file.
  nsresult rv = NS_MetadataReplaceFile(mPath, bytes);
  if (NS_FAILED(rv)) return rv;
  // Later saves of this handler edit the file as now written.
  mBytes = std::move(bytes);
  mPacket = packet;
  // From here on the range covers the packet just written. With an insertion at 100, the
  // 24-character script tag as prefix and a packet of 500 bytes, it becomes 124 to 624.
  mEditBegin += mEditPrefix.size();
  mEditEnd = mEditBegin + packet.size();
  // Matches what DoOpen would set: only the element for these kinds, all of the script's content
  // for HTML. The edit range still includes the wrapper.
  if (mKind != nsMetadataTextKind::Html) {
    size_t meta = mPacket.find("<x:xmpmeta");
    size_t metaEnd = mPacket.rfind("</x:xmpmeta>");
    // 12 is the length of "</x:xmpmeta>", so the end tag is included.
    if (meta != std::string::npos && metaEnd != std::string::npos)
      mPacket = mPacket.substr(meta, metaEnd + 12 - meta);
  }
  // Both are part of mBytes now; kept, they would be inserted again by the next save.
  mEditPrefix.clear();
  mEditSuffix.clear();
  return NS_OK;
}
