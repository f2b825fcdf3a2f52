// The platform's string classes: nsAString (UTF-16) and nsACString (8-bit) with their owning,
// dependent and converting forms.
//
// One representation serves every class: a pointer, a length, a capacity and flags. An owning
// string keeps a NUL-terminated heap buffer; a dependent string points at the caller's characters
// and takes owned storage the first time it is changed or resized, so writing through one never
// touches the caller's buffer. Strings are not thread-safe; a string is used by one thread at a
// time, and crosses threads by copy.
#ifndef nsStringAPI_h
#define nsStringAPI_h

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "nscore.h"

template <typename CharT>
class nsTAString_external {
 public:
  typedef CharT char_type;
  typedef uint32_t size_type;
  typedef uint32_t index_type;
  typedef nsTAString_external<CharT> self_type;

  // Longest string any of these classes holds; growth beyond it fails.
  static constexpr uint32_t kMaxLength = 0x7FFFFFF0u;
  static constexpr uint32_t npos = UINT32_MAX;

  nsTAString_external(const nsTAString_external&) = delete;
  nsTAString_external& operator=(const nsTAString_external& aOther) {
    Assign(aOther);
    return *this;
  }
  ~nsTAString_external() { Release(); }

  // Reading. The range is valid until the string is next changed.
  const CharT* BeginReading() const { return mData; }
  const CharT* EndReading() const { return mData + mLength; }
  uint32_t BeginReading(const CharT** aBegin, const CharT** aEnd = nullptr) const {
    *aBegin = mData;
    if (aEnd) *aEnd = mData + mLength;
    return mLength;
  }
  const CharT* Data() const { return mData; }
  // NUL-terminated characters; a dependent substring is copied into owned storage first.
  const CharT* get() const {
    if (!(mFlags & F_TERMINATED)) const_cast<self_type*>(this)->MakeOwned(mLength);
    return mData;
  }
  uint32_t Length() const { return mLength; }
  bool IsEmpty() const { return mLength == 0; }
  CharT CharAt(uint32_t aIndex) const { return mData[aIndex]; }
  CharT operator[](uint32_t aIndex) const { return mData[aIndex]; }
  CharT First() const { return mData[0]; }
  CharT Last() const { return mData[mLength - 1]; }

  // Writing. Contiguous, owned storage of Length() characters plus a terminator.
  CharT* BeginWriting() {
    MakeOwned(mLength);
    return mData;
  }
  CharT* EndWriting() { return BeginWriting() + mLength; }
  // Resizes to aNewSize first when it is not npos; answers the length, 0 with null pointers when
  // the size cannot be had.
  uint32_t BeginWriting(CharT** aBegin, CharT** aEnd = nullptr, uint32_t aNewSize = npos);

  // Answers false, and leaves the string unchanged, when aLength exceeds kMaxLength. New
  // characters are not initialised.
  bool SetLength(uint32_t aLength);
  bool SetCapacity(uint32_t aCapacity);
  // Characters the string holds without growing (0 while it owns no buffer); growing past it
  // takes at least half as much again, so writers that fill the whole room stay linear.
  uint32_t Capacity() const { return (mFlags & F_OWNED) ? mCapacity : 0; }
  // Replaces this string with aOther's characters, taking aOther's buffer without a copy when
  // it owns one; aOther is left empty.
  void Take(self_type& aOther) {
    MoveFrom(aOther);
    aOther.Truncate();
  }
  void Truncate(uint32_t aNewLength = 0) {
    if (aNewLength < mLength) SetLength(aNewLength);
  }
  void SetIsVoid(bool aVoid) {
    if (aVoid) {
      Truncate();
      mFlags |= F_VOIDED;
    } else {
      mFlags &= ~F_VOIDED;
    }
  }
  bool IsVoid() const { return (mFlags & F_VOIDED) != 0; }

  void Assign(const self_type& aOther);
  void Assign(const CharT* aData, uint32_t aLength = npos);
  void Assign(CharT aChar) { Assign(&aChar, 1); }
  void Assign(std::basic_string_view<CharT> aView) { Assign(aView.data(), uint32_t(aView.size())); }
  // ASCII text; for nsAString each byte is widened.
  void AssignLiteral(const char* aLiteral) {
    Truncate();
    AppendLiteral(aLiteral);
  }
  void AssignASCII(const char* aData, uint32_t aLength = npos) {
    Truncate();
    AppendASCII(aData, aLength);
  }

