// The hash property bag: an insertion-ordered table of named variants behind a read-write lock.
#include "nsHashPropertyBag.h"

#include <cstring>
#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "RefPtr.h"
#include "nsBlockArena.h"
#include "nsSimpleEnumerator.h"
#include "nsVariant.h"

// ---- nsSimpleProperty ---------------------------------------------------------------------------

NS_IMPL_ISUPPORTS(nsSimpleProperty, nsIProperty)

already_AddRefed<nsSimpleProperty> nsSimpleProperty::Create(std::u16string_view aName, nsIVariant* aValue) {
  char* block = static_cast<char*>(::operator new(sizeof(nsSimpleProperty) + aName.size() * sizeof(char16_t)));
  RefPtr<nsSimpleProperty> property = new (block) nsSimpleProperty(uint32_t(aName.size()), aValue);
  if (!aName.empty()) std::memcpy(block + sizeof(nsSimpleProperty), aName.data(), aName.size() * sizeof(char16_t));
  return property.forget();
}

NS_IMETHODIMP nsSimpleProperty::GetName(nsAString& aName) {
  const std::u16string_view name = NameView();
  aName.Assign(name.data(), uint32_t(name.size()));
  return NS_OK;
}

NS_IMETHODIMP nsSimpleProperty::GetValue(nsIVariant** aValue) {
  if (!aValue) return NS_ERROR_NULL_POINTER;
  nsIVariant* value = mValue;
  if (value) value->AddRef();
  *aValue = value;
  return NS_OK;
}

// ---- nsPropertyBagEntries ----------------------------------------------------------------------

namespace {

// Bags up to this many slots are searched in order, without an index: most bags are small, and
// for them the walk is cheaper than building and keeping a hash table.
constexpr uint32_t kIndexThreshold = 8;
// Room for the first entries of a bag made empty and filled one property at a time.
constexpr uint32_t kInitialSlots = 4;
constexpr uint32_t kInitialNameRoom = 64;

}  // namespace

nsPropertyBagEntries* nsPropertyBagEntries::Create(uint32_t aSlotCapacity, uint32_t aNameCapacity,
                                                   nsBlockArena* aArena) {
  const size_t bytes = sizeof(nsPropertyBagEntries) + size_t(aSlotCapacity) * sizeof(Slot) +
                       size_t(aNameCapacity) * sizeof(char16_t);
  void* block = aArena ? aArena->Allocate(bytes, alignof(nsPropertyBagEntries)) : ::operator new(bytes);
  nsPropertyBagEntries* entries = new (block) nsPropertyBagEntries(aSlotCapacity, aNameCapacity);
  if (aArena) {
    entries->mArena = aArena;
    aArena->AddRef();
  }
  return entries;
}

nsPropertyBagEntries::~nsPropertyBagEntries() {
  Slot* slots = Slots();
  for (uint32_t i = 0; i < mCount; ++i)
    if (slots[i].mValue) slots[i].mValue->Release();
}

void nsPropertyBagEntries::Release() const {
  if (mRefCnt.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  nsPropertyBagEntries* self = const_cast<nsPropertyBagEntries*>(this);
  nsBlockArena* arena = self->mArena;
  self->~nsPropertyBagEntries();
  if (arena) {
    arena->Release();
  } else {
    ::operator delete(self);
  }
}

// Eight bytes of the name at a time, each mixed by one multiply: names are hashed once per
// member a parse reads, and long ones (paths) are common.
uint32_t nsPropertyBagEntries::Hash(std::u16string_view aName) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const char* bytes = reinterpret_cast<const char*>(aName.data());
  size_t left = aName.size() * sizeof(char16_t);
  uint64_t hash = uint64_t(left) * kMultiplier;
  for (; left >= 8; left -= 8, bytes += 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (left) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, left);
    hash = (hash ^ word) * kMultiplier;
  }
  hash ^= hash >> 32;
  return uint32_t(hash);
}

uint32_t nsPropertyBagEntries::Find(std::u16string_view aName, uint32_t aHash) const {
  const Slot* slots = Slots();
  if (mIndex) {
    for (uint32_t i = aHash & mIndexMask;; i = (i + 1) & mIndexMask) {
      const IndexEntry& held = mIndex[i];
      if (!held.mSlot) return kNoSlot;
      if (held.mHash != aHash) continue;
      const Slot& slot = slots[held.mSlot - 1];
      if (slot.mValue && NameOf(slot) == aName) return held.mSlot - 1;
    }
  }
  for (uint32_t i = 0; i < mCount; ++i)
    if (slots[i].mValue && slots[i].mNameLength == aName.size() && NameOf(slots[i]) == aName) return i;
  return kNoSlot;
}

