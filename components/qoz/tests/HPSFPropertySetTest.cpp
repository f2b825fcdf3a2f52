// Property sets read from crafted streams: sections, entries, code pages, names, equality and
// damaged bytes.
#include <gtest/gtest.h>

#include <string>

#include "CompoundFixture.h"
#include "HPSFTestSupport.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsHPSFPropertySet.h"
#include "nsComponentManagerUtils.h"
#include "nsIHPSFProperty.h"
#include "nsIQOZDocument.h"
#include "nsLogCapture.h"
#include "nsMemory.h"
#include "nsQOZCID.h"

namespace {

using namespace hpsftest;

const std::string kCodepage1252 = U32(2) + U16(1252);
std::string Lpstr(const std::string& aText) {
  return U32(30) + U32(uint32_t(aText.size() + 1)) + aText + std::string(1, '\0');
}
std::string I4(uint32_t aValue) { return U32(3) + U32(aValue); }

// A summary information like the ones Office writes: code page, title, author, a word count.
std::string SummaryStream() {
  return PropertySetStream({{SummaryInformationID(),
                             {{1, kCodepage1252}, {2, Lpstr("Embedded Objects")}, {4, Lpstr("user")}, {15, I4(16)}}}});
}

std::vector<int32_t> Ids(nsIHPSFPropertiesGetter* aGetter) {
  const nsHPSFPropertyArray* properties = nullptr;
  std::vector<int32_t> ids;
  if (NS_FAILED(aGetter->GetProperties(&properties))) return ids;
  for (const auto& property : *properties) {
    int32_t id = -1;
    property->GetId(&id);
    ids.push_back(id);
  }
  return ids;
}

TEST(HPSFPropertySetTest, SummaryInformationWithOneSection) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFPropertySet> set = ReadSet(SummaryStream(), &rv);
  ASSERT_EQ(rv, NS_OK);
  bool is = false;
  EXPECT_EQ(set->GetIsSummaryInformation(&is), NS_OK);
  EXPECT_TRUE(is);
  EXPECT_EQ(set->GetIsDocumentSummaryInformation(&is), NS_OK);
  EXPECT_FALSE(is);
  int32_t byteOrder = 0, count = 0;
  set->GetByteOrder(&byteOrder);
  EXPECT_EQ(byteOrder, 0xFFFE);
  nsCOMPtr<nsIHPSFSection> section;
  ASSERT_EQ(set->GetSingleSection(getter_AddRefs(section)), NS_OK);
  EXPECT_EQ(set->GetPropertyCount(&count), NS_OK);
  EXPECT_EQ(count, 4);
  int32_t codepage = 0;
  section->GetCodepage(&codepage);
  EXPECT_EQ(codepage, 1252);
  uint32_t offset = 0;
  section->GetOffset(&offset);
  EXPECT_EQ(offset, 48u);
  nsCString name;
  ASSERT_EQ(section->GetPIDString(2, name), NS_OK);
  EXPECT_STREQ(name.get(), "PID_TITLE");
  EXPECT_EQ(section->GetPIDString(99, name), NS_ERROR_FAILURE);

  nsCOMPtr<nsIHPSFVariant> value;
  ASSERT_EQ(set->GetProperty(2, getter_AddRefs(value)), NS_OK);
  EXPECT_EQ(Text(value), "Embedded Objects");
  // The code page is the section's: its property answers without a value.
  ASSERT_EQ(set->GetProperty(1, getter_AddRefs(value)), NS_OK);
  EXPECT_FALSE(value);
  EXPECT_EQ(set->GetProperty(3, getter_AddRefs(value)), NS_ERROR_FAILURE);
  int32_t words = 0;
  EXPECT_EQ(set->GetPropertyIntValue(15, &words), NS_OK);
  EXPECT_EQ(words, 16);
  bool flag = false;
  EXPECT_EQ(set->GetPropertyBooleanValue(15, &flag), NS_ERROR_FAILURE);
}

