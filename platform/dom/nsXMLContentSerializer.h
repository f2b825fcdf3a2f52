// Writes a DOM subtree as XML (with namespace fix-up) or as HTML, into UTF-8 bytes.
#ifndef nsXMLContentSerializer_h
#define nsXMLContentSerializer_h

#include <deque>
#include <string>
#include <vector>

#include "nsStringAPI.h"

class nsNode;
class nsNodeInfo;
class nsDOMAttr;
class nsDOMElement;
class nsDOMDocument;
class nsIOutputStream;

// One serialization run; made on the stack by the serializer and the document encoder on the
// calling (main) thread. Walks the tree with an explicit stack, so any depth is safe.
class nsXMLContentSerializer {
 public:
  enum class Mode { XML, HTML };

  explicit nsXMLContentSerializer(Mode aMode) : mMode(aMode) {}

  // Appends the text of aRoot and its subtree to aOut as UTF-8. aDeclaredEncoding, when not
  // null, is the encoding a document's XML declaration names (the charset the bytes will be
  // written in); otherwise the declaration's own encoding is kept.
  void Serialize(nsNode* aRoot, const nsACString* aDeclaredEncoding, std::string& aOut);

 private:
  // A namespace binding in force. Both strings belong to the tree being written (names and
  // attribute values, which do not change during a run) or to mOwned.
  struct Binding {
    const nsString* mPrefix;
    const nsString* mURI;
  };
  // A non-declaration attribute to write: its names, and the prefix chosen for its namespace
  // (null: written as its own qualified name; mXML: as "xml:" and the local name).
  struct Attribute {
    nsNodeInfo* mInfo;
    const nsString* mPrefix;
    const nsString* mValue;
    bool mXML;
  };

  void WriteDeclaration(nsDOMDocument* aDoc, const nsACString* aDeclaredEncoding);
  // Writes the start tag; answers whether the element is left open (it has children).
  bool StartElement(nsDOMElement* aElement);
  void EndElement(nsDOMElement* aElement);
  void WriteLeaf(nsNode* aNode);
  // Pushes the element's bindings onto mScope (those past aMark are the ones to declare) and
  // fills mAttributes.
  void CollectXMLAttributes(nsDOMElement* aElement, size_t aMark);
  // The prefix an attribute declares (empty: the default namespace), or null when it is not a
  // namespace declaration.
  const nsString* DeclarationPrefix(nsDOMAttr* aAttr);

  // The namespace bound to aPrefix in the output so far (with the implicit "xml" and the empty
  // default namespace).
  const nsString* Lookup(const nsAString& aPrefix) const;
  bool DeclaredSince(const nsAString& aPrefix, size_t aMark) const;
  const nsString* FindPrefixFor(const nsAString& aURI) const;
  const nsString* GeneratePrefix();
  const nsString* Own(const nsAString& aText);

  enum class Escape { None, Text, Attribute, HTMLText, HTMLAttribute };
  void Append(const nsAString& aText, Escape aEscape);
  void Append(const char* aASCII) { mOut->append(aASCII); }
  void Append(const std::string& aUTF8) { mOut->append(aUTF8); }
  void AppendCDATA(const nsAString& aText);
  // The element's name as written: HTML elements without their prefix in HTML mode.
  nsNodeInfo* NameInfo(nsDOMElement* aElement, bool* aLocalOnly) const;

  Mode mMode;
  std::string* mOut = nullptr;
  std::vector<Binding> mScope;       // the declarations in force, innermost last
  std::vector<Attribute> mAttributes;  // the current start tag's, reused from tag to tag
  std::deque<nsString> mOwned;       // prefixes made during the run
  std::vector<size_t> mMarks;        // mScope's size when each open element started
  uint32_t mNextPrefix = 0;
  uint32_t mReplacedChars = 0;       // characters XML cannot carry, written as U+FFFD
  uint32_t mRawTextDepth = 0;        // >0 inside an HTML script or style element
};

// Whether aCharset names UTF-8 (or is empty).
bool NS_IsUTF8Charset(const nsACString& aCharset);
// aUTF8 converted to aCharset; characters the charset lacks become "&#N;". NS_ERROR_INVALID_ARG
// for an unknown charset.
nsresult NS_ConvertUTF8ToCharset(const std::string& aUTF8, const nsACString& aCharset, std::string& aOut);
// Writes all of aData to the stream, looping over short writes; a write that takes nothing
// fails with NS_ERROR_FAILURE.
nsresult NS_WriteAllToStream(nsIOutputStream* aStream, const std::string& aData);
// The serialized text of aRoot (XML or HTML) converted to aCharset and written to the stream;
// nothing is written when the charset is unknown.
nsresult NS_SerializeToStream(nsNode* aRoot, nsXMLContentSerializer::Mode aMode, nsIOutputStream* aStream,
                              const nsACString& aCharset);

#endif
