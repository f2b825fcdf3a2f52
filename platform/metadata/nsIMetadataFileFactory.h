// The metadata-file factory "@talvo/metadata/metadataFileFactory;1": a handler by file name.
#ifndef nsIMetadataFileFactory_h
#define nsIMetadataFileFactory_h

#include "nsIMetadataFile.h"

#define NS_IMETADATAFILEFACTORY_IID \
  {0x08f0c82c, 0x6793, 0x4690, {0xae, 0x86, 0x9f, 0xb0, 0x53, 0xf6, 0xff, 0xd2}}

// A service; any thread. It reads only the name: no file is touched until the handler's Open.
class nsIMetadataFileFactory : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMETADATAFILEFACTORY_IID)

  // A new handler for the kind named by the extension of the last segment of aPath (a
  // workspace path, a bare relative path or a "file:" URL, whose query and fragment are
  // dropped), in any case. A kind no handler knows answers NS_ERROR_NOT_IMPLEMENTED and a null
  // handler, never NS_OK with null.
  NS_IMETHOD GetMetadataFile(const nsACString& aPath, nsIMetadataFile** aResult) = 0;
};

#define NS_DECL_NSIMETADATAFILEFACTORY \
  NS_IMETHOD GetMetadataFile(const nsACString& aPath, nsIMetadataFile** aResult) override;

#endif
