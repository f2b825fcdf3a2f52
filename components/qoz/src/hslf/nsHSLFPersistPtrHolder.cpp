// The persist directory: its table read from the body, and the remapping of its offsets.
#include "nsHSLFPersistPtrHolder.h"

#include "nsFailureLog.h"

NS_IMPL_ADDREF_INHERITED(nsHSLFPersistPtrHolder, nsHSLFPositionDependentRecordAtom)
NS_IMPL_RELEASE_INHERITED(nsHSLFPersistPtrHolder, nsHSLFPositionDependentRecordAtom)

// The directory is no atom to its callers: it answers its own interface and the position and
// record interfaces, not nsIHSLFRecordAtom.
NS_IMETHODIMP nsHSLFPersistPtrHolder::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  if (!aInstancePtr) return NS_ERROR_NULL_POINTER;
  nsISupports* found = nullptr;
  if (aIID.Equals(NS_GET_IID(nsIHSLFPersistPtrHolder))) {
    found = static_cast<nsIHSLFPersistPtrHolder*>(this);
  } else if (aIID.Equals(NS_GET_IID(nsIHSLFPositionDependentRecord))) {
    found = static_cast<nsIHSLFPositionDependentRecord*>(this);
  } else if (aIID.Equals(NS_GET_IID(nsIHSLFRecord)) || aIID.Equals(NS_GET_IID(nsISupports))) {
    found = static_cast<nsIHSLFRecord*>(this);
  } else {
    *aInstancePtr = nullptr;
    return NS_NOINTERFACE;
  }
  found->AddRef();
  *aInstancePtr = found;
  return NS_OK;
}

nsresult nsHSLFPersistPtrHolder::BodyChanged() {
  mSlideLocations.clear();
  mDataLocations.clear();
  const auto* body = reinterpret_cast<const uint8_t*>(mData.data());
  const size_t size = mData.size();
  size_t pos = 0;
  while (pos + 4 <= size) {
    const uint32_t info = hslf::U32(body + pos);
    pos += 4;
    const uint32_t count = info >> 20;
    const uint32_t base = info & 0xFFFFF;
    for (uint32_t j = 0; j < count && pos + 4 <= size; ++j) {
      mSlideLocations[base + j] = hslf::U32(body + pos);
      mDataLocations[base + j] = uint32_t(pos);
      pos += 4;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsHSLFPersistPtrHolder::GetPersistOffsetTable(nsHSLFPersistOffsetTable** aTable) {
  NS_ENSURE_ARG_POINTER(aTable);
  *aTable = new nsHSLFPersistOffsetTable(mSlideLocations);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFPersistPtrHolder::Reserved(nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsHSLFPersistPtrHolder::RemapRecordOffsets(const nsHSLFOffsetMap& aMap) {
  for (auto& [id, offset] : mSlideLocations) {
    auto it = aMap.find(offset);
    if (it == aMap.end()) continue;
    offset = it->second;
    hslf::PatchField(mData, mDataLocations[id], offset, 4);
  }
  return NS_OK;
}
