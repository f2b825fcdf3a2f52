// The JSON reader of JsonUtils: JSON text from an input stream to variants and hash property bags.
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <locale.h>

#include "json/nsJsonUtils.h"
#include "json/nsStreamHelpers.h"
#include "json/nsVariantsUtils.h"
#include "nsBlockArena.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsHashPropertyBag.h"
#include "nsIBufferedInputStream.h"
#include "nsIWritablePropertyBag.h"
#include "nsMemory.h"
#include "nsNetCID.h"
#include "nsStreamUtils.h"
#include "nsVariant.h"

namespace JsonUtils {

namespace {

// The buffer put in front of streams that have none of their own.
constexpr uint32_t kReadBufferSize = 4096;
// Room reserved up front for string tokens and number texts.
constexpr size_t kTokenReserve = 15;

bool IsBlank(char aByte) { return aByte == ' ' || aByte == '\t' || aByte == '\n' || aByte == '\r'; }

bool IsNumberByte(char aByte) {
  return (aByte >= '0' && aByte <= '9') || aByte == '+' || aByte == '-' || aByte == '.' || aByte == 'e' ||
         aByte == 'E';
}

// What a byte is within a number: a digit or '-' (no change of type), or a mark that makes the
// number a double when it comes after the first byte; 0 for bytes no number holds.
constexpr uint8_t kPlainNumberByte = 1;
constexpr uint8_t kDoubleMark = 2;
struct NumberByteTable {
  uint8_t mKinds[256] = {};
  constexpr NumberByteTable() {
    for (int c = '0'; c <= '9'; ++c) mKinds[c] = kPlainNumberByte;
    mKinds[int('-')] = kPlainNumberByte;
    mKinds[int('+')] = mKinds[int('.')] = mKinds[int('e')] = mKinds[int('E')] = kDoubleMark;
  }
  constexpr uint8_t operator[](unsigned char aByte) const { return mKinds[aByte]; }
};
constexpr NumberByteTable kNumberBytes;

bool EndsNumber(char aByte) { return IsBlank(aByte) || aByte == ',' || aByte == ']' || aByte == '}'; }

// ReadSegments writer that takes exactly one byte.
nsresult CopyOneByte(nsIInputStream* /* aStream */, void* aClosure, const char* aFromSegment,
                     uint32_t /* aToOffset */, uint32_t aCount, uint32_t* aWriteCount) {
  if (aCount == 0) {
    *aWriteCount = 0;
    return NS_OK;
  }
  *static_cast<char*>(aClosure) = aFromSegment[0];
  *aWriteCount = 1;
  return NS_OK;
}

void AppendUTF8(std::string& aOut, uint32_t aCodePoint) {
  if (aCodePoint < 0x80) {
    aOut.push_back(char(aCodePoint));
  } else if (aCodePoint < 0x800) {
    aOut.push_back(char(0xC0 | (aCodePoint >> 6)));
    aOut.push_back(char(0x80 | (aCodePoint & 0x3F)));
  } else if (aCodePoint < 0x10000) {
    aOut.push_back(char(0xE0 | (aCodePoint >> 12)));
    aOut.push_back(char(0x80 | ((aCodePoint >> 6) & 0x3F)));
    aOut.push_back(char(0x80 | (aCodePoint & 0x3F)));
  } else {
    aOut.push_back(char(0xF0 | (aCodePoint >> 18)));
    aOut.push_back(char(0x80 | ((aCodePoint >> 12) & 0x3F)));
    aOut.push_back(char(0x80 | ((aCodePoint >> 6) & 0x3F)));
    aOut.push_back(char(0x80 | (aCodePoint & 0x3F)));
  }
}

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// A key as the bag's UTF-16 name, appended to aNames: never more units than the key has bytes.
void AppendKeyAsName(const std::string& aKey, std::vector<char16_t>& aNames) {
  const size_t start = aNames.size();
  aNames.resize(start + aKey.size());
  const uint32_t written = NS_ConvertUTF8toUTF16Buffer(aKey.data(), uint32_t(aKey.size()), aNames.data() + start);
  aNames.resize(start + written);
}

bool IsHighSurrogate(uint32_t aUnit) { return aUnit >= 0xD800 && aUnit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t aUnit) { return aUnit >= 0xDC00 && aUnit <= 0xDFFF; }

// The values are the platform's own "@talvo/variant;1" and "@talvo/hash-property-bag;1", made
// directly and filled in place: one parse makes one per value, and the contract lookup or a
// setter's lock and copy would cost more than the value.
template <class F>
nsresult MakeValue(nsBlockArena* aArena, nsIVariant** aResult, F&& aFill) {
  RefPtr<nsVariant> variant = nsVariant::Make(std::forward<F>(aFill), aArena);
  *aResult = static_cast<nsIWritableVariant*>(variant.forget().take());
  return NS_OK;
}

// Doubles the fast converter calls out of range: an overflow fails, an underflow is the tiny (or
// zero) value it rounds to. strtod_l in the C locale takes the same prefix and never a ','.
bool ConvertOutOfRangeDouble(const std::string& aText, double* aValue) {
  static locale_t sCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!sCLocale) return false;
  errno = 0;
  const double value = strtod_l(aText.c_str(), nullptr, sCLocale);
  if (!std::isfinite(value)) return false;
  *aValue = value;
  return true;
}

}  // namespace

