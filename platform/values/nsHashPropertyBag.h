// The platform's property bag, "@talvo/hash-property-bag;1", and the property objects it hands out.
#ifndef nsHashPropertyBag_h
#define nsHashPropertyBag_h

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeinfo>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIProperty.h"
#include "nsIWritablePropertyBag.h"
#include "nsIWritablePropertyBag2.h"

class nsBlockArena;

#define NS_HASH_PROPERTY_BAG_CID \
  {0xe8cc3d58, 0x5901, 0x4a04, {0xa9, 0x76, 0xcd, 0xdb, 0xe4, 0x75, 0xe7, 0x8d}}
#define NS_HASH_PROPERTY_BAG_CONTRACTID "@talvo/hash-property-bag;1"
// Asked of QueryInterface, gives the concrete bag itself.
#define NS_HASH_PROPERTY_BAG_IMPL_IID \
  {0x8b916c8b, 0xdb6c, 0x4a6f, {0xbb, 0x0d, 0x14, 0x39, 0xfe, 0xbc, 0x68, 0x12}}

// One name and its value, immutable; what a bag's enumerator yields. The bag keeps its entries
// as these, so an enumeration shares them instead of copying each one; being immutable, they
// are safe to read from any thread.
class nsSimpleProperty final : public nsIProperty {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROPERTY

  // The name's characters live in the same block as the property: one allocation per entry.
  static already_AddRefed<nsSimpleProperty> Create(std::u16string_view aName, nsIVariant* aValue);
  static already_AddRefed<nsSimpleProperty> Create(const nsAString& aName, nsIVariant* aValue) {
    return Create(std::u16string_view(aName.BeginReading(), aName.Length()), aValue);
  }

  // The name's characters, valid as long as the property lives.
  std::u16string_view NameView() const { return {reinterpret_cast<const char16_t*>(this + 1), mLength}; }
  nsIVariant* Value() const { return mValue; }

  // Frees the block Create allocated (Release deletes through it).
  static void operator delete(void* aBlock) { ::operator delete(aBlock); }

 private:
  nsSimpleProperty(uint32_t aLength, nsIVariant* aValue) : mLength(aLength), mValue(aValue) {}
  ~nsSimpleProperty() = default;

  const uint32_t mLength;
  const nsCOMPtr<nsIVariant> mValue;
};

// The entries of a bag at one moment, shared: a bag's readers take a reference to them (one
// reference, not one per entry) and walk them without the bag's lock, and the bag copies them
// before its next change while any reader holds them. One block holds the slots and the names;
// a slot whose value is null was deleted.
class nsPropertyBagEntries {
 public:
  struct Slot {
    nsIVariant* mValue;  // a reference; null once deleted
    uint32_t mNameOffset;
    uint32_t mNameLength;
  };

  uint32_t SlotCount() const { return mCount; }
  const Slot& SlotAt(uint32_t aSlot) const { return Slots()[aSlot]; }
  std::u16string_view NameOf(const Slot& aSlot) const { return {Names() + aSlot.mNameOffset, aSlot.mNameLength}; }

  void AddRef() const { mRefCnt.fetch_add(1, std::memory_order_relaxed); }
  void Release() const;

 private:
  friend class nsHashPropertyBag;
  nsPropertyBagEntries(uint32_t aSlotCapacity, uint32_t aNameCapacity)
      : mSlotCapacity(aSlotCapacity), mNameCapacity(aNameCapacity) {}
  ~nsPropertyBagEntries();
  // In aArena when one is given (a parse's, which the block then holds), on the heap otherwise.
  static nsPropertyBagEntries* Create(uint32_t aSlotCapacity, uint32_t aNameCapacity, nsBlockArena* aArena = nullptr);
  Slot* Slots() const { return reinterpret_cast<Slot*>(const_cast<nsPropertyBagEntries*>(this + 1)); }
  char16_t* Names() const { return reinterpret_cast<char16_t*>(Slots() + mSlotCapacity); }

  // The slot of aName (whose Hash is aHash), or kNoSlot.
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  uint32_t Find(std::u16string_view aName) const { return Find(aName, Hash(aName)); }
  uint32_t Find(std::u16string_view aName, uint32_t aHash) const;
  // Appends a slot adopting aValue's reference; there must be room.
  void Append(std::u16string_view aName, nsIVariant* aValue) { Append(aName, aValue, Hash(aName)); }
  void Append(std::u16string_view aName, nsIVariant* aValue, uint32_t aHash);
  bool HasRoomFor(size_t aNameLength) const {
    return mCount < mSlotCapacity && aNameLength <= size_t(mNameCapacity - mNamesUsed);
  }
  // The names' hash table, built once the slots outgrow a walk (with room for aLive names at
  // least), or dropped while they do not.
  void RebuildIndex(uint32_t aLive = 0);
  void IndexSlot(uint32_t aSlot, uint32_t aHash);
  static uint32_t Hash(std::u16string_view aName);

