// The names of an element or attribute, shared by nodes with equal names, and the name checks.
#ifndef nsNodeInfo_h
#define nsNodeInfo_h

#include <string>

#include "RefPtr.h"
#include "nsStringAPI.h"

#define NS_XML_NAMESPACE "http://www.w3.org/XML/1998/namespace"
#define NS_XMLNS_NAMESPACE "http://www.w3.org/2000/xmlns/"
#define NS_XHTML_NAMESPACE "http://www.w3.org/1999/xhtml"

// Immutable once made, so the parser hands one object to every element of the same name. The
// count is plain: names live with their nodes on the main thread.
class nsNodeInfo {
 public:
  // aPrefix empty for none; aNamespaceURI empty for no namespace.
  nsNodeInfo(const nsAString& aNamespaceURI, const nsAString& aPrefix, const nsAString& aLocalName);

  MozExternalRefCountType AddRef() { return ++mRefCnt; }
  MozExternalRefCountType Release() {
    nsrefcnt count = --mRefCnt;
    if (count == 0) delete this;
    return count;
  }

  const nsString& NamespaceURI() const { return mNamespaceURI; }
  const nsString& Prefix() const { return mPrefix; }
  const nsString& LocalName() const { return mLocalName; }
  // prefix:localName, or the local name without a prefix.
  const nsString& QualifiedName() const { return mQualifiedName; }

  // The same names in UTF-8, for writers.
  const std::string& QualifiedNameUTF8() const { return mQualifiedNameUTF8; }
  const std::string& LocalNameUTF8() const { return mLocalNameUTF8; }

  bool Equals(const nsAString& aNamespaceURI, const nsAString& aLocalName) const {
    return mLocalName.Equals(aLocalName) && mNamespaceURI.Equals(aNamespaceURI);
  }

 private:
  ~nsNodeInfo() = default;

  nsrefcnt mRefCnt = 0;
  nsString mNamespaceURI;
  nsString mPrefix;
  nsString mLocalName;
  nsString mQualifiedName;
  std::string mQualifiedNameUTF8;
  std::string mLocalNameUTF8;
};

// Whether aName is an XML name (NS_OK) or not (NS_ERROR_DOM_INVALID_CHARACTER_ERR).
nsresult NS_CheckXMLName(const nsAString& aName);

// Checks a qualified name and its namespace as the namespace-aware factories do, and hands out
// the names for them: NS_ERROR_DOM_INVALID_CHARACTER_ERR when it is not an XML name,
// NS_ERROR_DOM_NAMESPACE_ERR when it is not a well-formed qualified name or its prefix does not
// fit the namespace (a prefix without a namespace, "xml" with another namespace, "xmlns" as
// prefix or name without the namespace-declaration namespace, or that namespace without it).
nsresult NS_MakeNodeInfoNS(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                           nsNodeInfo** aResult);

// Names of a node made by a namespace-unaware factory: no namespace, no prefix, the whole name
// as local name. Checks aName as NS_CheckXMLName does.
nsresult NS_MakeNodeInfo(const nsAString& aName, nsNodeInfo** aResult);

#endif