TEST(HPSFPropertySetTest, EntriesComeOutInOffsetOrderWithTheirSizes) {
  Section section{SummaryInformationID(), {{1, kCodepage1252}, {4, Lpstr("ab")}, {2, I4(7)}, {4, I4(8)}}, true};
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFPropertySet> set = ReadSet(PropertySetStream({section}), &rv);
  ASSERT_EQ(rv, NS_OK);
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{1, 4, 2, 4}));
  const nsHPSFPropertyArray* properties = nullptr;
  ASSERT_EQ(set->GetProperties(&properties), NS_OK);
  std::vector<int32_t> sizes;
  for (const auto& property : *properties) {
    int32_t size = 0;
    property->GetSize(&size);
    sizes.push_back(size);
  }
  // Distances to the next offset, the last one up to the section's end; the code page is kept
  // by the section and its property is made without a size.
  EXPECT_EQ(sizes, (std::vector<int32_t>{0, 12, 8, 8}));
  // Of two properties with one ID, the one stored first wins.
  nsCOMPtr<nsIHPSFVariant> value;
  ASSERT_EQ(set->GetProperty(4, getter_AddRefs(value)), NS_OK);
  EXPECT_EQ(Text(value), "ab");
}

TEST(HPSFPropertySetTest, CodePageProperty) {
  // None: -1, and 8-bit text cannot be decoded.
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFPropertySet> set = ReadSet(PropertySetStream({{SummaryInformationID(), {{2, Lpstr("x")}}}}), &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsIHPSFSection> section;
  ASSERT_EQ(set->GetSingleSection(getter_AddRefs(section)), NS_OK);
  int32_t codepage = 0;
  section->GetCodepage(&codepage);
  EXPECT_EQ(codepage, -1);
  nsCOMPtr<nsIHPSFVariant> value;
  ASSERT_EQ(set->GetProperty(2, getter_AddRefs(value)), NS_OK);
  EXPECT_EQ(Text(value), "");

  // Any type word but VT_I2 with zero padding fails the section and so the set.
  for (const std::string& word : {U32(3) + U32(1252), U32(0x00010002) + U16(1252)}) {
    nsLogCapture capture;
    ReadSet(PropertySetStream({{SummaryInformationID(), {{1, word}}}}), &rv);
    EXPECT_EQ(rv, NS_ERROR_FAILURE);
    EXPECT_EQ(capture.Count("Value type of property ID 1 is not VT_I2 but "), 1u);
  }
}

TEST(HPSFPropertySetTest, UserDefinedSectionNamesItsPropertiesFromItsDictionary) {
  const std::string userID(16, '\x11');
  std::string dictionary = U32(2) + U32(2) + U32(6) + std::string("Owner\0", 6) + U32(3) + U32(7) +
                           std::string("Region\0", 7);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFPropertySet> set = ReadSet(
      PropertySetStream({{DocumentSummaryInformationID(), {{1, kCodepage1252}, {7, I4(2)}}},
                         {userID, {{0, dictionary}, {1, kCodepage1252}, {2, Lpstr("me")}, {3, Lpstr("n")}}}}),
      &rv);
  ASSERT_EQ(rv, NS_OK);
  int32_t count = 0;
  set->GetSectionCount(&count);
  ASSERT_EQ(count, 2);
  bool is = false;
  EXPECT_EQ(set->GetIsDocumentSummaryInformation(&is), NS_OK);
  EXPECT_TRUE(is);
  // With two sections the set answers none of its getters.
  nsCOMPtr<nsIHPSFSection> single;
  EXPECT_EQ(set->GetSingleSection(getter_AddRefs(single)), NS_ERROR_FAILURE);
  EXPECT_EQ(set->GetPropertyCount(&count), NS_ERROR_FAILURE);
  nsCOMPtr<nsIHPSFVariant> value;
  EXPECT_EQ(set->GetProperty(7, getter_AddRefs(value)), NS_ERROR_FAILURE);

  uint32_t sectionCount = 0;
  nsIHPSFSection** sections = nullptr;
  ASSERT_EQ(set->GetSections(&sectionCount, &sections), NS_OK);
  ASSERT_EQ(sectionCount, 2u);
  nsCString name;
  EXPECT_EQ(sections[0]->GetPIDString(7, name), NS_OK);
  EXPECT_STREQ(name.get(), "PID_SLIDECOUNT");
  EXPECT_EQ(sections[1]->GetPIDString(2, name), NS_OK);
  EXPECT_STREQ(name.get(), "Owner");
  EXPECT_EQ(sections[1]->GetPIDString(3, name), NS_OK);
  EXPECT_STREQ(name.get(), "Region");
  // The user-defined format ID has no well-known names.
  EXPECT_EQ(sections[1]->GetPIDString(7, name), NS_ERROR_FAILURE);
  const PidDictionary* names = nullptr;
  sections[1]->GetDictionary(&names);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 2u);
  sections[0]->GetDictionary(&names);
  EXPECT_FALSE(names);
  for (uint32_t i = 0; i < sectionCount; ++i) sections[i]->Release();
  NS_Free(sections);
}

