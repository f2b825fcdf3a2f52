// The zip writer: archives checked by outside readers, atomic replacement under injected
// faults, refused names and misuse, and rewriting an archive made by another producer.
#include <gtest/gtest.h>

#include <prio.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "ZipTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsFaultInjector.h"
#include "nsIZipWriter.h"
#include "nsLogCapture.h"
#include "nsZipCID.h"

using namespace ziptest;

namespace {

constexpr int32_t kCreateTruncate = PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE;  // 0x2A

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

nsCOMPtr<nsIZipWriter> NewWriter() { return do_CreateInstance(NS_ZIPWRITER_CONTRACTID); }
nsCOMPtr<nsIZipReader> NewReader() { return do_CreateInstance(NS_ZIPREADER_CONTRACTID); }

nsresult AddString(nsIZipWriter* aWriter, const std::string& aName, const std::string& aData,
                   int32_t aLevel = nsIZipWriter::COMPRESSION_DEFAULT_LEVEL, PRTime aTime = 0) {
  if (!aTime) aTime = LocalTime(2021, 6, 15, 10, 20, 30);
  return aWriter->AddEntryStream(nsDependentCString(aName.data(), uint32_t(aName.size())), aTime, aLevel,
                                 StringStream(aData), false);
}

// Lists an archive with Python's zipfile: one line per entry, "name|method|utf8-flag|date" and,
// for entries named in aExpected (entry name, file holding the expected bytes), "|same" or
// "|different"; then "testzip ok" when every CRC matches.
const char* kListProgram = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
expected = dict(zip(sys.argv[2::2], sys.argv[3::2]))
for info in z.infolist():
    line = [info.filename, str(info.compress_type), str(bool(info.flag_bits & 0x800)),
            "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time]
    if info.filename in expected:
        line.append("same" if z.read(info) == open(expected[info.filename], "rb").read() else "different")
    print("|".join(line))
print("testzip ok" if z.testzip() is None else "testzip bad")
)";

}  // namespace

TEST(ZipWriter, ArchivePassesOutsideReaders) {
  qmtest::TempDir dir;
  const std::string path = dir / "out.zip";
  const std::string text = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "line " + std::to_string(i) + " of some repetitive text\n";
    return s;
  }();
  const std::string noise = NoiseBytes(300 * 1024, 7);
  qmtest::WriteFile(dir / "text.expected", text);
  qmtest::WriteFile(dir / "noise.expected", noise);
  qmtest::WriteFile(dir / "empty.expected", "");

  nsCOMPtr<nsIZipWriter> writer = NewWriter();
  ASSERT_TRUE(writer);
  ASSERT_EQ(writer->Open(File(path), kCreateTruncate), NS_OK);
  const PRTime when = LocalTime(2021, 6, 15, 10, 20, 30);
  ASSERT_EQ(writer->AddEntryDirectory(NS_LITERAL_CSTRING("dossier"), when, false), NS_OK);
  ASSERT_EQ(AddString(writer, "dossier/caf\xc3\xa9.txt", text), NS_OK);
  ASSERT_EQ(AddString(writer, "text.txt", text), NS_OK);
  ASSERT_EQ(AddString(writer, "stored.bin", noise, nsIZipWriter::COMPRESSION_NONE), NS_OK);
  ASSERT_EQ(AddString(writer, "noise.bin", noise, 9), NS_OK);
  ASSERT_EQ(AddString(writer, "empty.txt", ""), NS_OK);
  // Nothing reaches the target before Close.
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(writer->Close(), NS_OK);

  auto unzip = qmtest::RunCommand({"unzip", "-t", path});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.out << unzip.err;
  auto pythonTest = qmtest::RunCommand({"/usr/bin/python3", "-m", "zipfile", "-t", path});
  EXPECT_EQ(pythonTest.exitCode, 0) << pythonTest.out << pythonTest.err;

  // zipinfo names the methods: "defX" is deflate at its maximum level, "stor" stored.
  auto info = qmtest::RunCommand({"zipinfo", path});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  auto lineOf = [&](const std::string& aName) {
    size_t at = info.out.find(" " + aName + "\n");
    if (at == std::string::npos) return std::string();
    size_t start = info.out.rfind('\n', at);
    return info.out.substr(start == std::string::npos ? 0 : start + 1, at - start);
  };
  EXPECT_NE(lineOf("text.txt").find("defX"), std::string::npos) << info.out;
  EXPECT_NE(lineOf("noise.bin").find("defX"), std::string::npos) << info.out;
  EXPECT_NE(lineOf("stored.bin").find("stor"), std::string::npos) << info.out;

  auto listing = Python(kListProgram, {path, "dossier/caf\xc3\xa9.txt", dir / "text.expected", "text.txt",
                                       dir / "text.expected", "stored.bin", dir / "noise.expected", "noise.bin",
                                       dir / "noise.expected", "empty.txt", dir / "empty.expected"});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  const char* expected[] = {
      "dossier/|0|False|2021-06-15 10:20:30\n",
      "dossier/caf\xc3\xa9.txt|8|True|2021-06-15 10:20:30|same\n",
      "text.txt|8|False|2021-06-15 10:20:30|same\n",
      "stored.bin|0|False|2021-06-15 10:20:30|same\n",
      "noise.bin|8|False|2021-06-15 10:20:30|same\n",
      "empty.txt|",
      "testzip ok\n",
  };
  for (const char* line : expected) EXPECT_NE(listing.out.find(line), std::string::npos) << line << "\n" << listing.out;
  // Only the archive is left: no temporary or spool file.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"empty.expected", "noise.expected", "out.zip", "text.expected"}));
}

