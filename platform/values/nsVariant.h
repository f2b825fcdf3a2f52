// The platform's variant, "@talvo/variant;1", also made directly from C++ with new nsVariant().
#ifndef nsVariant_h
#define nsVariant_h

#include <mutex>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIVariant.h"

#define NS_VARIANT_CID \
  {0x38bdee02, 0xeb15, 0x4f08, {0xb3, 0x49, 0x11, 0x5a, 0x31, 0xc8, 0x41, 0xe4}}
#define NS_VARIANT_CONTRACTID "@talvo/variant;1"

// The value a variant holds: its data type and the storage that type uses. Arrays are owned
// (buffer, copied strings and IDs, references to interface elements) and freed with the value.
// Move-only; nsVariant builds a new value before it takes the lock, so that a failure leaves the
// old one intact.
class nsVariantData {
 public:
  nsVariantData() = default;
  nsVariantData(nsVariantData&& aOther) noexcept;
  nsVariantData& operator=(nsVariantData&& aOther) noexcept;
  nsVariantData(const nsVariantData&) = delete;
  nsVariantData& operator=(const nsVariantData&) = delete;
  // Only the array needs freeing; the members free themselves.
  ~nsVariantData() { FreeArrayData(); }

  // Back to VTYPE_EMPTY, freeing what the value owned.
  void Reset();
  // Frees the array buffer and its elements, if the value holds one.
  void FreeArrayData();
  // Exchanges the two values; nothing is freed or copied.
  void Swap(nsVariantData& aOther) noexcept;

  uint16_t mType = nsIDataType::VTYPE_EMPTY;
  // ARRAY: element type and count (the element IID is mIID, the buffer mArrayData).
  uint16_t mArrayType = nsIDataType::VTYPE_EMPTY;
  uint32_t mArrayCount = 0;
  union {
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
  } mU{};
  // CHAR_STR, STRING_SIZE_IS, CSTRING and UTF8STRING.
  nsCString mNarrow;
  // DOMSTRING, WCHAR_STR, WSTRING_SIZE_IS and ASTRING.
  nsString mWide;
  // INTERFACE and INTERFACE_IS: the pointer as stored (an interface pointer of mIID).
  nsCOMPtr<nsISupports> mInterface;
  // The value of ID; the interface's IID for INTERFACE and INTERFACE_IS; the elements' IID for
  // ARRAY. No type needs two of them.
  nsIID mIID{};
  void* mArrayData = nullptr;
};

// A variant: one typed value with the conversion matrix of nsIVariant.h. Any thread; every
// method takes the variant's lock, so concurrent use is safe, and no foreign code (an element's
// QueryInterface, the source variant of SetFromVariant) is called while the lock is held. Owns its
// value; handed-out strings, IDs, arrays and references are the caller's.
class nsVariant : public nsIWritableVariant {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIVARIANT
  NS_DECL_NSIWRITABLEVARIANT

  nsVariant() = default;

  // A new variant whose value aFill(nsVariantData&) builds in place, before anyone else can see
  // it: for makers of many values (a parser), which skip the setters' lock, swap and copies. An
  // array built this way must own its buffer as SetAsArray's copy would.
  template <class F>
  static already_AddRefed<nsVariant> Make(F&& aFill) {
    RefPtr<nsVariant> variant = new nsVariant();
    aFill(variant->mData);
    return variant.forget();
  }

 protected:
  virtual ~nsVariant() = default;

 private:
  // Replaces the value unless the variant is read-only.
  nsresult Store(nsVariantData&& aData);

  // Variants are many and small, so they share a fixed set of locks, picked by address, rather
  // than carry one each. No method holds one while it takes another or calls out, so sharing
  // one cannot deadlock.
  static constexpr size_t kLockCount = 64;
  std::mutex& Lock() const;

  nsVariantData mData;
  bool mWritable = true;
};

#endif
