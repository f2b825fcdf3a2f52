// Typed values of property sets: the VT table, vectors, dictionaries, code pages and text.
#include <gtest/gtest.h>

#include <string>

#include "HPSFTestSupport.h"
#include "RefPtr.h"
#include "nsHPSFProperty.h"
#include "nsHPSFStringUtil.h"
#include "nsHPSFUtils.h"
#include "nsHPSFVariant.h"
#include "nsLogCapture.h"
#include "nsMemory.h"

namespace {

using namespace hpsftest;
// The VT_ constants name the type as stored, the DT ones the type the variant reports. They need
// not match: a stored VT_UI4 is reported as INT32.
typedef nsIDataType DT;

// The value is kept as the concrete class because the tests call ReadValue and GetDictionary on it
// directly.
struct ReadResult {
  nsresult mRv = NS_OK;
  uint32_t mConsumed = 0;
  RefPtr<nsHPSFVariant> mValue;
};

// The bytes begin with the value itself. The type word that Typed puts in front is not part of
// them, as the type is passed separately.
ReadResult Read(const std::string& aBytes, uint16_t aType, int32_t aCodepage = 1252) {
  ReadResult result;
  result.mValue = new nsHPSFVariant(aType);
  // The view points into aBytes, often a temporary that is gone when the test looks at the result,
  // so nothing in mValue may refer to these bytes afterwards.
  nsHPSFBytes bytes{reinterpret_cast<const uint8_t*>(aBytes.data()), uint32_t(aBytes.size())};
  result.mRv = result.mValue->ReadValue(bytes, 0, aCodepage, &result.mConsumed);
  return result;
}

uint16_t DataType(nsIVariant* aValue) {
  // The start value is no data type. Zero would not do, because it stands for VTYPE_INT8 and would
  // hide a failed call.
  uint16_t type = 0xFFFF;
  aValue->GetDataType(&type);
  return type;
}

// The elements of an array value, as variants.
std::vector<nsCOMPtr<nsIVariant>> Elements(nsIVariant* aValue) {
  uint16_t type = 0;
  nsIID iid;
  uint32_t count = 0;
  void* data = nullptr;
  std::vector<nsCOMPtr<nsIVariant>> elements;
  // A value that is no array gives an empty list, just like an array without elements, so the
  // tests check the result of the read first.
  if (NS_FAILED(aValue->GetAsArray(&type, &iid, &count, &data))) return elements;
  EXPECT_EQ(type, DT::VTYPE_INTERFACE_IS);
  EXPECT_TRUE(iid.Equals(NS_GET_IID(nsIHPSFVariant)));
  for (uint32_t i = 0; i < count; ++i) {
    // The array holds a reference to each element. The query takes one of its own for the list,
    // after which the array's reference is released; in the opposite order the element could be
    // destroyed too early.
    nsISupports* element = static_cast<nsISupports**>(data)[i];
    elements.push_back(do_QueryInterface(element));
    element->Release();
  }
  // This frees only the array of pointers, whose references were given up one by one in the loop.
  NS_Free(data);
  return elements;
}

std::string Bytes(nsIVariant* aValue) {
  uint16_t type = 0;
  nsIID iid;
  uint32_t count = 0;
  void* data = nullptr;
  // The type is looked at only when the call succeeded. Arrays of variants give the marker text,
  // which no expected value in the table equals.
  if (NS_FAILED(aValue->GetAsArray(&type, &iid, &count, &data)) || type != DT::VTYPE_CHAR) return "<not bytes>";
  // The count sets the length, since values such as U64(1) consist mostly of zero bytes.
  std::string bytes(static_cast<const char*>(data), count);
  NS_Free(data);
  return bytes;
}

TEST(HPSFVariantTest, ScalarAndTextTypes) {
  // Each row is one value read on its own. Rows expected to fail fill the columns after the result
  // with zeros and an empty text, which are not compared.
  const struct {
    const char* mName;
    // Text starts with its length, counted in bytes for VT_LPSTR but in 16-bit units for
    // VT_LPWSTR. A length of 6 therefore covers 6 bytes in one and 12 in the other.
    std::string mBytes;
    uint16_t mType;
    // The value -1 stands for a section without a code page. VT_LPSTR is then still read and
    // skipped correctly but gives empty text, while VT_LPWSTR is UTF-16 and needs no code page.
    int32_t mCodepage;
    nsresult mRv;
    // The length field counts too: "Hello" takes 4 + 6 = 10 bytes as VT_LPSTR and 4 + 12 = 16 as
    // VT_LPWSTR. VT_I2 takes 4 bytes for its 2-byte number, whereas VT_UI2 and VT_BOOL take 2.
    uint32_t mConsumed;
    // Unsigned types are reported as signed ones. VT_UI1 goes to INT16 and keeps 255, but VT_UI2
    // has the same width there, so 0xFFFF turns into -1.
    uint16_t mDataType;
    // A FILETIME counts 100 ns steps from 1601 and is reported in milliseconds from 1970:
    // 116444736000000000 / 10000 = 11644473600000 is the distance, so the stored 0 gives its
    // negative. VT_LPSTR text ends before its terminator, while the VT_LPWSTR row keeps one zero
    // unit at the end.
    std::string mText;
  } cases[] = {
      {"I2", U16(0xFFFE) + U16(0), VT_I2, 1252, NS_OK, 4, DT::VTYPE_INT16, "-2"},
      {"I4", U32(0xFFFFFFFF), VT_I4, 1252, NS_OK, 4, DT::VTYPE_INT32, "-1"},
      {"UI4 as signed", U32(0x80000000), VT_UI4, 1252, NS_OK, 4, DT::VTYPE_INT32, "-2147483648"},
      {"ERROR", U32(7), VT_ERROR, 1252, NS_OK, 4, DT::VTYPE_INT32, "7"},
      {"R4", U32(0x3E800000), VT_R4, 1252, NS_OK, 4, DT::VTYPE_FLOAT, "0.25"},
      {"R8", U64(0x3FF8000000000000ull), VT_R8, 1252, NS_OK, 8, DT::VTYPE_DOUBLE, "1.5"},
      {"BOOL true", U16(0xFFFF), VT_BOOL, 1252, NS_OK, 2, DT::VTYPE_BOOL, "true"},
      {"BOOL false", U16(0), VT_BOOL, 1252, NS_OK, 2, DT::VTYPE_BOOL, "false"},
      {"BOOL 1", U16(1), VT_BOOL, 1252, NS_ERROR_FAILURE, 0, 0, ""},
      {"I1", "\xFF", VT_I1, 1252, NS_OK, 1, DT::VTYPE_INT8, "-1"},
      {"UI1", "\xFF", VT_UI1, 1252, NS_OK, 1, DT::VTYPE_INT16, "255"},
      {"UI2", U16(0xFFFF), VT_UI2, 1252, NS_OK, 2, DT::VTYPE_INT16, "-1"},
      {"I8", U64(0x100000002ull), VT_I8, 1252, NS_OK, 8, DT::VTYPE_INT64, "4294967298"},
      {"FILETIME 1970", U64(116444736000000000ull), VT_FILETIME, 1252, NS_OK, 8, DT::VTYPE_INT64, "0"},
      {"FILETIME 0", U64(0), VT_FILETIME, 1252, NS_OK, 8, DT::VTYPE_INT64, "-11644473600000"},
      {"LPSTR", U32(6) + std::string("Hello\0", 6), VT_LPSTR, 1252, NS_OK, 10, DT::VTYPE_UTF8STRING, "Hello"},
      {"LPSTR 1252", U32(3) + "\xE4" "b" + std::string(1, '\0'), VT_LPSTR, 1252, NS_OK, 7, DT::VTYPE_UTF8STRING,
       "\xC3\xA4" "b"},
      {"LPSTR padded", U32(8) + std::string("user\0\0\0\0", 8), VT_LPSTR, 1252, NS_OK, 12, DT::VTYPE_UTF8STRING,
       "user"},
      {"LPSTR terminator only", U32(1) + std::string(1, '\0'), VT_LPSTR, 1252, NS_OK, 5, DT::VTYPE_UTF8STRING, ""},
      {"LPSTR empty", U32(0), VT_LPSTR, 1252, NS_OK, 4, DT::VTYPE_UTF8STRING, ""},
      {"LPSTR no code page", U32(6) + std::string("Hello\0", 6), VT_LPSTR, -1, NS_OK, 10, DT::VTYPE_UTF8STRING, ""},
      {"LPSTR unknown charset", U32(6) + std::string("Hello\0", 6), VT_LPSTR, 1361, NS_OK, 10, DT::VTYPE_UTF8STRING,
       ""},
      {"LPSTR SJIS", U32(5) + "\x93\xFA\x96\x7B" + std::string(1, '\0'), VT_LPSTR, 932, NS_OK, 9,
       DT::VTYPE_UTF8STRING, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"LPSTR cp850", U32(2) + "\x84" + std::string(1, '\0'), VT_LPSTR, 850, NS_OK, 6, DT::VTYPE_UTF8STRING,
       "\xC3\xA4"},
      {"LPSTR MacGreek", U32(2) + "\xA1" + std::string(1, '\0'), VT_LPSTR, 10006, NS_OK, 6, DT::VTYPE_UTF8STRING,
       "\xCE\x93"},
      {"LPSTR UTF-8", U32(3) + "\xC3\xA4" + std::string(1, '\0'), VT_LPSTR, 65001, NS_OK, 7, DT::VTYPE_UTF8STRING,
       "\xC3\xA4"},
      // In a UTF-16 section the terminator is a whole unit: no half unit is left to decode.
      {"LPSTR in 1200", U32(6) + std::string("A\0B\0\0\0", 6), VT_LPSTR, 1200, NS_OK, 10, DT::VTYPE_UTF8STRING, "AB"},
      // 8-bit text in the section's code page, not bytes taken as UTF-8.
      {"BSTR 1252", U32(2) + "\xE4" + std::string(1, '\0'), VT_BSTR, 1252, NS_OK, 6, DT::VTYPE_UTF8STRING,
       "\xC3\xA4"},
      {"LPSTR past the end", U32(100) + "abc", VT_LPSTR, 1252, NS_ERROR_FAILURE, 0, 0, ""},
      {"LPWSTR", U32(6) + std::string("H\0e\0l\0l\0o\0\0\0", 12), VT_LPWSTR, 1252, NS_OK, 16, DT::VTYPE_ASTRING,
       std::string("Hello\0", 6)},
      {"LPWSTR AB", U32(2) + std::string("A\0B\0", 4), VT_LPWSTR, -1, NS_OK, 8, DT::VTYPE_ASTRING, "AB"},
      {"LPWSTR past the end", U32(0x80000000) + "ab", VT_LPWSTR, 1252, NS_ERROR_FAILURE, 0, 0, ""},
      {"I4 short", "\x01\x02", VT_I4, 1252, NS_ERROR_FAILURE, 0, 0, ""},
      {"CLSID", std::string("\x03\x02\x01\x00\x05\x04\x07\x06\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16), VT_CLSID, 1252,
       NS_OK, 16, DT::VTYPE_ID, "{00010203-0405-0607-0809-0a0b0c0d0e0f}"},
      {"EMPTY", "", VT_EMPTY, 1252, NS_OK, 0, DT::VTYPE_EMPTY, ""},
      {"NULL", "", VT_NULL, 1252, NS_OK, 0, DT::VTYPE_EMPTY, ""},
      {"VERSIONED_STREAM", "", VT_VERSIONED_STREAM, 1252, NS_OK, 0, DT::VTYPE_EMPTY, ""},
      {"VARIANT alone", Typed(VT_I4, U32(1)), VT_VARIANT, 1252, NS_ERROR_FAILURE, 0, 0, ""},
      {"unknown 99", U32(1), 99, 1252, NS_ERROR_FAILURE, 0, 0, ""},
      {"vector of EMPTY", U32(1), VT_VECTOR | VT_EMPTY, 1252, NS_ERROR_FAILURE, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    ReadResult r = Read(c.mBytes, c.mType, c.mCodepage);
    // The trace names the failing row. As the check is fatal, the rows after it are not run.
    ASSERT_EQ(r.mRv, c.mRv);
    if (NS_FAILED(c.mRv)) continue;
    EXPECT_EQ(r.mConsumed, c.mConsumed);
    EXPECT_EQ(DataType(r.mValue), c.mDataType);
    // The text of empty values is not compared. For the other rows an expected "" is a real check,
    // because Text returns "<failed>" when the conversion is refused.
    if (c.mDataType != DT::VTYPE_EMPTY) {
      EXPECT_EQ(Text(r.mValue), c.mText);
    }
  }
}

TEST(HPSFVariantTest, ByteValuesKeepTheirBytes) {
  // Types of fixed size come back whole. VT_BLOB loses its size field, so 7 bytes are consumed and
  // 3 returned, but VT_CF keeps it and returns all 24, which is why a thumbnail's metafile starts
  // at byte 20.
  const struct {
    std::string mBytes;
    uint16_t mType;
    uint32_t mConsumed;
    std::string mData;
  } cases[] = {
      {U64(0x0102030405060708ull), VT_CY, 8, U64(0x0102030405060708ull)},
      {U64(1), VT_DATE, 8, U64(1)},
      {std::string(16, '\x07'), VT_DECIMAL, 16, std::string(16, '\x07')},
      {U32(3) + "abc", VT_BLOB, 7, "abc"},
      {U32(0), VT_BLOB, 4, ""},
      // Clipboard data keeps its size field in front of tag and data.
      {U32(20) + U32(0xFFFFFFFF) + U32(3) + std::string(12, 'w'), VT_CF, 24,
       U32(20) + U32(0xFFFFFFFF) + U32(3) + std::string(12, 'w')},
  };
  for (const auto& c : cases) {
    ReadResult r = Read(c.mBytes, c.mType);
    ASSERT_EQ(r.mRv, NS_OK) << c.mType;
    EXPECT_EQ(r.mConsumed, c.mConsumed) << c.mType;
    EXPECT_EQ(Bytes(r.mValue), c.mData) << c.mType;
  }
  // The size 0xFFFFFFF0 would be -16 as a signed number, and a careless sum of offset and size
  // could wrap. All three types have to refuse it with only 3 bytes following.
  for (uint16_t type : {uint16_t(VT_BLOB), uint16_t(VT_CF), uint16_t(VT_STREAM)})
    EXPECT_EQ(Read(U32(0xFFFFFFF0) + "abc", type).mRv, NS_ERROR_FAILURE) << type;
}

TEST(HPSFVariantTest, VectorsAndArrays) {
  // Three VT_I4: 16 bytes, elements of data type INT32.
  ReadResult ints = Read(U32(3) + U32(1) + U32(2) + U32(0xFFFFFFFF), VT_VECTOR | VT_I4);
  ASSERT_EQ(ints.mRv, NS_OK);
  // The count takes 4 bytes and each of the three elements another 4.
  EXPECT_EQ(ints.mConsumed, 16u);
  auto elements = Elements(ints.mValue);
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(DataType(elements[0]), DT::VTYPE_INT32);
  EXPECT_EQ(Text(elements[2]), "-1");

  // Heading pairs: VT_VARIANT elements, each with its own type, stored one right after another
  // (no alignment between them, as the files store them).
  std::string pairs = U32(4) + Typed(VT_LPSTR, U32(6) + std::string("Title\0", 6)) + Typed(VT_I4, U32(1)) +
                      Typed(VT_LPSTR, U32(3) + std::string("\xE4x\0", 3)) + Typed(VT_I4, U32(2));
  // The first element ends after 4 + 14 = 18 bytes, and the second begins right there. Rounding up
  // to 20 would read its type from the wrong place.
  ReadResult variants = Read(pairs, VT_VECTOR | VT_VARIANT);
  ASSERT_EQ(variants.mRv, NS_OK);
  // All 45 bytes are used: 4 for the count, then 14, 8, 11 and 8 for the elements.
  EXPECT_EQ(variants.mConsumed, pairs.size());
  elements = Elements(variants.mValue);
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(Text(elements[0]), "Title");
  EXPECT_EQ(Text(elements[1]), "1");
  // The code page of the outer read also applies to text inside the vector, so the byte E4 is
  // decoded as windows-1252.
  EXPECT_EQ(Text(elements[2]), "\xC3\xA4x");
  EXPECT_EQ(Text(elements[3]), "2");

  // An array reads like a vector: a count, then the elements.
  ReadResult array = Read(U32(2) + U32(5) + U32(6), VT_ARRAY | VT_INT);
  ASSERT_EQ(array.mRv, NS_OK);
  EXPECT_EQ(Elements(array.mValue).size(), 2u);
  // A count of 0 is a valid vector of no elements, not an error.
  ReadResult empty = Read(U32(0), VT_VECTOR | VT_LPSTR);
  ASSERT_EQ(empty.mRv, NS_OK);
  EXPECT_EQ(Elements(empty.mValue).size(), 0u);

  // One bad element makes the whole vector fail, with no partial result. In the first row 0xFFFF
  // is a proper VT_BOOL, but the 7 after it is not. A versioned stream reads as an empty value
  // when alone, yet is refused as an element.
  const struct {
    const char* mName;
    std::string mBytes;
    uint16_t mType;
  } failures[] = {
      {"a failing element", U32(2) + U16(0xFFFF) + U16(7), VT_VECTOR | VT_BOOL},
      {"a count beyond the bytes", U32(0x7FFFFFFF) + U32(1), VT_VECTOR | VT_I4},
      {"a versioned stream element", U32(1) + Typed(VT_VERSIONED_STREAM, ""), VT_VECTOR | VT_VARIANT},
      {"a vector of a type vectors do not take", U32(1) + std::string(16, '\0'), VT_VECTOR | VT_DECIMAL},
      {"an array of a type arrays do not take", U32(1) + U32(0), VT_ARRAY | VT_LPSTR},
  };
  for (const auto& f : failures) EXPECT_EQ(Read(f.mBytes, f.mType).mRv, NS_ERROR_FAILURE) << f.mName;
}

TEST(HPSFVariantTest, NestedVariantVectorsStopAtTheirDepthBound) {
  // Each level: a VT_VARIANT vector of one element that is such a vector again.
  auto nested = [](int aLevels) {
    // The outermost vector has only its count here, because Read is given its type. That is why
    // the loop starts at 1 and each inner level adds type and count, 8 bytes in all.
    std::string bytes = U32(1);
    for (int i = 1; i < aLevels; ++i) bytes += Typed(VT_VECTOR | VT_VARIANT, U32(1));
    // The innermost element is a plain number, so a failure can only come from the depth. With
    // 100000 levels the value is 800004 bytes long.
    return bytes + Typed(VT_I4, U32(42));
  };
  // The bound itself is still allowed. One level more fails the outermost read too, so the failure
  // passes up through all the levels.
  EXPECT_EQ(Read(nested(nsHPSFVariant::kMaxDepth), VT_VECTOR | VT_VARIANT).mRv, NS_OK);
  EXPECT_EQ(Read(nested(nsHPSFVariant::kMaxDepth + 1), VT_VECTOR | VT_VARIANT).mRv, NS_ERROR_FAILURE);
  // Deep enough to overflow the stack if every level were followed: it ends at the bound.
  EXPECT_EQ(Read(nested(100000), VT_VECTOR | VT_VARIANT).mRv, NS_ERROR_FAILURE);
}

TEST(HPSFVariantTest, CodepageToEncoding) {
  // Some names are built from the number, padded to three digits: 37 gives cp037. Success means
  // only that a name was found, not that a decoder exists for it.
  const struct {
    int32_t mCodepage;
    const char* mCharset;
  } cases[] = {
      {1252, "windows-1252"}, {1250, "windows-1250"}, {1258, "windows-1258"}, {28595, "ISO-8859-5"},
      {28591, "ISO-8859-1"},  {850, "cp850"},         {37, "cp037"},          {932, "SJIS"},
      {1200, "UTF-16"},       {1201, "UTF-16BE"},     {10006, "MacGreek"},    {10081, "MacTurkish"},
      {20127, "US-ASCII"},    {65000, "US-ASCII"},    {65001, "UTF-8"},       {50221, "ISO-2022-JP"},
      {54936, "GB18030"},     {1259, "cp1259"},
  };
  for (const auto& c : cases) {
    nsCString charset;
    EXPECT_EQ(VariantSupport::codepageToEncoding(c.mCodepage, charset), NS_OK) << c.mCodepage;
    EXPECT_STREQ(charset.get(), c.mCharset);
  }
  // Code pages must be positive. The -535 is what 65001 becomes when read as a signed 16-bit
  // number (65001 - 65536), so the sign has to be undone before this call.
  for (int32_t codepage : {0, -1, -535}) {
    // A new capture for each round keeps the expected count at one message.
    nsLogCapture capture;
    // The text set beforehand shows that a refused call leaves its output alone.
    nsCString charset("kept");
    EXPECT_EQ(VariantSupport::codepageToEncoding(codepage, charset), NS_ERROR_FAILURE);
    EXPECT_STREQ(charset.get(), "kept");
    EXPECT_EQ(capture.Count("NS_ENSURE_TRUE(aCodepage > 0) failed"), 1u);
  }
}

TEST(HPSFVariantTest, StringUtilDecoders) {
  // One buffer serves all decoders. The leading x must not show up in the results, which proves
  // that the offset is followed.
  const uint8_t bytes[] = {'x', 0xE4, 'A', 0, 'B', 0};
  nsString text;
  ASSERT_EQ(StringUtil::getFromLatin1(bytes, 1, 1, text), NS_OK);
  EXPECT_EQ(std::u16string(text.BeginReading(), text.Length()), u"\u00e4");
  // The length is in bytes, not units: 4 bytes from offset 2 give the two characters A and B.
  ASSERT_EQ(StringUtil::getFromUtf16(bytes, 2, 4, text), NS_OK);
  EXPECT_EQ(std::u16string(text.BeginReading(), text.Length()), u"AB");
  ASSERT_EQ(StringUtil::getFromUnicodeCharset(bytes, 1, 1, NS_LITERAL_CSTRING("windows-1252"), text), NS_OK);
  EXPECT_EQ(std::u16string(text.BeginReading(), text.Length()), u"\u00e4");
  // The capture starts after the successful calls, so the one message belongs to the charset that
  // has no decoder.
  nsLogCapture capture;
  EXPECT_EQ(StringUtil::getFromUnicodeCharset(bytes, 1, 1, NS_LITERAL_CSTRING("johab"), text), NS_ERROR_NOT_AVAILABLE);
  EXPECT_EQ(std::u16string(text.BeginReading(), text.Length()), u"\u00e4");  // untouched
  EXPECT_EQ(capture.Count("NS_ENSURE_SUCCESS(rv, rv) failed"), 1u);
}

// A dictionary property read from its bytes at offset 0.
RefPtr<nsHPSFProperty> Dictionary(const std::string& aBytes, int32_t aCodepage, int32_t aOffset = 0) {
  nsHPSFBytes bytes{reinterpret_cast<const uint8_t*>(aBytes.data()), uint32_t(aBytes.size())};
  // Property ID 0 marks the dictionary, which has no type word: its bytes begin with the number of
  // entries. The length passed is that of the whole string, even when the offset lies outside it.
  return new nsHPSFProperty(0, bytes, aOffset, int32_t(aBytes.size()), aCodepage);
}

TEST(HPSFVariantTest, Dictionaries) {
  // 1252: names of L bytes, one after another.
  std::string d1252 = U32(2) + U32(2) + U32(7) + std::string("Region\0", 7) + U32(3) + U32(6) +
                      std::string("Owner\0", 6);
  // 1200: L units, each entry padded to 4 bytes (2 bytes after an odd L).
  std::string d1200 = U32(2) + U32(5) + U32(3) + std::string("A\0B\0\0\0", 6) + std::string(2, '\0') + U32(6) +
                      U32(2) + std::string("\xE4\0\0\0", 4);
  // No code page: the bytes as they stand.
  std::string dRaw = U32(1) + U32(9) + U32(3) + std::string("ab\0", 3);
  // A later entry of the same ID replaces the earlier one.
  std::string dTwice = U32(2) + U32(4) + U32(2) + "a" + std::string(1, '\0') + U32(4) + U32(2) + "b" +
                       std::string(1, '\0');
  const struct {
    const char* mName;
    std::string mBytes;
    int32_t mCodepage;
    // The names expected are in UTF-8 and without their terminator, whatever the code page of the
    // bytes: E4 00 in UTF-16 becomes C3 A4.
    PidDictionary mNames;
  } cases[] = {
      {"1252", d1252, 1252, {{2, "Region"}, {3, "Owner"}}},
      {"1200", d1200, 1200, {{5, "AB"}, {6, "\xC3\xA4"}}},
      {"no code page", dRaw, -1, {{9, "ab"}}},
      {"same ID twice", dTwice, 1252, {{4, "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    RefPtr<nsHPSFProperty> property = Dictionary(c.mBytes, c.mCodepage);
    // The pointer is only borrowed from the property and is not freed here, so the property has to
    // outlive its use.
    const PidDictionary* names = nullptr;
    ASSERT_EQ(property->GetDictionary(&names), NS_OK);
    EXPECT_EQ(*names, c.mNames);
    // As a variant the dictionary is the empty value.
    EXPECT_EQ(DataType(static_cast<nsIHPSFVariant*>(property.get())), DT::VTYPE_EMPTY);
  }

  // Outside the stream: the message, and no value.
  {
    // The capture must exist before the property is built, since the reading and its message
    // happen in the constructor. The 33 bytes are 4 for the count, 15 for Region and 14 for Owner.
    nsLogCapture capture;
    RefPtr<nsHPSFProperty> outside = Dictionary(d1252, 1252, 500);
    EXPECT_EQ(capture.Count("Illegal offset 500 while HPSF stream contains 33 bytes"), 1u);
    nsCOMPtr<nsIHPSFVariant> value;
    // GetValue succeeds with a null value, so callers must test the pointer and not just the
    // result. GetDictionary reports a failure for the same property.
    EXPECT_EQ(outside->GetValue(getter_AddRefs(value)), NS_OK);
    EXPECT_FALSE(value);
    const PidDictionary* names = nullptr;
    EXPECT_EQ(outside->GetDictionary(&names), NS_ERROR_FAILURE);
  }
  // An entry whose name runs past the bytes, or a count beyond them: no value.
  for (const std::string& bad : {U32(1) + U32(2) + U32(100) + "abc", U32(0x7FFFFFFF) + U32(2) + U32(1) + "a"}) {
    // In the second case the one entry present is complete, but the count promises far more than
    // the bytes can hold. The entry is not kept, and the property has no value at all.
    nsCOMPtr<nsIHPSFVariant> value;
    Dictionary(bad, 1252)->GetValue(getter_AddRefs(value));
    EXPECT_FALSE(value);
  }

  ReadResult number = Read(U32(1), VT_I4);
  const PidDictionary* names = nullptr;
  // Only a dictionary has names to give; a number that was read without error still refuses.
  EXPECT_EQ(number.mValue->GetDictionary(&names), NS_ERROR_FAILURE);
}

}  // namespace
