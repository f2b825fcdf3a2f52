// Base64url encoding against basenc, its size limit, and the decoded-length arithmetic.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "json/nsBase64.h"

namespace {

std::string Encode(const std::string& aData) {
  nsCString out;
  EXPECT_EQ(Base64::Base64URLEncode(uint32_t(aData.size()), reinterpret_cast<const uint8_t*>(aData.data()), out),
            NS_OK);
  return std::string(out.BeginReading(), out.Length());
}

TEST(Base64, URLEncodingHasNoPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"\xFB\xFF", "-_8"},
      {"\xFB\xFF\xBF", "-_-_"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& [data, expected] : cases) EXPECT_EQ(Encode(data), expected);
}

TEST(Base64, URLEncodingMatchesBasenc) {
  QM_REQUIRE_PROGRAM("basenc");
  std::mt19937 random(42);
  std::vector<std::string> inputs;
  // Inputs stay below one pipe buffer: the tool runner writes its input in one blocking call.
  for (size_t length : {1, 2, 3, 4, 5, 62, 63, 64, 65, 1000, 40000}) {
    std::string data(length, '\0');
    for (char& c : data) c = char(random());
    inputs.push_back(data);
  }
  for (const std::string& data : inputs) {
    qmtest::CommandResult r = qmtest::RunCommand({"basenc", "--base64url", "-w0"}, data);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected = r.out;
    while (!expected.empty() && (expected.back() == '=' || expected.back() == '\n')) expected.pop_back();
    EXPECT_EQ(Encode(data), expected) << data.size() << " bytes";
  }
}

TEST(Base64, OutputBeyondAStringsLengthFailsBeforeReading) {
  // 1.5 GiB of input would need 2 GiB of text; the data pointer is never read.
  const uint8_t one = 0;
  nsCString out(NS_LITERAL_CSTRING("old"));
  EXPECT_EQ(Base64::Base64URLEncode(0x60000000u, &one, out), NS_ERROR_OUT_OF_MEMORY);
  EXPECT_TRUE(out.IsEmpty());
  out.Assign("old");
  EXPECT_EQ(Base64::Base64URLEncode(UINT32_MAX, &one, out), NS_ERROR_OUT_OF_MEMORY);
  EXPECT_TRUE(out.IsEmpty());
}

TEST(Base64, DecodedLength) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"", 0},       {"QQ==", 1},     {"QUI=", 2},  {"QUJD", 3}, {"QQ", 1},
      {"QUI", 2},    {"QUJDRA==", 4}, {"====", 1},  {"Q", 0},    {"QUJDRA", 4},
      {"QQ=", 2},  // not a multiple of 4: padding is not recognised
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(Base64::getDecodedLength(nsCString(text.data(), uint32_t(text.size()))), expected) << text;
}

}  // namespace
