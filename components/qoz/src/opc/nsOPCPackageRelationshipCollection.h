// The relationships of one source (the package or a part) and their relationships part.
#ifndef nsOPCPackageRelationshipCollection_h
#define nsOPCPackageRelationshipCollection_h

#include <string>
#include <unordered_map>

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIOPCPackagePart.h"
#include "nsIOPCPackageRelationship.h"
#include "nsIOPCPackageRelationshipCollection.h"
#include "nsIWeakReference.h"
#include "json/nsStdCOMArray.h"

// The list owns the relationships; the id table points into it without references, and every
// relationship taken out of the list leaves the table with it. Package and source part are held
// weakly (they own this collection); the relationships part is held strongly, since the package
// may drop it while this collection lives, and it has no collection of its own, so there is no
// cycle.
class nsOPCPackageRelationshipCollection final : public nsIOPCPackageRelationshipCollection {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOPCRELATIONSHIPSOURCE
  NS_DECL_NSIOPCPACKAGERELATIONSHIPCOLLECTION

  nsOPCPackageRelationshipCollection();

  // Makes a relationship of this collection's package and source and adds it.
  nsresult AddRelationship(const nsACString& aTarget, uint16_t aMode, const nsACString& aType, const nsACString& aId);
  // Reads the relationships of a relationships part into the list (main thread).
  nsresult ParseRelationshipsPart(nsIOPCPackagePart* aPart);

 private:
  ~nsOPCPackageRelationshipCollection();

  // Drops the id entries naming aRelationship once the list no longer holds it.
  void Unindex(nsIOPCPackageRelationship* aRelationship);
  // The relationships part while the package still lists it under its name, or null.
  nsCOMPtr<nsIOPCPackagePart> ListedRelationshipPart();
  // The "Target" value written for an internal relationship whose target is aPartName.
  nsresult WrittenTarget(const nsACString& aPartName, nsACString& aValue);

  void ParseOnMainThread(nsresult* aResult, nsIOPCPackagePart* aPart);
  void SerializeOnMainThread(nsresult* aResult, nsIDOMDocument** aDocument);
  void SaveOnMainThread(nsresult* aResult);

  nsClassLogger mLogger{"qoz.opc.relationshipcollection"};
  nsStdCOMArray<nsIOPCPackageRelationship> mRelationships;
  std::unordered_map<std::string, nsIOPCPackageRelationship*> mRelationshipsById;
  nsCOMPtr<nsIWeakReference> mPackage;
  nsCOMPtr<nsIOPCPackagePart> mRelationshipPart;
  nsCOMPtr<nsIWeakReference> mPart;
  bool mHasPart = false;
  nsCString mRelationshipPartName;
};

#endif
