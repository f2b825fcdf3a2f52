// The content-types part: its two tables read from the XML, the lookup of a part's content type,
// and the tables written back as XML.
#include "nsOPCContentTypeManager.h"

#include "nsContentUtils.h"
#include "nsFailureLog.h"
#include "nsIDOMElement.h"
#include "nsOPCDocuments.h"
#include "nsOPCInternal.h"
#include "nsOPCNamespaces.h"

namespace {

std::string Key(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

void LowerCaseASCII(std::string& aText) {
  for (char& c : aText) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
}

// Reads every child element of aRoot named aName in the content-types namespace into aTable,
// keyed by the attribute aKeyAttribute (lower-cased when aLowerKeys).
nsresult ReadEntries(nsIDOMElement* aRoot, const char* aName, const char* aKeyAttribute, bool aLowerKeys,
                     std::map<std::string, std::string>& aTable) {
  return NS_OPCForEachChildElement(
      aRoot, NS_ConvertASCIItoUTF16(NS_OPC_CONTENT_TYPES_NAMESPACE), NS_ConvertASCIItoUTF16(aName),
      [&](nsIDOMElement* aElement) -> nsresult {
        nsString key, type;
        nsresult rv = aElement->GetAttribute(NS_ConvertASCIItoUTF16(aKeyAttribute), key);
        NS_ENSURE_SUCCESS(rv, rv);
        rv = aElement->GetAttribute(NS_LITERAL_STRING("ContentType"), type);
        NS_ENSURE_SUCCESS(rv, rv);
        std::string keyText = Key(NS_ConvertUTF16toUTF8(key));
        if (aLowerKeys) LowerCaseASCII(keyText);
        aTable[keyText] = Key(NS_ConvertUTF16toUTF8(type));
        return NS_OK;
      });
}

nsresult WriteEntries(nsIDOMDocument* aDocument, nsIDOMElement* aRoot, const char* aName, const char* aKeyAttribute,
                      const std::map<std::string, std::string>& aTable) {
  const NS_ConvertASCIItoUTF16 ns(NS_OPC_CONTENT_TYPES_NAMESPACE);
  for (const auto& [key, type] : aTable) {
    nsCOMPtr<nsIDOMElement> element;
    nsresult rv = CreateAndAddElementNS(aDocument, aRoot, ns, NS_ConvertASCIItoUTF16(aName), getter_AddRefs(element));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = element->SetAttribute(NS_ConvertASCIItoUTF16(aKeyAttribute),
                               NS_ConvertUTF8toUTF16(nsDependentCString(key.c_str(), uint32_t(key.size()))));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = element->SetAttribute(NS_LITERAL_STRING("ContentType"),
                               NS_ConvertUTF8toUTF16(nsDependentCString(type.c_str(), uint32_t(type.size()))));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

}  // namespace

NS_IMETHODIMP_(MozExternalRefCountType) nsOPCContentTypeManager::AddRef() { return nsOPCPackagePart::AddRef(); }
NS_IMETHODIMP_(MozExternalRefCountType) nsOPCContentTypeManager::Release() { return nsOPCPackagePart::Release(); }
NS_IMETHODIMP nsOPCContentTypeManager::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  if (!aInstancePtr) return NS_ERROR_NULL_POINTER;
  if (aIID.Equals(NS_GET_IID(nsIOPCContentTypeManager))) {
    nsIOPCContentTypeManager* manager = this;
    manager->AddRef();
    *aInstancePtr = manager;
    return NS_OK;
  }
  return nsOPCPackagePart::QueryInterface(aIID, aInstancePtr);
}

nsOPCContentTypeManager::nsOPCContentTypeManager() = default;
nsOPCContentTypeManager::~nsOPCContentTypeManager() = default;

NS_IMETHODIMP nsOPCContentTypeManager::Init(nsIOPCPackage* aPackage, const nsACString& aPartName,
                                            const nsACString& aContentType) {
  nsresult rv = nsOPCPackagePart::Init(aPackage, aPartName, aContentType);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = Parse();
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsOPCContentTypeManager::Parse() {
  return NS_OPCCallOnMainThread(this, &nsOPCContentTypeManager::ParseOnMainThread);
}

void nsOPCContentTypeManager::ParseOnMainThread(nsresult* aResult) {
  *aResult = [&]() -> nsresult {
    nsCOMPtr<nsIDOMElement> root;
    nsresult rv = NS_OPCReadRootElement(static_cast<nsOPCPackagePart*>(this), getter_AddRefs(root));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = ReadEntries(root, "Default", "Extension", true, mDefaults);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = ReadEntries(root, "Override", "PartName", false, mOverrides);
    NS_ENSURE_SUCCESS(rv, rv);
    return NS_OK;
  }();
}

NS_IMETHODIMP nsOPCContentTypeManager::AddOverrideContentType(const nsACString& aPartName,
                                                             const nsACString& aContentType) {
  mOverrides[Key(aPartName)] = Key(aContentType);
  return NS_OK;
}

NS_IMETHODIMP nsOPCContentTypeManager::RemoveContentType(const nsACString& aPartName) {
  std::string key = Key(aPartName);
  if (mOverrides.erase(key) > 0) return NS_OK;
  mDefaults.erase(key);
  return NS_OK;
}

NS_IMETHODIMP nsOPCContentTypeManager::IsContentTypeRegistered(const nsACString& aContentType, bool* aRegistered) {
  NS_ENSURE_ARG_POINTER(aRegistered);
  std::string type = Key(aContentType);
  *aRegistered = false;
  for (const auto& entry : mDefaults) *aRegistered = *aRegistered || entry.second == type;
  for (const auto& entry : mOverrides) *aRegistered = *aRegistered || entry.second == type;
  return NS_OK;
}

NS_IMETHODIMP nsOPCContentTypeManager::GetPartContentType(const nsACString& aPartName, nsACString& aContentType) {
  std::string name = Key(aPartName);
  auto found = mOverrides.find(name);
  if (found == mOverrides.end()) {
    size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    found = mDefaults.find(extension);
    if (found == mDefaults.end()) {
      LowerCaseASCII(extension);
      found = mDefaults.find(extension);
    }
    if (found == mDefaults.end()) return NS_ERROR_NOT_AVAILABLE;
  }
  aContentType.Assign(found->second.c_str(), uint32_t(found->second.size()));
  return NS_OK;
}

NS_IMETHODIMP nsOPCContentTypeManager::ClearAll() {
  mDefaults.clear();
  mOverrides.clear();
  return NS_OK;
}

NS_IMETHODIMP nsOPCContentTypeManager::ClearOverrides() {
  mOverrides.clear();
  return NS_OK;
}

NS_IMETHODIMP nsOPCContentTypeManager::SerializeContentTypes(nsIDOMDocument** aDocument) {
  return NS_OPCDocumentOnMainThread(this, &nsOPCContentTypeManager::SerializeOnMainThread, aDocument);
}

void nsOPCContentTypeManager::SerializeOnMainThread(nsresult* aResult, nsIDOMDocument** aDocument) {
  *aResult = [&]() -> nsresult {
    nsCOMPtr<nsIDOMDocument> document;
    nsCOMPtr<nsIDOMElement> root;
    nsresult rv = NS_OPCNewPartDocument(NS_OPC_CONTENT_TYPES_NAMESPACE, NS_LITERAL_STRING("Types"),
                                        getter_AddRefs(document), getter_AddRefs(root));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = WriteEntries(document, root, "Default", "Extension", mDefaults);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = WriteEntries(document, root, "Override", "PartName", mOverrides);
    NS_ENSURE_SUCCESS(rv, rv);
    document.forget(aDocument);
    return NS_OK;
  }();
}

NS_IMETHODIMP nsOPCContentTypeManager::SaveContentTypes() {
  return NS_OPCCallOnMainThread(this, &nsOPCContentTypeManager::SaveOnMainThread);
}

void nsOPCContentTypeManager::SaveOnMainThread(nsresult* aResult) {
  *aResult = [&]() -> nsresult {
    nsCOMPtr<nsIDOMDocument> document;
    nsresult rv = SerializeContentTypes(getter_AddRefs(document));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = NS_OPCSaveDocument(document, static_cast<nsOPCPackagePart*>(this));
    NS_ENSURE_SUCCESS(rv, rv);
    return NS_OK;
  }();
}

NS_IMETHODIMP nsOPCContentTypeManager::GetContentTypesPart(nsIOPCPackagePart** aPart) {
  NS_ENSURE_ARG_POINTER(aPart);
  NS_ADDREF(*aPart = static_cast<nsIOPCPackagePart*>(this));
  return NS_OK;
}
