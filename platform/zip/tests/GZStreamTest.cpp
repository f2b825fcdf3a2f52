// The gzip streams and the buffered source: output that gzip itself restores, gzip's own
// output read back (members back to back), damaged input refused, and buffered reading.
#include <gtest/gtest.h>

#include <string>

#include "ZipTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsIBufferedSourceStream.h"
#include "nsIGZInputStream.h"
#include "nsIGZOutputStream.h"
#include "nsStreamUtils.h"
#include "nsZipCID.h"

using namespace ziptest;

namespace {

constexpr nsCID kBufferedSourceCID = NS_BUFFEREDSOURCESTREAM_CID;
constexpr nsCID kGZInputCID = NS_GZINPUTSTREAM_CID;
constexpr nsCID kGZOutputCID = NS_GZOUTPUTSTREAM_CID;

nsCOMPtr<nsIInputStream> Compressor(const std::string& aPlain, uint32_t aBufferSize = 0x8000) {
  nsCOMPtr<nsIGZOutputStream> gz = do_CreateInstance(kGZOutputCID);
  EXPECT_TRUE(gz);
  EXPECT_EQ(gz->Init(StringStream(aPlain), aBufferSize), NS_OK);
  return nsCOMPtr<nsIInputStream>(gz.get());
}

nsCOMPtr<nsIInputStream> Decompressor(nsIInputStream* aSource) {
  nsCOMPtr<nsIGZInputStream> gz = do_CreateInstance(kGZInputCID);
  EXPECT_TRUE(gz);
  EXPECT_EQ(gz->Init(aSource), NS_OK);
  return nsCOMPtr<nsIInputStream>(gz.get());
}

std::string Sample(size_t aLength) {
  std::string s;
  while (s.size() < aLength) s += "a line of text that repeats, number " + std::to_string(s.size()) + "\n";
  s.resize(aLength);
  return s + NoiseBytes(aLength / 2, 5);
}

std::string GzipTool(const std::string& aPlain) {
  auto result = qmtest::RunCommand({"gzip", "-c", "-9"}, aPlain);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

}  // namespace

TEST(GZStreams, CompressedFormIsGzip) {
  QM_REQUIRE_PROGRAM("gzip");
  const std::string plain = Sample(300 * 1024);
  // Small reads and a small chunk size exercise every buffer boundary.
  std::string compressed = ReadAll(Compressor(plain, 1000), nullptr, 333);
  ASSERT_GT(compressed.size(), 18u);
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "data.gz", compressed);
  auto test = qmtest::RunCommand({"gzip", "-t", dir / "data.gz"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  auto restored = qmtest::RunCommand({"gzip", "-d", "-c", dir / "data.gz"});
  EXPECT_EQ(restored.out == plain, true) << restored.err;

  // An empty source still gives a valid member, of empty content.
  auto empty = qmtest::RunCommand({"gzip", "-d", "-c"}, ReadAll(Compressor("")));
  EXPECT_EQ(empty.exitCode, 0) << empty.err;
  EXPECT_TRUE(empty.out.empty());
}

TEST(GZStreams, ReadsGzipOutputWithSeveralMembers) {
  QM_REQUIRE_PROGRAM("gzip");
  const std::string first = Sample(100 * 1024), second = "the second member\n";
  nsCOMPtr<nsIInputStream> plain = Decompressor(StringStream(GzipTool(first) + GzipTool(second)));
  nsresult rv = NS_ERROR_FAILURE;
  EXPECT_EQ(ReadAll(plain, &rv, 1024) == first + second, true);
  EXPECT_EQ(rv, NS_OK);
  uint64_t available = 1;
  ASSERT_EQ(plain->Available(&available), NS_OK);
  EXPECT_EQ(available, 0u);

  // Our own compressor's output reads back through our decompressor too, without a tool.
  const std::string big = Sample(2 * 1024 * 1024);
  EXPECT_EQ(ReadAll(Decompressor(Compressor(big)), &rv, 65536) == big, true);
  EXPECT_EQ(rv, NS_OK);
}

TEST(GZStreams, DamagedInputIsRefused) {
  QM_REQUIRE_PROGRAM("gzip");
  const std::string plain = Sample(20000);
  const std::string good = GzipTool(plain);
  std::string badCrc = good;
  badCrc[badCrc.size() - 6] ^= 0x55;  // inside the CRC-32 of the trailer
  std::string badData = good;
  badData[good.size() / 2] ^= 0xFF;
  struct {
    const char* what;
    std::string input;
  } const cases[] = {
      {"not gzip", "plain text that is not gzip data at all"},
      {"empty", ""},
      {"truncated", good.substr(0, good.size() - 10)},
      {"header only", good.substr(0, 10)},
      {"bad checksum", badCrc},
      {"bad data", badData},
      {"garbage after a member", good + "garbage"},
  };
  for (const auto& c : cases) {
    nsresult rv = NS_OK;
    std::string out = ReadAll(Decompressor(StringStream(c.input)), &rv, 4096);
    EXPECT_EQ(rv, NS_ERROR_FILE_CORRUPTED) << c.what;
    EXPECT_LE(out.size(), plain.size()) << c.what;
  }
}

TEST(GZStreams, BufferedSourceReadsThroughItsBuffer) {
  const std::string data = Sample(10000);
  nsCOMPtr<nsIBufferedSourceStream> buffered = do_CreateInstance(kBufferedSourceCID);
  ASSERT_TRUE(buffered);
  uint32_t n = 0;
  char c;
  EXPECT_EQ(buffered->Read(&c, 1, &n), NS_ERROR_NOT_INITIALIZED);
  ASSERT_EQ(buffered->Init(StringStream(data), 64), NS_OK);
  EXPECT_EQ(buffered->Init(StringStream(data), 64), NS_ERROR_ALREADY_INITIALIZED);

  // Segments are handed out of the buffer in place.
  std::string head(100, '\0');
  uint32_t copied = 0;
  ASSERT_EQ(buffered->ReadSegments(NS_CopySegmentToBuffer, head.data(), 100, &copied), NS_OK);
  ASSERT_EQ(copied, 100u);
  EXPECT_EQ(head, data.substr(0, 100));
  EXPECT_EQ(head + ReadAll(buffered, nullptr, 7), data);
  uint64_t available = 1;
  ASSERT_EQ(buffered->Available(&available), NS_OK);
  EXPECT_EQ(available, 0u);
  ASSERT_EQ(buffered->Close(), NS_OK);
  EXPECT_EQ(buffered->Available(&available), NS_BASE_STREAM_CLOSED);
}
