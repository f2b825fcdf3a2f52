// What the package's parts and relationships need of it beyond its script interface, the hop of
// XML work to the main thread, and the relationship calls that a package and a part forward.
#ifndef nsOPCInternal_h
#define nsOPCInternal_h

#include "nsCOMPtr.h"
#include "nsIOPCPackage.h"
#include "nsISupports.h"
#include "nsTalvoMethodCaller.h"
#include "nsIWeakReference.h"
#include "nsWeakReferenceUtils.h"

class nsIDOMDocument;
class nsIZipReader;
class nsIZipWriter;

// {c79255e5-7c8f-4741-95f7-7c678f2db4ae}
#define NS_IOPCPACKAGEINTERNAL_IID \
  {0xc79255e5, 0x7c8f, 0x4741, {0x95, 0xf7, 0x7c, 0x67, 0x8f, 0x2d, 0xb4, 0xae}}

// Answered by nsOPCPackage only; a package of another kind has no zip for its parts to use.
class nsIOPCPackageInternal : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IOPCPACKAGEINTERNAL_IID)

  // The zip reader of the package as it was opened; NS_ERROR_UNEXPECTED when there is none.
  NS_IMETHOD GetZipReader(nsIZipReader** aReader) = 0;
  // The zip writer; NS_ERROR_UNEXPECTED when the package is not open for writing.
  NS_IMETHOD GetZipWriter(nsIZipWriter** aWriter) = 0;
  // A write into the zip writer failed: the rewritten archive must never replace the file.
  NS_IMETHOD_(void) NoteWriteFailure(nsresult aRv) = 0;
};

// The package behind a weak reference, or null when it is gone (or was never set).
inline nsCOMPtr<nsIOPCPackage> NS_OPCPackageFromWeak(nsIWeakReference* aWeak) {
  nsCOMPtr<nsIOPCPackage> package;
  if (aWeak) package = do_QueryReferent(aWeak);
  return package;
}

// A weak reference to aObject, or null when it is null or offers none.
inline nsCOMPtr<nsIWeakReference> NS_OPCWeakReference(nsISupports* aObject) {
  nsCOMPtr<nsIWeakReference> weak;
  if (aObject) weak = do_GetWeakReference(aObject);
  return weak;
}

// Runs aMethod on aObject on the main thread and answers what it answered. Called on the main
// thread it simply calls; elsewhere it dispatches a method caller synchronously and waits, and a
// failed dispatch answers the dispatch's error. The method writes its result through the pointer
// it gets, so that the operation's own failure reaches the caller instead of the dispatch's
// NS_OK.
// Further arguments (plain values or pointers) are passed on as they are.
template <class T, class... P, class... A>
nsresult NS_OPCCallOnMainThread(T* aObject, void (T::*aMethod)(nsresult*, P...), A... aArgs) {
  nsresult result = NS_ERROR_UNEXPECTED;
  if (NS_IsMainThread()) {
    (aObject->*aMethod)(&result, aArgs...);
    return result;
  }
  nsresult rv = talvo::threads::DispatchMethodToMainThread<talvo::threads::kHoldPlain>(
      NS_DISPATCH_SYNC, aObject, aMethod, &result, aArgs...);
  NS_ENSURE_SUCCESS(rv, rv);
  return result;
}

// A document made on the main thread by aMethod, as NS_OPCCallOnMainThread runs it; a method that
// answered success without a document is a failure too.
template <class T>
nsresult NS_OPCDocumentOnMainThread(T* aObject, void (T::*aMethod)(nsresult*, nsIDOMDocument**),
                                    nsIDOMDocument** aDocument) {
  NS_ENSURE_ARG_POINTER(aDocument);
  *aDocument = nullptr;
  nsresult rv = NS_OPCCallOnMainThread(aObject, aMethod, aDocument);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(*aDocument, NS_ERROR_UNEXPECTED);
  return NS_OK;
}