// The reader's input: the stream, one look-ahead byte and whether it is held, and the nesting
// depth reached. Lives for one parse on the parsing thread. Over text in memory (parseFromString)
// there is no stream: the bytes are taken from the text itself, which nobody else sees, so the
// byte-at-a-time rule that keeps a caller's stream exact does not apply and runs of string bytes
// are taken at once.
class Stream {
 public:
  explicit Stream(nsIInputStream* aStream) : mStream(aStream) {}
  Stream(const char* aBegin, const char* aEnd) : mInMemory(true), mCursor(aBegin), mEnd(aEnd) {}

  // Where the parse makes its values (see nsBlockArena): a tree is made and dropped whole far
  // more often than piece by piece.
  nsBlockArena* arena() const { return mArena; }

  // The next byte, taken from the stream only when none is held; it stays held. The end of the
  // input fails with NS_ERROR_UNEXPECTED.
  nsresult readWithoutConsume(char* aByte) {
    bool atEnd = false;
    nsresult rv = fetch(&atEnd);
    NS_ENSURE_SUCCESS(rv, rv);
    const uint32_t readden = atEnd ? 0 : 1;
    NS_ENSURE_TRUE(readden == 1, NS_ERROR_UNEXPECTED);
    *aByte = mByte;
    return NS_OK;
  }
  // readWithoutConsume, then the byte is dropped.
  nsresult read(char* aByte) {
    nsresult rv = readWithoutConsume(aByte);
    NS_ENSURE_SUCCESS(rv, rv);
    mHeld = false;
    return NS_OK;
  }
  // The next byte that is no blank, still held; blanks before it are consumed.
  nsresult readNextTokenWithoutConsume(char* aByte) {
    // In memory the blanks (indentation, mostly) are skipped in one run rather than held and
    // dropped one at a time; the end of the text takes the general road and its failure.
    if (mInMemory) {
      if (mHeld) {
        if (!IsBlank(mByte)) {
          *aByte = mByte;
          return NS_OK;
        }
        mHeld = false;
      }
      const char* p = mCursor;
      while (p != mEnd && IsBlank(*p)) ++p;
      mCursor = p;
      if (p != mEnd) {
        mByte = *p;
        mCursor = p + 1;
        mHeld = true;
        *aByte = mByte;
        return NS_OK;
      }
    }
    while (true) {
      nsresult rv = readWithoutConsume(aByte);
      NS_ENSURE_SUCCESS(rv, rv);
      if (!IsBlank(*aByte)) return NS_OK;
      mHeld = false;
    }
  }
  // readNextTokenWithoutConsume, then the byte is dropped.
  nsresult readNextToken(char* aByte) {
    nsresult rv = readNextTokenWithoutConsume(aByte);
    NS_ENSURE_SUCCESS(rv, rv);
    mHeld = false;
    return NS_OK;
  }
  // As readWithoutConsume, but the end of the input is an answer, not a failure: only a number
  // may end there.
  nsresult peekOrEnd(char* aByte, bool* aAtEnd) {
    nsresult rv = fetch(aAtEnd);
    if (NS_FAILED(rv)) return rv;
    if (!*aAtEnd) *aByte = mByte;
    return NS_OK;
  }
  void consume() { mHeld = false; }

