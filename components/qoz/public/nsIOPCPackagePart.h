// One named part of a package: a zip entry with a content type and relationships of its own.
#ifndef nsIOPCPackagePart_h
#define nsIOPCPackagePart_h

#include "nsIOPCRelationshipSource.h"

class nsIInputStream;
class nsIOPCPackage;

#define NS_IOPCPACKAGEPART_IID \
  {0xa19c2c6d, 0xd17b, 0x4fcb, {0x91, 0xb8, 0x8b, 0x73, 0xfa, 0xb5, 0xeb, 0x97}}

// "@talvo/opcpackagepart;1". Holds its package weakly: once the package is gone, or has no zip
// reader (reading) or writer (saving), the operations that need it answer NS_ERROR_UNEXPECTED.
// Reads see the zip as it was opened. One thread at a time; GetDocument runs on the main thread.
class nsIOPCPackagePart : public nsIOPCRelationshipSource {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IOPCPACKAGEPART_IID)

  // Binds the part to a package under a name and content type, as given.
  NS_IMETHOD Init(nsIOPCPackage* aPackage, const nsACString& aPartName, const nsACString& aContentType) = 0;
  // The package, or null.
  NS_IMETHOD GetPackage(nsIOPCPackage** aPackage) = 0;
  NS_IMETHOD GetPartName(nsACString& aName) = 0;
  NS_IMETHOD GetName(nsACString& aName) = 0;
  NS_IMETHOD GetContentType(nsACString& aContentType) = 0;
  // Changes the part's own content type only.
  NS_IMETHOD SetContentType(const nsACString& aContentType) = 0;
  // Whether the name is that of a relationships part.
  NS_IMETHOD GetIsRelationshipPart(bool* aIsRelationshipPart) = 0;
  // NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD Reserved1(nsISupports* aFirst, nsISupports* aSecond) = 0;
  // The zip entry's bytes as the zip was opened.
  NS_IMETHOD GetInputStream(nsIInputStream** aStream) = 0;
  // NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD Reserved2(nsISupports* aFirst) = 0;
  // The entry parsed as XML; NS_ERROR_FAILURE when it does not parse (main thread).
  NS_IMETHOD GetDocument(nsIDOMDocument** aDocument) = 0;
  // Replaces the zip entry with aData in the package's zip writer.
  NS_IMETHOD Save(const nsACString& aData) = 0;
};

#define NS_DECL_NSIOPCPACKAGEPART                                                                        \
  NS_IMETHOD Init(nsIOPCPackage* aPackage, const nsACString& aPartName, const nsACString& aContentType) \
      override;                                                                                        \
  NS_IMETHOD GetPackage(nsIOPCPackage** aPackage) override;                                            \
  NS_IMETHOD GetPartName(nsACString& aName) override;                                                  \
  NS_IMETHOD GetName(nsACString& aName) override;                                                      \
  NS_IMETHOD GetContentType(nsACString& aContentType) override;                                        \
  NS_IMETHOD SetContentType(const nsACString& aContentType) override;                                  \
  NS_IMETHOD GetIsRelationshipPart(bool* aIsRelationshipPart) override;                                \
  NS_IMETHOD Reserved1(nsISupports* aFirst, nsISupports* aSecond) override;                            \
  NS_IMETHOD GetInputStream(nsIInputStream** aStream) override;                                        \
  NS_IMETHOD Reserved2(nsISupports* aFirst) override;                                                  \
  NS_IMETHOD GetDocument(nsIDOMDocument** aDocument) override;                                         \
  NS_IMETHOD Save(const nsACString& aData) override;

#endif