  void Replace(uint32_t aCutStart, uint32_t aCutLength, const CharT* aData, uint32_t aLength = npos);
  void Replace(uint32_t aCutStart, uint32_t aCutLength, const self_type& aOther) {
    if (&aOther == this) {
      self_type copy(aOther.mData, aOther.mLength, F_NONE);
      copy.MakeOwned(copy.mLength);
      Replace(aCutStart, aCutLength, copy.mData, copy.mLength);
    } else {
      Replace(aCutStart, aCutLength, aOther.mData, aOther.mLength);
    }
  }
  void Append(const CharT* aData, uint32_t aLength = npos) { Replace(mLength, 0, aData, aLength); }
  void Append(const self_type& aOther) { Replace(mLength, 0, aOther); }
  void Append(CharT aChar) { Replace(mLength, 0, &aChar, 1); }
  void Append(std::basic_string_view<CharT> aView) { Append(aView.data(), uint32_t(aView.size())); }
  void AppendLiteral(const char* aLiteral) { AppendASCII(aLiteral); }
  void AppendASCII(const char* aData, uint32_t aLength = npos);
  void AppendInt(int32_t aValue, int32_t aRadix = 10) { AppendInt64(aValue, aRadix); }
  void AppendInt(uint32_t aValue, int32_t aRadix = 10) { AppendInt64(int64_t(aValue), aRadix); }
  void AppendInt(int64_t aValue, int32_t aRadix = 10) { AppendInt64(aValue, aRadix); }
  void AppendInt(uint64_t aValue, int32_t aRadix = 10);
  void Insert(const CharT* aData, uint32_t aPos, uint32_t aLength = npos) {
    Replace(aPos, 0, aData, aLength);
  }
  void Insert(const self_type& aOther, uint32_t aPos) { Replace(aPos, 0, aOther); }
  void Insert(CharT aChar, uint32_t aPos) { Replace(aPos, 0, &aChar, 1); }
  void Cut(uint32_t aCutStart, uint32_t aCutLength) { Replace(aCutStart, aCutLength, nullptr, 0); }

  self_type& operator=(const CharT* aData) {
    Assign(aData);
    return *this;
  }
  self_type& operator=(CharT aChar) {
    Assign(aChar);
    return *this;
  }
  self_type& operator+=(const self_type& aOther) {
    Append(aOther);
    return *this;
  }
  self_type& operator+=(const CharT* aData) {
    Append(aData);
    return *this;
  }
  self_type& operator+=(CharT aChar) {
    Append(aChar);
    return *this;
  }

  // Comparison (code-unit order).
  bool Equals(const self_type& aOther) const {
    return mLength == aOther.mLength &&
           (mLength == 0 || std::memcmp(mData, aOther.mData, mLength * sizeof(CharT)) == 0);
  }
  bool Equals(const CharT* aOther) const;
  bool EqualsLiteral(const char* aLiteral) const { return EqualsASCII(aLiteral); }
  bool EqualsASCII(const char* aData, uint32_t aLength = npos) const;
  // ASCII-only case folding of this string against a lower-case literal.
  bool LowerCaseEqualsLiteral(const char* aLiteral) const;
  int32_t Compare(const self_type& aOther) const;

  // Searching; each answers the index or -1.
  int32_t Find(const self_type& aPattern, uint32_t aOffset = 0) const;
  int32_t Find(const char* aASCIIPattern, uint32_t aOffset = 0) const;
  int32_t RFind(const self_type& aPattern) const;
  int32_t RFind(const char* aASCIIPattern) const;
  int32_t FindChar(CharT aChar, uint32_t aOffset = 0) const;
  int32_t RFindChar(CharT aChar) const;

  // Decimal (or aRadix 16) integer of the whole string; *aErrorCode gets NS_ERROR_ILLEGAL_VALUE
  // for anything else, including overflow.
  int32_t ToInteger(nsresult* aErrorCode, uint32_t aRadix = 10) const;
  int64_t ToInteger64(nsresult* aErrorCode, uint32_t aRadix = 10) const;

  // Removes leading and trailing characters of aSet (ASCII).
  void Trim(const char* aSet, bool aLeading = true, bool aTrailing = true);
  void StripChars(const char* aSet);
  void StripWhitespace() { StripChars(" \t\r\n"); }
  void ReplaceChar(CharT aOld, CharT aNew);
  void ToLowerCaseASCII();

  std::basic_string_view<CharT> View() const { return std::basic_string_view<CharT>(mData, mLength); }

 protected:
  enum : uint32_t {
    F_NONE = 0,
    F_OWNED = 1 << 0,       // mData is our heap buffer of mCapacity + 1 characters
    F_TERMINATED = 1 << 1,  // mData[mLength] is 0
    F_VOIDED = 1 << 2,
  };