  // Over text in memory, appends the bytes from here up to the next '"' or '\\' (or the end)
  // to aToken and consumes them; over a stream, does nothing. No byte may be held.
  void takePlainRun(std::string& aToken) {
    if (!mInMemory || mHeld) return;
    // The next quote is looked for again only once the cursor has passed it: searching from
    // every escape to the closing quote would walk the rest of a long string once per escape.
    const char* run = mCursor;
    if (!mNextQuote || mNextQuote < run) {
      const void* quote = std::memchr(run, '"', size_t(mEnd - run));
      mNextQuote = quote ? static_cast<const char*>(quote) : mEnd;
    }
    const void* backslash = std::memchr(run, '\\', size_t(mNextQuote - run));
    mCursor = backslash ? static_cast<const char*>(backslash) : mNextQuote;
    aToken.append(run, size_t(mCursor - run));
  }

  // Over text in memory, the number text that starts at the held byte: the run of number bytes,
  // consumed, in [*aBegin, *aEnd), and whether a byte after the first made it a double ('+', '.',
  // 'e', 'E'). NS_ERROR_FAILURE when a byte that can neither be in a number nor end one follows
  // it. Answers false over a stream, which is read byte by byte instead. One pass, one table
  // lookup per byte: numbers are most of some documents.
  bool takeNumberRun(const char** aBegin, const char** aEnd, bool* aDouble, nsresult* aRv) {
    if (!mInMemory || !mHeld) return false;
    const char* begin = mCursor - 1;
    const char* p = begin + 1;
    uint8_t seen = 0;
    while (p != mEnd) {
      const uint8_t kind = kNumberBytes[static_cast<unsigned char>(*p)];
      if (!kind) break;
      seen |= kind;
      ++p;
    }
    *aDouble = (seen & kDoubleMark) != 0;
    *aRv = (p == mEnd || EndsNumber(*p)) ? NS_OK : NS_ERROR_FAILURE;
    mHeld = false;
    mCursor = p;
    *aBegin = begin;
    *aEnd = p;
    return true;
  }

  // Over text in memory, the text from the held byte to the end, nothing consumed; false over a
  // stream. consumeTo then takes the bytes up to aEnd.
  bool heldText(const char** aBegin, const char** aEnd) const {
    if (!mInMemory || !mHeld) return false;
    *aBegin = mCursor - 1;
    *aEnd = mEnd;
    return true;
  }
  void consumeTo(const char* aEnd) {
    mCursor = aEnd;
    mHeld = false;
  }

  // Scratch text for string tokens, reused from one token to the next (a token is converted
  // before the next one is read).
  std::string& scratch() { return mScratch; }
  // Elements of the arrays being read, innermost last, each holding a reference: one list for
  // the whole parse instead of one per array.
  std::vector<nsIVariant*>& elements() { return mElements; }
  // Likewise the members of the objects being read, and their names' characters.
  std::vector<nsHashPropertyBag::Member>& members() { return mMembers; }
  std::vector<char16_t>& names() { return mNames; }
  ~Stream() {
    for (nsIVariant* element : mElements) NS_RELEASE(element);
    for (nsHashPropertyBag::Member& member : mMembers) NS_RELEASE(member.mValue);
  }

  // One level deeper; NS_ERROR_FAILURE beyond kMaxDepth (the caller still calls leave()).
  nsresult enter() { return ++mDepth > kMaxDepth ? NS_ERROR_FAILURE : NS_OK; }
  void leave() { --mDepth; }