TEST(HPSFPropertySetTest, ValuesThatCannotBeReadLeaveTheirPropertyWithoutValue) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFPropertySet> set = ReadSet(
      PropertySetStream({{SummaryInformationID(),
                          {{1, kCodepage1252}, {5, U32(11) + U16(7)}, {6, U32(99) + U32(0)}, {10, U32(64) + U64(
                              0x00000001FFFFFFFFull)}, {11, U32(20) + U64(5)}, {12, U32(16) + "\x05"}}}}),
      &rv);
  ASSERT_EQ(rv, NS_OK);
  int32_t count = 0;
  set->GetPropertyCount(&count);
  EXPECT_EQ(count, 6);
  for (int32_t id : {5, 6}) {
    nsCOMPtr<nsIHPSFVariant> value;
    EXPECT_EQ(set->GetProperty(id, getter_AddRefs(value)), NS_OK) << id;
    EXPECT_FALSE(value) << id;
    int32_t number = 0;
    EXPECT_EQ(set->GetPropertyIntValue(id, &number), NS_ERROR_FAILURE) << id;
  }
  // The property's own variant face fails without a value.
  const nsHPSFPropertyArray* properties = nullptr;
  set->GetProperties(&properties);
  nsCOMPtr<nsIVariant> face = do_QueryInterface((*properties)[1]);
  ASSERT_TRUE(face);
  uint16_t type = 0;
  EXPECT_EQ(face->GetDataType(&type), NS_ERROR_FAILURE);
  nsCOMPtr<nsIVariant> goodFace = do_QueryInterface((*properties)[3]);
  EXPECT_EQ(goodFace->GetDataType(&type), NS_OK);
  EXPECT_EQ(type, nsIDataType::VTYPE_INT64);

  // 64-bit values answer their low 32 bits; an 8-bit one is no integer here.
  int32_t number = 0;
  EXPECT_EQ(set->GetPropertyIntValue(11, &number), NS_OK);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(set->GetPropertyIntValue(12, &number), NS_ERROR_FAILURE);
}

TEST(HPSFPropertySetTest, EqualityComparesTheProperties) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFPropertySet> a = ReadSet(SummaryStream(), &rv);
  nsCOMPtr<nsIHPSFPropertySet> b = ReadSet(SummaryStream(), &rv);
  nsCOMPtr<nsIHPSFPropertySet> other = ReadSet(
      PropertySetStream({{SummaryInformationID(),
                          {{1, kCodepage1252}, {2, Lpstr("Another title!!!")}, {4, Lpstr("user")}, {15, I4(16)}}}}),
      &rv);
  nsCOMPtr<nsIHPSFPropertySet> dsi = ReadSet(PropertySetStream({{DocumentSummaryInformationID(), {{15, I4(16)}}}}), &rv);
  bool equal = false;
  EXPECT_EQ(a->Equals(b, &equal), NS_OK);
  EXPECT_TRUE(equal);
  // The same format ID with other values is another set.
  EXPECT_EQ(a->Equals(other, &equal), NS_OK);
  EXPECT_FALSE(equal);
  EXPECT_EQ(a->Equals(dsi, &equal), NS_OK);
  EXPECT_FALSE(equal);
  nsCOMPtr<nsIHPSFSection> left, right;
  a->GetSingleSection(getter_AddRefs(left));
  other->GetSingleSection(getter_AddRefs(right));
  EXPECT_EQ(left->Equals(right, &equal), NS_OK);
  EXPECT_FALSE(equal);
  b->GetSingleSection(getter_AddRefs(right));
  EXPECT_EQ(left->Equals(right, &equal), NS_OK);
  EXPECT_TRUE(equal);
}

