// The XMP utilities "@talvo/metadataxmputil;1": template application, which exempi lacks,
// built on its iterator, get, set and delete.
#ifndef nsMetadataXmpUtil_h
#define nsMetadataXmpUtil_h

#include "nsIMetadataXmpUtil.h"
#include "nsMetadataXmpMeta.h"

class nsMetadataXmpUtil final : public nsIMetadataXmpUtil {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIMETADATAXMPUTIL

  nsMetadataXmpUtil() = default;

 private:
  ~nsMetadataXmpUtil() = default;
};

// The template application on two exempi objects (both locked by the caller).
bool NS_MetadataApplyTemplate(XmpPtr aTarget, XmpPtr aTemplate, uint32_t aActions);

#endif
