// A property-set stream: its header and sections.
#ifndef nsHPSFPropertySet_h
#define nsHPSFPropertySet_h

#include <vector>

#include "nsCOMPtr.h"
#include "nsIHPSFPropertySet.h"

// nsHPSFPropertySet reads a whole property-set stream once, in Init, and copies what it keeps;
// it holds its sections. Made by the document's GetPropertySet, which drops it when Init fails.
// Main thread only.
class nsHPSFPropertySet final : public nsIHPSFPropertySet {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIHPSFPROPERTIESGETTER
  NS_DECL_NSIHPSFPROPERTYSET

  nsHPSFPropertySet() = default;

  // Streams above this many bytes are refused: the largest one seen is a thumbnail of a few
  // hundred kilobytes, and the whole stream is read into memory.
  static constexpr uint64_t kMaxStreamBytes = 64u << 20;
  // The header's fixed part: byte order, format, OS version, class ID, section count.
  static constexpr uint32_t kHeaderBytes = 28;

 private:
  ~nsHPSFPropertySet() override = default;

  // The single section, or NS_ERROR_FAILURE without a line.
  nsresult SingleSection(nsIHPSFSection** aSection);
  // Whether the first section has that format ID (false without sections).
  nsresult FirstSectionIs(const uint8_t* aFormatID, bool* aResult);

  bool mInited = false;
  int32_t mByteOrder = 0;
  int32_t mFormat = 0;
  uint32_t mOsVersion = 0;
  uint8_t mClassID[16] = {};
  std::vector<nsCOMPtr<nsIHPSFSection>> mSections;
};

#endif
