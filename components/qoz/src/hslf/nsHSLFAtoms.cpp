// The typed atoms: fields at fixed body offsets, read from the body and patched into it.
#include "nsHSLFAtoms.h"

#include <algorithm>

#include "nsFailureLog.h"
#include "nsHPSFStringUtil.h"

// Gives typed access to fields that stay in their raw record bytes. A getter decodes from mData at
// each call and a macro-made setter patches the same bytes, so no separate member has to be kept
// in step with the body. The font entity differs: its name goes through a Unicode conversion, its
// index comes from mHeader, and its setters refuse. The slide, notes and OLE storage atoms get
// just their interface tables here and otherwise rely on their base classes.
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFDocumentAtom, nsHSLFRecordAtom, nsIHSLFDocumentAtom)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFSlideAtom, nsHSLFRecordAtom, nsIHSLFSlideAtom)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFNotesAtom, nsHSLFRecordAtom, nsIHSLFNotesAtom)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFFontEntityAtom, nsHSLFRecordAtom, nsIHSLFFontEntityAtom)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFSSSlideInfoAtom, nsHSLFRecordAtom, nsIHSLFSSSlideInfoAtom)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFExOleObjStg, nsHSLFPositionDependentRecordAtom, nsIHSLFExOleObjStg)

// Accessors of a field at a body offset (record offset minus the 8 header bytes).
#define HSLF_GETTER(_class, _name, _type, _pos, _width)                     \
  NS_IMETHODIMP _class::Get##_name(_type* aValue) {                         \
    NS_ENSURE_ARG_POINTER(aValue);                                          \
    if constexpr ((_width) == 4) *aValue = _type(hslf::FieldU32(mData, _pos)); \
    else if constexpr ((_width) == 2) *aValue = _type(hslf::FieldU16(mData, _pos)); \
    else *aValue = _type(hslf::FieldU8(mData, _pos));                       \
    return NS_OK;                                                           \
  }
#define HSLF_SETTER(_class, _name, _type, _pos, _width)                    \
  NS_IMETHODIMP _class::Set##_name(_type aValue) {                         \
    hslf::PatchField(mData, _pos, uint32_t(aValue), _width);               \
    return NS_OK;                                                          \
  }
#define HSLF_FIELD(_class, _name, _type, _pos, _width) \
  HSLF_GETTER(_class, _name, _type, _pos, _width)      \
  HSLF_SETTER(_class, _name, _type, _pos, _width)

HSLF_FIELD(nsHSLFDocumentAtom, SlideSizeX, int32_t, 0, 4)
HSLF_FIELD(nsHSLFDocumentAtom, SlideSizeY, int32_t, 4, 4)
HSLF_FIELD(nsHSLFDocumentAtom, NotesSizeX, int32_t, 8, 4)
HSLF_FIELD(nsHSLFDocumentAtom, NotesSizeY, int32_t, 12, 4)
HSLF_FIELD(nsHSLFDocumentAtom, ServerZoomNumer, int32_t, 16, 4)
HSLF_FIELD(nsHSLFDocumentAtom, ServerZoomDenom, int32_t, 20, 4)
HSLF_GETTER(nsHSLFDocumentAtom, NotesMasterPersistIdRef, int32_t, 24, 4)
HSLF_GETTER(nsHSLFDocumentAtom, HandoutMasterPersistIdRef, int32_t, 28, 4)
HSLF_GETTER(nsHSLFDocumentAtom, FirstSlideNumber, int16_t, 32, 2)
HSLF_GETTER(nsHSLFDocumentAtom, SlideSizeType, int16_t, 34, 2)
HSLF_GETTER(nsHSLFDocumentAtom, SaveWithFonts, uint8_t, 36, 1)
HSLF_GETTER(nsHSLFDocumentAtom, OmitTitlePlace, uint8_t, 37, 1)
HSLF_GETTER(nsHSLFDocumentAtom, RightToLeft, uint8_t, 38, 1)
HSLF_GETTER(nsHSLFDocumentAtom, ShowComments, uint8_t, 39, 1)

