// The JSON writer of JsonUtils: variants, bags, arrays and boxed primitives as compact JSON text.
#include <algorithm>
#include <charconv>
#include <type_traits>
#include <cstring>
#include <cmath>
#include <ostream>
#include <vector>

#include "json/nsDateUtil.h"
#include "json/nsJsonUtils.h"
#include "json/nsTStringStream.h"
#include "json/nsVariantsUtils.h"
#include "nsCOMPtr.h"
#include "nsFailureLog.h"
#include "nsHashPropertyBag.h"
#include "nsIArray.h"
#include "nsIProperty.h"
#include "nsISupportsPrimitives.h"
#include "nsMemory.h"
#include "nsVariant.h"

namespace JsonUtils {

namespace {

// The first room of the string overloads' output.
constexpr uint32_t kInitialOutputLength = 1024;
// Significant digits of doubles.
constexpr int kDoublePrecision = 16;

}  // namespace

// One write: the target, the objects being written (outermost first; one met again contains
// itself) and the array and object nesting reached. When the target is the writer's own string
// stream, mBuffer is its buffer, written directly: the stream's per-call checks are for outside
// streams, whose flags and state are the caller's. mText and mName are scratch strings reused
// from one value to the next (neither is held across a nested write).
struct WriteContext {
  explicit WriteContext(std::ostream& aOut, nsTStringOutputStreambuf<nsCString>* aBuffer = nullptr)
      : mOut(aOut), mBuffer(aBuffer) {}
  std::ostream& mOut;
  nsTStringOutputStreambuf<nsCString>* const mBuffer;
  std::vector<nsISupports*> mAncestors;
  // Set once a write to the own buffer fell short (the stream is marked bad too): nothing more is
  // written after it.
  bool mBad = false;
  // Elements of the arrays being written, innermost last, each holding a reference.
  std::vector<nsISupports*> mElements;
  uint32_t mDepth = 0;
  nsCString mText;
  std::string mName;
};

namespace {

// Keeps one object among the ancestors while it is written.
class AncestorScope {
 public:
  explicit AncestorScope(WriteContext& aContext) : mContext(aContext) {}
  AncestorScope(const AncestorScope&) = delete;
  AncestorScope& operator=(const AncestorScope&) = delete;
  ~AncestorScope() {
    if (mEntered) mContext.mAncestors.pop_back();
  }
  nsresult Enter(nsISupports* aObject) {
    nsCOMPtr<nsISupports> identity = do_QueryInterface(aObject);
    return EnterIdentity(identity.get());
  }
  // Enter for an object whose identity pointer the caller knows.
  nsresult EnterIdentity(nsISupports* aIdentity) {
    auto& ancestors = mContext.mAncestors;
    if (std::find(ancestors.begin(), ancestors.end(), aIdentity) != ancestors.end()) return NS_ERROR_FAILURE;
    // Held alive by whoever handed it down, for as long as it is on the list.
    ancestors.push_back(aIdentity);
    mEntered = true;
    return NS_OK;
  }

 private:
  WriteContext& mContext;
  bool mEntered = false;
};

// One level of '[' or '{'; NS_ERROR_FAILURE beyond kMaxDepth, the reader's own bound.
class DepthScope {
 public:
  explicit DepthScope(WriteContext& aContext)
      : mContext(aContext), mResult(++aContext.mDepth > kMaxDepth ? NS_ERROR_FAILURE : NS_OK) {}
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  ~DepthScope() { --mContext.mDepth; }
  nsresult result() const { return mResult; }