 private:
  nsresult fetch(bool* aAtEnd) {
    *aAtEnd = false;
    if (mHeld) return NS_OK;
    if (mInMemory) {
      if (mCursor == mEnd) {
        *aAtEnd = true;
        return NS_OK;
      }
      mByte = *mCursor++;
      mHeld = true;
      return NS_OK;
    }
    uint32_t count = 0;
    nsresult rv = mStream->ReadSegments(CopyOneByte, &mByte, 1, &count);
    if (NS_FAILED(rv)) return rv;
    if (count != 1) {
      *aAtEnd = true;
      return NS_OK;
    }
    mHeld = true;
    return NS_OK;
  }

  const nsCOMPtr<nsIInputStream> mStream;
  char mByte = 0;
  bool mHeld = false;
  uint32_t mDepth = 0;
  // The text in memory, when there is no stream: the next byte and the end.
  const bool mInMemory = false;
  const char* mCursor = nullptr;
  const char* mEnd = nullptr;
  const char* mNextQuote = nullptr;  // the first quote at or after the cursor, once looked for
  std::string mScratch;
  std::vector<nsIVariant*> mElements;
  std::vector<nsHashPropertyBag::Member> mMembers;
  std::vector<char16_t> mNames;
  const RefPtr<nsBlockArena> mArena = new nsBlockArena();
};

namespace {

// Keeps the depth of one array or object for its parse.
class DepthScope {
 public:
  explicit DepthScope(Stream& aStream) : mStream(aStream), mResult(aStream.enter()) {}
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  ~DepthScope() { mStream.leave(); }
  nsresult result() const { return mResult; }

 private:
  Stream& mStream;
  const nsresult mResult;
};

}  // namespace

nsresult parseVariant(Stream& aStream, nsIVariant** aResult);

// Matches aLiteral byte by byte: a different byte is NS_ERROR_FAILURE, the end of the input
// NS_ERROR_UNEXPECTED.
nsresult consumeToken(Stream& aStream, const char* aLiteral) {
  for (const char* p = aLiteral; *p; ++p) {
    char byte = 0;
    nsresult rv = aStream.read(&byte);
    NS_ENSURE_SUCCESS(rv, rv);
    if (byte != *p) return NS_ERROR_FAILURE;
  }
  return NS_OK;
}

// Four hexadecimal digits of a 'u' escape; a byte that is no digit counts as 0.
nsresult parseHexUnit(Stream& aStream, uint32_t* aUnit) {
  uint32_t unit = 0;
  for (int i = 0; i < 4; ++i) {
    char byte = 0;
    nsresult rv = aStream.read(&byte);
    NS_ENSURE_SUCCESS(rv, rv);
    uint32_t digit = 0;
    if (byte >= '0' && byte <= '9') digit = uint32_t(byte - '0');
    else if (byte >= 'a' && byte <= 'f') digit = uint32_t(byte - 'a' + 10);
    else if (byte >= 'A' && byte <= 'F') digit = uint32_t(byte - 'A' + 10);
    unit = unit << 4 | digit;
  }
  *aUnit = unit;
  return NS_OK;
}

void appendSimpleEscape(std::string& aToken, char aSelector) {
  switch (aSelector) {
    case 'n': aToken.push_back('\n'); break;
    case 'r': aToken.push_back('\r'); break;
    case 't': aToken.push_back('\t'); break;
    case 'b': aToken.push_back('\b'); break;
    case 'f': aToken.push_back('\f'); break;
    default: aToken.push_back(aSelector); break;
  }
}