// nsIOPCRelationshipSource for _class, forwarded to the collection its EnsureRelationships()
// answers; where it answers none, every call fails with NS_ERROR_INVALID_ARG.
#define NS_OPC_FORWARD_TO_COLLECTION_(call)                             \
  nsOPCPackageRelationshipCollection* collection = EnsureRelationships(); \
  NS_ENSURE_TRUE(collection, NS_ERROR_INVALID_ARG);                     \
  return collection->call;

#define NS_OPC_IMPL_RELATIONSHIP_SOURCE(_class)                                                                  \
  NS_IMETHODIMP _class::AddRelationship(nsIOPCPackageRelationship* aRelationship) {                             \
    NS_OPC_FORWARD_TO_COLLECTION_(AddRelationship(aRelationship))                                               \
  }                                                                                                             \
  NS_IMETHODIMP _class::RemoveRelationshipById(const nsACString& aId) {                                         \
    NS_OPC_FORWARD_TO_COLLECTION_(RemoveRelationshipById(aId))                                                  \
  }                                                                                                             \
  NS_IMETHODIMP _class::RemoveRelationship(nsIOPCPackageRelationship* aRelationship) {                          \
    NS_OPC_FORWARD_TO_COLLECTION_(RemoveRelationship(aRelationship))                                            \
  }                                                                                                             \
  NS_IMETHODIMP _class::GetRelationshipByIndex(int32_t aIndex, nsIOPCPackageRelationship** _retval) {           \
    NS_OPC_FORWARD_TO_COLLECTION_(GetRelationshipByIndex(aIndex, _retval))                                      \
  }                                                                                                             \
  NS_IMETHODIMP _class::GetRelationshipById(const nsACString& aId, nsIOPCPackageRelationship** _retval) {       \
    NS_OPC_FORWARD_TO_COLLECTION_(GetRelationshipById(aId, _retval))                                            \
  }                                                                                                             \
  NS_IMETHODIMP _class::GetRelationshipsByType(const nsACString& aType,                                         \
                                               nsIOPCPackageRelationshipCollection** _retval) {                 \
    NS_OPC_FORWARD_TO_COLLECTION_(GetRelationshipsByType(aType, _retval))                                       \
  }                                                                                                             \
  NS_IMETHODIMP _class::HasRelationships(bool* _retval) { NS_OPC_FORWARD_TO_COLLECTION_(HasRelationships(_retval)) } \
  NS_IMETHODIMP _class::IsRelationshipExists(nsIOPCPackageRelationship* aRelationship, bool* _retval) {         \
    NS_OPC_FORWARD_TO_COLLECTION_(IsRelationshipExists(aRelationship, _retval))                                 \
  }                                                                                                             \
  NS_IMETHODIMP _class::ClearRelationships() { NS_OPC_FORWARD_TO_COLLECTION_(ClearRelationships()) }            \
  NS_IMETHODIMP _class::SaveRelationships() { NS_OPC_FORWARD_TO_COLLECTION_(SaveRelationships()) }              \
  NS_IMETHODIMP _class::SerializeRelationships(nsIDOMDocument** aResult) {                                      \
    NS_OPC_FORWARD_TO_COLLECTION_(SerializeRelationships(aResult))                                              \
  }                                                                                                             \
  NS_IMETHODIMP _class::GetRelationshipsPart(nsIOPCPackagePart** _retval) {                                     \
    NS_OPC_FORWARD_TO_COLLECTION_(GetRelationshipsPart(_retval))                                                \
  }                                                                                                             \
  NS_IMETHODIMP _class::GetPartsByRelationshipType(const nsACString& aType, nsISimpleEnumerator** _retval) {    \
    NS_OPC_FORWARD_TO_COLLECTION_(GetPartsByRelationshipType(aType, _retval))                                   \
  }                                                                                                             \
  NS_IMETHODIMP _class::GetPartArrayByRelationshipType(const nsACString& aType, nsStdCOMArray_base& aParts) {   \
    NS_OPC_FORWARD_TO_COLLECTION_(GetPartArrayByRelationshipType(aType, aParts))                                \
  }

#endif