 private:
  WriteContext& mContext;
  const nsresult mResult;
};

// A short write to the own buffer marks the stream bad, as the stream's own write would, and
// nothing more is written after it.
void MarkBad(WriteContext& aContext) {
  aContext.mBad = true;
  aContext.mOut.setstate(std::ios_base::badbit);
}

inline void WriteRaw(WriteContext& aContext, const char* aText, size_t aLength) {
  if (!aContext.mBuffer) {
    aContext.mOut.write(aText, std::streamsize(aLength));
    return;
  }
  if (!aContext.mBad && !aContext.mBuffer->Append(aText, aLength)) MarkBad(aContext);
}

inline void WriteRaw(WriteContext& aContext, char aByte) {
  if (!aContext.mBuffer) {
    aContext.mOut.put(aByte);
    return;
  }
  if (!aContext.mBad && !aContext.mBuffer->Append(aByte)) MarkBad(aContext);
}

template <size_t N>
void WriteLiteral(WriteContext& aContext, const char (&aText)[N]) {
  WriteRaw(aContext, aText, N - 1);
}

// Integers through to_chars and an unformatted write: no stream flag, locale or grouping reaches
// them.
template <class T>
void WriteInteger(WriteContext& aContext, T aValue) {
  char text[24];
  const std::to_chars_result converted = std::to_chars(text, text + sizeof(text), aValue);
  WriteRaw(aContext, text, size_t(converted.ptr - text));
}

// The general conversion with 16 significant digits in the C locale (as "%.16g" writes it
// there); NaN and the infinities, which JSON cannot express, as null.
void WriteDouble(WriteContext& aContext, double aValue) {
  if (!std::isfinite(aValue)) {
    WriteLiteral(aContext, "null");
    return;
  }
  char text[32];
  const std::to_chars_result converted =
      std::to_chars(text, text + sizeof(text), aValue, std::chars_format::general, kDoublePrecision);
  // to_chars writes the C locale's form whatever the process locale is: no ',' to mend.
  char* end = converted.ec == std::errc() ? converted.ptr : text;
  WriteRaw(aContext, text, size_t(end - text));
}

void WriteBool(WriteContext& aContext, bool aValue) {
  if (aValue) {
    WriteLiteral(aContext, "true");
  } else {
    WriteLiteral(aContext, "false");
  }
}

// Whether one of the eight bytes of aWord is below 0x20, '"' or '\'.
bool WordNeedsEscape(uint64_t aWord) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t quote = aWord ^ (kOnes * '"');
  const uint64_t backslash = aWord ^ (kOnes * '\\');
  // A byte below 0x20, or a zero byte after the exclusive or, sets its high bit; bytes that had
  // their own high bit set are masked out, being neither.
  const uint64_t found = (aWord - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes);
  return (found & ~aWord & kHigh) != 0;
}

// The string rule: quoted, with '"', '\' and the bytes below 0x20 escaped; every other byte
// (0x7F and UTF-8 included) as it is. Runs of plain bytes go out in one write; they are scanned
// eight bytes at a time.
// The bytes the string rule escapes.
struct EscapedBytes {
  bool mEscaped[256] = {};
  constexpr EscapedBytes() {
    for (int c = 0; c < 0x20; ++c) mEscaped[c] = true;
    mEscaped[int('"')] = mEscaped[int('\\')] = true;
  }
};
constexpr EscapedBytes kEscapedBytes;

void WriteString(WriteContext& aContext, const char* aText, size_t aLength) {
  static const char kHex[] = "0123456789ABCDEF";
  // Short texts (most names, many values) are looked over at once and, needing no escape, go
  // out whole.
  if (aLength < 8) {
    bool escaped = false;
    for (size_t i = 0; i < aLength; ++i) escaped |= kEscapedBytes.mEscaped[static_cast<unsigned char>(aText[i])];
    if (!escaped) {
      WriteRaw(aContext, '"');
      WriteRaw(aContext, aText, aLength);
      WriteRaw(aContext, '"');
      return;
    }
  }
  WriteRaw(aContext, '"');
  const char* run = aText;
  const char* end = aText + aLength;
  for (const char* p = aText; p != end; ++p) {
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof(word));
      if (WordNeedsEscape(word)) break;
      p += 8;
    }
    // The last bytes of a text of eight or more are checked as the word that ends it (bytes
    // checked already are checked again), not one at a time.
    if (end - p < 8 && p != end && end - aText >= 8) {
      uint64_t word;
      std::memcpy(&word, end - 8, sizeof(word));
      if (!WordNeedsEscape(word)) break;
    }
    if (p == end) break;
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    WriteRaw(aContext, run, size_t(p - run));
    run = p + 1;
    switch (byte) {
      case 0x08: WriteLiteral(aContext, "\\b"); break;
      case 0x09: WriteLiteral(aContext, "\\t"); break;
      case 0x0A: WriteLiteral(aContext, "\\n"); break;
      case 0x0C: WriteLiteral(aContext, "\\f"); break;
      case 0x0D: WriteLiteral(aContext, "\\r"); break;
      case '"': WriteLiteral(aContext, "\\\""); break;
      case '\\': WriteLiteral(aContext, "\\\\"); break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
        WriteRaw(aContext, escape, sizeof(escape));
        break;
      }
    }
  }
  WriteRaw(aContext, run, size_t(end - run));
  WriteRaw(aContext, '"');
}

void WriteString(WriteContext& aContext, const nsACString& aText) {
  WriteString(aContext, aText.BeginReading(), aText.Length());
}