// A 'u' escape whose "\u" is already consumed. A high surrogate takes a low one from an escape
// right after it; any other surrogate becomes U+FFFD.
nsresult parseUnicodeEscape(Stream& aStream, std::string& aToken) {
  uint32_t unit = 0;
  nsresult rv = parseHexUnit(aStream, &unit);
  NS_ENSURE_SUCCESS(rv, rv);
  // Each pass either ends or consumes six more bytes of the input, so the loop is bounded by it.
  while (IsHighSurrogate(unit)) {
    char next = 0;
    rv = aStream.readWithoutConsume(&next);
    NS_ENSURE_SUCCESS(rv, rv);
    if (next != '\\') {
      AppendUTF8(aToken, kReplacementCharacter);
      return NS_OK;
    }
    aStream.consume();
    char selector = 0;
    rv = aStream.read(&selector);
    NS_ENSURE_SUCCESS(rv, rv);
    if (selector != 'u') {
      AppendUTF8(aToken, kReplacementCharacter);
      appendSimpleEscape(aToken, selector);
      return NS_OK;
    }
    uint32_t low = 0;
    rv = parseHexUnit(aStream, &low);
    NS_ENSURE_SUCCESS(rv, rv);
    if (IsLowSurrogate(low)) {
      AppendUTF8(aToken, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return NS_OK;
    }
    AppendUTF8(aToken, kReplacementCharacter);
    unit = low;
  }
  AppendUTF8(aToken, IsLowSurrogate(unit) ? kReplacementCharacter : unit);
  return NS_OK;
}

// The string token into aToken (emptied first): the bytes between the quotes with the escapes
// decoded, as UTF-8.
nsresult parseString(Stream& aStream, std::string& aToken) {
  std::string& token = aToken;
  token.clear();
  char byte = 0;
  nsresult rv = aStream.read(&byte);  // the opening quote
  NS_ENSURE_SUCCESS(rv, rv);
  while (true) {
    aStream.takePlainRun(token);
    rv = aStream.read(&byte);
    NS_ENSURE_SUCCESS(rv, rv);
    if (byte == '"') break;
    if (byte != '\\') {
      token.push_back(byte);
      continue;
    }
    char selector = 0;
    rv = aStream.read(&selector);
    NS_ENSURE_SUCCESS(rv, rv);
    if (selector == 'u') {
      rv = parseUnicodeEscape(aStream, token);
      NS_ENSURE_SUCCESS(rv, rv);
    } else {
      appendSimpleEscape(token, selector);
    }
  }
  NS_ENSURE_TRUE(token.size() <= nsACString::kMaxLength, NS_ERROR_OUT_OF_MEMORY);
  return NS_OK;
}

// The string value.
nsresult parseString(Stream& aStream, nsIVariant** aResult) {
  std::string& token = aStream.scratch();
  nsresult rv = parseString(aStream, token);
  NS_ENSURE_SUCCESS(rv, rv);
  *aResult = static_cast<nsIWritableVariant*>(
      nsVariant::MakeUTF8String(token.data(), uint32_t(token.size()), aStream.arena()).take());
  return NS_OK;
}

// The numbers of text in memory that need no rule of their own, converted where they lie: an
// optional sign, digits, then the end or a fraction or exponent that the double converter takes
// whole. Answers false, with nothing consumed, for anything else (a '-' after the first byte, a
// number run past what converts, a value out of range), which the general road then reads.
bool ConvertPlainNumber(Stream& aStream, nsIVariant** aResult) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!aStream.heldText(&begin, &end)) return false;
  const bool negative = *begin == '-';
  const char* digits = (negative || *begin == '+') ? begin + 1 : begin;
  uint64_t whole = 0;
  const std::from_chars_result integer = std::from_chars(digits, end, whole);
  if (integer.ec != std::errc()) return false;
  const char* stop = integer.ptr;
  uint16_t type = nsIDataType::VTYPE_UINT64;
  nsVariantData::Scalar scalar{};
  if (stop == end || EndsNumber(*stop)) {
    if (negative) {
      if (whole > uint64_t(INT64_MAX) + 1) return false;
      type = nsIDataType::VTYPE_INT64;
      scalar.mInt64 = whole == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(whole);
    } else {
      scalar.mUint64 = whole;
    }
  } else {
    if (*stop != '.' && *stop != 'e' && *stop != 'E') return false;
    double value = 0;
    const std::from_chars_result real =
        std::from_chars(negative ? begin : digits, end, value, std::chars_format::general);
    if (real.ec != std::errc()) return false;
    stop = real.ptr;
    if (stop != end && !EndsNumber(*stop)) return false;
    type = nsIDataType::VTYPE_DOUBLE;
    scalar.mDouble = value;
  }
  aStream.consumeTo(stop);
  MakeValue(aStream.arena(), aResult, [&](nsVariantData& aData) {
    aData.SetScalarType(type);
    aData.U() = scalar;
  });
  return true;
}

