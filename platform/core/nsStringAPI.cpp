// The string classes' storage management, searching and UTF-8/UTF-16 conversion.
#include "nsStringAPI.h"

#include <algorithm>
#include <climits>

#include "nsMemory.h"

template <typename CharT>
void nsTAString_external<CharT>::Release() {
  if (mFlags & F_OWNED) NS_Free(mData);
  mData = EmptyBuffer();
  mLength = 0;
  mCapacity = 0;
  mFlags = F_TERMINATED | (mFlags & F_VOIDED);
}

template <typename CharT>
bool nsTAString_external<CharT>::MakeOwned(uint32_t aCapacity) {
  if (aCapacity > kMaxLength) return false;
  if ((mFlags & F_OWNED) && aCapacity <= mCapacity) return true;
  uint32_t newCap = aCapacity;
  if (mFlags & F_OWNED) {
    // Geometric growth keeps repeated appends linear.
    uint64_t grown = uint64_t(mCapacity) + mCapacity / 2 + 8;
    if (grown > newCap) newCap = uint32_t(std::min<uint64_t>(grown, kMaxLength));
  }
  uint32_t keep = std::min(mLength, aCapacity);
  CharT* buf;
  if (mFlags & F_OWNED) {
    // Growing our own buffer keeps every character (aCapacity > mCapacity >= mLength): realloc
    // can extend it in place, and large blocks are remapped rather than copied, so a string that
    // grows to hundreds of megabytes costs the same per character as a short one.
    buf = static_cast<CharT*>(NS_Realloc(mData, (size_t(newCap) + 1) * sizeof(CharT)));
    mFlags &= ~F_OWNED;  // the old block is gone: not to be freed below
  } else {
    buf = static_cast<CharT*>(NS_Alloc((size_t(newCap) + 1) * sizeof(CharT)));
    if (keep) std::memcpy(buf, mData, keep * sizeof(CharT));
  }
  buf[keep] = 0;
  uint32_t voided = mFlags & F_VOIDED;
  if (mFlags & F_OWNED) NS_Free(mData);
  mData = buf;
  mLength = keep;
  mCapacity = newCap;
  mFlags = F_OWNED | F_TERMINATED | voided;
  return true;
}

template <typename CharT>
bool nsTAString_external<CharT>::SetLength(uint32_t aLength) {
  if (aLength > kMaxLength) return false;
  if (!MakeOwned(std::max(aLength, mLength))) return false;
  mLength = aLength;
  mData[mLength] = 0;
  mFlags &= ~F_VOIDED;
  return true;
}

template <typename CharT>
bool nsTAString_external<CharT>::SetCapacity(uint32_t aCapacity) {
  if (aCapacity < mLength) aCapacity = mLength;
  return MakeOwned(aCapacity);
}

template <typename CharT>
uint32_t nsTAString_external<CharT>::BeginWriting(CharT** aBegin, CharT** aEnd, uint32_t aNewSize) {
  if (aNewSize != npos && !SetLength(aNewSize)) {
    *aBegin = nullptr;
    if (aEnd) *aEnd = nullptr;
    return 0;
  }
  MakeOwned(mLength);
  *aBegin = mData;
  if (aEnd) *aEnd = mData + mLength;
  return mLength;
}

template <typename CharT>
void nsTAString_external<CharT>::Assign(const self_type& aOther) {
  if (&aOther == this) return;
  Assign(aOther.mData, aOther.mLength);
  if (aOther.IsVoid()) mFlags |= F_VOIDED;
}

