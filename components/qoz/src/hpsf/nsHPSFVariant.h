// A typed value read from a property-set stream.
#ifndef nsHPSFVariant_h
#define nsHPSFVariant_h

#include <memory>
#include <optional>

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsHPSFUtils.h"
#include "nsIHPSFVariant.h"
#include "nsIWritableVariant.h"

// nsHPSFVariant keeps a value's VT type and hands every nsIVariant question to an inner
// "@talvo/variant;1" holding the value as read. It is made and read by VariantSupport::read, by
// a property reading its dictionary, and for the elements of vectors; it does not change after
// the read. A dictionary value owns its PidDictionary. Main thread only.
class nsHPSFVariant final : public nsIHPSFVariant {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIVARIANT
  NS_DECL_NSIHPSFVARIANT

  // Deepest nesting of vectors inside VT_VARIANT vectors that a read follows: stored files nest
  // one level at most, and a crafted stream must not recurse until the stack runs out.
  static constexpr uint32_t kMaxDepth = 8;

  // A typed value of aType, not yet read.
  explicit nsHPSFVariant(uint16_t aType);
  // A dictionary value; takes the table.
  explicit nsHPSFVariant(std::unique_ptr<PidDictionary> aDictionary);
  // A vector element, whose type is set before it is read.
  nsHPSFVariant();

  // Reads the value of this object's VT type at aPos; *aConsumed gets the bytes it took. A value
  // that does not fit in the bytes, an unsupported type or a bad VT_BOOL: NS_ERROR_FAILURE.
  nsresult ReadValue(const nsHPSFBytes& aBytes, uint32_t aPos, int32_t aCodepage, uint32_t* aConsumed,
                     uint32_t aDepth = 0);
  // Reads a whole TypedPropertyValue (type, padding, value); *aConsumed counts the 4 type bytes.
  nsresult Read(const nsHPSFBytes& aBytes, uint32_t aPos, int32_t aCodepage, uint32_t* aConsumed,
                uint32_t aDepth = 0);

  uint16_t VtType() const { return mVtType; }
  void SetVtType(uint16_t aType) { mVtType = aType; }

 private:
  // The kind marker: a dictionary value, or a typed one.
  static constexpr uint16_t kDictionaryKind = 256;
  static constexpr uint16_t kTypedKind = 0;

  ~nsHPSFVariant() override;

  // Makes an empty inner value; the value of empty, null and dictionary values.
  nsresult MakeInner();
  nsresult ReadString8(const nsHPSFBytes& aBytes, uint32_t aPos, int32_t aCodepage, uint32_t* aConsumed);
  nsresult ReadVector(const nsHPSFBytes& aBytes, uint32_t aPos, int32_t aCodepage, uint32_t* aConsumed,
                      uint32_t aDepth);

  uint16_t mKind;
  uint16_t mVtType = VT_EMPTY;
  nsCOMPtr<nsIWritableVariant> mValue;
  std::unique_ptr<PidDictionary> mDictionary;
  // Fetched on first use: a stream makes one of these per value, and only a damaged value logs.
  const nsClassLogger& Logger();
  std::optional<nsClassLogger> mLogger;
};

#endif