nsresult parseNumber(Stream& aStream, nsIVariant** aResult) {
  if (ConvertPlainNumber(aStream, aResult)) return NS_OK;
  enum class Kind { kUnsigned, kSigned, kDouble };
  Kind kind = Kind::kUnsigned;
  std::string text;
  const char* begin = nullptr;
  const char* end = nullptr;
  nsresult runRv = NS_OK;
  bool isDouble = false;
  if (aStream.takeNumberRun(&begin, &end, &isDouble, &runRv)) {
    NS_ENSURE_SUCCESS(runRv, runRv);
    kind = isDouble ? Kind::kDouble : *begin == '-' ? Kind::kSigned : Kind::kUnsigned;
  } else {
    text.reserve(kTokenReserve);
  }
  while (!begin) {
    char byte = 0;
    bool atEnd = false;
    nsresult rv = aStream.peekOrEnd(&byte, &atEnd);
    NS_ENSURE_SUCCESS(rv, rv);
    if (atEnd || EndsNumber(byte)) break;
    if (!IsNumberByte(byte)) NS_ENSURE_SUCCESS(NS_ERROR_FAILURE, NS_ERROR_FAILURE);
    if (text.empty()) {
      if (byte == '-') kind = Kind::kSigned;
    } else if (byte == '+' || byte == '.' || byte == 'e' || byte == 'E') {
      kind = Kind::kDouble;
    }
    text.push_back(byte);
    aStream.consume();
  }
  if (!begin) {
    begin = text.data();
    end = begin + text.size();
  }

  // The longest prefix that converts is the value ("1-2" is 1); nothing convertible, or a value
  // outside its type, fails rather than leaving the variant undefined. std::from_chars is used
  // for the C-locale conversions that the stream's text needs, whatever the process locale.
  uint16_t type = nsIDataType::VTYPE_EMPTY;
  nsVariantData::Scalar scalar{};
  switch (kind) {
    case Kind::kUnsigned: {
      if (begin != end && *begin == '+') ++begin;
      uint64_t value = 0;
      const std::from_chars_result converted = std::from_chars(begin, end, value);
      NS_ENSURE_TRUE(converted.ec == std::errc(), NS_ERROR_FAILURE);
      type = nsIDataType::VTYPE_UINT64;
      scalar.mUint64 = value;
      break;
    }
    case Kind::kSigned: {
      int64_t value = 0;
      const std::from_chars_result converted = std::from_chars(begin, end, value);
      NS_ENSURE_TRUE(converted.ec == std::errc(), NS_ERROR_FAILURE);
      type = nsIDataType::VTYPE_INT64;
      scalar.mInt64 = value;
      break;
    }
    case Kind::kDouble: {
      if (begin != end && *begin == '+') ++begin;
      double value = 0;
      const std::from_chars_result converted = std::from_chars(begin, end, value, std::chars_format::general);
      if (converted.ec == std::errc::result_out_of_range) {
        NS_ENSURE_TRUE(ConvertOutOfRangeDouble(std::string(begin, end), &value), NS_ERROR_FAILURE);
      } else {
        NS_ENSURE_TRUE(converted.ec == std::errc(), NS_ERROR_FAILURE);
      }
      type = nsIDataType::VTYPE_DOUBLE;
      scalar.mDouble = value;
      break;
    }
  }
  return MakeValue(aStream.arena(), aResult, [&](nsVariantData& aData) {
    aData.SetScalarType(type);
    aData.U() = scalar;
  });
}

