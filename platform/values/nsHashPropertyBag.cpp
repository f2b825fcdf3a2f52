// The hash property bag: an insertion-ordered table of named variants behind a read-write lock.
#include "nsHashPropertyBag.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "RefPtr.h"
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

// ---- nsHashPropertyBag --------------------------------------------------------------------------

NS_IMPL_ADDREF(nsHashPropertyBag)
NS_IMPL_RELEASE(nsHashPropertyBag)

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

namespace {

// Bags up to this many slots are searched in order, without an index: most bags are small, and
// for them the walk is cheaper than building and keeping a hash table.
constexpr size_t kIndexThreshold = 8;
// Room for the first entries, so that small bags grow their slots once.
constexpr size_t kInitialSlots = 4;

}  // namespace

std::shared_mutex& nsHashPropertyBag::Lock() const {
  static std::shared_mutex sLocks[kLockCount];
  const uintptr_t address = reinterpret_cast<uintptr_t>(this);
  return sLocks[((address >> 4) ^ (address >> 12)) % kLockCount];
}

size_t nsHashPropertyBag::SlotOfLocked(Key aName) const {
  if (mIndex) {
    auto found = mIndex->find(aName);
    return found == mIndex->end() ? kNoSlot : found->second;
  }
  for (size_t i = 0; i < mEntries.size(); ++i)
    if (mEntries[i] && mEntries[i]->NameView() == aName) return i;
  return kNoSlot;
}

already_AddRefed<nsIVariant> nsHashPropertyBag::Find(const nsAString& aName) const {
  const Key key(aName.BeginReading(), aName.Length());
  std::shared_lock<std::shared_mutex> lock(Lock());
  const size_t slot = SlotOfLocked(key);
  if (slot == kNoSlot) return nullptr;
  nsCOMPtr<nsIVariant> value = mEntries[slot]->Value();
  return value.forget();
}

void nsHashPropertyBag::GetEntries(std::vector<RefPtr<nsSimpleProperty>>& aEntries) const {
  aEntries.clear();
  std::shared_lock<std::shared_mutex> lock(Lock());
  aEntries.reserve(mEntries.size() - mDeleted);
  for (const RefPtr<nsSimpleProperty>& entry : mEntries)
    if (entry) aEntries.push_back(entry);
}

// A snapshot of references to the entries, which are immutable: nothing is copied per entry.
NS_IMETHODIMP nsHashPropertyBag::GetEnumerator(nsISimpleEnumerator** aEnumerator) {
  if (!aEnumerator) return NS_ERROR_NULL_POINTER;
  std::vector<nsCOMPtr<nsISupports>> properties;
  {
    std::shared_lock<std::shared_mutex> lock(Lock());
    properties.reserve(mEntries.size() - mDeleted);
    for (const RefPtr<nsSimpleProperty>& entry : mEntries)
      if (entry) properties.emplace_back(static_cast<nsIProperty*>(entry.get()));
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
  const Key key(aName.BeginReading(), aName.Length());
  std::shared_lock<std::shared_mutex> lock(Lock());
  *aResult = SlotOfLocked(key) != kNoSlot;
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

NS_IMETHODIMP nsHashPropertyBag::SetProperty(const nsAString& aName, nsIVariant* aValue) {
  if (!aValue) return NS_ERROR_INVALID_ARG;
  return SetPropertyWithName(std::u16string_view(aName.BeginReading(), aName.Length()), aValue);
}

nsresult nsHashPropertyBag::SetPropertyWithName(std::u16string_view aName, nsIVariant* aValue) {
  if (!aValue) return NS_ERROR_INVALID_ARG;
  if (aName.size() > nsAString::kMaxLength) return NS_ERROR_OUT_OF_MEMORY;
  RefPtr<nsSimpleProperty> property = nsSimpleProperty::Create(aName, aValue);
  // The replaced entry is released after the lock is dropped: its value's destruction is
  // foreign code.
  RefPtr<nsSimpleProperty> replaced;
  {
    std::unique_lock<std::shared_mutex> lock(Lock());
    const size_t slot = SlotOfLocked(property->NameView());
    if (slot != kNoSlot) {
      replaced = std::move(mEntries[slot]);
      mEntries[slot] = property;
      if (mIndex) {
        // The key views the replaced entry's name, which goes with it: view the new one instead.
        auto node = mIndex->extract(property->NameView());
        node.key() = property->NameView();
        mIndex->insert(std::move(node));
      }
    } else {
      if (mEntries.size() >= UINT32_MAX) return NS_ERROR_OUT_OF_MEMORY;
      if (mEntries.empty()) mEntries.reserve(kInitialSlots);
      mEntries.push_back(property);
      if (mIndex) {
        mIndex->emplace(property->NameView(), uint32_t(mEntries.size() - 1));
      } else if (mEntries.size() > kIndexThreshold) {
        auto index = std::make_unique<std::unordered_map<Key, uint32_t>>();
        index->reserve(mEntries.size() * 2);
        for (size_t i = 0; i < mEntries.size(); ++i)
          if (mEntries[i]) index->emplace(mEntries[i]->NameView(), uint32_t(i));
        mIndex = std::move(index);
      }
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsHashPropertyBag::DeleteProperty(const nsAString& aName) {
  const Key key(aName.BeginReading(), aName.Length());
  RefPtr<nsSimpleProperty> removed;
  {
    std::unique_lock<std::shared_mutex> lock(Lock());
    const size_t slot = SlotOfLocked(key);
    if (slot == kNoSlot) return NS_ERROR_NOT_AVAILABLE;
    if (mIndex) mIndex->erase(key);
    removed = std::move(mEntries[slot]);
    ++mDeleted;
    CompactLocked();
  }
  return NS_OK;
}

void nsHashPropertyBag::CompactLocked() {
  // Half the slots at least are dead before the walk, so its cost is paid for by the deletions.
  if (mDeleted * 2 <= mEntries.size()) return;
  size_t kept = 0;
  for (size_t i = 0; i < mEntries.size(); ++i) {
    if (!mEntries[i]) continue;
    if (kept != i) {
      mEntries[kept] = std::move(mEntries[i]);
      if (mIndex) mIndex->find(mEntries[kept]->NameView())->second = uint32_t(kept);
    }
    ++kept;
  }
  mEntries.resize(kept);
  mDeleted = 0;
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
