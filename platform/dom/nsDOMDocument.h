// The document node, its XML declaration state, and the DOM implementation.
#ifndef nsDOMDocument_h
#define nsDOMDocument_h

#include "nsCOMPtr.h"
#include "nsIDOMDOMImplementation.h"
#include "nsIDOMDocument.h"
#include "nsIDocument.h"
#include "nsNode.h"

class nsDOMElement;
class nsIURI;
class nsIWeakReference;

// What a document's XML declaration says; mPresent false when it has none.
struct nsXMLDeclaration {
  bool mPresent = false;
  nsString mVersion;
  nsString mEncoding;            // empty: no encoding pseudo-attribute
  int32_t mStandalone = -1;      // nsIDocument::kStandaloneNone, kStandaloneNo or kStandaloneYes
};

// Reads the pseudo-attributes of an XML declaration (the data of an "xml" processing
// instruction): version, then optionally encoding and standalone, in that order, each value in
// single or double quotes. False, with aResult untouched, for anything else.
bool NS_ParseXMLDeclarationData(const nsAString& aData, nsXMLDeclaration& aResult);

// A document: the root of a tree, the factory of its nodes and the keeper of its declaration,
// charset and URI. Made by "@talvo/xml/xml-document;1", by the DOM implementation and by the
// parser; answers nsIDOMDocument (its identity) and nsIDocument. Main thread.
class nsDOMDocument final : public nsNodeT<nsIDOMDocument>, public nsIDocument {
 public:
  // An empty document; aIsHTML for documents read as HTML.
  explicit nsDOMDocument(bool aIsHTML = false);

  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override;
  NS_IMETHOD_(MozExternalRefCountType) AddRef() override { return nsNodeT::AddRef(); }
  NS_IMETHOD_(MozExternalRefCountType) Release() override { return nsNodeT::Release(); }
  NS_DECL_NSIDOMDOCUMENT
  NS_DECL_NSIDOCUMENT

  void GetNodeNameImpl(nsAString& aName) const override { aName.AssignLiteral("#document"); }
  already_AddRefed<nsNode> CloneSelf(nsDOMDocument* aOwner) const override;

  nsDOMElement* GetRootElement() const;
  const nsXMLDeclaration& Declaration() const { return mDeclaration; }
  void SetDeclaration(const nsXMLDeclaration& aDeclaration) { mDeclaration = aDeclaration; }
  bool IsHTML() const { return mIsHTML; }
  void SetIsHTML(bool aIsHTML) { mIsHTML = aIsHTML; }
  const nsCString& CharacterSet() const { return mCharacterSet; }
  // Empties the document: children, declaration and charset.
  void Reset();
  // Makes the document the one a refused parse gives: a "parsererror" root whose text is
  // aMessage.
  void BecomeParserError(const nsAString& aMessage);

 private:
  ~nsDOMDocument() override;
  void ChildInserted(nsNode* aChild) override;

  nsXMLDeclaration mDeclaration;
  nsCString mCharacterSet;
  nsCString mDocumentURI;
  nsCOMPtr<nsIURI> mBaseURI;
  nsCOMPtr<nsIWeakReference> mDocumentLoadGroup;
  bool mIsHTML;
};

// The DOM implementation; stateless. Main thread.
class nsDOMImplementation final : public nsIDOMDOMImplementation {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIDOMDOMIMPLEMENTATION

  nsDOMImplementation() = default;

 private:
  ~nsDOMImplementation() = default;
};

#endif
