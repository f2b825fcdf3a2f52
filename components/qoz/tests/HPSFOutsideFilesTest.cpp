// Property sets of files written by Office and LibreOffice, field by field against olefile and
// gsf.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HPSFTestSupport.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsIHPSFProperty.h"
#include "nsIQOZDocument.h"
#include "nsMemory.h"
#include "nsQOZCID.h"

namespace {

using namespace hpsftest;

const char* const kFiles[] = {
    "olefile/test-ole-file.doc",           "oletools/oleobj/embedded-simple-2007.ppt",
    "oletools/oleobj/sample_with_lnk_file.ppt", "oletools/oleobj/embedded-simple-2007.doc",
    "libreoffice/shared-deck.ppt",         "libreoffice/shared-doc.doc",
};

// What olefile reads of the first section of each set: stream index, ID, kind, values.
struct OlefileValue {
  char mKind = 'n';  // i: integer, b: boolean, s: bytes (text and raw), n: none
  std::string mNumber;
  std::string mText;  // bytes decoded with the section's code page, as UTF-8
  std::string mRaw;
};

std::string Unhex(const std::string& aHex) {
  std::string out;
  for (size_t i = 0; i + 1 < aHex.size(); i += 2) out += char(std::stoi(aHex.substr(i, 2), nullptr, 16));
  return out;
}

std::map<std::pair<int, int32_t>, OlefileValue> Olefile(const std::string& aPath, std::string* aError) {
  static const char kScript[] =
      "import sys, olefile\n"
      "o = olefile.OleFileIO(sys.argv[1])\n"
      "for index, name in enumerate(['\\x05SummaryInformation', '\\x05DocumentSummaryInformation']):\n"
      "  if not o.exists(name): continue\n"
      "  p = o.getproperties(name, convert_time=False)\n"
      "  cp = p.get(1, 1252) & 0xFFFF\n"
      "  enc = {65001: 'utf-8', 1200: 'utf-16-le'}.get(cp, 'cp%d' % cp)\n"
      "  for k, v in p.items():\n"
      "    if isinstance(v, bool): print(index, k, 'b', int(v))\n"
      "    elif isinstance(v, int): print(index, k, 'i', v)\n"
      "    elif isinstance(v, bytes): print(index, k, 's', v.decode(enc, 'replace').encode('utf-8').hex() or '-', v.hex() or '-')\n"
      "    else: print(index, k, 'n')\n";
  std::map<std::pair<int, int32_t>, OlefileValue> values;
  qmtest::CommandResult r = qmtest::RunCommand({"/usr/bin/python3", "-c", kScript, aPath});
  if (r.exitCode != 0) {
    *aError = r.err;
    return values;
  }
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int index = 0;
    int32_t id = 0;
    OlefileValue value;
    fields >> index >> id >> value.mKind;
    if (value.mKind == 'i' || value.mKind == 'b') fields >> value.mNumber;
    if (value.mKind == 's') {
      std::string text, raw;
      fields >> text >> raw;
      value.mText = text == "-" ? "" : Unhex(text);
      value.mRaw = raw == "-" ? "" : Unhex(raw);
    }
    values[{index, id}] = value;
  }
  return values;
}

nsCOMPtr<nsIHPSFSection> FirstSection(nsIHPSFPropertySet* aSet) {
  uint32_t count = 0;
  nsIHPSFSection** sections = nullptr;
  nsCOMPtr<nsIHPSFSection> first;
  if (NS_FAILED(aSet->GetSections(&count, &sections))) return first;
  if (count) first = sections[0];
  for (uint32_t i = 0; i < count; ++i) sections[i]->Release();
  NS_Free(sections);
  return first;
}

nsCOMPtr<nsIHPSFPropertySet> PropertySet(const std::string& aPath, int16_t aIndex, nsresult* aRv) {
  nsCOMPtr<nsIQOZFileSystem> fileSystem = qoztest::OpenFileSystem(aPath, false, aRv);
  nsCOMPtr<nsIHPSFPropertySet> set;
  if (NS_FAILED(*aRv)) return set;
  nsCOMPtr<nsIQOZDocument> document = do_CreateInstance(NS_QOZDOCUMENT_CONTRACTID);
  document->Init(fileSystem);
  *aRv = document->GetPropertySet(aIndex, getter_AddRefs(set));
  return set;
}

