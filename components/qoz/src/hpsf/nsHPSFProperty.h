// One property of a section, with its value's variant face.
#ifndef nsHPSFProperty_h
#define nsHPSFProperty_h

#include <optional>

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsHPSFUtils.h"
#include "nsIHPSFProperty.h"
#include "nsIHPSFVariant.h"

// nsHPSFProperty is made by its section, which holds it; it holds its value. Its second face
// (nsIHPSFVariant, nsIVariant) passes each call to the value, and fails with NS_ERROR_FAILURE
// while there is none. Main thread only.
class nsHPSFProperty final : public nsIHPSFProperty, public nsIHPSFVariant {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIHPSFPROPERTY
  NS_DECL_NSIVARIANT
  NS_DECL_NSIHPSFVARIANT

  // Reads the property at aOffset of the stream's bytes (Init; a failure leaves it without value).
  nsHPSFProperty(int32_t aId, const nsHPSFBytes& aBytes, int32_t aOffset, int32_t aSize, int32_t aCodepage);
  // A property without value (the code page, which its section keeps itself).
  nsHPSFProperty(int32_t aId, uint32_t aType, int32_t aCodepage);

  // Reads the dictionary at aPos as this property's value.
  nsresult ReadDictionary(const nsHPSFBytes& aBytes, int64_t aPos, int32_t aCodepage);

  int32_t Id() const { return mId; }
  uint32_t Type() const { return mType; }
  nsIHPSFVariant* Value() const { return mValue; }

 private:
  ~nsHPSFProperty() override;

  int32_t mId;
  uint32_t mType = 0;
  int32_t mOffset = 0;
  int32_t mSize = 0;
  int32_t mCodepage;
  nsCOMPtr<nsIHPSFVariant> mValue;
  // Fetched on first use: a stream makes one of these per value, and only a damaged value logs.
  const nsClassLogger& Logger();
  std::optional<nsClassLogger> mLogger;
};

#endif