  nsTAString_external() : mData(EmptyBuffer()), mLength(0), mCapacity(0), mFlags(F_TERMINATED) {}
  nsTAString_external(const CharT* aData, uint32_t aLength, uint32_t aFlags)
      : mData(const_cast<CharT*>(aData)), mLength(aLength), mCapacity(0), mFlags(aFlags) {}

  // Points this string at caller storage, dropping what it owned.
  void Rebind(const CharT* aData, uint32_t aLength, bool aTerminated) {
    Release();
    if (!aData) return;  // a null pointer reads as the empty string, never as a null buffer
    mData = const_cast<CharT*>(aData);
    mLength = aLength;
    mCapacity = 0;
    mFlags = aTerminated ? F_TERMINATED : F_NONE;
  }
  void MoveFrom(nsTAString_external& aOther) {
    if (&aOther == this) return;  // releasing first would free the buffer being moved
    if (aOther.mFlags & F_OWNED) {
      Release();
      mData = aOther.mData;
      mLength = aOther.mLength;
      mCapacity = aOther.mCapacity;
      mFlags = aOther.mFlags;
      aOther.mData = EmptyBuffer();
      aOther.mLength = 0;
      aOther.mCapacity = 0;
      aOther.mFlags = F_TERMINATED;
    } else {
      Assign(aOther);
    }
  }

  static uint32_t StrLen(const CharT* aData) { return StrLenOf(aData); }

 public:
  static uint32_t StrLenOf(const CharT* aData) {
    uint32_t n = 0;
    if (aData)
      while (aData[n]) ++n;
    return n;
  }

 private:
  static CharT* EmptyBuffer() {
    static CharT sEmpty[1] = {0};
    return sEmpty;
  }
  void Release();
  // Ensures owned, terminated storage for at least aCapacity characters, keeping the first
  // min(mLength, aCapacity) characters. Answers false when aCapacity exceeds kMaxLength.
  bool MakeOwned(uint32_t aCapacity);
  void AppendInt64(int64_t aValue, int32_t aRadix);

  CharT* mData;
  uint32_t mLength;
  uint32_t mCapacity;
  uint32_t mFlags;
};

extern template class nsTAString_external<char16_t>;
extern template class nsTAString_external<char>;

typedef nsTAString_external<char16_t> nsAString;
typedef nsTAString_external<char> nsACString;
typedef nsAString nsAString_external;
typedef nsACString nsACString_external;

// An owning string.
template <typename CharT>
class nsTString_external : public nsTAString_external<CharT> {
  typedef nsTAString_external<CharT> base;

 public:
  nsTString_external() = default;
  nsTString_external(const nsTString_external& aOther) : base() { this->Assign(aOther); }
  nsTString_external(nsTString_external&& aOther) noexcept : base() { this->MoveFrom(aOther); }
  nsTString_external(const base& aOther) : base() { this->Assign(aOther); }
  explicit nsTString_external(const CharT* aData, uint32_t aLength = base::npos) : base() {
    this->Assign(aData, aLength);
  }
  explicit nsTString_external(std::basic_string_view<CharT> aView) : base() { this->Assign(aView); }
  nsTString_external& operator=(const nsTString_external& aOther) {
    this->Assign(aOther);
    return *this;
  }
  nsTString_external& operator=(nsTString_external&& aOther) noexcept {
    this->MoveFrom(aOther);
    return *this;
  }
  nsTString_external& operator=(const base& aOther) {
    this->Assign(aOther);
    return *this;
  }
  nsTString_external& operator=(const CharT* aData) {
    this->Assign(aData);
    return *this;
  }
  nsTString_external& operator=(CharT aChar) {
    this->Assign(aChar);
    return *this;
  }
};

typedef nsTString_external<char16_t> nsString_external;
typedef nsTString_external<char> nsCString_external;

// A string over the caller's characters, valid while they are; resizing or writing takes owned
// storage first. With an explicit length the characters need not be NUL-terminated.
template <typename CharT>
class nsTDependentString_external : public nsTString_external<CharT> {
  typedef nsTAString_external<CharT> base;

 public:
  nsTDependentString_external() = default;
  explicit nsTDependentString_external(const CharT* aData) { Rebind(aData); }
  nsTDependentString_external(const CharT* aData, uint32_t aLength) { Rebind(aData, aLength); }
  nsTDependentString_external(const CharT* aStart, const CharT* aEnd) {
    Rebind(aStart, uint32_t(aEnd - aStart));
  }
  nsTDependentString_external(const nsTDependentString_external& aOther)
      : nsTString_external<CharT>() {
    Rebind(aOther.BeginReading(), aOther.Length());
  }