void nsPropertyBagEntries::IndexSlot(uint32_t aSlot, uint32_t aHash) {
  uint32_t i = aHash & mIndexMask;
  while (mIndex[i].mSlot) i = (i + 1) & mIndexMask;
  mIndex[i] = {aSlot + 1, aHash};
}

void nsPropertyBagEntries::RebuildIndex(uint32_t aLive) {
  const uint32_t live = std::max(mCount - mDeleted, aLive);
  if (live <= kIndexThreshold && mCount <= kIndexThreshold) {
    mIndex.reset();
    mIndexMask = 0;
    return;
  }
  uint32_t size = 16;
  while (size < live * 2 + 2) size *= 2;
  mIndex.reset(new IndexEntry[size]());
  mIndexMask = size - 1;
  for (uint32_t i = 0; i < mCount; ++i)
    if (Slots()[i].mValue) IndexSlot(i, Hash(NameOf(Slots()[i])));
}

void nsPropertyBagEntries::Append(std::u16string_view aName, nsIVariant* aValue, uint32_t aHash) {
  Slot& slot = Slots()[mCount];
  slot.mValue = aValue;
  slot.mNameOffset = mNamesUsed;
  slot.mNameLength = uint32_t(aName.size());
  if (!aName.empty()) std::memcpy(Names() + mNamesUsed, aName.data(), aName.size() * sizeof(char16_t));
  mNamesUsed += uint32_t(aName.size());
  ++mCount;
  if (mIndex && (mCount - mDeleted) * 2 + 2 <= mIndexMask + 1) {
    IndexSlot(mCount - 1, aHash);
  } else if (mCount > kIndexThreshold) {
    RebuildIndex();
  }
}

// ---- nsHashPropertyBag --------------------------------------------------------------------------

NS_IMPL_ADDREF(nsHashPropertyBag)

// As the platform's Release, but a bag made in an arena gives its count on the arena back.
NS_IMETHODIMP_(MozExternalRefCountType) nsHashPropertyBag::Release() {
  const nsrefcnt count = --mRefCnt;
  if (count != 0) return count;
  mRefCnt = 1;
  nsBlockArena* arena = mArena;
  if (!arena) {
    delete this;
    return 0;
  }
  this->~nsHashPropertyBag();
  arena->Release();
  return 0;
}

nsHashPropertyBag::~nsHashPropertyBag() {
  if (mEntries) mEntries->Release();
}

// Written out rather than with the table macro: nsIPropertyBag and nsISupports are reached
// through two bases and answer through nsIWritablePropertyBag.
NS_IMETHODIMP nsHashPropertyBag::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  if (!aInstancePtr) return NS_ERROR_NULL_POINTER;
  if (aIID.Equals(NS_GET_IID(nsHashPropertyBag))) {
    AddRef();
    *aInstancePtr = this;
    return NS_OK;
  }
  nsISupports* found = nullptr;
  if (aIID.Equals(NS_GET_IID(nsIWritablePropertyBag2)))
    found = static_cast<nsIWritablePropertyBag2*>(this);
  else if (aIID.Equals(NS_GET_IID(nsIPropertyBag2)))
    found = static_cast<nsIPropertyBag2*>(this);
  else if (aIID.Equals(NS_GET_IID(nsIWritablePropertyBag)) ||
           aIID.Equals(NS_GET_IID(nsIPropertyBag)) || aIID.Equals(NS_GET_IID(nsISupports)))
    found = static_cast<nsIWritablePropertyBag*>(this);
  if (!found) {
    *aInstancePtr = nullptr;
    return NS_NOINTERFACE;
  }
  found->AddRef();
  *aInstancePtr = found;
  return NS_OK;
}

std::mutex& nsHashPropertyBag::Lock() const {
  static std::mutex sLocks[kLockCount];
  const uintptr_t address = reinterpret_cast<uintptr_t>(this);
  return sLocks[((address >> 4) ^ (address >> 12)) % kLockCount];
}

