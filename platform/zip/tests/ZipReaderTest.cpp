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
#include "nsLogCapture.h"
#include "nsZipCID.h"

using namespace ziptest;

namespace {

nsCOMPtr<nsIZipReader> NewReader() { return do_CreateInstance(NS_ZIPREADER_CONTRACTID); }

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

// A stored name with a NUL byte would show a space in its place ("evil .png" for
// "evil\0.png"): the entry is refused on every route, while the entries beside it read.
TEST(ZipReader, RefusesEntriesWhoseStoredNamesHoldANul) {
  struct {
    const char* placeholder;
    size_t at;
    const char* shown;   // the name libzip would give it
    const char* stored;  // as an outside reader sees it
  } const cases[] = {
      {"evilX.png", 4, "evil .png", "evil<NUL>.png"},
      {"docs/tail.txtX", 13, "docs/tail.txt ", "docs/tail.txt<NUL>"},
      {"Xlead.txt", 0, " lead.txt", "<NUL>lead.txt"},
      {"doXs/inner.txt", 2, "do s/inner.txt", "do<NUL>s/inner.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    qmtest::TempDir dir;
    const std::string path = MakeArchiveWithNul(
        dir, {{"first one.txt", "one"}, {c.placeholder, "hidden"}, {"docs/", ""}, {"docs/last.txt", "last"}},
        c.placeholder, c.at);
    EXPECT_EQ(StoredNames(path),
              (std::vector<std::string>{"first one.txt", c.stored, "docs/", "docs/last.txt"}));

    nsLogCapture log;
    nsCOMPtr<nsIZipReader> reader = NewReader();
    ASSERT_EQ(reader->Open(File(path)), NS_OK);
    EXPECT_EQ(log.Count("refused 1 entries of " + path + " whose stored names hold a NUL byte"), 1u);
    EXPECT_EQ(log.Count("not checked one to one"), 0u);

    EXPECT_EQ(Find(reader, ""), (std::vector<std::string>{"first one.txt", "docs/", "docs/last.txt"}));
    EXPECT_EQ(Find(reader, "*.*"), (std::vector<std::string>{"first one.txt", "docs/last.txt"}));
    const nsDependentCString shown(c.shown);
    bool has = true;
    ASSERT_EQ(reader->HasEntry(shown, &has), NS_OK);
    EXPECT_FALSE(has);
    nsCOMPtr<nsIZipEntry> entry;
    EXPECT_EQ(reader->GetEntry(shown, getter_AddRefs(entry)), NS_ERROR_FILE_UNRECOGNIZED_PATH);
    nsCOMPtr<nsIInputStream> stream;
    EXPECT_EQ(reader->GetInputStream(shown, getter_AddRefs(stream)), NS_ERROR_FILE_UNRECOGNIZED_PATH);
    EXPECT_EQ(reader->Test(shown), NS_ERROR_FILE_UNRECOGNIZED_PATH);
    std::filesystem::create_directory(dir / "dest");
    EXPECT_EQ(reader->Extract(shown, File(dir / "dest/hidden")), NS_ERROR_FILE_UNRECOGNIZED_PATH);
    EXPECT_TRUE(ListDir(dir / "dest").empty());
    // The part of the name before the NUL names nothing either.
    std::string head(c.stored, std::string(c.stored).find("<NUL>"));
    if (!head.empty()) {
      ASSERT_EQ(reader->HasEntry(nsDependentCString(head.c_str()), &has), NS_OK);
      EXPECT_FALSE(has) << head;
    }

    EXPECT_EQ(reader->Test(EmptyCString()), NS_OK);
    ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("first one.txt"), getter_AddRefs(stream)), NS_OK);
    EXPECT_EQ(ReadAll(stream), "one");
    ASSERT_EQ(reader->Extract(NS_LITERAL_CSTRING("docs/last.txt"), File(dir / "dest/last.txt")), NS_OK);
    EXPECT_EQ(qmtest::ReadFile(dir / "dest/last.txt"), "last");
  }
}

// minizip and libzip walk the central directory in the same order, so the refused entry is the
// one at the NUL's place among many names with spaces; an entry really named as the NUL entry
// shows still reads, before it or after it.
TEST(ZipReader, NulNamesMapOntoTheirOwnEntries) {
  qmtest::TempDir dir;
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    std::string name = "slide " + std::to_string(i) + ".txt";
    entries.emplace_back(i == 37 ? "slideX37.txt" : name, "content " + std::to_string(i));
    if (i != 37) expected.push_back(name);
  }
  entries.emplace_back("slide 37.txt", "the real one");
  expected.push_back("slide 37.txt");
  const std::string path = MakeArchiveWithNul(dir, entries, "slideX37.txt", 5);
  nsCOMPtr<nsIZipReader> reader = NewReader();
  ASSERT_EQ(reader->Open(File(path)), NS_OK);
  EXPECT_EQ(Find(reader, ""), expected);
  nsCOMPtr<nsIInputStream> stream;
  for (int i : {0, 36, 38, 59}) {
    std::string name = "slide " + std::to_string(i) + ".txt";
    ASSERT_EQ(reader->GetInputStream(nsDependentCString(name.c_str()), getter_AddRefs(stream)), NS_OK) << name;
    EXPECT_EQ(ReadAll(stream), "content " + std::to_string(i));
  }
  ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("slide 37.txt"), getter_AddRefs(stream)), NS_OK);
  EXPECT_EQ(ReadAll(stream), "the real one");
  EXPECT_EQ(reader->Test(EmptyCString()), NS_OK);

  // The real entry first, the NUL one after it.
  qmtest::TempDir other;
  const std::string second =
      MakeArchiveWithNul(other, {{"a b.txt", "real"}, {"aXb.txt", "hidden"}, {"c.txt", "c"}}, "aXb.txt", 1);
  ASSERT_EQ(reader->Close(), NS_OK);
  ASSERT_EQ(reader->Open(File(second)), NS_OK);
  EXPECT_EQ(Find(reader, ""), (std::vector<std::string>{"a b.txt", "c.txt"}));
  ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("a b.txt"), getter_AddRefs(stream)), NS_OK);
  EXPECT_EQ(ReadAll(stream), "real");
}

