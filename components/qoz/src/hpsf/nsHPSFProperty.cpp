// Properties of a section: reading the type word and value, or the dictionary.
#include "nsHPSFProperty.h"

#include <memory>

#include "RefPtr.h"
#include "json/nsStringUtils.h"
#include "nsFailureLog.h"
#include "nsHPSFVariant.h"

NS_IMPL_ADDREF(nsHPSFProperty)
NS_IMPL_RELEASE(nsHPSFProperty)
NS_INTERFACE_MAP_BEGIN(nsHPSFProperty)
  NS_INTERFACE_MAP_ENTRY(nsIHPSFProperty)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIHPSFProperty)
  NS_INTERFACE_MAP_ENTRY(nsIHPSFVariant)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsIVariant, nsIHPSFVariant)
NS_INTERFACE_MAP_END

nsHPSFProperty::nsHPSFProperty(int32_t aId, const nsHPSFBytes& aBytes, int32_t aOffset, int32_t aSize,
                               int32_t aCodepage)
    : mId(aId), mOffset(aOffset), mSize(aSize), mCodepage(aCodepage) {
  // A value that cannot be read leaves the property listed, without value.
  Init(aId, aBytes.mData, aBytes.mLength, aOffset, aSize, aCodepage);
}

nsHPSFProperty::nsHPSFProperty(int32_t aId, uint32_t aType, int32_t aCodepage)
    : mId(aId), mType(aType), mCodepage(aCodepage) {}

nsHPSFProperty::~nsHPSFProperty() = default;

NS_IMETHODIMP nsHPSFProperty::Init(int32_t, const uint8_t* aData, uint32_t aLength, int32_t aOffset, int32_t aSize,
                                   int32_t aCodepage) {
  const nsHPSFBytes bytes{aData, aData ? aLength : 0};
  mOffset = aOffset;
  mSize = aSize;
  mCodepage = aCodepage;
  if (mId == 0) return ReadDictionary(bytes, aOffset, aCodepage);
  mValue = nullptr;
  NS_ENSURE_TRUE(bytes.Has(aOffset, 4), NS_ERROR_FAILURE);
  mType = bytes.U32(uint32_t(aOffset));
  return VariantSupport::read(bytes, uint32_t(aOffset) + 4, uint16_t(mType & 0xFFFF), aCodepage, getter_AddRefs(mValue));
}

nsresult nsHPSFProperty::ReadDictionary(const nsHPSFBytes& aBytes, int64_t aPos, int32_t aCodepage) {
  mValue = nullptr;
  if (aPos < 0 || aPos > int64_t(aBytes.mLength)) {
    if (Logger().IsEnabled(nsClassLogger::kError)) {
      nsCString message = FormatCString(500, "Illegal offset %d while HPSF stream contains %d bytes", int32_t(aPos),
                                        int32_t(aBytes.mLength));
      Logger().Log(nsClassLogger::kError, message.get(), __FILE__, __PRETTY_FUNCTION__, __LINE__);
    }
    return NS_ERROR_FAILURE;
  }
  NS_ENSURE_TRUE(aBytes.Has(aPos, 4), NS_ERROR_FAILURE);
  const int32_t count = int32_t(aBytes.U32(uint32_t(aPos)));
  auto dictionary = std::make_unique<PidDictionary>();
  // Each entry takes at least its 8 header bytes, so a count beyond the bytes fails at the end of
  // them rather than costing memory.
  int64_t pos = aPos + 4;
  for (int32_t i = 0; i < count; ++i) {
    NS_ENSURE_TRUE(aBytes.Has(pos, 8), NS_ERROR_FAILURE);
    const int32_t id = int32_t(aBytes.U32(uint32_t(pos)));
    const uint32_t units = aBytes.U32(uint32_t(pos) + 4);
    pos += 8;
    const uint64_t bytes = aCodepage == 1200 ? uint64_t(units) * 2 : units;
    NS_ENSURE_TRUE(aBytes.Has(pos, bytes), NS_ERROR_FAILURE);
    const uint8_t* name = aBytes.mData + pos;
    nsCString text;
    if (aCodepage == -1) {
      text.Assign(reinterpret_cast<const char*>(name), uint32_t(bytes));
    } else if (NS_FAILED(VariantSupport::ConvertString(name, uint32_t(bytes), aCodepage, text))) {
      text.Truncate();
    }
    uint32_t length = text.Length();
    while (length && text.BeginReading()[length - 1] == '\0') --length;
    (*dictionary)[id] = std::string(text.BeginReading(), length);
    // UTF-16 names are padded to whole 4-byte units.
    pos += int64_t(bytes) + ((aCodepage == 1200 && (units & 1)) ? 2 : 0);
  }
  mValue = new nsHPSFVariant(std::move(dictionary));
  return NS_OK;
}

