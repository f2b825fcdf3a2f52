// Slide records read from crafted bytes: the record model, the typed records, the edit chain,
// and the Current User stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HSLFTestSupport.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsHSLFCurrentUserAtom.h"
#include "nsHSLFRecord.h"
#include "nsIByteArrayOutputStream.h"
#include "nsIHSLFRecords.h"
#include "nsQOZCID.h"

using namespace hslftest;

namespace {

// One row of the table. For a row whose mResult is a failure, mChildTypes is not compared, because
// the loop moves on as soon as it has checked that there is no record.
struct ModelCase {
  const char* mName;
  std::string mBytes;
  nsresult mResult;
  std::vector<int32_t> mChildTypes;  // of the container at offset 0
};

TEST(HSLFRecordModel, ChildSearchBoundsAndLengths) {
  const std::string atom = Rec(0x0000, 0x0FBA, "abcd");
  // Two kinds of shortage differ here. Bytes left over that cannot hold an 8-byte header end the
  // search without an error, but a stated length that runs too far fails the build. In the last
  // row the full container is 8 + 10 = 18 bytes; cut to 12, it lacks 6 of the bytes its own header
  // counts.
  const ModelCase cases[] = {
      {"children in order", Container(4080, atom + Rec(0, 4001, "xy")), NS_OK, {0x0FBA, 4001}},
      // A length with the top bit set is an empty body: the search goes on after its header.
      {"length 0xFFFFFFFF counts as 8", Container(4080, Rec(0, 4002, "", 0xFFFFFFFF) + atom), NS_OK, {4002, 0x0FBA}},
      {"body under 8 bytes", Container(4080, "1234567"), NS_OK, {}},
      {"header cut at the end", Container(4080, atom + "\x0F\x00\xF0\x0F"), NS_OK, {0x0FBA}},
      {"child past its parent", Container(4080, Rec(0, 4003, "abcd", 40)), NS_ERROR_FAILURE, {}},
      {"child past the data", Container(4080, Rec(0, 4003, "ab", 2)).substr(0, 12) , NS_ERROR_FAILURE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    nsresult rv = NS_OK;
    nsCOMPtr<nsIHSLFRecord> record = Build(c.mBytes, &rv);
    ASSERT_EQ(rv, c.mResult);
    if (NS_FAILED(rv)) {
      // A failing build must hand back a null record along with the error code, so a caller cannot
      // go on with a half-read tree.
      EXPECT_FALSE(record);
      continue;
    }
    auto children = [&] {
      // The pointer starts at a value that is neither null nor a real array, so a getter that
      // forgets to write its result cannot pass for one that found no children.
      nsHSLFRecordArray* array = reinterpret_cast<nsHSLFRecordArray*>(1);
      EXPECT_EQ(record->GetChildRecords(&array), NS_OK);
      return Take(array);
    }();
    // The sizes are asserted before the loop because the loop uses the same index for both lists;
    // with unequal counts it would read past the shorter one.
    ASSERT_EQ(children.size(), c.mChildTypes.size());
    for (size_t i = 0; i < children.size(); ++i) {
      int32_t type = 0;
      children[i]->GetRecordType(&type);
      EXPECT_EQ(type, c.mChildTypes[i]);
    }
  }
}

TEST(HSLFRecordModel, UnknownTypesRoundTripAndContainersPatchTheirLengths) {
  // A record of a type the factory does not list is kept whole and written byte for byte.
  const std::string plain = Rec(0x0010, 0x0FBA, std::string("\0\1\2\3", 4));
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHSLFRecord> record = Build(plain, &rv);
  ASSERT_EQ(rv, NS_OK);
  // Starts at the opposite of the expected answer, so the check also shows that the getter wrote
  // its result.
  bool isAtom = true;
  record->GetIsAtom(&isAtom);
  EXPECT_FALSE(isAtom);
  EXPECT_EQ(Written(record), plain);

  // Whole-record bytes whose header disagrees with their length are refused: written as they
  // stand, they would shift every later record.
  EXPECT_EQ(record->SetRawData(nsDependentCSubstring(Rec(0, 0x0FBA, "abcdef", 4).data(), 14)), NS_ERROR_INVALID_ARG);
  // Three bytes cannot hold even the 8-byte header. The attempt before this has 8 + 6 = 14 bytes,
  // but its header counts a body of 4, which makes 12.
  EXPECT_EQ(record->SetRawData(nsDependentCSubstring("abc", 3)), NS_ERROR_INVALID_ARG);
  // Both refused calls must leave the earlier bytes in place, so a failed SetRawData needs no
  // undoing by the caller.
  EXPECT_EQ(Written(record), plain);

  // A nested child made longer: both container lengths follow it, inner first; options kept.
  const std::string inner = Container(4080, Rec(0, 4000, "ab"), 1);
  // The lengths to follow: the innermost record takes 10 bytes, so the inner container has a body
  // of 10 and takes 18, and the outer body is 10 + 18 = 28.
  const std::string outer = Container(1000, Rec(0, 0x0FBA, "zz") + inner);
  nsCOMPtr<nsIHSLFRecord> document = Build(outer, &rv);
  ASSERT_EQ(rv, NS_OK);
  auto children = Take([&] {
    nsHSLFRecordArray* a = nullptr;
    document->GetChildRecords(&a);
    return a;
  }());
  ASSERT_EQ(children.size(), 2u);
  // children[1] is the inner container, since the "zz" record stands before it. Its one child is
  // the record to be replaced.
  auto grandchildren = Take([&] {
    nsHSLFRecordArray* a = nullptr;
    children[1]->GetChildRecords(&a);
    return a;
  }());
  ASSERT_EQ(grandchildren.size(), 1u);
  const std::string longer = Rec(0, 4000, "abcdefgh");
  // For a record of this kind SetRawData takes the whole record, header included. The document
  // atom further down takes only a body and gets its header made for it. The array holds the same
  // objects as the tree, so the change shows when the document is written.
  ASSERT_EQ(grandchildren[0]->SetRawData(nsDependentCSubstring(longer.data(), uint32_t(longer.size()))), NS_OK);
  // Eight characters stand where two stood: the inner length goes from 10 to 16 and the outer one
  // from 28 to 34. The third argument of Container must survive in the inner header.
  EXPECT_EQ(Written(document), Container(1000, Rec(0, 0x0FBA, "zz") + Container(4080, longer, 1)));

  // Any output stream will do: the container needs no seeking.
  nsCOMPtr<nsIByteArrayOutputStream> bytes = do_CreateInstance(NS_BYTEARRAYOUTPUTSTREAM_CONTRACTID);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(document->WriteOut(bytes), NS_OK);
  uint64_t length = 0;
  bytes->GetLength(&length);
  std::string copied(size_t(length), '\0');
  // CopyBytes takes the address of a pointer. Here it points into the string, which already has
  // the length the stream reported, so the copy lands there and can be compared directly.
  uint8_t* buffer = reinterpret_cast<uint8_t*>(copied.data());
  bytes->CopyBytes(&buffer);
  EXPECT_EQ(copied, Written(document));
}

TEST(HSLFRecordModel, FindChildOfTypeAndChildRecordsOfAtoms) {
  nsresult rv = NS_OK;
  // Two children share type 4000 and differ only in their text, so the bytes of the result tell
  // which of them the search returned: the first.
  nsCOMPtr<nsIHSLFRecord> list = Build(Container(4080, Rec(0, 4000, "first") + Rec(0, 4000, "second")), &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsIHSLFRecordContainer> container = do_QueryInterface(list);
  ASSERT_TRUE(container);
  nsCOMPtr<nsIHSLFRecord> found;
  ASSERT_EQ(container->FindChildOfType(4000, getter_AddRefs(found)), NS_OK);
  EXPECT_EQ(Written(found), Rec(0, 4000, "first"));
  // A type that is not there is no error: the result is NS_OK with a null record. Callers
  // therefore have to test the pointer as well as the result code.
  ASSERT_EQ(container->FindChildOfType(4001, getter_AddRefs(found)), NS_OK);
  EXPECT_FALSE(found);

  // A typed atom and a container without children answer alike: NS_OK and a null array, not an
  // empty one. Code that walks children must check for null first.
  for (const std::string& bytes : {Rec(0, 1007, std::string(24, '\0')), Container(4080, "")}) {
    nsCOMPtr<nsIHSLFRecord> record = Build(bytes, &rv);
    ASSERT_EQ(rv, NS_OK);
    nsHSLFRecordArray* array = reinterpret_cast<nsHSLFRecordArray*>(1);
    EXPECT_EQ(record->GetChildRecords(&array), NS_OK);
    EXPECT_EQ(array, nullptr);
  }
}

TEST(HSLFRecordModel, NestingAndACorruptFirstRecordFail) {
  // Builds from the inside out. The innermost record takes 9 bytes and each level adds an 8-byte
  // header, so 200 levels make only 1609 bytes: the refusal below comes from the depth, not from
  // the size. The accepted depth ends somewhere from 60 up to 199.
  auto nested = [](int aLevels) {
    std::string bytes = Rec(0, 4000, "x");
    for (int i = 0; i < aLevels; ++i) bytes = Container(4080, bytes);
    return bytes;
  };
  nsresult rv = NS_OK;
  EXPECT_TRUE(Build(nested(60), &rv));
  EXPECT_EQ(rv, NS_OK);
  EXPECT_FALSE(Build(nested(200), &rv));
  EXPECT_EQ(rv, NS_ERROR_FAILURE);

  // Type 0 with length 0xFFFF at the very first byte of the data.
  nsHSLFRecordArray records;
  // The record is complete, 8 + 65535 bytes with a length that matches, so no bounds check can
  // explain the failure; the type and length at offset 0 do.
  const std::string corrupt = Rec(0, 0, std::string(0xFFFF, '\0'));
  EXPECT_EQ(nsHSLFRecord::findChildRecords(reinterpret_cast<const uint8_t*>(corrupt.data()), uint32_t(corrupt.size()),
                                           0, int32_t(corrupt.size()), &records),
            NS_ERROR_FAILURE);
  EXPECT_TRUE(records.empty());
  // A null output array is reported as a bad argument, which keeps a caller's mistake apart from
  // the failure that corrupt data gives.
  EXPECT_EQ(nsHSLFRecord::findChildRecords(reinterpret_cast<const uint8_t*>(corrupt.data()), 8, 0, 8, nullptr),
            NS_ERROR_INVALID_ARG);
}

// ---- Typed records ----------------------------------------------------------------------------

TEST(HSLFTypedRecords, DocumentAtomReadsAndPatchesItsBody) {
  // Eight 32-bit values, two 16-bit ones and four single bytes make a body of 40. The slide size
  // type 4 is thus read from byte 34, after 32 bytes of wide values and one 16-bit value.
  std::string body = U32(5760) + U32(4320) + U32(1) + U32(2) + U32(2) + U32(3) + U32(7) + U32(8) + U16(1) + U16(4) +
                     std::string{1, 0, 0, 1};
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHSLFRecord> record = Build(Rec(0x0001, 1001, body), &rv);
  nsCOMPtr<nsIHSLFDocumentAtom> atom = do_QueryInterface(record);
  // This also stands in for a check of rv: a failed build gives a null record, and querying null
  // gives null.
  ASSERT_TRUE(atom);
  int32_t value = 0;
  atom->GetServerZoomNumer(&value);
  EXPECT_EQ(value, 2);
  atom->GetServerZoomDenom(&value);
  EXPECT_EQ(value, 3);
  int16_t type = 0;
  atom->GetSlideSizeType(&type);
  EXPECT_EQ(type, 4);
  uint8_t flag = 0;
  atom->GetShowComments(&flag);
  EXPECT_EQ(flag, 1);
  // A set value reaches what the atom writes.
  ASSERT_EQ(atom->SetSlideSizeX(7200), NS_OK);
  // The horizontal size is the first four bytes of the body. The rest of the body and the options
  // value 0x0001 must come out as they were read.
  EXPECT_EQ(Written(record), Rec(0x0001, 1001, U32(7200) + body.substr(4)));

  // A short atom reads zeros for what it lacks and keeps its length.
  nsCOMPtr<nsIHSLFRecord> shortRecord = Build(Rec(0x0001, 1001, U32(640)), &rv);
  nsCOMPtr<nsIHSLFDocumentAtom> shortAtom = do_QueryInterface(shortRecord);
  ASSERT_TRUE(shortAtom);
  shortAtom->GetSlideSizeX(&value);
  EXPECT_EQ(value, 640);
  shortAtom->GetSlideSizeY(&value);
  // The variable still held 640 from the getter before, so the 0 proves that the missing field was
  // written as zero and not just left alone.
  EXPECT_EQ(value, 0);
  // Although the getters answer for the whole set of fields, the atom writes back only the 4 body
  // bytes it was read with.
  EXPECT_EQ(Written(shortRecord), Rec(0x0001, 1001, U32(640)));
  // A new body is written with a header of its own length.
  ASSERT_EQ(shortRecord->SetRawData(nsDependentCSubstring("123456", 6)), NS_OK);
  // The stated length changes from 4 to 6, while the type and the options stay those of the record
  // first read.
  EXPECT_EQ(Written(shortRecord), Rec(0x0001, 1001, "123456"));
}

TEST(HSLFTypedRecords, TransitionAtomKeepsItsLengthAndWritesEverySetter) {
  // The fields take 4 + 4 + 2 + 2 bytes, the speed is the single byte at 12, and four more bytes
  // follow it. That is a body of 17, or 25 with the header.
  const std::string body = U32(1000) + U32(5) + U16(0x0102) + U16(0x0004) + std::string{2, 'a', 'b', 'c', 'd'};
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHSLFRecord> record = Build(Rec(0, 1017, body), &rv);
  nsCOMPtr<nsIHSLFSSSlideInfoAtom> atom = do_QueryInterface(record);
  ASSERT_TRUE(atom);
  EXPECT_EQ(Written(record), Rec(0, 1017, body));  // 25 bytes of body, not 16
  atom->SetSlideTime(2000);
  atom->SetSpeed(1);
  atom->SetSlideFlags(0x10);
  // Time, flags and speed change in place. The 5 and 0x0102 between them have no setter call here
  // and must stay, as must the four bytes after the speed.
  EXPECT_EQ(Written(record), Rec(0, 1017, U32(2000) + U32(5) + U16(0x0102) + U16(0x10) + std::string{1, 'a', 'b', 'c', 'd'}));
}

TEST(HSLFTypedRecords, FontEntityFields) {
  std::string name = std::string("A\0r\0i\0a\0l\0\0\0", 12);
  // The name field is 64 bytes wide. Its text ends at the first zero unit, and the filling of 'x'
  // behind it must not leak into the name. The four single-byte values start at byte 64.
  std::string body = name + std::string(64 - name.size(), 'x') + std::string{char(0xEE), 1, 2, 3};
  nsresult rv = NS_OK;
  // The index is the options value as a signed 16-bit number shifted right by 4: 0x0010 gives 1,
  // and 0x8000 is -32768, which gives -2048. A name without a zero unit reads as empty instead of
  // running on into the bytes behind it.
  struct {
    const char* mName;
    std::string mBytes;
    const char* mFontName;
    int16_t mIndex;
  } cases[] = {
      {"five units", Rec(0x0010, 4023, body), "Arial", 1},
      {"32 units, no zero", Rec(0x8000, 4023, std::string(64, 'A') + std::string(4, '\0')), "", -2048},
      {"short body, no zero", Rec(0x0000, 4023, std::string("A\0B\0", 4)), "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    nsCOMPtr<nsIHSLFFontEntityAtom> font = do_QueryInterface(Build(c.mBytes, &rv));
    ASSERT_TRUE(font);
    nsCString text;
    ASSERT_EQ(font->GetFontName(text), NS_OK);
    EXPECT_EQ(std::string(text.get()), c.mFontName);
    int16_t index = 0;
    font->GetFontIndex(&index);
    EXPECT_EQ(index, c.mIndex);
  }
  nsCOMPtr<nsIHSLFFontEntityAtom> font = do_QueryInterface(Build(Rec(0x0010, 4023, body), &rv));
  int16_t value = 0;
  font->GetCharSet(&value);
  // The byte 0xEE is widened with its sign: 238 - 256 = -18.
  EXPECT_EQ(value, -18);
  font->GetPitchAndFamily(&value);
  EXPECT_EQ(value, 3);
  // The font entity can be read but not changed: its setters say so with an error instead of
  // quietly dropping the value.
  EXPECT_EQ(font->SetCharSet(0), NS_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(font->SetFontName(NS_LITERAL_CSTRING("x")), NS_ERROR_NOT_IMPLEMENTED);
}

TEST(HSLFTypedRecords, ContainersKeepTheirChildren) {
  nsresult rv = NS_OK;
  // Its collection is empty, while the second environment below holds a 4023 record. That
  // difference is what lets the written bytes show which of the two the document kept.
  const std::string environment = Container(1010, Container(2005, ""));
  // The first child is no document atom; the second environment wins.
  nsCOMPtr<nsIHSLFRecord> second;
  nsCOMPtr<nsIHSLFDocument> document =
      do_QueryInterface(Build(Container(1000, environment + Container(1010, Container(2005, Rec(0, 4023, "")))), &rv));
  ASSERT_TRUE(document);
  nsCOMPtr<nsIHSLFDocumentAtom> atom;
  document->GetDocumentAtom(getter_AddRefs(atom));
  EXPECT_FALSE(atom);
  nsCOMPtr<nsIHSLFEnvironment> env;
  document->GetEnvironment(getter_AddRefs(env));
  ASSERT_TRUE(env);
  nsCOMPtr<nsIHSLFRecord> envRecord = do_QueryInterface(env);
  EXPECT_EQ(Written(envRecord), Container(1010, Container(2005, Rec(0, 4023, ""))));

  // An environment without a font collection still reads.
  nsCOMPtr<nsIHSLFEnvironment> bare = do_QueryInterface(Build(Container(1010, Rec(0, 4000, "")), &rv));
  ASSERT_TRUE(bare);
  nsCOMPtr<nsIHSLFFontCollection> fonts;
  bare->GetFontCollection(getter_AddRefs(fonts));
  // The missing collection comes back as null, so users of an environment must be ready for that.
  EXPECT_FALSE(fonts);

  // Kinds by interface: a slide is a sheet and position-dependent; notes keep their whole bytes.
  nsCOMPtr<nsIHSLFRecord> slide = Build(Container(1006, Rec(0, 1007, "a") + Rec(0, 1007, "b")), &rv);
  nsCOMPtr<nsIHSLFSheetContainer> sheet = do_QueryInterface(slide);
  nsCOMPtr<nsIHSLFPositionDependentRecord> positioned = do_QueryInterface(slide);
  EXPECT_TRUE(sheet && positioned);
  nsCOMPtr<nsIHSLFSlide> asSlide = do_QueryInterface(slide);
  nsCOMPtr<nsIHSLFSlideAtom> slideAtom;
  asSlide->GetSlideAtom(getter_AddRefs(slideAtom));
  nsCOMPtr<nsIHSLFRecord> slideAtomRecord = do_QueryInterface(slideAtom);
  // Of two children of type 1007 the slide keeps the later one, the same rule as for the two
  // environments above.
  EXPECT_EQ(Written(slideAtomRecord), Rec(0, 1007, "b"));
  const std::string notes = Container(1008, Rec(0, 1009, "n"));
  nsCOMPtr<nsIHSLFRecord> notesRecord = Build(notes, &rv);
  nsCString raw;
  notesRecord->GetRawData(raw);
  // The raw bytes of notes include the 8-byte header. The string is built with an explicit length
  // because the bytes contain zeros.
  EXPECT_EQ(std::string(raw.BeginReading(), raw.Length()), notes);
}

// ---- The edit chain ---------------------------------------------------------------------------

nsHSLFPersistOffsetTable TableOf(nsIHSLFPersistPtrHolder* aHolder) {
  // The table comes back on the heap and belongs to the caller, so it goes straight into a
  // unique_ptr. The function returns a copy, and an empty table if the pointer is null.
  nsHSLFPersistOffsetTable* table = nullptr;
  EXPECT_EQ(aHolder->GetPersistOffsetTable(&table), NS_OK);
  std::unique_ptr<nsHSLFPersistOffsetTable> owned(table);
  return owned ? *owned : nsHSLFPersistOffsetTable();
}

TEST(HSLFEditChain, PersistDirectoryTablesAndRemapping) {
  // Each group starts with a word that holds the count in its top 12 bits and the first identifier
  // in the lower 20, so (3 << 20) | 5 names identifiers 5, 6 and 7. In the last row 4000 offsets
  // are claimed, but only two whole ones fit before the odd "ab".
  struct {
    const char* mName;
    std::string mBody;
    nsHSLFPersistOffsetTable mTable;
  } cases[] = {
      {"count 3, base 5", U32((3u << 20) | 5) + U32(1000) + U32(2000) + U32(3000), {{5, 1000}, {6, 2000}, {7, 3000}}},
      {"later entry wins", U32((1u << 20) | 5) + U32(1000) + U32((1u << 20) | 5) + U32(0), {{5, 0}}},
      {"empty", "", {}},
      {"count past the body is cut", U32((4000u << 20) | 1) + U32(1000) + U32(2000) + "ab", {{1, 1000}, {2, 2000}}},
  };
  nsresult rv = NS_OK;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    nsCOMPtr<nsIHSLFRecord> record = Build(Rec(0, 6002, c.mBody), &rv);
    nsCOMPtr<nsIHSLFPersistPtrHolder> holder = do_QueryInterface(record);
    ASSERT_TRUE(holder);
    EXPECT_EQ(TableOf(holder), c.mTable);
    // The bytes go back as they came, even where the table used only part of them, such as the
    // trailing "ab" or an offset that a later group replaced.
    EXPECT_EQ(Written(record), Rec(0, 6002, c.mBody));
  }
  // Offsets the map knows move (to 0 as well: membership, not value, decides); others stay.
  const std::string body = U32((3u << 20) | 5) + U32(1000) + U32(2000) + U32(3000);
  nsCOMPtr<nsIHSLFRecord> record = Build(Rec(0, 6001, body), &rv);
  nsCOMPtr<nsIHSLFPositionDependentRecord> positioned = do_QueryInterface(record);
  ASSERT_TRUE(positioned);
  ASSERT_EQ(positioned->RemapRecordOffsets({{1000, 12}, {3000, 0}}), NS_OK);
  nsCOMPtr<nsIHSLFPersistPtrHolder> holder = do_QueryInterface(record);
  // 1000 and 3000 are keys of the map and move. 2000 is not, so it keeps its value. The user edit
  // below treats an unknown previous edit differently.
  EXPECT_EQ(TableOf(holder), (nsHSLFPersistOffsetTable{{5, 12}, {6, 2000}, {7, 0}}));
  EXPECT_EQ(Written(record), Rec(0, 6001, U32((3u << 20) | 5) + U32(12) + U32(2000) + U32(0)));
  nsCOMPtr<nsIHSLFRecordAtom> atom = do_QueryInterface(record);
  EXPECT_FALSE(atom);
  EXPECT_EQ(holder->Reserved(nullptr), NS_ERROR_NOT_IMPLEMENTED);
}

TEST(HSLFEditChain, UserEditFieldsRemappingAndLengths) {
  // By body offset the fields used below are: previous edit at 8, persist directory at 12,
  // identifier seed at 20, last view at 24. They end at byte 26, which with the 8-byte header
  // makes 34; a body cut to 25 gives only 33.
  const std::string fields = U32(256) + U32(0x03000000) + U32(0) + U32(1000) + U32(1) + U32(9) + U16(1);
  nsresult rv = NS_OK;
  // Under 34 bytes: the fixed fields are not all there.
  EXPECT_FALSE(Build(Rec(0, 4085, fields.substr(0, 25)), &rv));
  EXPECT_EQ(rv, NS_ERROR_FAILURE);

  // 38 bytes: the 4 bytes after the last view go back unchanged.
  nsCOMPtr<nsIHSLFRecord> record = Build(Rec(0, 4085, fields + "tail"), &rv);
  nsCOMPtr<nsIHSLFUserEditAtom> edit = do_QueryInterface(record);
  ASSERT_TRUE(edit);
  int32_t value = -1;
  edit->GetPersistIdSeed(&value);
  EXPECT_EQ(value, 9);
  nsCOMPtr<nsIHSLFPositionDependentRecord> positioned = do_QueryInterface(record);
  // A previous edit of 0 stays 0 whatever the map holds for 0; the directory moves.
  ASSERT_EQ(positioned->RemapRecordOffsets({{0, 77}, {1000, 40}}), NS_OK);
  edit->GetOffsetLastEdit(&value);
  EXPECT_EQ(value, 0);
  edit->GetOffsetPersistDirectory(&value);
  EXPECT_EQ(value, 40);
  edit->SetLastView(3);
  EXPECT_EQ(Written(record),
            Rec(0, 4085, U32(256) + U32(0x03000000) + U32(0) + U32(40) + U32(1) + U32(9) + U16(3) + "tail"));
  // An offset the map does not know becomes 0.
  edit->SetOffsetLastEdit(500);
  // The directory stands at 40 by now and is mapped to itself. The previous edit of 500 has no
  // entry, and keeping it would leave the chain pointing at an old position.
  positioned->RemapRecordOffsets({{40, 40}});
  edit->GetOffsetLastEdit(&value);
  EXPECT_EQ(value, 0);
}

// ---- Current User -----------------------------------------------------------------------------

struct CurrentUserCase {
  const char* mName;
  std::string mStream;
  // After a failed Init the getters still answer, with fixed defaults: edit offset 0, release
  // version 8 and a default user name. The failing rows check those too.
  nsresult mResult;
  int32_t mEditOffset;
  int32_t mReleaseVersion;
  std::string mUser;  // UTF-8
};

// Builds the fixed 28 bytes at the front of the stream. The edit offset lies at byte 16 and the
// name length at byte 20; a single-byte name or the release version starts at byte 28.
std::string Head(uint32_t aEditOffset, uint16_t aLength) {
  return U32(20) + U32(20) + U32(0) + U32(0xE391C05F) + U32(aEditOffset) + U16(aLength) + U16(0x03F4) +
         std::string{3, 0, 0, 0};
}

TEST(HSLFCurrentUser, StreamsOfEverySize) {
  const std::string utf16Name = std::string("J\0\xF6\0r\0g\0e\0n\0", 12);
  // The name length counts characters. With 6 of them the release version ends at 28 + 6 + 4 = 38,
  // and a UTF-16 copy needs 12 bytes more. The 50-byte stream has them, so that copy wins over
  // "ABCDEF"; the 40-byte stream has only 2, so the Latin-1 bytes are used.
  const CurrentUserCase cases[] = {
      {"28 bytes, no name", Head(77, 0), NS_OK, 77, 0, ""},
      {"32 bytes: release version", Head(77, 0) + U32(9), NS_OK, 77, 9, ""},
      {"40 bytes: Latin-1 name", Head(1, 6) + "J\xF6rgen" + U32(8) + "xx", NS_OK, 1, 8, "J\xC3\xB6rgen"},
      {"50 bytes: UTF-16 name", Head(1, 6) + "ABCDEF" + U32(8) + utf16Name, NS_OK, 1, 8, "J\xC3\xB6rgen"},
      {"name length 600: none", Head(2, 600) + U32(5), NS_OK, 2, 5, ""},
      {"older format", U32(6) + "abcdef", NS_ERROR_FAILURE, 0, 8, "Ondrix QOZ"},
      {"10 bytes, not the older format", U32(7) + "abcdef", NS_ERROR_FAILURE, 0, 8, "Ondrix QOZ"},
      {"3 bytes", "abc", NS_ERROR_FAILURE, 0, 8, "Ondrix QOZ"},
      {"encrypted", U32(20) + U32(20) + U32(0) + U32(0xF3D1C4DF) + U32(5) + std::string(12, '\0'), NS_ERROR_FAILURE,
       0, 8, "Ondrix QOZ"},
      {"0x20000 bytes", Head(3, 0) + std::string(0x20000 - 28, '\0'), NS_OK, 3, 0, ""},
      {"0x20001 bytes", Head(3, 0) + std::string(0x20001 - 28, '\0'), NS_ERROR_FAILURE, 0, 8, "Ondrix QOZ"},
  };
  qmtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    const std::string path = dir / "cu.ppt";
    // The document stream is empty, because this atom reads nothing but "Current User". The same
    // path is written anew for each row.
    ASSERT_TRUE(WritePresentation(path, "", c.mStream));
    nsresult rv = NS_OK;
    nsCOMPtr<nsIQOZFileSystem> fileSystem = qoztest::OpenFileSystem(path, false, &rv);
    ASSERT_EQ(rv, NS_OK);
    // A new atom for each row, so that values from an earlier stream cannot pass for the defaults
    // of a failed one.
    RefPtr<nsHSLFCurrentUserAtom> atom = new nsHSLFCurrentUserAtom();
    EXPECT_EQ(atom->Init(fileSystem), c.mResult);
    int32_t value = -1;
    atom->GetCurrentEditOffset(&value);
    EXPECT_EQ(value, c.mEditOffset);
    atom->GetReleaseVersion(&value);
    EXPECT_EQ(value, c.mReleaseVersion);
    nsString user;
    atom->GetLastEditUser(user);
    EXPECT_EQ(std::string(NS_ConvertUTF16toUTF8(user).get()), c.mUser);
  }
  RefPtr<nsHSLFCurrentUserAtom> atom = new nsHSLFCurrentUserAtom();
  EXPECT_EQ(atom->Init(nullptr), NS_ERROR_INVALID_ARG);
}

TEST(HSLFCurrentUser, WriteOutChangesOnlyTheEditOffset) {
  qmtest::TempDir dir;
  const std::string path = dir / "cu.ppt";
  const std::string stream = CurrentUserStream(77, "someone", true);
  ASSERT_TRUE(WritePresentation(path, "", stream));
  nsresult rv = NS_OK;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = qoztest::OpenFileSystem(path, true, &rv);
  ASSERT_EQ(rv, NS_OK);
  RefPtr<nsHSLFCurrentUserAtom> atom = new nsHSLFCurrentUserAtom();
  ASSERT_EQ(atom->Init(fileSystem), NS_OK);
  // Three values are set, but only the first may reach the stream. The user name and the release
  // version change in memory alone.
  atom->SetCurrentEditOffset(5000);
  atom->SetLastEditUser(NS_LITERAL_STRING("nobody"));
  atom->SetReleaseVersion(99);
  nsCOMPtr<nsIQOZDocumentOutputStream> out = qoztest::OutputStream(fileSystem, "Current User");
  ASSERT_EQ(atom->WriteOut(out), NS_OK);
  ASSERT_EQ(out->Flush(), NS_OK);
  nsCOMPtr<nsIQOZDocumentInputStream> in = qoztest::InputStream(fileSystem, "Current User");
  std::string expected = stream;
  // 5000 is 0x1388, stored low byte first at offset 16. The explicit length of 4 is needed because
  // the last two bytes are zeros.
  expected.replace(16, 4, std::string("\x88\x13\0\0", 4));
  EXPECT_EQ(qoztest::ReadToEnd(in, 64, &rv), expected);
}

}  // namespace