// A member name, as UTF-8 by the string rule. Plain ASCII, the common case, is narrowed in one
// pass; anything else goes through the platform's conversion.
void WriteName(WriteContext& aContext, std::u16string_view aName) {
  const char16_t* units = aName.data();
  const uint32_t length = uint32_t(aName.size());
  std::string& narrow = aContext.mName;
  narrow.resize(length);
  char16_t seen = 0;
  for (uint32_t i = 0; i < length; ++i) {
    seen |= units[i];
    narrow[i] = char(units[i]);
  }
  if (seen >= 0x80) {
    nsCString utf8;
    NS_AppendUTF16AsUTF8(units, length, utf8);
    WriteString(aContext, utf8);
    return;
  }
  WriteString(aContext, narrow.data(), narrow.size());
}

// A stream that stopped taking output has lost text: never a success.
nsresult StreamStatus(const WriteContext& aContext) { return aContext.mOut ? NS_OK : NS_ERROR_FAILURE; }

}  // namespace

nsresult valueToStream(nsIVariant* aVariant, WriteContext& aContext);
nsresult valueToStream(nsISupports* aObject, WriteContext& aContext);

// The object rule over the platform's own bag, read directly: the same members in the same order
// as its enumerator gives, without an enumerator or a copy of each name.
nsresult WriteOwnBag(nsHashPropertyBag* aBag, WriteContext& aContext) {
  DepthScope depth(aContext);
  NS_ENSURE_SUCCESS(depth.result(), NS_ERROR_FAILURE);
  WriteRaw(aContext, '{');
  // The entries as they are now, shared: they stay as they are while they are written.
  RefPtr<const nsPropertyBagEntries> entries = aBag->GetEntries();
  const uint32_t count = entries ? entries->SlotCount() : 0;
  bool first = true;
  for (uint32_t i = 0; i < count; ++i) {
    const nsPropertyBagEntries::Slot& slot = entries->SlotAt(i);
    nsIVariant* value = slot.mValue;
    if (!value) continue;  // deleted
    if (!first) WriteRaw(aContext, ',');
    first = false;
    WriteName(aContext, entries->NameOf(slot));
    WriteRaw(aContext, ':');
    nsresult rv = valueToStream(value, aContext);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = StreamStatus(aContext);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  WriteRaw(aContext, '}');
  return NS_OK;
}

// The object rule.
nsresult valueToStream(nsIPropertyBag* aBag, WriteContext& aContext) {
  if (RefPtr<nsHashPropertyBag> bag = nsHashPropertyBag::FromSupports(aBag)) return WriteOwnBag(bag, aContext);
  DepthScope depth(aContext);
  NS_ENSURE_SUCCESS(depth.result(), NS_ERROR_FAILURE);
  WriteRaw(aContext, '{');
  nsCOMPtr<nsISimpleEnumerator> properties;
  nsresult rv = aBag->GetEnumerator(getter_AddRefs(properties));
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(properties, NS_ERROR_FAILURE);
  bool first = true;
  nsString name;
  while (true) {
    bool more = false;
    // An enumerator that cannot say whether more follow would cut the object short.
    rv = properties->HasMoreElements(&more);
    NS_ENSURE_SUCCESS(rv, rv);
    if (!more) break;
    nsCOMPtr<nsISupports> next;
    rv = properties->GetNext(getter_AddRefs(next));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIProperty> property = do_QueryInterface(next);
    NS_ENSURE_TRUE(property, NS_ERROR_UNEXPECTED);
    rv = property->GetName(name);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIVariant> value;
    rv = property->GetValue(getter_AddRefs(value));
    NS_ENSURE_SUCCESS(rv, rv);
    NS_ENSURE_TRUE(value, NS_ERROR_FAILURE);
    if (!first) WriteRaw(aContext, ',');
    first = false;
    WriteName(aContext, std::u16string_view(name.BeginReading(), name.Length()));
    WriteRaw(aContext, ':');
    rv = valueToStream(value.get(), aContext);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = StreamStatus(aContext);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  WriteRaw(aContext, '}');
  return NS_OK;
}

// The list rule.
nsresult valueToStream(nsIArray* aArray, WriteContext& aContext) {
  DepthScope depth(aContext);
  NS_ENSURE_SUCCESS(depth.result(), NS_ERROR_FAILURE);
  WriteRaw(aContext, '[');
  uint32_t length = 0;
  nsresult rv = aArray->GetLength(&length);
  NS_ENSURE_SUCCESS(rv, rv);
  for (uint32_t i = 0; i < length; ++i) {
    if (i) WriteRaw(aContext, ',');
    nsCOMPtr<nsISupports> element;
    rv = aArray->QueryElementAt(i, NS_GET_IID(nsISupports), getter_AddRefs(element));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = valueToStream(element.get(), aContext);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = StreamStatus(aContext);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  WriteRaw(aContext, ']');
  return NS_OK;
}

// The array rule, over an array taken out of a variant.
nsresult valueToStream(const nsVariantAutoArray& aArray, WriteContext& aContext) {
  DepthScope depth(aContext);
  NS_ENSURE_SUCCESS(depth.result(), NS_ERROR_FAILURE);
  WriteRaw(aContext, '[');
  const uint16_t type = aArray.mType;
  const void* data = aArray.mData;
  for (uint32_t i = 0; data && i < aArray.mCount; ++i) {
    if (i) WriteRaw(aContext, ',');
    switch (type) {
      case nsIDataType::VTYPE_INT8: WriteInteger(aContext, int32_t(static_cast<const int8_t*>(data)[i])); break;
      case nsIDataType::VTYPE_INT16: WriteInteger(aContext, int32_t(static_cast<const int16_t*>(data)[i])); break;
      case nsIDataType::VTYPE_INT32: WriteInteger(aContext, static_cast<const int32_t*>(data)[i]); break;
      case nsIDataType::VTYPE_INT64: WriteInteger(aContext, static_cast<const int64_t*>(data)[i]); break;
      case nsIDataType::VTYPE_UINT8: WriteInteger(aContext, uint32_t(static_cast<const uint8_t*>(data)[i])); break;
      case nsIDataType::VTYPE_UINT16: WriteInteger(aContext, uint32_t(static_cast<const uint16_t*>(data)[i])); break;
      case nsIDataType::VTYPE_UINT32: WriteInteger(aContext, static_cast<const uint32_t*>(data)[i]); break;
      case nsIDataType::VTYPE_UINT64: WriteInteger(aContext, static_cast<const uint64_t*>(data)[i]); break;
      case nsIDataType::VTYPE_FLOAT: WriteDouble(aContext, double(static_cast<const float*>(data)[i])); break;
      case nsIDataType::VTYPE_DOUBLE: WriteDouble(aContext, static_cast<const double*>(data)[i]); break;
      case nsIDataType::VTYPE_BOOL: WriteBool(aContext, static_cast<const bool*>(data)[i]); break;
      case nsIDataType::VTYPE_VOID:
      case nsIDataType::VTYPE_EMPTY: WriteLiteral(aContext, "null"); break;
      case nsIDataType::VTYPE_CHAR_STR: {
        const char* element = static_cast<const char* const*>(data)[i];
        if (element) {
          WriteString(aContext, element, std::strlen(element));
        } else {
          WriteLiteral(aContext, "null");
        }
        break;
      }
      case nsIDataType::VTYPE_WCHAR_STR:
      case nsIDataType::VTYPE_WSTRING_SIZE_IS: {
        const char16_t* element = static_cast<const char16_t* const*>(data)[i];
        if (element) {
          WriteString(aContext, NS_ConvertUTF16toUTF8(element));
        } else {
          WriteLiteral(aContext, "null");
        }
        break;
      }
      case nsIDataType::VTYPE_INTERFACE:
      case nsIDataType::VTYPE_INTERFACE_IS: {
        nsresult rv = valueToStream(aArray.Interfaces()[i], aContext);
        NS_ENSURE_SUCCESS(rv, rv);
        break;
      }
      default:
        return NS_ERROR_FAILURE;
    }
    nsresult rv = StreamStatus(aContext);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  WriteRaw(aContext, ']');
  return NS_OK;
}

// A boxed number or truth value as its JSON: each type keeps its own range and sign (a char is
// the signed byte), floats go through the double rule. True when aPrimitive is such a Box, with
// the box's answer in *aRv; false, with nothing written, when it is not.
template <class T>
void WriteNumber(WriteContext& aContext, T aValue) {
  if constexpr (std::is_same_v<T, bool>) {
    WriteBool(aContext, aValue);
  } else if constexpr (std::is_same_v<T, char>) {
    WriteInteger(aContext, int32_t(static_cast<signed char>(aValue)));
  } else if constexpr (std::is_floating_point_v<T>) {
    WriteDouble(aContext, double(aValue));
  } else {
    WriteInteger(aContext, aValue);
  }
}

template <class Box, class T>
bool WriteBoxed(nsISupportsPrimitive* aPrimitive, WriteContext& aContext, nsresult* aRv) {
  nsCOMPtr<Box> box = do_QueryInterface(aPrimitive);
  if (!box) return false;
  T data{};
  *aRv = box->GetData(&data);
  if (NS_SUCCEEDED(*aRv)) WriteNumber(aContext, data);
  return true;
}

// The primitive rule.
nsresult valueToStream(nsISupportsPrimitive* aPrimitive, WriteContext& aContext) {
  nsresult rv;
  if (nsCOMPtr<nsISupportsID> box = do_QueryInterface(aPrimitive)) {
    char* text = nullptr;
    rv = box->ToString(&text);
    NS_ENSURE_SUCCESS(rv, rv);
    if (text) {
      WriteString(aContext, text, std::strlen(text));
      NS_Free(text);
    } else {
      WriteLiteral(aContext, "null");
    }
    return NS_OK;
  }
  if (nsCOMPtr<nsISupportsCString> box = do_QueryInterface(aPrimitive)) {
    nsCString data;
    rv = box->GetData(data);
    NS_ENSURE_SUCCESS(rv, rv);
    WriteString(aContext, data);
    return NS_OK;
  }
  if (nsCOMPtr<nsISupportsString> box = do_QueryInterface(aPrimitive)) {
    nsString data;
    rv = box->GetData(data);
    NS_ENSURE_SUCCESS(rv, rv);
    WriteString(aContext, NS_ConvertUTF16toUTF8(data));
    return NS_OK;
  }
  if (WriteBoxed<nsISupportsPRBool, bool>(aPrimitive, aContext, &rv) ||
      WriteBoxed<nsISupportsPRUint8, uint8_t>(aPrimitive, aContext, &rv) ||
      WriteBoxed<nsISupportsPRUint16, uint16_t>(aPrimitive, aContext, &rv) ||
      WriteBoxed<nsISupportsPRUint32, uint32_t>(aPrimitive, aContext, &rv) ||
      WriteBoxed<nsISupportsPRUint64, uint64_t>(aPrimitive, aContext, &rv)) {
    NS_ENSURE_SUCCESS(rv, rv);
    return NS_OK;
  }
  if (nsCOMPtr<nsISupportsPRTime> box = do_QueryInterface(aPrimitive)) {
    PRTime data = 0;
    rv = box->GetData(&data);
    NS_ENSURE_SUCCESS(rv, rv);
    PRExplodedTime exploded;
    PR_ExplodeTime(data, PR_GMTParameters, &exploded);
    nsCString text;
    dateUtil::formatIsoDateTime(exploded, text, true);
    WriteString(aContext, text);
    return NS_OK;
  }
  if (WriteBoxed<nsISupportsChar, char>(aPrimitive, aContext, &rv) ||
      WriteBoxed<nsISupportsPRInt16, int16_t>(aPrimitive, aContext, &rv) ||
      WriteBoxed<nsISupportsPRInt32, int32_t>(aPrimitive, aContext, &rv) ||
      WriteBoxed<nsISupportsPRInt64, int64_t>(aPrimitive, aContext, &rv) ||
      WriteBoxed<nsISupportsFloat, float>(aPrimitive, aContext, &rv) ||
      WriteBoxed<nsISupportsDouble, double>(aPrimitive, aContext, &rv)) {
    NS_ENSURE_SUCCESS(rv, rv);
    return NS_OK;
  }
  if (nsCOMPtr<nsISupportsInterfacePointer> box = do_QueryInterface(aPrimitive)) {
    nsCOMPtr<nsISupports> data;
    rv = box->GetData(getter_AddRefs(data));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = valueToStream(data.get(), aContext);
    NS_ENSURE_SUCCESS(rv, rv);
    return NS_OK;
  }
  return NS_ERROR_FAILURE;
}

namespace {

// Drops the references that one array's elements hold in the context's list, whatever way the
// array's write ends.
class ElementsScope {
 public:
  explicit ElementsScope(WriteContext& aContext) : mContext(aContext), mStart(aContext.mElements.size()) {}
  ElementsScope(const ElementsScope&) = delete;
  ElementsScope& operator=(const ElementsScope&) = delete;
  ~ElementsScope() {
    auto& elements = mContext.mElements;
    for (size_t i = mStart; i < elements.size(); ++i) NS_IF_RELEASE(elements[i]);
    elements.resize(mStart);
  }
  size_t Start() const { return mStart; }

 private:
  WriteContext& mContext;
  const size_t mStart;
};

}  // namespace

// The platform's own variant, read under its lock once: the type and what the write needs are
// taken together, without the getters' conversions and copies. A string goes straight into the
// writer's own buffer, which runs no foreign code; any other target gets a copy. Answers false in
// *aHandled, with nothing written, for the arrays of plain values, which the general road writes.
nsresult WriteOwnVariant(nsVariant* aVariant, WriteContext& aContext, bool* aHandled) {
  *aHandled = true;
  struct Taken {
    uint16_t mType = nsIDataType::VTYPE_EMPTY;
    nsVariantData::Scalar mU{};
    nsISupports* mInterface = nullptr;  // a reference
    bool mWritten = false;
    bool mGeneral = false;
  };
  ElementsScope elements(aContext);
  const Taken taken = aVariant->Read([&](const nsVariantData& aData) {
    Taken t;
    t.mType = aData.Type();
    switch (t.mType) {
      case nsIDataType::VTYPE_UTF8STRING:
      case nsIDataType::VTYPE_CHAR_STR:
      case nsIDataType::VTYPE_STRING_SIZE_IS:
      case nsIDataType::VTYPE_CSTRING:
        if (aContext.mBuffer) {
          WriteString(aContext, aData.Narrow());
          t.mWritten = true;
        } else {
          aContext.mText.Assign(aData.Narrow());
        }
        break;
      case nsIDataType::VTYPE_DOMSTRING:
      case nsIDataType::VTYPE_WCHAR_STR:
      case nsIDataType::VTYPE_WSTRING_SIZE_IS:
      case nsIDataType::VTYPE_ASTRING:
        CopyUTF16toUTF8Platform(aData.Wide(), aContext.mText);
        break;
      case nsIDataType::VTYPE_INTERFACE:
      case nsIDataType::VTYPE_INTERFACE_IS:
        t.mInterface = aData.Interface();
        NS_IF_ADDREF(t.mInterface);
        break;
      case nsIDataType::VTYPE_ARRAY: {
        const uint16_t elementType = aData.ArrayType();
        if (elementType != nsIDataType::VTYPE_INTERFACE && elementType != nsIDataType::VTYPE_INTERFACE_IS) {
          t.mGeneral = true;
          break;
        }
        nsISupports* const* from = static_cast<nsISupports* const*>(aData.ArrayData());
        for (uint32_t i = 0; i < aData.ArrayCount(); ++i) {
          nsISupports* element = from[i];
          NS_IF_ADDREF(element);
          aContext.mElements.push_back(element);
        }
        break;
      }
      default:
        t.mU = aData.U();
        break;
    }
    return t;
  });
  nsCOMPtr<nsISupports> held = already_AddRefed<nsISupports>(taken.mInterface);
  if (taken.mGeneral) {
    *aHandled = false;
    return NS_OK;
  }
  const nsVariantData::Scalar& u = taken.mU;
  switch (taken.mType) {
    case nsIDataType::VTYPE_INT8: WriteInteger(aContext, int32_t(u.mInt8)); return NS_OK;
    case nsIDataType::VTYPE_INT16: WriteInteger(aContext, int32_t(u.mInt16)); return NS_OK;
    case nsIDataType::VTYPE_INT32: WriteInteger(aContext, u.mInt32); return NS_OK;
    case nsIDataType::VTYPE_INT64: WriteInteger(aContext, u.mInt64); return NS_OK;
    case nsIDataType::VTYPE_UINT8: WriteInteger(aContext, uint32_t(u.mUint8)); return NS_OK;
    case nsIDataType::VTYPE_UINT16: WriteInteger(aContext, uint32_t(u.mUint16)); return NS_OK;
    case nsIDataType::VTYPE_UINT32: WriteInteger(aContext, u.mUint32); return NS_OK;
    case nsIDataType::VTYPE_UINT64: WriteInteger(aContext, u.mUint64); return NS_OK;
    case nsIDataType::VTYPE_FLOAT: WriteDouble(aContext, double(u.mFloat)); return NS_OK;
    case nsIDataType::VTYPE_DOUBLE: WriteDouble(aContext, u.mDouble); return NS_OK;
    case nsIDataType::VTYPE_BOOL: WriteBool(aContext, u.mBool); return NS_OK;
    case nsIDataType::VTYPE_VOID:
    case nsIDataType::VTYPE_EMPTY: WriteLiteral(aContext, "null"); return NS_OK;
    case nsIDataType::VTYPE_EMPTY_ARRAY: WriteLiteral(aContext, "[]"); return NS_OK;
    case nsIDataType::VTYPE_UTF8STRING:
    case nsIDataType::VTYPE_CHAR_STR:
    case nsIDataType::VTYPE_STRING_SIZE_IS:
    case nsIDataType::VTYPE_CSTRING:
    case nsIDataType::VTYPE_DOMSTRING:
    case nsIDataType::VTYPE_WCHAR_STR:
    case nsIDataType::VTYPE_WSTRING_SIZE_IS:
    case nsIDataType::VTYPE_ASTRING:
      if (!taken.mWritten) WriteString(aContext, aContext.mText);
      return NS_OK;
    case nsIDataType::VTYPE_INTERFACE:
    case nsIDataType::VTYPE_INTERFACE_IS: {
      AncestorScope scope(aContext);
      nsresult rv = scope.EnterIdentity(static_cast<nsIWritableVariant*>(aVariant));
      NS_ENSURE_SUCCESS(rv, rv);
      rv = valueToStream(held.get(), aContext);
      NS_ENSURE_SUCCESS(rv, rv);
      return NS_OK;
    }
    case nsIDataType::VTYPE_ARRAY: {
      AncestorScope scope(aContext);
      nsresult rv = scope.EnterIdentity(static_cast<nsIWritableVariant*>(aVariant));
      NS_ENSURE_SUCCESS(rv, rv);
      DepthScope depth(aContext);
      NS_ENSURE_SUCCESS(depth.result(), NS_ERROR_FAILURE);
      WriteRaw(aContext, '[');
      // Indexed, not iterated: nested arrays push onto the same list.
      const size_t end = aContext.mElements.size();
      for (size_t i = elements.Start(); i < end; ++i) {
        if (i != elements.Start()) WriteRaw(aContext, ',');
        rv = valueToStream(aContext.mElements[i], aContext);
        NS_ENSURE_SUCCESS(rv, rv);
        rv = StreamStatus(aContext);
        NS_ENSURE_SUCCESS(rv, rv);
      }
      WriteRaw(aContext, ']');
      return NS_OK;
    }
    default:
      return NS_ERROR_FAILURE;
  }
}

// The interface rule: the first of bag, variant, array and boxed primitive that aObject is.
nsresult valueToStream(nsISupports* aObject, WriteContext& aContext) {
  if (!aObject) return NS_ERROR_FAILURE;
  // The platform's own variant is no bag, so asking for it first keeps the rule's order.
  if (nsVariant* own = nsVariant::FromSupports(aObject)) {
    bool handled = false;
    nsresult rv = WriteOwnVariant(own, aContext, &handled);
    if (handled) return rv;
  }
  if (RefPtr<nsHashPropertyBag> bag = nsHashPropertyBag::FromSupports(aObject)) {
    AncestorScope scope(aContext);
    nsresult rv = scope.EnterIdentity(static_cast<nsIWritablePropertyBag*>(bag.get()));
    NS_ENSURE_SUCCESS(rv, rv);
    return WriteOwnBag(bag, aContext);
  }
  AncestorScope scope(aContext);
  nsresult rv = scope.Enter(aObject);
  NS_ENSURE_SUCCESS(rv, rv);
  if (nsCOMPtr<nsIPropertyBag> bag = do_QueryInterface(aObject)) {
    rv = valueToStream(bag.get(), aContext);
  } else if (nsCOMPtr<nsIVariant> variant = do_QueryInterface(aObject)) {
    rv = valueToStream(variant.get(), aContext);
  } else if (nsCOMPtr<nsIArray> array = do_QueryInterface(aObject)) {
    rv = valueToStream(array.get(), aContext);
  } else if (nsCOMPtr<nsISupportsPrimitive> primitive = do_QueryInterface(aObject)) {
    rv = valueToStream(primitive.get(), aContext);
  } else {
    return NS_ERROR_FAILURE;
  }
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// The variant writer.
nsresult valueToStream(nsIVariant* aVariant, WriteContext& aContext) {
  if (nsVariant* own = nsVariant::FromSupports(aVariant)) {
    bool handled = false;
    nsresult rv = WriteOwnVariant(own, aContext, &handled);
    if (handled) return rv;
  }
  uint16_t type = nsIDataType::VTYPE_EMPTY;
  nsresult rv = aVariant->GetDataType(&type);
  NS_ENSURE_SUCCESS(rv, rv);
  switch (type) {
    case nsIDataType::VTYPE_INT8:
    case nsIDataType::VTYPE_INT16:
    case nsIDataType::VTYPE_INT32: {
      int32_t value = 0;
      rv = aVariant->GetAsInt32(&value);
      NS_ENSURE_SUCCESS(rv, rv);
      WriteInteger(aContext, value);
      return NS_OK;
    }
    case nsIDataType::VTYPE_INT64: {
      int64_t value = 0;
      rv = aVariant->GetAsInt64(&value);
      NS_ENSURE_SUCCESS(rv, rv);
      WriteInteger(aContext, value);
      return NS_OK;
    }
    case nsIDataType::VTYPE_UINT8:
    case nsIDataType::VTYPE_UINT16:
    case nsIDataType::VTYPE_UINT32: {
      uint32_t value = 0;
      rv = aVariant->GetAsUint32(&value);
      NS_ENSURE_SUCCESS(rv, rv);
      WriteInteger(aContext, value);
      return NS_OK;
    }
    case nsIDataType::VTYPE_UINT64: {
      uint64_t value = 0;
      rv = aVariant->GetAsUint64(&value);
      NS_ENSURE_SUCCESS(rv, rv);
      WriteInteger(aContext, value);
      return NS_OK;
    }
    case nsIDataType::VTYPE_FLOAT:
    case nsIDataType::VTYPE_DOUBLE: {
      double value = 0;
      rv = aVariant->GetAsDouble(&value);
      NS_ENSURE_SUCCESS(rv, rv);
      WriteDouble(aContext, value);
      return NS_OK;
    }
    case nsIDataType::VTYPE_BOOL: {
      bool value = false;
      rv = aVariant->GetAsBool(&value);
      NS_ENSURE_SUCCESS(rv, rv);
      WriteBool(aContext, value);
      return NS_OK;
    }
    case nsIDataType::VTYPE_VOID:
    case nsIDataType::VTYPE_EMPTY:
      WriteLiteral(aContext, "null");
      return NS_OK;
    case nsIDataType::VTYPE_DOMSTRING:
    case nsIDataType::VTYPE_WCHAR_STR:
    case nsIDataType::VTYPE_WSTRING_SIZE_IS:
    case nsIDataType::VTYPE_UTF8STRING:
    case nsIDataType::VTYPE_ASTRING: {
      rv = aVariant->GetAsAUTF8String(aContext.mText);
      NS_ENSURE_SUCCESS(rv, rv);
      WriteString(aContext, aContext.mText);
      return NS_OK;
    }
    case nsIDataType::VTYPE_CHAR_STR:
    case nsIDataType::VTYPE_STRING_SIZE_IS:
    case nsIDataType::VTYPE_CSTRING: {
      rv = aVariant->GetAsACString(aContext.mText);
      NS_ENSURE_SUCCESS(rv, rv);
      WriteString(aContext, aContext.mText);
      return NS_OK;
    }
    case nsIDataType::VTYPE_INTERFACE:
    case nsIDataType::VTYPE_INTERFACE_IS: {
      nsCOMPtr<nsISupports> value;
      rv = aVariant->GetAsISupports(getter_AddRefs(value));
      NS_ENSURE_SUCCESS(rv, rv);
      rv = valueToStream(value.get(), aContext);
      NS_ENSURE_SUCCESS(rv, rv);
      return NS_OK;
    }
    case nsIDataType::VTYPE_ARRAY: {
      nsVariantAutoArray array;
      rv = array.Fill(aVariant, nullptr);
      NS_ENSURE_SUCCESS(rv, rv);
      rv = valueToStream(array, aContext);
      NS_ENSURE_SUCCESS(rv, rv);
      return NS_OK;
    }
    case nsIDataType::VTYPE_EMPTY_ARRAY:
      WriteLiteral(aContext, "[]");
      return NS_OK;
    default:
      return NS_ERROR_FAILURE;
  }
}

namespace {

nsresult WriteBag(nsIPropertyBag* aBag, WriteContext& aContext) {
  AncestorScope scope(aContext);
  nsresult rv = scope.Enter(aBag);
  if (NS_FAILED(rv)) return rv;
  rv = valueToStream(aBag, aContext);
  if (NS_FAILED(rv)) return rv;
  return StreamStatus(aContext);
}

nsresult WriteVariant(nsIVariant* aVariant, WriteContext& aContext) {
  nsresult rv = valueToStream(aVariant, aContext);
  if (NS_FAILED(rv)) return rv;
  return StreamStatus(aContext);
}

// Writes through aWrite into a fresh string stream and hands the text to aOut only on success.
template <class T, class F>
nsresult WriteToString(T* aValue, nsACString& aOut, F aWrite) {
  nsTStringOstream<nsCString> out(kInitialOutputLength);
  WriteContext context(out, &out.Buffer());
  nsresult rv = aWrite(aValue, context);
  if (NS_FAILED(rv)) return out.Buffer().GrowthFailed() ? NS_ERROR_OUT_OF_MEMORY : rv;
  out.Buffer().MoveTextTo(aOut);
  return NS_OK;
}

}  // namespace

nsresult serializeToJSON(nsIPropertyBag* aBag, std::ostream& aStream) {
  NS_ENSURE_TRUE(aBag, NS_ERROR_INVALID_ARG);
  WriteContext context(aStream);
  nsresult rv = WriteBag(aBag, context);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult serializeToJSON(nsIVariant* aVariant, std::ostream& aStream) {
  NS_ENSURE_TRUE(aVariant, NS_ERROR_INVALID_ARG);
  WriteContext context(aStream);
  nsresult rv = WriteVariant(aVariant, context);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult serializeToJSON(nsIPropertyBag* aBag, nsACString& aOut) {
  NS_ENSURE_TRUE(aBag, NS_ERROR_INVALID_ARG);
  nsresult rv = WriteToString(aBag, aOut, WriteBag);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult serializeToJSON(nsIVariant* aVariant, nsACString& aOut) {
  NS_ENSURE_TRUE(aVariant, NS_ERROR_INVALID_ARG);
  nsresult rv = WriteToString(aVariant, aOut, WriteVariant);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

}  // namespace JsonUtils
