// Typed values of property-set streams: reading each VT type, and answering as a variant.
#include "nsHPSFVariant.h"

#include <cstring>
#include <vector>

#include "RefPtr.h"
#include "json/nsStringUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"

namespace {

// Reads one typed value from the stream's bytes into an inner writable variant and answers
// nsIVariant questions from that. ReadValue handles a value whose type is already known, while
// Read first takes the type from a 4-byte header. Vectors and arrays go through ReadVector, which
// makes a variant per element and calls one of those two, with a depth count to bound the nesting.
// Each reader reports how many bytes it used, and ReadVector depends on that to find the next
// element. A second kind of value holds a property dictionary instead of a stored value.
constexpr char kVariantContractID[] = "@talvo/variant;1";

// FILETIME counts 100-nanosecond ticks from 1601-01-01; values hand out milliseconds from 1970.
constexpr int64_t kFiletimeTicksPerMillisecond = 10000;
// 134774 days of 86400000 milliseconds.
constexpr int64_t kMillisecondsFrom1601To1970 = 11644473600000LL;

// Differs from the array list below: vectors may hold 64-bit integers, VT_LPSTR, VT_LPWSTR,
// VT_FILETIME, VT_CF and VT_CLSID, but not VT_DECIMAL, VT_INT or VT_UINT.
bool IsVectorElementType(uint16_t aType) {
  switch (aType) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_LPSTR: case VT_LPWSTR: case VT_FILETIME: case VT_CF: case VT_CLSID:
      return true;
    default:
      return false;
  }
}