template <typename CharT>
void nsTAString_external<CharT>::Assign(const CharT* aData, uint32_t aLength) {
  if (aLength == npos) aLength = StrLen(aData);
  // The source may live inside our own buffer: copy before releasing it.
  if (aData >= mData && aData < mData + mLength + 1 && aLength) {
    self_type tmp(aData, aLength, F_NONE);
    tmp.MakeOwned(aLength);
    Release();
    mData = tmp.mData;
    mLength = tmp.mLength;
    mCapacity = tmp.mCapacity;
    mFlags = tmp.mFlags;
    tmp.mData = EmptyBuffer();
    tmp.mFlags = F_TERMINATED;
    tmp.mLength = tmp.mCapacity = 0;
    return;
  }
  mFlags &= ~F_VOIDED;
  if (!(mFlags & F_OWNED) || aLength > mCapacity) {
    Release();
    if (!MakeOwned(aLength)) return;
  }
  if (aLength) std::memcpy(mData, aData, aLength * sizeof(CharT));
  mLength = aLength;
  mData[mLength] = 0;
}

template <typename CharT>
void nsTAString_external<CharT>::Replace(uint32_t aCutStart, uint32_t aCutLength,
                                         const CharT* aData, uint32_t aLength) {
  if (aLength == npos) aLength = StrLen(aData);
  if (aCutStart > mLength) aCutStart = mLength;
  if (aCutLength > mLength - aCutStart) aCutLength = mLength - aCutStart;
  uint64_t newLen = uint64_t(mLength) - aCutLength + aLength;
  if (newLen > kMaxLength) return;
  // Keep a copy when the inserted characters alias our buffer, which growth may move.
  nsTString_external<CharT> aliasCopy;
  if (aLength && aData >= mData && aData <= mData + mLength) {
    aliasCopy.Assign(aData, aLength);
    aData = aliasCopy.BeginReading();
  }
  uint32_t oldLen = mLength;
  if (!MakeOwned(std::max<uint32_t>(uint32_t(newLen), oldLen))) return;
  uint32_t tail = oldLen - aCutStart - aCutLength;
  if (tail)
    std::memmove(mData + aCutStart + aLength, mData + aCutStart + aCutLength, tail * sizeof(CharT));
  if (aLength) std::memcpy(mData + aCutStart, aData, aLength * sizeof(CharT));
  mLength = uint32_t(newLen);
  mData[mLength] = 0;
  mFlags &= ~F_VOIDED;
}

template <typename CharT>
void nsTAString_external<CharT>::AppendASCII(const char* aData, uint32_t aLength) {
  if (!aData) return;
  if (aLength == npos) aLength = uint32_t(std::strlen(aData));
  if constexpr (sizeof(CharT) == 1) {
    Append(aData, aLength);
  } else {
    uint32_t old = mLength;
    if (!SetLength(old + aLength)) return;
    for (uint32_t i = 0; i < aLength; ++i) mData[old + i] = CharT(static_cast<unsigned char>(aData[i]));
  }
}

template <typename CharT>
void nsTAString_external<CharT>::AppendInt64(int64_t aValue, int32_t aRadix) {
  if (aValue < 0 && aRadix == 10) {
    Append(CharT('-'));
    AppendInt(uint64_t(0) - uint64_t(aValue), aRadix);
    return;
  }
  AppendInt(uint64_t(aValue), aRadix);
}

template <typename CharT>
void nsTAString_external<CharT>::AppendInt(uint64_t aValue, int32_t aRadix) {
  if (aRadix != 8 && aRadix != 16) aRadix = 10;
  char buf[24];
  int pos = sizeof(buf);
  do {
    int d = int(aValue % uint64_t(aRadix));
    buf[--pos] = char(d < 10 ? '0' + d : 'a' + d - 10);
    aValue /= uint64_t(aRadix);
  } while (aValue);
  AppendASCII(buf + pos, uint32_t(sizeof(buf) - pos));
}

template <typename CharT>
bool nsTAString_external<CharT>::Equals(const CharT* aOther) const {
  uint32_t n = StrLen(aOther);
  return n == mLength && (n == 0 || std::memcmp(mData, aOther, n * sizeof(CharT)) == 0);
}