TEST(HPSFPropertySetTest, ShortOrEmptyStreamsAndSectionListsOutsideFail) {
  std::string noSections = PropertySetStream({});
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFPropertySet> set = ReadSet(noSections, &rv);
  ASSERT_EQ(rv, NS_OK);
  bool is = true;
  EXPECT_EQ(set->GetIsSummaryInformation(&is), NS_OK);
  EXPECT_FALSE(is);
  nsCOMPtr<nsIHPSFSection> section;
  EXPECT_EQ(set->GetSingleSection(getter_AddRefs(section)), NS_ERROR_FAILURE);
  std::string negative = noSections;
  negative.replace(24, 4, U32(0xFFFFFFFF));
  ReadSet(negative, &rv);
  EXPECT_EQ(rv, NS_OK);

  std::string good = SummaryStream();
  std::string countBeyond = good;
  countBeyond.replace(24, 4, U32(0x7FFFFFFF));
  std::string sectionOutside = good;
  sectionOutside.replace(44, 4, U32(uint32_t(good.size())));
  std::string tableOutside = good;
  tableOutside.replace(48 + 4, 4, U32(0x10000000));
  for (const std::string& bytes : {std::string(), good.substr(0, 27), countBeyond, sectionOutside, tableOutside}) {
    nsCOMPtr<nsIHPSFPropertySet> failed = ReadSet(bytes, &rv);
    EXPECT_EQ(rv, NS_ERROR_FAILURE) << bytes.size();
  }
  // Before Init the getters fail.
  RefPtr<nsHPSFPropertySet> fresh = new nsHPSFPropertySet();
  int32_t count = 0;
  EXPECT_EQ(fresh->GetSectionCount(&count), NS_ERROR_FAILURE);
  EXPECT_EQ(fresh->GetIsSummaryInformation(&is), NS_ERROR_FAILURE);
}

