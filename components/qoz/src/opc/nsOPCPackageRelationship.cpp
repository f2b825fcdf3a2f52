// A relationship: its fields, its target resolved to a part name and to the package's part.
#include "nsOPCPackageRelationship.h"

#include "nsFailureLog.h"
#include "nsIOPCPackage.h"
#include "nsIOPCPackagePart.h"
#include "nsOPCInternal.h"
#include "nsOPCPackagePart.h"

// The interface map is written out by hand for the extra test before its end, which answers the
// class's own IID. It yields the nsIOPCPackageRelationship pointer, the one that Equals casts back
// to the class.
NS_IMPL_ADDREF(nsOPCPackageRelationship)
NS_IMPL_RELEASE(nsOPCPackageRelationship)
NS_INTERFACE_MAP_BEGIN(nsOPCPackageRelationship)
  NS_INTERFACE_MAP_ENTRY(nsIOPCPackageRelationship)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIOPCPackageRelationship)
  if (!foundInterface && aIID.Equals(NS_GET_IID(nsOPCPackageRelationship)))
    foundInterface = static_cast<nsIOPCPackageRelationship*>(this);
NS_INTERFACE_MAP_END

nsOPCPackageRelationship::nsOPCPackageRelationship() = default;
nsOPCPackageRelationship::~nsOPCPackageRelationship() = default;

// The package is required, while a null source means that the relationship belongs to the package
// itself. If the source cannot give its name, Init stops before target, mode, id and type are
// stored.
NS_IMETHODIMP nsOPCPackageRelationship::Init(nsIOPCPackage* aPkg, nsIOPCPackagePart* aSource,
                                             const nsACString& aTarget, uint16_t aTargetMode,
                                             const nsACString& aType, const nsACString& aId) {
  NS_ENSURE_TRUE(aPkg, NS_ERROR_INVALID_ARG);
  mPackage = NS_OPCWeakReference(aPkg);
  mSource = NS_OPCWeakReference(aSource);
  mHasSource = aSource != nullptr;
  if (aSource) {
    // The name is copied now because the source is held weakly: GetSourceURI and target resolution
    // go on working after the source part is gone.
    nsresult rv = aSource->GetName(mSourceName);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  mTarget.Assign(aTarget);
  mTargetMode = aTargetMode;
  mId.Assign(aId);
  mType.Assign(aType);
  return NS_OK;
}

// A null or foreign object is an answer of false, not an error. Targets are compared as stored,
// without resolving: from "/word/document.xml", "a.png" and "/word/a.png" name the same part but
// are not equal here.
NS_IMETHODIMP nsOPCPackageRelationship::Equals(nsIOPCPackageRelationship* aOther, bool* _retval) {
  NS_ENSURE_ARG_POINTER(_retval);
  *_retval = false;
  // The stored target and source name are not on the interface: only a relationship of this
  // class can be equal.
  nsCOMPtr<nsIOPCPackageRelationship> otherInterface;
  if (!aOther || NS_FAILED(aOther->QueryInterface(NS_GET_IID(nsOPCPackageRelationship),
                                                  getter_AddRefs(otherInterface)))) {
    return NS_OK;
  }
  auto* other = static_cast<nsOPCPackageRelationship*>(otherInterface.get());
  // One weak reference per object: equal references mean the same package.
  *_retval = other->mPackage == mPackage && other->mType == mType && other->mId == mId &&
             other->mTargetMode == mTargetMode && other->mTarget == mTarget && other->mSourceName == mSourceName;
  return NS_OK;
}

// Written without the leading "/", thus in the form of a zip entry name; GetRelationshipPartName
// gives the part-name form.
NS_IMETHODIMP nsOPCPackageRelationship::GetPackageRelationshipsPath(nsACString& aPath) {
  aPath.AssignLiteral("_rels/.rels");
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationship::GetPackage(nsIOPCPackage** aPackage) {
  NS_ENSURE_ARG_POINTER(aPackage);
  NS_OPCPackageFromWeak(mPackage).forget(aPackage);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationship::GetId(nsACString& aId) {
  aId.Assign(mId);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationship::GetRelationshipType(nsACString& aType) {
  aType.Assign(mType);
  return NS_OK;
}

// Null with NS_OK stands for two cases, a relationship of the package and a source part that no
// longer lives. GetSourceURI tells them apart, since it works from the stored flag and name.
NS_IMETHODIMP nsOPCPackageRelationship::GetSource(nsIOPCPackagePart** aSource) {
  NS_ENSURE_ARG_POINTER(aSource);
  *aSource = nullptr;
  if (!mSource) return NS_OK;
  nsCOMPtr<nsIOPCPackagePart> source = do_QueryReferent(mSource);
  source.forget(aSource);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationship::GetSourceURI(nsACString& aURI) {
  if (mHasSource) {
    aURI.Assign(mSourceName);
  } else {
    // The package counts as the root folder, which makes "/" a usable base: target
    // "word/document.xml" resolves to "/word/document.xml".
    aURI.AssignLiteral("/");
  }
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationship::GetTargetMode(uint16_t* aMode) {
  NS_ENSURE_ARG_POINTER(aMode);
  *aMode = mTargetMode;
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationship::GetTargetURI(nsACString& aURI) {
  if (mTargetMode == EXTERNAL || (!mTarget.IsEmpty() && mTarget.First() == '/')) {
    aURI.Assign(mTarget);
    return NS_OK;
  }
  nsCString source;
  nsresult rv = GetSourceURI(source);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = nsOPCPackagePart::ResolvePartUri(source, mTarget, aURI);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsOPCPackageRelationship::GetTargetPart(nsIOPCPackagePart** aPart) {
  NS_ENSURE_ARG_POINTER(aPart);
  nsCOMPtr<nsIOPCPackage> package = NS_OPCPackageFromWeak(mPackage);
  NS_ENSURE_TRUE(package, NS_ERROR_UNEXPECTED);
  *aPart = nullptr;
  nsCString uri, name;
  // A target that does not resolve is no error at this point: the empty string becomes the name
  // "/", and the package's lookup decides the answer.
  if (NS_FAILED(GetTargetURI(uri))) uri.Truncate();
  nsOPCPackagePart::ToPartName(uri, name);
  return package->GetPart(name, aPart);
}

// The name is split after its last slash. For "/word/document.xml" that slash is at 5, so the file
// starts at 6 and the result is "/word/" + "_rels/" + "document.xml" + ".rels". A name without a
// slash has an empty folder: "a.xml" gives "_rels/a.xml.rels". Results of this form pass the test
// by which nsOPCPackagePart::Init recognises a relationships part.
nsresult nsOPCPackageRelationship::GetRelationshipPartName(nsIOPCPackagePart* aPart, nsACString& aName) {
  if (!aPart) {
    aName.AssignLiteral("/_rels/.rels");
    return NS_OK;
  }
  nsCString name;
  nsresult rv = aPart->GetName(name);
  NS_ENSURE_SUCCESS(rv, rv);
  int32_t slash = name.RFindChar('/');
  uint32_t fileStart = slash < 0 ? 0 : uint32_t(slash) + 1;
  nsCString result(Substring(name, 0, fileStart));
  result.AppendLiteral("_rels/");
  result.Append(Substring(name, fileStart));
  result.AppendLiteral(".rels");
  aName.Assign(result);
  return NS_OK;
}