template <typename CharT>
bool nsTAString_external<CharT>::EqualsASCII(const char* aData, uint32_t aLength) const {
  if (!aData) return mLength == 0;
  if (aLength == npos) aLength = uint32_t(std::strlen(aData));
  if (aLength != mLength) return false;
  for (uint32_t i = 0; i < aLength; ++i)
    if (mData[i] != CharT(static_cast<unsigned char>(aData[i]))) return false;
  return true;
}

template <typename CharT>
bool nsTAString_external<CharT>::LowerCaseEqualsLiteral(const char* aLiteral) const {
  uint32_t n = uint32_t(std::strlen(aLiteral));
  if (n != mLength) return false;
  for (uint32_t i = 0; i < n; ++i) {
    CharT c = mData[i];
    if (c >= 'A' && c <= 'Z') c = CharT(c + ('a' - 'A'));
    if (c != CharT(static_cast<unsigned char>(aLiteral[i]))) return false;
  }
  return true;
}

template <typename CharT>
int32_t nsTAString_external<CharT>::Compare(const self_type& aOther) const {
  uint32_t n = std::min(mLength, aOther.mLength);
  for (uint32_t i = 0; i < n; ++i) {
    auto a = std::make_unsigned_t<CharT>(mData[i]);
    auto b = std::make_unsigned_t<CharT>(aOther.mData[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (mLength == aOther.mLength) return 0;
  return mLength < aOther.mLength ? -1 : 1;
}

template <typename CharT>
int32_t nsTAString_external<CharT>::Find(const self_type& aPattern, uint32_t aOffset) const {
  if (aOffset > mLength) return -1;
  auto pos = View().find(aPattern.View(), aOffset);
  return pos == std::basic_string_view<CharT>::npos ? -1 : int32_t(pos);
}

template <typename CharT>
int32_t nsTAString_external<CharT>::Find(const char* aASCIIPattern, uint32_t aOffset) const {
  nsTString_external<CharT> pattern;
  pattern.AppendASCII(aASCIIPattern);
  return Find(pattern, aOffset);
}

template <typename CharT>
int32_t nsTAString_external<CharT>::RFind(const self_type& aPattern) const {
  auto pos = View().rfind(aPattern.View());
  return pos == std::basic_string_view<CharT>::npos ? -1 : int32_t(pos);
}

template <typename CharT>
int32_t nsTAString_external<CharT>::RFind(const char* aASCIIPattern) const {
  nsTString_external<CharT> pattern;
  pattern.AppendASCII(aASCIIPattern);
  return RFind(pattern);
}

template <typename CharT>
int32_t nsTAString_external<CharT>::FindChar(CharT aChar, uint32_t aOffset) const {
  for (uint32_t i = aOffset; i < mLength; ++i)
    if (mData[i] == aChar) return int32_t(i);
  return -1;
}

template <typename CharT>
int32_t nsTAString_external<CharT>::RFindChar(CharT aChar) const {
  for (uint32_t i = mLength; i > 0; --i)
    if (mData[i - 1] == aChar) return int32_t(i - 1);
  return -1;
}

template <typename CharT>
int64_t nsTAString_external<CharT>::ToInteger64(nsresult* aErrorCode, uint32_t aRadix) const {
  nsresult dummy;
  nsresult& rv = aErrorCode ? *aErrorCode : dummy;
  rv = NS_ERROR_ILLEGAL_VALUE;
  if (aRadix != 10 && aRadix != 16) return 0;
  uint32_t i = 0;
  bool negative = false;
  if (i < mLength && (mData[i] == '-' || mData[i] == '+')) negative = mData[i++] == '-';
  if (i == mLength) return 0;
  uint64_t value = 0;
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; i < mLength; ++i) {
    CharT c = mData[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (aRadix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (aRadix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    if (value > (limit - uint64_t(d)) / aRadix) return 0;
    value = value * aRadix + uint64_t(d);
  }
  rv = NS_OK;
  return negative ? int64_t(0 - value) : int64_t(value);
}

template <typename CharT>
int32_t nsTAString_external<CharT>::ToInteger(nsresult* aErrorCode, uint32_t aRadix) const {
  nsresult rv;
  int64_t v = ToInteger64(&rv, aRadix);
  if (NS_SUCCEEDED(rv) && (v < INT32_MIN || v > INT32_MAX)) rv = NS_ERROR_ILLEGAL_VALUE;
  if (aErrorCode) *aErrorCode = rv;
  return NS_SUCCEEDED(rv) ? int32_t(v) : 0;
}

template <typename CharT>
void nsTAString_external<CharT>::Trim(const char* aSet, bool aLeading, bool aTrailing) {
  auto inSet = [aSet](CharT c) { return c < 128 && c >= 0 && std::strchr(aSet, char(c)) && c != 0; };
  uint32_t start = 0, end = mLength;
  if (aLeading)
    while (start < end && inSet(mData[start])) ++start;
  if (aTrailing)
    while (end > start && inSet(mData[end - 1])) --end;
  if (start == 0 && end == mLength) return;
  Replace(0, mLength, mData + start, end - start);
}

template <typename CharT>
void nsTAString_external<CharT>::StripChars(const char* aSet) {
  MakeOwned(mLength);
  uint32_t out = 0;
  for (uint32_t i = 0; i < mLength; ++i) {
    CharT c = mData[i];
    bool strip = c > 0 && c < 128 && std::strchr(aSet, char(c));
    if (!strip) mData[out++] = c;
  }
  mLength = out;
  mData[mLength] = 0;
}

template <typename CharT>
void nsTAString_external<CharT>::ReplaceChar(CharT aOld, CharT aNew) {
  MakeOwned(mLength);
  for (uint32_t i = 0; i < mLength; ++i)
    if (mData[i] == aOld) mData[i] = aNew;
}

template <typename CharT>
void nsTAString_external<CharT>::ToLowerCaseASCII() {
  MakeOwned(mLength);
  for (uint32_t i = 0; i < mLength; ++i)
    if (mData[i] >= 'A' && mData[i] <= 'Z') mData[i] = CharT(mData[i] + ('a' - 'A'));
}

template class nsTAString_external<char16_t>;
template class nsTAString_external<char>;

// ---- UTF conversion -------------------------------------------------------------------------

void NS_AppendUTF16AsUTF8(const char16_t* aSource, uint32_t aLength, nsACString& aDest) {
  if (!aLength) return;
  uint32_t old = aDest.Length();
  // Each UTF-16 unit gives at most 3 bytes.
  uint64_t worst = uint64_t(old) + uint64_t(aLength) * 3;
  if (worst > nsACString::kMaxLength || !aDest.SetLength(uint32_t(worst))) return;
  char* out = aDest.BeginWriting() + old;
  char* start = out;
  for (uint32_t i = 0; i < aLength; ++i) {
    // ASCII four units at a time, then one by one up to the next other character.
    while (aLength - i >= 4) {
      uint64_t word;
      std::memcpy(&word, aSource + i, 8);
      if (word & 0xFF80FF80FF80FF80ull) break;
      for (int k = 0; k < 4; ++k) out[k] = char(aSource[i + k]);
      out += 4;
      i += 4;
    }
    while (i < aLength && aSource[i] < 0x80) *out++ = char(aSource[i++]);
    if (i == aLength) break;
    uint32_t c = aSource[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < aLength && aSource[i + 1] >= 0xDC00 &&
        aSource[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(aSource[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      *out++ = char(c);
    } else if (c < 0x800) {
      *out++ = char(0xC0 | (c >> 6));
      *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = char(0xE0 | (c >> 12));
      *out++ = char(0x80 | ((c >> 6) & 0x3F));
      *out++ = char(0x80 | (c & 0x3F));
    } else {
      *out++ = char(0xF0 | (c >> 18));
      *out++ = char(0x80 | ((c >> 12) & 0x3F));
      *out++ = char(0x80 | ((c >> 6) & 0x3F));
      *out++ = char(0x80 | (c & 0x3F));
    }
  }
  aDest.SetLength(old + uint32_t(out - start));
}

void NS_AppendUTF8AsUTF16(const char* aSource, uint32_t aLength, nsAString& aDest) {
  if (!aLength) return;
  uint32_t old = aDest.Length();
  if (uint64_t(old) + aLength > nsAString::kMaxLength || !aDest.SetLength(old + aLength)) return;
  uint32_t written = NS_ConvertUTF8toUTF16Buffer(aSource, aLength, aDest.BeginWriting() + old);
  aDest.SetLength(old + written);
}

uint32_t NS_ConvertUTF8toUTF16Buffer(const char* aSource, uint32_t aLength, char16_t* aDest) {
  char16_t* out = aDest;
  char16_t* start = out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(aSource);
  uint32_t i = 0;
  while (i < aLength) {
    // Markup and most text is ASCII: eight bytes at a time while none has its high bit set.
    while (aLength - i >= 8) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) out[k] = char16_t(s[i + k]);
      out += 8;
      i += 8;
    }
    while (i < aLength && s[i] < 0x80) *out++ = char16_t(s[i++]);
    if (i == aLength) break;
    uint32_t b0 = s[i];
    int need;
    uint32_t cp, lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;  // no surrogate code points
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
    } else {
      *out++ = 0xFFFD;
      ++i;
      continue;
    }
    uint32_t j = i + 1;
    int got = 0;
    bool bad = false;
    while (got < need) {
      if (j >= aLength) {
        bad = true;
        break;
      }
      uint32_t b = s[j];
      uint32_t l = got == 0 ? lo : 0x80, h = got == 0 ? hi : 0xBF;
      if (b < l || b > h) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
      ++j;
      ++got;
    }
    if (bad) {
      // One replacement for the maximal invalid subpart; resume at the offending byte.
      *out++ = 0xFFFD;
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *out++ = char16_t(0xD800 + (cp >> 10));
      *out++ = char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      *out++ = char16_t(cp);
    }
    i = j;
  }
  return uint32_t(out - start);
}

NS_LossyConvertUTF16toASCII::NS_LossyConvertUTF16toASCII(const nsAString& aSource)
    : NS_LossyConvertUTF16toASCII(aSource.BeginReading(), aSource.Length()) {}

NS_LossyConvertUTF16toASCII::NS_LossyConvertUTF16toASCII(const char16_t* aSource, uint32_t aLength) {
  if (aLength == npos) {
    aLength = 0;
    if (aSource)
      while (aSource[aLength]) ++aLength;
  }
  if (!SetLength(aLength)) return;
  char* out = BeginWriting();
  for (uint32_t i = 0; i < aLength; ++i) out[i] = char(aSource[i] & 0xFF);
}

char* ToNewCString(const nsACString& aSource) {
  char* out = static_cast<char*>(NS_Alloc(size_t(aSource.Length()) + 1));
  if (aSource.Length()) std::memcpy(out, aSource.BeginReading(), aSource.Length());
  out[aSource.Length()] = 0;
  return out;
}

char* ToNewUTF8String(const nsAString& aSource) { return ToNewCString(NS_ConvertUTF16toUTF8(aSource)); }

char16_t* ToNewUnicode(const nsAString& aSource) {
  char16_t* out = static_cast<char16_t*>(NS_Alloc((size_t(aSource.Length()) + 1) * sizeof(char16_t)));
  if (aSource.Length()) std::memcpy(out, aSource.BeginReading(), aSource.Length() * sizeof(char16_t));
  out[aSource.Length()] = 0;
  return out;
}

const nsAString& EmptyString() {
  static const nsString_external sEmpty;
  return sEmpty;
}

const nsACString& EmptyCString() {
  static const nsCString_external sEmpty;
  return sEmpty;
}
