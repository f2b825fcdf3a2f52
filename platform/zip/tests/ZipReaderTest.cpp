// The zip reader: an archive of another producer read entry by entry, name patterns, safe
// extraction against hostile names, and broken archives from other projects' test suites.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "ZipTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsISimpleEnumerator.h"
#include "nsIZipReader.h"
#include "nsZipCID.h"

using namespace ziptest;

namespace {

nsCOMPtr<nsIZipReader> NewReader() { return do_CreateInstance(NS_ZIPREADER_CONTRACTID); }

// Writes an archive with Python's zipfile: arguments are the archive path, then name and
// content file pairs; names ending in "/" are folders. Every entry is dated 2020-01-02 03:04:06
// and deflated.
const char* kMakeProgram = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, source in zip(sys.argv[2::2], sys.argv[3::2]):
        info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_STORED if name.endswith("/") else zipfile.ZIP_DEFLATED
        z.writestr(info, b"" if name.endswith("/") else open(source, "rb").read())
)";

std::string MakeArchive(const qmtest::TempDir& aDir, const std::vector<std::pair<std::string, std::string>>& aEntries) {
  std::vector<std::string> args = {aDir / "made.zip"};
  int i = 0;
  for (const auto& [name, data] : aEntries) {
    std::string source = aDir / ("content-" + std::to_string(i++));
    qmtest::WriteFile(source, data);
    args.push_back(name);
    args.push_back(source);
  }
  auto made = Python(kMakeProgram, args);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return args[0];
}

std::vector<std::string> Find(nsIZipReader* aReader, const char* aPattern, nsresult* aRv = nullptr) {
  nsCOMPtr<nsIUTF8StringEnumerator> names;
  nsresult rv = aReader->FindEntries(nsDependentCString(aPattern), getter_AddRefs(names));
  if (aRv) *aRv = rv;
  std::vector<std::string> out;
  bool more = false;
  while (names && NS_SUCCEEDED(names->HasMore(&more)) && more) {
    nsCString name;
    names->GetNext(name);
    out.emplace_back(name.get(), name.Length());
  }
  return out;
}

PRTime LocalTime(int aYear, int aMonth, int aDay, int aHour, int aMin, int aSec) {
  struct tm tm = {};
  tm.tm_year = aYear - 1900;
  tm.tm_mon = aMonth - 1;
  tm.tm_mday = aDay;
  tm.tm_hour = aHour;
  tm.tm_min = aMin;
  tm.tm_sec = aSec;
  tm.tm_isdst = -1;
  return PRTime(mktime(&tm)) * PR_USEC_PER_SEC;
}

}  // namespace