TEST(ZipWriter, FailedCloseLeavesTheOriginal) {
  qmtest::TempDir dir;
  const std::string path = dir / "keep.zip";
  {
    nsCOMPtr<nsIZipWriter> writer = NewWriter();
    ASSERT_EQ(writer->Open(File(path), kCreateTruncate), NS_OK);
    ASSERT_EQ(AddString(writer, "a.txt", "first"), NS_OK);
    ASSERT_EQ(AddString(writer, "b.txt", "second"), NS_OK);
    ASSERT_EQ(writer->Close(), NS_OK);
  }
  const std::string original = qmtest::ReadFile(path);

  // Each kind is asked once by a Close; failing each in turn must leave the old archive.
  for (nsFaultKind kind : {nsFaultKind::Write, nsFaultKind::Flush, nsFaultKind::Rename}) {
    SCOPED_TRACE(int(kind));
    nsCOMPtr<nsIZipWriter> writer = NewWriter();
    ASSERT_EQ(writer->Open(File(path), PR_RDWR), NS_OK);
    ASSERT_EQ(writer->RemoveEntry(NS_LITERAL_CSTRING("a.txt"), false), NS_OK);
    ASSERT_EQ(AddString(writer, "c.txt", "third"), NS_OK);
    {
      nsAutoFaultInjection fault(kind, 1, NS_ERROR_FILE_DISK_FULL);
      EXPECT_EQ(writer->Close(), NS_ERROR_FILE_DISK_FULL);
    }
    EXPECT_EQ(qmtest::ReadFile(path), original);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"keep.zip"});
    // The writer is closed after a failed Close.
    bool has = false;
    EXPECT_EQ(writer->HasEntry(NS_LITERAL_CSTRING("b.txt"), &has), NS_ERROR_NOT_INITIALIZED);
  }

  nsCOMPtr<nsIZipWriter> writer = NewWriter();
  ASSERT_EQ(writer->Open(File(path), PR_RDWR), NS_OK);
  ASSERT_EQ(writer->RemoveEntry(NS_LITERAL_CSTRING("a.txt"), false), NS_OK);
  ASSERT_EQ(AddString(writer, "c.txt", "third"), NS_OK);
  ASSERT_EQ(writer->Close(), NS_OK);
  auto listing = Python("import sys, zipfile; print(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))", {path});
  EXPECT_EQ(listing.out, "['b.txt', 'c.txt']\n") << listing.err;
}

// An entry's bytes go to the spool file at once: a failing write there fails the Add, adds
// nothing, and leaves the writer working.
TEST(ZipWriter, FailedSpoolWriteAddsNothing) {
  qmtest::TempDir dir;
  const std::string path = dir / "spool.zip";
  nsCOMPtr<nsIZipWriter> writer = NewWriter();
  ASSERT_EQ(writer->Open(File(path), kCreateTruncate), NS_OK);
  {
    nsAutoFaultInjection fault(nsFaultKind::Write, 1, NS_ERROR_FILE_DISK_FULL);
    EXPECT_EQ(AddString(writer, "a.txt", "first"), NS_ERROR_FILE_DISK_FULL);
  }
  bool has = true;
  EXPECT_EQ(writer->HasEntry(NS_LITERAL_CSTRING("a.txt"), &has), NS_OK);
  EXPECT_FALSE(has);
  ASSERT_EQ(AddString(writer, "b.txt", "second"), NS_OK);
  ASSERT_EQ(writer->Close(), NS_OK);
  auto listing = Python("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())", {path});
  EXPECT_EQ(listing.out, "['b.txt']\n") << listing.err;
}