  mutable std::atomic<uint32_t> mRefCnt{1};
  uint32_t mCount = 0;       // slots used, deleted ones included
  uint32_t mDeleted = 0;
  uint32_t mNamesUsed = 0;
  const uint32_t mSlotCapacity;
  const uint32_t mNameCapacity;
  nsBlockArena* mArena = nullptr;  // counted, when the block was made in it
  // Open addressing over slot + 1 (0 is free) and the name's hash, which is compared before
  // the name; a power of two at least twice the live slots.
  struct IndexEntry {
    uint32_t mSlot;
    uint32_t mHash;
  };
  std::unique_ptr<IndexEntry[]> mIndex;
  uint32_t mIndexMask = 0;
};

// A bag of named variants: one value per name, enumerated in the order the names were first set
// (setting a name again replaces its value in place; deleting and setting it again moves it to the
// end). Values are held by reference, not copied. Any thread: a lock guards the bag's current
// entries, which readers share (see nsPropertyBagEntries); no lock is held while a value is
// released or converted.
class nsHashPropertyBag final : public nsIWritablePropertyBag, public nsIWritablePropertyBag2 {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROPERTYBAG
  NS_DECL_NSIPROPERTYBAG2
  NS_DECL_NSIWRITABLEPROPERTYBAG
  NS_DECL_NSIWRITABLEPROPERTYBAG2

  NS_DECLARE_STATIC_IID_ACCESSOR(NS_HASH_PROPERTY_BAG_IMPL_IID)

  nsHashPropertyBag() = default;

  // The entries as they are now, for callers that hold the concrete class and walk every entry
  // (a writer): one shared reference, no copy. Null for a bag that never held an entry.
  RefPtr<const nsPropertyBagEntries> GetEntries() const;

  // The concrete bag that aObject is (through any of its interfaces), or null, for walkers of
  // many values (a writer): other objects are told apart by their type information, without a
  // QueryInterface (see nsVariant::FromSupports).
  static already_AddRefed<nsHashPropertyBag> FromSupports(nsISupports* aObject) {
    void* bag = nullptr;
    if (!aObject || &typeid(*aObject) != &typeid(nsHashPropertyBag) ||
        NS_FAILED(aObject->QueryInterface(NS_GET_IID(nsHashPropertyBag), &bag)))
      return nullptr;
    return already_AddRefed<nsHashPropertyBag>(static_cast<nsHashPropertyBag*>(bag));
  }

  // SetProperty for callers that hold the concrete class and the name as characters.
  nsresult SetPropertyWithName(std::u16string_view aName, nsIVariant* aValue);

  // A member of a bag being made at once (a parser's object): the name's characters in the
  // maker's buffer and a reference to the value, which the bag adopts.
  struct Member {
    uint32_t mNameOffset;
    uint32_t mNameLength;
    nsIVariant* mValue;
  };
  // A new bag of aCount members in order, their names in aNames, sized exactly; a name that comes
  // again replaces the earlier value in its place, as SetProperty would. Adopts every value's
  // reference, also on failure. With aArena (a parse's), the bag and its entries are made there
  // and hold a count on it.
  static nsresult CreateWithMembers(const char16_t* aNames, const Member* aMembers, size_t aCount,
                                    nsHashPropertyBag** aResult, nsBlockArena* aArena = nullptr);

 private:
  ~nsHashPropertyBag();

  // The value of aName, or null when there is none.
  already_AddRefed<nsIVariant> Find(const nsAString& aName) const;
  // Entries this bag alone holds, with room for one more slot and aNameLength more characters
  // (aCompact: always a fresh block of the live slots); under the lock. Null when they cannot be
  // made.
  nsPropertyBagEntries* WritableEntriesLocked(size_t aNameLength, bool aCompact = false);

  // Bags are many (one per object a parse reads), so they share a fixed set of locks, picked by
  // address, rather than carry one each. No method holds one while it takes another or calls
  // out, so sharing one cannot deadlock.
  static constexpr size_t kLockCount = 64;
  std::mutex& Lock() const;

  nsPropertyBagEntries* mEntries = nullptr;  // a reference, or null
  nsBlockArena* mArena = nullptr;            // counted, when the bag was made in it
};

#endif