TEST(ZipReader, ReadsEntriesOfAnotherProducer) {
  qmtest::TempDir dir;
  const std::string logo = NoiseBytes(70000, 11);
  const std::string path = MakeArchive(dir, {{"docs/", ""},
                                             {"docs/readme.txt", "read me\n"},
                                             {"docs/img/logo.bin", logo},
                                             {"top.txt", "top"},
                                             {"\xc3\xbcn\xc3\xaf.txt", "unicode name"}});
  nsCOMPtr<nsIZipReader> reader = NewReader();
  ASSERT_EQ(reader->Open(File(path)), NS_OK);
  EXPECT_EQ(reader->Open(File(path)), NS_ERROR_FAILURE);

  struct {
    const char* pattern;
    std::vector<std::string> names;
  } const cases[] = {
      {"", {"docs/", "docs/readme.txt", "docs/img/logo.bin", "top.txt", "\xc3\xbcn\xc3\xaf.txt"}},
      {"docs/*", {"docs/", "docs/readme.txt", "docs/img/logo.bin"}},
      {"*.txt", {"docs/readme.txt", "top.txt", "\xc3\xbcn\xc3\xaf.txt"}},
      {"docs/?eadme.txt", {"docs/readme.txt"}},
      {"?n?.txt", {"\xc3\xbcn\xc3\xaf.txt"}},  // "?" is one character, not one byte
      {"[a-t]*", {"docs/", "docs/readme.txt", "docs/img/logo.bin", "top.txt"}},
      {"[^d]*", {"top.txt", "\xc3\xbcn\xc3\xaf.txt"}},
      {"*\\*", {}},
      {"TOP.TXT", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(reader, c.pattern), c.names) << c.pattern;
  for (const char* bad : {"[abc", "abc\\"}) {
    nsresult rv = NS_OK;
    Find(reader, bad, &rv);
    EXPECT_EQ(rv, NS_ERROR_ILLEGAL_VALUE) << bad;
  }

  nsCOMPtr<nsIZipEntry> entry;
  ASSERT_EQ(reader->GetEntry(NS_LITERAL_CSTRING("docs/img/logo.bin"), getter_AddRefs(entry)), NS_OK);
  uint64_t size = 0, realSize = 0;
  uint16_t method = 0;
  bool isDir = true;
  PRTime modified = 0;
  entry->GetSize(&size);
  entry->GetRealSize(&realSize);
  entry->GetCompression(&method);
  entry->GetIsDirectory(&isDir);
  entry->GetLastModifiedTime(&modified);
  EXPECT_EQ(realSize, logo.size());
  EXPECT_GT(size, 0u);
  EXPECT_EQ(method, nsIZipEntry::DEFLATED);
  EXPECT_FALSE(isDir);
  EXPECT_EQ(modified, LocalTime(2020, 1, 2, 3, 4, 6));
  ASSERT_EQ(reader->GetEntry(NS_LITERAL_CSTRING("docs/"), getter_AddRefs(entry)), NS_OK);
  entry->GetIsDirectory(&isDir);
  EXPECT_TRUE(isDir);
  EXPECT_EQ(reader->GetEntry(NS_LITERAL_CSTRING("nothing"), getter_AddRefs(entry)), NS_ERROR_FILE_TARGET_DOES_NOT_EXIST);

  nsCOMPtr<nsIInputStream> stream;
  EXPECT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("docs/"), getter_AddRefs(stream)), NS_ERROR_FILE_IS_DIRECTORY);
  ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("docs/img/logo.bin"), getter_AddRefs(stream)), NS_OK);
  uint64_t available = 0;
  ASSERT_EQ(stream->Available(&available), NS_OK);
  EXPECT_EQ(available, logo.size());
  // The stream shares the archive with the reader: closing the reader does not cut it off.
  ASSERT_EQ(reader->Close(), NS_OK);
  EXPECT_EQ(ReadAll(stream, nullptr, 777), logo);
  ASSERT_EQ(stream->Available(&available), NS_OK);
  EXPECT_EQ(available, 0u);
  EXPECT_EQ(reader->GetEntry(NS_LITERAL_CSTRING("top.txt"), getter_AddRefs(entry)), NS_ERROR_NOT_INITIALIZED);

  ASSERT_EQ(reader->Open(File(path)), NS_OK);
  EXPECT_EQ(reader->Test(EmptyCString()), NS_OK);
  EXPECT_EQ(reader->Test(NS_LITERAL_CSTRING("top.txt")), NS_OK);
  EXPECT_EQ(reader->Test(NS_LITERAL_CSTRING("nothing")), NS_ERROR_FILE_TARGET_DOES_NOT_EXIST);
}

TEST(ZipReader, ExtractRefusesNamesThatLeaveTheFolder) {
  qmtest::TempDir dir;
  const std::string path = MakeArchive(dir, {{"../evil.txt", "evil"},
                                             {"/abs.txt", "abs"},
                                             {"a\\..\\..\\win.txt", "win"},
                                             {"ok/../../x.txt", "x"},
                                             {"fine/sub.txt", "fine"}});
  std::filesystem::create_directory(dir / "dest");
  nsCOMPtr<nsIZipReader> reader = NewReader();
  ASSERT_EQ(reader->Open(File(path)), NS_OK);
  for (const char* name : {"../evil.txt", "/abs.txt", "a\\..\\..\\win.txt", "ok/../../x.txt"}) {
    bool has = false;
    ASSERT_EQ(reader->HasEntry(nsDependentCString(name), &has), NS_OK);
    ASSERT_TRUE(has) << name;
    // The caller builds the destination from the name, as an extracting loop does.
    EXPECT_EQ(reader->Extract(nsDependentCString(name), File(dir / ("dest/" + std::string(name)))), NS_ERROR_FILE_UNRECOGNIZED_PATH)
        << name;
  }
  ASSERT_EQ(reader->Extract(NS_LITERAL_CSTRING("fine/sub.txt"), File(dir / "dest/fine/sub.txt")), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(dir / "dest/fine/sub.txt"), "fine");
  struct stat st;
  ASSERT_EQ(::stat((dir / "dest/fine/sub.txt").c_str(), &st), 0);
  EXPECT_EQ(PRTime(st.st_mtime) * PR_USEC_PER_SEC, LocalTime(2020, 1, 2, 3, 4, 6));
  // Nothing landed outside the destination, and no temporary file stayed behind.
  std::vector<std::string> top = ListDir(dir.path());
  for (const auto& name : top) EXPECT_TRUE(name == "dest" || name == "made.zip" || name.rfind("content-", 0) == 0) << name;
  EXPECT_EQ(ListDir(dir / "dest"), std::vector<std::string>{"fine"});
  EXPECT_EQ(ListDir(dir / "dest/fine"), std::vector<std::string>{"sub.txt"});
}

