// The hash property bag: order of enumeration, replacement in place, missing names, typed access,
// snapshots, and readers running beside a writer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "ValuesTestSupport.h"
#include "nsArray.h"
#include "nsHashPropertyBag.h"
#include "nsVariant.h"

namespace {

nsString W(const char* aAscii) { return nsString(NS_ConvertASCIItoUTF16(aAscii)); }

// "name=value" for each property, in enumeration order; values read as text.
std::vector<std::string> Contents(nsIPropertyBag2* aBag) {
  std::vector<std::string> out;
  nsCOMPtr<nsISimpleEnumerator> enumerator;
  EXPECT_EQ(aBag->GetEnumerator(getter_AddRefs(enumerator)), NS_OK);
  bool more = false;
  while (NS_SUCCEEDED(enumerator->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> next;
    EXPECT_EQ(enumerator->GetNext(getter_AddRefs(next)), NS_OK);
    nsCOMPtr<nsIProperty> property = do_QueryInterface(next);
    EXPECT_TRUE(property);
    if (!property) break;
    nsString name;
    nsCOMPtr<nsIVariant> value;
    EXPECT_EQ(property->GetName(name), NS_OK);
    EXPECT_EQ(property->GetValue(getter_AddRefs(value)), NS_OK);
    nsCString text;
    if (value) value->GetAsAUTF8String(text);
    out.push_back(std::string(NS_ConvertUTF16toUTF8(name).View()) + "=" + std::string(text.View()));
  }
  return out;
}

typedef std::vector<std::string> Strings;

TEST(HashPropertyBag, EnumeratesInInsertionOrderAndReplacesInPlace) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  ASSERT_EQ(bag->SetPropertyAsInt32(W("b"), 1), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsInt32(W("a"), 2), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsAString(W("c"), W("three")), NS_OK);
  EXPECT_EQ(Contents(bag), (Strings{"b=1", "a=2", "c=three"}));

  ASSERT_EQ(bag->SetPropertyAsBool(W("a"), true), NS_OK);
  EXPECT_EQ(Contents(bag), (Strings{"b=1", "a=true", "c=three"})) << "a new value keeps its place";

  ASSERT_EQ(bag->DeleteProperty(W("b")), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsUint64(W("b"), 4), NS_OK);
  EXPECT_EQ(Contents(bag), (Strings{"a=true", "c=three", "b=4"})) << "deleted and set again goes last";

  ASSERT_EQ(bag->SetPropertyAsAUTF8String(W(""), NS_LITERAL_CSTRING("empty name")), NS_OK);
  bool has = false;
  ASSERT_EQ(bag->HasKey(W(""), &has), NS_OK);
  EXPECT_TRUE(has);
  // Names differ by case.
  ASSERT_EQ(bag->HasKey(W("A"), &has), NS_OK);
  EXPECT_FALSE(has);
}

TEST(HashPropertyBag, MissingNamesAnswerNotAvailableAndTouchNothing) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  ASSERT_EQ(bag->SetPropertyAsInt32(W("present"), 1), NS_OK);
  const nsString missing = W("missing");
  int32_t i32 = 11;
  uint32_t u32 = 12;
  int64_t i64 = 13;
  uint64_t u64 = 14;
  double d = 15;
  bool b = true;
  nsString wide(u"keep");
  nsCString narrow("keep");
  nsCString utf8("keep");
  void* pointer = &d;
  nsCOMPtr<nsIVariant> variant;
  std::vector<std::pair<const char*, std::function<nsresult()>>> calls = {
      {"GetProperty", [&] { return bag->GetProperty(missing, getter_AddRefs(variant)); }},
      {"Get", [&] { return bag->Get(missing, getter_AddRefs(variant)); }},
      {"AsInt32", [&] { return bag->GetPropertyAsInt32(missing, &i32); }},
      {"AsUint32", [&] { return bag->GetPropertyAsUint32(missing, &u32); }},
      {"AsInt64", [&] { return bag->GetPropertyAsInt64(missing, &i64); }},
      {"AsUint64", [&] { return bag->GetPropertyAsUint64(missing, &u64); }},
      {"AsDouble", [&] { return bag->GetPropertyAsDouble(missing, &d); }},
      {"AsBool", [&] { return bag->GetPropertyAsBool(missing, &b); }},
      {"AsAString", [&] { return bag->GetPropertyAsAString(missing, wide); }},
      {"AsACString", [&] { return bag->GetPropertyAsACString(missing, narrow); }},
      {"AsAUTF8String", [&] { return bag->GetPropertyAsAUTF8String(missing, utf8); }},
      {"AsInterface", [&] { return bag->GetPropertyAsInterface(missing, NS_GET_IID(nsISupports), &pointer); }},
      {"DeleteProperty", [&] { return bag->DeleteProperty(missing); }},
  };
  for (auto& [name, call] : calls) EXPECT_EQ(call(), NS_ERROR_NOT_AVAILABLE) << name;
  EXPECT_EQ(i32, 11);
  EXPECT_EQ(u32, 12u);
  EXPECT_EQ(i64, 13);
  EXPECT_EQ(u64, 14u);
  EXPECT_EQ(d, 15);
  EXPECT_TRUE(b);
  EXPECT_TRUE(wide.EqualsLiteral("keep"));
  EXPECT_TRUE(narrow.EqualsLiteral("keep") && utf8.EqualsLiteral("keep"));
  EXPECT_EQ(pointer, &d);
  EXPECT_FALSE(variant);
  bool has = true;
  ASSERT_EQ(bag->HasKey(missing, &has), NS_OK);
  EXPECT_FALSE(has);
  EXPECT_EQ(Contents(bag), (Strings{"present=1"}));
}