nsresult parseBool(Stream& aStream, nsIVariant** aResult) {
  char first = 0;
  nsresult rv = aStream.readWithoutConsume(&first);
  NS_ENSURE_SUCCESS(rv, rv);
  const bool value = first == 't';
  rv = consumeToken(aStream, value ? "true" : "false");
  if (NS_FAILED(rv)) return rv;
  return MakeValue(aStream.arena(), aResult, [&](nsVariantData& aData) {
    aData.SetScalarType(nsIDataType::VTYPE_BOOL);
    aData.U().mBool = value;
  });
}

nsresult parseNull(Stream& aStream, nsIVariant** aResult) {
  nsresult rv = consumeToken(aStream, "null");
  if (NS_FAILED(rv)) return rv;
  return MakeValue(aStream.arena(), aResult, [](nsVariantData&) {});
}

nsresult parseArray(Stream& aStream, nsIVariant** aResult) {
  DepthScope depth(aStream);
  NS_ENSURE_SUCCESS(depth.result(), NS_ERROR_FAILURE);
  char byte = 0;
  nsresult rv = aStream.read(&byte);  // '['
  NS_ENSURE_SUCCESS(rv, rv);
  std::vector<nsIVariant*>& elements = aStream.elements();
  // This array's elements are those past start; the stream releases any a failure leaves.
  const size_t start = elements.size();
  bool first = true;
  while (true) {
    rv = aStream.readNextTokenWithoutConsume(&byte);
    NS_ENSURE_SUCCESS(rv, rv);
    if (byte == ']') {
      aStream.consume();
      break;
    }
    if (first) {
      first = false;
    } else {
      if (byte != ',') NS_ENSURE_SUCCESS(NS_ERROR_FAILURE, NS_ERROR_FAILURE);
      aStream.consume();
    }
    nsIVariant* element = nullptr;
    rv = parseVariant(aStream, &element);
    NS_ENSURE_SUCCESS(rv, rv);
    elements.push_back(element);
    NS_ENSURE_TRUE(elements.size() - start < UINT32_MAX, NS_ERROR_OUT_OF_MEMORY);
  }

  const size_t count = elements.size() - start;
  if (count == 0) {
    return MakeValue(aStream.arena(), aResult, [](nsVariantData& aData) { aData.SetScalarType(nsIDataType::VTYPE_EMPTY_ARRAY); });
  }
  // The references move from the list into the array variant's own block.
  nsVariant* array = nsVariant::MakeVariantArray(elements.data() + start, uint32_t(count), aStream.arena()).take();
  elements.resize(start);
  *aResult = static_cast<nsIWritableVariant*>(array);
  return NS_OK;
}

