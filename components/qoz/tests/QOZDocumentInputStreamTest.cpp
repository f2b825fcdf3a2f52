// Reading compound-file streams through the document input stream and the file system.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "CompoundFixture.h"
#include "CompoundStorage.h"
#include "CompoundTestTools.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "nsISeekableStream.h"
#include "nsLogCapture.h"
#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsMemory.h"
#include "nsQOZCID.h"

using namespace qoztest;

namespace {

// Widens byte by byte, so it suits ASCII and control characters only; a UTF-8 name would come out
// as one unit per byte.
std::u16string U16(const std::string& aAscii) { return std::u16string(aAscii.begin(), aAscii.end()); }

// aParent is the index of the parent storage in the list given to WriteCompoundFile, and -1 puts
// the stream at the top level. An entry's place in that list therefore matters as soon as another
// entry points to it.
FixtureEntry Stream(const std::string& aName, const std::string& aData, int aParent = -1) {
  FixtureEntry entry;
  entry.name = U16(aName);
  entry.data = aData;
  entry.size = aData.size();
  entry.parent = aParent;
  return entry;
}

// Text and function must match in the same record: the text may be part of the line, but the
// function name must be equal. Two records that each satisfy one half do not count.
bool Logged(const nsLogCapture& aCapture, const std::string& aText, const std::string& aFunction) {
  for (const nsLogRecord& record : aCapture.Records())
    if (record.mText.find(aText) != std::string::npos && record.mFunction == aFunction) return true;
  return false;
}

// Selects the call RunOp makes. Only Bytes and ByteArray use the length passed beside it; the
// string reads take theirs from the stream.
enum class Op { Read8, Read16, Read32, Read64, Boolean, Float, Double, CString, String, Bytes, ByteArray };

// Every byte is 0xA5, so cutting the value to 8, 16 or 32 bits still gives a recognisable
// sentinel. A test value equal to the cut sentinel, such as 0xA5A5 for Read16, would be reported
// as "untouched", so the tables must not use one.
constexpr uint64_t kUntouched = 0xA5A5A5A5A5A5A5A5ull;

// Runs one read and describes what the out-parameter holds afterwards: integers in hex, floats
// with %g, strings as UTF-8, and "untouched" when a failed read left the sentinel in place.
std::string RunOp(nsIQOZDocumentInputStream* aStream, Op aOp, uint32_t aLength, nsresult* aRv) {
  char text[64];
  auto hex = [&](uint64_t aValue) {
    // The sentinel is masked to the width of the read before comparing. An untouched Read16
    // arrives here as 0xA5A5, which would never equal the full 64-bit constant.
    if (aValue == (kUntouched & (aOp == Op::Read8 ? 0xFF : aOp == Op::Read16 ? 0xFFFF : aOp == Op::Read32 ? 0xFFFFFFFFu : ~0ull)))
      return std::string("untouched");
    std::snprintf(text, sizeof text, "0x%" PRIx64, aValue);
    return std::string(text);
  };
  switch (aOp) {
    case Op::Read8: {
      uint8_t v = uint8_t(kUntouched);
      *aRv = aStream->Read8(&v);
      return hex(v);
    }
    case Op::Read16: {
      uint16_t v = uint16_t(kUntouched);
      *aRv = aStream->Read16(&v);
      return hex(v);
    }
    case Op::Read32: {
      uint32_t v = uint32_t(kUntouched);
      *aRv = aStream->Read32(&v);
      return hex(v);
    }
    case Op::Read64: {
      uint64_t v = kUntouched;
      *aRv = aStream->Read64(&v);
      return hex(v);
    }
    case Op::Boolean: {
      // A bool has no spare value for a sentinel, so false stands both for a zero byte and for a
      // failed read. The failing row can only be told apart by its result code.
      bool v = false;
      *aRv = aStream->ReadBoolean(&v);
      return v ? "true" : "false";
    }
    case Op::Float: {
      // -1234.5 has an exact binary form in float as well as double, so comparing with == is
      // reliable as long as the read stores nothing.
      float v = -1234.5f;
      *aRv = aStream->ReadFloat(&v);
      if (v == -1234.5f) return "untouched";
      std::snprintf(text, sizeof text, "%g", double(v));
      return text;
    }
    case Op::Double: {
      double v = -1234.5;
      *aRv = aStream->ReadDouble(&v);
      if (v == -1234.5) return "untouched";
      std::snprintf(text, sizeof text, "%g", v);
      return text;
    }
    case Op::CString: {
      // The sentinel is not empty, so a successful read of a zero-length string gives "" and stays
      // distinct from "untouched".
      nsCString v("keep");
      *aRv = aStream->ReadCString(v);
      return v.Equals("keep") ? "untouched" : std::string(v.BeginReading(), v.Length());
    }
    case Op::String: {
      nsString v(u"keep");
      *aRv = aStream->ReadString(v);
      // Converting to UTF-8 lets the table state the expected text as plain bytes: the unit 0x20AC
      // becomes E2 82 AC.
      NS_ConvertUTF16toUTF8 utf8(v);
      std::string s(utf8.BeginReading(), utf8.Length());
      return s == "keep" ? "untouched" : s;
    }
    case Op::Bytes:
    case Op::ByteArray: {
      // The address of this static serves as the pointer's sentinel. It was not allocated, so the
      // early return has to come before NS_Free.
      static char sSentinel;
      char* bytes = &sSentinel;
      *aRv = aOp == Op::Bytes ? aStream->ReadBytes(aLength, &bytes)
                              : aStream->ReadByteArray(aLength, reinterpret_cast<uint8_t**>(&bytes));
      if (bytes == &sSentinel) return "untouched";
      // The length is given explicitly because the buffer may hold zero bytes. On success the
      // buffer belongs to the caller, so it is copied and then released with NS_Free.
      std::string s(bytes, aLength);
      NS_Free(bytes);
      return s;
    }
  }
  // Each enumerator returns inside the switch; this line only gives the function a value on the
  // path after it. A new Op without a case would end up here and yield an empty string.
  return "";
}

// One row of the table below. The bytes become the whole content of a stream of their own, op is
// run once from position 0, and the remaining fields say what must be seen afterwards.
struct BinaryCase {
  const char* what;
  std::string bytes;
  Op op;
  uint32_t length;  // for Bytes and ByteArray
  nsresult rv;
  // Compared with the text RunOp returns, so integers are written as lower-case hex without
  // leading zeros, and a failed read is "untouched", or "false" for a boolean.
  std::string value;
  int64_t position;           // after the read
  const char* failure;        // the failure line's text, or null for none expected
  const char* function;       // and the function it names
};

// Takes ints so that values above 0x7F can be listed without a narrowing error, and builds the
// string byte by byte so that zeros are kept. A literal such as "\x02\0" turned into a std::string
// would stop at its first zero.
std::string Bytes(const std::initializer_list<int>& aBytes) {
  std::string s;
  for (int b : aBytes) s += char(b);
  return s;
}

// Covers both outcomes of each read. A successful one moves the position by exactly what it
// consumed; a short one fails but still consumes the bytes that were there, so Read32 on three
// bytes leaves position 3. ReadFloat gets its bytes through Read32 and ReadByteArray through
// ReadBytes, which is why their failing rows name those functions.
TEST(QOZDocumentInputStream, BinaryReadsAreLittleEndianAndRefuseWhatIsNotThere) {
  // Float bytes 00 00 20 40 form 0x40200000, which is 2.5. ReadString's prefix counts 16-bit
  // units: a count of 3 needs 6 bytes, only 4 follow, and the position ends at 4 + 4 = 8. A count
  // of 0xFFFFFFFF doubled in 32 bits would wrap to 0xFFFFFFFE, so the size has to be worked out
  // wider. ReadCString's prefix counts bytes, and whatever follows them stays unread: "abc" ends
  // at 4 + 3 = 7.
  const BinaryCase cases[] = {
      {"Read8", "\x7f", Op::Read8, 0, NS_OK, "0x7f", 1, nullptr, nullptr},
      {"Read16", Bytes({0x34, 0x12}), Op::Read16, 0, NS_OK, "0x1234", 2, nullptr, nullptr},
      {"Read32", Bytes({0x78, 0x56, 0x34, 0x12}), Op::Read32, 0, NS_OK, "0x12345678", 4, nullptr, nullptr},
      {"Read64", Bytes({8, 7, 6, 5, 4, 3, 2, 1}), Op::Read64, 0, NS_OK, "0x102030405060708", 8, nullptr, nullptr},
      {"Read32 high bit", Bytes({0, 0, 0, 0x80}), Op::Read32, 0, NS_OK, "0x80000000", 4, nullptr, nullptr},
      {"ReadBoolean 2", "\x02", Op::Boolean, 0, NS_OK, "true", 1, nullptr, nullptr},
      {"ReadBoolean 0", Bytes({0}), Op::Boolean, 0, NS_OK, "false", 1, nullptr, nullptr},
      {"ReadFloat", Bytes({0, 0, 0x20, 0x40}), Op::Float, 0, NS_OK, "2.5", 4, nullptr, nullptr},
      {"ReadDouble", Bytes({0, 0, 0, 0, 0, 0, 0xE8, 0xBF}), Op::Double, 0, NS_OK, "-0.75", 8, nullptr, nullptr},
      {"Read8 at the end", "", Op::Read8, 0, NS_ERROR_FAILURE, "untouched", 0,
       "NS_ENSURE_TRUE(bytesRead == sizeof(*aByte)) failed", "nsQOZDocumentInputStream::Read8"},
      {"Read16 short", "\x01", Op::Read16, 0, NS_ERROR_FAILURE, "untouched", 1,
       "NS_ENSURE_TRUE(bytesRead == sizeof *a16) failed", "nsQOZDocumentInputStream::Read16"},
      {"Read32 short", "\x01\x02\x03", Op::Read32, 0, NS_ERROR_FAILURE, "untouched", 3,
       "NS_ENSURE_TRUE(bytesRead == sizeof *a32) failed", "nsQOZDocumentInputStream::Read32"},
      {"Read64 short", "1234567", Op::Read64, 0, NS_ERROR_FAILURE, "untouched", 7,
       "NS_ENSURE_TRUE(bytesRead == sizeof *a64) failed", "nsQOZDocumentInputStream::Read64"},
      {"ReadFloat short", "\x01\x02", Op::Float, 0, NS_ERROR_FAILURE, "untouched", 2,
       "NS_ENSURE_TRUE(bytesRead == sizeof *a32) failed", "nsQOZDocumentInputStream::Read32"},
      {"ReadBoolean at the end", "", Op::Boolean, 0, NS_ERROR_FAILURE, "false", 0, "NS_ENSURE_SUCCESS(rv, rv) failed",
       "nsQOZDocumentInputStream::ReadBoolean"},
      {"ReadString", Bytes({2, 0, 0, 0, 'A', 0, 'B', 0}), Op::String, 0, NS_OK, "AB", 8, nullptr, nullptr},
      {"ReadString units are little-endian", Bytes({1, 0, 0, 0, 0xAC, 0x20}), Op::String, 0, NS_OK, "\xE2\x82\xAC", 6,
       nullptr, nullptr},
      // A length beyond the stream is refused without allocating for it, with the line and the
      // position of a read that came up short.
      {"ReadString count beyond the stream", Bytes({3, 0, 0, 0, 'A', 0, 'B', 0}), Op::String, 0, NS_ERROR_FAILURE,
       "untouched", 8, "NS_ENSURE_TRUE(bytesRead == length) failed", "nsQOZDocumentInputStream::ReadString"},
      {"ReadString count that wraps in 32 bits", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'A', 0}), Op::String, 0,
       NS_ERROR_FAILURE, "untouched", 6, "NS_ENSURE_TRUE(bytesRead == length) failed",
       "nsQOZDocumentInputStream::ReadString"},
      {"ReadCString empty", Bytes({0, 0, 0, 0}), Op::CString, 0, NS_OK, "", 4, nullptr, nullptr},
      {"ReadCString", Bytes({3, 0, 0, 0, 'a', 'b', 'c', 'd'}), Op::CString, 0, NS_OK, "abc", 7, nullptr, nullptr},
      {"ReadCString hostile length", Bytes({0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b'}), Op::CString, 0, NS_ERROR_FAILURE,
       "untouched", 6, "NS_ENSURE_TRUE(bytesRead == length) failed", "nsQOZDocumentInputStream::ReadCString"},
      {"ReadCString length cut short", Bytes({2, 0}), Op::CString, 0, NS_ERROR_FAILURE, "untouched", 2,
       "NS_ENSURE_SUCCESS(rv, rv) failed", "nsQOZDocumentInputStream::ReadCString"},
      {"ReadBytes", "xyz!", Op::Bytes, 3, NS_OK, "xyz", 3, nullptr, nullptr},
      {"ReadBytes nothing", "", Op::Bytes, 0, NS_OK, "", 0, nullptr, nullptr},
      {"ReadBytes hostile length", "abcd", Op::Bytes, 0xFFFFFFFFu, NS_ERROR_FAILURE, "untouched", 4,
       "NS_ENSURE_TRUE(bytesRead == aLength) failed", "nsQOZDocumentInputStream::ReadBytes"},
      {"ReadByteArray", Bytes({1, 2, 3}), Op::ByteArray, 2, NS_OK, "\x01\x02", 2, nullptr, nullptr},
      {"ReadByteArray beyond the stream", "abcd", Op::ByteArray, 5, NS_ERROR_FAILURE, "untouched", 4,
       "NS_ENSURE_TRUE(bytesRead == aLength) failed", "nsQOZDocumentInputStream::ReadBytes"},
  };

  qmtest::TempDir dir;
  std::vector<FixtureEntry> entries;
  // The index in the name ties a stream to its row, and the loop below rebuilds the same name.
  // Rows with no bytes become streams of size zero.
  for (size_t i = 0; i < std::size(cases); ++i) entries.push_back(Stream("case" + std::to_string(i), cases[i].bytes));
  ASSERT_TRUE(WriteCompoundFile(dir / "cases.cfb", entries));
  nsresult rv;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = OpenFileSystem(dir / "cases.cfb", false, &rv);
  ASSERT_EQ(rv, NS_OK);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const BinaryCase& c = cases[i];
    SCOPED_TRACE(c.what);
    // Each row opens its own stream, so it starts at position 0 whatever the row before did.
    nsCOMPtr<nsIQOZDocumentInputStream> stream = InputStream(fileSystem, "case" + std::to_string(i));
    ASSERT_TRUE(stream);
    // Created after the stream is opened, so only lines from the read and from the position check
    // below are recorded.
    nsLogCapture capture;
    nsresult readRv = NS_OK;
    EXPECT_EQ(RunOp(stream, c.op, c.length, &readRv), c.value);
    EXPECT_EQ(readRv, c.rv);
    nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(stream);
    ASSERT_TRUE(seekable);
    // Starts at a value no row expects, so a Tell that returned NS_OK without storing anything
    // would be caught.
    int64_t position = -1;
    EXPECT_EQ(seekable->Tell(&position), NS_OK);
    EXPECT_EQ(position, c.position);
    // A failing row needs its line among the records but allows others, since a failure may be
    // logged again by the function that called the failing one. A successful row must log nothing
    // at all.
    if (c.failure) {
      EXPECT_TRUE(Logged(capture, c.failure, c.function)) << "no line '" << c.failure << "' from " << c.function;
    } else {
      EXPECT_EQ(capture.Records().size(), 0u);
    }
  }
}