std::string ArrayBytes(nsIVariant* aValue) {
  uint16_t type = 0;
  nsIID iid;
  uint32_t count = 0;
  void* data = nullptr;
  if (NS_FAILED(aValue->GetAsArray(&type, &iid, &count, &data))) return "<no array>";
  std::string bytes = type == nsIDataType::VTYPE_CHAR ? std::string(static_cast<const char*>(data), count) : "<not bytes>";
  NS_Free(data);
  return bytes;
}

TEST(HPSFOutsideFilesTest, EveryPropertyAsOlefileReadsIt) {
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  QM_REQUIRE_TESTDATA("oletools/oleobj/embedded-simple-2007.ppt");
  for (const char* file : kFiles) {
    SCOPED_TRACE(file);
    const std::string path = qmtest::TestDataDir() + "/" + file;
    std::string error;
    auto expected = Olefile(path, &error);
    ASSERT_FALSE(expected.empty()) << error;
    size_t compared = 0;
    for (int16_t index : {int16_t(0), int16_t(1)}) {
      nsresult rv = NS_OK;
      nsCOMPtr<nsIHPSFPropertySet> set = PropertySet(path, index, &rv);
      ASSERT_EQ(rv, NS_OK) << index;
      nsCOMPtr<nsIHPSFSection> section = FirstSection(set);
      ASSERT_TRUE(section);
      const nsHPSFPropertyArray* properties = nullptr;
      ASSERT_EQ(section->GetProperties(&properties), NS_OK);
      size_t own = 0;
      for (const auto& [key, value] : expected) own += key.first == index;
      EXPECT_EQ(properties->size(), own) << index;
      for (const auto& [key, want] : expected) {
        if (key.first != index) continue;
        const int32_t id = key.second;
        SCOPED_TRACE(std::to_string(index) + "/" + std::to_string(id));
        ++compared;
        if (id == 1) {
          int32_t codepage = 0;
          section->GetCodepage(&codepage);
          EXPECT_EQ(codepage, std::stoi(want.mNumber) & 0xFFFF);
          continue;
        }
        nsCOMPtr<nsIHPSFVariant> value;
        ASSERT_EQ(section->GetProperty(id, getter_AddRefs(value)), NS_OK);
        ASSERT_TRUE(value);
        uint32_t type = 0;
        for (const auto& property : *properties) {
          int32_t pid = 0;
          property->GetId(&pid);
          if (pid == id) property->GetType(&type);
        }
        switch (want.mKind) {
          case 'i':
            if ((type & 0xFFFF) == 64) {
              // olefile's whole seconds since 1601 against milliseconds since 1970.
              int64_t ms = 0;
              ASSERT_EQ(value->GetAsInt64(&ms), NS_OK);
              EXPECT_EQ((ms + 11644473600000LL) / 1000, std::stoll(want.mNumber));
            } else {
              EXPECT_EQ(Text(value), want.mNumber);
            }
            break;
          case 'b':
            EXPECT_EQ(Text(value), want.mNumber == "1" ? "true" : "false");
            break;
          case 's':
            if ((type & 0xFFFF) == 71) {
              // Clipboard data: olefile drops the size field.
              EXPECT_EQ(ArrayBytes(value).substr(4), want.mRaw);
            } else {
              EXPECT_EQ(Text(value), want.mText);
            }
            break;
          default:
            // Vectors olefile does not decode: compared with gsf below.
            EXPECT_EQ(type & 0xF000, 0x1000u);
            break;
        }
      }
    }
    EXPECT_GE(compared, 5u);
  }
}

// gsf's listing of a vector property: "\t[0] = \"text\"" or "\t[1] = 2" lines.
std::vector<std::string> GsfVector(const std::string& aPath, const char* aName) {
  qmtest::CommandResult r = qmtest::RunCommand({"gsf", "props", aPath, aName});
  std::vector<std::string> items;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find("] = ");
    if (eq == std::string::npos) continue;
    std::string item = line.substr(eq + 4);
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
    items.push_back(item);
  }
  return items;
}

