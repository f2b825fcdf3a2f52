// The string streams behind the JSON writer, and commonlib's UTF conversions and FormatCString.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/nsStringUtils.h"
#include "json/nsTStringStream.h"

namespace {

std::string Std(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

TEST(JsonStrings, OutputStreamGrowsGeometrically) {
  nsTStringOstream<nsCString> out(1024);
  EXPECT_EQ(out.Buffer().Capacity(), 1024u);
  const std::string chunk(5000, 'z');
  out.write(chunk.data(), std::streamsize(chunk.size()));
  ASSERT_TRUE(out.good());
  EXPECT_GE(out.Buffer().Capacity(), 5000u);
  nsCString text;
  out.TakeText(text);
  EXPECT_EQ(text.Length(), 5000u);
  EXPECT_EQ(Std(text), chunk);

  // Each growth takes at least half as much again, however long the text gets, so the buffer
  // grows a logarithmic number of times and each character is written once.
  std::vector<uint32_t> capacities;
  nsTStringOstream<nsCString> big(1024);
  for (int i = 0; i < 300000; ++i) {
    big.put(char('a' + i % 26));
    if (capacities.empty() || capacities.back() != big.Buffer().Capacity())
      capacities.push_back(big.Buffer().Capacity());
  }
  ASSERT_TRUE(big.good());
  EXPECT_EQ(capacities.front(), 1024u);
  for (size_t i = 1; i < capacities.size(); ++i) EXPECT_GE(capacities[i], capacities[i - 1] * 3 / 2) << i;
  EXPECT_LE(capacities.size(), 16u);
  // Handing the text over leaves the buffer empty and writable again.
  big.Buffer().MoveTextTo(text);
  ASSERT_EQ(text.Length(), 300000u);
  EXPECT_EQ(text.CharAt(299999), char('a' + 299999 % 26));
  EXPECT_EQ(big.Buffer().WrittenLength(), 0u);
  big << "again";
  ASSERT_TRUE(big.good());
  nsCString again;
  big.TakeText(again);
  EXPECT_EQ(Std(again), "again");
}

TEST(JsonStrings, OutputStreamThatCannotGrowGoesBad) {
  nsTStringOstream<nsCString> out(4, 10);
  out << "0123456789";
  EXPECT_TRUE(out.good());
  out << "x";
  EXPECT_TRUE(out.bad());
  EXPECT_TRUE(out.Buffer().GrowthFailed());
  nsCString text;
  out.TakeText(text);
  EXPECT_EQ(Std(text), "0123456789");
}

TEST(JsonStrings, WideStreamsWriteUTF16) {
  nsTStringOstream<nsString> out(1);
  out << u"h\u00e9" << u'!';
  nsString text;
  out.TakeText(text);
  EXPECT_EQ(std::u16string(text.BeginReading(), text.Length()), u"h\u00e9!");
}

TEST(JsonStrings, InputStreamReadsTheStringInPlace) {
  nsCString empty;
  nsTStringIstream<nsCString> none(empty);
  EXPECT_EQ(none.get(), std::char_traits<char>::eof());
  EXPECT_TRUE(none.eof());

  nsCString text(NS_LITERAL_CSTRING("12 words\nline two"));
  nsTStringIstream<nsCString> in(text);
  int number = 0;
  std::string word, line;
  in >> number >> word;
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(number, 12);
  EXPECT_EQ(word, "words");
  EXPECT_EQ(line, "line two");
  EXPECT_TRUE(in.eof());
}

TEST(JsonStrings, UTFConversionsAppendOrReplace) {
  nsCString narrow(NS_LITERAL_CSTRING("keep:"));
  AppendUTF16toUTF8(NS_LITERAL_STRING("\u00e9\U0001F600"), narrow);
  EXPECT_EQ(Std(narrow), "keep:\xC3\xA9\xF0\x9F\x98\x80");
  AppendUTF16toUTF8(EmptyString(), narrow);
  EXPECT_EQ(Std(narrow), "keep:\xC3\xA9\xF0\x9F\x98\x80");
  const char16_t lone[] = {u'a', char16_t(0xD800), u'b'};
  AppendUTF16toUTF8(nsDependentString(lone, 3), narrow);
  EXPECT_EQ(Std(narrow), "keep:\xC3\xA9\xF0\x9F\x98\x80" "a\xEF\xBF\xBD" "b");
  CopyUTF16toUTF8(NS_LITERAL_STRING("x"), narrow);
  EXPECT_EQ(Std(narrow), "x");

  nsString wide(NS_LITERAL_STRING("k"));
  AppendUTF8toUTF16(NS_LITERAL_CSTRING("\xC3\xA9\xFF"), wide);
  EXPECT_EQ(std::u16string(wide.BeginReading(), wide.Length()), u"k\u00e9\uFFFD");
  CopyUTF8toUTF16(NS_LITERAL_CSTRING("y"), wide);
  EXPECT_EQ(std::u16string(wide.BeginReading(), wide.Length()), u"y");
}

TEST(JsonStrings, FormatCStringCutsAtItsCapacity) {
  EXPECT_EQ(Std(FormatCString(200, "Illegal offset %d while stream contains %d bytes", -4, 512)),
            "Illegal offset -4 while stream contains 512 bytes");
  EXPECT_EQ(Std(FormatCString(10, "%s", "0123456789abcdefghij")), "0123456789abcde");  // at least 15
  EXPECT_EQ(Std(FormatCString(20, "%s", "0123456789abcdefghijklmn")), "0123456789abcdefghij");
  nsCString out(NS_LITERAL_CSTRING("prefix"));
  FormatCString(out, 100, "%s/%d", out.get(), 7);  // an argument that points into the output
  EXPECT_EQ(Std(out), "prefix/7");
}

}  // namespace