// The types allowed with VT_ARRAY. Unlike a vector, an array may hold VT_DECIMAL, VT_INT and
// VT_UINT, while 64-bit integers and VT_LPSTR are refused.
bool IsArrayElementType(uint16_t aType) {
  switch (aType) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_DECIMAL: case VT_I1: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace

NS_IMPL_ISUPPORTS(nsHPSFVariant, nsIHPSFVariant, nsIVariant)

nsHPSFVariant::nsHPSFVariant(uint16_t aType) : mKind(kTypedKind), mVtType(aType) {}

nsHPSFVariant::nsHPSFVariant(std::unique_ptr<PidDictionary> aDictionary)
    : mKind(kDictionaryKind), mDictionary(std::move(aDictionary)) {
  // The inner variant stays empty and only serves the nsIVariant getters. If it cannot be made,
  // those fail, but GetDictionary still works.
  MakeInner();
}

// For vector elements: the type is set afterwards, either by Read from the element's own header or
// by SetVtType from the vector's type.
nsHPSFVariant::nsHPSFVariant() : mKind(kTypedKind) {}

nsHPSFVariant::~nsHPSFVariant() = default;

// Makes a new, empty inner variant. mValue is replaced only on success, and stays null if no
// variant was ever made.
nsresult nsHPSFVariant::MakeInner() {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIWritableVariant> value = do_CreateInstance(kVariantContractID, &rv);
  if (NS_SUCCEEDED(rv) && !value) rv = NS_ERROR_FAILURE;
  if (NS_FAILED(rv)) return rv;
  mValue = value;
  return NS_OK;
}

nsresult nsHPSFVariant::ReadString8(const nsHPSFBytes& aBytes, uint32_t aPos, int32_t aCodepage,
                                    uint32_t* aConsumed) {
  NS_ENSURE_TRUE(aBytes.Has(aPos, 4), NS_ERROR_FAILURE);
  const uint32_t n = aBytes.U32(aPos);
  // The position is widened to 64 bits so that adding 4 cannot wrap. Once this holds, 4 + n fits
  // in 32 bits, since it cannot exceed the stream's length.
  NS_ENSURE_TRUE(aBytes.Has(int64_t(aPos) + 4, n), NS_ERROR_FAILURE);
  // The stored length counts the terminator: one byte, or one 16-bit unit where the section's
  // code page is UTF-16 (decoding that half unit would leave a U+FFFD behind).
  const uint32_t terminator = aCodepage == 1200 ? 2 : 1;
  // With n = 6 and an 8-bit code page, 5 bytes are decoded; with n = 12 and code page 1200, 10
  // bytes or five units. A length smaller than the terminator gives empty text rather than
  // wrapping. The number of bytes consumed is still taken from n, not from the shortened text.
  const uint32_t length = n >= terminator ? n - terminator : 0;
  nsCString text;
  if (length) {
    // A code page the converter does not know leaves the text empty; the read goes on.
    nsresult rv = VariantSupport::ConvertString(aBytes.mData + aPos + 4, length, aCodepage, text);
    if (NS_FAILED(rv)) text.Truncate();
  }
  // Writers pad the text to whole 4-byte units with zero bytes and count them in the length;
  // those are no characters of the text (a dictionary name drops them the same way).
  uint32_t kept = text.Length();
  while (kept && text.BeginReading()[kept - 1] == '\0') --kept;
  // The text is UTF-8 by now, where a zero byte can only be the character U+0000, so trimming
  // bytes from the end cannot split a character.
  text.Truncate(kept);
  nsresult rv = mValue->SetAsAUTF8String(text);
  NS_ENSURE_SUCCESS(rv, rv);
  *aConsumed = 4 + n;
  return NS_OK;
}

nsresult nsHPSFVariant::ReadVector(const nsHPSFBytes& aBytes, uint32_t aPos, int32_t aCodepage,
                                   uint32_t* aConsumed, uint32_t aDepth) {
  // The low 12 bits hold the element type and the flag sits above them: 0x101E is VT_VECTOR with
  // 0x1E, that is 30 or VT_LPSTR.
  const uint16_t elementType = mVtType & 0x0FFF;
  const bool vector = (mVtType & VT_VECTOR) != 0;
  NS_ENSURE_TRUE(vector ? IsVectorElementType(elementType) : IsArrayElementType(elementType), NS_ERROR_FAILURE);
  // A VT_VARIANT element may itself be a vector, so the stored data decides how deep the calls go.
  // This limit keeps nested data from exhausting the stack.
  NS_ENSURE_TRUE(aDepth < kMaxDepth, NS_ERROR_FAILURE);
  NS_ENSURE_TRUE(aBytes.Has(aPos, 4), NS_ERROR_FAILURE);
  // A signed count: zero or a negative number skips the loop and gives an empty array that used 4
  // bytes.
  const int32_t count = int32_t(aBytes.U32(aPos));
  // Every element takes at least one byte, so the bytes left bound what a count can make.
  std::vector<RefPtr<nsHPSFVariant>> elements;
  // A stated count of two billion with 100 bytes left reserves room for 100 elements at most. The
  // subtraction cannot wrap, because the 4 count bytes were checked above.
  if (count > 0) elements.reserve(std::min<uint32_t>(uint32_t(count), aBytes.mLength - aPos - 4));
  uint64_t pos = uint64_t(aPos) + 4;
  for (int32_t i = 0; i < count; ++i) {
    // The position is held in 64 bits and checked here before the calls below narrow it to 32. It
    // also ends the loop when the count promises more elements than the stream has.
    NS_ENSURE_TRUE(pos < aBytes.mLength, NS_ERROR_FAILURE);
    RefPtr<nsHPSFVariant> element = new nsHPSFVariant();
    uint32_t consumed = 0;
    nsresult rv;
    // VT_VARIANT elements each carry their own type header, so Read takes them. Elements of any
    // other type share the vector's type and start directly with their value.
    if (elementType == VT_VARIANT) {
      rv = element->Read(aBytes, uint32_t(pos), aCodepage, &consumed, aDepth + 1);
    } else {
      element->SetVtType(elementType);
      rv = element->ReadValue(aBytes, uint32_t(pos), aCodepage, &consumed, aDepth + 1);
    }
    NS_ENSURE_SUCCESS(rv, rv);
    pos += consumed;
    elements.push_back(std::move(element));
  }
  // SetAsArray takes a plain block of pointers. These are borrowed: the elements vector above
  // holds the references and must live until the call has returned.
  std::vector<nsIHPSFVariant*> pointers;
  pointers.reserve(elements.size());
  for (const RefPtr<nsHPSFVariant>& element : elements) pointers.push_back(element.get());
  nsresult rv = mValue->SetAsArray(nsIDataType::VTYPE_INTERFACE_IS, &NS_GET_IID(nsIHPSFVariant),
                                   uint32_t(pointers.size()), pointers.data());
  NS_ENSURE_SUCCESS(rv, rv);
  // The total has to fit the 32-bit result before it is narrowed.
  NS_ENSURE_TRUE(pos - aPos <= UINT32_MAX, NS_ERROR_FAILURE);
  *aConsumed = uint32_t(pos - aPos);
  return NS_OK;
}

// aPos is the first byte after the type field, and the consumed count leaves that field out. Each
// case checks its range before it reads, and *aConsumed is written only on success.
nsresult nsHPSFVariant::ReadValue(const nsHPSFBytes& aBytes, uint32_t aPos, int32_t aCodepage, uint32_t* aConsumed,
                                  uint32_t aDepth) {
  // A new inner variant for each read, so nothing from an earlier value remains when a type stores
  // none.
  nsresult rv = MakeInner();
  NS_ENSURE_SUCCESS(rv, rv);
  const uint8_t* p = aBytes.mData + aPos;
  auto need = [&](uint64_t aCount) { return aBytes.Has(aPos, aCount); };
  uint32_t consumed = 0;
  switch (mVtType) {
    case VT_EMPTY:
    case VT_NULL:
      // No value: the inner one stays empty.
      break;
    case VT_I2:
      if (!need(2)) return NS_ERROR_FAILURE;
      rv = mValue->SetAsInt16(int16_t(aBytes.U16(aPos)));
      consumed = 4;
      break;
    // All five types are kept as a signed 32-bit integer, so a VT_UI4 of 0xFFFFFFFF reads as -1.
    case VT_I4: case VT_ERROR: case VT_UI4: case VT_INT: case VT_UINT:
      if (!need(4)) return NS_ERROR_FAILURE;
      rv = mValue->SetAsInt32(int32_t(aBytes.U32(aPos)));
      consumed = 4;
      break;
    case VT_R4: {
      if (!need(4)) return NS_ERROR_FAILURE;
      float value;
      uint32_t bits = aBytes.U32(aPos);
      // Copies the bit pattern into the float; a cast of the integer would convert its number
      // instead. VT_R8 does the same with 8 bytes.
      std::memcpy(&value, &bits, 4);
      rv = mValue->SetAsFloat(value);
      consumed = 4;
      break;
    }
    case VT_R8: {
      if (!need(8)) return NS_ERROR_FAILURE;
      double value;
      uint64_t bits = aBytes.U64(aPos);
      std::memcpy(&value, &bits, 8);
      rv = mValue->SetAsDouble(value);
      consumed = 8;
      break;
    }
    // Kept as the 8 raw stored bytes rather than as a number or a date; a reader has to interpret
    // them itself.
    case VT_CY: case VT_DATE:
      if (!need(8)) return NS_ERROR_FAILURE;
      rv = mValue->SetAsArray(nsIDataType::VTYPE_CHAR, nullptr, 8, p);
      consumed = 8;
      break;
    case VT_DECIMAL:
      if (!need(16)) return NS_ERROR_FAILURE;
      rv = mValue->SetAsArray(nsIDataType::VTYPE_CHAR, nullptr, 16, p);
      consumed = 16;
      break;
    case VT_BSTR:
      // Stored 8-bit text in the section's code page, like VT_LPSTR: taken as UTF-8 it would
      // reach the script as broken text.
    case VT_LPSTR:
      rv = ReadString8(aBytes, aPos, aCodepage, &consumed);
      NS_ENSURE_SUCCESS(rv, rv);
      break;
    case VT_BOOL: {
      if (!need(2)) return NS_ERROR_FAILURE;
      const uint16_t value = aBytes.U16(aPos);
      // Only 0 and 0xFFFF are accepted as booleans. A stored 1 fails the read instead of counting
      // as true.
      if (value != 0 && value != 0xFFFF) return NS_ERROR_FAILURE;
      rv = mValue->SetAsBool(value == 0xFFFF);
      consumed = 2;
      break;
    }
    case VT_I1:
      if (!need(1)) return NS_ERROR_FAILURE;
      rv = mValue->SetAsInt8(int8_t(p[0]));
      consumed = 1;
      break;
    case VT_UI1:
      if (!need(1)) return NS_ERROR_FAILURE;
      // Widened to 16 bits so that 200 stays 200, where a signed 8-bit value would make it -56. It
      // also lets GetPropertyIntValue accept the value.
      rv = mValue->SetAsInt16(int16_t(p[0]));
      consumed = 1;
      break;
    case VT_UI2:
      if (!need(2)) return NS_ERROR_FAILURE;
      rv = mValue->SetAsInt16(int16_t(aBytes.U16(aPos)));
      consumed = 2;
      break;
    case VT_I8: case VT_UI8:
      if (!need(8)) return NS_ERROR_FAILURE;
      rv = mValue->SetAsInt64(int64_t(aBytes.U64(aPos)));
      consumed = 8;
      break;
    case VT_LPWSTR: {
      if (!need(4)) return NS_ERROR_FAILURE;
      // The stored length counts 16-bit units, not bytes: 5 units are 10 bytes, and 14 are
      // consumed with the length field. Doubling in 64 bits matters, as 0x80000000 units would
      // otherwise wrap to 0 and pass the check.
      const uint64_t bytes = uint64_t(aBytes.U32(aPos)) * 2;
      NS_ENSURE_TRUE(aBytes.Has(int64_t(aPos) + 4, bytes), NS_ERROR_FAILURE);
      nsString text;
      // Decoded as code page 1200, UTF-16, whatever the section's own code page is. A conversion
      // error fails the read here, while ReadString8 goes on with empty text.
      rv = VariantSupport::ConvertString(p + 4, uint32_t(bytes), 1200, text);
      NS_ENSURE_SUCCESS(rv, rv);
      rv = mValue->SetAsAString(text);
      consumed = uint32_t(4 + bytes);
      break;
    }
    case VT_FILETIME:
      if (!need(8)) return NS_ERROR_FAILURE;
      // 116444736000000000 ticks are 11644473600000 milliseconds, which gives 0, the start of
      // 1970. Earlier times come out negative, and fractions of a millisecond are dropped.
      rv = mValue->SetAsInt64(int64_t(aBytes.U64(aPos)) / kFiletimeTicksPerMillisecond - kMillisecondsFrom1601To1970);
      consumed = 8;
      break;
    case VT_BLOB: case VT_STREAM: case VT_STORAGE: case VT_STREAMED_OBJECT: case VT_STORED_OBJECT:
    case VT_BLOB_OBJECT: {
      if (!need(4)) return NS_ERROR_FAILURE;
      const uint32_t n = aBytes.U32(aPos);
      NS_ENSURE_TRUE(aBytes.Has(int64_t(aPos) + 4, n), NS_ERROR_FAILURE);
      // The size field is left out of the array, unlike for VT_CF, but it is counted in the bytes
      // consumed.
      rv = mValue->SetAsArray(nsIDataType::VTYPE_CHAR, nullptr, n, p + 4);
      consumed = 4 + n;
      break;
    }
    case VT_CF: {
      // The clipboard data keeps its size field: the thumbnail reads tag and format after it.
      if (!need(4)) return NS_ERROR_FAILURE;
      // The size field does not count itself, so 4 is added: a stored 100 gives an array of 104
      // bytes. The thumbnail's offsets 4, 8 and 20 count from the start of that array. The sum is
      // made in 64 bits because a stored 0xFFFFFFFF would wrap to 3.
      const uint64_t n = uint64_t(aBytes.U32(aPos)) + 4;
      NS_ENSURE_TRUE(n <= UINT32_MAX && need(n), NS_ERROR_FAILURE);
      rv = mValue->SetAsArray(nsIDataType::VTYPE_CHAR, nullptr, uint32_t(n), p);
      consumed = uint32_t(n);
      break;
    }
    case VT_CLSID: {
      if (!need(16)) return NS_ERROR_FAILURE;
      uint8_t d[16];
      ReadClassId(p, d);
      nsID id;
      // ReadClassId has put the highest byte of each field first, so the fields are built from the
      // left: F2 9F 85 E0 becomes 0xF29F85E0 on any machine.
      id.m0 = (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3];
      id.m1 = uint16_t((d[4] << 8) | d[5]);
      id.m2 = uint16_t((d[6] << 8) | d[7]);
      std::memcpy(id.m3, d + 8, 8);
      rv = mValue->SetAsID(id);
      consumed = 16;
      break;
    }
    case VT_VERSIONED_STREAM:
      // Taken without reading: the value stays empty and nothing is consumed.
      break;
    default:
      // Here the type must carry exactly one of the two flags and neither of the top two bits. A
      // plain type without a case above fails, and so does 0x3003, which has both flags.
      if (!(mVtType & (VT_VECTOR | VT_ARRAY)) || (mVtType & 0xC000) || ((mVtType & VT_VECTOR) && (mVtType & VT_ARRAY)))
        return NS_ERROR_FAILURE;
      rv = ReadVector(aBytes, aPos, aCodepage, &consumed, aDepth);
      NS_ENSURE_SUCCESS(rv, rv);
      break;
  }
  // Catches the result of the setter called in whichever case ran; most cases leave it to this
  // line.
  NS_ENSURE_SUCCESS(rv, rv);
  *aConsumed = consumed;
  return NS_OK;
}

nsresult nsHPSFVariant::Read(const nsHPSFBytes& aBytes, uint32_t aPos, int32_t aCodepage, uint32_t* aConsumed,
                             uint32_t aDepth) {
  // The header is 2 bytes of type and 2 of padding, and the value starts 4 bytes on.
  NS_ENSURE_TRUE(aBytes.Has(aPos, 4), NS_ERROR_FAILURE);
  mVtType = aBytes.U16(aPos);
  const uint16_t padding = aBytes.U16(aPos + 2);
  // Padding that is not zero is reported but does not stop the read. It is tested first, so a
  // value with clean padding does not create its logger.
  if (padding != 0 && Logger().IsEnabled(nsClassLogger::kError)) {
    nsCString message =
        FormatCString(200, "TypedPropertyValue padding at offset %d MUST be 0, but it's value is ", int32_t(aPos));
    message.AppendInt(int32_t(padding));
    Logger().Log(nsClassLogger::kError, message.get(), __FILE__, __PRETTY_FUNCTION__, __LINE__);
  }
  // A versioned stream counts no bytes of its own: inside a vector it would leave the position
  // on bytes that are not the next element.
  NS_ENSURE_TRUE(mVtType != VT_VERSIONED_STREAM, NS_ERROR_FAILURE);
  uint32_t consumed = 0;
  // The depth is passed on unchanged, since ReadVector already added one for this element. The 4
  // header bytes are added to the count afterwards: a VT_I4 element takes 8 bytes.
  nsresult rv = ReadValue(aBytes, aPos + 4, aCodepage, &consumed, aDepth);
  NS_ENSURE_SUCCESS(rv, rv);
  *aConsumed = consumed + 4;
  return NS_OK;
}

NS_IMETHODIMP nsHPSFVariant::GetDictionary(const PidDictionary** aDictionary) {
  NS_ENSURE_ARG_POINTER(aDictionary);
  // A typed value fails here without a log line; the section's Init asks this of property 0
  // whatever it holds. The table stays owned by this value.
  if (mKind != kDictionaryKind || !mDictionary) return NS_ERROR_FAILURE;
  *aDictionary = mDictionary.get();
  return NS_OK;
}

// Every nsIVariant question goes to the inner value; a value whose variant component was
// missing has none and fails cleanly.
#define NS_HPSF_FORWARD(call) \
  if (!mValue) return NS_ERROR_FAILURE; \
  return mValue->call

// Answers with the inner variant's type, not the stored VT type: VT_FILETIME and VT_I8 both appear
// as a 64-bit integer, so the two cannot be told apart here.
NS_IMETHODIMP nsHPSFVariant::GetDataType(uint16_t* a) { NS_HPSF_FORWARD(GetDataType(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsInt8(int8_t* a) { NS_HPSF_FORWARD(GetAsInt8(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsInt16(int16_t* a) { NS_HPSF_FORWARD(GetAsInt16(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsInt32(int32_t* a) { NS_HPSF_FORWARD(GetAsInt32(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsInt64(int64_t* a) { NS_HPSF_FORWARD(GetAsInt64(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsUint8(uint8_t* a) { NS_HPSF_FORWARD(GetAsUint8(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsUint16(uint16_t* a) { NS_HPSF_FORWARD(GetAsUint16(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsUint32(uint32_t* a) { NS_HPSF_FORWARD(GetAsUint32(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsUint64(uint64_t* a) { NS_HPSF_FORWARD(GetAsUint64(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsFloat(float* a) { NS_HPSF_FORWARD(GetAsFloat(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsDouble(double* a) { NS_HPSF_FORWARD(GetAsDouble(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsBool(bool* a) { NS_HPSF_FORWARD(GetAsBool(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsChar(char* a) { NS_HPSF_FORWARD(GetAsChar(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsWChar(char16_t* a) { NS_HPSF_FORWARD(GetAsWChar(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsID(nsID* a) { NS_HPSF_FORWARD(GetAsID(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsAString(nsAString& a) { NS_HPSF_FORWARD(GetAsAString(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsDOMString(nsAString& a) { NS_HPSF_FORWARD(GetAsDOMString(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsACString(nsACString& a) { NS_HPSF_FORWARD(GetAsACString(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsAUTF8String(nsACString& a) { NS_HPSF_FORWARD(GetAsAUTF8String(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsString(char** a) { NS_HPSF_FORWARD(GetAsString(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsWString(char16_t** a) { NS_HPSF_FORWARD(GetAsWString(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsISupports(nsISupports** a) { NS_HPSF_FORWARD(GetAsISupports(a)); }
NS_IMETHODIMP nsHPSFVariant::GetAsInterface(nsIID** a, void** b) { NS_HPSF_FORWARD(GetAsInterface(a, b)); }
// The caller owns the returned block and what its elements refer to, and has to free both, as the
// FreeArray helpers of the thumbnail and of Equal do.
NS_IMETHODIMP nsHPSFVariant::GetAsArray(uint16_t* a, nsIID* b, uint32_t* c, void** d) {
  NS_HPSF_FORWARD(GetAsArray(a, b, c, d));
}
NS_IMETHODIMP nsHPSFVariant::GetAsStringWithSize(uint32_t* a, char** b) { NS_HPSF_FORWARD(GetAsStringWithSize(a, b)); }
NS_IMETHODIMP nsHPSFVariant::GetAsWStringWithSize(uint32_t* a, char16_t** b) {
  NS_HPSF_FORWARD(GetAsWStringWithSize(a, b));
}

#undef NS_HPSF_FORWARD

const nsClassLogger& nsHPSFVariant::Logger() {
  // Made on first use, since a vector creates one of these objects per element and few of them
  // log. The reference returned is valid as long as this value.
  if (!mLogger) mLogger.emplace("qoz.hpsf.variant");
  return *mLogger;
}
