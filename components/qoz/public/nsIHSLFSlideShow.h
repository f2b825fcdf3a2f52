// "@talvo/qoz/hslfslideshow;1": a binary presentation in a compound file, read as records and
// slides, and written back.
#ifndef nsIHSLFSlideShow_h
#define nsIHSLFSlideShow_h

#include "nsIHSLFRecord.h"
#include "nsIQOZDocument.h"

class nsIHSLFCurrentUserAtom;
class nsIHSLFDocument;

#define NS_IHSLFSLIDESHOW_IID \
  {0xfcf190e3, 0x458e, 0x46ee, {0x82, 0xfb, 0x6d, 0x0a, 0xd2, 0x34, 0x21, 0x64}}

// The script's handle on a presentation. Init takes a compound file system (anything else:
// NS_ERROR_INVALID_ARG) and reads the presentation once; its result, and that of every getter
// after it, is what that read answered (a presentation that cannot be read stays unreadable).
// GetPropertySet works without the read. Main thread only.
class nsIHSLFSlideShow : public nsIQOZDocument {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFSLIDESHOW_IID)

  // Every top-level record the edit chain names, in stream order: a new array the caller deletes,
  // null when there are none.
  NS_IMETHOD GetRecords(nsHSLFRecordArray** aRecords) = 0;
  NS_IMETHOD GetCurrentUserAtom(nsIHSLFCurrentUserAtom** aAtom) = 0;
  // The document the newest save names, or null.
  NS_IMETHOD GetDocument(nsIHSLFDocument** aDocument) = 0;
  // NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD Reserved(nsISupports* aUnused) = 0;
  // The slides the newest save names, in stream order: a new array, or null.
  NS_IMETHOD GetSlidesArray(nsHSLFRecordArray** aSlides) = 0;
  // The slide size in points (72 to the inch); no document or document atom: NS_ERROR_UNEXPECTED.
  NS_IMETHOD GetPageSize(int32_t* aWidth, int32_t* aHeight) = 0;
  // Writes every record back at its new offset, moves the offsets the edit chain holds, ends
  // "PowerPoint Document" there and points "Current User" at the newest user edit. Everything
  // is laid out and checked in memory first; a failure is returned with the records unchanged,
  // and one before the first byte leaves the file as it was.
  NS_IMETHOD Write() = 0;
};

#endif
