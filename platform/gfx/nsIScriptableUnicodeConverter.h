// Decoding text stored in a named charset into UTF-16.
#ifndef nsIScriptableUnicodeConverter_h
#define nsIScriptableUnicodeConverter_h

#include <cstdint>

#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_ISCRIPTABLEUNICODECONVERTER_IID \
  {0x87e7e2b7, 0x80e1, 0x4b8e, {0x8b, 0x6f, 0x1c, 0x32, 0xdd, 0x46, 0xb9, 0xcf}}

// A converter of one charset at a time. Main thread only.
class nsIScriptableUnicodeConverter : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISCRIPTABLEUNICODECONVERTER_IID)

  // Chooses the charset by name ("windows-1252", "UTF-16", "SJIS", "cp850", ...). A name the
  // converter does not know answers NS_ERROR_NOT_AVAILABLE and keeps the earlier charset.
  NS_IMETHOD SetCharset(const char* aCharset) = 0;
  // The name last set, as it was given; empty before the first SetCharset.
  NS_IMETHOD GetCharset(nsACString& aCharset) = 0;
  // Decodes aCount bytes into aResult (replaced); bytes that do not decode become U+FFFD. Without
  // a charset: NS_ERROR_NOT_INITIALIZED.
  NS_IMETHOD ConvertFromByteArray(const uint8_t* aData, uint32_t aCount, nsAString& aResult) = 0;
};

#define NS_DECL_NSISCRIPTABLEUNICODECONVERTER                   \
  NS_IMETHOD SetCharset(const char* aCharset) override;          \
  NS_IMETHOD GetCharset(nsACString& aCharset) override;          \
  NS_IMETHOD ConvertFromByteArray(const uint8_t* aData, uint32_t aCount, nsAString& aResult) override;

#endif
