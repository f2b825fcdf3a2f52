// The variant beyond scalar conversions: arrays and who owns their parts, interfaces, and
// read-only variants.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "ValuesTestSupport.h"
#include "nsHashPropertyBag.h"
#include "nsMemory.h"
#include "nsVariant.h"

namespace {

// Exercises variants holding arrays and interface pointers, variants turned read-only, and
// variants built in one block with their contents. A typical array test stores elements, takes
// them back through TakeArray, checks them, and returns the memory through FreeHandedOutArray,
// which needs the type and count that came with the buffer. Ownership is checked by comparing
// pointers, by reading a value again after one side was changed or dropped, and by watching
// reference counts. Each test makes its own objects, so the tests can run in any order.
typedef nsIDataType DT;

// What a caller that took an array from GetAsArray must free, as the owning holder of the
// shared library does it.
void FreeHandedOutArray(uint16_t aType, uint32_t aCount, void* aPtr) {
  // Strings and IDs are separate allocations behind an array of pointers, so each one is freed
  // before the array. Null elements are passed to NS_Free as they are, whereas the interface
  // branch tests for null because Release is called through the pointer.
  if (aType == DT::VTYPE_ID || aType == DT::VTYPE_CHAR_STR || aType == DT::VTYPE_WCHAR_STR) {
    for (uint32_t i = 0; i < aCount; ++i) NS_Free(static_cast<void**>(aPtr)[i]);
  } else if (aType == DT::VTYPE_INTERFACE || aType == DT::VTYPE_INTERFACE_IS) {
    for (uint32_t i = 0; i < aCount; ++i) {
      nsISupports* element = static_cast<nsISupports**>(aPtr)[i];
      if (element) element->Release();
    }
  }
  // The buffer goes last because the loops above read the element pointers from it. For number
  // types this is the only free.
  NS_Free(aPtr);
}

// The defaults describe a call that gave nothing: a failing result and a null buffer.
// OnlyArraysHandOutArrays relies on the null to see that a refused call supplied no pointer.
struct HandedOut {
  nsresult rv = NS_ERROR_FAILURE;
  uint16_t type = 0;
  nsIID iid{};
  uint32_t count = 0;
  void* ptr = nullptr;
};

// The result code is returned with the data because gtest's ASSERT macros need a function
// returning void. The caller checks rv first and then owns the buffer, to be given to
// FreeHandedOutArray.
HandedOut TakeArray(nsIVariant* aVariant) {
  HandedOut out;
  out.rv = aVariant->GetAsArray(&out.type, &out.iid, &out.count, &out.ptr);
  return out;
}

TEST(VariantArray, NumbersAreCopiedInAndOut) {
  int32_t numbers[] = {1, -2, 3};
  RefPtr<nsVariant> variant = new nsVariant();
  ASSERT_EQ(variant->SetAsArray(DT::VTYPE_INT32, nullptr, 3, numbers), NS_OK);
  numbers[0] = 99;  // the variant holds a copy
  uint16_t type = 0;
  ASSERT_EQ(variant->GetDataType(&type), NS_OK);
  // GetDataType answers only that this is an array; the element type comes from GetAsArray.
  EXPECT_EQ(type, DT::VTYPE_ARRAY);

  HandedOut out = TakeArray(variant);
  ASSERT_EQ(out.rv, NS_OK);
  EXPECT_EQ(out.type, DT::VTYPE_INT32);
  ASSERT_EQ(out.count, 3u);
  const int32_t* values = static_cast<int32_t*>(out.ptr);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], -2);
  EXPECT_EQ(values[2], 3);
  static_cast<int32_t*>(out.ptr)[1] = 7;  // nor does the caller's copy reach back
  FreeHandedOutArray(out.type, out.count, out.ptr);

  // A second take reads the variant again after the first buffer was changed and freed, so -2
  // shows that the 7 was written to a separate copy.
  out = TakeArray(variant);
  ASSERT_EQ(out.rv, NS_OK);
  EXPECT_EQ(static_cast<int32_t*>(out.ptr)[1], -2);
  FreeHandedOutArray(out.type, out.count, out.ptr);
}

