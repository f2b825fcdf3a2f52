// An Office Open XML package: a zip file of parts, content types and relationships.
#ifndef nsIOPCPackage_h
#define nsIOPCPackage_h

#include "nsIOPCRelationshipSource.h"

class nsIFile;

#define NS_IOPCPACKAGE_IID \
  {0x4eafc8f1, 0xe3fd, 0x4322, {0xa2, 0xbe, 0x7e, 0xb9, 0xfc, 0x09, 0x6a, 0x96}}

// "@talvo/opcpackage;1". Open, work with parts, save what changed (each part's Save,
// SaveContentTypes, SaveRelationships), Close. Opened for reading and writing, the package writes
// to "<leaf>.tmp" beside the file and puts it in place at Close; a failed write leaves the file as
// it was. One thread at a time.
class nsIOPCPackage : public nsIOPCRelationshipSource {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IOPCPACKAGE_IID)

  enum : uint16_t { OPEN_READ = 1, OPEN_WRITE = 2 };

  // Reads the package (flag 1) and opens it for writing (flag 2).
  NS_IMETHOD Open(nsIFile* aFile, uint16_t aFlags) = 0;
  // Closes the zip and, after writing, puts the rewritten file in place.
  NS_IMETHOD Close() = 0;
  // NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD Reserved(nsISupports* aArgument) = 0;
  // The part of exactly that name; NS_ERROR_FAILURE when there is none.
  NS_IMETHOD GetPart(const nsACString& aPartName, nsIOPCPackagePart** _retval) = 0;
  // The part that the relationship's target names.
  NS_IMETHOD GetPartByRelationship(nsIOPCPackageRelationship* aRelationship, nsIOPCPackagePart** _retval) = 0;
  // The parts of exactly that content type.
  NS_IMETHOD GetPartsByContentType(const nsACString& aContentType, nsISimpleEnumerator** _retval) = 0;
  // The same into a native vector of parts (emptied first). Not scriptable.
  NS_IMETHOD GetPartArrayByContentType(const nsACString& aContentType, nsStdCOMArray_base& aParts) = 0;
  // Every part, in the order they were added.
  NS_IMETHOD GetParts(nsISimpleEnumerator** _retval) = 0;
  // The same into a native vector of parts (emptied first). Not scriptable.
  NS_IMETHOD GetPartVector(nsStdCOMArray_base& aParts) = 0;
  // Adds a part and an override for its content type; its data is written by its Save.
  NS_IMETHOD AddPart(nsIOPCPackagePart* aPart) = 0;
  // Removes a part, its content type and its zip entry (needs the package opened for writing).
  NS_IMETHOD RemovePart(nsIOPCPackagePart* aPart) = 0;
};

#define NS_DECL_NSIOPCPACKAGE                                                                             \
  NS_IMETHOD Open(nsIFile* aFile, uint16_t aFlags) override;                                            \
  NS_IMETHOD Close() override;                                                                          \
  NS_IMETHOD Reserved(nsISupports* aArgument) override;                                                 \
  NS_IMETHOD GetPart(const nsACString& aPartName, nsIOPCPackagePart** _retval) override;                \
  NS_IMETHOD GetPartByRelationship(nsIOPCPackageRelationship* aRelationship, nsIOPCPackagePart** _retval) \
      override;                                                                                         \
  NS_IMETHOD GetPartsByContentType(const nsACString& aContentType, nsISimpleEnumerator** _retval) override; \
  NS_IMETHOD GetPartArrayByContentType(const nsACString& aContentType, nsStdCOMArray_base& aParts) override; \
  NS_IMETHOD GetParts(nsISimpleEnumerator** _retval) override;                                          \
  NS_IMETHOD GetPartVector(nsStdCOMArray_base& aParts) override;                                        \
  NS_IMETHOD AddPart(nsIOPCPackagePart* aPart) override;                                                \
  NS_IMETHOD RemovePart(nsIOPCPackagePart* aPart) override;

#endif
