// Names of elements and attributes, and their checks (on libxml2's name rules).
#include "nsNodeInfo.h"

#include <libxml/tree.h>

// Builds the name record of an element or attribute and decides which names may have one. Both
// factories run the XML name check first; the namespace-aware one then splits the name at its
// colon and tests the prefix against the namespace. The constructor checks nothing, so code that
// calls it directly must bring names already known to be valid. It makes the joined name and the
// UTF-8 copies once, so that later reads only return references.
nsNodeInfo::nsNodeInfo(const nsAString& aNamespaceURI, const nsAString& aPrefix,
                       const nsAString& aLocalName)
    : mNamespaceURI(aNamespaceURI), mPrefix(aPrefix), mLocalName(aLocalName) {
  if (!mPrefix.IsEmpty()) {
    mQualifiedName.Assign(mPrefix);
    mQualifiedName.Append(u':');
  }
  mQualifiedName.Append(mLocalName);
  NS_ConvertUTF16toUTF8 qualified(mQualifiedName);
  mQualifiedNameUTF8.assign(qualified.BeginReading(), qualified.Length());
  NS_ConvertUTF16toUTF8 local(mLocalName);
  mLocalNameUTF8.assign(local.BeginReading(), local.Length());
}

nsresult NS_CheckXMLName(const nsAString& aName) {
  if (aName.IsEmpty()) return NS_ERROR_DOM_INVALID_CHARACTER_ERR;
  NS_ConvertUTF16toUTF8 utf8(aName);
  // A NUL would end the text early and let the rest pass unchecked.
  if (std::memchr(utf8.BeginReading(), 0, utf8.Length())) return NS_ERROR_DOM_INVALID_CHARACTER_ERR;
  return xmlValidateName(reinterpret_cast<const xmlChar*>(utf8.get()), 0) == 0
             ? NS_OK
             : NS_ERROR_DOM_INVALID_CHARACTER_ERR;
}

nsresult NS_MakeNodeInfoNS(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                           nsNodeInfo** aResult) {
  // This goes first so that bad characters give the character error. "a:b:c" passes here, since
  // XML names may hold colons, and fails the qualified-name check below with the namespace error.
  nsresult rv = NS_CheckXMLName(aQualifiedName);
  if (NS_FAILED(rv)) return rv;
  NS_ConvertUTF16toUTF8 utf8(aQualifiedName);
  if (xmlValidateQName(reinterpret_cast<const xmlChar*>(utf8.get()), 0) != 0)
    return NS_ERROR_DOM_NAMESPACE_ERR;

  int32_t colon = aQualifiedName.FindChar(u':');
  nsDependentString prefix;
  nsDependentString localName(aQualifiedName.BeginReading(), aQualifiedName.Length());
  // For "xlink:href" the colon is at 5: the prefix is the 5 units before it, the local name the 4
  // after it.
  if (colon >= 0) {
    prefix.Rebind(aQualifiedName.BeginReading(), uint32_t(colon));
    localName.Rebind(aQualifiedName.BeginReading() + colon + 1,
                     aQualifiedName.Length() - uint32_t(colon) - 1);
  }
  const bool isXmlnsNamespace = aNamespaceURI.EqualsLiteral(NS_XMLNS_NAMESPACE);
  const bool isXmlnsName = prefix.EqualsLiteral("xmlns") || (colon < 0 && localName.EqualsLiteral("xmlns"));
  if (!prefix.IsEmpty() && aNamespaceURI.IsEmpty()) return NS_ERROR_DOM_NAMESPACE_ERR;
  if (prefix.EqualsLiteral("xml") && !aNamespaceURI.EqualsLiteral(NS_XML_NAMESPACE))
    return NS_ERROR_DOM_NAMESPACE_ERR;
  // Catches both mismatches: "xmlns:p" in another namespace, and "p:a" in the
  // namespace-declaration one.
  if (isXmlnsName != isXmlnsNamespace) return NS_ERROR_DOM_NAMESPACE_ERR;

  RefPtr<nsNodeInfo> info = new nsNodeInfo(aNamespaceURI, prefix, localName);
  // The RefPtr raised the count from 0 to 1; forget passes that reference to the caller.
  info.forget(aResult);
  return NS_OK;
}

nsresult NS_MakeNodeInfo(const nsAString& aName, nsNodeInfo** aResult) {
  nsresult rv = NS_CheckXMLName(aName);
  if (NS_FAILED(rv)) return rv;
  RefPtr<nsNodeInfo> info = new nsNodeInfo(EmptyString(), EmptyString(), aName);
  info.forget(aResult);
  return NS_OK;
}
