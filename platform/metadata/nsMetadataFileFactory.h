// The metadata-file factory "@talvo/metadata/metadataFileFactory;1".
#ifndef nsMetadataFileFactory_h
#define nsMetadataFileFactory_h

#include <string>
#include <string_view>

#include "nsIMetadataFileFactory.h"

class nsMetadataFileFactory final : public nsIMetadataFileFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIMETADATAFILEFACTORY

  nsMetadataFileFactory() = default;

 private:
  ~nsMetadataFileFactory() = default;
};

// The extension (lower case, without the dot) of the last segment of a workspace path, bare
// path or "file:" URL (its query and fragment dropped, its escapes decoded); "" without one.
std::string NS_MetadataFileExtension(std::string_view aPath);

#endif
