// The property iterator "@talvo/metadataxmpiterator;1" and the snapshot walk it is built on.
#ifndef nsMetadataXmpIterator_h
#define nsMetadataXmpIterator_h

#include <string>
#include <vector>

#include "nsIMetadataXmpIterator.h"
#include "nsMetadataXmpMeta.h"

// One node of a walk.
struct nsXmpNode {
  std::string mNamespace;
  std::string mPath;
  std::string mValue;
  uint32_t mOptions = 0;
};

// Every node exempi's iterator gives for (aNamespace, aName, aOptions) on aXmp, in order. The
// caller holds the object's lock.
std::vector<nsXmpNode> NS_MetadataWalk(XmpPtr aXmp, const std::string& aNamespace, const std::string& aName,
                                       uint32_t aOptions);

class nsMetadataXmpIterator final : public nsIMetadataXmpIterator {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIMETADATAXMPITERATOR

  nsMetadataXmpIterator() = default;

 private:
  ~nsMetadataXmpIterator() = default;

  bool mStarted = false;
  std::vector<nsXmpNode> mNodes;
  size_t mNext = 0;
};

#endif
