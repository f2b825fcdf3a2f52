// The content types of a package: "[Content_Types].xml", its defaults and overrides.
#ifndef nsIOPCContentTypeManager_h
#define nsIOPCContentTypeManager_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIDOMDocument;
class nsIOPCPackagePart;

#define NS_IOPCCONTENTTYPEMANAGER_IID \
  {0xb7c05490, 0x524c, 0x4922, {0xbd, 0xa9, 0x7d, 0x98, 0x15, 0x32, 0x31, 0xcf}}

// Answered by the package, which forwards to its manager. Editing changes only the tables until
// SaveContentTypes. One thread at a time; the XML work runs on the main thread.
class nsIOPCContentTypeManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IOPCCONTENTTYPEMANAGER_IID)

  // Puts an override for the part name (replacing).
  NS_IMETHOD AddOverrideContentType(const nsACString& aPartName, const nsACString& aContentType) = 0;
  // Removes the part name's override, or an entry keyed by the name itself.
  NS_IMETHOD RemoveContentType(const nsACString& aPartName) = 0;
  // Whether some default or override has exactly that value.
  NS_IMETHOD IsContentTypeRegistered(const nsACString& aContentType, bool* aRegistered) = 0;
  // The override for the name, else the default of its extension; NS_ERROR_NOT_AVAILABLE.
  NS_IMETHOD GetPartContentType(const nsACString& aPartName, nsACString& aContentType) = 0;
  NS_IMETHOD ClearAll() = 0;
  NS_IMETHOD ClearOverrides() = 0;
  // Writes the tables into the content-types part's zip entry (main thread).
  NS_IMETHOD SaveContentTypes() = 0;
  // The tables as a document (main thread).
  NS_IMETHOD SerializeContentTypes(nsIDOMDocument** aDocument) = 0;
  // The content-types part.
  NS_IMETHOD GetContentTypesPart(nsIOPCPackagePart** aPart) = 0;
};

#define NS_DECL_NSIOPCCONTENTTYPEMANAGER                                                                    \
  NS_IMETHOD AddOverrideContentType(const nsACString& aPartName, const nsACString& aContentType) override; \
  NS_IMETHOD RemoveContentType(const nsACString& aPartName) override;                                     \
  NS_IMETHOD IsContentTypeRegistered(const nsACString& aContentType, bool* aRegistered) override;         \
  NS_IMETHOD GetPartContentType(const nsACString& aPartName, nsACString& aContentType) override;          \
  NS_IMETHOD ClearAll() override;                                                                         \
  NS_IMETHOD ClearOverrides() override;                                                                   \
  NS_IMETHOD SaveContentTypes() override;                                                                 \
  NS_IMETHOD SerializeContentTypes(nsIDOMDocument** aDocument) override;                                  \
  NS_IMETHOD GetContentTypesPart(nsIOPCPackagePart** aPart) override;

#endif