HSLF_FIELD(nsHSLFSSSlideInfoAtom, SlideTime, int32_t, 0, 4)
HSLF_FIELD(nsHSLFSSSlideInfoAtom, SoundIdRef, int32_t, 4, 4)
HSLF_FIELD(nsHSLFSSSlideInfoAtom, Effect, int16_t, 8, 2)
HSLF_FIELD(nsHSLFSSSlideInfoAtom, SlideFlags, int16_t, 10, 2)
HSLF_FIELD(nsHSLFSSSlideInfoAtom, Speed, uint8_t, 12, 1)

// ---- Font entity ------------------------------------------------------------------------------

namespace {
// Counted in UTF-16 units, so the name takes body bytes 0 to 63 and the single-byte fields start
// at 64.
constexpr uint32_t kFontNameUnits = 32;
}

// The scan stops at the body's end as well as after 32 units, so a short record cannot make it
// read the bytes of the next one.
NS_IMETHODIMP nsHSLFFontEntityAtom::GetFontName(nsACString& aName) {
  // The division drops an odd last byte, so reading 2 * i + 1 stays inside the body: 7 bytes give
  // 3 units, and 68 bytes give 34, capped to 32.
  const uint32_t units = std::min<uint32_t>(kFontNameUnits, uint32_t(mData.size() / 2));
  // Keeping end equal to units means that no terminator was found.
  uint32_t end = units;
  for (uint32_t i = 0; i < units; ++i) {
    // Both bytes must be zero, since a Latin letter such as "A" already has one zero byte in
    // UTF-16.
    if (mData[2 * i] == 0 && mData[2 * i + 1] == 0) {
      end = i;
      break;
    }
  }
  // A name without a terminator in the scanned range reads as empty with success; an empty body
  // also ends here, with both counts 0.
  if (end == units) {
    aName.Truncate();
    return NS_OK;
  }
  nsString name;
  // Two bytes per unit, terminator left out: "Arial" gives end 5 and a length of 10.
  nsresult rv = StringUtil::getFromUtf16(reinterpret_cast<const uint8_t*>(mData.data()), 0, end * 2, name);
  // On a failed conversion aName keeps what the caller had in it.
  NS_ENSURE_SUCCESS(rv, rv);
  aName.Assign(NS_ConvertUTF16toUTF8(name));
  return NS_OK;
}

NS_IMETHODIMP nsHSLFFontEntityAtom::GetFontIndex(int16_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  // The index is the upper 12 bits of the header's first 16-bit field; the shift drops the low 4.
  // 0x0030 gives 3. The value is signed before the shift, so 0xFFF0 gives -1.
  const int16_t options = int16_t(hslf::FieldU16(mHeader, 0));
  *aValue = int16_t(options >> 4);
  return NS_OK;
}

// The cast to int8_t comes first to extend the sign: byte 0x80 reads as -128, where a direct cast
// to int16_t would give 128.
#define HSLF_SIGNED_BYTE(_name, _pos)                          \
  NS_IMETHODIMP nsHSLFFontEntityAtom::Get##_name(int16_t* aValue) { \
    NS_ENSURE_ARG_POINTER(aValue);                             \
    *aValue = int16_t(int8_t(hslf::FieldU8(mData, _pos)));     \
    return NS_OK;                                              \
  }                                                            \
  NS_IMETHODIMP nsHSLFFontEntityAtom::Set##_name(int16_t) { return NS_ERROR_NOT_IMPLEMENTED; }

// These four bytes follow the name directly, at offsets 64 to 67.
HSLF_SIGNED_BYTE(CharSet, 64)
HSLF_SIGNED_BYTE(FontFlags, 65)
HSLF_SIGNED_BYTE(FontType, 66)
HSLF_SIGNED_BYTE(PitchAndFamily, 67)

NS_IMETHODIMP nsHSLFFontEntityAtom::SetFontName(const nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsHSLFFontEntityAtom::SetFontIndex(int16_t) { return NS_ERROR_NOT_IMPLEMENTED; }
