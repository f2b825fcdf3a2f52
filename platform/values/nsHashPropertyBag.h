// The platform's property bag, "@talvo/hash-property-bag;1", and the property objects it hands out.
#ifndef nsHashPropertyBag_h
#define nsHashPropertyBag_h

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIProperty.h"
#include "nsIWritablePropertyBag.h"
#include "nsIWritablePropertyBag2.h"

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

// A bag of named variants: one value per name, enumerated in the order the names were first set
// (setting a name again replaces its value in place; deleting and setting it again moves it to the
// end). Values are held by reference, not copied. Any thread: a read-write lock guards the table,
// so readers run concurrently; no lock is held while a value is released or converted.
class nsHashPropertyBag final : public nsIWritablePropertyBag, public nsIWritablePropertyBag2 {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROPERTYBAG
  NS_DECL_NSIPROPERTYBAG2
  NS_DECL_NSIWRITABLEPROPERTYBAG
  NS_DECL_NSIWRITABLEPROPERTYBAG2

  NS_DECLARE_STATIC_IID_ACCESSOR(NS_HASH_PROPERTY_BAG_IMPL_IID)

  nsHashPropertyBag() = default;

  // The entries in enumeration order, each with a reference, replacing aEntries: what the
  // enumerator walks, for callers that hold the concrete class and want no enumerator.
  void GetEntries(std::vector<RefPtr<nsSimpleProperty>>& aEntries) const;

  // SetProperty for callers that hold the concrete class and the name as characters.
  nsresult SetPropertyWithName(std::u16string_view aName, nsIVariant* aValue);

 private:
  ~nsHashPropertyBag() = default;

  typedef std::u16string_view Key;
  static constexpr size_t kNoSlot = SIZE_MAX;

  // The slot of aName, or kNoSlot; under either lock.
  size_t SlotOfLocked(Key aName) const;
  // The value of aName, or null when there is none.
  already_AddRefed<nsIVariant> Find(const nsAString& aName) const;
  // Drops the slots of deleted entries once they are the majority; under the write lock.
  void CompactLocked();

  // Bags are many (one per object a parse reads), so they share a fixed set of locks, picked by
  // address, rather than carry one each. No method holds one while it takes another or calls
  // out, so sharing one cannot deadlock.
  static constexpr size_t kLockCount = 64;
  std::shared_mutex& Lock() const;

  // In insertion order; a deleted entry leaves a null slot until the next compaction.
  std::vector<RefPtr<nsSimpleProperty>> mEntries;
  // Slot of each name, made once the bag has outgrown a walk over its slots and kept from then
  // on; the keys view the names held by the entries themselves.
  std::unique_ptr<std::unordered_map<Key, uint32_t>> mIndex;
  size_t mDeleted = 0;
};

#endif
