// What the package's parts and relationships need of it beyond its script interface, and the hop
// of XML work to the main thread.
#ifndef nsOPCInternal_h
#define nsOPCInternal_h

#include "nsCOMPtr.h"
#include "nsIOPCPackage.h"
#include "nsISupports.h"
#include "nsTalvoMethodCaller.h"
#include "nsIWeakReference.h"
#include "nsWeakReferenceUtils.h"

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

#endif
