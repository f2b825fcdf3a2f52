// Property sets: reading the stream, the header and the section list.
#include "nsHPSFPropertySet.h"

#include <cstring>

#include "RefPtr.h"
#include "nsFailureLog.h"
#include "nsHPSFSection.h"
#include "nsHPSFUtils.h"
#include "nsIInputStream.h"
#include "nsMemory.h"
#include "nsStreamUtils.h"

namespace {

// The buffer of one Init: the whole stream, freed when Init returns.
struct StreamBuffer {
  void* mData = nullptr;
  ~StreamBuffer() {
    if (mData) NS_Free(mData);
  }
};

bool SameFormat(nsIHPSFSection* aSection, const uint8_t* aFormatID, nsresult* aRv) {
  uint8_t id[16];
  *aRv = aSection->GetFormatID(id);
  return NS_SUCCEEDED(*aRv) && std::memcmp(id, aFormatID, 16) == 0;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsHPSFPropertySet, nsIHPSFPropertySet, nsIHPSFPropertiesGetter)

NS_IMETHODIMP nsHPSFPropertySet::Init(nsISupports* aStream) {
  mInited = true;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIInputStream> stream = do_QueryInterface(aStream, &rv);
  if (NS_SUCCEEDED(rv) && !stream) rv = NS_ERROR_INVALID_ARG;
  NS_ENSURE_SUCCESS(rv, rv);
  uint64_t available = 0;
  rv = stream->Available(&available);
  NS_ENSURE_SUCCESS(rv, rv);
  // An empty stream (a document without such a stream hands one over) holds no header.
  NS_ENSURE_TRUE(available >= kHeaderBytes && available <= kMaxStreamBytes, NS_ERROR_FAILURE);
  StreamBuffer buffer;
  rv = NS_ReadInputStreamToBuffer(stream, &buffer.mData, uint32_t(available));
  NS_ENSURE_SUCCESS(rv, rv);
  const nsHPSFBytes bytes{static_cast<const uint8_t*>(buffer.mData), uint32_t(available)};

  mByteOrder = bytes.U16(0);
  mFormat = bytes.U16(2);
  mOsVersion = bytes.U32(4);
  ReadClassId(bytes.mData + 8, mClassID);
  const int32_t count = int32_t(bytes.U32(24));
  for (int32_t i = 0; i < count; ++i) {
    const int64_t entry = int64_t(kHeaderBytes) + int64_t(i) * 20;
    // The section list must lie in the stream; a count beyond it is refused here, before a
    // section object is made for it.
    NS_ENSURE_TRUE(bytes.Has(entry, 20), NS_ERROR_FAILURE);
    RefPtr<nsHPSFSection> section = new nsHPSFSection();
    NS_ENSURE_TRUE(section, NS_ERROR_UNEXPECTED);
    mSections.push_back(nsCOMPtr<nsIHPSFSection>(section.get()));
    rv = section->Init(bytes.mData, bytes.mLength, int32_t(entry));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  return NS_OK;
}

nsresult nsHPSFPropertySet::SingleSection(nsIHPSFSection** aSection) {
  if (mSections.size() != 1) return NS_ERROR_FAILURE;
  NS_ADDREF(*aSection = mSections[0]);
  return NS_OK;
}

NS_IMETHODIMP nsHPSFPropertySet::GetByteOrder(int32_t* aByteOrder) {
  NS_HPSF_ANSWER_AFTER_INIT(aByteOrder, mByteOrder);
}

NS_IMETHODIMP nsHPSFPropertySet::GetFormat(int32_t* aFormat) {
  NS_HPSF_ANSWER_AFTER_INIT(aFormat, mFormat);
}

NS_IMETHODIMP nsHPSFPropertySet::GetOsVersion(uint32_t* aOsVersion) {
  NS_HPSF_ANSWER_AFTER_INIT(aOsVersion, mOsVersion);
}

NS_IMETHODIMP nsHPSFPropertySet::GetClassID(uint8_t* aClassID) {
  NS_HPSF_ANSWER_ID_AFTER_INIT(aClassID, mClassID);
}

NS_IMETHODIMP nsHPSFPropertySet::GetSectionCount(int32_t* aCount) {
  NS_HPSF_ANSWER_AFTER_INIT(aCount, int32_t(mSections.size()));
}

NS_IMETHODIMP nsHPSFPropertySet::GetSections(uint32_t* aCount, nsIHPSFSection*** aSections) {
  NS_ENSURE_ARG_POINTER(aCount);
  NS_ENSURE_ARG_POINTER(aSections);
  NS_ENSURE_TRUE(mInited, NS_ERROR_FAILURE);
  auto** sections =
      static_cast<nsIHPSFSection**>(NS_Alloc(sizeof(nsIHPSFSection*) * (mSections.empty() ? 1 : mSections.size())));
  NS_ENSURE_TRUE(sections, NS_ERROR_UNEXPECTED);
  for (size_t i = 0; i < mSections.size(); ++i) NS_ADDREF(sections[i] = mSections[i]);
  *aCount = uint32_t(mSections.size());
  *aSections = sections;
  return NS_OK;
}

NS_IMETHODIMP nsHPSFPropertySet::GetSingleSection(nsIHPSFSection** aSection) {
  NS_ENSURE_ARG_POINTER(aSection);
  NS_ENSURE_TRUE(mInited, NS_ERROR_FAILURE);
  return SingleSection(aSection);
}

NS_IMETHODIMP nsHPSFPropertySet::Equals(nsIHPSFPropertySet* aOther, bool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  auto* other = dynamic_cast<nsHPSFPropertySet*>(aOther);
  NS_ENSURE_TRUE(other, NS_ERROR_INVALID_ARG);
  bool same = mByteOrder == other->mByteOrder && std::memcmp(mClassID, other->mClassID, 16) == 0 &&
              mFormat == other->mFormat && mOsVersion == other->mOsVersion &&
              mSections.size() == other->mSections.size();
  for (size_t i = 0; same && i < mSections.size(); ++i) {
    bool equal = false;
    mSections[i]->Equals(other->mSections[i], &equal);
    same = equal;
  }
  *aResult = same;
  return NS_OK;
}

NS_IMETHODIMP nsHPSFPropertySet::Write(nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }

nsresult nsHPSFPropertySet::FirstSectionIs(const uint8_t* aFormatID, bool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ENSURE_TRUE(mInited, NS_ERROR_FAILURE);
  nsresult rv = NS_OK;
  const bool is = !mSections.empty() && SameFormat(mSections[0], aFormatID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  *aResult = is;
  return NS_OK;
}

NS_IMETHODIMP nsHPSFPropertySet::GetIsSummaryInformation(bool* aResult) {
  return FirstSectionIs(kSummaryInformationFormatID, aResult);
}

NS_IMETHODIMP nsHPSFPropertySet::GetIsDocumentSummaryInformation(bool* aResult) {
  return FirstSectionIs(kDocumentSummaryInformationFormatID, aResult);
}

// The five getters answer for the single section.
#define NS_HPSF_SINGLE_SECTION(call)                    \
  NS_ENSURE_TRUE(mInited, NS_ERROR_FAILURE);            \
  nsCOMPtr<nsIHPSFSection> section;                     \
  nsresult rv = SingleSection(getter_AddRefs(section)); \
  NS_ENSURE_SUCCESS(rv, rv);                            \
  rv = section->call;                                   \
  NS_ENSURE_SUCCESS(rv, rv);                            \
  return NS_OK

NS_IMETHODIMP nsHPSFPropertySet::GetPropertyCount(int32_t* aCount) { NS_HPSF_SINGLE_SECTION(GetPropertyCount(aCount)); }
NS_IMETHODIMP nsHPSFPropertySet::GetProperties(const nsHPSFPropertyArray** aProperties) {
  NS_HPSF_SINGLE_SECTION(GetProperties(aProperties));
}
NS_IMETHODIMP nsHPSFPropertySet::GetProperty(int32_t aId, nsIHPSFVariant** aValue) {
  NS_HPSF_SINGLE_SECTION(GetProperty(aId, aValue));
}
NS_IMETHODIMP nsHPSFPropertySet::GetPropertyBooleanValue(int32_t aId, bool* aValue) {
  NS_HPSF_SINGLE_SECTION(GetPropertyBooleanValue(aId, aValue));
}
NS_IMETHODIMP nsHPSFPropertySet::GetPropertyIntValue(int32_t aId, int32_t* aValue) {
  NS_HPSF_SINGLE_SECTION(GetPropertyIntValue(aId, aValue));
}

#undef NS_HPSF_SINGLE_SECTION
