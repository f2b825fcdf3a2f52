// JsonUtils reading: value typing, escapes, errors, nesting bounds, stream leftovers, failure lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "json/nsJsonUtils.h"
#include "json/nsStreamHelpers.h"
#include "json/nsVariantsUtils.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIDataType.h"
#include "nsIProperty.h"
#include "nsIPropertyBag.h"
#include "nsLogCapture.h"
#include "nsMemory.h"
#include "nsStreamUtils.h"

namespace {

std::string Hex(const nsACString& aText) {
  std::string out;
  for (uint32_t i = 0; i < aText.Length(); ++i) {
    const unsigned char c = static_cast<unsigned char>(aText.CharAt(i));
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(char(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// A compact, exact description of what the reader built: type and value, recursively.
std::string Describe(nsIVariant* aValue) {
  if (!aValue) return "<null>";
  uint16_t type = 0;
  if (NS_FAILED(aValue->GetDataType(&type))) return "<no type>";
  char buf[64];
  switch (type) {
    case nsIDataType::VTYPE_UINT64: {
      uint64_t v = 0;
      aValue->GetAsUint64(&v);
      std::snprintf(buf, sizeof(buf), "u64:%" PRIu64, v);
      return buf;
    }
    case nsIDataType::VTYPE_INT64: {
      int64_t v = 0;
      aValue->GetAsInt64(&v);
      std::snprintf(buf, sizeof(buf), "i64:%" PRId64, v);
      return buf;
    }
    case nsIDataType::VTYPE_DOUBLE: {
      double v = 0;
      aValue->GetAsDouble(&v);
      std::snprintf(buf, sizeof(buf), "dbl:%.17g", v);
      return buf;
    }
    case nsIDataType::VTYPE_BOOL: {
      bool v = false;
      aValue->GetAsBool(&v);
      return v ? "bool:true" : "bool:false";
    }
    case nsIDataType::VTYPE_EMPTY:
      return "empty";
    case nsIDataType::VTYPE_EMPTY_ARRAY:
      return "[]";
    case nsIDataType::VTYPE_UTF8STRING: {
      nsCString v;
      aValue->GetAsAUTF8String(v);
      return "str:" + Hex(v);
    }
    case nsIDataType::VTYPE_ARRAY: {
      nsVariantAutoArray array;
      nsIID iid{};
      if (NS_FAILED(array.Fill(aValue, &iid))) return "<array?>";
      if (array.mType != nsIDataType::VTYPE_INTERFACE_IS || !iid.Equals(NS_GET_IID(nsIVariant)))
        return "<array of type " + std::to_string(array.mType) + ">";
      std::string out = "[";
      for (uint32_t i = 0; i < array.mCount; ++i) {
        nsCOMPtr<nsIVariant> element = do_QueryInterface(array.Interfaces()[i]);
        out += (i ? "," : "") + Describe(element);
      }
      return out + "]";
    }
    case nsIDataType::VTYPE_INTERFACE_IS: {
      nsIID* iid = nullptr;
      void* pointer = nullptr;
      if (NS_FAILED(aValue->GetAsInterface(&iid, &pointer))) return "<interface?>";
      const bool isBag = iid->Equals(NS_GET_IID(nsIPropertyBag));
      NS_Free(iid);
      nsCOMPtr<nsIPropertyBag> bag = already_AddRefed<nsIPropertyBag>(static_cast<nsIPropertyBag*>(pointer));
      if (!isBag || !bag) return "<interface>";
      nsCOMPtr<nsISimpleEnumerator> e;
      bag->GetEnumerator(getter_AddRefs(e));
      std::string out = "{";
      bool more = false;
      bool first = true;
      while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
        nsCOMPtr<nsISupports> next;
        e->GetNext(getter_AddRefs(next));
        nsCOMPtr<nsIProperty> property = do_QueryInterface(next);
        nsString name;
        property->GetName(name);
        nsCOMPtr<nsIVariant> value;
        property->GetValue(getter_AddRefs(value));
        out += (first ? "" : ",") + Hex(NS_ConvertUTF16toUTF8(name)) + ":" + Describe(value);
        first = false;
      }
      return out + "}";
    }
    default:
      return "<type " + std::to_string(type) + ">";
  }
}

nsCString Text(const std::string& aText) { return nsCString(aText.data(), uint32_t(aText.size())); }

nsCOMPtr<nsIInputStream> StringStream(const std::string& aText) {
  nsCOMPtr<nsIInputStream> stream;
  EXPECT_EQ(NS_NewCStringInputStreamImpl(getter_AddRefs(stream), Text(aText)), NS_OK);
  return stream;
}

std::string Rest(nsIInputStream* aStream) {
  nsCString rest;
  EXPECT_EQ(NS_ConsumeStream(aStream, UINT32_MAX, rest), NS_OK);
  return std::string(rest.BeginReading(), rest.Length());
}

TEST(JsonReader, ValuesAreTypedAsTheTextSays) {
  struct Case {
    std::string json;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Numbers: unsigned unless '-' leads, double once '+', '.', 'e' or 'E' follows.
      {"42", "u64:42"},
      {"-42", "i64:-42"},
      {"+42", "u64:42"},
      {"0042", "u64:42"},
      {"-0", "i64:0"},
      {"4.2", "dbl:4.2000000000000002"},
      {"4e2", "dbl:400"},
      {"4E+2", "dbl:400"},
      {"-4.5", "dbl:-4.5"},
      {"+1.5", "dbl:1.5"},
      {"1e-400", "dbl:0"},
      {"9223372036854775807", "u64:9223372036854775807"},
      {"9223372036854775808", "u64:9223372036854775808"},
      {"18446744073709551615", "u64:18446744073709551615"},
      {"-9223372036854775808", "i64:-9223372036854775808"},
      // The longest prefix that converts counts.
      {"1-2", "u64:1"},
      {"2.5.1", "dbl:2.5"},
      {"42 ", "u64:42"},
      {" \t\r\n42", "u64:42"},
      {"[42]", "[u64:42]"},
      // Containers.
      {"[]", "[]"},
      {"[ ]", "[]"},
      {"[1]", "[u64:1]"},
      {"{}", "{}"},
      {"{ }", "{}"},
      {" {\"a\" : [true, null]} ", "{a:[bool:true,empty]}"},
      {"[[],{},[[1]],\"x\",-1,0.5,false]", "[[],{},[[u64:1]],str:x,i64:-1,dbl:0.5,bool:false]"},
      {"{\"k\":1,\"k\":2}", "{k:u64:2}"},
      {"{\"\\u00e9\":1}", "{\\xC3\\xA9:u64:1}"},
      // Strings and escapes.
      {"\"\"", "str:"},
      {"\"a\\bb\"", "str:a\\x08b"},
      {"\"\\n\\r\\t\\f\\/\\\"\\\\\\q\"", "str:\\x0A\\x0D\\x09\\x0C/\"\\x5Cq"},
      {"\"\\u00e9\"", "str:\\xC3\\xA9"},
      {"\"\\u00E9\"", "str:\\xC3\\xA9"},
      {"\"\\uD83D\\uDE00\"", "str:\\xF0\\x9F\\x98\\x80"},
      {"\"\\uD83D\"", "str:\\xEF\\xBF\\xBD"},
      {"\"\\uDE00\"", "str:\\xEF\\xBF\\xBD"},
      {"\"\\uD83Dx\"", "str:\\xEF\\xBF\\xBDx"},
      {"\"\\uD83D\\n\"", "str:\\xEF\\xBF\\xBD\\x0A"},
      {"\"\\uD83D\\uD83D\\uDE00\"", "str:\\xEF\\xBF\\xBD\\xF0\\x9F\\x98\\x80"},
      {"\"\\uD83D\\u0041\"", "str:\\xEF\\xBF\\xBDA"},
      {"\"\\uZZZZ\"", "str:\\x00"},
      {"\"\\u0000\"", "str:\\x00"},
      {"\"caf\xC3\xA9 \x01\x7F\"", "str:caf\\xC3\\xA9 \\x01\\x7F"},
      // Literals take only their own bytes.
      {"true", "bool:true"},
      {"false", "bool:false"},
      {"null", "empty"},
      {"truex", "bool:true"},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIVariant> value;
    EXPECT_EQ(JsonUtils::parseFromString(Text(c.json), getter_AddRefs(value)), NS_OK) << c.json;
    EXPECT_EQ(Describe(value), c.expected) << c.json;
    // Text in memory and text from a stream take different paths through the reader.
    nsCOMPtr<nsIVariant> streamed;
    EXPECT_EQ(JsonUtils::parseFromStream(StringStream(c.json), getter_AddRefs(streamed)), NS_OK) << c.json;
    EXPECT_EQ(Describe(streamed), c.expected) << c.json;
  }
}

TEST(JsonReader, MalformedTextFailsWithItsCodeAndLeavesTheResultAlone) {
  struct Case {
    std::string json;
    nsresult expected;
  };
  const std::vector<Case> cases = {
      // The input ends inside a value, or holds none.
      {"", NS_ERROR_UNEXPECTED},
      {"   ", NS_ERROR_UNEXPECTED},
      {"{\"a\":1", NS_ERROR_UNEXPECTED},
      {"{\"a\"", NS_ERROR_UNEXPECTED},
      {"[1,", NS_ERROR_UNEXPECTED},
      {"\"abc", NS_ERROR_UNEXPECTED},
      {"\"\\", NS_ERROR_UNEXPECTED},
      {"\"\\u12", NS_ERROR_UNEXPECTED},
      {"nul", NS_ERROR_UNEXPECTED},
      {"tru", NS_ERROR_UNEXPECTED},
      // Not JSON.
      {"nulx", NS_ERROR_FAILURE},
      {"trux", NS_ERROR_FAILURE},
      {"[truex]", NS_ERROR_FAILURE},
      {"{\"a\":1,}", NS_ERROR_FAILURE},
      {"[1,]", NS_ERROR_FAILURE},
      {"[1 2]", NS_ERROR_FAILURE},
      {"[,1]", NS_ERROR_FAILURE},
      {"{\"a\" 1}", NS_ERROR_FAILURE},
      {"{a:1}", NS_ERROR_FAILURE},
      {"{1:1}", NS_ERROR_FAILURE},
      {".5", NS_ERROR_FAILURE},
      {"12a", NS_ERROR_FAILURE},
      {"0x1F", NS_ERROR_FAILURE},
      {"'a'", NS_ERROR_FAILURE},
      // Numbers that convert to nothing, or not within their type.
      {"-", NS_ERROR_FAILURE},
      {"+", NS_ERROR_FAILURE},
      {"-.", NS_ERROR_FAILURE},
      {"+e", NS_ERROR_FAILURE},
      {"--1", NS_ERROR_FAILURE},
      {"18446744073709551616", NS_ERROR_FAILURE},
      {"99999999999999999999999", NS_ERROR_FAILURE},
      {"-9223372036854775809", NS_ERROR_FAILURE},
      {"1e999", NS_ERROR_FAILURE},
      {"-1e999", NS_ERROR_FAILURE},
      {"[1e999]", NS_ERROR_FAILURE},
  };
  nsCOMPtr<nsIVariant> sentinel = do_CreateInstance("@talvo/variant;1");
  for (const Case& c : cases) {
    nsIVariant* result = sentinel;
    EXPECT_EQ(JsonUtils::parseFromString(Text(c.json), &result), c.expected) << c.json;
    EXPECT_EQ(result, sentinel.get()) << c.json;
    EXPECT_EQ(JsonUtils::parseFromStream(StringStream(c.json), &result), c.expected) << c.json;
    EXPECT_EQ(result, sentinel.get()) << c.json;
  }
}

TEST(JsonReader, NestingIsBoundedAtOneThousandLevels) {
  struct Case {
    std::string open;
    std::string close;
    size_t levels;
    nsresult expected;
  };
  const std::vector<Case> cases = {
      {"[", "]", 1000, NS_OK},
      {"[", "]", 1001, NS_ERROR_FAILURE},
      {"{\"a\":", "}", 1000, NS_OK},
      {"{\"a\":", "}", 1001, NS_ERROR_FAILURE},
      {"[{\"a\":", "}]", 500, NS_OK},
      {"[{\"a\":", "}]", 501, NS_ERROR_FAILURE},
  };
  for (const Case& c : cases) {
    std::string json;
    for (size_t i = 0; i < c.levels; ++i) json += c.open;
    json += "1";
    for (size_t i = 0; i < c.levels; ++i) json += c.close;
    nsCOMPtr<nsIVariant> value;
    EXPECT_EQ(JsonUtils::parseFromString(Text(json), getter_AddRefs(value)), c.expected)
        << c.open << " x " << c.levels;
  }
}

TEST(JsonReader, AMillionOpeningBracketsFailCleanly) {
  for (const std::string unit : {"[", "{\"k\":", "[{\"k\":[", " [ "}) {
    std::string json;
    json.reserve(unit.size() * 1000000);
    for (int i = 0; i < 1000000; ++i) json += unit;
    nsCOMPtr<nsIVariant> value;
    EXPECT_EQ(JsonUtils::parseFromString(Text(json), getter_AddRefs(value)), NS_ERROR_FAILURE) << unit;
    EXPECT_FALSE(value);
  }
}

// Four MB of escapes, from memory and through a stream, decode to the same string; from memory
// the reader makes one pass over them (a search for the closing quote after each escape would
// take minutes here).
TEST(JsonReader, LongRunsOfEscapesDecodeInOnePass) {
  std::string json = "\"";
  std::string expected;
  for (int i = 0; i < (4 << 20) / 8; ++i) {
    json += "\\n\\\"a\\u00e9";
    expected += "\n\"a\xC3\xA9";
  }
  json += "\"";
  nsCOMPtr<nsIVariant> fromMemory, fromStream;
  ASSERT_EQ(JsonUtils::parseFromString(Text(json), getter_AddRefs(fromMemory)), NS_OK);
  ASSERT_EQ(JsonUtils::parseFromStream(StringStream(json), getter_AddRefs(fromStream)), NS_OK);
  nsCString memoryText, streamText;
  ASSERT_EQ(fromMemory->GetAsAUTF8String(memoryText), NS_OK);
  ASSERT_EQ(fromStream->GetAsAUTF8String(streamText), NS_OK);
  EXPECT_TRUE(std::string(memoryText.get(), memoryText.Length()) == expected);
  EXPECT_TRUE(std::string(streamText.get(), streamText.Length()) == expected);
}

TEST(JsonReader, TheStreamKeepsWhatFollowsTheValue) {
  struct Case {
    std::string json;
    std::string expected;
    std::string rest;
  };
  // A number ends at the byte after it, which the one-byte look-ahead has taken.
  const std::vector<Case> cases = {
      {"{\"a\":1} trailing", "{a:u64:1}", " trailing"},
      {"1 2", "u64:1", "2"},
      {"[1]]", "[u64:1]", "]"},
      {"truex", "bool:true", "x"},
      {"\"s\"\"t\"", "str:s", "\"t\""},
      {"  null,", "empty", ","},
      {"7", "u64:7", ""},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIInputStream> stream = StringStream(c.json);
    nsCOMPtr<nsIVariant> value;
    ASSERT_EQ(JsonUtils::parseFromStream(stream, getter_AddRefs(value)), NS_OK) << c.json;
    EXPECT_EQ(Describe(value), c.expected) << c.json;
    EXPECT_EQ(Rest(stream), c.rest) << c.json;
  }
}

// A stream without a buffer of its own: Read works, ReadSegments does not.
class nsUnbufferedStream final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  explicit nsUnbufferedStream(std::string aData) : mData(std::move(aData)) {}
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Available(uint64_t* aAvailable) override {
    *aAvailable = mData.size() - mPos;
    return NS_OK;
  }
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) override {
    const size_t n = std::min<size_t>(aCount, mData.size() - mPos);
    std::memcpy(aBuf, mData.data() + mPos, n);
    mPos += n;
    *aReadCount = uint32_t(n);
    return NS_OK;
  }
  NS_IMETHOD ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(bool* aNonBlocking) override {
    *aNonBlocking = false;
    return NS_OK;
  }

 private:
  ~nsUnbufferedStream() = default;
  std::string mData;
  size_t mPos = 0;
};
NS_IMPL_ISUPPORTS(nsUnbufferedStream, nsIInputStream)

TEST(JsonReader, StreamsWithoutABufferAreReadThroughOne) {
  nsCOMPtr<nsIInputStream> stream = new nsUnbufferedStream("[1, {\"b\": \"c\"}] tail");
  nsCOMPtr<nsIVariant> value;
  ASSERT_EQ(JsonUtils::parseFromStream(stream, getter_AddRefs(value)), NS_OK);
  EXPECT_EQ(Describe(value), "[u64:1,{b:str:c}]");
}

TEST(JsonReader, AFailingReadIsAnsweredWithItsCode) {
  // A non-blocking pipe with nothing written yet answers would-block.
  nsCOMPtr<nsIAsyncInputStream> input;
  nsCOMPtr<nsIAsyncOutputStream> output;
  ASSERT_EQ(NS_NewPipe2Impl(getter_AddRefs(input), getter_AddRefs(output), true, true, 0, 0, nullptr), NS_OK);
  nsCOMPtr<nsIVariant> value;
  EXPECT_EQ(JsonUtils::parseFromStream(input, getter_AddRefs(value)), NS_BASE_STREAM_WOULD_BLOCK);

  nsCOMPtr<nsIInputStream> closed = StringStream("[1]");
  closed->Close();
  EXPECT_EQ(JsonUtils::parseFromStream(closed, getter_AddRefs(value)), NS_BASE_STREAM_CLOSED);
  EXPECT_EQ(JsonUtils::parseFromStream(nullptr, getter_AddRefs(value)), NS_ERROR_INVALID_ARG);
  EXPECT_FALSE(value);
}

TEST(JsonReader, FailuresAreLoggedWhereTheyHappenAndAFinalNumberIsNot) {
  auto debugLines = [](const nsLogCapture& aCapture) {
    std::vector<std::string> lines;
    for (const nsLogRecord& r : aCapture.Records())
      if (r.mLogger == "debug") lines.push_back(r.mFunction + " " + r.mText);
    return lines;
  };
  nsCOMPtr<nsIVariant> value;
  {
    nsLogCapture capture;
    ASSERT_EQ(JsonUtils::parseFromString(NS_LITERAL_CSTRING("42"), getter_AddRefs(value)), NS_OK);
    ASSERT_EQ(JsonUtils::parseFromString(NS_LITERAL_CSTRING("[1, -2.5e3]"), getter_AddRefs(value)), NS_OK);
    EXPECT_TRUE(debugLines(capture).empty());
  }
  {
    nsLogCapture capture;
    ASSERT_EQ(JsonUtils::parseFromString(NS_LITERAL_CSTRING("[1 2]"), getter_AddRefs(value)), NS_ERROR_FAILURE);
    const std::vector<std::string> lines = debugLines(capture);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "JsonUtils::parseArray 'NS_ENSURE_SUCCESS(NS_ERROR_FAILURE, NS_ERROR_FAILURE) failed'");
    EXPECT_EQ(lines.back(), "JsonUtils::parseFromString 'NS_ENSURE_SUCCESS(rv, rv) failed'");
  }
  {
    nsLogCapture capture;
    ASSERT_EQ(JsonUtils::parseFromString(NS_LITERAL_CSTRING("[\"ab"), getter_AddRefs(value)), NS_ERROR_UNEXPECTED);
    const std::vector<std::string> lines = debugLines(capture);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "JsonUtils::Stream::readWithoutConsume 'NS_ENSURE_TRUE(readden == 1) failed'");
  }
}

}  // namespace