TEST(QOZDocumentInputStream, AvailableIsTheWholeSizeAndSeekMovesWithinThirtyTwoBits) {
  qmtest::TempDir dir;
  std::string data(100, '\0');
  // Each byte holds its own offset, 0 to 99, so the data read back shows where the read began.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i);
  ASSERT_TRUE(WriteCompoundFile(dir / "f.cfb", {Stream("Hundred", data)}));
  nsresult rv;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = OpenFileSystem(dir / "f.cfb", false, &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsIQOZDocumentInputStream> stream = InputStream(fileSystem, "Hundred");
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(stream);
  ASSERT_TRUE(seekable);

  char buffer[10];
  uint32_t read = 0;
  ASSERT_EQ(stream->Read(buffer, 10, &read), NS_OK);
  EXPECT_EQ(read, 10u);
  uint64_t available = 0;
  EXPECT_EQ(stream->Available(&available), NS_OK);
  // Ten bytes have been consumed, yet the answer is 100 and not 90. A caller that wants the
  // remaining length must subtract the position itself.
  EXPECT_EQ(available, 100u);

  // The steps build on each other: each starts from the position the one before left, so their
  // order matters. From the end, a positive offset counts backwards: 100 - 10 = 90, then 90 + 5 =
  // 95. From 500, an offset of -501 would give -1 and is refused. 1 << 32 would become 0 if cut to
  // 32 bits, and 500 + INT64_MAX would overflow the 64-bit sum. 0xFFFFFFFF is the highest position
  // the table shows as accepted.
  struct {
    int32_t whence;
    int64_t offset;
    nsresult rv;
    int64_t position;  // after the seek
  } const steps[] = {
      {2, 10, NS_OK, 90},                      // back from the end
      {1, 5, NS_OK, 95},                       // on from the position
      {0, 500, NS_OK, 500},                    // past the end is allowed
      {1, -501, NS_ERROR_INVALID_ARG, 500},    // before the start: refused, position kept
      {0, -1, NS_ERROR_INVALID_ARG, 500},
      {0, int64_t(1) << 32, NS_ERROR_INVALID_ARG, 500},  // not wrapped to 0
      {2, -(int64_t(1) << 32), NS_ERROR_INVALID_ARG, 500},
      {1, INT64_MAX, NS_ERROR_INVALID_ARG, 500},
      {7, 3, NS_OK, 3},                        // any other origin is the start
      {0, 0xFFFFFFFF, NS_OK, 0xFFFFFFFF},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "Seek(" << step.whence << ", " << step.offset << ")");
    EXPECT_EQ(seekable->Seek(step.whence, step.offset), step.rv);
    int64_t position = -1;
    // Asked after refused seeks too, because a refusal must leave the position where it was.
    EXPECT_EQ(seekable->Tell(&position), NS_OK);
    EXPECT_EQ(position, step.position);
  }

  // Past the end a read reads nothing and a fixed-size read fails.
  ASSERT_EQ(seekable->Seek(0, 500), NS_OK);
  // A nonzero start shows that Read stores the zero itself; a count left alone would still be 7.
  read = 7;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), NS_OK);
  EXPECT_EQ(read, 0u);
  uint8_t byte = 0;
  // Unlike Read, which reports the end as NS_OK with a count of zero, a fixed-size read has no way
  // to say "fewer" and so returns an error.
  EXPECT_EQ(stream->Read8(&byte), NS_ERROR_FAILURE);
  // The input stream shares the seekable interface with the output stream, but cutting a stream is
  // not something a reader offers.
  EXPECT_EQ(seekable->SetEOF(), NS_ERROR_NOT_IMPLEMENTED);

  // Comes back from beyond the end to the last five bytes, offsets 95 to 99, which shows that the
  // earlier failures did not leave the stream unusable.
  ASSERT_EQ(seekable->Seek(0, 95), NS_OK);
  nsresult readRv;
  EXPECT_EQ(ReadToEnd(stream, 64, &readRv), data.substr(95));
  EXPECT_EQ(readRv, NS_OK);
}