TEST(ZipWriter, RefusesUnsafeNamesAndMisuse) {
  qmtest::TempDir dir;
  nsCOMPtr<nsIZipWriter> writer = NewWriter();
  bool has = false;
  EXPECT_EQ(writer->HasEntry(NS_LITERAL_CSTRING("x"), &has), NS_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(writer->Close(), NS_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(writer->Open(File(dir / "missing.zip"), PR_RDWR), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(writer->Open(File(dir / "x.zip"), PR_RDONLY), NS_ERROR_INVALID_ARG);
  qmtest::WriteFile(dir / "text.zip", "this is not an archive, only text of some length");
  EXPECT_EQ(writer->Open(File(dir / "text.zip"), PR_RDWR), NS_ERROR_FILE_CORRUPTED);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"text.zip"});

  ASSERT_EQ(writer->Open(File(dir / "names.zip"), kCreateTruncate), NS_OK);
  EXPECT_EQ(writer->Open(File(dir / "names.zip"), kCreateTruncate), NS_ERROR_ALREADY_INITIALIZED);
  const std::string unsafe[] = {
      "/etc/passwd", "../up.txt", "a/../../b.txt", "a/./b.txt", "a\\b.txt", "a//b.txt", "",
      std::string("a\0b.txt", 7), "C:/windows.txt", "bad\xff.txt", "dir.txt/",
  };
  for (const std::string& name : unsafe) {
    EXPECT_EQ(AddString(writer, name, "x"), NS_ERROR_FILE_UNRECOGNIZED_PATH) << name;
  }
  EXPECT_EQ(writer->AddEntryDirectory(NS_LITERAL_CSTRING("../up"), 0, false), NS_ERROR_FILE_UNRECOGNIZED_PATH);

  ASSERT_EQ(AddString(writer, "x", "1"), NS_OK);
  EXPECT_EQ(AddString(writer, "x", "2"), NS_ERROR_FILE_ALREADY_EXISTS);
  EXPECT_EQ(writer->AddEntryDirectory(NS_LITERAL_CSTRING("x"), 0, false), NS_ERROR_FILE_ALREADY_EXISTS);
  EXPECT_EQ(AddString(writer, "y", "1", 10), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(writer->RemoveEntry(NS_LITERAL_CSTRING("nothing"), false), NS_ERROR_FILE_TARGET_DOES_NOT_EXIST);
  ASSERT_EQ(writer->Close(), NS_OK);

  auto listing = Python("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())", {dir / "names.zip"});
  EXPECT_EQ(listing.out, "['x']\n") << listing.err;
}

TEST(ZipWriter, RewritesAnArchiveOfAnotherProducer) {
  QM_REQUIRE_PROGRAM("zip");
  qmtest::TempDir dir;
  const std::string a = dir / "a.txt", b = dir / "b.txt";
  qmtest::WriteFile(a, "alpha alpha alpha");
  qmtest::WriteFile(b, NoiseBytes(5000, 3));
  auto touch = qmtest::RunCommand({"touch", "-d", "2019-03-04 05:06:08", a, b});
  ASSERT_EQ(touch.exitCode, 0) << touch.err;
  const std::string path = dir / "made-by-zip.zip";
  auto made = qmtest::RunCommand({"zip", "-j", "-X", "-q", path, a, b});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  // Without a change, Close leaves the file as it was.
  const std::string before = qmtest::ReadFile(path);
  {
    nsCOMPtr<nsIZipWriter> writer = NewWriter();
    ASSERT_EQ(writer->Open(File(path), PR_RDWR), NS_OK);
    ASSERT_EQ(writer->Close(), NS_OK);
    EXPECT_EQ(qmtest::ReadFile(path), before);
  }

  nsCOMPtr<nsIZipWriter> writer = NewWriter();
  ASSERT_EQ(writer->Open(File(path), PR_RDWR), NS_OK);
  bool has = false;
  ASSERT_EQ(writer->HasEntry(NS_LITERAL_CSTRING("a.txt"), &has), NS_OK);
  EXPECT_TRUE(has);
  ASSERT_EQ(writer->RemoveEntry(NS_LITERAL_CSTRING("a.txt"), false), NS_OK);
  ASSERT_EQ(writer->HasEntry(NS_LITERAL_CSTRING("a.txt"), &has), NS_OK);
  EXPECT_FALSE(has);
  // A removed name can be added again.
  ASSERT_EQ(AddString(writer, "a.txt", "new alpha"), NS_OK);
  nsCOMPtr<nsIZipEntry> carried;
  ASSERT_EQ(writer->GetEntry(NS_LITERAL_CSTRING("b.txt"), getter_AddRefs(carried)), NS_OK);
  uint64_t realSize = 0;
  carried->GetRealSize(&realSize);
  EXPECT_EQ(realSize, 5000u);
  ASSERT_EQ(writer->Close(), NS_OK);

  nsCOMPtr<nsIZipReader> reader = NewReader();
  ASSERT_EQ(reader->Open(File(path)), NS_OK);
  nsCOMPtr<nsIInputStream> stream;
  ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("b.txt"), getter_AddRefs(stream)), NS_OK);
  EXPECT_EQ(ReadAll(stream), NoiseBytes(5000, 3));
  ASSERT_EQ(reader->GetInputStream(NS_LITERAL_CSTRING("a.txt"), getter_AddRefs(stream)), NS_OK);
  EXPECT_EQ(ReadAll(stream), "new alpha");
  nsCOMPtr<nsIZipEntry> entry;
  ASSERT_EQ(reader->GetEntry(NS_LITERAL_CSTRING("b.txt"), getter_AddRefs(entry)), NS_OK);
  PRTime modified = 0;
  entry->GetLastModifiedTime(&modified);
  EXPECT_EQ(modified, LocalTime(2019, 3, 4, 5, 6, 8));
  reader->Close();
  auto unzip = qmtest::RunCommand({"unzip", "-t", path});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.out;

  // Removing every entry leaves a valid empty archive, not a missing file.
  ASSERT_EQ(writer->Open(File(path), PR_RDWR), NS_OK);
  ASSERT_EQ(writer->RemoveEntry(NS_LITERAL_CSTRING("a.txt"), false), NS_OK);
  ASSERT_EQ(writer->RemoveEntry(NS_LITERAL_CSTRING("b.txt"), false), NS_OK);
  ASSERT_EQ(writer->Close(), NS_OK);
  auto empty = Python("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(z.namelist(), z.testzip())", {path});
  EXPECT_EQ(empty.out, "[] None\n") << empty.err;
}