NS_IMETHODIMP nsHPSFProperty::SetValue(uint32_t, nsIVariant*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsHPSFProperty::Write(nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsHPSFProperty::GetId(int32_t* aId) {
  NS_ENSURE_ARG_POINTER(aId);
  *aId = mId;
  return NS_OK;
}

NS_IMETHODIMP nsHPSFProperty::GetSize(int32_t* aSize) {
  NS_ENSURE_ARG_POINTER(aSize);
  *aSize = mSize;
  return NS_OK;
}

NS_IMETHODIMP nsHPSFProperty::GetType(uint32_t* aType) {
  NS_ENSURE_ARG_POINTER(aType);
  *aType = mType;
  return NS_OK;
}

NS_IMETHODIMP nsHPSFProperty::GetValue(nsIHPSFVariant** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mValue;
  NS_IF_ADDREF(*aValue);
  return NS_OK;
}

#define NS_HPSF_FORWARD(call) \
  if (!mValue) return NS_ERROR_FAILURE; \
  return mValue->call

NS_IMETHODIMP nsHPSFProperty::GetDictionary(const PidDictionary** a) { NS_HPSF_FORWARD(GetDictionary(a)); }
NS_IMETHODIMP nsHPSFProperty::GetDataType(uint16_t* a) { NS_HPSF_FORWARD(GetDataType(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsInt8(int8_t* a) { NS_HPSF_FORWARD(GetAsInt8(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsInt16(int16_t* a) { NS_HPSF_FORWARD(GetAsInt16(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsInt32(int32_t* a) { NS_HPSF_FORWARD(GetAsInt32(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsInt64(int64_t* a) { NS_HPSF_FORWARD(GetAsInt64(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsUint8(uint8_t* a) { NS_HPSF_FORWARD(GetAsUint8(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsUint16(uint16_t* a) { NS_HPSF_FORWARD(GetAsUint16(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsUint32(uint32_t* a) { NS_HPSF_FORWARD(GetAsUint32(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsUint64(uint64_t* a) { NS_HPSF_FORWARD(GetAsUint64(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsFloat(float* a) { NS_HPSF_FORWARD(GetAsFloat(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsDouble(double* a) { NS_HPSF_FORWARD(GetAsDouble(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsBool(bool* a) { NS_HPSF_FORWARD(GetAsBool(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsChar(char* a) { NS_HPSF_FORWARD(GetAsChar(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsWChar(char16_t* a) { NS_HPSF_FORWARD(GetAsWChar(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsID(nsID* a) { NS_HPSF_FORWARD(GetAsID(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsAString(nsAString& a) { NS_HPSF_FORWARD(GetAsAString(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsDOMString(nsAString& a) { NS_HPSF_FORWARD(GetAsDOMString(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsACString(nsACString& a) { NS_HPSF_FORWARD(GetAsACString(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsAUTF8String(nsACString& a) { NS_HPSF_FORWARD(GetAsAUTF8String(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsString(char** a) { NS_HPSF_FORWARD(GetAsString(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsWString(char16_t** a) { NS_HPSF_FORWARD(GetAsWString(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsISupports(nsISupports** a) { NS_HPSF_FORWARD(GetAsISupports(a)); }
NS_IMETHODIMP nsHPSFProperty::GetAsInterface(nsIID** a, void** b) { NS_HPSF_FORWARD(GetAsInterface(a, b)); }
NS_IMETHODIMP nsHPSFProperty::GetAsArray(uint16_t* a, nsIID* b, uint32_t* c, void** d) {
  NS_HPSF_FORWARD(GetAsArray(a, b, c, d));
}
NS_IMETHODIMP nsHPSFProperty::GetAsStringWithSize(uint32_t* a, char** b) { NS_HPSF_FORWARD(GetAsStringWithSize(a, b)); }
NS_IMETHODIMP nsHPSFProperty::GetAsWStringWithSize(uint32_t* a, char16_t** b) {
  NS_HPSF_FORWARD(GetAsWStringWithSize(a, b));
}

#undef NS_HPSF_FORWARD

const nsClassLogger& nsHPSFProperty::Logger() {
  if (!mLogger) mLogger.emplace("qoz.hpsf.property");
  return *mLogger;
}
