// What every relationship source of a package offers: the package itself and each of its parts.
#ifndef nsIOPCRelationshipSource_h
#define nsIOPCRelationshipSource_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIDOMDocument;
class nsIOPCPackagePart;
class nsIOPCPackageRelationship;
class nsIOPCPackageRelationshipCollection;
class nsISimpleEnumerator;
class nsStdCOMArray_base;

#define NS_IOPCRELATIONSHIPSOURCE_IID \
  {0x58f0dad6, 0x3aa9, 0x4ed2, {0xbb, 0x62, 0x9b, 0x4c, 0x3e, 0x45, 0x10, 0x51}}

// The relationships of one source, in the order of its relationships part. One thread at a time;
// the three operations that read or write XML run on the main thread (called elsewhere they
// wait for it, so the main thread must be free to run its events).
class nsIOPCRelationshipSource : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IOPCRELATIONSHIPSOURCE_IID)

  // Appends the relationship and indexes it under its id (a later one of the same id wins).
  NS_IMETHOD AddRelationship(nsIOPCPackageRelationship* aRelationship) = 0;
  // Removes the first relationship with that id; NS_OK when there is none.
  NS_IMETHOD RemoveRelationshipById(const nsACString& aId) = 0;
  // Removes that very object; NS_OK when it is not listed.
  NS_IMETHOD RemoveRelationship(nsIOPCPackageRelationship* aRelationship) = 0;
  // The relationship at aIndex; NS_ERROR_FAILURE out of range.
  NS_IMETHOD GetRelationshipByIndex(int32_t aIndex, nsIOPCPackageRelationship** _retval) = 0;
  // The relationship indexed under aId, or null.
  NS_IMETHOD GetRelationshipById(const nsACString& aId, nsIOPCPackageRelationship** _retval) = 0;
  // A new collection of the relationships of exactly that type; left untouched when none has it.
  NS_IMETHOD GetRelationshipsByType(const nsACString& aType, nsIOPCPackageRelationshipCollection** _retval) = 0;
  // Whether there is any relationship.
  NS_IMETHOD HasRelationships(bool* _retval) = 0;
  // Whether this very object is indexed under its id.
  NS_IMETHOD IsRelationshipExists(nsIOPCPackageRelationship* aRelationship, bool* _retval) = 0;
  // Drops every relationship.
  NS_IMETHOD ClearRelationships() = 0;
  // Writes the relationships into the source's relationships part (main thread).
  NS_IMETHOD SaveRelationships() = 0;
  // The relationships part's document built from the relationships (main thread).
  NS_IMETHOD SerializeRelationships(nsIDOMDocument** aResult) = 0;
  // The source's relationships part; NS_ERROR_UNEXPECTED without one.
  NS_IMETHOD GetRelationshipsPart(nsIOPCPackagePart** _retval) = 0;
  // The parts that the relationships of that type point at.
  NS_IMETHOD GetPartsByRelationshipType(const nsACString& aType, nsISimpleEnumerator** _retval) = 0;
  // The same into a native vector of parts (emptied first). Not scriptable.
  NS_IMETHOD GetPartArrayByRelationshipType(const nsACString& aType, nsStdCOMArray_base& aParts) = 0;
};

#define NS_DECL_NSIOPCRELATIONSHIPSOURCE                                                                        \
  NS_IMETHOD AddRelationship(nsIOPCPackageRelationship* aRelationship) override;                              \
  NS_IMETHOD RemoveRelationshipById(const nsACString& aId) override;                                          \
  NS_IMETHOD RemoveRelationship(nsIOPCPackageRelationship* aRelationship) override;                           \
  NS_IMETHOD GetRelationshipByIndex(int32_t aIndex, nsIOPCPackageRelationship** _retval) override;            \
  NS_IMETHOD GetRelationshipById(const nsACString& aId, nsIOPCPackageRelationship** _retval) override;        \
  NS_IMETHOD GetRelationshipsByType(const nsACString& aType, nsIOPCPackageRelationshipCollection** _retval)   \
      override;                                                                                               \
  NS_IMETHOD HasRelationships(bool* _retval) override;                                                        \
  NS_IMETHOD IsRelationshipExists(nsIOPCPackageRelationship* aRelationship, bool* _retval) override;          \
  NS_IMETHOD ClearRelationships() override;                                                                   \
  NS_IMETHOD SaveRelationships() override;                                                                    \
  NS_IMETHOD SerializeRelationships(nsIDOMDocument** aResult) override;                                       \
  NS_IMETHOD GetRelationshipsPart(nsIOPCPackagePart** _retval) override;                                      \
  NS_IMETHOD GetPartsByRelationshipType(const nsACString& aType, nsISimpleEnumerator** _retval) override;     \
  NS_IMETHOD GetPartArrayByRelationshipType(const nsACString& aType, nsStdCOMArray_base& aParts) override;

#endif
