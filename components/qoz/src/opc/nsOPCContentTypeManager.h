// The content-types part of a package, "[Content_Types].xml": defaults by extension, overrides by
// part name.
#ifndef nsOPCContentTypeManager_h
#define nsOPCContentTypeManager_h

#include <map>
#include <string>

#include "nsIOPCContentTypeManager.h"
#include "nsOPCPackagePart.h"

// A part in its own right: read, parsed and saved through the part's operations. Made only by
// the package while it reads a zip. The tables are sorted by key, which fixes the order of the
// written elements.
class nsOPCContentTypeManager final : public nsOPCPackagePart, public nsIOPCContentTypeManager {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIOPCCONTENTTYPEMANAGER

  nsOPCContentTypeManager();

  // The part's Init, then the reading of the tables.
  NS_IMETHOD Init(nsIOPCPackage* aPackage, const nsACString& aPartName, const nsACString& aContentType) override;

 private:
  ~nsOPCContentTypeManager() override;

  nsresult Parse();
  void ParseOnMainThread(nsresult* aResult);
  void SerializeOnMainThread(nsresult* aResult, nsIDOMDocument** aDocument);
  void SaveOnMainThread(nsresult* aResult);

  std::map<std::string, std::string> mDefaults;
  std::map<std::string, std::string> mOverrides;
};

#endif
