// The typed containers: what each keeps of its children.
#include "nsHSLFContainers.h"

#include "nsFailureLog.h"

NS_IMPL_ISUPPORTS_INHERITED(nsHSLFDocument, nsHSLFPositionDependentRecordContainer, nsIHSLFDocument)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFEnvironment, nsHSLFPositionDependentRecordContainer, nsIHSLFEnvironment)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFFontCollection, nsHSLFRecordContainer, nsIHSLFFontCollection)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFSlideListWithText, nsHSLFRecordContainer, nsIHSLFSlideListWithText)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFSlide, nsHSLFSheetContainer, nsIHSLFSlide)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFMainMaster, nsHSLFSheetContainer, nsIHSLFMainMaster)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFNotes, nsHSLFSheetContainer, nsIHSLFNotes)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFDummyPositionSensitiveRecordWithChildren, nsHSLFPositionDependentRecordContainer,
                            nsIHSLFDummyPositionSensitiveRecordWithChildren)
NS_IMPL_ISUPPORTS_INHERITED(nsHSLFBinaryTagDataBlob, nsHSLFPositionDependentRecordContainer,
                            nsIHSLFBinaryTagDataBlob)

namespace {

// The last child answering T, or null.
template <class T>
nsCOMPtr<T> LastChildOf(const nsHSLFRecordArray& aChildren) {
  nsCOMPtr<T> found;
  for (const auto& child : aChildren) {
    nsCOMPtr<T> candidate = do_QueryInterface(child);
    if (candidate) found = candidate;
  }
  return found;
}

template <class T>
nsresult HandOut(T* aValue, T** aOut) {
  NS_ENSURE_ARG_POINTER(aOut);
  *aOut = aValue;
  NS_IF_ADDREF(aValue);
  return NS_OK;
}

}  // namespace

nsresult nsHSLFDocument::ChildrenRead() {
  mDocumentAtom = mChildren.empty() ? nullptr : nsCOMPtr<nsIHSLFDocumentAtom>(do_QueryInterface(mChildren[0]));
  mEnvironment = LastChildOf<nsIHSLFEnvironment>(mChildren);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFDocument::GetDocumentAtom(nsIHSLFDocumentAtom** aAtom) { return HandOut(mDocumentAtom.get(), aAtom); }
NS_IMETHODIMP nsHSLFDocument::GetEnvironment(nsIHSLFEnvironment** aEnvironment) {
  return HandOut(mEnvironment.get(), aEnvironment);
}

nsresult nsHSLFEnvironment::ChildrenRead() {
  mFontCollection = LastChildOf<nsIHSLFFontCollection>(mChildren);
  if (!mFontCollection) NS_CLASS_LOG_WARN(Logger(), "Environment didn't contain a FontCollection record!");
  return NS_OK;
}

NS_IMETHODIMP nsHSLFEnvironment::GetFontCollection(nsIHSLFFontCollection** aCollection) {
  return HandOut(mFontCollection.get(), aCollection);
}

nsresult nsHSLFSlide::ChildrenRead() {
  mSlideAtom = LastChildOf<nsIHSLFSlideAtom>(mChildren);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFSlide::GetSlideAtom(nsIHSLFSlideAtom** aAtom) { return HandOut(mSlideAtom.get(), aAtom); }

nsresult nsHSLFMainMaster::ChildrenRead() {
  mSlideAtom = LastChildOf<nsIHSLFSlideAtom>(mChildren);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFMainMaster::GetSlideAtom(nsIHSLFSlideAtom** aAtom) { return HandOut(mSlideAtom.get(), aAtom); }