RefPtr<const nsPropertyBagEntries> nsHashPropertyBag::GetEntries() const {
  std::lock_guard<std::mutex> lock(Lock());
  return RefPtr<const nsPropertyBagEntries>(mEntries);
}

already_AddRefed<nsIVariant> nsHashPropertyBag::Find(const nsAString& aName) const {
  const std::u16string_view name(aName.BeginReading(), aName.Length());
  std::lock_guard<std::mutex> lock(Lock());
  if (!mEntries) return nullptr;
  const uint32_t slot = mEntries->Find(name);
  if (slot == nsPropertyBagEntries::kNoSlot) return nullptr;
  nsCOMPtr<nsIVariant> value = mEntries->SlotAt(slot).mValue;
  return value.forget();
}

nsresult nsHashPropertyBag::CreateWithMembers(const char16_t* aNames, const Member* aMembers, size_t aCount,
                                              nsHashPropertyBag** aResult, nsBlockArena* aArena) {
  size_t nameUnits = 0;
  for (size_t i = 0; i < aCount; ++i) nameUnits += aMembers[i].mNameLength;
  if (aCount >= UINT32_MAX || nameUnits > nsAString::kMaxLength) {
    for (size_t i = 0; i < aCount; ++i) aMembers[i].mValue->Release();
    return NS_ERROR_OUT_OF_MEMORY;
  }
  RefPtr<nsHashPropertyBag> bag;
  if (aArena) {
    bag = new (aArena->Allocate(sizeof(nsHashPropertyBag), alignof(nsHashPropertyBag))) nsHashPropertyBag();
    bag->mArena = aArena;
    aArena->AddRef();
  } else {
    bag = new nsHashPropertyBag();
  }
  if (aCount) {
    nsPropertyBagEntries* entries = nsPropertyBagEntries::Create(uint32_t(aCount), uint32_t(nameUnits), aArena);
    bag->mEntries = entries;
    // Sized once for every member, so that the index is not rebuilt as it fills.
    const bool indexed = aCount > kIndexThreshold;
    if (indexed) entries->RebuildIndex(uint32_t(aCount));
    for (size_t i = 0; i < aCount; ++i) {
      const Member& member = aMembers[i];
      const std::u16string_view name(aNames + member.mNameOffset, member.mNameLength);
      // Small bags are walked, never hashed.
      const uint32_t hash = indexed ? nsPropertyBagEntries::Hash(name) : 0;
      const uint32_t slot = entries->Find(name, hash);
      if (slot == nsPropertyBagEntries::kNoSlot) {
        entries->Append(name, member.mValue, hash);
        continue;
      }
      // A name given again keeps its place and takes the later value. The bag is nobody else's
      // yet, so the earlier value may go at once.
      nsPropertyBagEntries::Slot& held = entries->Slots()[slot];
      nsIVariant* earlier = held.mValue;
      held.mValue = member.mValue;
      earlier->Release();
    }
  }
  bag.forget(aResult);
  return NS_OK;
}

nsPropertyBagEntries* nsHashPropertyBag::WritableEntriesLocked(size_t aNameLength, bool aCompact) {
  nsPropertyBagEntries* current = mEntries;
  const bool shared = current && current->mRefCnt.load(std::memory_order_acquire) != 1;
  if (current && !shared && !aCompact && current->HasRoomFor(aNameLength)) return current;
  // A fresh block: the live slots of the current one (copied, so the deleted ones and their
  // names go), with room to grow.
  uint32_t live = 0;
  size_t liveNames = 0;
  if (current) {
    for (uint32_t i = 0; i < current->mCount; ++i) {
      const nsPropertyBagEntries::Slot& slot = current->SlotAt(i);
      if (!slot.mValue) continue;
      ++live;
      liveNames += slot.mNameLength;
    }
  }
  const size_t slots = std::max<size_t>(kInitialSlots, size_t(live) * 2);
  const size_t names = std::max<size_t>(kInitialNameRoom, (liveNames + aNameLength) * 2);
  if (slots >= UINT32_MAX || names > nsAString::kMaxLength) return nullptr;
  nsPropertyBagEntries* fresh = nsPropertyBagEntries::Create(uint32_t(slots), uint32_t(names));
  if (current) {
    for (uint32_t i = 0; i < current->mCount; ++i) {
      const nsPropertyBagEntries::Slot& slot = current->SlotAt(i);
      if (!slot.mValue) continue;
      slot.mValue->AddRef();
      fresh->Append(current->NameOf(slot), slot.mValue);
    }
  }
  // The old block's values lose a reference each when it dies, which may be now: every value
  // has a new one in the fresh block first, so none of them is destroyed under the lock.
  if (current) current->Release();
  mEntries = fresh;
  return fresh;
}

