// The XML steps that the content-types part and the relationships parts share: reading a part's
// root and its entries, writing a new part document and saving it into its part.
#ifndef nsOPCDocuments_h
#define nsOPCDocuments_h

#include "nsCOMPtr.h"
#include "nsContentUtils.h"
#include "nsFailureLog.h"
#include "nsIDOMDocument.h"
#include "nsIDOMElement.h"
#include "nsIOPCPackagePart.h"
#include "nsStringAPI.h"

// The root element of aPart's document; NS_ERROR_FAILURE for a document without one.
nsresult NS_OPCReadRootElement(nsIOPCPackagePart* aPart, nsIDOMElement** aRoot);

// Calls aVisit(element) for every child element of aParent of that namespace and local name, in
// document order, and stops at the first failure it answers. The following element is found
// before the visit, so a visit may move or drop the element it was given.
template <class Visit>
nsresult NS_OPCForEachChildElement(nsIDOMElement* aParent, const nsAString& aNamespace, const nsAString& aName,
                                   Visit&& aVisit) {
  nsCOMPtr<nsIDOMElement> element;
  nsresult rv = GetFirstChildElementByName(aParent, getter_AddRefs(element), aNamespace, aName);
  NS_ENSURE_SUCCESS(rv, rv);
  while (element) {
    nsCOMPtr<nsIDOMElement> next;
    rv = GetNextElementByName(element, getter_AddRefs(next), aNamespace, aName);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = aVisit(static_cast<nsIDOMElement*>(element));
    NS_ENSURE_SUCCESS(rv, rv);
    element = next;
  }
  return NS_OK;
}

// A new document: the XML declaration, then a root element aRootName of aNamespace that also
// declares aNamespace as the default one.
nsresult NS_OPCNewPartDocument(const char* aNamespace, const nsAString& aRootName, nsIDOMDocument** aDocument,
                               nsIDOMElement** aRoot);

// aDocument serialized as UTF-8 and saved as the whole content of aPart.
nsresult NS_OPCSaveDocument(nsIDOMDocument* aDocument, nsIOPCPackagePart* aPart);

#endif
