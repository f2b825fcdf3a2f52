// The typed containers: document, environment, font collection, slide list, slide, main
// master, notes, and the generic position-dependent containers.
#ifndef nsHSLFContainers_h
#define nsHSLFContainers_h

#include "nsHSLFRecord.h"
#include "nsIHSLFRecords.h"

// 1000: the document. Keeps its first child when that is the document atom and its last
// environment.
class nsHSLFDocument final : public nsHSLFPositionDependentRecordContainer, public nsIHSLFDocument {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetDocumentAtom(nsIHSLFDocumentAtom** aAtom) override;
  NS_IMETHOD GetEnvironment(nsIHSLFEnvironment** aEnvironment) override;
  nsHSLFDocument() : nsHSLFPositionDependentRecordContainer(1000) {}

 private:
  ~nsHSLFDocument() override = default;
  nsresult ChildrenRead() override;
  nsCOMPtr<nsIHSLFDocumentAtom> mDocumentAtom;
  nsCOMPtr<nsIHSLFEnvironment> mEnvironment;
};

// 1010: the environment; keeps its last font collection (none: a warning).
class nsHSLFEnvironment final : public nsHSLFPositionDependentRecordContainer, public nsIHSLFEnvironment {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetFontCollection(nsIHSLFFontCollection** aCollection) override;
  nsHSLFEnvironment() : nsHSLFPositionDependentRecordContainer(1010) {}

 private:
  ~nsHSLFEnvironment() override = default;
  nsresult ChildrenRead() override;
  nsCOMPtr<nsIHSLFFontCollection> mFontCollection;
};

// 2005: the font collection.
class nsHSLFFontCollection final : public nsHSLFRecordContainer, public nsIHSLFFontCollection {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFFontCollection() : nsHSLFRecordContainer(2005) {}

 private:
  ~nsHSLFFontCollection() override = default;
};

// 4080: a slide list with its text.
class nsHSLFSlideListWithText final : public nsHSLFRecordContainer, public nsIHSLFSlideListWithText {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFSlideListWithText() : nsHSLFRecordContainer(4080) {}

 private:
  ~nsHSLFSlideListWithText() override = default;
};

// 1006: a slide; keeps its last slide atom.
class nsHSLFSlide final : public nsHSLFSheetContainer, public nsIHSLFSlide {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetSlideAtom(nsIHSLFSlideAtom** aAtom) override;
  nsHSLFSlide() : nsHSLFSheetContainer(1006) {}

 private:
  ~nsHSLFSlide() override = default;
  nsresult ChildrenRead() override;
  nsCOMPtr<nsIHSLFSlideAtom> mSlideAtom;
};

// 1016: a main master; keeps its last slide atom.
class nsHSLFMainMaster final : public nsHSLFSheetContainer, public nsIHSLFMainMaster {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetSlideAtom(nsIHSLFSlideAtom** aAtom) override;
  nsHSLFMainMaster() : nsHSLFSheetContainer(1016) {}

 private:
  ~nsHSLFMainMaster() override = default;
  nsresult ChildrenRead() override;
  nsCOMPtr<nsIHSLFSlideAtom> mSlideAtom;
};

// 1008: notes; GetRawData answers the whole record as read.
class nsHSLFNotes final : public nsHSLFSheetContainer, public nsIHSLFNotes {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFNotes() : nsHSLFSheetContainer(1008) {}

 private:
  ~nsHSLFNotes() override = default;
  bool KeepsRawData() const override { return true; }
};

// 4041, 5000, 5002: position-dependent containers of no kind of their own; the type is kept.
class nsHSLFDummyPositionSensitiveRecordWithChildren final : public nsHSLFPositionDependentRecordContainer,
                                                             public nsIHSLFDummyPositionSensitiveRecordWithChildren {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  explicit nsHSLFDummyPositionSensitiveRecordWithChildren(int32_t aType)
      : nsHSLFPositionDependentRecordContainer(aType) {}

 private:
  ~nsHSLFDummyPositionSensitiveRecordWithChildren() override = default;
  bool KeepsRawData() const override { return true; }
};

// 5003: a binary tag's data.
class nsHSLFBinaryTagDataBlob final : public nsHSLFPositionDependentRecordContainer, public nsIHSLFBinaryTagDataBlob {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsHSLFBinaryTagDataBlob() : nsHSLFPositionDependentRecordContainer(5003) {}

 private:
  ~nsHSLFBinaryTagDataBlob() override = default;
};

#endif
