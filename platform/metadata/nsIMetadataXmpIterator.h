// The property iterator "@talvo/metadataxmpiterator;1": walks the properties of an XMP object.
#ifndef nsIMetadataXmpIterator_h
#define nsIMetadataXmpIterator_h

#include "nsIMetadataXmpMeta.h"

#define NS_IMETADATAXMPITERATOR_IID \
  {0x6c987746, 0x2204, 0x49a2, {0x8a, 0xda, 0xcf, 0x5f, 0x2c, 0x77, 0x22, 0xba}}

// Iteration options of Init, in the toolkit's numbering.
enum : uint32_t {
  kXmpIterJustChildren = 0x0100,   // only the children of the starting node
  kXmpIterJustLeafNodes = 0x0200,  // only nodes without children
  kXmpIterJustLeafName = 0x0400,   // paths are the last step only ("dc:creator[2]" becomes "[2]")
  kXmpIterOmitQualifiers = 0x1000, // no qualifier nodes ("?xml:lang")
};

// One walk, made anew per use; one thread at a time. The walk is over a snapshot taken by
// Init, so the object may be changed (properties deleted) while the walk goes on.
class nsIMetadataXmpIterator : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMETADATAXMPITERATOR_IID)

  // Starts a walk over aXmp: every namespace and property (empty aNamespace and aName), one
  // namespace's properties (aNamespace), or one property's subtree (both). NS_ERROR_INVALID_ARG
  // for a null object, a name without namespace or options outside those above.
  NS_IMETHOD Init(nsIMetadataXmpMeta* aXmp, const nsACString& aNamespace, const nsACString& aName,
                  uint32_t aOptions) = 0;
  // The next node in document order: its namespace URI, its path ("prefix:name" steps; empty
  // for the node that opens a namespace), its value (empty for composite nodes) and its
  // kXmpProp* options (aOptions may be null). *aFound false, the strings untouched, at the end.
  // NS_ERROR_NOT_INITIALIZED before Init.
  NS_IMETHOD Next(nsACString& aNamespace, nsACString& aPath, nsACString& aValue, uint32_t* aOptions,
                  bool* aFound) = 0;
};

#define NS_DECL_NSIMETADATAXMPITERATOR                                                                 \
  NS_IMETHOD Init(nsIMetadataXmpMeta* aXmp, const nsACString& aNamespace, const nsACString& aName,      \
                  uint32_t aOptions) override;                                                         \
  NS_IMETHOD Next(nsACString& aNamespace, nsACString& aPath, nsACString& aValue, uint32_t* aOptions,   \
                  bool* aFound) override;

#endif