// Every truncation and every single-byte change of a summary information ends fast: the set
// fails, or reads with some properties lacking their value; nothing is read outside the bytes
// (the sanitizer build checks that).
TEST(HPSFPropertySetTest, DamagedStreamsFailOrLoseOnlyValues) {
  std::string dictionary = U32(1) + U32(2) + U32(3) + std::string("ab\0", 3);
  std::string nested = U32(0x100C) + U32(1) + U32(0x100C) + U32(1) + U32(3) + U32(5);
  const std::string good = PropertySetStream(
      {{SummaryInformationID(),
        {{0, dictionary}, {1, kCodepage1252}, {2, Lpstr("title")}, {3, U32(65) + U32(3) + "abc"},
         {4, U32(31) + U32(2) + std::string("A\0\0\0", 4)}, {5, nested}, {17, U32(71) + U32(8) + U32(0xFFFFFFFF) + U32(3)}}}});
  nsresult rv = NS_OK;
  ASSERT_TRUE(ReadSet(good, &rv));
  ASSERT_EQ(rv, NS_OK);
  for (size_t length = 0; length < good.size(); ++length) ReadSet(good.substr(0, length), &rv);
  for (size_t at = 0; at < good.size(); ++at) {
    for (char byte : {'\xFF', '\x7F', '\x00'}) {
      std::string damaged = good;
      damaged[at] = byte;
      nsCOMPtr<nsIHPSFPropertySet> set = ReadSet(damaged, &rv);
      if (NS_FAILED(rv)) continue;
      // Whatever was read answers its getters.
      nsCOMPtr<nsIHPSFSection> section;
      if (NS_FAILED(set->GetSingleSection(getter_AddRefs(section)))) continue;
      const nsHPSFPropertyArray* properties = nullptr;
      ASSERT_EQ(section->GetProperties(&properties), NS_OK);
      for (const auto& property : *properties) {
        nsCOMPtr<nsIHPSFVariant> value;
        property->GetValue(getter_AddRefs(value));
        if (value) Text(value);
      }
    }
  }
  // The targeted mutations: each value pointing past the end loses only its own value.
  const struct {
    const char* mName;
    size_t mAt;
    std::string mBytes;
    int32_t mValueless;
  } cases[] = {
      {"string length", 0, U32(0xFFFFFFF0), 2},
      {"blob length", 0, U32(0x7FFFFFFF), 3},
      {"wide string length", 0, U32(0x80000000), 4},
      {"vector count", 0, U32(0x40000000), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    nsCOMPtr<nsIHPSFPropertySet> set = ReadSet(good, &rv);
    const nsHPSFPropertyArray* properties = nullptr;
    set->GetProperties(&properties);
    // Find where this property's value starts by its position among the entries.
    std::string damaged = good;
    const uint32_t sectionStart = 48;
    for (size_t k = 0; k < properties->size(); ++k) {
      const uint32_t entry = sectionStart + 8 + uint32_t(k) * 8;
      const uint32_t id = uint8_t(good[entry]);
      if (int32_t(id) != c.mValueless) continue;
      const uint32_t offset = sectionStart + (uint8_t(good[entry + 4]) | (uint8_t(good[entry + 5]) << 8));
      damaged.replace(offset + 4 + c.mAt, c.mBytes.size(), c.mBytes);
    }
    nsCOMPtr<nsIHPSFPropertySet> read = ReadSet(damaged, &rv);
    ASSERT_EQ(rv, NS_OK);
    nsCOMPtr<nsIHPSFVariant> value;
    EXPECT_EQ(read->GetProperty(c.mValueless, getter_AddRefs(value)), NS_OK);
    EXPECT_FALSE(value);
    EXPECT_EQ(read->GetProperty(2 + (c.mValueless == 2), getter_AddRefs(value)), NS_OK);
    EXPECT_TRUE(value);
  }
}

// A crafted stream in a compound file, checked with olefile first, read through the document.
TEST(HPSFPropertySetTest, CraftedFileReadsAsOlefileReadsIt) {
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  const std::string path = dir / "crafted.doc";
  Section section{SummaryInformationID(), {{1, kCodepage1252}, {4, Lpstr("J\xE4ger")}, {2, Lpstr("T")}, {14, I4(3)}},
                  true};
  ASSERT_TRUE(qoztest::WriteCompoundFile(
      path, {qoztest::FixtureEntry{u"\x05SummaryInformation", 2, -1, PropertySetStream({section})}}));
  qmtest::CommandResult olefile = qmtest::RunCommand(
      {"/usr/bin/python3", "-c",
       "import sys, olefile\no=olefile.OleFileIO(sys.argv[1])\n"
       "p=o.getproperties('\\x05SummaryInformation', convert_time=False)\n"
       "print(sorted((k, v.decode('cp1252') if isinstance(v, bytes) else v) for k, v in p.items()))",
       path});
  ASSERT_EQ(olefile.exitCode, 0) << olefile.err;
  EXPECT_EQ(olefile.out, "[(1, 1252), (2, 'T'), (4, 'J\xC3\xA4ger'), (14, 3)]\n");

  nsresult rv = NS_OK;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = qoztest::OpenFileSystem(path, false, &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsIQOZDocument> document = do_CreateInstance(NS_QOZDOCUMENT_CONTRACTID);
  ASSERT_EQ(document->Init(fileSystem), NS_OK);
  nsCOMPtr<nsIHPSFPropertySet> set;
  ASSERT_EQ(document->GetPropertySet(0, getter_AddRefs(set)), NS_OK);
  nsCOMPtr<nsIHPSFVariant> value;
  ASSERT_EQ(set->GetProperty(4, getter_AddRefs(value)), NS_OK);
  EXPECT_EQ(Text(value), "J\xC3\xA4ger");
  int32_t pages = 0;
  EXPECT_EQ(set->GetPropertyIntValue(14, &pages), NS_OK);
  EXPECT_EQ(pages, 3);
  // The file has no document summary information: its empty stream holds no set.
  EXPECT_EQ(document->GetPropertySet(1, getter_AddRefs(set)), NS_ERROR_FAILURE);
}

}  // namespace
