// The shared XML steps of the package's own parts.
#include "nsOPCDocuments.h"

#include "nsComponentManagerUtils.h"
#include "nsDOMCID.h"
#include "nsIDOMProcessingInstruction.h"
#include "nsIDOMSerializer.h"
#include "nsOPCNamespaces.h"

nsresult NS_OPCReadRootElement(nsIOPCPackagePart* aPart, nsIDOMElement** aRoot) {
  nsCOMPtr<nsIDOMDocument> document;
  nsresult rv = aPart->GetDocument(getter_AddRefs(document));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIDOMElement> root;
  rv = document->GetDocumentElement(getter_AddRefs(root));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(root, NS_ERROR_FAILURE);
  root.forget(aRoot);
  return NS_OK;
}

nsresult NS_OPCNewPartDocument(const char* aNamespace, const nsAString& aRootName, nsIDOMDocument** aDocument,
                               nsIDOMElement** aRoot) {
  nsCOMPtr<nsIDOMDocument> document;
  nsresult rv = CreateXMLDocument(getter_AddRefs(document));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIDOMProcessingInstruction> declaration;
  rv = document->CreateProcessingInstruction(NS_LITERAL_STRING("xml"),
                                             NS_ConvertASCIItoUTF16(NS_OPC_XML_DECLARATION_DATA),
                                             getter_AddRefs(declaration));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIDOMNode> appended;
  rv = document->AppendChild(declaration, getter_AddRefs(appended));
  NS_ENSURE_SUCCESS(rv, rv);
  const NS_ConvertASCIItoUTF16 ns(aNamespace);
  nsCOMPtr<nsIDOMElement> root;
  rv = CreateAndAddElementNS(document, document, ns, aRootName, getter_AddRefs(root));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = root->SetAttributeNS(NS_ConvertASCIItoUTF16(NS_XMLNS_NAMESPACE), NS_LITERAL_STRING("xmlns"), ns);
  NS_ENSURE_SUCCESS(rv, rv);
  document.forget(aDocument);
  root.forget(aRoot);
  return NS_OK;
}

nsresult NS_OPCSaveDocument(nsIDOMDocument* aDocument, nsIOPCPackagePart* aPart) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIDOMSerializer> serializer = do_CreateInstance(NS_XMLSERIALIZER_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsString text;
  rv = serializer->SerializeToString(aDocument, text);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = aPart->Save(NS_ConvertUTF16toUTF8(text));
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
