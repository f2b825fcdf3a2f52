// The typed records of a binary presentation stream: the document and its atom and
// environment, fonts, sheets, the slide list, transitions, OLE storage, and the edit chain.
#ifndef nsIHSLFRecords_h
#define nsIHSLFRecords_h

#include <cstdint>
#include <map>

#include "nsIHSLFRecord.h"

// Marker interfaces (below): they name the record's kind for QueryInterface and add no operations.

#define NS_IHSLFFONTCOLLECTION_IID \
  {0x10a8185a, 0x9395, 0x4579, {0x99, 0xe2, 0xc3, 0x02, 0x5e, 0xa1, 0x2d, 0x34}}
#define NS_IHSLFSLIDELISTWITHTEXT_IID \
  {0x65e97933, 0xcf49, 0x4e20, {0x8d, 0x93, 0x05, 0x4f, 0xa3, 0x42, 0x0f, 0x82}}
#define NS_IHSLFNOTES_IID \
  {0x6345c648, 0x4b17, 0x4e20, {0xa3, 0xf0, 0xe3, 0xf3, 0xcb, 0x82, 0xaa, 0xc5}}
#define NS_IHSLFDUMMYPOSITIONSENSITIVERECORDWITHCHILDREN_IID \
  {0xc3bc5ea5, 0xc69b, 0x40e3, {0x82, 0x83, 0x1f, 0xcf, 0x57, 0x62, 0xeb, 0xc8}}
#define NS_IHSLFBINARYTAGDATABLOB_IID \
  {0x75a23d36, 0x36ce, 0x483c, {0x90, 0xd9, 0x3d, 0xba, 0x9d, 0x9c, 0x48, 0x35}}
#define NS_IHSLFSLIDEATOM_IID \
  {0x7d849434, 0xf733, 0x4762, {0x90, 0x69, 0x5a, 0xba, 0xb1, 0x41, 0x51, 0xf9}}
#define NS_IHSLFNOTESATOM_IID \
  {0x80b8b6b2, 0x14e1, 0x4415, {0xae, 0xa0, 0xfe, 0x4a, 0x1d, 0x2f, 0x05, 0xb1}}
#define NS_IHSLFEXOLEOBJSTG_IID \
  {0xdc5f1d65, 0xdf3e, 0x4a5f, {0x8f, 0xf7, 0x2f, 0x99, 0x28, 0x47, 0x5d, 0x47}}

class nsIHSLFFontCollection : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFFONTCOLLECTION_IID)
};
class nsIHSLFSlideListWithText : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFSLIDELISTWITHTEXT_IID)
};
class nsIHSLFNotes : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFNOTES_IID)
};
class nsIHSLFDummyPositionSensitiveRecordWithChildren : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFDUMMYPOSITIONSENSITIVERECORDWITHCHILDREN_IID)
};
class nsIHSLFBinaryTagDataBlob : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFBINARYTAGDATABLOB_IID)
};
class nsIHSLFSlideAtom : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFSLIDEATOM_IID)
};
class nsIHSLFNotesAtom : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFNOTESATOM_IID)
};
class nsIHSLFExOleObjStg : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFEXOLEOBJSTG_IID)
};

// ---- Document atom (1001) ---------------------------------------------------------------------

#define NS_IHSLFDOCUMENTATOM_IID \
  {0x36786e5e, 0x43ea, 0x434d, {0x90, 0xd4, 0xc7, 0xaf, 0xf7, 0x5e, 0x80, 0xde}}