// Each GetAsArray hands out fresh copies of every string and ID; freeing them (and dropping the
// variant) must neither leak nor free twice, which ASan checks.
TEST(VariantArray, StringsAndIDsAreFreshCopiesForEachCaller) {
  // The null in the middle must come back as null, not as an empty string, and must not end the
  // array early.
  const char* narrow[] = {"alpha", nullptr, "gamma"};
  // The first string is three UTF-16 units, since each accented letter is one unit; that is the 3
  // given to Escape16 below. The second is empty but not null.
  const char16_t* wide[] = {u"\u00e9t\u00e9", u""};
  const nsID first = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const nsID second = {0xffffffff, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  const nsID* ids[] = {&first, nullptr, &second};

  RefPtr<nsVariant> variant = new nsVariant();
  ASSERT_EQ(variant->SetAsArray(DT::VTYPE_CHAR_STR, nullptr, 3, narrow), NS_OK);
  // The first round frees its strings before the second asks again. Had the variant handed out its
  // own pointers, the second round would read freed memory.
  for (int round = 0; round < 2; ++round) {
    HandedOut out = TakeArray(variant);
    ASSERT_EQ(out.rv, NS_OK);
    ASSERT_EQ(out.type, DT::VTYPE_CHAR_STR);
    ASSERT_EQ(out.count, 3u);
    char** strings = static_cast<char**>(out.ptr);
    EXPECT_NE(strings[0], narrow[0]);
    EXPECT_STREQ(strings[0], "alpha");
    EXPECT_EQ(strings[1], nullptr);
    EXPECT_STREQ(strings[2], "gamma");
    FreeHandedOutArray(out.type, out.count, out.ptr);
  }

  // Reusing the variant also makes it drop the narrow strings it held, so replacing one array with
  // another of a different element type is covered.
  ASSERT_EQ(variant->SetAsArray(DT::VTYPE_WCHAR_STR, nullptr, 2, wide), NS_OK);
  HandedOut out = TakeArray(variant);
  ASSERT_EQ(out.rv, NS_OK);
  char16_t** wideOut = static_cast<char16_t**>(out.ptr);
  EXPECT_EQ(Escape16(wideOut[0], 3), "\\u{00e9}t\\u{00e9}");
  // Reading the first unit works only if the empty string came back as an allocated terminator,
  // unlike the null element in the narrow array.
  EXPECT_EQ(wideOut[1][0], 0);
  FreeHandedOutArray(out.type, out.count, out.ptr);

  ASSERT_EQ(variant->SetAsArray(DT::VTYPE_ID, nullptr, 3, ids), NS_OK);
  out = TakeArray(variant);
  ASSERT_EQ(out.rv, NS_OK);
  nsID** idOut = static_cast<nsID**>(out.ptr);
  // The originals are locals on the stack, so handing back the same address would make the later
  // NS_Free release memory that was never allocated.
  EXPECT_NE(idOut[0], &first);
  EXPECT_TRUE(idOut[0]->Equals(first));
  EXPECT_EQ(idOut[1], nullptr);
  EXPECT_TRUE(idOut[2]->Equals(second));
  FreeHandedOutArray(out.type, out.count, out.ptr);
}

// Follows the count of a: 1 for the test, 2 once the variant stores it, 3 while the caller holds
// an array, 2 after that is freed, 3 with a second variant, and 1 when both variants have let go.
TEST(VariantArray, InterfaceElementsCarryOneReferencePerHolder) {
  RefPtr<nsTestCounted> a = new nsTestCounted();
  RefPtr<nsTestCounted> b = new nsTestCounted();
  nsISupports* elements[] = {a.get(), nullptr, b.get()};
  const nsIID& iid = NS_GET_IID(nsISupports);

  RefPtr<nsVariant> variant = new nsVariant();
  ASSERT_EQ(variant->SetAsArray(DT::VTYPE_INTERFACE_IS, &iid, 3, elements), NS_OK);
  EXPECT_EQ(a->Count(), 2u) << "the variant took its own reference";

  HandedOut out = TakeArray(variant);
  ASSERT_EQ(out.rv, NS_OK);
  EXPECT_EQ(out.type, DT::VTYPE_INTERFACE_IS);
  EXPECT_TRUE(out.iid.Equals(iid));
  nsISupports** taken = static_cast<nsISupports**>(out.ptr);
  EXPECT_EQ(taken[0], a.get());
  EXPECT_EQ(taken[1], nullptr);
  EXPECT_EQ(a->Count(), 3u) << "the caller's copy holds a reference too";
  FreeHandedOutArray(out.type, out.count, out.ptr);
  EXPECT_EQ(a->Count(), 2u);

  RefPtr<nsVariant> copy = new nsVariant();
  ASSERT_EQ(copy->SetFromVariant(variant), NS_OK);
  // The three holders of b are the test, the first variant and its copy, so SetFromVariant adds
  // references of its own.
  EXPECT_EQ(b->Count(), 3u);
  // One variant is emptied and the other destroyed, which covers both ways of releasing elements.
  ASSERT_EQ(variant->SetAsEmpty(), NS_OK);
  copy = nullptr;
  EXPECT_EQ(a->Count(), 1u) << "replacing and destroying the variants released every element";
  EXPECT_EQ(b->Count(), 1u);

  // Element type 18 reports the nsISupports IID whatever was passed.
  nsIID other = NS_GET_IID(nsIVariant);
  ASSERT_EQ(variant->SetAsArray(DT::VTYPE_INTERFACE, &other, 1, elements), NS_OK);
  out = TakeArray(variant);
  ASSERT_EQ(out.rv, NS_OK);
  EXPECT_TRUE(out.iid.Equals(NS_GET_IID(nsISupports)));
  FreeHandedOutArray(out.type, out.count, out.ptr);
}

// An array of no elements keeps its element type and can be taken, whereas a variant set by
// SetAsEmptyArray is refused by GetAsArray. The null buffer is accepted here because the count is
// 0; with a count of 2, BadArraysAreRefusedAndTheOldValueStays expects an error.
TEST(VariantArray, ZeroElementsIsAnArrayNotTheEmptyArray) {
  RefPtr<nsVariant> variant = new nsVariant();
  ASSERT_EQ(variant->SetAsArray(DT::VTYPE_UINT8, nullptr, 0, nullptr), NS_OK);
  HandedOut out = TakeArray(variant);
  ASSERT_EQ(out.rv, NS_OK);
  EXPECT_EQ(out.type, DT::VTYPE_UINT8);
  EXPECT_EQ(out.count, 0u);
  FreeHandedOutArray(out.type, out.count, out.ptr);
}

TEST(VariantArray, BadArraysAreRefusedAndTheOldValueStays) {
  // One null slot backs the rows that pass a buffer. The huge count must be refused before any
  // element is read, since reading would run past this slot.
  nsISupports* dummy[1] = {nullptr};
  const nsIID& iid = NS_GET_IID(nsISupports);
  // One refused call and the error it must give. For the huge count, 0x40000000 pointers of 8
  // bytes would be 8 GiB, and with 4-byte pointers the size is 2^32, which wraps to 0 in 32 bits.
  struct Case {
    const char* what;
    uint16_t type;
    const nsIID* iid;
    uint32_t count;
    const void* ptr;
    nsresult rv;
  } kCases[] = {
      {"string element type", DT::VTYPE_ASTRING, nullptr, 1, dummy, NS_ERROR_ILLEGAL_VALUE},
      {"array of arrays", DT::VTYPE_ARRAY, nullptr, 1, dummy, NS_ERROR_ILLEGAL_VALUE},
      {"array of empty arrays", DT::VTYPE_EMPTY_ARRAY, nullptr, 1, dummy, NS_ERROR_ILLEGAL_VALUE},
      {"unknown element type", 77, nullptr, 1, dummy, NS_ERROR_ILLEGAL_VALUE},
      {"interface_is without IID", DT::VTYPE_INTERFACE_IS, nullptr, 1, dummy, NS_ERROR_NULL_POINTER},
      {"elements without a buffer", DT::VTYPE_INT32, nullptr, 2, nullptr, NS_ERROR_NULL_POINTER},
      // A count no caller can mean must not become an allocation.
      {"huge count", DT::VTYPE_INTERFACE, &iid, 0x40000000u, dummy, NS_ERROR_OUT_OF_MEMORY},
  };
  RefPtr<nsVariant> variant = new nsVariant();
  for (const Case& c : kCases) {
    // Each row starts from a known 5, so the read afterwards shows that the refused call did not
    // clear or replace the value before failing.
    ASSERT_EQ(variant->SetAsInt32(5), NS_OK);
    EXPECT_EQ(variant->SetAsArray(c.type, c.iid, c.count, c.ptr), c.rv) << c.what;
    int32_t value = 0;
    EXPECT_EQ(variant->GetAsInt32(&value), NS_OK) << c.what;
    EXPECT_EQ(value, 5) << c.what;
  }
}

TEST(VariantArray, OnlyArraysHandOutArrays) {
  RefPtr<nsVariant> variant = new nsVariant();
  // Values that might be mistaken for arrays: a plain number, the empty array, text that looks
  // like a list, and a null interface.
  std::vector<std::function<nsresult()>> setters = {
      [&] { return variant->SetAsInt32(1); },
      [&] { return variant->SetAsEmptyArray(); },
      [&] { return variant->SetAsAString(NS_LITERAL_STRING("1,2")); },
      [&] { return variant->SetAsISupports(nullptr); },
  };
  for (auto& set : setters) {
    ASSERT_EQ(set(), NS_OK);
    HandedOut out;
    // The 42s are markers: a refused call must leave the type and count as the caller had them.
    out.type = 42;
    out.count = 42;
    EXPECT_EQ(variant->GetAsArray(&out.type, &out.iid, &out.count, &out.ptr),
              NS_ERROR_CANNOT_CONVERT_DATA);
    EXPECT_EQ(out.type, 42);
    EXPECT_EQ(out.count, 42u);
    EXPECT_EQ(out.ptr, nullptr);
  }
}

TEST(VariantArray, SetFromVariantOwnsItsCopy) {
  const char* narrow[] = {"one", "two"};
  RefPtr<nsVariant> source = new nsVariant();
  ASSERT_EQ(source->SetAsArray(DT::VTYPE_CHAR_STR, nullptr, 2, narrow), NS_OK);
  RefPtr<nsVariant> copy = new nsVariant();
  ASSERT_EQ(copy->SetFromVariant(source), NS_OK);
  // Dropping the source before reading means that the copy cannot be leaning on the source's
  // strings.
  source = nullptr;
  HandedOut out = TakeArray(copy);
  ASSERT_EQ(out.rv, NS_OK);
  ASSERT_EQ(out.count, 2u);
  EXPECT_STREQ(static_cast<char**>(out.ptr)[1], "two");
  FreeHandedOutArray(out.type, out.count, out.ptr);

  // Copying a variant onto itself keeps the value.
  ASSERT_EQ(copy->SetFromVariant(copy), NS_OK);
  // Releasing the old array before reading the source would leave nothing to copy when both are
  // the same variant; two elements show that it survived.
  out = TakeArray(copy);
  ASSERT_EQ(out.rv, NS_OK);
  EXPECT_EQ(out.count, 2u);
  FreeHandedOutArray(out.type, out.count, out.ptr);
  EXPECT_EQ(copy->SetFromVariant(nullptr), NS_ERROR_NULL_POINTER);
}

TEST(VariantInterface, InterfacesAreQueriedAndTheirIIDAllocated) {
  RefPtr<nsHashPropertyBag> bag = new nsHashPropertyBag();
  nsIPropertyBag2* asBag2 = bag;
  // The cast picks one interface as the starting point, and the query for nsISupports then gives
  // the object's identity pointer, which is the same whichever interface is asked.
  nsCOMPtr<nsISupports> identity = do_QueryInterface(static_cast<nsIPropertyBag2*>(bag));
  // If the two pointers were equal, the checks below could not tell the stored interface from the
  // identity.
  ASSERT_NE(static_cast<void*>(asBag2), static_cast<void*>(identity.get()))
      << "the fixture needs an interface pointer that differs from the identity";

  RefPtr<nsVariant> variant = new nsVariant();
  ASSERT_EQ(variant->SetAsInterface(NS_GET_IID(nsIPropertyBag2), asBag2), NS_OK);
  uint16_t type = 0;
  ASSERT_EQ(variant->GetDataType(&type), NS_OK);
  EXPECT_EQ(type, DT::VTYPE_INTERFACE_IS);

  nsIID* iid = nullptr;
  void* pointer = nullptr;
  ASSERT_EQ(variant->GetAsInterface(&iid, &pointer), NS_OK);
  ASSERT_NE(iid, nullptr);
  EXPECT_TRUE(iid->Equals(NS_GET_IID(nsIPropertyBag2)));
  EXPECT_EQ(pointer, static_cast<void*>(asBag2));
  // The caller owns both results: the IID is an allocation to free, and the pointer carries a
  // reference to release.
  NS_Free(iid);
  static_cast<nsISupports*>(pointer)->Release();

  nsCOMPtr<nsISupports> held;
  ASSERT_EQ(variant->GetAsISupports(getter_AddRefs(held)), NS_OK);
  EXPECT_EQ(held.get(), identity.get()) << "GetAsISupports answers the identity pointer";

  // Storing through SetAsISupports records the nsISupports IID in place of the nsIPropertyBag2 one
  // set earlier.
  ASSERT_EQ(variant->SetAsISupports(identity), NS_OK);
  ASSERT_EQ(variant->GetAsInterface(&iid, &pointer), NS_OK);
  EXPECT_TRUE(iid->Equals(NS_GET_IID(nsISupports)));
  NS_Free(iid);
  static_cast<nsISupports*>(pointer)->Release();

  ASSERT_EQ(variant->SetAsISupports(nullptr), NS_OK);
  // A null interface is a successful answer with an IID still allocated, so the IID is freed but
  // there is no reference to release.
  ASSERT_EQ(variant->GetAsInterface(&iid, &pointer), NS_OK);
  EXPECT_EQ(pointer, nullptr);
  NS_Free(iid);
  held = identity;
  ASSERT_EQ(variant->GetAsISupports(getter_AddRefs(held)), NS_OK);
  EXPECT_EQ(held.get(), nullptr);
}

TEST(VariantInterface, AnInterfaceThatDoesNotAnswerItsIIDFailsCleanly) {
  RefPtr<nsTestCounted> object = new nsTestCounted();
  RefPtr<nsVariant> variant = new nsVariant();
  // Setting succeeds although the object does not answer this IID; the mismatch shows only when
  // GetAsInterface queries it.
  ASSERT_EQ(variant->SetAsInterface(NS_GET_IID(nsIVariant), object.get()), NS_OK);
  nsIID* iid = nullptr;
  void* pointer = nullptr;
  EXPECT_EQ(variant->GetAsInterface(&iid, &pointer), NS_NOINTERFACE);
  // On failure neither output is set, so the caller has nothing to free or release.
  EXPECT_EQ(iid, nullptr);
  EXPECT_EQ(pointer, nullptr);
  variant = nullptr;
  // With the variant gone only the test's reference is left, so the failed query leaked none.
  EXPECT_EQ(object->Count(), 1u);
}

TEST(VariantWritable, ReadOnlyVariantsRefuseEverySetter) {
  RefPtr<nsVariant> variant = new nsVariant();
  ASSERT_EQ(variant->SetAsUint16(7), NS_OK);
  // This comes after the value is set, because from here on the setters are refused.
  ASSERT_EQ(variant->SetWritable(false), NS_OK);
  bool writable = true;
  ASSERT_EQ(variant->GetWritable(&writable), NS_OK);
  EXPECT_FALSE(writable);

  const int32_t numbers[] = {1};
  const nsID id{};
  RefPtr<nsVariant> other = new nsVariant();
  RefPtr<nsTestCounted> object = new nsTestCounted();
  nsISupports* elements[] = {object.get()};
  // The table is written by hand, so a setter added to the variant needs a row here to be covered.
  // The index in a failure message is the position in this list.
  std::vector<std::function<nsresult()>> setters = {
      [&] { return variant->SetAsInt8(1); },    [&] { return variant->SetAsInt16(1); },
      [&] { return variant->SetAsInt32(1); },   [&] { return variant->SetAsInt64(1); },
      [&] { return variant->SetAsUint8(1); },   [&] { return variant->SetAsUint16(1); },
      [&] { return variant->SetAsUint32(1); },  [&] { return variant->SetAsUint64(1); },
      [&] { return variant->SetAsFloat(1); },   [&] { return variant->SetAsDouble(1); },
      [&] { return variant->SetAsBool(true); }, [&] { return variant->SetAsChar('a'); },
      [&] { return variant->SetAsWChar(u'a'); }, [&] { return variant->SetAsID(id); },
      [&] { return variant->SetAsAString(NS_LITERAL_STRING("a")); },
      [&] { return variant->SetAsDOMString(NS_LITERAL_STRING("a")); },
      [&] { return variant->SetAsACString(NS_LITERAL_CSTRING("a")); },
      [&] { return variant->SetAsAUTF8String(NS_LITERAL_CSTRING("a")); },
      [&] { return variant->SetAsString("a"); }, [&] { return variant->SetAsWString(u"a"); },
      [&] { return variant->SetAsStringWithSize(1, "a"); },
      [&] { return variant->SetAsWStringWithSize(1, u"a"); },
      [&] { return variant->SetAsISupports(object.get()); },
      [&] { return variant->SetAsInterface(NS_GET_IID(nsISupports), object.get()); },
      [&] { return variant->SetAsArray(DT::VTYPE_INT32, nullptr, 1, numbers); },
      [&] { return variant->SetAsArray(DT::VTYPE_INTERFACE, nullptr, 1, elements); },
      [&] { return variant->SetAsVoid(); },     [&] { return variant->SetAsEmpty(); },
      [&] { return variant->SetAsEmptyArray(); }, [&] { return variant->SetFromVariant(other); },
  };
  for (size_t i = 0; i < setters.size(); ++i) {
    EXPECT_EQ(setters[i](), NS_ERROR_OBJECT_IS_IMMUTABLE) << "setter " << i;
    uint16_t type = 0;
    ASSERT_EQ(variant->GetDataType(&type), NS_OK);
    // The type check cannot notice the SetAsUint16(1) row, which would leave the same type; the
    // final read of 7 covers that one.
    EXPECT_EQ(type, DT::VTYPE_UINT16) << "setter " << i;
  }
  EXPECT_EQ(object->Count(), 1u) << "no refused setter kept a reference";
  EXPECT_EQ(variant->SetWritable(true), NS_ERROR_OBJECT_IS_IMMUTABLE) << "read-only stays read-only";
  uint32_t value = 0;
  // Reading still works on a read-only variant, including the conversion from 16 to 32 bits.
  ASSERT_EQ(variant->GetAsUint32(&value), NS_OK);
  EXPECT_EQ(value, 7u);
}

}  // namespace