TEST(HPSFOutsideFilesTest, HeadingPairsAndDocumentPartsAsGsfReadsThem) {
  QM_REQUIRE_PROGRAM("gsf");
  QM_REQUIRE_TESTDATA("oletools/oleobj/embedded-simple-2007.ppt");
  for (const char* file : kFiles) {
    SCOPED_TRACE(file);
    const std::string path = qmtest::TestDataDir() + "/" + file;
    nsresult rv = NS_OK;
    nsCOMPtr<nsIHPSFPropertySet> set = PropertySet(path, 1, &rv);
    ASSERT_EQ(rv, NS_OK);
    nsCOMPtr<nsIHPSFSection> section = FirstSection(set);
    for (auto [id, name] : {std::pair<int32_t, const char*>{12, "gsf:heading-pairs"}, {13, "gsf:document-parts"}}) {
      std::vector<std::string> expected = GsfVector(path, name);
      nsCOMPtr<nsIHPSFVariant> value;
      if (expected.empty()) {
        EXPECT_NE(section->GetProperty(id, getter_AddRefs(value)), NS_OK) << name;
        continue;
      }
      ASSERT_EQ(section->GetProperty(id, getter_AddRefs(value)), NS_OK) << name;
      ASSERT_TRUE(value) << name;
      uint16_t type = 0;
      nsIID iid;
      uint32_t count = 0;
      void* data = nullptr;
      ASSERT_EQ(value->GetAsArray(&type, &iid, &count, &data), NS_OK);
      std::vector<std::string> items;
      for (uint32_t i = 0; i < count; ++i) {
        nsISupports* element = static_cast<nsISupports**>(data)[i];
        nsCOMPtr<nsIVariant> variant = do_QueryInterface(element);
        items.push_back(Text(variant));
        element->Release();
      }
      NS_Free(data);
      EXPECT_EQ(items, expected) << name;
    }
  }
}

TEST(HPSFOutsideFilesTest, LibreOfficeDeckInUtf8WithAUserDefinedSection) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  const std::string path = qmtest::TestDataDir() + "/libreoffice/shared-deck.ppt";
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHPSFPropertySet> summary = PropertySet(path, 0, &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsIHPSFSection> section = FirstSection(summary);
  int32_t codepage = 0;
  section->GetCodepage(&codepage);
  EXPECT_EQ(codepage, 65001);  // stored as the 16-bit -535
  nsCString charset;
  nsCOMPtr<nsIHPSFVariant> value;
  ASSERT_EQ(summary->GetProperty(2, getter_AddRefs(value)), NS_OK);
  EXPECT_EQ(Text(value), "Quarterly review");
  ASSERT_EQ(summary->GetProperty(4, getter_AddRefs(value)), NS_OK);
  EXPECT_EQ(Text(value), "Tester");

  nsCOMPtr<nsIHPSFPropertySet> document = PropertySet(path, 1, &rv);
  ASSERT_EQ(rv, NS_OK);
  int32_t count = 0;
  document->GetSectionCount(&count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(document->GetPropertyCount(&count), NS_ERROR_FAILURE);
  uint32_t n = 0;
  nsIHPSFSection** sections = nullptr;
  ASSERT_EQ(document->GetSections(&n, &sections), NS_OK);
  const PidDictionary* names = nullptr;
  sections[1]->GetDictionary(&names);
  ASSERT_TRUE(names);
  std::vector<std::string> named;
  for (const auto& [id, name] : *names) named.push_back(name);
  EXPECT_NE(std::find(named.begin(), named.end(), "_PID_GUID"), named.end());
  EXPECT_NE(std::find(named.begin(), named.end(), "_PID_HLINKS"), named.end());
  uint32_t offset = 0;
  sections[1]->GetOffset(&offset);
  uint8_t id[16];
  sections[1]->GetFormatID(id);
  EXPECT_EQ(id[3], 0x05);  // {D5CDD505-...}: the user-defined properties
  for (uint32_t i = 0; i < n; ++i) sections[i]->Release();
  NS_Free(sections);
}

}  // namespace
