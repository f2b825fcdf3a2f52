// The typed atoms: document atom, slide and notes atoms, font entity, slide-show transition and
// the embedded OLE storage.
#ifndef nsHSLFAtoms_h
#define nsHSLFAtoms_h

#include "nsHSLFRecord.h"
#include "nsIHSLFRecords.h"

// 1001: the document's sizes and flags, read from and patched into the body.
class nsHSLFDocumentAtom final : public nsHSLFRecordAtom, public nsIHSLFDocumentAtom {
 public:
  // Reference counting and unknown interface queries go to nsHSLFRecordAtom, so the object keeps
  // one count although it inherits from two interface branches.
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFDocumentAtom() : nsHSLFRecordAtom(1001) {}

  // The six values down to ServerZoomDenom are 4 bytes each, at body offsets 0 to 20, and can be
  // patched in place.
  NS_IMETHOD GetSlideSizeX(int32_t* aValue) override;
  NS_IMETHOD SetSlideSizeX(int32_t aValue) override;
  NS_IMETHOD GetSlideSizeY(int32_t* aValue) override;
  NS_IMETHOD SetSlideSizeY(int32_t aValue) override;
  NS_IMETHOD GetNotesSizeX(int32_t* aValue) override;
  NS_IMETHOD SetNotesSizeX(int32_t aValue) override;
  NS_IMETHOD GetNotesSizeY(int32_t* aValue) override;
  NS_IMETHOD SetNotesSizeY(int32_t aValue) override;
  // The two zoom parts are stored and patched separately, and the getters check neither, so a
  // caller that divides must handle a zero denominator itself.
  NS_IMETHOD GetServerZoomNumer(int32_t* aValue) override;
  NS_IMETHOD SetServerZoomNumer(int32_t aValue) override;
  NS_IMETHOD GetServerZoomDenom(int32_t* aValue) override;
  NS_IMETHOD SetServerZoomDenom(int32_t aValue) override;
  // From here on the fields have no setters; they lie at offsets 24 to 39.
  NS_IMETHOD GetNotesMasterPersistIdRef(int32_t* aValue) override;
  NS_IMETHOD GetHandoutMasterPersistIdRef(int32_t* aValue) override;
  // Two stored bytes read as signed: 0xFFFF comes back as -1.
  NS_IMETHOD GetFirstSlideNumber(int16_t* aValue) override;
  NS_IMETHOD GetSlideSizeType(int16_t* aValue) override;
  // This and the next three are single bytes returned as stored, not reduced to 0 or 1.
  NS_IMETHOD GetSaveWithFonts(uint8_t* aValue) override;
  NS_IMETHOD GetOmitTitlePlace(uint8_t* aValue) override;
  NS_IMETHOD GetRightToLeft(uint8_t* aValue) override;
  NS_IMETHOD GetShowComments(uint8_t* aValue) override;

 private:
  // Private because the object is reference counted: it dies by its last Release, and neither a
  // stack instance nor a direct delete compiles.
  ~nsHSLFDocumentAtom() override = default;
};

// 1007: a slide's atom.
class nsHSLFSlideAtom final : public nsHSLFRecordAtom, public nsIHSLFSlideAtom {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFSlideAtom() : nsHSLFRecordAtom(1007) {}

 private:
  ~nsHSLFSlideAtom() override = default;
};

// 1009: a notes page's atom.
class nsHSLFNotesAtom final : public nsHSLFRecordAtom, public nsIHSLFNotesAtom {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFNotesAtom() : nsHSLFRecordAtom(1009) {}

 private:
  ~nsHSLFNotesAtom() override = default;
};

// 4023: one font. The name is decoded through the Unicode converter (main thread).
class nsHSLFFontEntityAtom final : public nsHSLFRecordAtom, public nsIHSLFFontEntityAtom {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFFontEntityAtom() : nsHSLFRecordAtom(4023) {}

  // Returned as UTF-8, and empty with success when the stored name has no terminator.
  NS_IMETHOD GetFontName(nsACString& aName) override;
  NS_IMETHOD SetFontName(const nsACString& aName) override;
  // Taken from the record header rather than the body, unlike the other fields of this atom.
  NS_IMETHOD GetFontIndex(int16_t* aValue) override;
  NS_IMETHOD SetFontIndex(int16_t aValue) override;
  // One stored byte, widened with its sign; the same holds for the three getters below.
  NS_IMETHOD GetCharSet(int16_t* aValue) override;
  NS_IMETHOD SetCharSet(int16_t aValue) override;
  NS_IMETHOD GetFontFlags(int16_t* aValue) override;
  NS_IMETHOD SetFontFlags(int16_t aValue) override;
  NS_IMETHOD GetFontType(int16_t* aValue) override;
  NS_IMETHOD SetFontType(int16_t aValue) override;
  NS_IMETHOD GetPitchAndFamily(int16_t* aValue) override;
  // Like the other setters of this class, it returns NS_ERROR_NOT_IMPLEMENTED and leaves the
  // record unchanged.
  NS_IMETHOD SetPitchAndFamily(int16_t aValue) override;

 private:
  ~nsHSLFFontEntityAtom() override = default;
};

// 1017: a slide's transition, read from and patched into the body.
class nsHSLFSSSlideInfoAtom final : public nsHSLFRecordAtom, public nsIHSLFSSSlideInfoAtom {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFSSSlideInfoAtom() : nsHSLFRecordAtom(1017) {}

  // The fields sit back to back in the body: 4 bytes each at 0 and 4, 2 bytes each at 8 and 10,
  // then one byte at 12.
  NS_IMETHOD GetSlideTime(int32_t* aValue) override;
  NS_IMETHOD SetSlideTime(int32_t aValue) override;
  NS_IMETHOD GetSoundIdRef(int32_t* aValue) override;
  NS_IMETHOD SetSoundIdRef(int32_t aValue) override;
  NS_IMETHOD GetEffect(int16_t* aValue) override;
  NS_IMETHOD SetEffect(int16_t aValue) override;
  // A stored word with its top bit set comes back negative, so 0x8000 is -32768; test single bits
  // with a mask, not by comparing the sign.
  NS_IMETHOD GetSlideFlags(int16_t* aValue) override;
  NS_IMETHOD SetSlideFlags(int16_t aValue) override;
  NS_IMETHOD GetSpeed(uint8_t* aValue) override;
  NS_IMETHOD SetSpeed(uint8_t aValue) override;

 private:
  ~nsHSLFSSSlideInfoAtom() override = default;
};

// 4113: an embedded OLE storage; the writer moves it like any position-dependent record.
class nsHSLFExOleObjStg final : public nsHSLFPositionDependentRecordAtom, public nsIHSLFExOleObjStg {
 public:
  // Forwards to the position-dependent base, not straight to nsHSLFRecordAtom, so interfaces
  // answered by that base stay reachable from this object.
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFExOleObjStg() : nsHSLFPositionDependentRecordAtom(4113) {}

 private:
  ~nsHSLFExOleObjStg() override = default;
};

#endif