namespace {

// Variants made in one block with their text or elements (as a parser makes them) read like any
// other, and take every setter: the block's own storage is left, never freed on its own.
TEST(VariantBlock, TextAndElementsInTheVariantsOwnBlock) {
  // The 7 bytes are three letters, two bytes for the accented letter, the NUL and the x. The
  // length must be passed because the NUL would otherwise end the text.
  RefPtr<nsVariant> text = nsVariant::MakeUTF8String("caf\xc3\xa9\0x", 7);
  uint16_t type = 0;
  ASSERT_EQ(text->GetDataType(&type), NS_OK);
  EXPECT_EQ(type, DT::VTYPE_UTF8STRING);
  nsCString utf8;
  ASSERT_EQ(text->GetAsAUTF8String(utf8), NS_OK);
  EXPECT_EQ(std::string(utf8.View()), std::string("caf\xc3\xa9\0x", 7)) << "a NUL inside the text is kept";
  nsString wide;
  ASSERT_EQ(text->GetAsAString(wide), NS_OK);
  // Seven UTF-8 bytes become six UTF-16 units, since the two-byte letter turns into one unit and
  // the NUL counts as a unit.
  EXPECT_EQ(wide.Length(), 6u);
  // These 34 bytes cannot fit where 7 were, so the new text has to live outside the block.
  ASSERT_EQ(text->SetAsAUTF8String(NS_LITERAL_CSTRING("longer than the block had room for")), NS_OK);
  ASSERT_EQ(text->GetAsAUTF8String(utf8), NS_OK);
  EXPECT_EQ(std::string(utf8.View()), "longer than the block had room for");

  RefPtr<nsVariant> one = new nsVariant();
  one->SetAsInt32(1);
  RefPtr<nsVariant> two = new nsVariant();
  two->SetAsInt32(2);
  nsIVariant* elements[] = {one.get(), two.get()};
  // MakeVariantArray takes over the references in the array instead of adding its own. Without
  // these two calls, releasing the elements would use up the references held by one and two.
  NS_ADDREF(elements[0]);
  NS_ADDREF(elements[1]);
  RefPtr<nsVariant> array = nsVariant::MakeVariantArray(elements, 2);
  HandedOut out = TakeArray(array);
  ASSERT_EQ(out.rv, NS_OK);
  EXPECT_EQ(out.type, DT::VTYPE_INTERFACE_IS);
  EXPECT_TRUE(out.iid.Equals(NS_GET_IID(nsIVariant)));
  ASSERT_EQ(out.count, 2u);
  // The cast goes through nsIVariant because that is the interface stored, and the addresses are
  // compared as that interface's nsISupports.
  EXPECT_EQ(static_cast<nsISupports**>(out.ptr)[1], static_cast<nsISupports*>(static_cast<nsIVariant*>(two.get())));
  FreeHandedOutArray(out.type, out.count, out.ptr);
  // Replacing the array drops the elements' references and keeps the block.
  ASSERT_EQ(array->SetAsBool(true), NS_OK);
  // An AddRef and Release pair reads the count without changing it, as Release returns what is
  // left. For two it went 2 with the array, 3 while taken, 2 after freeing, and 1 once the array
  // was replaced.
  nsIVariant* raw = two.get();
  raw->AddRef();
  EXPECT_EQ(raw->Release(), 1u) << "the array let go of its element";
  // The copy is an ordinary variant reached through its writable interface, which shows that a
  // value can move out of a variant that began in its own block.
  nsCOMPtr<nsIWritableVariant> copy = new nsVariant();
  ASSERT_EQ(copy->SetFromVariant(text), NS_OK);
  ASSERT_EQ(copy->GetAsAUTF8String(utf8), NS_OK);
  EXPECT_EQ(std::string(utf8.View()), "longer than the block had room for");
}

}  // namespace