NS_IMETHODIMP nsHashPropertyBag::SetProperty(const nsAString& aName, nsIVariant* aValue) {
  if (!aValue) return NS_ERROR_INVALID_ARG;
  return SetPropertyWithName(std::u16string_view(aName.BeginReading(), aName.Length()), aValue);
}

nsresult nsHashPropertyBag::SetPropertyWithName(std::u16string_view aName, nsIVariant* aValue) {
  if (!aValue) return NS_ERROR_INVALID_ARG;
  if (aName.size() > nsAString::kMaxLength) return NS_ERROR_OUT_OF_MEMORY;
  // The replaced value is released after the lock is dropped: its destruction is foreign code.
  nsCOMPtr<nsIVariant> replaced;
  {
    std::lock_guard<std::mutex> lock(Lock());
    nsPropertyBagEntries* entries = WritableEntriesLocked(aName.size());
    if (!entries) return NS_ERROR_OUT_OF_MEMORY;
    const uint32_t slot = entries->Find(aName);
    aValue->AddRef();
    if (slot != nsPropertyBagEntries::kNoSlot) {
      nsPropertyBagEntries::Slot& held = entries->Slots()[slot];
      replaced = already_AddRefed<nsIVariant>(held.mValue);
      held.mValue = aValue;
    } else {
      entries->Append(aName, aValue);
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsHashPropertyBag::DeleteProperty(const nsAString& aName) {
  const std::u16string_view name(aName.BeginReading(), aName.Length());
  nsCOMPtr<nsIVariant> removed;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (!mEntries || mEntries->Find(name) == nsPropertyBagEntries::kNoSlot) return NS_ERROR_NOT_AVAILABLE;
    nsPropertyBagEntries* entries = WritableEntriesLocked(0);
    if (!entries) return NS_ERROR_OUT_OF_MEMORY;
    nsPropertyBagEntries::Slot& slot = entries->Slots()[entries->Find(name)];
    removed = already_AddRefed<nsIVariant>(slot.mValue);
    slot.mValue = nullptr;
    ++entries->mDeleted;
    // Once most slots are dead, the live ones move to a fresh block.
    if (entries->mDeleted * 2 > entries->mCount) {
      WritableEntriesLocked(0, true);
    } else {
      entries->RebuildIndex();
    }
  }
  return NS_OK;
}

// Each enumeration hands out property objects of its own, made from the shared entries.
NS_IMETHODIMP nsHashPropertyBag::GetEnumerator(nsISimpleEnumerator** aEnumerator) {
  if (!aEnumerator) return NS_ERROR_NULL_POINTER;
  RefPtr<const nsPropertyBagEntries> entries = GetEntries();
  std::vector<nsCOMPtr<nsISupports>> properties;
  if (entries) {
    properties.reserve(entries->SlotCount());
    for (uint32_t i = 0; i < entries->SlotCount(); ++i) {
      const nsPropertyBagEntries::Slot& slot = entries->SlotAt(i);
      if (!slot.mValue) continue;
      RefPtr<nsSimpleProperty> property = nsSimpleProperty::Create(entries->NameOf(slot), slot.mValue);
      properties.emplace_back(static_cast<nsIProperty*>(property.get()));
    }
  }
  nsCOMPtr<nsISimpleEnumerator> enumerator = NS_NewSimpleEnumerator(std::move(properties));
  enumerator.forget(aEnumerator);
  return NS_OK;
}

NS_IMETHODIMP nsHashPropertyBag::GetProperty(const nsAString& aName, nsIVariant** aValue) {
  if (!aValue) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIVariant> value = Find(aName);
  if (!value) return NS_ERROR_NOT_AVAILABLE;
  value.forget(aValue);
  return NS_OK;
}

NS_IMETHODIMP nsHashPropertyBag::Get(const nsAString& aName, nsIVariant** aResult) {
  return GetProperty(aName, aResult);
}

NS_IMETHODIMP nsHashPropertyBag::HasKey(const nsAString& aName, bool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  const std::u16string_view name(aName.BeginReading(), aName.Length());
  std::lock_guard<std::mutex> lock(Lock());
  *aResult = mEntries && mEntries->Find(name) != nsPropertyBagEntries::kNoSlot;
  return NS_OK;
}

// The typed getters convert outside the lock, through the variant's own getter.
#define NS_HASH_BAG_GETTER(_name, _type)                                                    \
  NS_IMETHODIMP nsHashPropertyBag::GetPropertyAs##_name(const nsAString& aName, _type* aResult) { \
    if (!aResult) return NS_ERROR_NULL_POINTER;                                             \
    nsCOMPtr<nsIVariant> value = Find(aName);                                               \
    if (!value) return NS_ERROR_NOT_AVAILABLE;                                              \
    return value->GetAs##_name(aResult);                                                    \
  }

NS_HASH_BAG_GETTER(Int32, int32_t)
NS_HASH_BAG_GETTER(Uint32, uint32_t)
NS_HASH_BAG_GETTER(Int64, int64_t)
NS_HASH_BAG_GETTER(Uint64, uint64_t)
NS_HASH_BAG_GETTER(Double, double)
NS_HASH_BAG_GETTER(Bool, bool)

#undef NS_HASH_BAG_GETTER

#define NS_HASH_BAG_STRING_GETTER(_name, _string)                                             \
  NS_IMETHODIMP nsHashPropertyBag::GetPropertyAs##_name(const nsAString& aName, _string& aResult) { \
    nsCOMPtr<nsIVariant> value = Find(aName);                                                 \
    if (!value) return NS_ERROR_NOT_AVAILABLE;                                                \
    return value->GetAs##_name(aResult);                                                      \
  }

