// One section of a property-set stream: its properties, code page and dictionary.
#ifndef nsHPSFSection_h
#define nsHPSFSection_h

#include "nsClassLogger.h"
#include "nsIHPSFSection.h"

// The well-known property names of the summary information and the document summary
// information, by property ID.
const char* NS_HPSFWellKnownName(const uint8_t* aFormatID, int32_t aId);

// Display-order format IDs of the two well-known property sets.
extern const uint8_t kSummaryInformationFormatID[16];
extern const uint8_t kDocumentSummaryInformationFormatID[16];

// nsHPSFSection is made by its property set, which holds it; it holds its properties, which
// hold their values (the dictionary among them: the section only points at that table). Read
// once from the stream's bytes by Init. Main thread only.
class nsHPSFSection final : public nsIHPSFSection {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIHPSFPROPERTIESGETTER
  NS_DECL_NSIHPSFSECTION

  nsHPSFSection();

 private:
  ~nsHPSFSection() override;

  // The value of property aId and its data type; GetProperty's failure passes on without a line.
  nsresult TypedProperty(int32_t aId, nsIHPSFVariant** aValue, uint16_t* aType);

  nsClassLogger mLogger{"qoz.hpsf.section"};
  bool mInited = false;
  uint8_t mFormatID[16] = {};
  uint32_t mOffset = 0;
  uint32_t mSize = 0;
  int32_t mCodepage = -1;
  nsHPSFPropertyArray mProperties;
  const PidDictionary* mDictionary = nullptr;
};

#endif
