// A source's relationships: the list and its id index, lookups by type, and the relationships
// part read into the list and written back from it.
#include "nsOPCPackageRelationshipCollection.h"

#include <vector>

#include "nsContentUtils.h"
#include "nsFailureLog.h"
#include "nsIDOMElement.h"
#include "nsIOPCPackage.h"
#include "nsOPCDocuments.h"
#include "nsOPCInternal.h"
#include "nsOPCNamespaces.h"
#include "nsOPCPackagePart.h"
#include "nsOPCPackageRelationship.h"

namespace {

std::string Key(const nsACString& aId) { return std::string(aId.BeginReading(), aId.Length()); }

// "TargetMode" as read: absent, empty or "Internal"/"internal" is internal, anything else external.
uint16_t ReadTargetMode(const nsAString& aValue) {
  if (aValue.IsEmpty() || aValue.EqualsLiteral("Internal") || aValue.EqualsLiteral("internal")) {
    return nsIOPCPackageRelationship::INTERNAL;
  }
  return nsIOPCPackageRelationship::EXTERNAL;
}

// The segments of a part name's folder ("/a/b/c.xml" gives a, b) or of a whole name.
std::vector<std::string> Segments(const std::string& aPath) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= aPath.size()) {
    size_t slash = aPath.find('/', start);
    if (slash == std::string::npos) slash = aPath.size();
    segments.push_back(aPath.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsOPCPackageRelationshipCollection, nsIOPCPackageRelationshipCollection,
                  nsIOPCRelationshipSource)

nsOPCPackageRelationshipCollection::nsOPCPackageRelationshipCollection() { mRelationshipsById.reserve(4); }
nsOPCPackageRelationshipCollection::~nsOPCPackageRelationshipCollection() = default;

void nsOPCPackageRelationshipCollection::Unindex(nsIOPCPackageRelationship* aRelationship) {
  if (mRelationships.IndexOf(aRelationship) >= 0) return;
  for (auto it = mRelationshipsById.begin(); it != mRelationshipsById.end();) {
    if (it->second == aRelationship) {
      it = mRelationshipsById.erase(it);
    } else {
      ++it;
    }
  }
}

nsCOMPtr<nsIOPCPackagePart> nsOPCPackageRelationshipCollection::ListedRelationshipPart() {
  if (!mRelationshipPart) return nullptr;
  nsCOMPtr<nsIOPCPackage> package = NS_OPCPackageFromWeak(mPackage);
  if (!package) return nullptr;
  nsCOMPtr<nsIOPCPackagePart> listed;
  if (NS_FAILED(package->GetPart(mRelationshipPartName, getter_AddRefs(listed)))) return nullptr;
  if (listed != mRelationshipPart) return nullptr;
  return listed;
}

// ---- The list ----------------------------------------------------------------------------------

NS_IMETHODIMP nsOPCPackageRelationshipCollection::AddRelationship(nsIOPCPackageRelationship* aRelPart) {
  NS_ENSURE_TRUE(aRelPart, NS_ERROR_INVALID_ARG);
  mRelationships.AppendObject(aRelPart);
  nsCString id;
  nsresult rv = aRelPart->GetId(id);
  NS_ENSURE_SUCCESS(rv, rv);
  mRelationshipsById[Key(id)] = aRelPart;
  return NS_OK;
}

nsresult nsOPCPackageRelationshipCollection::AddRelationship(const nsACString& aTarget, uint16_t aMode,
                                                             const nsACString& aType, const nsACString& aId) {
  nsCOMPtr<nsIOPCPackage> package = NS_OPCPackageFromWeak(mPackage);
  nsCOMPtr<nsIOPCPackagePart> part;
  if (mPart) part = do_QueryReferent(mPart);
  // A source part that is gone must not turn its relationships into the package's own.
  NS_ENSURE_TRUE(!mHasPart || part, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIOPCPackageRelationship> relationship = new nsOPCPackageRelationship();
  nsresult rv = relationship->Init(package, part, aTarget, aMode, aType, aId);
  NS_ENSURE_SUCCESS(rv, rv);
  (void)AddRelationship(relationship);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::RemoveRelationshipById(const nsACString& aId) {
  mRelationshipsById.erase(Key(aId));
  for (uint32_t i = 0; i < mRelationships.Count(); ++i) {
    nsCOMPtr<nsIOPCPackageRelationship> relationship = mRelationships.ObjectAt(i);
    nsCString id;
    nsresult rv = relationship->GetId(id);
    NS_ENSURE_SUCCESS(rv, rv);
    if (id == aId) {
      mRelationships.RemoveObjectAt(i);
      Unindex(relationship);
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::RemoveRelationship(nsIOPCPackageRelationship* aRel) {
  NS_ENSURE_TRUE(aRel, NS_ERROR_INVALID_ARG);
  int32_t index = mRelationships.IndexOf(aRel);
  if (index < 0) return NS_OK;
  nsCOMPtr<nsIOPCPackageRelationship> relationship(aRel);
  nsCString id;
  nsresult rv = aRel->GetId(id);
  NS_ENSURE_SUCCESS(rv, rv);
  mRelationshipsById.erase(Key(id));
  mRelationships.RemoveObjectAt(uint32_t(index));
  Unindex(relationship);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::GetRelationshipByIndex(int32_t aIndex,
                                                                         nsIOPCPackageRelationship** _retval) {
  NS_ENSURE_TRUE(_retval, NS_ERROR_INVALID_ARG);
  if (aIndex < 0 || uint32_t(aIndex) >= mRelationships.Count()) return NS_ERROR_FAILURE;
  NS_ADDREF(*_retval = mRelationships.ObjectAt(uint32_t(aIndex)));
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::GetRelationshipById(const nsACString& aId,
                                                                      nsIOPCPackageRelationship** _retval) {
  NS_ENSURE_TRUE(_retval, NS_ERROR_INVALID_ARG);
  auto it = mRelationshipsById.find(Key(aId));
  *_retval = it == mRelationshipsById.end() ? nullptr : it->second;
  NS_IF_ADDREF(*_retval);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::GetRelationshipsByType(
    const nsACString& aType, nsIOPCPackageRelationshipCollection** _retval) {
  NS_ENSURE_TRUE(_retval, NS_ERROR_INVALID_ARG);
  RefPtr<nsOPCPackageRelationshipCollection> matching = new nsOPCPackageRelationshipCollection();
  for (uint32_t i = 0; i < mRelationships.Count(); ++i) {
    nsIOPCPackageRelationship* relationship = mRelationships.ObjectAt(i);
    nsCString type;
    nsresult rv = relationship->GetRelationshipType(type);
    NS_ENSURE_SUCCESS(rv, rv);
    if (type == aType) {
      rv = matching->AddRelationship(relationship);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  if (matching->mRelationships.Count() > 0) *_retval = matching.forget().take();
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::HasRelationships(bool* _retval) {
  NS_ENSURE_TRUE(_retval, NS_ERROR_INVALID_ARG);
  *_retval = !mRelationships.IsEmpty();
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::IsRelationshipExists(nsIOPCPackageRelationship* aRel,
                                                                       bool* _retval) {
  NS_ENSURE_TRUE(aRel, NS_ERROR_INVALID_ARG);
  NS_ENSURE_TRUE(_retval, NS_ERROR_INVALID_ARG);
  nsCString id;
  (void)aRel->GetId(id);
  nsCOMPtr<nsIOPCPackageRelationship> found;
  nsresult rv = GetRelationshipById(id, getter_AddRefs(found));
  NS_ENSURE_SUCCESS(rv, rv);
  *_retval = found.get() == aRel;
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::ClearRelationships() {
  mRelationshipsById.clear();
  mRelationships.Clear();
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::GetRelationshipsPart(nsIOPCPackagePart** _retval) {
  NS_ENSURE_ARG_POINTER(_retval);
  nsCOMPtr<nsIOPCPackagePart> part = ListedRelationshipPart();
  NS_ENSURE_TRUE(part, NS_ERROR_UNEXPECTED);
  part.forget(_retval);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::GetPartArrayByRelationshipType(const nsACString& aType,
                                                                                 nsStdCOMArray_base& aParts) {
  aParts.Clear();
  nsCOMPtr<nsIOPCPackageRelationshipCollection> matching;
  nsresult rv = GetRelationshipsByType(aType, getter_AddRefs(matching));
  NS_ENSURE_SUCCESS(rv, rv);
  if (!matching) return NS_OK;
  nsStdCOMArray<nsIOPCPackageRelationship> relationships;
  rv = matching->GetRelationshipVector(relationships);
  NS_ENSURE_SUCCESS(rv, rv);
  for (uint32_t i = 0; i < relationships.Count(); ++i) {
    nsCOMPtr<nsIOPCPackagePart> part;
    if (NS_SUCCEEDED(relationships.ObjectAt(i)->GetTargetPart(getter_AddRefs(part))) && part) {
      aParts.AppendObject(static_cast<nsISupports*>(part.get()));
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::GetPartsByRelationshipType(const nsACString& aType,
                                                                             nsISimpleEnumerator** _retval) {
  NS_ENSURE_ARG_POINTER(_retval);
  nsStdCOMArray<nsIOPCPackagePart> parts;
  nsresult rv = GetPartArrayByRelationshipType(aType, parts);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = NS_NewArrayEnumerator(_retval, parts);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// ---- Binding -----------------------------------------------------------------------------------

NS_IMETHODIMP nsOPCPackageRelationshipCollection::InitByPart(nsIOPCPackage* aPackage, nsIOPCPackagePart* aPart) {
  nsCOMPtr<nsIOPCPackage> package(aPackage);
  if (!package) {
    NS_ENSURE_TRUE(aPart, NS_ERROR_INVALID_ARG);
    nsresult rv = aPart->GetPackage(getter_AddRefs(package));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  mPackage = NS_OPCWeakReference(package);
  mPart = NS_OPCWeakReference(aPart);
  mHasPart = aPart != nullptr;
  if (aPart) {
    bool isRelationshipPart = false;
    nsresult rv = aPart->GetIsRelationshipPart(&isRelationshipPart);
    NS_ENSURE_SUCCESS(rv, rv);
    if (isRelationshipPart) return NS_ERROR_FAILURE;
  }
  nsresult rv = nsOPCPackageRelationship::GetRelationshipPartName(aPart, mRelationshipPartName);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(package, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIOPCPackagePart> relationshipPart;
  rv = package->GetPart(mRelationshipPartName, getter_AddRefs(relationshipPart));
  NS_ENSURE_SUCCESS(rv, rv);
  mRelationshipPart = relationshipPart;
  rv = ParseRelationshipsPart(mRelationshipPart);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::InitByCollection(nsIOPCPackageRelationshipCollection* aCollection,
                                                                   const nsACString& aType) {
  NS_ENSURE_TRUE(aCollection, NS_ERROR_INVALID_ARG);
  nsStdCOMArray<nsIOPCPackageRelationship> relationships;
  nsresult rv = aCollection->GetRelationshipVector(relationships);
  NS_ENSURE_SUCCESS(rv, rv);
  for (uint32_t i = 0; i < relationships.Count(); ++i) {
    nsIOPCPackageRelationship* relationship = relationships.ObjectAt(i);
    if (!aType.IsEmpty()) {
      nsCString type;
      rv = relationship->GetRelationshipType(type);
      NS_ENSURE_SUCCESS(rv, rv);
      if (type != aType) continue;
    }
    (void)AddRelationship(relationship);
  }
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::GetCount(int32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = int32_t(mRelationships.Count());
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::GetEnumerator(nsISimpleEnumerator** _retval) {
  nsresult rv = NS_NewArrayEnumerator(_retval, mRelationships);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::GetRelationshipVector(nsStdCOMArray_base& aRelationships) {
  aRelationships.InsertObjectsAt(mRelationships, 0);
  return NS_OK;
}

// ---- The relationships part ----------------------------------------------------------------------

nsresult nsOPCPackageRelationshipCollection::ParseRelationshipsPart(nsIOPCPackagePart* aPart) {
  NS_ENSURE_ARG_POINTER(aPart);
  nsresult rv = NS_OPCCallOnMainThread(this, &nsOPCPackageRelationshipCollection::ParseOnMainThread, aPart);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

void nsOPCPackageRelationshipCollection::ParseOnMainThread(nsresult* aResult, nsIOPCPackagePart* aPart) {
  *aResult = [&]() -> nsresult {
    nsCOMPtr<nsIDOMElement> root;
    nsresult rv = NS_OPCReadRootElement(aPart, getter_AddRefs(root));
    NS_ENSURE_SUCCESS(rv, rv);
    const NS_ConvertASCIItoUTF16 coreType(NS_OPC_CORE_PROPERTIES_RELATIONSHIP_TYPE);
    bool sawCoreProperties = false;
    rv = NS_OPCForEachChildElement(
        root, NS_ConvertASCIItoUTF16(NS_OPC_RELATIONSHIPS_NAMESPACE), NS_LITERAL_STRING("Relationship"),
        [&](nsIDOMElement* aElement) -> nsresult {
          nsString id, type, mode, target;
          nsresult rv = aElement->GetAttribute(NS_LITERAL_STRING("Id"), id);
          NS_ENSURE_SUCCESS(rv, rv);
          rv = aElement->GetAttribute(NS_LITERAL_STRING("Type"), type);
          NS_ENSURE_SUCCESS(rv, rv);
          if (type == coreType) {
            if (sawCoreProperties) {
              NS_CLASS_LOG_ERROR(mLogger,
                                 "OPC Compliance error [M4.1]: there is more than one core properties relationship "
                                 "in the package !");
              rv = NS_ERROR_FAILURE;
              NS_ENSURE_SUCCESS(rv, rv);
            }
            sawCoreProperties = true;
          }
          rv = aElement->GetAttribute(NS_LITERAL_STRING("TargetMode"), mode);
          NS_ENSURE_SUCCESS(rv, rv);
          rv = aElement->GetAttribute(NS_LITERAL_STRING("Target"), target);
          NS_ENSURE_SUCCESS(rv, rv);
          rv = AddRelationship(NS_ConvertUTF16toUTF8(target), ReadTargetMode(mode), NS_ConvertUTF16toUTF8(type),
                               NS_ConvertUTF16toUTF8(id));
          NS_ENSURE_SUCCESS(rv, rv);
          return NS_OK;
        });
    NS_ENSURE_SUCCESS(rv, rv);
    return NS_OK;
  }();
}

nsresult nsOPCPackageRelationshipCollection::WrittenTarget(const nsACString& aPartName, nsACString& aValue) {
  std::string target(aPartName.BeginReading(), aPartName.Length());
  if (target.empty() || target[0] != '/') {
    aValue.Assign(aPartName);
    return NS_OK;
  }
  if (!mHasPart) {
    // The package's relationships resolve against "/": the name without its leading "/".
    aValue.Assign(target.c_str() + 1, uint32_t(target.size() - 1));
    return NS_OK;
  }
  // Relative to the source part's folder, as producers of packages write it.
  nsCOMPtr<nsIOPCPackagePart> part = do_QueryReferent(mPart);
  NS_ENSURE_TRUE(part, NS_ERROR_UNEXPECTED);
  nsCString sourceName;
  nsresult rv = part->GetName(sourceName);
  NS_ENSURE_SUCCESS(rv, rv);
  std::string source(sourceName.BeginReading(), sourceName.Length());
  std::vector<std::string> from = Segments(source.substr(0, source.rfind('/') + 1));
  from.pop_back();  // the empty text after the folder's last "/"
  std::vector<std::string> to = Segments(target);
  size_t common = 0;
  // The last segment of the target is its file name, never a folder to share.
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string value;
  for (size_t i = common; i < from.size(); ++i) value += "../";
  for (size_t i = common; i < to.size(); ++i) {
    value += to[i];
    if (i + 1 < to.size()) value += "/";
  }
  aValue.Assign(value.c_str(), uint32_t(value.size()));
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::SerializeRelationships(nsIDOMDocument** aResult) {
  return NS_OPCDocumentOnMainThread(this, &nsOPCPackageRelationshipCollection::SerializeOnMainThread, aResult);
}

void nsOPCPackageRelationshipCollection::SerializeOnMainThread(nsresult* aResult, nsIDOMDocument** aDocument) {
  *aResult = [&]() -> nsresult {
    nsCOMPtr<nsIOPCPackagePart> listed = ListedRelationshipPart();
    NS_ENSURE_TRUE(listed, NS_ERROR_UNEXPECTED);
    nsCOMPtr<nsIDOMDocument> document;
    nsCOMPtr<nsIDOMElement> root;
    nsresult rv = NS_OPCNewPartDocument(NS_OPC_RELATIONSHIPS_NAMESPACE, NS_LITERAL_STRING("Relationships"),
                                        getter_AddRefs(document), getter_AddRefs(root));
    NS_ENSURE_SUCCESS(rv, rv);
    const NS_ConvertASCIItoUTF16 ns(NS_OPC_RELATIONSHIPS_NAMESPACE);
    for (uint32_t i = 0; i < mRelationships.Count(); ++i) {
      nsIOPCPackageRelationship* relationship = mRelationships.ObjectAt(i);
      nsCOMPtr<nsIDOMElement> element;
      rv = CreateAndAddElementNS(document, root, ns, NS_LITERAL_STRING("Relationship"), getter_AddRefs(element));
      NS_ENSURE_SUCCESS(rv, rv);
      nsCString id, type, target, value;
      uint16_t mode = 0;
      rv = relationship->GetId(id);
      NS_ENSURE_SUCCESS(rv, rv);
      rv = relationship->GetRelationshipType(type);
      NS_ENSURE_SUCCESS(rv, rv);
      rv = relationship->GetTargetURI(target);
      NS_ENSURE_SUCCESS(rv, rv);
      rv = relationship->GetTargetMode(&mode);
      NS_ENSURE_SUCCESS(rv, rv);
      rv = element->SetAttribute(NS_LITERAL_STRING("Id"), NS_ConvertUTF8toUTF16(id));
      NS_ENSURE_SUCCESS(rv, rv);
      rv = element->SetAttribute(NS_LITERAL_STRING("Type"), NS_ConvertUTF8toUTF16(type));
      NS_ENSURE_SUCCESS(rv, rv);
      if (mode == nsIOPCPackageRelationship::INTERNAL) {
        rv = WrittenTarget(target, value);
        NS_ENSURE_SUCCESS(rv, rv);
      } else {
        rv = element->SetAttribute(NS_LITERAL_STRING("TargetMode"), NS_LITERAL_STRING("External"));
        NS_ENSURE_SUCCESS(rv, rv);
        value = target;
      }
      rv = element->SetAttribute(NS_LITERAL_STRING("Target"), NS_ConvertUTF8toUTF16(value));
      NS_ENSURE_SUCCESS(rv, rv);
    }
    document.forget(aDocument);
    return NS_OK;
  }();
}

NS_IMETHODIMP nsOPCPackageRelationshipCollection::SaveRelationships() {
  NS_ENSURE_TRUE(mRelationshipPart, NS_ERROR_UNEXPECTED);
  nsresult rv = NS_OPCCallOnMainThread(this, &nsOPCPackageRelationshipCollection::SaveOnMainThread);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

void nsOPCPackageRelationshipCollection::SaveOnMainThread(nsresult* aResult) {
  *aResult = [&]() -> nsresult {
    nsCOMPtr<nsIOPCPackagePart> listed = ListedRelationshipPart();
    NS_ENSURE_TRUE(listed, NS_ERROR_UNEXPECTED);
    nsCOMPtr<nsIDOMDocument> document;
    nsresult rv = SerializeRelationships(getter_AddRefs(document));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = NS_OPCSaveDocument(document, listed);
    NS_ENSURE_SUCCESS(rv, rv);
    return NS_OK;
  }();
}