NS_HASH_BAG_STRING_GETTER(AString, nsAString)
NS_HASH_BAG_STRING_GETTER(ACString, nsACString)
NS_HASH_BAG_STRING_GETTER(AUTF8String, nsACString)

#undef NS_HASH_BAG_STRING_GETTER

NS_IMETHODIMP nsHashPropertyBag::GetPropertyAsInterface(const nsAString& aName, const nsIID& aIID,
                                                        void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIVariant> value = Find(aName);
  if (!value) return NS_ERROR_NOT_AVAILABLE;
  nsCOMPtr<nsISupports> held;
  nsresult rv = value->GetAsISupports(getter_AddRefs(held));
  if (NS_FAILED(rv)) return rv;
  void* result = nullptr;
  if (held) {
    rv = held->QueryInterface(aIID, &result);
    if (NS_FAILED(rv)) return rv;
  }
  *aResult = result;
  return NS_OK;
}

// Each typed setter stores a new variant; a value already in the bag is never changed in place,
// since someone may hold it.
#define NS_HASH_BAG_SETTER(_name, _type)                                                        \
  NS_IMETHODIMP nsHashPropertyBag::SetPropertyAs##_name(const nsAString& aName, _type aValue) { \
    RefPtr<nsVariant> value = new nsVariant();                                                  \
    nsresult rv = value->SetAs##_name(aValue);                                                  \
    if (NS_FAILED(rv)) return rv;                                                               \
    return SetProperty(aName, value);                                                           \
  }

NS_HASH_BAG_SETTER(Int32, int32_t)
NS_HASH_BAG_SETTER(Uint32, uint32_t)
NS_HASH_BAG_SETTER(Int64, int64_t)
NS_HASH_BAG_SETTER(Uint64, uint64_t)
NS_HASH_BAG_SETTER(Double, double)
NS_HASH_BAG_SETTER(AString, const nsAString&)
NS_HASH_BAG_SETTER(ACString, const nsACString&)
NS_HASH_BAG_SETTER(AUTF8String, const nsACString&)
NS_HASH_BAG_SETTER(Bool, bool)

#undef NS_HASH_BAG_SETTER

NS_IMETHODIMP nsHashPropertyBag::SetPropertyAsInterface(const nsAString& aName, nsISupports* aValue) {
  RefPtr<nsVariant> value = new nsVariant();
  nsresult rv = value->SetAsISupports(aValue);
  if (NS_FAILED(rv)) return rv;
  return SetProperty(aName, value);
}