  void Rebind(const CharT* aData) { base::Rebind(aData, base::StrLen(aData), true); }
  void Rebind(const CharT* aData, uint32_t aLength) {
    // The characters after aLength are not ours to read, so the terminator is not assumed.
    base::Rebind(aData, aLength, false);
  }
  using nsTString_external<CharT>::operator=;
};

typedef nsTDependentString_external<char16_t> nsDependentString_external;
typedef nsTDependentString_external<char> nsDependentCString_external;

// The names callers use.
typedef nsString_external nsString;
typedef nsCString_external nsCString;
typedef nsDependentString_external nsDependentString;
typedef nsDependentCString_external nsDependentCString;
typedef nsString_external nsAutoString;
typedef nsCString_external nsAutoCString;
typedef nsDependentString_external nsDependentSubstring;
typedef nsDependentCString_external nsDependentCSubstring;

// ---- Conversions ------------------------------------------------------------------------------
// UTF-16 to UTF-8: a lone surrogate becomes U+FFFD. UTF-8 to UTF-16: every ill-formed sequence
// (overlong, surrogate code point, beyond U+10FFFF, truncated) becomes one U+FFFD per maximal
// invalid subpart. Both append to their target.
void NS_AppendUTF16AsUTF8(const char16_t* aSource, uint32_t aLength, nsACString& aDest);
void NS_AppendUTF8AsUTF16(const char* aSource, uint32_t aLength, nsAString& aDest);
// The same conversion into aDest, which has room for aLength units (never more are needed);
// answers the units written.
uint32_t NS_ConvertUTF8toUTF16Buffer(const char* aSource, uint32_t aLength, char16_t* aDest);

class NS_ConvertUTF16toUTF8 : public nsCString_external {
 public:
  explicit NS_ConvertUTF16toUTF8(const nsAString& aSource) {
    NS_AppendUTF16AsUTF8(aSource.BeginReading(), aSource.Length(), *this);
  }
  explicit NS_ConvertUTF16toUTF8(const char16_t* aSource, uint32_t aLength = npos) {
    if (aLength == npos) aLength = nsTAString_external<char16_t>::StrLenOf(aSource);
    NS_AppendUTF16AsUTF8(aSource, aLength, *this);
  }
};

class NS_ConvertUTF8toUTF16 : public nsString_external {
 public:
  explicit NS_ConvertUTF8toUTF16(const nsACString& aSource) {
    NS_AppendUTF8AsUTF16(aSource.BeginReading(), aSource.Length(), *this);
  }
  explicit NS_ConvertUTF8toUTF16(const char* aSource, uint32_t aLength = npos) {
    if (aLength == npos) aLength = aSource ? uint32_t(std::strlen(aSource)) : 0;
    NS_AppendUTF8AsUTF16(aSource, aLength, *this);
  }
};

// ASCII widening; bytes above 0x7F widen to their Latin-1 code points.
class NS_ConvertASCIItoUTF16 : public nsString_external {
 public:
  explicit NS_ConvertASCIItoUTF16(const nsACString& aSource) {
    AppendASCII(aSource.BeginReading(), aSource.Length());
  }
  explicit NS_ConvertASCIItoUTF16(const char* aSource, uint32_t aLength = npos) {
    AppendASCII(aSource, aLength);
  }
};

// Keeps the low byte of each code unit.
class NS_LossyConvertUTF16toASCII : public nsCString_external {
 public:
  explicit NS_LossyConvertUTF16toASCII(const nsAString& aSource);
  explicit NS_LossyConvertUTF16toASCII(const char16_t* aSource, uint32_t aLength = npos);
};

typedef NS_ConvertASCIItoUTF16 NS_ConvertASCIItoUCS2;

inline void CopyUTF16toUTF8Platform(const nsAString& aSource, nsACString& aDest) {
  aDest.Truncate();
  NS_AppendUTF16AsUTF8(aSource.BeginReading(), aSource.Length(), aDest);
}
inline void CopyUTF8toUTF16Platform(const nsACString& aSource, nsAString& aDest) {
  aDest.Truncate();
  NS_AppendUTF8AsUTF16(aSource.BeginReading(), aSource.Length(), aDest);
}

// New NUL-terminated copies allocated with NS_Alloc, for out-parameters of type char* / char16_t*.
char* ToNewCString(const nsACString& aSource);
char* ToNewUTF8String(const nsAString& aSource);
char16_t* ToNewUnicode(const nsAString& aSource);