TEST(HashPropertyBag, TypedGettersUseTheVariantConversions) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  ASSERT_EQ(bag->SetPropertyAsUint64(W("big"), UINT64_MAX), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsDouble(W("half"), 2.5), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsAUTF8String(W("text"), NS_LITERAL_CSTRING("\xc3\xa9")), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsACString(W("number"), NS_LITERAL_CSTRING("42")), NS_OK);

  int32_t i32 = 0;
  EXPECT_EQ(bag->GetPropertyAsInt32(W("big"), &i32), NS_ERROR_LOSS_OF_SIGNIFICANT_DATA);
  uint64_t u64 = 0;
  EXPECT_EQ(bag->GetPropertyAsUint64(W("big"), &u64), NS_OK);
  EXPECT_EQ(u64, UINT64_MAX);
  EXPECT_EQ(bag->GetPropertyAsInt32(W("half"), &i32), NS_SUCCESS_LOSS_OF_INSIGNIFICANT_DATA);
  EXPECT_EQ(i32, 2);
  uint32_t u32 = 0;
  EXPECT_EQ(bag->GetPropertyAsUint32(W("number"), &u32), NS_OK);
  EXPECT_EQ(u32, 42u);
  nsString wide;
  EXPECT_EQ(bag->GetPropertyAsAString(W("text"), wide), NS_OK);
  EXPECT_EQ(Escape16(wide), "\\u{00e9}");
  bool b = false;
  EXPECT_EQ(bag->GetPropertyAsBool(W("text"), &b), NS_ERROR_CANNOT_CONVERT_DATA);
  void* pointer = nullptr;
  EXPECT_EQ(bag->GetPropertyAsInterface(W("half"), NS_GET_IID(nsISupports), &pointer),
            NS_ERROR_CANNOT_CONVERT_DATA);
}

TEST(HashPropertyBag, InterfaceValuesAreQueriedAndNullIsAValue) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  RefPtr<nsHashPropertyBag> child = new nsHashPropertyBag();
  ASSERT_EQ(bag->SetPropertyAsInterface(W("child"), static_cast<nsIWritablePropertyBag*>(child)), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsInterface(W("none"), nullptr), NS_OK);

  nsIPropertyBag2* asBag2 = nullptr;
  ASSERT_EQ(bag->GetPropertyAsInterface(W("child"), NS_GET_IID(nsIPropertyBag2),
                                        reinterpret_cast<void**>(&asBag2)), NS_OK);
  EXPECT_EQ(asBag2, static_cast<nsIPropertyBag2*>(child));
  asBag2->Release();

  void* pointer = &pointer;
  EXPECT_EQ(bag->GetPropertyAsInterface(W("child"), NS_GET_IID(nsIArray), &pointer), NS_NOINTERFACE);
  EXPECT_EQ(pointer, &pointer);
  ASSERT_EQ(bag->GetPropertyAsInterface(W("none"), NS_GET_IID(nsIPropertyBag2), &pointer), NS_OK);
  EXPECT_EQ(pointer, nullptr);

  nsCOMPtr<nsIVariant> value;
  ASSERT_EQ(bag->GetProperty(W("child"), getter_AddRefs(value)), NS_OK);
  uint16_t type = 0;
  ASSERT_EQ(value->GetDataType(&type), NS_OK);
  EXPECT_EQ(type, nsIDataType::VTYPE_INTERFACE);
}