TEST(QOZDocumentInputStream, NamesThatNameNoStreamGiveEmptyStreams) {
  qmtest::TempDir dir;
  FixtureEntry storage;
  storage.name = u"Folder";
  // Type 1 is a storage, the compound-file counterpart of a directory; streams have type 2.
  storage.type = 1;
  // Inner's parent is 1 because Folder is the second entry in this list. Putting another entry
  // before Folder would change that index.
  ASSERT_TRUE(WriteCompoundFile(dir / "f.cfb", {Stream("Top", "top bytes"), storage, Stream("Inner", "inner", 1)}));
  nsresult rv;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = OpenFileSystem(dir / "f.cfb", false, &rv);
  ASSERT_EQ(rv, NS_OK);

  // In order: a missing name, no name, the root, a storage, a missing child of a storage, and a
  // path that tries to go through a stream as if it were a storage.
  for (const char* name : {"NoSuchStream", "", "/", "Folder", "Folder/NoSuch", "Top/Inner"}) {
    SCOPED_TRACE(name);
    nsCOMPtr<nsIQOZDocumentInputStream> stream;
    // Creating the stream succeeds for all of these names, so the result code does not tell a
    // caller that the stream is missing. The empty name and the zero size checked below do.
    ASSERT_EQ(fileSystem->CreateDocumentInputStream(nsDependentCString(name), getter_AddRefs(stream)), NS_OK);
    // Filled beforehand so that an empty result proves GetName cleared it.
    nsCString streamName("x");
    EXPECT_EQ(stream->GetName(streamName), NS_OK);
    EXPECT_TRUE(streamName.IsEmpty());
    uint64_t available = 1;
    EXPECT_EQ(stream->Available(&available), NS_OK);
    EXPECT_EQ(available, 0u);
    char buffer[4];
    uint32_t read = 1;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), NS_OK);
    EXPECT_EQ(read, 0u);
    uint8_t byte;
    EXPECT_EQ(stream->Read8(&byte), NS_ERROR_FAILURE);
  }

  // The paths that do name streams, with and without the leading "/".
  for (const char* name : {"Top", "/Top", "Folder/Inner", "/Folder/Inner"}) {
    SCOPED_TRACE(name);
    nsCOMPtr<nsIQOZDocumentInputStream> stream = InputStream(fileSystem, name);
    nsCString streamName;
    stream->GetName(streamName);
    // The name comes back as it was asked for, leading "/" included, and not in one normalised
    // form.
    EXPECT_TRUE(streamName.Equals(name));
    nsresult readRv;
    EXPECT_EQ(ReadToEnd(stream, 3, &readRv), std::string(name).find("Inner") != std::string::npos ? "inner" : "top bytes");
  }
}