nsresult parseObject(Stream& aStream, nsIVariant** aResult) {
  DepthScope depth(aStream);
  NS_ENSURE_SUCCESS(depth.result(), NS_ERROR_FAILURE);
  char byte = 0;
  nsresult rv = aStream.read(&byte);  // '{'
  NS_ENSURE_SUCCESS(rv, rv);
  // This object's members and names are those past the starts; the bag is made from them at
  // once, sized exactly, when the object ends. The stream releases any a failure leaves.
  std::vector<nsHashPropertyBag::Member>& members = aStream.members();
  std::vector<char16_t>& names = aStream.names();
  const size_t memberStart = members.size();
  const size_t nameStart = names.size();
  bool first = true;
  while (true) {
    rv = aStream.readNextTokenWithoutConsume(&byte);
    NS_ENSURE_SUCCESS(rv, rv);
    if (byte == '}') {
      aStream.consume();
      break;
    }
    if (first) {
      first = false;
    } else {
      if (byte != ',') NS_ENSURE_SUCCESS(NS_ERROR_FAILURE, NS_ERROR_FAILURE);
      aStream.consume();
      rv = aStream.readNextTokenWithoutConsume(&byte);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    if (byte != '"') return NS_ERROR_FAILURE;
    // The key is converted at once: the scratch it was read into serves the value next.
    rv = parseString(aStream, aStream.scratch());
    NS_ENSURE_SUCCESS(rv, rv);
    const size_t nameOffset = names.size() - nameStart;
    AppendKeyAsName(aStream.scratch(), names);
    const size_t nameLength = names.size() - nameStart - nameOffset;
    NS_ENSURE_TRUE(names.size() - nameStart <= nsAString::kMaxLength, NS_ERROR_OUT_OF_MEMORY);
    rv = aStream.readNextToken(&byte);
    NS_ENSURE_SUCCESS(rv, rv);
    if (byte != ':') NS_ENSURE_SUCCESS(NS_ERROR_FAILURE, NS_ERROR_FAILURE);
    nsIVariant* value = nullptr;
    rv = parseVariant(aStream, &value);
    NS_ENSURE_SUCCESS(rv, rv);
    members.push_back({uint32_t(nameOffset), uint32_t(nameLength), value});
  }
  RefPtr<nsHashPropertyBag> bag;
  // The bag adopts the members' references, also when it fails.
  rv = nsHashPropertyBag::CreateWithMembers(names.data() + nameStart, members.data() + memberStart,
                                            members.size() - memberStart, getter_AddRefs(bag), aStream.arena());
  members.resize(memberStart);
  names.resize(nameStart);
  NS_ENSURE_SUCCESS(rv, rv);
  return MakeValue(aStream.arena(), aResult, [&](nsVariantData& aData) {
    nsIPropertyBag* held = static_cast<nsIWritablePropertyBag*>(bag.forget().take());
    aData.AdoptInterface(nsIDataType::VTYPE_INTERFACE_IS, held, NS_GET_IID(nsIPropertyBag));
  });
}

nsresult parseVariant(Stream& aStream, nsIVariant** aResult) {
  char byte = 0;
  nsresult rv = aStream.readNextTokenWithoutConsume(&byte);
  NS_ENSURE_SUCCESS(rv, rv);
  switch (byte) {
    case '"':
      rv = parseString(aStream, aResult);
      break;
    case '+':
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      rv = parseNumber(aStream, aResult);
      break;
    case '[':
      rv = parseArray(aStream, aResult);
      break;
    case '{':
      rv = parseObject(aStream, aResult);
      break;
    case 't':
    case 'f':
      rv = parseBool(aStream, aResult);
      break;
    case 'n':
      rv = parseNull(aStream, aResult);
      break;
    default:
      return NS_ERROR_FAILURE;
  }
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// One value from the chosen input into *aResult, untouched on failure.
nsresult parseFromStream(Stream& aStream, nsIVariant** aResult) {
  nsCOMPtr<nsIVariant> value;
  nsresult rv = parseVariant(aStream, getter_AddRefs(value));
  NS_ENSURE_SUCCESS(rv, rv);
  value.forget(aResult);
  return NS_OK;
}

nsresult parseFromStream(nsIInputStream* aStream, nsIVariant** aResult) {
  NS_ENSURE_TRUE(aStream, NS_ERROR_INVALID_ARG);
  NS_ENSURE_ARG_POINTER(aResult);
  nsresult rv;
  nsCOMPtr<nsIInputStream> input = aStream;
  if (!NS_InputStreamIsBuffered(aStream)) {
    nsCOMPtr<nsIBufferedInputStream> buffered = do_CreateInstance(NS_BUFFEREDINPUTSTREAM_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = buffered->Init(aStream, kReadBufferSize);
    NS_ENSURE_SUCCESS(rv, rv);
    input = buffered;
  }
  Stream stream(input);
  // The inner call has logged the failure for this level.
  return parseFromStream(stream, aResult);
}

// Reads the text in place: it is this call's alone, and a string stream over a copy of it would
// hand out the same bytes one call at a time.
nsresult parseFromString(const nsACString& aJson, nsIVariant** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  const char* begin = aJson.BeginReading();
  Stream stream(begin, begin + aJson.Length());
  nsresult rv = parseFromStream(stream, aResult);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

}  // namespace JsonUtils