TEST(HashPropertyBag, ValuesAreHeldByReference) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  RefPtr<nsVariant> value = new nsVariant();
  ASSERT_EQ(value->SetAsInt32(1), NS_OK);
  ASSERT_EQ(bag->SetProperty(W("k"), value), NS_OK);
  nsCOMPtr<nsIVariant> back;
  ASSERT_EQ(bag->GetProperty(W("k"), getter_AddRefs(back)), NS_OK);
  EXPECT_EQ(back.get(), static_cast<nsIVariant*>(value.get()));

  // A typed setter stores a new variant: whoever kept the old one still sees the old value.
  ASSERT_EQ(bag->SetPropertyAsInt32(W("k"), 2), NS_OK);
  int32_t old = 0;
  ASSERT_EQ(value->GetAsInt32(&old), NS_OK);
  EXPECT_EQ(old, 1);

  EXPECT_EQ(bag->SetProperty(W("k"), nullptr), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(Contents(bag), (Strings{"k=2"}));
}

TEST(HashPropertyBag, EnumeratorWalksASnapshot) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  ASSERT_EQ(bag->SetPropertyAsInt32(W("a"), 1), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsInt32(W("b"), 2), NS_OK);
  nsCOMPtr<nsISimpleEnumerator> enumerator;
  ASSERT_EQ(bag->GetEnumerator(getter_AddRefs(enumerator)), NS_OK);
  ASSERT_EQ(bag->DeleteProperty(W("b")), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsInt32(W("a"), 10), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsInt32(W("z"), 26), NS_OK);

  std::vector<std::string> seen;
  bool more = false;
  while (NS_SUCCEEDED(enumerator->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> next;
    ASSERT_EQ(enumerator->GetNext(getter_AddRefs(next)), NS_OK);
    nsCOMPtr<nsIProperty> property = do_QueryInterface(next);
    ASSERT_TRUE(property);
    nsString name;
    nsCOMPtr<nsIVariant> value;
    property->GetName(name);
    property->GetValue(getter_AddRefs(value));
    int32_t number = 0;
    value->GetAsInt32(&number);
    seen.push_back(std::string(NS_ConvertUTF16toUTF8(name).View()) + "=" + std::to_string(number));
  }
  EXPECT_EQ(seen, (Strings{"a=1", "b=2"}));
  nsCOMPtr<nsISupports> past;
  EXPECT_EQ(enumerator->GetNext(getter_AddRefs(past)), NS_ERROR_FAILURE);
  EXPECT_EQ(Contents(bag), (Strings{"a=10", "z=26"}));
}

// The entries a writer walks are shared with the bag until its next change, which then works on
// a copy; large bags (past the walk, onto the index) and deletions that compact keep the order.
TEST(HashPropertyBag, SharedEntriesStayAsTheyWereWhileTheBagChanges) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  for (int i = 0; i < 40; ++i) ASSERT_EQ(bag->SetPropertyAsInt32(W(("k" + std::to_string(i)).c_str()), i), NS_OK);
  RefPtr<const nsPropertyBagEntries> before = bag->GetEntries();
  for (int i = 0; i < 30; ++i) ASSERT_EQ(bag->DeleteProperty(W(("k" + std::to_string(i)).c_str())), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsInt32(W("k35"), -35), NS_OK);
  ASSERT_EQ(bag->SetPropertyAsInt32(W("k0"), 100), NS_OK);

  uint32_t live = 0;
  for (uint32_t i = 0; i < before->SlotCount(); ++i)
    if (before->SlotAt(i).mValue) ++live;
  EXPECT_EQ(live, 40u) << "the shared entries saw none of the changes";
  int32_t k35 = 0;
  before->SlotAt(35).mValue->GetAsInt32(&k35);
  EXPECT_EQ(k35, 35);

  Strings want;
  for (int i = 30; i < 40; ++i) want.push_back("k" + std::to_string(i) + "=" + std::to_string(i == 35 ? -35 : i));
  want.push_back("k0=100");
  EXPECT_EQ(Contents(bag), want);
  for (const char* name : {"k29", "k5"}) {
    bool has = true;
    ASSERT_EQ(bag->HasKey(W(name), &has), NS_OK);
    EXPECT_FALSE(has) << name;
  }
  int32_t value = 0;
  EXPECT_EQ(bag->GetPropertyAsInt32(W("k39"), &value), NS_OK);
  EXPECT_EQ(value, 39);
}