namespace {

// A parse makes its values together; those a caller keeps outlive the rest of the tree and still
// take every change, and a bag that changes copies what its readers may still hold.
TEST(JsonReader, ValuesKeptFromATreeOutliveItAndTakeChanges) {
  nsCOMPtr<nsIVariant> element;
  nsCOMPtr<nsIPropertyBag> bag;
  nsCOMPtr<nsIVariant> text;
  {
    nsCOMPtr<nsIVariant> root;
    ASSERT_EQ(JsonUtils::parseFromString(Text(R"({"list":[1,"two",{"k":true}],"name":"caf\u00e9","more":{)"
                                              R"("a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9}})"),
                                         getter_AddRefs(root)),
              NS_OK);
    nsCOMPtr<nsISupports> held;
    ASSERT_EQ(root->GetAsISupports(getter_AddRefs(held)), NS_OK);
    nsCOMPtr<nsIPropertyBag> top = do_QueryInterface(held);
    ASSERT_TRUE(top);
    nsCOMPtr<nsIVariant> list;
    ASSERT_EQ(top->GetProperty(NS_LITERAL_STRING("list"), getter_AddRefs(list)), NS_OK);
    nsVariantAutoArray array;
    ASSERT_EQ(array.Fill(list, nullptr), NS_OK);
    ASSERT_EQ(array.mCount, 3u);
    element = do_QueryInterface(array.Interfaces()[2]);
    ASSERT_EQ(top->GetProperty(NS_LITERAL_STRING("name"), getter_AddRefs(text)), NS_OK);
    nsCOMPtr<nsIVariant> more;
    ASSERT_EQ(top->GetProperty(NS_LITERAL_STRING("more"), getter_AddRefs(more)), NS_OK);
    ASSERT_EQ(more->GetAsISupports(getter_AddRefs(held)), NS_OK);
    bag = do_QueryInterface(held);
  }
  // The rest of the tree is gone; what was kept reads and changes as before.
  EXPECT_EQ(Describe(element), "{k:bool:true}");
  nsCString utf8;
  ASSERT_EQ(text->GetAsAUTF8String(utf8), NS_OK);
  EXPECT_EQ(Hex(utf8), "caf\\xC3\\xA9");
  nsCOMPtr<nsIWritableVariant> writable = do_QueryInterface(text);
  ASSERT_TRUE(writable);
  ASSERT_EQ(writable->SetAsAString(NS_LITERAL_STRING("a longer text than the parse made room for")), NS_OK);
  ASSERT_EQ(text->GetAsAUTF8String(utf8), NS_OK);
  EXPECT_EQ(std::string(utf8.View()), "a longer text than the parse made room for");

  nsCOMPtr<nsIWritablePropertyBag> writableBag = do_QueryInterface(bag);
  ASSERT_TRUE(writableBag);
  nsCOMPtr<nsISimpleEnumerator> before;
  ASSERT_EQ(bag->GetEnumerator(getter_AddRefs(before)), NS_OK);
  ASSERT_EQ(writableBag->DeleteProperty(NS_LITERAL_STRING("a")), NS_OK);
  ASSERT_EQ(writableBag->SetProperty(NS_LITERAL_STRING("z"), text), NS_OK);
  nsCOMPtr<nsIVariant> value;
  EXPECT_EQ(bag->GetProperty(NS_LITERAL_STRING("a"), getter_AddRefs(value)), NS_ERROR_NOT_AVAILABLE);
  ASSERT_EQ(bag->GetProperty(NS_LITERAL_STRING("i"), getter_AddRefs(value)), NS_OK);
  EXPECT_EQ(Describe(value), "u64:9");
  int seen = 0;
  bool more = false;
  while (NS_SUCCEEDED(before->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> next;
    ASSERT_EQ(before->GetNext(getter_AddRefs(next)), NS_OK);
    ++seen;
  }
  EXPECT_EQ(seen, 9) << "an enumeration begun before the change sees the bag as it was";
}

}  // namespace