// The document's sizes (master units, 576 to the inch) and flags. Getters read the body, setters
// patch it (lengthening a short body with zeros up to the field), so a set value is written.
// A body shorter than a field reads zeros there.
class nsIHSLFDocumentAtom : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFDOCUMENTATOM_IID)

  NS_IMETHOD GetSlideSizeX(int32_t* aValue) = 0;
  NS_IMETHOD SetSlideSizeX(int32_t aValue) = 0;
  NS_IMETHOD GetSlideSizeY(int32_t* aValue) = 0;
  NS_IMETHOD SetSlideSizeY(int32_t aValue) = 0;
  NS_IMETHOD GetNotesSizeX(int32_t* aValue) = 0;
  NS_IMETHOD SetNotesSizeX(int32_t aValue) = 0;
  NS_IMETHOD GetNotesSizeY(int32_t* aValue) = 0;
  NS_IMETHOD SetNotesSizeY(int32_t aValue) = 0;
  NS_IMETHOD GetServerZoomNumer(int32_t* aValue) = 0;
  NS_IMETHOD SetServerZoomNumer(int32_t aValue) = 0;
  NS_IMETHOD GetServerZoomDenom(int32_t* aValue) = 0;
  NS_IMETHOD SetServerZoomDenom(int32_t aValue) = 0;
  NS_IMETHOD GetNotesMasterPersistIdRef(int32_t* aValue) = 0;
  NS_IMETHOD GetHandoutMasterPersistIdRef(int32_t* aValue) = 0;
  NS_IMETHOD GetFirstSlideNumber(int16_t* aValue) = 0;
  NS_IMETHOD GetSlideSizeType(int16_t* aValue) = 0;
  NS_IMETHOD GetSaveWithFonts(uint8_t* aValue) = 0;
  NS_IMETHOD GetOmitTitlePlace(uint8_t* aValue) = 0;
  NS_IMETHOD GetRightToLeft(uint8_t* aValue) = 0;
  NS_IMETHOD GetShowComments(uint8_t* aValue) = 0;
};

// ---- Font entity (4023) -----------------------------------------------------------------------

#define NS_IHSLFFONTENTITYATOM_IID \
  {0x8b1e1a61, 0x7c0b, 0x4ed8, {0xbb, 0x22, 0x67, 0xbb, 0x06, 0x55, 0x16, 0x66}}

// One font of the font collection. The setters are not implemented.
class nsIHSLFFontEntityAtom : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFFONTENTITYATOM_IID)

  // The face name: the UTF-16 units before the first zero unit among the first 32 (and inside
  // the body); none there: "".
  NS_IMETHOD GetFontName(nsACString& aName) = 0;
  NS_IMETHOD SetFontName(const nsACString& aName) = 0;
  // The record instance (options >> 4, sign kept).
  NS_IMETHOD GetFontIndex(int16_t* aValue) = 0;
  NS_IMETHOD SetFontIndex(int16_t aValue) = 0;
  // Body bytes 64 to 67, sign-extended.
  NS_IMETHOD GetCharSet(int16_t* aValue) = 0;
  NS_IMETHOD SetCharSet(int16_t aValue) = 0;
  NS_IMETHOD GetFontFlags(int16_t* aValue) = 0;
  NS_IMETHOD SetFontFlags(int16_t aValue) = 0;
  NS_IMETHOD GetFontType(int16_t* aValue) = 0;
  NS_IMETHOD SetFontType(int16_t aValue) = 0;
  NS_IMETHOD GetPitchAndFamily(int16_t* aValue) = 0;
  NS_IMETHOD SetPitchAndFamily(int16_t aValue) = 0;
};

// ---- Slide-show transition (1017) -------------------------------------------------------------

#define NS_IHSLFSSSLIDEINFOATOM_IID \
  {0x229c1a86, 0xb9ae, 0x4942, {0x85, 0x8e, 0x1c, 0x82, 0xe3, 0xf9, 0x6e, 0x48}}

// A slide's transition. Getters read the body, setters patch it, as for the document atom.
class nsIHSLFSSSlideInfoAtom : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFSSSLIDEINFOATOM_IID)

  NS_IMETHOD GetSlideTime(int32_t* aValue) = 0;
  NS_IMETHOD SetSlideTime(int32_t aValue) = 0;
  NS_IMETHOD GetSoundIdRef(int32_t* aValue) = 0;
  NS_IMETHOD SetSoundIdRef(int32_t aValue) = 0;
  NS_IMETHOD GetEffect(int16_t* aValue) = 0;
  NS_IMETHOD SetEffect(int16_t aValue) = 0;
  NS_IMETHOD GetSlideFlags(int16_t* aValue) = 0;
  NS_IMETHOD SetSlideFlags(int16_t aValue) = 0;
  NS_IMETHOD GetSpeed(uint8_t* aValue) = 0;
  NS_IMETHOD SetSpeed(uint8_t aValue) = 0;
};