// Damaged archives collected from another project's tests: each must end quickly with an error
// or a consistent answer. "Refused" means the open, or a full Test, fails.
TEST(ZipReader, BrokenArchivesFailCleanly) {
  QM_REQUIRE_TESTDATA("runtime-assets/badzipfiles");
  const std::string folder = qmtest::TestDataDir() + "/runtime-assets/badzipfiles/";

  enum Outcome { kRefused, kReadable, kAny };
  struct {
    const char* file;
    Outcome outcome;
  } const cases[] = {
      {"CDoffsetInBoundsWrong.zip", kRefused},
      {"CDoffsetOutOfBounds.zip", kRefused},
      {"EOCDmissing.zip", kRefused},
      {"HuffmanTreeException.zip", kRefused},
      {"LZMA.zip", kAny},  // an unsupported method, not damage
      {"NORMAL.zip", kRefused},
      {"compressedSizeOutOfBounds.zip", kRefused},
      {"invalidDeflate.zip", kRefused},
      {"invaliddate.zip", kReadable},
      // Only the local header's signature is wrong; its data and CRC are intact and read back.
      {"localFileHeaderSignatureWrong.zip", kAny},
      {"localFileOffsetOutOfBounds.zip", kRefused},
      {"nameDuplicates.zip", kReadable},
      {"nameEmpty.zip", kAny},
      {"nameRooted.zip", kReadable},
      {"nameSlashedAndNonzero.zip", kAny},
      {"numberOfEntriesDifferent.zip", kRefused},
      {"tttt.zip", kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    nsCOMPtr<nsIZipReader> reader = NewReader();
    nsresult rv = reader->Open(File(folder + c.file));
    if (NS_SUCCEEDED(rv)) {
      rv = reader->Test(EmptyCString());
      // Every entry listed can be asked for without a crash, and reading stays bounded by the
      // declared size.
      for (const std::string& name : Find(reader, "")) {
        nsCOMPtr<nsIInputStream> stream;
        nsCOMPtr<nsIZipEntry> entry;
        if (NS_FAILED(reader->GetEntry(nsDependentCString(name.c_str()), getter_AddRefs(entry)))) continue;
        uint64_t realSize = 0;
        entry->GetRealSize(&realSize);
        if (NS_SUCCEEDED(reader->GetInputStream(nsDependentCString(name.c_str()), getter_AddRefs(stream)))) {
          EXPECT_LE(ReadAll(stream).size(), realSize) << name;
        }
      }
    }
    if (c.outcome == kRefused) {
      EXPECT_TRUE(NS_FAILED(rv)) << NS_ErrorName(rv);
    } else if (c.outcome == kReadable) {
      EXPECT_EQ(rv, NS_OK);
    }
  }

  // tttt.zip: its good entry reads, its damaged one answers corruption rather than bad bytes.
  nsCOMPtr<nsIZipReader> reader = NewReader();
  ASSERT_EQ(reader->Open(File(folder + "tttt.zip")), NS_OK);
  nsCOMPtr<nsIInputStream> stream;
  ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("ok.txt"), getter_AddRefs(stream)), NS_OK);
  nsresult rv = NS_OK;
  EXPECT_EQ(ReadAll(stream, &rv).size(), 17u);
  EXPECT_EQ(rv, NS_OK);
  ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("tttt.txt"), getter_AddRefs(stream)), NS_OK);
  ReadAll(stream, &rv);
  EXPECT_EQ(rv, NS_ERROR_FILE_CORRUPTED);

  // nameRooted.zip holds "../ka.txt": readable, never extractable.
  qmtest::TempDir dir;
  ASSERT_EQ(reader->Close(), NS_OK);
  ASSERT_EQ(reader->Open(File(folder + "nameRooted.zip")), NS_OK);
  EXPECT_EQ(reader->Extract(NS_LITERAL_CSTRING("../ka.txt"), File(dir / "ka.txt")), NS_ERROR_FILE_UNRECOGNIZED_PATH);
  EXPECT_TRUE(ListDir(dir.path()).empty());
}
