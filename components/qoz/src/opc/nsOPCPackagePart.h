// "@talvo/opcpackagepart;1": one part of a package, and the part-name rules of packages.
#ifndef nsOPCPackagePart_h
#define nsOPCPackagePart_h

#include "RefPtr.h"
#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIOPCPackage.h"
#include "nsIOPCPackagePart.h"
#include "nsIWeakReference.h"
#include "nsThreadSafeSupportsWeakReference.h"

class nsIZipReader;
class nsOPCPackageRelationshipCollection;

// A part keeps no data: reads go to the package's zip reader, saves to its zip writer. It holds
// the package weakly (the package owns its parts) and is itself weakly referenceable, so that
// relationships and collections that point back at it never keep it alive or outlive it unsafely.
class nsOPCPackagePart : public nsIOPCPackagePart, public nsThreadSafeSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIOPCRELATIONSHIPSOURCE
  NS_DECL_NSIOPCPACKAGEPART

  nsOPCPackagePart();

  // The part name of an entry name: a "/" in front unless it has one.
  static void ToPartName(const nsACString& aName, nsACString& aPartName);
  // The entry name of a part name: without its one leading "/".
  static void ToEntryName(const nsACString& aPartName, nsACString& aEntryName);
  // The text after the last "."; NS_ERROR_FAILURE (and empty) without one.
  static nsresult GetExtension(const nsACString& aPartName, nsACString& aExtension);
  // aTarget resolved against the part name aSource as a URL reference; a target beginning with
  // "/" is taken as it is. NS_ERROR_FAILURE for an empty argument or a result that leaves the
  // package (an absolute URL of another scheme or host).
  static nsresult ResolvePartUri(const nsACString& aSource, const nsACString& aTarget, nsACString& aPartName);

 protected:
  ~nsOPCPackagePart() override;

  // The part's relationships; null for a relationships part and on the call whose reading of the
  // relationships part failed (later calls get the collection, without relationships part).
  nsOPCPackageRelationshipCollection* EnsureRelationships();

  // The package while it lives, or null.
  nsCOMPtr<nsIOPCPackage> Package() const;

  nsClassLogger mLogger{"qoz.opc.packagepart"};
  nsCOMPtr<nsIWeakReference> mPackage;
  RefPtr<nsOPCPackageRelationshipCollection> mRelationshipCollection;
  nsCString mPartName;
  nsCString mContentType;
  bool mIsRelationshipPart = false;

 private:
  // The zip reader of the package and this part's entry name in it.
  nsresult OpenEntry(nsIZipReader** aReader, nsACString& aEntryName);
  void GetDocumentOnMainThread(nsresult* aResult, nsIDOMDocument** aDocument);
};

#endif
