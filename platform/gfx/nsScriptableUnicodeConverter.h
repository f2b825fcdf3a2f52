// "@talvo/intl/scriptableunicodeconverter": decoding stored text of a named charset.
#ifndef nsScriptableUnicodeConverter_h
#define nsScriptableUnicodeConverter_h

#include "nsIScriptableUnicodeConverter.h"

#define NS_SCRIPTABLEUNICODECONVERTER_CONTRACTID "@talvo/intl/scriptableunicodeconverter"
#define NS_SCRIPTABLEUNICODECONVERTER_CID \
  {0x9144d889, 0x76d2, 0x47db, {0x86, 0x32, 0x50, 0xb2, 0xa1, 0xc1, 0x03, 0xa7}}

struct UConverter;

// A converter over one ICU converter, opened by SetCharset. Callers create one per conversion;
// it holds no state across charsets. Main thread only (one thread at a time would do; ICU's
// converters are not shared between threads).
class nsScriptableUnicodeConverter final : public nsIScriptableUnicodeConverter {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSISCRIPTABLEUNICODECONVERTER

  nsScriptableUnicodeConverter() = default;

  // The ICU converter name that a charset name of the callers stands for. ICU reads "UTF-16"
  // without a byte-order mark as big-endian, where every stored UTF-16 text the callers hand
  // over is little-endian, and it knows the two Mac charsets only by their "x-mac-" names.
  static const char* IcuName(const char* aCharset);

 private:
  ~nsScriptableUnicodeConverter() override;

  UConverter* mConverter = nullptr;
  nsCString mCharset;
};

#endif