// ---- Containers with kept children ------------------------------------------------------------

#define NS_IHSLFENVIRONMENT_IID \
  {0x59a646ce, 0xef51, 0x46f9, {0x9e, 0x3f, 0x8b, 0x7c, 0x0a, 0xd7, 0xd8, 0xa4}}

class nsIHSLFEnvironment : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFENVIRONMENT_IID)
  // The last font collection among the children, or null.
  NS_IMETHOD GetFontCollection(nsIHSLFFontCollection** aCollection) = 0;
};

#define NS_IHSLFDOCUMENT_IID \
  {0x85ab7601, 0xdec6, 0x44aa, {0xa9, 0x4e, 0x2d, 0x17, 0x02, 0x0a, 0xde, 0xce}}

class nsIHSLFDocument : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFDOCUMENT_IID)
  // The first child when it is a document atom, else null.
  NS_IMETHOD GetDocumentAtom(nsIHSLFDocumentAtom** aAtom) = 0;
  // The last environment among the children, or null.
  NS_IMETHOD GetEnvironment(nsIHSLFEnvironment** aEnvironment) = 0;
};

#define NS_IHSLFSLIDE_IID \
  {0x53ef7fa7, 0x371a, 0x4633, {0xb5, 0x3d, 0x1d, 0xe6, 0x97, 0xe7, 0x19, 0xbc}}

class nsIHSLFSlide : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFSLIDE_IID)
  // The last slide atom among the children, or null.
  NS_IMETHOD GetSlideAtom(nsIHSLFSlideAtom** aAtom) = 0;
};

#define NS_IHSLFMAINMASTER_IID \
  {0x93bca8f4, 0x8eca, 0x439e, {0x9e, 0xc1, 0xe6, 0xab, 0x9c, 0x83, 0xd8, 0x28}}

class nsIHSLFMainMaster : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFMAINMASTER_IID)
  // The last slide atom among the children, or null.
  NS_IMETHOD GetSlideAtom(nsIHSLFSlideAtom** aAtom) = 0;
};

// ---- The edit chain ---------------------------------------------------------------------------

#define NS_IHSLFUSEREDITATOM_IID \
  {0xf30808ad, 0xf69b, 0x4979, {0xa4, 0x08, 0xd2, 0xaa, 0x80, 0x84, 0x16, 0xfc}}

// One save: its persist directory and the save before it. Getters read the body, setters patch
// it; a record under 34 bytes fails Read.
class nsIHSLFUserEditAtom : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFUSEREDITATOM_IID)

  NS_IMETHOD GetLastSlideIdRef(int32_t* aValue) = 0;
  NS_IMETHOD GetLastView(int16_t* aValue) = 0;
  NS_IMETHOD SetLastView(int16_t aValue) = 0;
  // The previous user edit's stream offset; 0 for none.
  NS_IMETHOD GetOffsetLastEdit(int32_t* aValue) = 0;
  NS_IMETHOD SetOffsetLastEdit(int32_t aValue) = 0;
  NS_IMETHOD GetOffsetPersistDirectory(int32_t* aValue) = 0;
  NS_IMETHOD SetOffsetPersistDirectory(int32_t aValue) = 0;
  NS_IMETHOD GetPersistIdSeed(int32_t* aValue) = 0;
  NS_IMETHOD SetPersistIdSeed(int32_t aValue) = 0;
};

// Persist identifier to stream offset.
typedef std::map<uint32_t, uint32_t> nsHSLFPersistOffsetTable;

#define NS_IHSLFPERSISTPTRHOLDER_IID \
  {0x3b29919a, 0x5851, 0x4402, {0x8b, 0xfa, 0x79, 0x29, 0xa9, 0x38, 0x82, 0xa6}}

// One save's persist directory.
class nsIHSLFPersistPtrHolder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFPERSISTPTRHOLDER_IID)

  // A new copy of the directory's table (the caller deletes it); a later entry for an
  // identifier replaces an earlier one.
  NS_IMETHOD GetPersistOffsetTable(nsHSLFPersistOffsetTable** aTable) = 0;
  // NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD Reserved(nsISupports* aUnused) = 0;
};

#endif