// An archive that libzip reads and minizip does not is read as before, with a debug line; an
// archive without a NUL is unchanged and read without one.
TEST(ZipReader, ArchivesMinizipCannotReadOrWithoutNulsReadAsBefore) {
  qmtest::TempDir dir;
  const std::string path =
      MakeArchiveWithNul(dir, {{"before.txt", "one"}, {"evilX.png", "evil"}}, "evilX.png", 4, /* gap */ true);
  nsLogCapture log;
  nsCOMPtr<nsIZipReader> reader = NewReader();
  ASSERT_EQ(reader->Open(File(path)), NS_OK);
  size_t debugLines = 0;
  for (const nsLogRecord& record : log.Records()) {
    if (record.mText.find("not checked one to one") != std::string::npos) {
      EXPECT_EQ(record.mLevel, nsLogLevel::Debug);
      ++debugLines;
    }
  }
  EXPECT_EQ(debugLines, 1u);
  EXPECT_EQ(Find(reader, ""), (std::vector<std::string>{"before.txt", "evil .png"}));
  nsCOMPtr<nsIInputStream> stream;
  ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("evil .png"), getter_AddRefs(stream)), NS_OK);
  EXPECT_EQ(ReadAll(stream), "evil");
  ASSERT_EQ(reader->Close(), NS_OK);

  qmtest::TempDir plain;
  const std::string clean = MakeArchive(plain, {{"my slide.png", "png"}, {"docs/", ""}, {"docs/a b.txt", "ab"}});
  log.Clear();
  ASSERT_EQ(reader->Open(File(clean)), NS_OK);
  EXPECT_EQ(log.Records().size(), 0u);
  EXPECT_EQ(Find(reader, ""), (std::vector<std::string>{"my slide.png", "docs/", "docs/a b.txt"}));
  ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("docs/a b.txt"), getter_AddRefs(stream)), NS_OK);
  EXPECT_EQ(ReadAll(stream), "ab");
  EXPECT_EQ(reader->Test(EmptyCString()), NS_OK);
}

// A stored name with a NUL behind a valid UTF-8 name field: libzip shows the field's name and
// no space at all, yet the stored name holds a NUL, so the entry is refused. An entry whose
// UTF-8 name field names a plain CP437 name still reads under the field's name.
TEST(ZipReader, RefusesNulNamesBehindAUtf8NameField) {
  qmtest::TempDir dir;
  const std::string path = dir / "fields.zip";
  // Stored entries with the UTF-8 name field (0x7075), whose CRC is that of the name libzip
  // reads: the stored one with each NUL a space.
  auto made = Python(R"(
import sys, struct, zlib
entries = [(b"plain.txt", None, b"plain"),
           (b"evil\0.png", "evil.png", b"evil"),
           (b"caf\x82.txt", "caf\u00e9.txt", b"cafe")]
local = cd = b""
for raw, field, data in entries:
    extra = b""
    if field is not None:
        body = struct.pack("<BI", 1, zlib.crc32(raw.replace(b"\0", b" "))) + field.encode()
        extra = struct.pack("<HH", 0x7075, len(body)) + body
    crc, offset = zlib.crc32(data), len(local)
    local += struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, 0, 0, 0x21, crc, len(data), len(data), len(raw), 0)
    local += raw + data
    cd += struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, 0, 0, 0x21, crc, len(data), len(data),
                      len(raw), len(extra), 0, 0, 0, 0, offset) + raw + extra
end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, len(entries), len(entries), len(cd), len(local), 0)
open(sys.argv[1], "wb").write(local + cd + end)
)",
                     {path});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(StoredNames(path), (std::vector<std::string>{"plain.txt", "evil<NUL>.png", "caf\xc3\xa9.txt"}));

  nsLogCapture log;
  nsCOMPtr<nsIZipReader> reader = NewReader();
  ASSERT_EQ(reader->Open(File(path)), NS_OK);
  EXPECT_EQ(log.Count("refused 1 entries of " + path + " whose stored names hold a NUL byte"), 1u);
  EXPECT_EQ(Find(reader, ""), (std::vector<std::string>{"plain.txt", "caf\xc3\xa9.txt"}));
  nsCOMPtr<nsIInputStream> stream;
  EXPECT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("evil.png"), getter_AddRefs(stream)),
            NS_ERROR_FILE_UNRECOGNIZED_PATH);
  ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("caf\xc3\xa9.txt"), getter_AddRefs(stream)), NS_OK);
  EXPECT_EQ(ReadAll(stream), "cafe");
  EXPECT_EQ(reader->Test(EmptyCString()), NS_OK);
}
