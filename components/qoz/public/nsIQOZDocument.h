// The script-facing compound document: the property sets of a compound file system.
#ifndef nsIQOZDocument_h
#define nsIQOZDocument_h

#include "nsISupports.h"

class nsIHPSFPropertySet;

#define NS_IQOZDOCUMENT_IID \
  {0x538a45b3, 0xb8d2, 0x4d24, {0x8f, 0x7d, 0x28, 0xdd, 0x9c, 0x34, 0x96, 0x4d}}

// A document over an nsIQOZFileSystem that reads its summary-information property sets. One
// thread at a time.
class nsIQOZDocument : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IQOZDOCUMENT_IID)

  // Keeps the file system the document reads from (an object answering nsIQOZFileSystem;
  // anything else is refused with NS_ERROR_INVALID_ARG and the document keeps what it had).
  // Null drops the file system the document had.
  NS_IMETHOD Init(nsISupports* aFileSystem) = 0;
  // The property set of "SummaryInformation" (index 0) or "DocumentSummaryInformation"
  // (index 1). NS_ERROR_UNEXPECTED without a file system, NS_ERROR_INVALID_ARG for another index;
  // a missing stream, or one that holds no property set, fails with the set's Init error.
  NS_IMETHOD GetPropertySet(int16_t aIndex, nsIHPSFPropertySet** aSet) = 0;
};

#define NS_DECL_NSIQOZDOCUMENT                          \
  NS_IMETHOD Init(nsISupports* aFileSystem) override;   \
  NS_IMETHOD GetPropertySet(int16_t aIndex, nsIHPSFPropertySet** aSet) override;

#endif
