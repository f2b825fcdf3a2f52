// The XML parser on any bytes, then the serializer on the document it made: a document that
// parsed (not into the parser-error document) must serialise, and the text must parse again.
#include <cstdlib>

#include "FuzzSupport.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDOMCID.h"
#include "nsIDOMDocument.h"
#include "nsIDOMElement.h"
#include "nsIDOMParser.h"
#include "nsIDOMSerializer.h"

namespace {

bool IsParserError(nsIDOMDocument* aDocument) {
  nsCOMPtr<nsIDOMElement> root;
  if (!aDocument || NS_FAILED(aDocument->GetDocumentElement(getter_AddRefs(root))) || !root) return true;
  nsString ns;
  root->GetNamespaceURI(ns);
  return ns.EqualsLiteral("urn:talvo:xml:parsererror");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (!qmfuzz::EnsurePlatform()) std::abort();
  nsCOMPtr<nsIDOMParser> parser = do_CreateInstance(NS_DOMPARSER_CONTRACTID);
  nsCOMPtr<nsIDOMSerializer> serializer = do_CreateInstance(NS_XMLSERIALIZER_CONTRACTID);
  if (!parser || !serializer) std::abort();
  nsCOMPtr<nsIDOMDocument> document;
  if (NS_FAILED(parser->ParseFromBuffer(aData, uint32_t(aSize), "text/xml", getter_AddRefs(document)))) return 0;
  if (IsParserError(document)) return 0;
  nsString text;
  if (NS_FAILED(serializer->SerializeToString(document, text))) std::abort();
  nsCOMPtr<nsIDOMDocument> again;
  if (NS_FAILED(parser->ParseFromString(text, "text/xml", getter_AddRefs(again))) || IsParserError(again))
    std::abort();
  return 0;
}
