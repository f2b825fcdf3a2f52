// Sections of property-set streams: the entry table, the code page, properties and names.
#include "nsHPSFSection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "RefPtr.h"
#include "nsFailureLog.h"
#include "nsHPSFProperty.h"
#include "nsHPSFUtils.h"

// Turns the bytes of one section into property objects and answers questions about them by
// property ID. Init reads the format ID and the section's start, sorts the entry table by offset
// to work out sizes, looks for the code page, and only then makes the properties, because decoding
// their text needs that code page. The typed getters go through TypedProperty and GetProperty,
// which search the property array Init filled. Names come first from the section's own dictionary,
// a table borrowed from property 0, and then from a static table keyed by format ID.
const uint8_t kSummaryInformationFormatID[16] = {0xF2, 0x9F, 0x85, 0xE0, 0x4F, 0xF9, 0x10, 0x68,
                                                 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
const uint8_t kDocumentSummaryInformationFormatID[16] = {0xD5, 0xCD, 0xD5, 0x02, 0x2E, 0x9C, 0x10, 0x1B,
                                                         0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

namespace {

typedef std::array<uint8_t, 16> FormatID;
typedef std::unordered_map<int32_t, const char*> PidNameTable;

// The standard library has no hash for std::array, so the map needs this one. It folds in all 16
// bytes in order, which keeps it in line with the array's own content comparison.
struct FormatIDHash {
  size_t operator()(const FormatID& aID) const {
    size_t hash = 14695981039346656037ull;
    for (uint8_t b : aID) hash = (hash ^ b) * 1099511628211ull;
    return hash;
  }
};

typedef std::unordered_map<FormatID, PidNameTable, FormatIDHash> FormatIdNameTables;

// Gives the raw bytes a type that compares by content, as a map key must. aBytes has to point at
// 16 readable bytes; null is not checked for.
FormatID ToFormatID(const uint8_t* aBytes) {
  FormatID id;
  std::memcpy(id.data(), aBytes, 16);
  return id;
}

// Built on first use and never changed after; the initialisation of a function's static is
// thread-safe, so sections made on any thread share one table.
const FormatIdNameTables& NameTables() {
  static const FormatIdNameTables sTables = {
      {ToFormatID(kSummaryInformationFormatID),
       {{2, "PID_TITLE"}, {3, "PID_SUBJECT"}, {4, "PID_AUTHOR"}, {5, "PID_KEYWORDS"}, {6, "PID_COMMENTS"},
        {7, "PID_TEMPLATE"}, {8, "PID_LASTAUTHOR"}, {9, "PID_REVNUMBER"}, {10, "PID_EDITTIME"},
        {11, "PID_LASTPRINTED"}, {12, "PID_CREATE_DTM"}, {13, "PID_LASTSAVE_DTM"}, {14, "PID_PAGECOUNT"},
        {15, "PID_WORDCOUNT"}, {16, "PID_CHARCOUNT"}, {17, "PID_THUMBNAIL"}, {18, "PID_APPNAME"},
        {19, "PID_SECURITY"}}},
      {ToFormatID(kDocumentSummaryInformationFormatID),
       {{0, "PID_DICTIONARY"}, {1, "PID_CODEPAGE"}, {2, "PID_CATEGORY"}, {3, "PID_PRESFORMAT"},
        {4, "PID_BYTECOUNT"}, {5, "PID_LINECOUNT"}, {6, "PID_PARCOUNT"}, {7, "PID_SLIDECOUNT"},
        {8, "PID_NOTECOUNT"}, {9, "PID_HIDDENCOUNT"}, {10, "PID_MMCLIPCOUNT"}, {11, "PID_SCALE"},
        {12, "PID_HEADINGPAIR"}, {13, "PID_DOCPARTS"}, {14, "PID_MANAGER"}, {15, "PID_COMPANY"},
        {16, "PID_LINKSDIRTY"}}},
  };
  return sTables;
}

// One row of the section's table. mOffset counts from the start of the section, not of the stream.
// mSize is not stored in the row: it stays 0 until the rows are sorted, and is 64 bits wide so
// that the difference of two 32-bit offsets cannot overflow.
struct Entry {
  int32_t mId;
  int32_t mOffset;
  int64_t mSize;
};

}  // namespace

// Needs the format ID in display order, the order ReadClassId produces. The same number means
// different things per set: 2 is PID_TITLE in the summary information and PID_CATEGORY in the
// document summary information. An unknown set or ID gives null. The result points at a string
// literal, so the caller must not free it.
const char* NS_HPSFWellKnownName(const uint8_t* aFormatID, int32_t aId) {
  const FormatIdNameTables& tables = NameTables();
  auto table = tables.find(ToFormatID(aFormatID));
  if (table == tables.end()) return nullptr;
  auto name = table->second.find(aId);
  return name == table->second.end() ? nullptr : name->second;
}

NS_IMPL_ISUPPORTS(nsHPSFSection, nsIHPSFSection, nsIHPSFPropertiesGetter)

nsHPSFSection::nsHPSFSection() { NameTables(); }
nsHPSFSection::~nsHPSFSection() = default;

NS_IMETHODIMP nsHPSFSection::Init(const uint8_t* aData, uint32_t aLength, int32_t aOffset) {
  if (mInited) return NS_OK;
  mInited = true;
  const nsHPSFBytes bytes{aData, aData ? aLength : 0};
  // The 20 bytes are the 16 of the format ID and the 4 of the section's start. Has also refuses a
  // negative offset, so the cast to unsigned on the next line keeps the value.
  NS_ENSURE_TRUE(bytes.Has(aOffset, 20), NS_ERROR_FAILURE);
  const uint32_t pos = uint32_t(aOffset);
  uint8_t formatID[16];
  // The format ID is compared and looked up in display order later on, so it is reordered here,
  // before anything uses it.
  ReadClassId(aData + pos, formatID);
  const uint32_t start = bytes.U32(pos + 16);
  // The start counts from the beginning of the stream. The 8 bytes checked are the section's size
  // and its property count.
  NS_ENSURE_TRUE(bytes.Has(start, 8), NS_ERROR_FAILURE);
  const uint32_t size = bytes.U32(start);
  // Read as signed: a count with the top bit set becomes negative and is treated like 0, giving a
  // section without properties.
  const int32_t count = int32_t(bytes.U32(start + 4));
  std::vector<Entry> entries;
  if (count > 0) {
    // One check covers the whole table, in 64-bit arithmetic so that the product cannot wrap. With
    // a start of 48 and 3 entries it asks for 24 bytes at 56, and the loop then reads at 56, 64
    // and 72. The reserve below relies on it too, as it keeps the count within what the stream can
    // hold.
    NS_ENSURE_TRUE(bytes.Has(int64_t(start) + 8, uint64_t(count) * 8), NS_ERROR_FAILURE);
    entries.reserve(size_t(count));
    for (int32_t k = 0; k < count; ++k) {
      const uint32_t at = start + 8 + uint32_t(k) * 8;
      entries.push_back({int32_t(bytes.U32(at)), int32_t(bytes.U32(at + 4)), 0});
    }
  }
  // The table stores no sizes and may list properties in any order, so a property's end is taken
  // from its neighbour by offset. The properties are later made in this order, which is also the
  // order Equals compares them in.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.mOffset < b.mOffset; });
  for (size_t k = 0; k < entries.size(); ++k) {
    // Offsets 100, 40 and 72 in a section of 120 bytes become 40, 72 and 100 with sizes 32, 28 and
    // 20. The last property ends at the section's stated size. Two entries with one offset give
    // the first of them size 0.
    const int64_t next = k + 1 < entries.size() ? int64_t(entries[k + 1].mOffset) : int64_t(size);
    entries[k].mSize = next - entries[k].mOffset;
  }

  // -1 stands for no code page, and codepageToEncoding refuses it. This is a loop of its own
  // because property 1 need not have the lowest offset, while the text of the properties before it
  // needs its value.
  int32_t codepage = -1;
  for (const Entry& entry : entries) {
    if (entry.mId != 1) continue;
    // Entry offsets are relative to the section, so the start is added, in 64 bits, before the
    // range check. The 6 bytes checked next are a 4-byte type and the 2-byte value behind it.
    const int64_t at = int64_t(start) + entry.mOffset;
    // A code page outside the bytes is no code page: that property only lacks its value.
    if (!bytes.Has(at, 6)) continue;
    const uint32_t type = bytes.U32(uint32_t(at));
    // All 32 bits of the type are compared. A code page of another type fails the whole Init, and
    // since no property has been made yet the array stays empty.
    if (type != VT_I2) {
      if (mLogger.IsEnabled(nsClassLogger::kError)) {
        nsCString message("Value type of property ID 1 is not VT_I2 but ");
        message.AppendInt(uint64_t(type));
        mLogger.Log(nsClassLogger::kError, message.get(), __FILE__, __PRETTY_FUNCTION__, __LINE__);
      }
      return NS_ERROR_FAILURE;
    }
    // Read unsigned, so that UTF-8's 65001 stays 65001 instead of turning into -535. If the table
    // holds ID 1 more than once, the last one by offset counts.
    codepage = int32_t(bytes.U16(uint32_t(at) + 4));
  }

  for (const Entry& entry : entries) {
    const int64_t at = int64_t(start) + entry.mOffset;
    // Positions beyond what an int32 holds are outside any stream the reader takes.
    const int32_t offset = (at >= 0 && at <= INT32_MAX) ? int32_t(at) : -1;
    // The size comes from stored numbers and may fall outside 32 bits, so it is clamped before
    // narrowing; a plain cast could turn a huge size into an unrelated one.
    const int32_t propertySize = int32_t(std::clamp<int64_t>(entry.mSize, INT32_MIN, INT32_MAX));
    RefPtr<nsHPSFProperty> property;
    // Property 1 gets the code page found above instead of reading its bytes again. Its type is 0
    // when even the type field lies outside the stream.
    if (entry.mId == 1) {
      const uint32_t type = bytes.Has(at, 4) ? bytes.U32(uint32_t(at)) : 0;
      property = new nsHPSFProperty(1, type, codepage);
    } else {
      property = new nsHPSFProperty(entry.mId, bytes, offset, propertySize, codepage);
    }
    // Equals casts these pointers back to nsHPSFProperty without a check, so objects of another
    // class must not be put into this array.
    mProperties.push_back(nsCOMPtr<nsIHPSFProperty>(static_cast<nsIHPSFProperty*>(property.get())));
  }

  std::memcpy(mFormatID, formatID, 16);
  mOffset = start;
  mSize = size;
  mCodepage = codepage;
  nsCOMPtr<nsIHPSFVariant> dictionary;
  // Property 0 may be missing or hold something other than a dictionary; both leave mDictionary
  // null and Init still succeeds. The lookup has to come after the array is filled. The table
  // belongs to the property's value, so mProperties must not be changed while mDictionary is in
  // use.
  if (NS_SUCCEEDED(GetProperty(0, getter_AddRefs(dictionary))) && dictionary) {
    const PidDictionary* table = nullptr;
    if (NS_SUCCEEDED(dictionary->GetDictionary(&table))) mDictionary = table;
  }
  return NS_OK;
}

// A null or foreign aOther fails the dynamic_cast and gives NS_ERROR_INVALID_ARG, with aResult
// untouched. Offsets and sizes are not compared, so equal properties stored at different places
// still match, provided they come in the same order.
NS_IMETHODIMP nsHPSFSection::Equals(nsIHPSFSection* aOther, bool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ENSURE_TRUE(mInited, NS_ERROR_FAILURE);
  auto* other = dynamic_cast<nsHPSFSection*>(aOther);
  NS_ENSURE_TRUE(other, NS_ERROR_INVALID_ARG);
  // Two sections of one format ID are equal only with the same properties: comparing the format
  // IDs alone would make any two summary informations the same set.
  bool same = std::memcmp(mFormatID, other->mFormatID, 16) == 0 && mProperties.size() == other->mProperties.size();
  for (size_t i = 0; same && i < mProperties.size(); ++i) {
    auto* left = static_cast<nsHPSFProperty*>(mProperties[i].get());
    auto* right = static_cast<nsHPSFProperty*>(other->mProperties[i].get());
    same = left->Id() == right->Id() && left->Type() == right->Type() &&
           VariantSupport::Equal(left->Value(), right->Value());
  }
  *aResult = same;
  return NS_OK;
}

NS_IMETHODIMP nsHPSFSection::GetFormatID(uint8_t* aFormatID) {
  NS_HPSF_ANSWER_ID_AFTER_INIT(aFormatID, mFormatID);
}

NS_IMETHODIMP nsHPSFSection::GetOffset(uint32_t* aOffset) {
  NS_HPSF_ANSWER_AFTER_INIT(aOffset, mOffset);
}

NS_IMETHODIMP nsHPSFSection::GetSize(uint32_t* aSize) {
  NS_HPSF_ANSWER_AFTER_INIT(aSize, mSize);
}

NS_IMETHODIMP nsHPSFSection::GetCodepage(int32_t* aCodepage) {
  NS_HPSF_ANSWER_AFTER_INIT(aCodepage, mCodepage);
}

// Success with a null table means that there is no dictionary. Init is not required first; before
// it the answer is null as well. The table is borrowed and must not outlive the section.
NS_IMETHODIMP nsHPSFSection::GetDictionary(const PidDictionary** aDictionary) {
  NS_ENSURE_ARG_POINTER(aDictionary);
  *aDictionary = mDictionary;
  return NS_OK;
}

// The section's own dictionary wins over the well-known names, which are tried when it has no
// entry for the ID. If neither knows the ID, the call fails and aName keeps its old text.
NS_IMETHODIMP nsHPSFSection::GetPIDString(int32_t aId, nsACString& aName) {
  NS_ENSURE_TRUE(mInited, NS_ERROR_FAILURE);
  if (mDictionary) {
    auto entry = mDictionary->find(aId);
    if (entry != mDictionary->end()) {
      aName.Assign(entry->second.data(), uint32_t(entry->second.size()));
      return NS_OK;
    }
  }
  const char* name = NS_HPSFWellKnownName(mFormatID, aId);
  if (!name) return NS_ERROR_FAILURE;
  aName.Assign(name);
  return NS_OK;
}

NS_IMETHODIMP nsHPSFSection::GetPropertyCount(int32_t* aCount) {
  NS_HPSF_ANSWER_AFTER_INIT(aCount, int32_t(mProperties.size()));
}

// Hands out the section's own array, not a copy, so the pointer is good only while the section
// lives.
NS_IMETHODIMP nsHPSFSection::GetProperties(const nsHPSFPropertyArray** aProperties) {
  NS_HPSF_ANSWER_AFTER_INIT(aProperties, &mProperties);
}

// A linear search in offset order: with a repeated ID the first match answers. A missing ID fails
// without a log line, since optional properties are often absent. There is no mInited check,
// because the array is simply empty before Init.
NS_IMETHODIMP nsHPSFSection::GetProperty(int32_t aId, nsIHPSFVariant** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  for (const nsCOMPtr<nsIHPSFProperty>& property : mProperties) {
    int32_t id = 0;
    if (NS_SUCCEEDED(property->GetId(&id)) && id == aId) {
      nsresult rv = property->GetValue(aValue);
      return rv;
    }
  }
  return NS_ERROR_FAILURE;
}

nsresult nsHPSFSection::TypedProperty(int32_t aId, nsIHPSFVariant** aValue, uint16_t* aType) {
  nsCOMPtr<nsIHPSFVariant> value;
  nsresult rv = GetProperty(aId, getter_AddRefs(value));
  if (NS_FAILED(rv)) return rv;
  // A property can answer successfully with no value. Turning that into a failure here lets the
  // typed getters use the value without a null check.
  NS_ENSURE_TRUE(value, NS_ERROR_FAILURE);
  rv = value->GetDataType(aType);
  NS_ENSURE_SUCCESS(rv, rv);
  value.forget(aValue);
  return NS_OK;
}

NS_IMETHODIMP nsHPSFSection::GetPropertyBooleanValue(int32_t aId, bool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  nsCOMPtr<nsIHPSFVariant> value;
  uint16_t type = 0;
  nsresult rv = TypedProperty(aId, getter_AddRefs(value), &type);
  if (NS_FAILED(rv)) return rv;
  // The type must be exactly boolean; a number is not converted, and aValue is left alone.
  if (type != nsIDataType::VTYPE_BOOL) return NS_ERROR_FAILURE;
  rv = value->GetAsBool(aValue);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsHPSFSection::GetPropertyIntValue(int32_t aId, int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  nsCOMPtr<nsIHPSFVariant> value;
  uint16_t type = 0;
  nsresult rv = TypedProperty(aId, getter_AddRefs(value), &type);
  if (NS_FAILED(rv)) return rv;
  // Accepts the integer widths 16, 32 and 64 only. An 8-bit value, which is how VT_I1 is kept,
  // takes the default branch and fails, as do text and booleans.
  switch (type) {
    case nsIDataType::VTYPE_INT16: {
      int16_t v = 0;
      rv = value->GetAsInt16(&v);
      NS_ENSURE_SUCCESS(rv, rv);
      *aValue = v;
      return NS_OK;
    }
    case nsIDataType::VTYPE_INT32:
      rv = value->GetAsInt32(aValue);
      NS_ENSURE_SUCCESS(rv, rv);
      return NS_OK;
    // Only the low 32 bits of a 64-bit value are kept: 4294967301 comes out as 5. The value is
    // taken through unsigned types first.
    case nsIDataType::VTYPE_INT64: {
      int64_t v = 0;
      rv = value->GetAsInt64(&v);
      NS_ENSURE_SUCCESS(rv, rv);
      *aValue = int32_t(uint32_t(uint64_t(v)));
      return NS_OK;
    }
    default:
      return NS_ERROR_FAILURE;
  }
}
