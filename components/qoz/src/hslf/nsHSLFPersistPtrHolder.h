// 6001 and 6002: the persist directory, one per save of the presentation.
#ifndef nsHSLFPersistPtrHolder_h
#define nsHSLFPersistPtrHolder_h

#include <unordered_map>

#include "nsHSLFRecord.h"
#include "nsIHSLFRecords.h"

// A save's directory: entries of a first persist identifier and a count, then that many stream
// offsets. The body is kept as read and the remapping patches the offsets in it. An entry whose
// offsets run past the body is cut there.
class nsHSLFPersistPtrHolder final : public nsHSLFPositionDependentRecordAtom, public nsIHSLFPersistPtrHolder {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  explicit nsHSLFPersistPtrHolder(int32_t aType) : nsHSLFPositionDependentRecordAtom(aType) {}

  NS_IMETHOD GetPersistOffsetTable(nsHSLFPersistOffsetTable** aTable) override;
  NS_IMETHOD Reserved(nsISupports* aUnused) override;
  // Each offset the map knows moves to the map's offset; the others stay.
  NS_IMETHOD RemapRecordOffsets(const nsHSLFOffsetMap& aMap) override;

 private:
  ~nsHSLFPersistPtrHolder() override = default;
  nsresult BodyChanged() override;

  // Persist identifier to stream offset, and to where that offset stands in the body.
  nsHSLFPersistOffsetTable mSlideLocations;
  std::unordered_map<uint32_t, uint32_t> mDataLocations;
};

#endif
