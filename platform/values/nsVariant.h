// The platform's variant, "@talvo/variant;1", also made directly from C++ with new nsVariant().
#ifndef nsVariant_h
#define nsVariant_h

#include <cstddef>
#include <mutex>
#include <typeinfo>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIVariant.h"

class nsBlockArena;

#define NS_VARIANT_CID \
  {0x38bdee02, 0xeb15, 0x4f08, {0xb3, 0x49, 0x11, 0x5a, 0x31, 0xc8, 0x41, 0xe4}}
#define NS_VARIANT_CONTRACTID "@talvo/variant;1"
// Asked of QueryInterface, gives the concrete variant itself.
#define NS_VARIANT_IMPL_IID \
  {0x5d0f3c59, 0x0e7b, 0x4c4e, {0x9a, 0x1d, 0x63, 0x2b, 0x8e, 0x47, 0xd1, 0x0a}}

// A narrow string whose characters may be the variant's own: a variant made in one block with its
// text (nsVariant::MakeUTF8String) points its string there, and the string takes a heap buffer of
// its own only if it is ever changed.
class nsVariantCString : public nsCString {
 public:
  void PointAtTerminated(const char* aData, uint32_t aLength) { Rebind(aData, aLength, true); }
};

// The value a variant holds: its data type and the storage of that type alone (a tagged union),
// so that a variant stays small: a parse makes one per value. Arrays are owned (buffer, copied
// strings and IDs, references to interface elements) and freed with the value, unless the buffer
// lives in the variant's own block. Move-only; nsVariant builds a new value before it takes the
// lock, so that a failure leaves the old one intact. A value whose buffer is in a variant's block
// never outlives that variant: it only leaves it into a setter's temporary.
class nsVariantData {
 public:
  nsVariantData() noexcept { mU.mUint64 = 0; }
  nsVariantData(nsVariantData&& aOther) noexcept;
  nsVariantData& operator=(nsVariantData&& aOther) noexcept;
  nsVariantData(const nsVariantData&) = delete;
  nsVariantData& operator=(const nsVariantData&) = delete;
  ~nsVariantData() { Reset(); }

  // Back to VTYPE_EMPTY, freeing what the value owned.
  void Reset();
  // Exchanges the two values.
  void Swap(nsVariantData& aOther) noexcept;

  uint16_t Type() const { return mType; }
  // A scalar type (numbers, bool, characters, VOID, EMPTY, EMPTY_ARRAY); the caller fills mU.
  void SetScalarType(uint16_t aType);
  // A string type, holding an empty string the caller then fills.
  nsCString& SetNarrow(uint16_t aType);
  nsString& SetWide(uint16_t aType);
  void SetID(const nsID& aID);
  // INTERFACE or INTERFACE_IS, adopting the caller's reference.
  void AdoptInterface(uint16_t aType, nsISupports* aInterface, const nsIID& aIID);
  // ARRAY, adopting aBuffer (its elements' references and copies). aInline: the buffer lives in
  // the variant's own block and is not freed with the value.
  void AdoptArray(uint16_t aElementType, const nsIID* aIID, uint32_t aCount, void* aBuffer, bool aInline = false);

  // Readers; each only for the types it names.
  const nsCString& Narrow() const { return mNarrow; }   // CHAR_STR, STRING_SIZE_IS, CSTRING, UTF8STRING
  const nsString& Wide() const { return mWide; }       // DOMSTRING, WCHAR_STR, WSTRING_SIZE_IS, ASTRING
  nsISupports* Interface() const { return mInterface.mPointer; }  // INTERFACE, INTERFACE_IS
  const nsIID& InterfaceIID() const { return mInterface.mIID; }
  const nsID& ID() const { return mID; }               // ID
  uint16_t ArrayType() const { return mArrayType; }    // ARRAY
  uint32_t ArrayCount() const { return mArray.mCount; }
  const void* ArrayData() const { return mArray.mData; }
  // The elements' IID: the given one for INTERFACE_IS elements, nsISupports for INTERFACE ones.
  const nsIID& ArrayIID() const;

  union Scalar {
    int8_t mInt8;
    int16_t mInt16;
    int32_t mInt32;
    int64_t mInt64;
    uint8_t mUint8;
    uint16_t mUint16;
    uint32_t mUint32;
    uint64_t mUint64;
    float mFloat;
    double mDouble;
    bool mBool;
    char mChar;
    char16_t mWChar;
  };

 protected:
  // The flags nsVariant keeps here, in a byte the layout leaves free; they stay with the variant.
  static constexpr uint8_t kWritable = 1 << 0;
  static constexpr uint8_t kInArena = 1 << 4;  // made in a parse's arena (see nsVariant::Make)
  static constexpr uint8_t kVariantFlags = kWritable | kInArena;
  static constexpr uint8_t kInlineArray = 1 << 1;  // the array buffer is in the variant's block
  static constexpr uint8_t kOwnedIID = 1 << 2;     // mArray.mIID is a heap copy

  void SetFlag(uint8_t aFlag, bool aOn) { mFlags = aOn ? uint8_t(mFlags | aFlag) : uint8_t(mFlags & ~aFlag); }
  bool HasFlag(uint8_t aFlag) const { return (mFlags & aFlag) != 0; }
  // Points the narrow string of a string type at characters in the variant's block.
  nsVariantCString& InlineNarrow() { return mNarrow; }