// A parser's object, made at once: a name given again keeps its first place and its last value,
// as SetProperty would leave it, for bags below and past the size that gets an index.
TEST(HashPropertyBag, MembersMadeAtOnceFollowTheSetPropertyRule) {
  for (int count : {3, 20}) {
    std::u16string names;
    std::vector<nsHashPropertyBag::Member> members;
    Strings want;
    for (int i = 0; i < count; ++i) {
      const std::string name = i % 3 == 2 ? "dup" : "m" + std::to_string(i);
      RefPtr<nsVariant> value = new nsVariant();
      value->SetAsInt32(i);
      members.push_back({uint32_t(names.size()), uint32_t(name.size()), value.forget().take()});
      names.append(name.begin(), name.end());
      if (name != "dup") want.push_back(name + "=" + std::to_string(i));
      if (i == 2) want.push_back("dup");
    }
    const int lastDup = (count - 1) - ((count - 1) - 2) % 3;
    for (std::string& entry : want)
      if (entry == "dup") entry = "dup=" + std::to_string(lastDup);
    RefPtr<nsHashPropertyBag> bag;
    ASSERT_EQ(nsHashPropertyBag::CreateWithMembers(names.data(), members.data(), members.size(), getter_AddRefs(bag)),
              NS_OK);
    EXPECT_EQ(Contents(bag), want) << count << " members";
    int32_t value = 0;
    ASSERT_EQ(bag->GetPropertyAsInt32(W("dup"), &value), NS_OK);
    EXPECT_EQ(value, lastDup);
  }
}

TEST(HashPropertyBag, AnswersAllFourBagInterfacesWithOneIdentity) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  nsISupports* raw = static_cast<nsIWritablePropertyBag*>(bag);
  nsCOMPtr<nsISupports> identity = do_QueryInterface(raw);
  nsCOMPtr<nsIPropertyBag> bag1 = do_QueryInterface(raw);
  nsCOMPtr<nsIPropertyBag2> bag2 = do_QueryInterface(raw);
  nsCOMPtr<nsIWritablePropertyBag> writable1 = do_QueryInterface(raw);
  nsCOMPtr<nsIWritablePropertyBag2> writable2 = do_QueryInterface(raw);
  ASSERT_TRUE(bag1 && bag2 && writable1 && writable2);
  for (nsISupports* view : {static_cast<nsISupports*>(bag1.get()), static_cast<nsISupports*>(bag2.get()),
                            static_cast<nsISupports*>(writable1.get()), static_cast<nsISupports*>(writable2.get())}) {
    nsCOMPtr<nsISupports> again = do_QueryInterface(view);
    EXPECT_EQ(again.get(), identity.get());
  }
  // Writing through one view is read through another.
  ASSERT_EQ(writable2->SetPropertyAsInt32(W("k"), 3), NS_OK);
  nsCOMPtr<nsIVariant> value;
  EXPECT_EQ(bag1->GetProperty(W("k"), getter_AddRefs(value)), NS_OK);
  nsCOMPtr<nsIArray> notArray = do_QueryInterface(raw);
  EXPECT_FALSE(notArray);
}

// Eight readers and one writer over the same names; run under ThreadSanitizer as well. Every read
// must either find a whole value or answer NS_ERROR_NOT_AVAILABLE, and every snapshot must hold
// each name once.
TEST(HashPropertyBag, ConcurrentReadersBesideOneWriter) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  constexpr int kNames = 16;
  constexpr int kWrites = 3000;
  std::vector<nsString> names;
  for (int i = 0; i < kNames; ++i) names.push_back(W(("key" + std::to_string(i)).c_str()));
  for (const nsString& name : names) ASSERT_EQ(bag->SetPropertyAsInt32(name, -1), NS_OK);

  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 8; ++r) {
    readers.emplace_back([&, r] {
      int round = 0;
      while (!done.load() || round < 50) {
        const nsString& name = names[(r + round) % kNames];
        int32_t value = 0;
        nsresult rv = bag->GetPropertyAsInt32(name, &value);
        if (rv != NS_OK && rv != NS_ERROR_NOT_AVAILABLE) ++faults;
        if (round % 8 == 0) {
          std::set<std::string> seen;
          for (const std::string& entry : Contents(bag))
            if (!seen.insert(entry.substr(0, entry.find('='))).second) ++faults;
        }
        ++round;
      }
    });
  }
  for (int i = 0; i < kWrites; ++i) {
    ASSERT_EQ(bag->SetPropertyAsInt32(names[i % kNames], i), NS_OK);
    if (i % 3 == 0) bag->DeleteProperty(names[(i + 5) % kNames]);
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(faults.load(), 0);
}

}  // namespace
