// 4085: the user edit record, one per save of the presentation.
#ifndef nsHSLFUserEditAtom_h
#define nsHSLFUserEditAtom_h

#include "nsHSLFRecord.h"
#include "nsIHSLFRecords.h"

// A save's record: the offsets of its persist directory and of the save before it. The fields
// live in the body (getters read it, setters and the remapping patch it); a body under the 26
// bytes of the fixed fields fails Read, and the bytes after them are kept and written back.
class nsHSLFUserEditAtom final : public nsHSLFPositionDependentRecordAtom, public nsIHSLFUserEditAtom {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFUserEditAtom() : nsHSLFPositionDependentRecordAtom(4085) {}

  NS_IMETHOD GetLastSlideIdRef(int32_t* aValue) override;
  NS_IMETHOD GetLastView(int16_t* aValue) override;
  NS_IMETHOD SetLastView(int16_t aValue) override;
  NS_IMETHOD GetOffsetLastEdit(int32_t* aValue) override;
  NS_IMETHOD SetOffsetLastEdit(int32_t aValue) override;
  NS_IMETHOD GetOffsetPersistDirectory(int32_t* aValue) override;
  NS_IMETHOD SetOffsetPersistDirectory(int32_t aValue) override;
  NS_IMETHOD GetPersistIdSeed(int32_t* aValue) override;
  NS_IMETHOD SetPersistIdSeed(int32_t aValue) override;

  // The previous edit (unless 0) and the directory move to the map's offsets; an offset the
  // map does not know becomes 0.
  NS_IMETHOD RemapRecordOffsets(const nsHSLFOffsetMap& aMap) override;

 private:
  ~nsHSLFUserEditAtom() override = default;
  nsresult BodyChanged() override;
  // The signed 32-bit field at aPos of the body, read and patched.
  nsresult GetField32(size_t aPos, int32_t* aValue);
  nsresult SetField32(size_t aPos, int32_t aValue);
};

#endif