 private:
  friend class nsVariant;
  // Takes aOther's value, which is left VTYPE_EMPTY; this value must be VTYPE_EMPTY.
  void MoveValueFrom(nsVariantData& aOther) noexcept;

  union {
    Scalar mU;
    nsVariantCString mNarrow;
    nsString mWide;
    struct {
      nsISupports* mPointer;
      nsIID mIID;
    } mInterface;
    nsID mID;
    struct {
      void* mData;
      const nsIID* mIID;
      uint32_t mCount;
    } mArray;
  };
  uint8_t mType = nsIDataType::VTYPE_EMPTY;
  uint8_t mArrayType = nsIDataType::VTYPE_EMPTY;
  // Value flags (kInlineArray, kOwnedIID) travel with the value; kVariantFlags stay with the variant.
  uint8_t mFlags = 0;

 public:
  // Read directly by the variant's own helpers (conversions), which check the type first.
  const Scalar& U() const { return mU; }
  Scalar& U() { return mU; }
};

// A variant: one typed value with the conversion matrix of nsIVariant.h. Any thread; every
// method takes the variant's lock, so concurrent use is safe, and no foreign code (an element's
// QueryInterface, the source variant of SetFromVariant) is called while the lock is held. Owns its
// value; handed-out strings, IDs, arrays and references are the caller's.
//
// The value is a base rather than a member so that the reference count fits in its tail: a
// variant is 40 bytes, the size a parse of many small values pays per value.
class nsVariant final : public nsIWritableVariant, private nsVariantData {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIVARIANT
  NS_DECL_NSIWRITABLEVARIANT
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_VARIANT_IMPL_IID)

  nsVariant() { SetFlag(kWritable, true); }

  // A new variant whose value aFill(nsVariantData&) builds in place, before anyone else can see
  // it: for makers of many values (a parser), which skip the setters' lock, swap and copies. An
  // array built this way must own its buffer as SetAsArray's copy would.
  //
  // With aArena (a parse's), the variant is made in the arena's blocks and holds a count on it:
  // no heap block of its own (see nsBlockArena).
  template <class F>
  static already_AddRefed<nsVariant> Make(F&& aFill, nsBlockArena* aArena = nullptr) {
    RefPtr<nsVariant> variant = aArena ? new (AllocateIn(aArena, 0)) nsVariant(aArena) : new nsVariant();
    aFill(static_cast<nsVariantData&>(*variant));
    return variant.forget();
  }
  // A UTF8STRING variant whose text lives in the variant's own block: one allocation.
  static already_AddRefed<nsVariant> MakeUTF8String(const char* aText, uint32_t aLength,
                                                    nsBlockArena* aArena = nullptr);
  // An ARRAY of INTERFACE_IS nsIVariant elements whose buffer lives in the variant's own block,
  // adopting the aCount references of aElements.
  static already_AddRefed<nsVariant> MakeVariantArray(nsIVariant* const* aElements, uint32_t aCount,
                                                      nsBlockArena* aArena = nullptr);

  // The concrete variant that aObject is, or null: no reference taken and no QueryInterface, for
  // walkers of many values that hold each one already (a writer). The class's type information
  // is one object (its key function is in this library), so its address tells the class; were it
  // ever duplicated, a variant would only miss this shortcut.
  static nsVariant* FromSupports(nsISupports* aObject) {
    return aObject && &typeid(*aObject) == &typeid(nsVariant) ? static_cast<nsVariant*>(aObject) : nullptr;
  }

  // Calls aRead(const nsVariantData&) under the variant's lock, for readers of many values (a
  // writer) that would otherwise take the lock once per question. aRead must not call out: no
  // other object, no QueryInterface, no release; it copies what it needs and returns.
  template <class F>
  auto Read(F&& aRead) const {
    std::lock_guard<std::mutex> lock(Lock());
    return aRead(static_cast<const nsVariantData&>(*this));
  }

  // Frees the block the variant was made in, trailing text or elements included.
  static void operator delete(void* aBlock) { ::operator delete(aBlock); }
  static void* operator new(size_t aSize) { return ::operator new(aSize); }
  static void* operator new(size_t, void* aPlace) { return aPlace; }

 private:
  // A variant in an arena: the arena is held, and its pointer kept in the word before the object.
  explicit nsVariant(nsBlockArena* aArena);
  ~nsVariant() = default;
  // A variant block with aExtra bytes after the object, aligned for pointers: on the heap, or in
  // aArena after the word that names it.
  static void* AllocateWithTrailing(size_t aExtra);
  static void* AllocateIn(nsBlockArena* aArena, size_t aExtra);

  // Replaces the value unless the variant is read-only.
  nsresult Store(nsVariantData&& aData);
  nsVariantData& Data() { return *this; }
  const nsVariantData& Data() const { return *this; }

  // Variants are many and small, so they share a fixed set of locks, picked by address, rather
  // than carry one each. No method holds one while it takes another or calls out, so sharing
  // one cannot deadlock.
  static constexpr size_t kLockCount = 64;
  std::mutex& Lock() const;
};

NS_DEFINE_STATIC_IID_ACCESSOR(nsVariant, NS_VARIANT_IMPL_IID)

#endif
