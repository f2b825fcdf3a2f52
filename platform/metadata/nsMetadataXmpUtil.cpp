// Template application over exempi objects.
#include "nsMetadataXmpUtil.h"

#include <map>
#include <set>
#include <vector>

#include "nsMetadataXmpIterator.h"

namespace {

// Applies one XMP object to another as a template, with action bits choosing what is added,
// replaced or removed. A walk is first grouped into top-level properties with their subtrees, so
// that a property is always handled as a whole. Target properties the template does not name are
// cleared first, if asked; then the template's properties are gone through and copied where the
// actions allow. The interface method checks its arguments and holds the locks of both objects
// around that work; a bit outside this mask makes it refuse the call.
constexpr uint32_t kAllowedActions = kXmpTemplateIncludeInternalProperties | kXmpTemplateReplaceExistingProperties |
                                     kXmpTemplateReplaceWithDeleteEmpty | kXmpTemplateAddNewProperties |
                                     kXmpTemplateClearUnnamedProperties;

// The toolkit-managed properties, left alone unless internal properties are included.
bool IsInternal(const std::string& aNamespace, const std::string& aPath) {
  // This namespace counts as internal whatever the path; the next two only for the paths listed.
  if (aNamespace == "http://ns.adobe.com/xap/1.0/mm/") return true;
  if (aNamespace == "http://ns.adobe.com/xap/1.0/")
    return aPath == "xmp:MetadataDate" || aPath == "xmp:CreatorTool";
  if (aNamespace == "http://purl.org/dc/elements/1.1/") return aPath == "dc:format";
  return false;
}

// One top-level property of a walk: its node and the nodes below it.
struct TopLevel {
  nsXmpNode mNode;
  std::vector<nsXmpNode> mBelow;
};

std::vector<TopLevel> TopLevels(XmpPtr aXmp) {
  std::vector<TopLevel> result;
  for (auto& node : NS_MetadataWalk(aXmp, "", "", 0)) {
    if (node.mPath.empty()) continue;  // the node that opens a namespace
    // A '/' or '[' marks a node inside a property: dc:title is top-level, dc:title[1] is not.
    bool top = node.mPath.find('/') == std::string::npos && node.mPath.find('[') == std::string::npos;
    if (top) {
      result.push_back({node, {}});
    } else if (!result.empty() && result.back().mNode.mNamespace == node.mNamespace) {
      // Relies on the walk giving a property's inner nodes right after the property itself.
      result.back().mBelow.push_back(node);
    }
  }
  return result;
}

// A struct or array is judged by the nodes below it, not by its own value, so an array holding one
// empty item is not empty.
bool IsEmpty(const TopLevel& aProperty) {
  bool composite = aProperty.mNode.mOptions & kXmpPropCompositeMask;
  return composite ? aProperty.mBelow.empty() : aProperty.mNode.mValue.empty();
}

constexpr uint32_t kCopiedOptions = kXmpPropValueIsURI | kXmpPropCompositeMask;

// Copies the property and its subtree into aTarget, in walk order: every parent exists before
// its children, array items are appended by the index one past the end.
bool Copy(XmpPtr aTarget, const TopLevel& aProperty) {
  const std::string& ns = aProperty.mNode.mNamespace;
  auto set = [&](const nsXmpNode& aNode) {
    bool composite = aNode.mOptions & kXmpPropCompositeMask;
    return xmp_set_property(aTarget, ns.c_str(), aNode.mPath.c_str(), composite ? "" : aNode.mValue.c_str(),
                            aNode.mOptions & kCopiedOptions);
  };
  if (!set(aProperty.mNode)) return false;
  for (const auto& node : aProperty.mBelow)
    if (!set(node)) return false;
  return true;
}

}  // namespace

bool NS_MetadataApplyTemplate(XmpPtr aTarget, XmpPtr aTemplate, uint32_t aActions) {
  const bool internal = aActions & kXmpTemplateIncludeInternalProperties;
  const bool deleteEmpty = aActions & kXmpTemplateReplaceWithDeleteEmpty;
  // Deleting on empty implies replacing, even when the replace bit is not set.
  const bool replace = deleteEmpty || (aActions & kXmpTemplateReplaceExistingProperties);
  const bool add = aActions & kXmpTemplateAddNewProperties;
  std::vector<TopLevel> properties = TopLevels(aTemplate);

  if (aActions & kXmpTemplateClearUnnamedProperties) {
    std::set<std::pair<std::string, std::string>> named;
    // Internal names go in too, so a property the template names survives the clearing even if the
    // second loop then skips it.
    for (const auto& property : properties) named.emplace(property.mNode.mNamespace, property.mNode.mPath);
    for (const auto& property : TopLevels(aTarget)) {
      const auto& node = property.mNode;
      if (named.count({node.mNamespace, node.mPath}) || (!internal && IsInternal(node.mNamespace, node.mPath)))
        continue;
      xmp_delete_property(aTarget, node.mNamespace.c_str(), node.mPath.c_str());
    }
  }
  for (const auto& property : properties) {
    const auto& node = property.mNode;
    if (!internal && IsInternal(node.mNamespace, node.mPath)) continue;
    bool exists = xmp_has_property(aTarget, node.mNamespace.c_str(), node.mPath.c_str());
    bool empty = IsEmpty(property);
    if (exists) {
      if (!replace) continue;
      // The old subtree must go before the copy: with three old items and two new ones, the third
      // would otherwise remain.
      xmp_delete_property(aTarget, node.mNamespace.c_str(), node.mPath.c_str());
      if (deleteEmpty && empty) continue;
      if (!Copy(aTarget, property)) return false;
    } else if (add && !(deleteEmpty && empty)) {
      if (!Copy(aTarget, property)) return false;
    }
  }
  return true;
}

NS_IMPL_ISUPPORTS(nsMetadataXmpUtil, nsIMetadataXmpUtil)

NS_IMETHODIMP nsMetadataXmpUtil::ApplyTemplate(nsIMetadataXmpMeta* aTarget, nsIMetadataXmpMeta* aTemplate,
                                               uint32_t aActions) {
  nsMetadataXmpMeta* target = nsMetadataXmpMeta::From(aTarget);
  nsMetadataXmpMeta* templ = nsMetadataXmpMeta::From(aTemplate);
  // The same object on both sides is refused because the lock below would take one mutex twice.
  if (!target || !templ || target == templ || (aActions & ~kAllowedActions)) return NS_ERROR_INVALID_ARG;
  // Both mutexes are taken together, so applying A to B while another thread applies B to A cannot
  // deadlock.
  std::scoped_lock lock(target->Mutex(), templ->Mutex());
  return NS_MetadataApplyTemplate(target->Raw(), templ->Raw(), aActions) ? NS_OK : NS_ERROR_FAILURE;
}
