// Decoding stored 8-bit and UTF-16 text of the document streams into UTF-16.
//
// The readers of the property sets and of the slide records hold the stream's bytes and know
// where a stored string starts and how many bytes it has; these functions decode those bytes
// through the platform's Unicode converter ("@talvo/intl/scriptableunicodeconverter"). They
// read exactly aLength bytes from aBytes + aOffset: the caller checks that range against its
// buffer first. Bytes that do not decode become U+FFFD. Main thread only (the converter is).
#ifndef nsHPSFStringUtil_h
#define nsHPSFStringUtil_h

#include <cstdint>

#include "nsError.h"
#include "nsStringAPI.h"

namespace StringUtil {

// Decodes with the named charset ("windows-1252", "UTF-16", "SJIS", ...) into aResult
// (replaced). A charset the converter does not know: NS_ERROR_NOT_AVAILABLE; no converter:
// its creation error. Each failure logs "NS_ENSURE_SUCCESS(rv, rv) failed", aResult untouched.
nsresult getFromUnicodeCharset(const uint8_t* aBytes, uint32_t aOffset, uint32_t aLength, const nsACString& aCharset,
                               nsAString& aResult);

// The same with "ISO-8859-1": one character per byte.
nsresult getFromLatin1(const uint8_t* aBytes, uint32_t aOffset, uint32_t aLength, nsAString& aResult);

// The same with "UTF-16": little-endian 16-bit units, aLength counting bytes (an odd last byte
// becomes U+FFFD). No byte-order mark is looked for.
nsresult getFromUtf16(const uint8_t* aBytes, uint32_t aOffset, uint32_t aLength, nsAString& aResult);

}  // namespace StringUtil

#endif
