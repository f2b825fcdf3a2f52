// The property iterator: a snapshot of exempi's walk, so that the walked object may change.
#include "nsMetadataXmpIterator.h"

namespace {
// Init refuses bits outside this mask, so an option that is not listed here fails instead of
// reaching exempi.
constexpr uint32_t kAllowedIterOptions =
    kXmpIterJustChildren | kXmpIterJustLeafNodes | kXmpIterJustLeafName | kXmpIterOmitQualifiers;

std::string Str(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }
}  // namespace

std::vector<nsXmpNode> NS_MetadataWalk(XmpPtr aXmp, const std::string& aNamespace, const std::string& aName,
                                       uint32_t aOptions) {
  std::vector<nsXmpNode> nodes;
  // An empty namespace or name goes to exempi as null, which means no restriction: with both empty
  // the walk covers the whole object.
  XmpIteratorPtr iterator = xmp_iterator_new(aXmp, aNamespace.empty() ? nullptr : aNamespace.c_str(),
                                             aName.empty() ? nullptr : aName.c_str(), XmpIterOptions(aOptions));
  if (!iterator) return nodes;
  nsXmpString ns, path, value;
  uint32_t options = 0;
  // The three buffers are refilled on each step, so every node takes its own string copies before
  // the next call.
  while (xmp_iterator_next(iterator, ns.get(), path.get(), value.get(), &options))
    nodes.push_back({ns.str(), path.str(), value.str(), options});
  xmp_iterator_free(iterator);
  return nodes;
}

NS_IMPL_ISUPPORTS(nsMetadataXmpIterator, nsIMetadataXmpIterator)

NS_IMETHODIMP nsMetadataXmpIterator::Init(nsIMetadataXmpMeta* aXmp, const nsACString& aNamespace,
                                          const nsACString& aName, uint32_t aOptions) {
  nsMetadataXmpMeta* xmp = nsMetadataXmpMeta::From(aXmp);
  // A name means nothing without its namespace, so ("", "title") is refused while ("", "") is
  // accepted.
  if (!xmp || (aNamespace.IsEmpty() && !aName.IsEmpty()) || (aOptions & ~kAllowedIterOptions))
    return NS_ERROR_INVALID_ARG;
  // The lock covers the walk only; Next reads the copied nodes and never touches the XMP object.
  std::lock_guard<std::mutex> lock(xmp->Mutex());
  mNodes = NS_MetadataWalk(xmp->Raw(), Str(aNamespace), Str(aName), aOptions);
  // A further Init replaces the snapshot and starts again from its first node.
  mNext = 0;
  mStarted = true;
  return NS_OK;
}

NS_IMETHODIMP nsMetadataXmpIterator::Next(nsACString& aNamespace, nsACString& aPath, nsACString& aValue,
                                          uint32_t* aOptions, bool* aFound) {
  if (!aFound) return NS_ERROR_NULL_POINTER;
  // This tells an iterator that never had a successful Init from one whose walk gave no nodes.
  if (!mStarted) return NS_ERROR_NOT_INITIALIZED;
  // The end is a success with aFound false; the other outputs keep what they held.
  if (mNext >= mNodes.size()) {
    *aFound = false;
    return NS_OK;
  }
  const nsXmpNode& node = mNodes[mNext++];
  aNamespace.Assign(node.mNamespace.data(), uint32_t(node.mNamespace.size()));
  aPath.Assign(node.mPath.data(), uint32_t(node.mPath.size()));
  aValue.Assign(node.mValue.data(), uint32_t(node.mValue.size()));
  if (aOptions) *aOptions = node.mOptions;
  *aFound = true;
  return NS_OK;
}