// ---- Literals and free functions --------------------------------------------------------------

#define NS_LITERAL_STRING(s) \
  static_cast<const nsAString&>(nsDependentString_external(u"" s, uint32_t(sizeof(u"" s) / 2 - 1)))
#define NS_LITERAL_CSTRING(s) \
  static_cast<const nsACString&>(nsDependentCString_external("" s, uint32_t(sizeof(s) - 1)))
#define NS_NAMED_LITERAL_STRING(name, s) \
  const nsDependentString_external name(u"" s, uint32_t(sizeof(u"" s) / 2 - 1))
#define NS_NAMED_LITERAL_CSTRING(name, s) \
  const nsDependentCString_external name("" s, uint32_t(sizeof(s) - 1))

const nsAString& EmptyString();
const nsACString& EmptyCString();

template <typename CharT>
inline bool operator==(const nsTAString_external<CharT>& aLhs, const nsTAString_external<CharT>& aRhs) {
  return aLhs.Equals(aRhs);
}
template <typename CharT>
inline bool operator!=(const nsTAString_external<CharT>& aLhs, const nsTAString_external<CharT>& aRhs) {
  return !aLhs.Equals(aRhs);
}
template <typename CharT>
inline bool operator==(const nsTAString_external<CharT>& aLhs, const CharT* aRhs) {
  return aLhs.Equals(aRhs);
}
template <typename CharT>
inline bool operator!=(const nsTAString_external<CharT>& aLhs, const CharT* aRhs) {
  return !aLhs.Equals(aRhs);
}
template <typename CharT>
inline bool operator<(const nsTAString_external<CharT>& aLhs, const nsTAString_external<CharT>& aRhs) {
  return aLhs.Compare(aRhs) < 0;
}

// A dependent view of part of a string (clamped to its bounds).
inline nsDependentString_external Substring(const nsAString& aStr, uint32_t aStart,
                                            uint32_t aLength = UINT32_MAX) {
  if (aStart > aStr.Length()) aStart = aStr.Length();
  if (aLength > aStr.Length() - aStart) aLength = aStr.Length() - aStart;
  return nsDependentString_external(aStr.BeginReading() + aStart, aLength);
}
inline nsDependentCString_external Substring(const nsACString& aStr, uint32_t aStart,
                                             uint32_t aLength = UINT32_MAX) {
  if (aStart > aStr.Length()) aStart = aStr.Length();
  if (aLength > aStr.Length() - aStart) aLength = aStr.Length() - aStart;
  return nsDependentCString_external(aStr.BeginReading() + aStart, aLength);
}
template <typename CharT>
inline nsTDependentString_external<CharT> StringHead(const nsTAString_external<CharT>& aStr,
                                                     uint32_t aCount) {
  return Substring(aStr, 0, aCount);
}
template <typename CharT>
inline nsTDependentString_external<CharT> StringTail(const nsTAString_external<CharT>& aStr,
                                                     uint32_t aCount) {
  if (aCount > aStr.Length()) aCount = aStr.Length();
  return Substring(aStr, aStr.Length() - aCount, aCount);
}
template <typename CharT>
inline bool StringBeginsWith(const nsTAString_external<CharT>& aStr,
                             const nsTAString_external<CharT>& aPrefix) {
  return aPrefix.Length() <= aStr.Length() &&
         std::memcmp(aStr.BeginReading(), aPrefix.BeginReading(), aPrefix.Length() * sizeof(CharT)) == 0;
}
template <typename CharT>
inline bool StringEndsWith(const nsTAString_external<CharT>& aStr,
                           const nsTAString_external<CharT>& aSuffix) {
  return aSuffix.Length() <= aStr.Length() &&
         std::memcmp(aStr.EndReading() - aSuffix.Length(), aSuffix.BeginReading(),
                     aSuffix.Length() * sizeof(CharT)) == 0;
}

// The platform string hash (FNV-1a over the code units).
template <typename CharT>
inline uint32_t HashString(const nsTAString_external<CharT>& aStr) {
  uint32_t h = 2166136261u;
  for (const CharT* p = aStr.BeginReading(); p != aStr.EndReading(); ++p) {
    h ^= uint32_t(std::make_unsigned_t<CharT>(*p));
    h *= 16777619u;
  }
  return h;
}

namespace std {
template <>
struct hash<nsString_external> {
  size_t operator()(const nsString_external& aStr) const { return HashString(aStr); }
};
template <>
struct hash<nsCString_external> {
  size_t operator()(const nsCString_external& aStr) const { return HashString(aStr); }
};
}  // namespace std

#endif
