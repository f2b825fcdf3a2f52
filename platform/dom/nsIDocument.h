// The document's internal interface: loading from a channel, the XML declaration, the charset.
#ifndef nsIDocument_h
#define nsIDocument_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIChannel;
class nsILoadGroup;
class nsIURI;
class nsIStreamListener;
// No content sink kind exists in this system; callers pass null.
class nsIContentSink;

#define NS_IDOCUMENT_IID \
  {0xce1f7627, 0x7109, 0x4977, {0xba, 0x77, 0x49, 0x0f, 0xfd, 0xe0, 0x7a, 0xaa}}

// Answered by every document besides nsIDOMDocument (script reaches the document of a window as
// this interface). Main thread.
class nsIDocument : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOCUMENT_IID)

  // Values of the standalone argument of SetXMLDeclaration.
  enum : int32_t {
    kStandaloneNone = -1,  // no standalone pseudo-attribute
    kStandaloneNo = 0,     // standalone="no"
    kStandaloneYes = 1     // standalone="yes"
  };

  // Prepares the document to be filled from aChannel and hands out the listener to give the
  // channel: it feeds the parser with every OnDataAvailable and finishes the tree at
  // OnStopRequest (a document that does not parse, or a load that fails, ends as the
  // "parsererror" document that nsIDOMParser describes). aCommand must be "loadAsData"
  // (NS_ERROR_NOT_IMPLEMENTED otherwise); aReset empties the document first (its children, its
  // declaration and its charset); the load group, container and sink may be null and are not
  // used. The document's URI becomes the channel's.
  NS_IMETHOD StartDocumentLoad(const char* aCommand, nsIChannel* aChannel, nsILoadGroup* aLoadGroup,
                               nsISupports* aContainer, bool aReset, nsIContentSink* aSink,
                               nsIStreamListener** aDocListener) = 0;
  // Sets the declaration that the serializer writes: a null or empty version removes it; a null
  // or empty encoding leaves the encoding out; aStandalone is one of the constants above
  // (anything else counts as kStandaloneNone).
  NS_IMETHOD SetXMLDeclaration(const char16_t* aVersion, const char16_t* aEncoding,
                               int32_t aStandalone) = 0;
  // The declaration: all three empty when there is none; the standalone text "yes", "no" or empty.
  NS_IMETHOD GetXMLDeclaration(nsAString& aVersion, nsAString& aEncoding, nsAString& aStandalone) = 0;
  // Sets the document's character set name (what it was read in; the encoder's default output).
  NS_IMETHOD SetDocumentCharacterSet(const nsACString& aCharSetID) = 0;
  // The character set name; "UTF-8" until set or read.
  NS_IMETHOD GetDocumentCharacterSet(nsACString& aCharSetID) = 0;
  // Sets the document's URI (script helpers resolve against it).
  NS_IMETHOD SetDocumentURI(const nsACString& aURI) = 0;
  // The document's URI; empty for a document made in memory.
  NS_IMETHOD GetDocumentURISpec(nsACString& aURI) = 0;
  // The load group of the document's loads, with a reference; null when none was set or the
  // group is gone. The document holds it weakly: the window that owns the group decides how
  // long it lives.
  virtual already_AddRefed<nsILoadGroup> GetDocumentLoadGroup() = 0;
  // Sets the load group (held weakly; null clears it). A group that hands out no weak
  // reference is refused with NS_ERROR_INVALID_ARG and the old one kept.
  NS_IMETHOD SetDocumentLoadGroup(nsILoadGroup* aLoadGroup) = 0;
  // The URI relative references of the document resolve against, with a reference: the base URI
  // set, else the document's URI when it parses; null for a document made in memory.
  virtual already_AddRefed<nsIURI> GetDocBaseURI() = 0;
  // Sets the base URI (null clears it, so that the document's URI serves again).
  NS_IMETHOD SetBaseURI(nsIURI* aURI) = 0;
};

#define NS_DECL_NSIDOCUMENT \
  NS_IMETHOD StartDocumentLoad(const char* aCommand, nsIChannel* aChannel, nsILoadGroup* aLoadGroup, nsISupports* aContainer, bool aReset, nsIContentSink* aSink, nsIStreamListener** aDocListener) override; \
  NS_IMETHOD SetXMLDeclaration(const char16_t* aVersion, const char16_t* aEncoding, int32_t aStandalone) override; \
  NS_IMETHOD GetXMLDeclaration(nsAString& aVersion, nsAString& aEncoding, nsAString& aStandalone) override; \
  NS_IMETHOD SetDocumentCharacterSet(const nsACString& aCharSetID) override; \
  NS_IMETHOD GetDocumentCharacterSet(nsACString& aCharSetID) override; \
  NS_IMETHOD SetDocumentURI(const nsACString& aURI) override; \
  NS_IMETHOD GetDocumentURISpec(nsACString& aURI) override; \
  already_AddRefed<nsILoadGroup> GetDocumentLoadGroup() override; \
  NS_IMETHOD SetDocumentLoadGroup(nsILoadGroup* aLoadGroup) override; \
  already_AddRefed<nsIURI> GetDocBaseURI() override; \
  NS_IMETHOD SetBaseURI(nsIURI* aURI) override;

#endif
