// JsonUtils writing: exact texts, failures never passed as success, outside readers, round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "json/nsJsonUtils.h"
#include "json/nsTStringStream.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIMutableArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIWritablePropertyBag.h"

namespace {

nsCString Text(const std::string& aText) { return nsCString(aText.data(), uint32_t(aText.size())); }
std::string Std(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

nsCOMPtr<nsIWritableVariant> NewVariant() { return do_CreateInstance("@talvo/variant;1"); }
nsCOMPtr<nsIWritablePropertyBag> NewBag() { return do_CreateInstance("@talvo/hash-property-bag;1"); }

template <class T>
nsCOMPtr<T> NewBox(const char* aContractID) {
  nsCOMPtr<T> box = do_CreateInstance(aContractID);
  EXPECT_TRUE(box) << aContractID;
  return box;
}

// A new box of aContractID holding aValue.
template <class I, class V>
nsCOMPtr<nsISupports> Boxed(const char* aContractID, V aValue) {
  nsCOMPtr<I> box = NewBox<I>(aContractID);
  box->SetData(aValue);
  return nsCOMPtr<nsISupports>(box);
}

nsCOMPtr<nsIVariant> Wrap(nsISupports* aObject) {
  nsCOMPtr<nsIWritableVariant> v = NewVariant();
  v->SetAsISupports(aObject);
  return v;
}

// Everything the writer produced in this program, for the outside readers.
std::vector<std::string>& Written() {
  static std::vector<std::string> sWritten;
  return sWritten;
}

// Every text a test wrote must be JSON to another reader, NaN-free: checked when the test ends.
class JsonWriter : public ::testing::Test {
 protected:
  void TearDown() override {
    if (Written().empty()) return;
    std::string lines;
    for (const std::string& text : Written()) lines += text + "\n";
    Written().clear();
    const std::string script =
        "import json,sys\n"
        "def no(c): raise ValueError(c)\n"
        "for line in sys.stdin.buffer.read().split(b'\\n')[:-1]:\n"
        "    json.loads(line, parse_constant=no)\n";
    qmtest::CommandResult python = qmtest::RunCommand({"/usr/bin/python3", "-c", script}, lines);
    EXPECT_EQ(python.exitCode, 0) << python.err;
    QM_REQUIRE_PROGRAM("jq");
    qmtest::CommandResult jq = qmtest::RunCommand({"jq", "-c", "."}, lines);
    EXPECT_EQ(jq.exitCode, 0) << jq.err;
  }
};

std::string Serialize(nsIVariant* aValue, nsresult* aRv = nullptr) {
  nsCString out;
  nsresult rv = JsonUtils::serializeToJSON(aValue, out);
  if (aRv) *aRv = rv;
  if (NS_SUCCEEDED(rv)) Written().push_back(Std(out));
  return Std(out);
}

std::string Serialize(nsIPropertyBag* aBag, nsresult* aRv = nullptr) {
  nsCString out;
  nsresult rv = JsonUtils::serializeToJSON(aBag, out);
  if (aRv) *aRv = rv;
  if (NS_SUCCEEDED(rv)) Written().push_back(Std(out));
  return Std(out);
}

TEST_F(JsonWriter, VariantsAreWrittenAsExactTexts) {
  typedef std::function<void(nsIWritableVariant*)> Setter;
  struct Case {
    const char* name;
    Setter set;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const int32_t ints[] = {1, -2, 3};
  const double doubles[] = {0.5, nan, -inf, 1e21};
  const bool bools[] = {true, false};
  const char* narrow[] = {"a\"b", nullptr, "\xC3\xA9"};
  const char16_t* wide[] = {u"\u00e9", u"x"};
  const uint64_t bigs[] = {UINT64_MAX, 0};
  const std::vector<Case> cases = {
      {"int32", [](nsIWritableVariant* v) { v->SetAsInt32(1); }, "1"},
      {"int8", [](nsIWritableVariant* v) { v->SetAsInt8(-5); }, "-5"},
      {"int16", [](nsIWritableVariant* v) { v->SetAsInt16(-32768); }, "-32768"},
      {"int64 min", [](nsIWritableVariant* v) { v->SetAsInt64(INT64_MIN); }, "-9223372036854775808"},
      {"uint8", [](nsIWritableVariant* v) { v->SetAsUint8(255); }, "255"},
      {"uint32", [](nsIWritableVariant* v) { v->SetAsUint32(UINT32_MAX); }, "4294967295"},
      {"uint64 max", [](nsIWritableVariant* v) { v->SetAsUint64(UINT64_MAX); }, "18446744073709551615"},
      {"0.1", [](nsIWritableVariant* v) { v->SetAsDouble(0.1); }, "0.1"},
      {"1.0", [](nsIWritableVariant* v) { v->SetAsDouble(1.0); }, "1"},
      {"-0.0", [](nsIWritableVariant* v) { v->SetAsDouble(-0.0); }, "-0"},
      {"1e21", [](nsIWritableVariant* v) { v->SetAsDouble(1e21); }, "1e+21"},
      {"1e16", [](nsIWritableVariant* v) { v->SetAsDouble(1e16); }, "1e+16"},
      {"below 1e16", [](nsIWritableVariant* v) { v->SetAsDouble(1234567890123456.0); }, "1234567890123456"},
      {"16 digits", [](nsIWritableVariant* v) { v->SetAsDouble(0.1234567890123456789); }, "0.1234567890123457"},
      {"small", [](nsIWritableVariant* v) { v->SetAsDouble(1.5e-7); }, "1.5e-07"},
      {"float", [](nsIWritableVariant* v) { v->SetAsFloat(0.5f); }, "0.5"},
      {"NaN", [nan](nsIWritableVariant* v) { v->SetAsDouble(nan); }, "null"},
      {"infinity", [inf](nsIWritableVariant* v) { v->SetAsDouble(inf); }, "null"},
      {"minus infinity", [inf](nsIWritableVariant* v) { v->SetAsDouble(-inf); }, "null"},
      {"float infinity",
       [](nsIWritableVariant* v) { v->SetAsFloat(std::numeric_limits<float>::infinity()); }, "null"},
      {"true", [](nsIWritableVariant* v) { v->SetAsBool(true); }, "true"},
      {"false", [](nsIWritableVariant* v) { v->SetAsBool(false); }, "false"},
      {"void", [](nsIWritableVariant* v) { v->SetAsVoid(); }, "null"},
      {"empty", [](nsIWritableVariant* v) { v->SetAsEmpty(); }, "null"},
      {"empty array", [](nsIWritableVariant* v) { v->SetAsEmptyArray(); }, "[]"},
      {"utf8 escapes",
       [](nsIWritableVariant* v) { v->SetAsAUTF8String(Text(std::string("\"\\/\b\f\n\r\t\x1f\x7f\xC3\xA9", 12))); },
       "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u001F\x7f\xC3\xA9\""},
      {"zero byte", [](nsIWritableVariant* v) { v->SetAsStringWithSize(3, std::string("a\0b", 3).c_str()); },
       "\"a\\u0000b\""},
      {"control bytes", [](nsIWritableVariant* v) { v->SetAsACString(Text("\x01\x0b\x0e")); },
       "\"\\u0001\\u000B\\u000E\""},
      {"wide", [](nsIWritableVariant* v) { v->SetAsAString(NS_LITERAL_STRING("\u00e9\"")); }, "\"\xC3\xA9\\\"\""},
      {"wide C string", [](nsIWritableVariant* v) { v->SetAsWString(u"\U0001F600"); }, "\"\xF0\x9F\x98\x80\""},
      {"int32 array",
       [&ints](nsIWritableVariant* v) { v->SetAsArray(nsIDataType::VTYPE_INT32, nullptr, 3, ints); }, "[1,-2,3]"},
      {"uint64 array",
       [&bigs](nsIWritableVariant* v) { v->SetAsArray(nsIDataType::VTYPE_UINT64, nullptr, 2, bigs); },
       "[18446744073709551615,0]"},
      {"double array",
       [&doubles](nsIWritableVariant* v) { v->SetAsArray(nsIDataType::VTYPE_DOUBLE, nullptr, 4, doubles); },
       "[0.5,null,null,1e+21]"},
      {"bool array",
       [&bools](nsIWritableVariant* v) { v->SetAsArray(nsIDataType::VTYPE_BOOL, nullptr, 2, bools); },
       "[true,false]"},
      {"char string array",
       [&narrow](nsIWritableVariant* v) { v->SetAsArray(nsIDataType::VTYPE_CHAR_STR, nullptr, 3, narrow); },
       "[\"a\\\"b\",null,\"\xC3\xA9\"]"},
      {"wide string array",
       [&wide](nsIWritableVariant* v) { v->SetAsArray(nsIDataType::VTYPE_WCHAR_STR, nullptr, 2, wide); },
       "[\"\xC3\xA9\",\"x\"]"},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIWritableVariant> v = NewVariant();
    c.set(v);
    nsresult rv = NS_ERROR_UNEXPECTED;
    EXPECT_EQ(Serialize(v.get(), &rv), c.expected) << c.name;
    EXPECT_EQ(rv, NS_OK) << c.name;
  }
}

TEST_F(JsonWriter, BagsArraysAndBoxesFollowTheirRules) {
  nsCOMPtr<nsIWritablePropertyBag> bag = NewBag();
  EXPECT_EQ(Serialize(bag.get()), "{}");
  nsCOMPtr<nsIWritableVariant> one = NewVariant();
  one->SetAsInt32(1);
  nsCOMPtr<nsIWritableVariant> x = NewVariant();
  x->SetAsAUTF8String(NS_LITERAL_CSTRING("x"));
  bag->SetProperty(NS_LITERAL_STRING("a"), one);
  bag->SetProperty(NS_LITERAL_STRING("b"), x);
  bag->SetProperty(NS_LITERAL_STRING("q\"\u00e9"), one);
  EXPECT_EQ(Serialize(bag.get()), "{\"a\":1,\"b\":\"x\",\"q\\\"\xC3\xA9\":1}");

  nsCOMPtr<nsIMutableArray> list = do_CreateInstance("@talvo/array;1");
  EXPECT_EQ(Serialize(Wrap(list).get()), "[]");
  nsCOMPtr<nsISupportsPRInt32> five = NewBox<nsISupportsPRInt32>("@talvo/supports-PRInt32;1");
  five->SetData(5);
  nsCOMPtr<nsISupportsCString> text = NewBox<nsISupportsCString>("@talvo/supports-cstring;1");
  text->SetData(NS_LITERAL_CSTRING("t"));
  list->AppendElement(five, false);
  list->AppendElement(text, false);
  list->AppendElement(bag, false);
  list->AppendElement(x, false);
  EXPECT_EQ(Serialize(Wrap(list).get()), "[5,\"t\",{\"a\":1,\"b\":\"x\",\"q\\\"\xC3\xA9\":1},\"x\"]");

  // A variant array of interfaces, as the reader builds them.
  nsIVariant* elements[] = {one, x};
  nsCOMPtr<nsIWritableVariant> array = NewVariant();
  array->SetAsArray(nsIDataType::VTYPE_INTERFACE_IS, &NS_GET_IID(nsIVariant), 2, elements);
  EXPECT_EQ(Serialize(array.get()), "[1,\"x\"]");

  struct Box {
    const char* name;
    nsCOMPtr<nsISupports> box;
    std::string expected;
  };
  nsID id = NS_GET_IID(nsIVariant);
  nsCOMPtr<nsIWritableVariant> no = NewVariant();
  no->SetAsBool(false);
  const std::vector<Box> boxes = {
      {"char A", Boxed<nsISupportsChar>("@talvo/supports-char;1", 'A'), "65"},
      {"char 0xFF", Boxed<nsISupportsChar>("@talvo/supports-char;1", '\xFF'), "-1"},
      {"time 0", Boxed<nsISupportsPRTime>("@talvo/supports-PRTime;1", PRTime(0)), "\"1970-01-01T00:00:00Z\""},
      {"time fraction", Boxed<nsISupportsPRTime>("@talvo/supports-PRTime;1", PRTime(1709211909500000)),
       "\"2024-02-29T13:05:09.5Z\""},
      {"bool", Boxed<nsISupportsPRBool>("@talvo/supports-PRBool;1", true), "true"},
      {"uint8", Boxed<nsISupportsPRUint8>("@talvo/supports-PRUint8;1", uint8_t(200)), "200"},
      {"uint16", Boxed<nsISupportsPRUint16>("@talvo/supports-PRUint16;1", uint16_t(65535)), "65535"},
      {"uint32", Boxed<nsISupportsPRUint32>("@talvo/supports-PRUint32;1", UINT32_MAX), "4294967295"},
      {"int32", Boxed<nsISupportsPRInt32>("@talvo/supports-PRInt32;1", INT32_MIN), "-2147483648"},
      {"uint64", Boxed<nsISupportsPRUint64>("@talvo/supports-PRUint64;1", UINT64_MAX), "18446744073709551615"},
      {"int16", Boxed<nsISupportsPRInt16>("@talvo/supports-PRInt16;1", int16_t(-7)), "-7"},
      {"int64", Boxed<nsISupportsPRInt64>("@talvo/supports-PRInt64;1", INT64_MIN), "-9223372036854775808"},
      {"float", Boxed<nsISupportsFloat>("@talvo/supports-float;1", 0.25f), "0.25"},
      {"double NaN", Boxed<nsISupportsDouble>("@talvo/supports-double;1", std::nan("")), "null"},
      {"string", Boxed<nsISupportsString>("@talvo/supports-string;1", nsString(u"\u00e9\n")), "\"\xC3\xA9\\n\""},
      {"id", Boxed<nsISupportsID>("@talvo/supports-id;1", &id), "\"{8db9d7e5-1fe6-4de6-8a06-c07b051478c8}\""},
      {"interface pointer",
       Boxed<nsISupportsInterfacePointer>("@talvo/supports-interface-pointer;1", static_cast<nsISupports*>(no)),
       "false"},
  };
  for (const Box& b : boxes) EXPECT_EQ(Serialize(Wrap(b.box).get()), b.expected) << b.name;
}

// An object that is none of the kinds the writer knows.
class nsOpaque final : public nsISupports {
 public:
  NS_DECL_ISUPPORTS
 private:
  ~nsOpaque() = default;
};
NS_IMPL_ISUPPORTS(nsOpaque, nsISupports)

TEST_F(JsonWriter, ValuesJSONCannotExpressFailAndTheStringIsLeftAlone) {
  typedef std::function<void(nsIWritableVariant*)> Setter;
  const char chars[] = {'a', 'b'};
  const std::vector<std::pair<const char*, Setter>> cases = {
      {"char", [](nsIWritableVariant* v) { v->SetAsChar('a'); }},
      {"wchar", [](nsIWritableVariant* v) { v->SetAsWChar(u'a'); }},
      {"id", [](nsIWritableVariant* v) { v->SetAsID(NS_GET_IID(nsIVariant)); }},
      {"null interface", [](nsIWritableVariant* v) { v->SetAsISupports(nullptr); }},
      {"opaque interface",
       [](nsIWritableVariant* v) {
         nsCOMPtr<nsISupports> o = new nsOpaque();
         v->SetAsISupports(o);
       }},
      {"char array", [&chars](nsIWritableVariant* v) { v->SetAsArray(nsIDataType::VTYPE_CHAR, nullptr, 2, chars); }},
      {"interface pointer box holding null", [](nsIWritableVariant* v) {
         auto p = NewBox<nsISupportsInterfacePointer>("@talvo/supports-interface-pointer;1");
         p->SetData(nullptr);
         v->SetAsISupports(p);
       }},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIWritableVariant> v = NewVariant();
    c.second(v);
    nsCString out(NS_LITERAL_CSTRING("untouched"));
    EXPECT_EQ(JsonUtils::serializeToJSON(static_cast<nsIVariant*>(v), out), NS_ERROR_FAILURE) << c.first;
    EXPECT_EQ(Std(out), "untouched") << c.first;
  }
  // Failing elements end the array; the stream keeps what came before.
  nsCOMPtr<nsIWritableVariant> ok = NewVariant();
  ok->SetAsInt32(7);
  nsCOMPtr<nsIWritableVariant> bad = NewVariant();
  bad->SetAsChar('c');
  nsIVariant* elements[] = {ok, bad, ok};
  nsCOMPtr<nsIWritableVariant> array = NewVariant();
  array->SetAsArray(nsIDataType::VTYPE_INTERFACE_IS, &NS_GET_IID(nsIVariant), 3, elements);
  std::ostringstream stream;
  EXPECT_EQ(JsonUtils::serializeToJSON(static_cast<nsIVariant*>(array), stream), NS_ERROR_FAILURE);
  EXPECT_EQ(stream.str(), "[7,");
}

// A bag whose enumerator fails after handing out its first property, or hands out a stranger.
class nsFaultyBag final : public nsIPropertyBag, public nsISimpleEnumerator {
 public:
  NS_DECL_ISUPPORTS
  enum Fault { kHasMoreFails, kGetNextFails, kNotAProperty };
  nsFaultyBag(nsIPropertyBag* aInner, Fault aFault) : mFault(aFault) {
    aInner->GetEnumerator(getter_AddRefs(mInner));
  }
  NS_IMETHOD GetEnumerator(nsISimpleEnumerator** aEnumerator) override {
    NS_ADDREF(*aEnumerator = this);
    return NS_OK;
  }
  NS_IMETHOD GetProperty(const nsAString&, nsIVariant**) override { return NS_ERROR_NOT_AVAILABLE; }
  NS_IMETHOD HasMoreElements(bool* aResult) override {
    if (mHanded > 0 && mFault == kHasMoreFails) return NS_ERROR_ABORT;
    *aResult = true;
    return NS_OK;
  }
  NS_IMETHOD GetNext(nsISupports** aResult) override {
    if (mHanded++ == 0) return mInner->GetNext(aResult);
    if (mFault == kGetNextFails) return NS_ERROR_ABORT;
    nsCOMPtr<nsISupports> stranger = new nsOpaque();
    stranger.forget(aResult);
    return NS_OK;
  }

 private:
  ~nsFaultyBag() = default;
  nsCOMPtr<nsISimpleEnumerator> mInner;
  Fault mFault;
  int mHanded = 0;
};
NS_IMPL_ISUPPORTS(nsFaultyBag, nsIPropertyBag, nsISimpleEnumerator)

TEST_F(JsonWriter, AFailingEnumeratorIsReportedNotTruncated) {
  nsCOMPtr<nsIWritablePropertyBag> inner = NewBag();
  nsCOMPtr<nsIWritableVariant> one = NewVariant();
  one->SetAsInt32(1);
  inner->SetProperty(NS_LITERAL_STRING("a"), one);
  const std::vector<std::pair<nsFaultyBag::Fault, nsresult>> cases = {
      {nsFaultyBag::kHasMoreFails, NS_ERROR_ABORT},
      {nsFaultyBag::kGetNextFails, NS_ERROR_ABORT},
      {nsFaultyBag::kNotAProperty, NS_ERROR_UNEXPECTED},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIPropertyBag> bag = new nsFaultyBag(inner, c.first);
    nsCString out(NS_LITERAL_CSTRING("untouched"));
    EXPECT_EQ(JsonUtils::serializeToJSON(bag.get(), out), c.second) << c.first;
    EXPECT_EQ(Std(out), "untouched");
    nsCOMPtr<nsIPropertyBag> again = new nsFaultyBag(inner, c.first);
    std::ostringstream stream;
    EXPECT_EQ(JsonUtils::serializeToJSON(again.get(), stream), c.second) << c.first;
    EXPECT_EQ(stream.str(), "{\"a\":1");
  }
}

// A target that takes aRoom bytes and then refuses.
class nsShortBuf final : public std::streambuf {
 public:
  explicit nsShortBuf(size_t aRoom) : mBuffer(aRoom) { setp(mBuffer.data(), mBuffer.data() + aRoom); }
 private:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::vector<char> mBuffer;
};

TEST_F(JsonWriter, AnOutputThatStopsGrowingIsAFailure) {
  nsCOMPtr<nsIWritablePropertyBag> bag = NewBag();
  nsCOMPtr<nsIWritableVariant> text = NewVariant();
  text->SetAsAUTF8String(NS_LITERAL_CSTRING("0123456789abcdefghij"));
  bag->SetProperty(NS_LITERAL_STRING("a"), text);
  bag->SetProperty(NS_LITERAL_STRING("b"), text);
  for (size_t room : {0, 1, 10, 30, 54}) {
    nsShortBuf buf(room);
    std::ostream stream(&buf);
    EXPECT_EQ(JsonUtils::serializeToJSON(bag.get(), stream), NS_ERROR_FAILURE) << room;
  }
  // The string stream refuses to grow beyond its limit the same way.
  nsTStringOstream<nsCString> limited(4, 54);
  EXPECT_EQ(JsonUtils::serializeToJSON(bag.get(), limited), NS_ERROR_FAILURE);
  EXPECT_TRUE(limited.Buffer().GrowthFailed());
  nsTStringOstream<nsCString> roomy(4, 55);
  EXPECT_EQ(JsonUtils::serializeToJSON(bag.get(), roomy), NS_OK);
}

// A numpunct that would group digits and write a decimal comma.
class nsCommaPunct final : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(JsonWriter, NumbersIgnoreTheStreamsFlagsAndLocale) {
  nsCOMPtr<nsIWritablePropertyBag> bag = NewBag();
  auto set = [&bag](const char16_t* aName, std::function<void(nsIWritableVariant*)> aSet) {
    nsCOMPtr<nsIWritableVariant> v = NewVariant();
    aSet(v);
    bag->SetProperty(nsDependentString(aName), v);
  };
  set(u"i", [](nsIWritableVariant* v) { v->SetAsInt32(1234567); });
  set(u"u", [](nsIWritableVariant* v) { v->SetAsUint64(1234567); });
  set(u"d", [](nsIWritableVariant* v) { v->SetAsDouble(12345.5); });
  set(u"b", [](nsIWritableVariant* v) { v->SetAsBool(true); });
  std::ostringstream stream;
  stream.imbue(std::locale(std::locale::classic(), new nsCommaPunct));
  stream << std::hex << std::showpos << std::uppercase << std::showbase << std::boolalpha << std::setw(20)
         << std::fixed << std::setprecision(2);
  stream.fill('*');
  ASSERT_EQ(JsonUtils::serializeToJSON(bag.get(), stream), NS_OK);
  EXPECT_EQ(stream.str(), "{\"i\":1234567,\"u\":1234567,\"d\":12345.5,\"b\":true}");
}

TEST_F(JsonWriter, DataThatContainsItselfFails) {
  // A bag holding itself through a variant.
  nsCOMPtr<nsIWritablePropertyBag> bag = NewBag();
  nsCOMPtr<nsIVariant> holder = Wrap(bag);
  bag->SetProperty(NS_LITERAL_STRING("self"), holder);
  nsCString out;
  EXPECT_EQ(JsonUtils::serializeToJSON(bag.get(), out), NS_ERROR_FAILURE);
  EXPECT_EQ(JsonUtils::serializeToJSON(holder.get(), out), NS_ERROR_FAILURE);
  bag->DeleteProperty(NS_LITERAL_STRING("self"));

  // A variant holding itself, and one whose array holds it.
  nsCOMPtr<nsIWritableVariant> self = NewVariant();
  self->SetAsISupports(self);
  EXPECT_EQ(JsonUtils::serializeToJSON(static_cast<nsIVariant*>(self), out), NS_ERROR_FAILURE);
  nsIVariant* elements[] = {self};
  self->SetAsArray(nsIDataType::VTYPE_INTERFACE_IS, &NS_GET_IID(nsIVariant), 1, elements);
  EXPECT_EQ(JsonUtils::serializeToJSON(static_cast<nsIVariant*>(self), out), NS_ERROR_FAILURE);
  self->SetAsEmpty();

  // An array holding itself.
  nsCOMPtr<nsIMutableArray> list = do_CreateInstance("@talvo/array;1");
  list->AppendElement(list, false);
  EXPECT_EQ(JsonUtils::serializeToJSON(Wrap(list).get(), out), NS_ERROR_FAILURE);
  list->Clear();

  // The same bag twice side by side is no cycle.
  nsCOMPtr<nsIWritablePropertyBag> leaf = NewBag();
  nsCOMPtr<nsIWritablePropertyBag> twice = NewBag();
  twice->SetProperty(NS_LITERAL_STRING("a"), Wrap(leaf));
  twice->SetProperty(NS_LITERAL_STRING("b"), Wrap(leaf));
  EXPECT_EQ(Serialize(twice.get()), "{\"a\":{},\"b\":{}}");
}

TEST_F(JsonWriter, NestingBeyondTheReadersBoundFails) {
  const std::vector<std::pair<int, nsresult>> cases = {{1000, NS_OK}, {1001, NS_ERROR_FAILURE}};
  for (const auto& [levels, expected] : cases) {
    nsCOMPtr<nsIWritableVariant> value = NewVariant();
    value->SetAsInt32(1);
    for (int i = 0; i < levels; ++i) {
      nsIVariant* elements[] = {value};
      nsCOMPtr<nsIWritableVariant> outer = NewVariant();
      outer->SetAsArray(nsIDataType::VTYPE_INTERFACE_IS, &NS_GET_IID(nsIVariant), 1, elements);
      value = outer;
    }
    nsCString out;
    EXPECT_EQ(JsonUtils::serializeToJSON(static_cast<nsIVariant*>(value), out), expected) << levels;
    if (NS_SUCCEEDED(expected)) {
      EXPECT_EQ(out.Length(), uint32_t(2 * levels + 1));
      nsCOMPtr<nsIVariant> back;
      EXPECT_EQ(JsonUtils::parseFromString(out, getter_AddRefs(back)), NS_OK);
    }
  }
}

// A fixture of every kind of value the reader builds, with the awkward strings and numbers.
const char kNestedFixture[] =
    "{\"uuids\":{\"/a b/c.txt\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"/\\u00e9\\u20ac\\ud83d\\ude00\":\"x\"},"
    "\"numbers\":[0,1,-1,18446744073709551615,-9223372036854775808,0.5,-1.25e-10,3.14159,1e+300,12345678],"
    "\"flags\":[true,false,null],\"empty\":{\"a\":[],\"o\":{}},"
    "\"text\":\"tab\\there \\\"quoted\\\" back\\\\slash \\u0001 \\u001f \\/\","
    "\"deep\":[[[[{\"k\":[{\"l\":[1,[2,[3]]]}]}]]]]}";

TEST_F(JsonWriter, TextsReadBackThroughTheReaderUnchanged) {
  nsCOMPtr<nsIVariant> first;
  ASSERT_EQ(JsonUtils::parseFromString(nsDependentCString(kNestedFixture), getter_AddRefs(first)), NS_OK);
  const std::string written = Serialize(first.get());
  nsCOMPtr<nsIVariant> second;
  ASSERT_EQ(JsonUtils::parseFromString(Text(written), getter_AddRefs(second)), NS_OK);
  EXPECT_EQ(Serialize(second.get()), written);

  // An outside reader sees the same data in the fixture and in what was written.
  const std::string script =
      "import json,sys\n"
      "a,b=sys.stdin.buffer.read().split(b'\\n')\n"
      "sys.exit(0 if json.loads(a)==json.loads(b) else 1)\n";
  qmtest::CommandResult same = qmtest::RunCommand({"/usr/bin/python3", "-c", script},
                                                  std::string(kNestedFixture) + "\n" + written);
  EXPECT_EQ(same.exitCode, 0) << same.err << written;
  QM_REQUIRE_PROGRAM("jq");
  qmtest::CommandResult jq = qmtest::RunCommand({"jq", "-e", ".uuids and .deep"}, written);
  EXPECT_EQ(jq.exitCode, 0) << jq.err;
}

}  // namespace
