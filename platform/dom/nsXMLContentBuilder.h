// Builds our DOM tree from libxml2's push parser, refusing unsafe XML.
#ifndef nsXMLContentBuilder_h
#define nsXMLContentBuilder_h

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "RefPtr.h"
#include "nsStringAPI.h"

class nsBlockArena;
class nsDOMDocument;
class nsDOMElement;
class nsNode;
class nsNodeInfo;
struct _xmlParserCtxt;

// Fills one document from bytes fed in pieces of any size: Start, Feed as data arrives, Finish.
// Made and used on one thread (the document's); the parser, the DOM parser listener and the
// DOM parser each own one for the length of a parse.
//
// XML is parsed without network access and without loading anything: a DOCTYPE's public and
// system identifiers are kept (and written back) but never fetched. Internal general entities
// declared in the document's own internal subset are expanded, within bounds: at most
// kMaxEntityNesting references deep, and all expansions of a document together at most
// kMaxExpansionRatio times the bytes read so far and kMaxExpansionBytes. Outside entities,
// unparsed entities and parameter entities are refused, as is a reference to an entity the
// document does not declare. A refused or malformed document ends as the parser-error
// document; HTML is never refused.
class nsXMLContentBuilder {
 public:
  enum class Kind { XML, HTML };

  // The most bytes one document may have; more ends the parse (NS_ERROR_FILE_TOO_BIG).
  static constexpr size_t kMaxDocumentBytes = size_t(1) << 30;
  // Entity expansion bounds (see above): past any of them the document is refused.
  static constexpr size_t kMaxExpansionBytes = size_t(1) << 20;
  static constexpr size_t kMaxExpansionRatio = 10;
  static constexpr int kMaxEntityNesting = 8;

  nsXMLContentBuilder(nsDOMDocument* aDocument, Kind aKind);
  ~nsXMLContentBuilder();
  nsXMLContentBuilder(const nsXMLContentBuilder&) = delete;
  nsXMLContentBuilder& operator=(const nsXMLContentBuilder&) = delete;

  // Prepares the parse. aEncoding (null or empty: detect from a byte-order mark or the
  // declaration, else UTF-8) names the bytes' encoding. aDecoded: the bytes are UTF-8 made from
  // already decoded text, so an encoding the declaration names is recorded but not applied.
  nsresult Start(const char* aEncoding, bool aDecoded);
  // With aDecoded text: the encoding its declaration names (kept as the declaration's).
  void SetDeclaredEncoding(const nsAString& aEncoding) { mDeclaredEncoding.Assign(aEncoding); }
  // Parses more bytes. Errors in the document are recorded, not returned; NS_ERROR_FILE_TOO_BIG
  // when the document grows past kMaxDocumentBytes (it then ends as the error document).
  nsresult Feed(const char* aData, size_t aLength);
  // Ends the parse; a refused or malformed document becomes the parser-error document.
  void Finish();
  // Ends the parse early (a failed load): the document becomes the parser-error document.
  void Abort(const nsAString& aReason);
  // Whether the parse was refused or found errors.
  bool Failed() const { return mFailed; }

  // libxml2 callbacks (the user data is the builder).
  void OnStartDocument();
  void OnDoctype(const char* aName, const char* aExternalID, const char* aSystemID);
  void OnStartElementNs(const unsigned char* aLocalName, const unsigned char* aPrefix, const unsigned char* aURI,
                        int aNbNamespaces, const unsigned char** aNamespaces, int aNbAttributes,
                        const unsigned char** aAttributes);
  void OnStartElementHTML(const unsigned char* aName, const unsigned char** aAttributes);
  void OnEndElement();
  void OnText(const char* aText, int aLength, bool aCDATA);
  void OnComment(const char* aText);
  void OnProcessingInstruction(const char* aTarget, const char* aData);
  void OnError(int aLevel, const char* aMessage, int aLine, int aColumn);
  void OnEntityDecl(const char* aName, int aType, const char* aContent);
  // The entity a reference names, or null (refused, or not declared).
  struct _xmlEntity* OnGetEntity(const char* aName);
  // Stops the parse with a reason of our own.
  void Refuse(const char* aReason);

 private:
  struct NameKey {
    const unsigned char* mLocal;
    const unsigned char* mPrefix;
    const unsigned char* mURI;
    bool operator==(const NameKey& aOther) const {
      return mLocal == aOther.mLocal && mPrefix == aOther.mPrefix && mURI == aOther.mURI;
    }
  };
  struct NameKeyHash {
    size_t operator()(const NameKey& aKey) const {
      return std::hash<const void*>()(aKey.mLocal) ^ (std::hash<const void*>()(aKey.mPrefix) << 1) ^
             (std::hash<const void*>()(aKey.mURI) << 2);
    }
  };
  // The names for a (local, prefix, URI) triple of libxml2's dictionary, made once per parse.
  nsNodeInfo* GetNodeInfo(const unsigned char* aLocal, const unsigned char* aPrefix, const unsigned char* aURI);
  void MakeErrorDocument();
  // Makes the node of the text gathered since the last other event.
  void FlushText();
  // An element's children are gathered while it is open and given to it in one step when it
  // closes, so that its child list is made once, at its size.
  struct Level {
    nsDOMElement* mElement = nullptr;  // held by its parent's level, or by the document
    std::vector<RefPtr<nsNode>> mChildren;
  };
  // Adds a node to the open element, or to the document when none is open.
  void AppendNode(nsNode* aNode);
  void OpenElement(nsDOMElement* aElement);
  void CloseElement();
  void CloseOpenElements();
  // A node made in the arena for the document's tree, which the caller inserts next.
  template <class T, class... Args>
  T* MakeForTree(Args&&... aArgs);
  // The UTF-16 of a UTF-8 text, made in the arena.
  const char16_t* ArenaChars(const char* aText, size_t aLength, uint32_t* aResultLength);
  struct Entity {
    std::string content;
    struct _xmlEntity* entity = nullptr;  // owned by mEntityDoc
    enum { kUnmeasured, kMeasuring, kMeasured } state = kUnmeasured;
    int depth = 0;      // nesting of the entities its expansion goes through, itself included
    size_t size = 0;    // bytes of its whole expansion, capped past kMaxExpansionBytes
  };
  // Measures an entity's expansion once; false for a reference loop.
  bool Measure(Entity& aEntity);

  RefPtr<nsDOMDocument> mDocument;
  RefPtr<nsBlockArena> mArena;  // where the parse makes its elements, attributes and text
  Kind mKind;
  _xmlParserCtxt* mContext = nullptr;
  nsNode* mCurrent;  // the open element, or the document; owned by the tree or by mLevels
  std::vector<Level> mLevels;  // the open elements, outermost first (reused, past mDepth)
  size_t mDepth = 0;
  size_t mFedBytes = 0;
  bool mDecoded = false;
  bool mStarted = false;
  bool mFinished = false;
  bool mFailed = false;
  bool mRefused = false;
  nsString mDeclaredEncoding;
  std::string mErrorMessage;
  int mErrorLine = 0;
  int mErrorColumn = 0;
  std::unordered_map<NameKey, RefPtr<nsNodeInfo>, NameKeyHash> mNames;
  std::unordered_map<std::string, Entity> mEntities;
  struct _xmlDoc* mEntityDoc = nullptr;  // holds the entities handed to libxml2
  size_t mExpandedBytes = 0;
  std::string mPendingText;  // UTF-8 of the text run not yet made a node
  uint16_t mPendingType = 0;
};

// The encoding that the XML declaration at the start of aText names, or empty.
nsString NS_DeclaredEncoding(const nsAString& aText);

#endif
