// Writing compound-file streams through the document output stream, checked with olefile.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <map>

#include "CompoundFixture.h"
#include "CompoundTestTools.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "nsISeekableStream.h"
#include "nsLogCapture.h"

using namespace qoztest;

namespace {

// Byte i is the low byte of aSeed + 7 * i, so seed 3 gives 3, 10, 17 and so on. As 7 is odd, all
// 256 values occur before the sequence repeats, and different seeds give different data.
std::string Pattern(size_t aLength, uint8_t aSeed) {
  std::string s(aLength, '\0');
  for (size_t i = 0; i < aLength; ++i) s[i] = char(aSeed + i * 7);
  return s;
}

// Keeps only the streams, type 2, so storages in the listing do not count when the sets are
// compared.
std::map<std::string, std::string> StreamData(const ToolListing& aListing) {
  std::map<std::string, std::string> out;
  for (const auto& [name, entry] : aListing.entries)
    if (entry.type == 2) out[name] = entry.data;
  return out;
}

int64_t Tell(nsISeekableStream* aStream) {
  int64_t position = -1;
  // EXPECT and not ASSERT, because ASSERT returns from the function without a value and so works
  // only in void functions. On failure the caller gets -1.
  EXPECT_EQ(aStream->Tell(&position), NS_OK);
  return position;
}

// Overwriting, appending a record whose length is patched in afterwards, growing a small stream
// past the 4096-byte cutoff and cutting a big one below it: olefile, opened strictly, must read
// exactly the bytes written, and the untouched streams as they were.
TEST(QOZDocumentOutputStream, WritesReachTheFileAsOlefileReadsThemStrictly) {
  qmtest::TempDir dir;
  const std::string path = dir / "copy.doc";
  ASSERT_TRUE(WriteCompoundFile(path, WordShapedEntries()));
  ToolListing before = OlefileList(path, true);
  QM_REQUIRE(before.available, "olefile is not installed for /usr/bin/python3");
  ASSERT_TRUE(before.ok) << before.error;
  // This map is the model of the file: each edit below is applied to it and to the file alike, and
  // the two are compared at the end.
  std::map<std::string, std::string> expected = StreamData(before);
  // The literal is split after \x01 because C is a hex digit and would be taken into the escape.
  // At 114 bytes the stream lies below the cutoff, while the next one, at exactly 4096, is already
  // kept in ordinary sectors.
  ASSERT_EQ(expected["\x01" "CompObj"].size(), 114u);
  ASSERT_EQ(expected["\x05SummaryInformation"].size(), 4096u);

  nsresult rv;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = OpenFileSystem(path, true, &rv);
  ASSERT_EQ(rv, NS_OK);

  // In place, inside a big stream.
  nsCOMPtr<nsIQOZDocumentOutputStream> word = OutputStream(fileSystem, "WordDocument");
  nsCOMPtr<nsISeekableStream> wordSeek = do_QueryInterface(word);
  ASSERT_TRUE(wordSeek);
  ASSERT_EQ(wordSeek->Seek(0, 100), NS_OK);
  ASSERT_EQ(WriteAll(word, "overwritten"), NS_OK);
  // Replaces the 11 bytes at 100 to 110 and leaves the stream's length as it was.
  expected["WordDocument"].replace(100, 11, "overwritten");

  // A record appended at the end, its length written once the body is known.
  nsCOMPtr<nsIQOZDocumentOutputStream> table = OutputStream(fileSystem, "1Table");
  nsCOMPtr<nsISeekableStream> tableSeek = do_QueryInterface(table);
  ASSERT_EQ(tableSeek->Seek(2, 0), NS_OK);
  const int64_t start = Tell(tableSeek);
  EXPECT_EQ(start, 6438);
  // The size is passed because the header contains zero bytes. Its last four bytes are a
  // placeholder for the length.
  ASSERT_EQ(WriteAll(table, std::string("\x0f\x00\xe8\x03\x00\x00\x00\x00", 8)), NS_OK);
  const std::string body = Pattern(300, 3);
  ASSERT_EQ(WriteAll(table, body), NS_OK);
  const int64_t end = Tell(tableSeek);
  // The length field begins four bytes into the record, at 6442. Its value is end - start - 8 =
  // 6746 - 6438 - 8 = 300, the body without the header.
  ASSERT_EQ(tableSeek->Seek(0, start + 4), NS_OK);
  ASSERT_EQ(WriteAll(table, Le32(uint32_t(end - start - 8))), NS_OK);
  // After the patch the position is 6446, the first byte of the body. Without this seek, "tail"
  // would overwrite the body instead of following it.
  ASSERT_EQ(tableSeek->Seek(0, end), NS_OK);
  ASSERT_EQ(WriteAll(table, "tail"), NS_OK);
  expected["1Table"] += std::string("\x0f\x00\xe8\x03", 4) + Le32(300) + body + "tail";

  // A 114-byte stream grown to 5114 bytes moves from the mini stream to sectors.
  nsCOMPtr<nsIQOZDocumentOutputStream> compObj = OutputStream(fileSystem, "\x01" "CompObj");
  nsCOMPtr<nsISeekableStream> compObjSeek = do_QueryInterface(compObj);
  ASSERT_EQ(compObjSeek->Seek(2, 0), NS_OK);
  const std::string grown = Pattern(5000, 11);
  ASSERT_EQ(WriteAll(compObj, grown), NS_OK);
  expected["\x01" "CompObj"] += grown;

  // A 4096-byte stream cut at 1000 moves back into the mini stream and keeps its first bytes.
  nsCOMPtr<nsIQOZDocumentOutputStream> summary = OutputStream(fileSystem, "SummaryInformation");
  nsCOMPtr<nsISeekableStream> summarySeek = do_QueryInterface(summary);
  ASSERT_EQ(summarySeek->Seek(0, 1000), NS_OK);
  // SetEOF cuts at the current position, so the seek before it is what chooses the new length.
  ASSERT_EQ(summarySeek->SetEOF(), NS_OK);
  expected["\x05SummaryInformation"].resize(1000);

  // Flush is called on one of the four streams only; the listing below must nevertheless show the
  // edits made through all of them.
  ASSERT_EQ(word->Flush(), NS_OK);
  // The streams keep the file system open, so they have to be released along with it before
  // another program reads the file.
  fileSystem = nullptr;
  word = table = compObj = summary = nullptr;

  ToolListing after = OlefileList(path, true);
  ASSERT_TRUE(after.ok) << after.error;
  std::map<std::string, std::string> written = StreamData(after);
  ASSERT_EQ(written.size(), expected.size());
  for (const auto& [name, data] : expected) {
    SCOPED_TRACE(Readable(name));
    // The sizes are compared on their own so that a failure prints two numbers; the plain == below
    // keeps kilobytes of binary data out of the output.
    EXPECT_EQ(written[name].size(), data.size());
    EXPECT_TRUE(written[name] == data);
  }

  // Our own reader agrees after a fresh open.
  fileSystem = OpenFileSystem(path, false, &rv);
  ASSERT_EQ(rv, NS_OK);
  for (const auto& [name, data] : expected) {
    nsresult readRv;
    EXPECT_TRUE(ReadToEnd(InputStream(fileSystem, name), 1000, &readRv) == data) << Readable(name);
  }
}

TEST(QOZDocumentOutputStream, AReadOnlyFileRefusesWritesAndStaysByteIdentical) {
  qmtest::TempDir dir;
  const std::string path = dir / "copy.doc";
  ASSERT_TRUE(WriteCompoundFile(path, WordShapedEntries()));
  const std::string original = qmtest::ReadFile(path);

  nsresult rv;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = OpenFileSystem(path, false, &rv);
  ASSERT_EQ(rv, NS_OK);
  for (const char* name : {"WordDocument", "\x01" "CompObj", "NoSuchStream"}) {
    SCOPED_TRACE(Readable(name));
    // A missing stream is reported as missing even though the file is read-only too.
    const nsresult refusal = std::string(name) == "NoSuchStream" ? NS_ERROR_FILE_NOT_FOUND : NS_ERROR_FILE_READ_ONLY;
    nsCOMPtr<nsIQOZDocumentOutputStream> stream = OutputStream(fileSystem, name);
    nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(stream);
    nsLogCapture capture;
    uint32_t written = 77;
    EXPECT_EQ(stream->Write("abc", 3, &written), refusal);
    // A refused write leaves the caller's count alone, so the 77 must still be there.
    EXPECT_EQ(written, 77u);
    EXPECT_EQ(capture.Count("NS_ENSURE_SUCCESS(rv, rv) failed"), 1u);
    EXPECT_EQ(Tell(seekable), 0);
    // For the 114-byte stream this is past the end, so the write and the SetEOF below would have
    // to lengthen it; that is refused with the same code as a write in place.
    ASSERT_EQ(seekable->Seek(0, 6000), NS_OK);
    EXPECT_EQ(stream->Write("abc", 3, &written), refusal);
    EXPECT_EQ(seekable->SetEOF(), refusal);
  }
  // Nothing to write: a read-only file has no changes to flush.
  EXPECT_EQ(OutputStream(fileSystem, "WordDocument")->Flush(), NS_OK);
  fileSystem = nullptr;
  EXPECT_TRUE(qmtest::ReadFile(path) == original);
}

// Both files have a stream "Data" of ten bytes. A stream opened on the first must not carry on
// with its namesake in the second once the file system has been switched, so every call returns
// NS_BASE_STREAM_CLOSED.
TEST(QOZDocumentOutputStream, StreamsOfAReplacedFileFailAndTouchNeitherFile) {
  qmtest::TempDir dir;
  ASSERT_TRUE(WriteCompoundFile(dir / "a.cfb", {FixtureEntry{u"Data", 2, -1, "first file"}}));
  ASSERT_TRUE(WriteCompoundFile(dir / "b.cfb", {FixtureEntry{u"Data", 2, -1, "second one"}}));
  const std::string a = qmtest::ReadFile(dir / "a.cfb"), b = qmtest::ReadFile(dir / "b.cfb");

  nsresult rv;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = OpenFileSystem(dir / "a.cfb", true, &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsIQOZDocumentOutputStream> output = OutputStream(fileSystem, "Data");
  nsCOMPtr<nsIQOZDocumentInputStream> input = InputStream(fileSystem, "Data");
  ASSERT_EQ(fileSystem->InitFromFileWritable(LocalFile(dir / "b.cfb")), NS_OK);

  uint32_t count = 0;
  EXPECT_EQ(output->Write("xyz", 3, &count), NS_BASE_STREAM_CLOSED);
  EXPECT_EQ(output->Flush(), NS_BASE_STREAM_CLOSED);
  char buffer[4];
  EXPECT_EQ(input->Read(buffer, sizeof buffer, &count), NS_BASE_STREAM_CLOSED);
  uint64_t available = 0;
  EXPECT_EQ(input->Available(&available), NS_BASE_STREAM_CLOSED);
  uint32_t value = 0;
  EXPECT_EQ(input->Read32(&value), NS_BASE_STREAM_CLOSED);

  // Everything is released before the files are compared, so that anything written on closing
  // would show up as well.
  fileSystem = nullptr;
  output = nullptr;
  input = nullptr;
  EXPECT_TRUE(qmtest::ReadFile(dir / "a.cfb") == a);
  EXPECT_TRUE(qmtest::ReadFile(dir / "b.cfb") == b);
}

// The script may drop the file system while it still writes through a stream of it.
TEST(QOZDocumentOutputStream, AStreamKeepsItsFileSystemOpen) {
  qmtest::TempDir dir;
  const std::string path = dir / "f.cfb";
  ASSERT_TRUE(WriteCompoundFile(path, {FixtureEntry{u"Data", 2, -1, "0123456789"}}));
  nsresult rv;
  // The file system is a temporary that is gone after this statement; from here on, only the
  // stream's own reference keeps it alive.
  nsCOMPtr<nsIQOZDocumentOutputStream> output = OutputStream(OpenFileSystem(path, true, &rv), "Data");
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(output);
  ASSERT_EQ(seekable->Seek(0, 10), NS_OK);
  ASSERT_EQ(WriteAll(output, "abc"), NS_OK);
  ASSERT_EQ(output->Flush(), NS_OK);
  output = nullptr;

  ToolListing listing = OlefileList(path, true);
  QM_REQUIRE(listing.available, "olefile is not installed for /usr/bin/python3");
  ASSERT_TRUE(listing.ok) << listing.error;
  EXPECT_EQ(listing.entries["Data"].data, "0123456789abc");
}

// A file-size limit makes the system refuse writes past the file's end for real: the refusal
// must reach the caller of Write, and of Flush when only the flush lengthens the file.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit is set, because its default action ends the process;
  // ignored, the write fails with EFBIG instead. Only the soft limit is lowered, so the destructor
  // may raise it again without privileges. Both settings apply to the whole process.
  explicit FileSizeLimit(rlim_t aLimit) {
    getrlimit(RLIMIT_FSIZE, &mSaved);
    mHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = mSaved;
    limit.rlim_cur = aLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the signal handler is restored, so the default action is never in
  // force together with the low limit.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &mSaved);
    signal(SIGXFSZ, mHandler);
  }

 private:
  struct rlimit mSaved;
  sighandler_t mHandler;
};

TEST(QOZDocumentOutputStream, WriteAndFlushReportFailedFileWrites) {
  qmtest::TempDir dir;
  // 4096 bytes fill eight sectors of 512 exactly, so a single byte more needs a new sector.
  FixtureEntry big{u"Big", 2, -1, Pattern(4096, 1)};
  FixtureLayout layout;
  ASSERT_TRUE(WriteCompoundFile(dir / "f.cfb", {big}, FixtureOptions(), &layout));
  ASSERT_EQ(layout.fileSize % 512, 0u);

  // A limit equal to the file size leaves no room for even one byte, so Write itself fails. One
  // byte more lets the "!" through, but the other 511 bytes of its sector do not fit, which only
  // the flush finds out.
  struct {
    const char* what;
    rlim_t limit;
    nsresult write;
    bool flushFails;
  } const cases[] = {
      {"the new sector cannot be written", rlim_t(layout.fileSize), NS_ERROR_FILE_TOO_BIG, false},
      {"only the flush lengthens the file to the whole sector", rlim_t(layout.fileSize + 1), NS_OK, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "copy.cfb";
    ASSERT_TRUE(CopyFile(dir / "f.cfb", path));
    nsresult rv;
    nsCOMPtr<nsIQOZFileSystem> fileSystem = OpenFileSystem(path, true, &rv);
    ASSERT_EQ(rv, NS_OK);
    nsCOMPtr<nsIQOZDocumentOutputStream> stream = OutputStream(fileSystem, "Big");
    nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(stream);
    ASSERT_EQ(seekable->Seek(2, 0), NS_OK);
    nsresult writeRv, flushRv;
    {
      // The limit lasts only for this block, so it does not affect the test's own output or the
      // steps that follow.
      FileSizeLimit limit(c.limit);
      uint32_t written = 0;
      writeRv = stream->Write("!", 1, &written);
      flushRv = stream->Flush();
    }
    EXPECT_EQ(writeRv, c.write);
    if (c.flushFails) {
      EXPECT_TRUE(NS_FAILED(flushRv)) << NS_ErrorName(flushRv);
    }
    // Without the limit the same stream and file system carry on.
    uint32_t written = 0;
    // In the first row the refused "!" did not move the position, so "?" becomes byte 4096. In the
    // second, "!" was accepted and survives the failed flush, so "?" follows it and the stream
    // ends up 4098 bytes long.
    EXPECT_EQ(stream->Write("?", 1, &written), NS_OK);
    EXPECT_EQ(stream->Flush(), NS_OK);
    fileSystem = nullptr;
    stream = nullptr;
    ToolListing listing = OlefileList(path, true);
    QM_REQUIRE(listing.available, "olefile is not installed for /usr/bin/python3");
    ASSERT_TRUE(listing.ok) << listing.error;
    EXPECT_TRUE(listing.entries["Big"].data == big.data + (c.write == NS_OK ? "!?" : "?"));
  }
}

}  // namespace
