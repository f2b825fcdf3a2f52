// The Unicode converter: the charsets the document readers ask for, aliases and bad bytes.
#include <gtest/gtest.h>

#include <string>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsScriptableUnicodeConverter.h"

namespace {

nsCOMPtr<nsIScriptableUnicodeConverter> MakeConverter() {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIScriptableUnicodeConverter> converter = do_CreateInstance(NS_SCRIPTABLEUNICODECONVERTER_CONTRACTID, &rv);
  EXPECT_EQ(rv, NS_OK);
  return converter;
}

TEST(ScriptableUnicodeConverterTest, DecodesTheStoredCharsets) {
  const struct {
    const char* mCharset;
    std::string mBytes;
    std::u16string mText;
  } cases[] = {
      {"windows-1252", "Pr\xe4sentation", u"Pr\u00e4sentation"},
      {"windows-1252", "\x80", u"\u20ac"},
      {"UTF-16", std::string("A\0B\0", 4), u"AB"},  // little-endian without a byte-order mark
      {"UTF-16BE", std::string("\0A\0B", 4), u"AB"},
      {"SJIS", "\x93\xfa\x96\x7b", u"\u65e5\u672c"},
      {"cp850", "\x84\x94", u"\u00e4\u00f6"},
      {"MacGreek", "\xa1", u"\u0393"},  // by its alias
      {"MacTurkish", "\xda", u"\u011e"},
      {"ISO-8859-5", "\xb0", u"\u0410"},
      {"UTF-8", "\xc3\xa4", u"\u00e4"},
      {"UTF-8", "a\xff" "b", u"a\ufffd" "b"},  // undecodable bytes become U+FFFD
      {"US-ASCII", "a\x80", u"a\ufffd"},
      {"UTF-16", std::string("A\0B", 3), u"A\ufffd"},  // a cut-off unit
      {"windows-1252", "", u""},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIScriptableUnicodeConverter> converter = MakeConverter();
    ASSERT_TRUE(converter);
    ASSERT_EQ(converter->SetCharset(c.mCharset), NS_OK) << c.mCharset;
    nsString text;
    EXPECT_EQ(converter->ConvertFromByteArray(reinterpret_cast<const uint8_t*>(c.mBytes.data()),
                                              uint32_t(c.mBytes.size()), text),
              NS_OK)
        << c.mCharset;
    EXPECT_EQ(std::u16string(text.BeginReading(), text.Length()), c.mText) << c.mCharset;
  }
}

TEST(ScriptableUnicodeConverterTest, UnknownCharsetsAreRefused) {
  for (const char* name : {"johab", "MacArabic", "MacHebrew", "MacRomania", "MacUkraine", "MacThai", "MacIceland",
                           "MacCroatian", "no-such-charset"}) {
    nsCOMPtr<nsIScriptableUnicodeConverter> converter = MakeConverter();
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->SetCharset(name), NS_ERROR_NOT_AVAILABLE) << name;
    nsString text;
    EXPECT_EQ(converter->ConvertFromByteArray(reinterpret_cast<const uint8_t*>("a"), 1, text), NS_ERROR_NOT_INITIALIZED)
        << name;
  }
  // A refused name keeps the charset set before it.
  nsCOMPtr<nsIScriptableUnicodeConverter> converter = MakeConverter();
  ASSERT_EQ(converter->SetCharset("windows-1252"), NS_OK);
  EXPECT_EQ(converter->SetCharset("johab"), NS_ERROR_NOT_AVAILABLE);
  nsCString name;
  converter->GetCharset(name);
  EXPECT_STREQ(name.get(), "windows-1252");
  nsString text;
  EXPECT_EQ(converter->ConvertFromByteArray(reinterpret_cast<const uint8_t*>("\xe4"), 1, text), NS_OK);
  EXPECT_EQ(std::u16string(text.BeginReading(), text.Length()), u"\u00e4");
}

}  // namespace
