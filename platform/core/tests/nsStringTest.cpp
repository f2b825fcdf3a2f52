// The string classes' storage rules, the UTF-8/UTF-16 conversions, and nsID text forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsID.h"
#include "nsMemory.h"
#include "nsStringAPI.h"

namespace {

std::u16string U16(const nsAString& aString) { return std::u16string(aString.BeginReading(), aString.Length()); }
std::string U8(const nsACString& aString) { return std::string(aString.BeginReading(), aString.Length()); }

struct Utf16Case {
  const char* mName;
  std::u16string mUtf16;
  std::string mUtf8;      // what UTF-16 → UTF-8 gives
  std::u16string mBack;   // what converting mUtf8 back gives
};

TEST(StringConversionTest, Utf16ToUtf8AndBack) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const std::vector<Utf16Case> cases = {
      {"empty", u"", "", u""},
      {"ascii", u"abc", "abc", u"abc"},
      {"two bytes", u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
      {"three bytes", u"\u20ac", "\xE2\x82\xAC", u"\u20ac"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"embedded NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, "a" + kReplacement + "b", u"a\uFFFDb"},
      {"lone low surrogate", std::u16string{char16_t(0xDC00)}, kReplacement, u"\uFFFD"},
      {"high surrogate at the end", std::u16string{u'x', char16_t(0xDBFF)}, "x" + kReplacement, u"x\uFFFD"},
      {"reversed pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, kReplacement + kReplacement,
       u"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    nsDependentString source(c.mUtf16.data(), uint32_t(c.mUtf16.size()));
    NS_ConvertUTF16toUTF8 utf8(source);
    EXPECT_EQ(U8(utf8), c.mUtf8) << c.mName;
    NS_ConvertUTF8toUTF16 back(utf8);
    EXPECT_EQ(U16(back), c.mBack) << c.mName;
  }
}

TEST(StringConversionTest, InvalidUtf8BecomesReplacementCharacters) {
  const struct {
    const char* mName;
    std::string mUtf8;
    std::u16string mExpected;
  } cases[] = {
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated sequence", "\xE2\x82", u"\uFFFD"},
      {"truncated then ascii", "\xE2\x82x", u"\uFFFDx"},
      {"invalid lead byte", "\xFF", u"\uFFFD"},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    NS_ConvertUTF8toUTF16 converted(c.mUtf8.data(), uint32_t(c.mUtf8.size()));
    EXPECT_EQ(U16(converted), c.mExpected) << c.mName;
  }
}

TEST(StringConversionTest, OtherCharactersAnywhereInLongASCIIRuns) {
  // Long ASCII runs are converted several characters at a time: a character of any other kind
  // at any offset, or an invalid byte, must still come out right.
  const struct {
    const char* mName;
    std::u16string mUtf16;
    std::string mUtf8;
  } kInserts[] = {
      {"two bytes", u"\u00e9", "\xC3\xA9"},
      {"three bytes", u"\u20ac", "\xE2\x82\xAC"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const auto& insert : kInserts) {
    for (size_t at = 0; at <= 20; ++at) {
      std::u16string utf16 = u"abcdefghijklmnopqrst";
      std::string utf8 = "abcdefghijklmnopqrst";
      utf16.insert(at, insert.mUtf16);
      utf8.insert(at, insert.mUtf8);
      nsDependentString source(utf16.data(), uint32_t(utf16.size()));
      NS_ConvertUTF16toUTF8 converted(source);
      EXPECT_EQ(U8(converted), utf8) << insert.mName << " at " << at;
      NS_ConvertUTF8toUTF16 back(utf8.data(), uint32_t(utf8.size()));
      EXPECT_EQ(U16(back), utf16) << insert.mName << " at " << at;
    }
  }
  for (size_t at = 0; at <= 20; ++at) {
    std::string utf8 = "abcdefghijklmnopqrst";
    std::u16string expected = u"abcdefghijklmnopqrst";
    utf8.insert(at, "\xFF");
    expected.insert(at, u"\uFFFD");
    NS_ConvertUTF8toUTF16 converted(utf8.data(), uint32_t(utf8.size()));
    EXPECT_EQ(U16(converted), expected) << "invalid byte at " << at;
  }
}

TEST(StringStorageTest, DependentStringTakesOwnedStorageWhenChanged) {
  char buffer[] = "caller";
  nsDependentCString dependent(buffer);
  EXPECT_EQ(dependent.BeginReading(), buffer);  // no copy until it changes

  dependent.SetLength(3);
  EXPECT_EQ(U8(dependent), "cal");
  EXPECT_NE(dependent.BeginReading(), buffer);
  EXPECT_STREQ(buffer, "caller");

  nsDependentCString writer(buffer);
  writer.BeginWriting()[0] = 'X';
  EXPECT_EQ(U8(writer), "Xaller");
  EXPECT_STREQ(buffer, "caller");

  nsDependentCString appender(buffer, 3);
  appender.Append("!");
  EXPECT_EQ(U8(appender), "cal!");
  EXPECT_STREQ(buffer, "caller");

  // A null pointer reads as the empty string.
  nsDependentCString none(nullptr);
  EXPECT_STREQ(none.get(), "");
  EXPECT_TRUE(none.IsEmpty());

  // A dependent substring without a terminator gives a terminated copy for get().
  nsDependentCString part(buffer + 1, 3);
  EXPECT_STREQ(part.get(), "all");
  EXPECT_STREQ(buffer, "caller");
}

TEST(StringStorageTest, BeginWritingIsContiguousAndResizes) {
  nsString text;
  char16_t* begin = nullptr;
  char16_t* end = nullptr;
  ASSERT_EQ(text.BeginWriting(&begin, &end, 5), 5u);
  ASSERT_EQ(end - begin, 5);
  for (int i = 0; i < 5; ++i) begin[i] = char16_t(u'a' + i);
  EXPECT_EQ(U16(text), u"abcde");
  EXPECT_EQ(text.get()[5], 0);

  // Growth keeps the contents and the block contiguous.
  ASSERT_EQ(text.BeginWriting(&begin, &end, 1000), 1000u);
  EXPECT_EQ(std::u16string(begin, 5), u"abcde");
  begin[999] = u'z';
  EXPECT_EQ(text.Last(), u'z');

  EXPECT_FALSE(text.SetLength(nsAString::kMaxLength + 1));
  EXPECT_EQ(text.Length(), 1000u);
}

TEST(StringStorageTest, SelfAssignmentAndAliasingAppends) {
  nsCString moved("kept");
  nsCString& alias = moved;
  moved = std::move(alias);  // a self-move must not free the buffer it moves
  EXPECT_EQ(U8(moved), "kept");

  nsCString s("abcdef");
  s.Append(s);
  EXPECT_EQ(U8(s), "abcdefabcdef");
  s.Assign(s.BeginReading() + 6, 3);
  EXPECT_EQ(U8(s), "abc");
  s.Replace(1, 1, s);
  EXPECT_EQ(U8(s), "aabcc");
}

TEST(IDTest, ParseAndFormat) {
  const struct {
    const char* mText;
    bool mValid;
    const char* mFormatted;
  } cases[] = {
      {"{19f33ffc-933c-4503-b336-adf191c90a44}", true, "{19f33ffc-933c-4503-b336-adf191c90a44}"},
      {"19F33FFC-933C-4503-B336-ADF191C90A44", true, "{19f33ffc-933c-4503-b336-adf191c90a44}"},
      {"{00000000-0000-0000-c000-000000000046}", true, "{00000000-0000-0000-c000-000000000046}"},
      {"{19f33ffc-933c-4503-b336-adf191c90a44", false, nullptr},
      {"19f33ffc-933c-4503-b336-adf191c90a44}", false, nullptr},
      {"{19f33ffc-933c-4503-b336-adf191c90a4}", false, nullptr},
      {"{19f33ffc-933c-4503-b336-adf191c90a445}", false, nullptr},
      {"{19f33ffc933c-4503-b336-adf191c90a44}", false, nullptr},
      {"{19f33ffg-933c-4503-b336-adf191c90a44}", false, nullptr},
      {"{19f33ffc-933c-4503-b336-adf191c90a44} ", false, nullptr},
      {"", false, nullptr},
  };
  const nsID kSentinel = {0xdeadbeef, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  for (const auto& c : cases) {
    nsID id = kSentinel;
    EXPECT_EQ(id.Parse(c.mText), c.mValid) << c.mText;
    if (!c.mValid) {
      EXPECT_TRUE(id.Equals(kSentinel)) << "a failed parse changed the ID: " << c.mText;
      continue;
    }
    char* text = id.ToString();
    EXPECT_STREQ(text, c.mFormatted);
    NS_Free(text);
  }
  nsID none;
  EXPECT_FALSE(none.Parse(nullptr));
}

}  // namespace
