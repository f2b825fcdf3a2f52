// One relationship of a package: a source (the package or a part), a target, a type and an id.
#ifndef nsIOPCPackageRelationship_h
#define nsIOPCPackageRelationship_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIOPCPackage;
class nsIOPCPackagePart;

#define NS_IOPCPACKAGERELATIONSHIP_IID \
  {0x37afb108, 0x949d, 0x44ff, {0x86, 0x6c, 0xe0, 0x5a, 0xe3, 0x35, 0x96, 0x8c}}

// "@talvo/opcpackagerelationship;1". Holds its package and source weakly: once they are gone the
// operations that need them answer NS_ERROR_UNEXPECTED. One thread at a time.
class nsIOPCPackageRelationship : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IOPCPACKAGERELATIONSHIP_IID)

  // Target modes.
  enum : uint16_t { INTERNAL = 1, EXTERNAL = 2 };

  // Fills the relationship (source null for the package's own); NS_ERROR_INVALID_ARG without a
  // package. Nothing is validated; a second call overwrites.
  NS_IMETHOD Init(nsIOPCPackage* aPackage, nsIOPCPackagePart* aSource, const nsACString& aTarget,
                  uint16_t aTargetMode, const nsACString& aType, const nsACString& aId) = 0;
  // Same package, id, type, target mode, target and source name.
  NS_IMETHOD Equals(nsIOPCPackageRelationship* aOther, bool* _retval) = 0;
  // "_rels/.rels".
  NS_IMETHOD GetPackageRelationshipsPath(nsACString& aPath) = 0;
  // The package, or null.
  NS_IMETHOD GetPackage(nsIOPCPackage** aPackage) = 0;
  NS_IMETHOD GetId(nsACString& aId) = 0;
  NS_IMETHOD GetRelationshipType(nsACString& aType) = 0;
  // The source part; null for a relationship of the package.
  NS_IMETHOD GetSource(nsIOPCPackagePart** aSource) = 0;
  // The source part's name, or "/" for the package.
  NS_IMETHOD GetSourceURI(nsACString& aURI) = 0;
  NS_IMETHOD GetTargetMode(uint16_t* aMode) = 0;
  // An internal target as an absolute part name; an external one as stored.
  NS_IMETHOD GetTargetURI(nsACString& aURI) = 0;
  // The package's part that the target names.
  NS_IMETHOD GetTargetPart(nsIOPCPackagePart** aPart) = 0;
};

#define NS_DECL_NSIOPCPACKAGERELATIONSHIP                                                                  \
  NS_IMETHOD Init(nsIOPCPackage* aPackage, nsIOPCPackagePart* aSource, const nsACString& aTarget,        \
                  uint16_t aTargetMode, const nsACString& aType, const nsACString& aId) override;       \
  NS_IMETHOD Equals(nsIOPCPackageRelationship* aOther, bool* _retval) override;                          \
  NS_IMETHOD GetPackageRelationshipsPath(nsACString& aPath) override;                                    \
  NS_IMETHOD GetPackage(nsIOPCPackage** aPackage) override;                                              \
  NS_IMETHOD GetId(nsACString& aId) override;                                                            \
  NS_IMETHOD GetRelationshipType(nsACString& aType) override;                                            \
  NS_IMETHOD GetSource(nsIOPCPackagePart** aSource) override;                                            \
  NS_IMETHOD GetSourceURI(nsACString& aURI) override;                                                    \
  NS_IMETHOD GetTargetMode(uint16_t* aMode) override;                                                    \
  NS_IMETHOD GetTargetURI(nsACString& aURI) override;                                                    \
  NS_IMETHOD GetTargetPart(nsIOPCPackagePart** aPart) override;

#endif
