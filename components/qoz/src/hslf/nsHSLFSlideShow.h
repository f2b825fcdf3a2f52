// "@talvo/qoz/hslfslideshow;1": a binary presentation read as records and slides, and written back.
#ifndef nsHSLFSlideShow_h
#define nsHSLFSlideShow_h

#include <vector>

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIHSLFCurrentUserAtom.h"
#include "nsIHSLFRecords.h"
#include "nsIHSLFSlideShow.h"
#include "nsIQOZFileSystem.h"

class nsIQOZDocumentOutputStream;

// nsHSLFSlideShow reads "Current User" and the whole "PowerPoint Document" stream of a compound
// file system, walks the edit chain from the newest save back, and builds every top-level record
// a persist directory names. The slides and the document are the ones each persist identifier's
// newest entry names; records that later saves superseded are kept and written back too.
//
// The script creates it by contract ID and calls it on the main thread. It holds the stream's
// bytes and its records for its whole life; the presentation is read once, by Init, and what
// that read answered is what every later getter answers.
class nsHSLFSlideShow final : public nsIHSLFSlideShow {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIQOZDOCUMENT
  NS_IMETHOD GetRecords(nsHSLFRecordArray** aRecords) override;
  NS_IMETHOD GetCurrentUserAtom(nsIHSLFCurrentUserAtom** aAtom) override;
  NS_IMETHOD GetDocument(nsIHSLFDocument** aDocument) override;
  NS_IMETHOD Reserved(nsISupports* aUnused) override;
  NS_IMETHOD GetSlidesArray(nsHSLFRecordArray** aSlides) override;
  NS_IMETHOD GetPageSize(int32_t* aWidth, int32_t* aHeight) override;
  NS_IMETHOD Write() override;

  nsHSLFSlideShow();

 private:
  ~nsHSLFSlideShow() override;

  // Reads the presentation the first time; afterwards answers what that read answered.
  nsresult Read();
  nsresult ReadStream();
  nsresult BuildRecords();
  // Lays the records out in memory (their new offsets, then the edit chain with its offsets
  // moved), checks that the newest user edit was found, then writes the stream once. On failure
  // every record keeps its offset and fields.
  nsresult updateAndWriteDependantRecords(nsIQOZDocumentOutputStream* aOut, int32_t* aNewEditOffset);
  // The common first steps of the getters.
  nsresult Prologue();

  nsClassLogger mLogger{"qoz.hslf.slide-show"};
  nsCOMPtr<nsIQOZDocument> mQOZDocument;
  nsCOMPtr<nsIQOZFileSystem> mFileSystem;
  nsCOMPtr<nsIHSLFCurrentUserAtom> mCurrentUserAtom;
  std::vector<uint8_t> mStreamData;
  nsHSLFRecordArray mRecords;
  // Where each of mRecords stands in the stream as last read or written.
  std::vector<uint32_t> mRecordOffsets;
  nsHSLFRecordArray mSlides;
  nsCOMPtr<nsIHSLFDocument> mDocument;
  bool mInited = false;
  bool mRead = false;
  nsresult mReadStatus = NS_OK;
};

#endif
