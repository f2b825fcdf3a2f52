// The relationships of one source, bound to its relationships part.
#ifndef nsIOPCPackageRelationshipCollection_h
#define nsIOPCPackageRelationshipCollection_h

#include "nsIOPCRelationshipSource.h"

class nsIOPCPackage;

#define NS_IOPCPACKAGERELATIONSHIPCOLLECTION_IID \
  {0xe5e32d9d, 0xb3be, 0x4ae8, {0xbf, 0xff, 0x38, 0xaf, 0xf5, 0xdb, 0x22, 0x2d}}

// Made by the package, its parts and GetRelationshipsByType; no contract ID. One thread at a time.
class nsIOPCPackageRelationshipCollection : public nsIOPCRelationshipSource {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IOPCPACKAGERELATIONSHIPCOLLECTION_IID)

  // Binds to the package (aPart null) or to a part, and reads the source's relationships part.
  NS_IMETHOD InitByPart(nsIOPCPackage* aPackage, nsIOPCPackagePart* aPart) = 0;
  // Adds another collection's relationships: all of them (empty type) or those of aType.
  NS_IMETHOD InitByCollection(nsIOPCPackageRelationshipCollection* aCollection, const nsACString& aType) = 0;
  NS_IMETHOD GetCount(int32_t* aCount) = 0;
  // An enumerator over a snapshot of the list.
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator** _retval) = 0;
  // Inserts the list at the front of a native vector of relationships. Not scriptable.
  NS_IMETHOD GetRelationshipVector(nsStdCOMArray_base& aRelationships) = 0;
};

#define NS_DECL_NSIOPCPACKAGERELATIONSHIPCOLLECTION                                                     \
  NS_IMETHOD InitByPart(nsIOPCPackage* aPackage, nsIOPCPackagePart* aPart) override;                  \
  NS_IMETHOD InitByCollection(nsIOPCPackageRelationshipCollection* aCollection, const nsACString& aType) \
      override;                                                                                       \
  NS_IMETHOD GetCount(int32_t* aCount) override;                                                      \
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator** _retval) override;                                   \
  NS_IMETHOD GetRelationshipVector(nsStdCOMArray_base& aRelationships) override;

#endif
