// The XMP utilities "@talvo/metadataxmputil;1": operations across two XMP objects.
#ifndef nsIMetadataXmpUtil_h
#define nsIMetadataXmpUtil_h

#include "nsIMetadataXmpMeta.h"

#define NS_IMETADATAXMPUTIL_IID \
  {0x28b57635, 0x7ffe, 0x4c31, {0xba, 0xdd, 0xae, 0xfc, 0x19, 0x8f, 0x51, 0xbd}}

// Template actions of ApplyTemplate, in the toolkit's numbering.
enum : uint32_t {
  // Also apply the toolkit-managed properties (every xmpMM property, xmp:MetadataDate,
  // xmp:CreatorTool, dc:format); without it they are left as they are.
  kXmpTemplateIncludeInternalProperties = 0x0001,
  // A top-level property present in both objects takes the template's value, subtree and all.
  kXmpTemplateReplaceExistingProperties = 0x0002,
  // As replace, and a template property with an empty value (empty text, or a struct or array
  // without children) deletes the target's property instead.
  kXmpTemplateReplaceWithDeleteEmpty = 0x0004,
  // A top-level property only the template has is copied into the target (not when empty and
  // kXmpTemplateReplaceWithDeleteEmpty is given).
  kXmpTemplateAddNewProperties = 0x0008,
  // Top-level properties of the target that the template lacks are deleted.
  kXmpTemplateClearUnnamedProperties = 0x0010,
};

// A service; any thread.
class nsIMetadataXmpUtil : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMETADATAXMPUTIL_IID)

  // Changes aTarget by aTemplate's top-level properties as the kXmpTemplate* bits of aActions
  // say. NS_ERROR_INVALID_ARG for a null object, the same object twice or unknown bits. A
  // failure part-way leaves the properties already done changed.
  NS_IMETHOD ApplyTemplate(nsIMetadataXmpMeta* aTarget, nsIMetadataXmpMeta* aTemplate, uint32_t aActions) = 0;
};

#define NS_DECL_NSIMETADATAXMPUTIL \
  NS_IMETHOD ApplyTemplate(nsIMetadataXmpMeta* aTarget, nsIMetadataXmpMeta* aTemplate, uint32_t aActions) override;

#endif