TEST(QOZFileSystem, InitFailuresAreReportedAndLeaveOnlyEmptyStreams) {
  qmtest::TempDir dir;
  FixtureLayout layout;
  ASSERT_TRUE(WriteCompoundFile(dir / "good.cfb", {Stream("Data", "good data")}, FixtureOptions(), &layout));
  ASSERT_TRUE(CopyFile(dir / "good.cfb", dir / "threshold.cfb"));
  // Offset 56 of a compound-file header holds the mini stream cutoff, which the format fixes at
  // 4096. With 4095 the rest of the file is still intact, so only a check of this field can refuse
  // it.
  ASSERT_TRUE(PatchFile(dir / "threshold.cfb", 56, Le32(4095)));
  qmtest::WriteFile(dir / "text.txt", "not a compound file, only text that is long enough to fill a header.");
  // A compound-file header takes 512 bytes, so a file of 100 bytes ends inside it although its
  // signature is right.
  qmtest::WriteFile(dir / "short.cfb", qmtest::ReadFile(dir / "good.cfb").substr(0, 100));

  nsCOMPtr<nsIQOZFileSystem> fileSystem = do_CreateInstance(NS_QOZFILESYSTEM_CONTRACTID);
  ASSERT_TRUE(fileSystem);
  {
    // Before any Init, both calls fail and leave the pointer null. This differs from the state
    // after a failed Init, tested further down, where streams are handed out but are empty.
    nsLogCapture capture;
    nsCOMPtr<nsIQOZDocumentInputStream> input;
    nsCOMPtr<nsIQOZDocumentOutputStream> output;
    EXPECT_EQ(fileSystem->CreateDocumentInputStream(NS_LITERAL_CSTRING("Data"), getter_AddRefs(input)),
              NS_ERROR_UNEXPECTED);
    EXPECT_EQ(fileSystem->CreateDocumentOutputStream(NS_LITERAL_CSTRING("Data"), getter_AddRefs(output)),
              NS_ERROR_UNEXPECTED);
    EXPECT_FALSE(input);
    EXPECT_FALSE(output);
    EXPECT_TRUE(Logged(capture, "NS_ENSURE_TRUE(stream) failed", "nsQOZFileSystem::CreateDocumentInputStream"));
    EXPECT_TRUE(Logged(capture, "NS_ENSURE_TRUE(stream) failed", "nsQOZFileSystem::CreateDocumentOutputStream"));
  }

  // A directory is answered like an absent file, while a file that exists but cannot be parsed
  // gives the general failure. The writable rows show that InitFromFileWritable does not create a
  // missing file and checks the header as well.
  struct {
    std::string path;
    bool writable;
    nsresult rv;
  } const cases[] = {
      {dir / "absent.cfb", false, NS_ERROR_FILE_NOT_FOUND},
      {dir / "absent.cfb", true, NS_ERROR_FILE_NOT_FOUND},
      {dir.path(), false, NS_ERROR_FILE_NOT_FOUND},
      {dir / "text.txt", false, NS_ERROR_FAILURE},
      {dir / "short.cfb", false, NS_ERROR_FAILURE},
      {dir / "threshold.cfb", true, NS_ERROR_FAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Each Init replaces what the one before left, a sound file included.
    nsCOMPtr<nsIFile> good = LocalFile(dir / "good.cfb");
    // A good file is opened first on purpose. If a failed Init kept it, "Data" would still offer
    // its 9 bytes below instead of 0.
    ASSERT_EQ(fileSystem->InitFromFile(good), NS_OK);
    nsLogCapture capture;
    nsCOMPtr<nsIFile> file = LocalFile(c.path);
    EXPECT_EQ(c.writable ? fileSystem->InitFromFileWritable(file) : fileSystem->InitFromFile(file), c.rv);
    // A file that does not open is answered by its code, without a failure line.
    EXPECT_EQ(capture.Count("failed"), 0u);
    nsCOMPtr<nsIQOZDocumentInputStream> stream = InputStream(fileSystem, "Data");
    ASSERT_TRUE(stream);
    uint64_t available = 1;
    EXPECT_EQ(stream->Available(&available), NS_OK);
    EXPECT_EQ(available, 0u);
    uint32_t value;
    EXPECT_EQ(stream->Read32(&value), NS_ERROR_FAILURE);
  }

  EXPECT_EQ(fileSystem->InitFromFile(nullptr), NS_ERROR_INVALID_POINTER);
  // The last row left the object without a usable file, so a good one is opened again for the
  // checks that follow.
  ASSERT_EQ(fileSystem->InitFromFile(LocalFile(dir / "good.cfb")), NS_OK);
  nsresult readRv;
  EXPECT_EQ(ReadToEnd(InputStream(fileSystem, "Data"), 4, &readRv), "good data");

  // A file object without a path fails before anything is replaced: its code and its line, and
  // the file opened before stays open.
  nsCOMPtr<nsIFile> pathless = do_CreateInstance("@talvo/file/local;1");
  ASSERT_TRUE(pathless);
  // Both entry points are tried because each logs the failure under its own name.
  for (bool writable : {false, true}) {
    SCOPED_TRACE(writable ? "InitFromFileWritable" : "InitFromFile");
    nsLogCapture capture;
    nsresult initRv = writable ? fileSystem->InitFromFileWritable(pathless) : fileSystem->InitFromFile(pathless);
    EXPECT_EQ(initRv, NS_ERROR_NOT_INITIALIZED);
    EXPECT_TRUE(Logged(capture, "NS_ENSURE_SUCCESS(rv, rv) failed",
                       writable ? "nsQOZFileSystem::InitFromFileWritable" : "nsQOZFileSystem::InitFromFile"));
    EXPECT_EQ(ReadToEnd(InputStream(fileSystem, "Data"), 4, &readRv), "good data");
  }
}

// Every stream of files written by other programs reads as olefile reads it.
TEST(QOZDocumentInputStream, OutsideFilesReadAsOlefileReadsThem) {
  const char* const fixtures[] = {"olefile/test-ole-file.doc",
                                  "oletools/oleobj/embedded-simple-2007.doc",
                                  "oletools/oleobj/embedded-simple-2007.ppt",
                                  "oletools/oleobj/sample_with_lnk_file.ppt",
                                  "libreoffice/shared-deck.ppt",
                                  "libreoffice/shared-doc.doc"};
  // Absent files are collected instead of ending the test, so the ones that are present still get
  // checked and the missing ones are named together at the end.
  std::vector<std::string> missing;
  for (const char* fixture : fixtures) {
    SCOPED_TRACE(fixture);
    std::string path = OutsideFixture(fixture);
    if (path.empty()) {
      missing.push_back(fixture);
      continue;
    }
    // The listing is not strict here, since files from other programs may have oddities that
    // olefile tolerates; the tests of our own output ask for the strict reading.
    ToolListing listing = OlefileList(path, false);
    // A missing tool and a file the tool cannot read are told apart: available covers the first,
    // ok the second.
    QM_REQUIRE(listing.available, "olefile is not installed for /usr/bin/python3");
    ASSERT_TRUE(listing.ok) << listing.error;
    nsresult rv;
    nsCOMPtr<nsIQOZFileSystem> fileSystem = OpenFileSystem(path, false, &rv);
    ASSERT_EQ(rv, NS_OK);
    for (const auto& [name, entry] : listing.entries) {
      if (entry.type != 2) continue;
      SCOPED_TRACE(Readable(name));
      nsCOMPtr<nsIQOZDocumentInputStream> stream = InputStream(fileSystem, name);
      uint64_t available = 0;
      EXPECT_EQ(stream->Available(&available), NS_OK);
      EXPECT_EQ(available, entry.data.size());
      nsresult readRv;
      EXPECT_EQ(ReadToEnd(stream, 777, &readRv), entry.data);
      EXPECT_EQ(readRv, NS_OK);
      // A shorter stream cannot satisfy Read32. The seek is needed because reading to the end has
      // left the position there.
      if (entry.data.size() >= 4) {
        nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(stream);
        ASSERT_EQ(seekable->Seek(0, 0), NS_OK);
        uint32_t first = 0;
        EXPECT_EQ(stream->Read32(&first), NS_OK);
        // Each char goes through uint8_t before it is widened. Where char is signed, 0x80 would
        // otherwise become 0xFFFFFF80 and its ones would spoil the higher bytes of the sum.
        EXPECT_EQ(first, uint32_t(uint8_t(entry.data[0])) | uint32_t(uint8_t(entry.data[1])) << 8 |
                             uint32_t(uint8_t(entry.data[2])) << 16 | uint32_t(uint8_t(entry.data[3])) << 24);
      }
      // The property-set streams are found without their leading U+0005, as the document asks.
      if (name == "\x05SummaryInformation") {
        // The listing's key keeps the U+0005, while the name asked for here leaves it out; both
        // must lead to the same data.
        EXPECT_EQ(ReadToEnd(InputStream(fileSystem, "SummaryInformation"), 4096, &readRv), entry.data);
      }
    }
  }
  QM_REQUIRE_NONE_MISSING(missing, "outside test data");
}

// Files made by a fuzzer: whatever opens must read each stream to its end or say it cannot,
// never stop short with NS_OK.
TEST(QOZDocumentInputStream, HostileFilesNeverReadShortWithoutSayingSo) {
  const char* const fixtures[] = {"rust-cfb/infinite_loops_fuzzed/loop_in_alloc",
                                  "rust-cfb/infinite_loops_fuzzed/loop_in_chain",
                                  "rust-cfb/infinite_loops_fuzzed/loop_in_directory",
                                  "rust-cfb/infinite_loops_fuzzed/loop_in_minialloc",
                                  "rust-cfb/infinite_loops_fuzzed/loop_in_minichain",
                                  "rust-cfb/infinite_loops_fuzzed/loop_in_open_1",
                                  "rust-cfb/infinite_loops_fuzzed/loop_in_open_2",
                                  "rust-cfb/panics_fuzzed/alloc_panic",
                                  "rust-cfb/panics_fuzzed/minialloc_panic"};
  std::vector<std::string> missing;
  for (const char* fixture : fixtures) {
    SCOPED_TRACE(fixture);
    std::string path = OutsideFixture(fixture);
    if (path.empty()) {
      missing.push_back(fixture);
      continue;
    }
    nsresult rv;
    nsCOMPtr<nsIQOZFileSystem> fileSystem = OpenFileSystem(path, false, &rv);
    if (NS_FAILED(rv)) {
      // Refusing a damaged file is a valid result, but only with one of these two codes.
      EXPECT_TRUE(rv == NS_ERROR_FAILURE || rv == NS_ERROR_FILE_NOT_FOUND);
      continue;
    }
    // The storage layer is opened directly as well, because its listing carries the damaged flag
    // that the stream interface does not show. The file system has already accepted the file, so
    // this open has to succeed too.
    CompoundStorage storage(path);
    ASSERT_TRUE(storage.open(false));
    for (const CompoundEntryInfo& entry : storage.list()) {
      if (entry.type != 2) continue;
      SCOPED_TRACE(Readable(entry.path));
      nsCOMPtr<nsIQOZDocumentInputStream> stream = InputStream(fileSystem, entry.path);
      uint64_t available = 0;
      nsresult availableRv = stream->Available(&available);
      nsresult readRv;
      // Besides the checks below, this call has to return at all: a sector chain that loops would
      // keep an unguarded reader here for ever.
      std::string data = ReadToEnd(stream, 4096, &readRv);
      // The size is compared only when both calls claim success. A stream that reports an error
      // may stop anywhere.
      if (NS_SUCCEEDED(availableRv) && NS_SUCCEEDED(readRv)) {
        EXPECT_EQ(data.size(), available);
      }
      if (entry.damaged) {
        // For an entry flagged as damaged, neither call may succeed: a size without readable data
        // would mislead the caller just as much as short data.
        EXPECT_TRUE(NS_FAILED(availableRv) && NS_FAILED(readRv));
      }
    }
  }
  QM_REQUIRE_NONE_MISSING(missing, "outside test data");
}

}  // namespace