namespace {

// An entry the reader refuses for the NUL in its stored name is not written back under the name
// libzip shows for it: a rewrite drops it, with a line, and keeps every other entry.
TEST(ZipWriter, ARewriteDropsEntriesWhoseStoredNamesHoldANul) {
  QM_REQUIRE_PROGRAM("/usr/bin/python3");
  qmtest::TempDir dir;
  const std::string path =
      MakeArchiveWithNul(dir, {{"keep.txt", "kept"}, {"evilX.png", "hidden"}, {"last.txt", "last"}}, "evilX.png", 4);
  const std::string before = qmtest::ReadFile(path);
  {
    nsCOMPtr<nsIZipWriter> writer = NewWriter();
    ASSERT_EQ(writer->Open(File(path), PR_RDWR), NS_OK);
    ASSERT_EQ(writer->Close(), NS_OK);
    EXPECT_EQ(qmtest::ReadFile(path), before) << "no change, no rewrite";
  }
  nsLogCapture log;
  nsCOMPtr<nsIZipWriter> writer = NewWriter();
  ASSERT_EQ(writer->Open(File(path), PR_RDWR), NS_OK);
  EXPECT_EQ(log.Count("dropped 1 entries of " + path + " whose stored names hold a NUL byte from its rewrite"), 1u);
  bool has = true;
  ASSERT_EQ(writer->HasEntry(NS_LITERAL_CSTRING("evil .png"), &has), NS_OK);
  EXPECT_FALSE(has);
  ASSERT_EQ(AddString(writer, "new.txt", "new"), NS_OK);
  ASSERT_EQ(writer->Close(), NS_OK);
  EXPECT_EQ(StoredNames(path), (std::vector<std::string>{"keep.txt", "last.txt", "new.txt"}));
}

}  // namespace
