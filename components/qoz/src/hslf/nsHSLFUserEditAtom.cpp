// The user edit record: its fields in the body, and the remapping of the offsets it holds.
#include "nsHSLFUserEditAtom.h"

#include "nsFailureLog.h"

namespace {

// Body offsets of the fields.
constexpr size_t kLastSlideIdRef = 0;
constexpr size_t kOffsetLastEdit = 8;
constexpr size_t kOffsetPersistDirectory = 12;
constexpr size_t kPersistIdSeed = 20;
constexpr size_t kLastView = 24;
// The last field, two bytes at 24, ends at 26, so a shorter body cannot hold them all.
constexpr size_t kFixedFields = 26;

// An offset the map lacks becomes 0. With a map of 512 to 480, a field of 512 turns into 480 and a
// field of 700 into 0.
uint32_t Remapped(const nsHSLFOffsetMap& aMap, uint32_t aOffset) {
  auto it = aMap.find(aOffset);
  return it == aMap.end() ? 0 : it->second;
}

}  // namespace

NS_IMPL_ISUPPORTS_INHERITED(nsHSLFUserEditAtom, nsHSLFPositionDependentRecordAtom, nsIHSLFUserEditAtom)

nsresult nsHSLFUserEditAtom::BodyChanged() {
  // Bytes past the fixed fields are accepted and stay in the body. The getters rely on this
  // minimum, since a field beyond the end would read as zeros.
  NS_ENSURE_TRUE(mData.size() >= kFixedFields, NS_ERROR_FAILURE);
  return NS_OK;
}

nsresult nsHSLFUserEditAtom::GetField32(size_t aPos, int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = int32_t(hslf::FieldU32(mData, aPos));
  return NS_OK;
}

nsresult nsHSLFUserEditAtom::SetField32(size_t aPos, int32_t aValue) {
  // Patching in place keeps the body's length, which the slide show's second pass requires when it
  // lays this record over its first-pass bytes.
  hslf::PatchField(mData, aPos, uint32_t(aValue), 4);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFUserEditAtom::GetLastSlideIdRef(int32_t* aValue) { return GetField32(kLastSlideIdRef, aValue); }

NS_IMETHODIMP nsHSLFUserEditAtom::GetLastView(int16_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = int16_t(hslf::FieldU16(mData, kLastView));
  return NS_OK;
}

NS_IMETHODIMP nsHSLFUserEditAtom::SetLastView(int16_t aValue) {
  hslf::PatchField(mData, kLastView, uint16_t(aValue), 2);
  return NS_OK;
}

NS_IMETHODIMP nsHSLFUserEditAtom::GetOffsetLastEdit(int32_t* aValue) { return GetField32(kOffsetLastEdit, aValue); }

NS_IMETHODIMP nsHSLFUserEditAtom::SetOffsetLastEdit(int32_t aValue) { return SetField32(kOffsetLastEdit, aValue); }

NS_IMETHODIMP nsHSLFUserEditAtom::GetOffsetPersistDirectory(int32_t* aValue) {
  return GetField32(kOffsetPersistDirectory, aValue);
}

NS_IMETHODIMP nsHSLFUserEditAtom::SetOffsetPersistDirectory(int32_t aValue) {
  return SetField32(kOffsetPersistDirectory, aValue);
}

NS_IMETHODIMP nsHSLFUserEditAtom::GetPersistIdSeed(int32_t* aValue) { return GetField32(kPersistIdSeed, aValue); }

NS_IMETHODIMP nsHSLFUserEditAtom::SetPersistIdSeed(int32_t aValue) { return SetField32(kPersistIdSeed, aValue); }

// Keys are old positions and the fields hold new ones afterwards, so one map must be applied only
// once; a failed write restores the old body first.
NS_IMETHODIMP nsHSLFUserEditAtom::RemapRecordOffsets(const nsHSLFOffsetMap& aMap) {
  const uint32_t lastEdit = hslf::FieldU32(mData, kOffsetLastEdit);
  // Zero marks the oldest edit, where the walk back through the chain stops, so it is kept without
  // a lookup.
  if (lastEdit != 0) hslf::PatchField(mData, kOffsetLastEdit, Remapped(aMap, lastEdit), 4);
  const uint32_t directory = hslf::FieldU32(mData, kOffsetPersistDirectory);
  hslf::PatchField(mData, kOffsetPersistDirectory, Remapped(aMap, directory), 4);
  return NS_OK;
}
