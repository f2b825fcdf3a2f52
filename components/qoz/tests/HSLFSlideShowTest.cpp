// The slide show on LibreOffice's and Office's presentations and on crafted ones: reading the
// edit chain, writing back (checked by olefile and LibreOffice), failures and the fault injector.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CompoundStorage.h"
#include "CompoundStream.h"
#include "CompoundTestTools.h"
#include "HSLFTestSupport.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsFaultInjector.h"
#include "nsIHPSFPropertySet.h"
#include "nsIHSLFCurrentUserAtom.h"
#include "nsIHSLFRecords.h"
#include "nsQOZCID.h"

using namespace hslftest;

namespace {

// Works on a copy, so that tests can write to it and still compare with the untouched fixture. It
// uses EXPECT because the fatal ASSERT forms need a function that returns void.
std::string Copy(const qmtest::TempDir& aDir, const std::string& aFixture, const std::string& aName) {
  const std::string target = aDir / aName;
  EXPECT_TRUE(qoztest::CopyFile(qmtest::TestDataDir() + "/" + aFixture, target));
  return target;
}

// Returns the top-level records. The array starts as null and goes to Take even after an error, so
// a failed call gives an empty list; a caller who must tell that from an empty presentation passes
// aRv.
std::vector<nsCOMPtr<nsIHSLFRecord>> Records(nsIHSLFSlideShow* aShow, nsresult* aRv = nullptr) {
  nsHSLFRecordArray* array = nullptr;
  nsresult rv = aShow->GetRecords(&array);
  if (aRv) *aRv = rv;
  return Take(array);
}

std::vector<nsCOMPtr<nsIHSLFRecord>> Slides(nsIHSLFSlideShow* aShow) {
  nsHSLFRecordArray* array = nullptr;
  aShow->GetSlidesArray(&array);
  return Take(array);
}

// Gives -1 for a record that does not know its position, which no real offset can equal.
int32_t OffsetOf(nsIHSLFRecord* aRecord) {
  nsCOMPtr<nsIHSLFPositionDependentRecord> positioned = do_QueryInterface(aRecord);
  int32_t offset = -1;
  if (positioned) positioned->GetRecordOffset(&offset);
  return offset;
}

// The offset held in memory by the current user atom, not the one in the file. It gives -1 when
// there is no such atom.
int32_t EditOffset(nsIHSLFSlideShow* aShow) {
  nsCOMPtr<nsIHSLFCurrentUserAtom> user;
  aShow->GetCurrentUserAtom(getter_AddRefs(user));
  int32_t offset = -1;
  if (user) user->GetCurrentEditOffset(&offset);
  return offset;
}

std::string Raw(nsIHSLFRecord* aRecord) {
  nsCString raw;
  aRecord->GetRawData(raw);
  return std::string(raw.BeginReading(), raw.Length());
}

// Rewrites the record tree in [aPos, aEnd): the first text atom reading aOld becomes one reading
// aNew, and every container around it gets its new length.
std::string Rewrite(const std::string& aBytes, size_t aPos, size_t aEnd, const std::string& aOld,
                    const std::string& aNew, bool* aDone) {
  std::string out;
  // Walks records lying side by side and stops when fewer than 8 bytes are left, since those
  // cannot hold a header.
  while (aPos + 8 <= aEnd) {
    const uint16_t options = uint16_t(uint8_t(aBytes[aPos]) | (uint8_t(aBytes[aPos + 1]) << 8));
    const uint16_t type = uint16_t(uint8_t(aBytes[aPos + 2]) | (uint8_t(aBytes[aPos + 3]) << 8));
    uint32_t length = 0;
    // The length is stored low byte first, so it is put together from its last byte down to its
    // first.
    for (int i = 3; i >= 0; --i) length = (length << 8) | uint8_t(aBytes[aPos + 4 + size_t(i)]);
    const std::string body = aBytes.substr(aPos + 8, length);
    std::string text;
    if (type == 4000) {
      // Type 4000 holds two bytes for each character. Only the low byte is kept, which is enough
      // for the ASCII titles used here; i + 1 keeps the loop inside a body of odd length.
      for (size_t i = 0; i + 1 < body.size(); i += 2) text += body[i];
    } else if (type == 4008) {
      text = body;
    }
    // A value of 0xF in the low four bits of the options marks a container. Its children are
    // rewritten first and Rec then counts the result, so the lengths come out right from the
    // inside outwards.
    if ((options & 0xF) == 0xF) {
      out += Rec(options, type, Rewrite(aBytes, aPos + 8, aPos + 8 + length, aOld, aNew, aDone));
    } else if (!*aDone && (type == 4000 || type == 4008) && text == aOld) {
      std::string encoded;
      for (char c : aNew) encoded += type == 4000 ? std::string{c, '\0'} : std::string{c};
      out += Rec(options, type, encoded);
      *aDone = true;
    } else {
      out += aBytes.substr(aPos, 8 + length);
    }
    // Advances by the length that was read, not by that of the replacement, because aPos is a
    // position in the old bytes.
    aPos += 8 + length;
  }
  return out;
}

// Lengthens a title in a slide's drawing record.
bool RetitleDrawing(nsIHSLFRecord* aSlide, const std::string& aOld, const std::string& aNew) {
  nsCOMPtr<nsIHSLFRecordContainer> slide = do_QueryInterface(aSlide);
  nsCOMPtr<nsIHSLFRecord> drawing;
  // The search can succeed and still find nothing, so the pointer is tested as well as the result.
  if (!slide || NS_FAILED(slide->FindChildOfType(1036, getter_AddRefs(drawing))) || !drawing) return false;
  const std::string raw = Raw(drawing);
  bool done = false;
  const std::string rewritten = Rewrite(raw, 0, raw.size(), aOld, aNew, &done);
  // Without a match the record is left alone and the caller gets false. With one, the whole record
  // including its header is set, and its lengths already agree with the new text.
  return done && NS_SUCCEEDED(drawing->SetRawData(nsDependentCSubstring(rewritten.data(), uint32_t(rewritten.size()))));
}

// Reads through the storage classes and not through the slide show, so a test can look at the
// stored bytes independently of the code that wrote them. A file that will not open gives an empty
// string.
std::string ReadEngineStream(const std::string& aPath, const std::string& aName) {
  CompoundStorage storage(aPath);
  if (!storage.open(false)) return "";
  return qoztest::ReadStream(storage, aName);
}

// Reads a 32-bit value stored low byte first. The caller must make sure that aPos and the three
// bytes after it lie within the string.
uint32_t Le32At(const std::string& aBytes, size_t aPos) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | uint8_t(aBytes[aPos + size_t(i)]);
  return value;
}

// ---- Outside presentations --------------------------------------------------------------------

TEST(HSLFSlideShow, OutsideDecksReadAndWriteBackUnchanged) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  QM_REQUIRE_TESTDATA("oletools/oleobj/sample_with_lnk_file.ppt");
  const struct {
    const char* mFixture;
    size_t mRecords;
    size_t mSlides;
    int32_t mWidth, mHeight;
    int32_t mEditOffset;
    const char* mUser;
  } cases[] = {
      {"libreoffice/shared-deck.ppt", 9, 2, 793, 446, 11456, "Current User"},
      {"oletools/oleobj/embedded-simple-2007.ppt", 6, 1, 720, 540, 37600, "user"},
      {"oletools/oleobj/sample_with_lnk_file.ppt", 6, 1, 720, 540, 5362, "user"},
  };
  qmtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mFixture);
    const std::string path = Copy(dir, c.mFixture, "deck.ppt");
    nsresult rv = NS_OK;
    // Opened for writing, since the same show is written back further down.
    nsCOMPtr<nsIHSLFSlideShow> show = OpenShow(path, true, &rv);
    ASSERT_EQ(rv, NS_OK);
    EXPECT_EQ(Records(show).size(), c.mRecords);
    EXPECT_EQ(Slides(show).size(), c.mSlides);
    int32_t width = 0, height = 0;
    ASSERT_EQ(show->GetPageSize(&width, &height), NS_OK);
    EXPECT_EQ(width, c.mWidth);
    EXPECT_EQ(height, c.mHeight);
    EXPECT_EQ(EditOffset(show), c.mEditOffset);
    nsCOMPtr<nsIHSLFCurrentUserAtom> user;
    show->GetCurrentUserAtom(getter_AddRefs(user));
    nsString name;
    user->GetLastEditUser(name);
    EXPECT_EQ(std::string(NS_ConvertUTF16toUTF8(name).get()), c.mUser);
    nsCOMPtr<nsIHSLFDocument> document;
    show->GetDocument(getter_AddRefs(document));
    EXPECT_TRUE(document);

    // The records lie back to back: written again they give the same file, byte for byte.
    ASSERT_EQ(show->Write(), NS_OK);
    // No record changed its length, so none moved, and the edit offset has to stay what it was.
    EXPECT_EQ(EditOffset(show), c.mEditOffset);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files when they
    // differ.
    EXPECT_TRUE(qmtest::ReadFile(path) == qmtest::ReadFile(qmtest::TestDataDir() + "/" + c.mFixture));
  }
}

// ---- Crafted presentations --------------------------------------------------------------------

TEST(HSLFSlideShow, PageSizeInPoints) {
  // Sizes are divided by 8 and cut towards zero: 5760 gives 720, 7 gives 0 and -577 gives -72, not
  // -73. The last row checks both ends of the 32-bit range, where adding anything before the
  // division would overflow.
  const struct {
    int32_t mX, mY, mWidth, mHeight;
  } cases[] = {{5760, 4320, 720, 540}, {7, 7, 0, 0}, {-577, 4616, -72, 577}, {INT32_MAX, INT32_MIN, 268435455, -268435456}};
  qmtest::TempDir dir;
  for (const auto& c : cases) {
    uint32_t edit = 0;
    // MiniDeck also reports where its user edit stands. That offset has to go into the "Current
    // User" stream, because reading starts from there.
    const std::string stream = MiniDeck(c.mX, c.mY, &edit);
    ASSERT_TRUE(WritePresentation(dir / "mini.ppt", stream, CurrentUserStream(edit, "me", false)));
    nsresult rv = NS_OK;
    nsCOMPtr<nsIHSLFSlideShow> show = OpenShow(dir / "mini.ppt", false, &rv);
    ASSERT_EQ(rv, NS_OK);
    int32_t width = 0, height = 0;
    ASSERT_EQ(show->GetPageSize(&width, &height), NS_OK);
    EXPECT_EQ(width, c.mWidth);
    EXPECT_EQ(height, c.mHeight);
    EXPECT_EQ(Records(show).size(), 4u);
    EXPECT_EQ(Slides(show).size(), 1u);
  }
}

TEST(HSLFSlideShow, HostileStreamsFailTheReadAndTheWrite) {
  uint32_t edit = 0;
  const std::string good = MiniDeck(5760, 4320, &edit);
  // Follows the user edit to its directory: 8 bytes of header, then the directory offset at byte
  // 12 of the body.
  const uint32_t directory = Le32At(good, edit + 8 + 12);
  std::string loop = good;
  loop.replace(edit + 8 + 8, 4, U32(edit));  // the previous edit is the edit itself
  std::string farEntry = good;
  // Behind the directory's header and its count word stands the first offset. It is replaced by 1
  // << 30, far past the end of this small stream.
  farEntry.replace(directory + 8 + 4, 4, U32(1u << 30));
  auto nested = [](int aLevels, uint32_t* aEdit) {
    std::string bomb = Rec(0, 4000, "x");
    for (int i = 0; i < aLevels; ++i) bomb = Container(4080, bomb);
    // The nested record changes where the user edit lands, so each of these decks reports an edit
    // offset of its own.
    return MiniDeck(5760, 4320, aEdit, bomb);
  };
  uint32_t bombEdit = 0, shallowEdit = 0;
  const std::string bomb = nested(200, &bombEdit);
  const std::string shallow = nested(60, &shallowEdit);
  // 0x80000000 is negative when read as a signed offset. The row that names the directory points
  // at a sound record of the wrong kind, which is why its error differs from the others.
  const struct {
    const char* mName;
    std::string mStream;
    uint32_t mEditOffset;
    nsresult mResult;
  } cases[] = {
      {"edit chain loop", loop, edit, NS_ERROR_FAILURE},
      {"edit offset past the stream", good, uint32_t(good.size()) + 100, NS_ERROR_FAILURE},
      {"negative edit offset", good, 0x80000000u, NS_ERROR_FAILURE},
      {"no user edit there", good, directory, NS_ERROR_NO_INTERFACE},
      {"directory entry past the stream", farEntry, edit, NS_ERROR_FAILURE},
      {"nesting bomb", bomb, bombEdit, NS_ERROR_FAILURE},
      {"nesting within bounds", shallow, shallowEdit, NS_OK},
  };
  qmtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    const std::string path = dir / "bad.ppt";
    ASSERT_TRUE(WritePresentation(path, c.mStream, CurrentUserStream(c.mEditOffset, "me", false)));
    const std::string before = qmtest::ReadFile(path);
    nsresult rv = NS_OK;
    // The file is open for writing, so the refusal to write below comes from the failed read and
    // not from a read-only file.
    nsCOMPtr<nsIHSLFSlideShow> show = OpenShow(path, true, &rv);
    ASSERT_TRUE(show);
    EXPECT_EQ(rv, c.mResult);
    // The getters answer what the read answered, not an empty presentation.
    Records(show, &rv);
    EXPECT_EQ(rv, c.mResult);
    int32_t width = 0, height = 0;
    EXPECT_EQ(show->GetPageSize(&width, &height), c.mResult);
    if (NS_SUCCEEDED(c.mResult)) continue;
    // Write answers with the error of the read. Writing what little was loaded would replace a
    // damaged presentation by an almost empty one.
    EXPECT_EQ(show->Write(), c.mResult);
    EXPECT_TRUE(qmtest::ReadFile(path) == before);
  }
}

TEST(HSLFSlideShow, RefusesWhatIsNoFileSystemAndAnswersBeforeInit) {
  nsCOMPtr<nsIHSLFSlideShow> show = do_CreateInstance(NS_HSLFSLIDESHOW_CONTRACTID);
  ASSERT_TRUE(show);
  nsHSLFRecordArray* array = nullptr;
  EXPECT_EQ(show->GetRecords(&array), NS_ERROR_FAILURE);
  nsCOMPtr<nsIHPSFPropertySet> set;
  // Before Init the property sets give a different error from the records: there is no file system
  // to look in yet.
  EXPECT_EQ(show->GetPropertySet(0, getter_AddRefs(set)), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(show->Write(), NS_ERROR_FAILURE);
  EXPECT_EQ(show->Reserved(nullptr), NS_ERROR_NOT_IMPLEMENTED);
  // An object of another class, which Init has to recognise by its interface and refuse just like
  // null.
  nsCOMPtr<nsIQOZDocument> notAFileSystem = do_CreateInstance(NS_QOZDOCUMENT_CONTRACTID);
  EXPECT_EQ(show->Init(notAFileSystem), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(show->Init(nullptr), NS_ERROR_INVALID_ARG);
  // A refused Init leaves the show in the same state as one that was never initialised.
  EXPECT_EQ(show->GetRecords(&array), NS_ERROR_FAILURE);
}

TEST(HSLFSlideShow, EncryptedDeckKeepsItsPropertySetsAndItsBytes) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  qmtest::TempDir dir;
  const std::string path = Copy(dir, "libreoffice/shared-deck.ppt", "deck.ppt");
  {
    // The inner block closes the storage before the slide show opens the same file.
    CompoundStorage storage(path);
    ASSERT_TRUE(storage.open(true));
    CompoundStream stream(storage, "Current User");
    stream.seek(12);
    uint32_t written = 0;
    // These bytes are 0xF3D1C4DF stored low byte first, the value that the encrypted row of the
    // Current User test has at the same offset 12.
    ASSERT_EQ(stream.write("\xDF\xC4\xD1\xF3", 4, &written), NS_OK);
    ASSERT_EQ(storage.flush(), NS_OK);
  }
  const std::string before = qmtest::ReadFile(path);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHSLFSlideShow> show = OpenShow(path, true, &rv);
  EXPECT_EQ(rv, NS_ERROR_FAILURE);
  nsCOMPtr<nsIHPSFPropertySet> set;
  // Property sets live in streams of their own, so they stay readable although the records were
  // refused.
  ASSERT_EQ(show->GetPropertySet(0, getter_AddRefs(set)), NS_OK);
  nsCOMPtr<nsIHPSFVariant> title;
  nsCOMPtr<nsIHPSFSection> section;
  ASSERT_EQ(set->GetSingleSection(getter_AddRefs(section)), NS_OK);
  // Identifier 2 is the title in the standard summary information set.
  ASSERT_EQ(section->GetProperty(2, getter_AddRefs(title)), NS_OK);
  nsCString text;
  title->GetAsAUTF8String(text);
  EXPECT_EQ(std::string(text.get()), "Quarterly review");
  EXPECT_EQ(show->Write(), NS_ERROR_FAILURE);
  EXPECT_TRUE(qmtest::ReadFile(path) == before);
}

// ---- Writing ----------------------------------------------------------------------------------

// shared-deck.ppt saved a second time: a changed slide 1, a directory naming it and a user edit
// pointing back at the first save; "Current User" names the new user edit.
std::string TwoSaveDeck(const qmtest::TempDir& aDir, uint32_t* aSecondEdit) {
  const std::string path = Copy(aDir, "libreoffice/shared-deck.ppt", "two-saves.ppt");
  CompoundStorage storage(path);
  EXPECT_TRUE(storage.open(true));
  const std::string document = qoztest::ReadStream(storage, "PowerPoint Document");
  // Slide 1 stands at 7768, 1334 bytes long; the first user edit at 11456, 36 bytes; slide 1 is
  // persist identifier 4 of the document's slide list.
  std::string slide = document.substr(7768, 1334);
  // Both titles have 15 characters, or 30 bytes. The slide therefore keeps its size and no length
  // inside it has to change. The explicit count is needed because of the zero bytes.
  const std::string oldTitle("H\0e\0l\0l\0o\0 \0s\0l\0i\0d\0e\0 \0o\0n\0e\0", 30);
  const std::string newTitle("H\0e\0l\0l\0o\0 \0a\0g\0a\0i\0n\0 \0o\0n\0e\0", 30);
  slide.replace(slide.find(oldTitle), newTitle.size(), newTitle);
  const uint32_t slideOffset = uint32_t(document.size());
  // One offset for identifier 4. Read after the first directory, it replaces the old place of
  // slide 1. The record takes 8 + 4 + 4 = 16 bytes.
  const std::string directory = Rec(0, 6002, U32((1u << 20) | 4) + U32(slideOffset));
  const uint32_t directoryOffset = slideOffset + uint32_t(slide.size());
  std::string edit = document.substr(11456, 36);
  // The new user edit is a copy of the first with two fields changed: byte 8 of its body leads
  // back to the first edit and byte 12 to the new directory.
  edit.replace(8 + 8, 4, U32(11456));
  edit.replace(8 + 12, 4, U32(directoryOffset));
  *aSecondEdit = directoryOffset + uint32_t(directory.size());
  CompoundStream stream(storage, "PowerPoint Document");
  stream.seek(uint32_t(document.size()));
  // The order must match the offsets worked out above: the slide at 11492, the directory at 11492
  // + 1334 = 12826 and the user edit at 12842.
  const std::string appended = slide + directory + edit;
  uint32_t written = 0;
  EXPECT_EQ(stream.write(appended.data(), uint32_t(appended.size()), &written), NS_OK);
  CompoundStream currentUser(storage, "Current User");
  currentUser.seek(16);
  // Byte 16 of "Current User" holds the edit offset. Without this step a reader would start at the
  // first edit and never see the second save.
  EXPECT_EQ(currentUser.write(U32(*aSecondEdit).data(), 4, &written), NS_OK);
  EXPECT_EQ(storage.flush(), NS_OK);
  return path;
}

TEST(HSLFSlideShow, TwoSavesReadBothChainsAndMoveEveryOffset) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  uint32_t secondEdit = 0;
  const std::string path = TwoSaveDeck(dir, &secondEdit);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIHSLFSlideShow> show = OpenShow(path, true, &rv);
  ASSERT_EQ(rv, NS_OK);
  auto records = Records(show);
  // The 9 records of the first save and the 3 appended ones.
  ASSERT_EQ(records.size(), 12u);
  // The superseded slide 1 is kept but is no slide of the presentation any more.
  auto slides = Slides(show);
  ASSERT_EQ(slides.size(), 2u);
  // The slides come in the order of the stream: the unchanged slide 2 at 9102 stands before the
  // newer slide 1, which was appended at 11492.
  EXPECT_EQ(OffsetOf(slides[0]), 9102);
  EXPECT_EQ(OffsetOf(slides[1]), 11492);

  // Lengthening the superseded slide moves everything after it.
  ASSERT_EQ(OffsetOf(records[3]), 7768);
  ASSERT_TRUE(RetitleDrawing(records[3], "Hello slide one", "Hello slide one, made longer"));
  // The added text ", made longer" has 13 characters of two bytes each.
  const int32_t delta = 2 * 13;
  ASSERT_EQ(show->Write(), NS_OK);
  EXPECT_EQ(EditOffset(show), int32_t(secondEdit) + delta);

  const std::string stream = ReadEngineStream(path, "PowerPoint Document");
  ASSERT_EQ(stream.size(), 11492u + 1334 + 16 + 36 + delta);
  // The first directory names slide 2 and the notes after the lengthened slide at their new places.
  const uint32_t firstDirectory = 11416 + delta, firstEdit = 11456 + delta, secondDirectory = 11492 + delta + 1334;
  // The chain is followed by hand in the written bytes. In a user edit the previous edit lies at 8
  // + 8 and the directory at 8 + 12, the first 8 being the record header.
  EXPECT_EQ(Le32At(stream, firstEdit + 8 + 12), firstDirectory);
  EXPECT_EQ(Le32At(stream, secondEdit + delta + 8 + 8), firstEdit);
  EXPECT_EQ(Le32At(stream, secondEdit + delta + 8 + 12), secondDirectory);
  // The newer slide 1 has moved from 11492 to 11518, and its entry in the second directory has to
  // say so.
  EXPECT_EQ(Le32At(stream, secondDirectory + 8 + 4), 11492u + delta);
  EXPECT_NE(ReadEngineStream(path, "Current User").find(U32(secondEdit + delta)), std::string::npos);

  auto listing = qoztest::OlefileList(path, true);
  EXPECT_TRUE(listing.ok) << listing.error;
  nsCOMPtr<nsIHSLFSlideShow> again = OpenShow(path, false, &rv);
  ASSERT_EQ(rv, NS_OK);
  auto reread = Records(again);
  ASSERT_EQ(reread.size(), 12u);
  auto newSlides = Slides(again);
  ASSERT_EQ(newSlides.size(), 2u);
  EXPECT_EQ(OffsetOf(newSlides[1]), 11492 + delta);
  // The records still held by the show that wrote the file must have the same offsets as those
  // freshly read from it, so the same show can go on being edited and written.
  for (size_t i = 0; i < reread.size(); ++i) EXPECT_EQ(OffsetOf(reread[i]), OffsetOf(records[i])) << i;
}

TEST(HSLFSlideShow, WriteFailuresLeaveRecordsAndAReadOnlyFileAsTheyWere) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  QM_REQUIRE(qmtest::PathExists("/usr/bin/python3"), "/usr/bin/python3 is missing");
  qmtest::TempDir dir;
  {
    const std::string path = Copy(dir, "libreoffice/shared-deck.ppt", "read-only.ppt");
    nsresult rv = NS_OK;
    nsCOMPtr<nsIHSLFSlideShow> show = OpenShow(path, false, &rv);
    ASSERT_EQ(rv, NS_OK);
    auto records = Records(show);
    ASSERT_TRUE(RetitleDrawing(records[3], "Hello slide one", "Hello slide one, made longer"));
    EXPECT_NE(show->Write(), NS_OK);
    // records[4] stands right behind the lengthened slide and would be the first to move. It keeps
    // 9102 because new offsets may take effect only once the write has succeeded.
    EXPECT_EQ(OffsetOf(records[4]), 9102);
    EXPECT_TRUE(qmtest::ReadFile(path) == qmtest::ReadFile(qmtest::TestDataDir() + "/libreoffice/shared-deck.ppt"));
  }
  bool sawSuccess = false;
  uint32_t failures = 0;
  // Lets the first write fail, then the second, and so on, each time on a fresh copy. Once nth is
  // higher than the number of writes that one save makes, the save succeeds and the loop ends; 200
  // is only an upper limit.
  for (uint32_t nth = 1; nth <= 200 && !sawSuccess; ++nth) {
    SCOPED_TRACE(nth);
    const std::string path = Copy(dir, "libreoffice/shared-deck.ppt", "faulty.ppt");
    nsresult rv = NS_OK;
    nsCOMPtr<nsIHSLFSlideShow> show = OpenShow(path, true, &rv);
    ASSERT_EQ(rv, NS_OK);
    auto records = Records(show);
    ASSERT_TRUE(RetitleDrawing(records[3], "Hello slide one", "Hello slide one, made longer"));
    {
      // The fault lasts as long as this block, so the second attempt further down runs without it.
      nsAutoFaultInjection fault(nsFaultKind::Write, nth, NS_ERROR_FILE_DISK_FULL);
      rv = show->Write();
    }
    if (NS_SUCCEEDED(rv)) {
      sawSuccess = true;
    } else {
      // The injected error has to come through as it is, so that a user learns that the disk is
      // full and not just that saving failed.
      EXPECT_EQ(rv, NS_ERROR_FILE_DISK_FULL);
      ++failures;
      // The records kept their offsets and the edit chain its fields.
      EXPECT_EQ(OffsetOf(records[4]), 9102);
      EXPECT_EQ(EditOffset(show), 11456);
      // records[8] is the last of the nine, the user edit at 11456. Its directory field is one of
      // those that a half-finished save could have changed.
      nsCOMPtr<nsIHSLFUserEditAtom> edit = do_QueryInterface(records[8]);
      int32_t directory = 0;
      edit->GetOffsetPersistDirectory(&directory);
      EXPECT_EQ(directory, 11416);
      // The same show is written again. This works only if the failure left neither its records
      // nor its storage half changed.
      ASSERT_EQ(show->Write(), NS_OK);
    }
    auto listing = qoztest::OlefileList(path, true);
    ASSERT_TRUE(listing.ok) << listing.error;
    nsCOMPtr<nsIHSLFSlideShow> again = OpenShow(path, false, &rv);
    ASSERT_EQ(rv, NS_OK);
    EXPECT_EQ(Records(again).size(), 9u);
    EXPECT_EQ(Slides(again).size(), 2u);
    // Whether saved at once or at the second attempt, the edit has moved exactly once: 11456 + 26.
    // A shift applied twice would give 11508.
    EXPECT_EQ(EditOffset(again), 11456 + 26);
  }
  EXPECT_TRUE(sawSuccess);
  // A save that hardly wrote anything would make the loop above prove little, so at least two
  // different writes must have failed.
  EXPECT_GT(failures, 1u);
}

// ---- LibreOffice reads what was written ----------------------------------------------------------

std::string PdfText(const qmtest::TempDir& aDir, const std::string& aPath) {
  // LibreOffice gets a profile inside the temporary directory, which keeps it apart from the
  // user's own settings and from an instance that is already running.
  auto convert = qmtest::RunCommand({"soffice", "--headless", "-env:UserInstallation=file://" + aDir / "profile",
                                     "--convert-to", "pdf", "--outdir", aDir / "pdf", aPath});
  EXPECT_EQ(convert.exitCode, 0) << convert.err;
  // The name between the last slash and the last dot, such as "deck" for a path ending in
  // /deck.ppt. LibreOffice gives the PDF the same stem. The path needs both a slash and an
  // extension.
  const std::string stem = aPath.substr(aPath.rfind('/') + 1, aPath.rfind('.') - aPath.rfind('/') - 1);
  auto text = qmtest::RunCommand({"pdftotext", aDir / ("pdf/" + stem + ".pdf"), "-"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  return text.out;
}

TEST(HSLFSlideShow, LengthenedTitlesOpenInLibreOffice) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.ppt");
  QM_REQUIRE_TESTDATA("oletools/oleobj/sample_with_lnk_file.ppt");
  QM_REQUIRE_PROGRAM("soffice");
  QM_REQUIRE_PROGRAM("pdftotext");
  qmtest::TempDir dir;
  nsresult rv = NS_OK;
  {
    // A title in the slide's drawing record.
    const std::string path = Copy(dir, "libreoffice/shared-deck.ppt", "deck.ppt");
    nsCOMPtr<nsIHSLFSlideShow> show = OpenShow(path, true, &rv);
    ASSERT_EQ(rv, NS_OK);
    auto slides = Slides(show);
    ASSERT_EQ(slides.size(), 2u);
    ASSERT_TRUE(RetitleDrawing(slides[0], "Hello slide one", "Hello slide one, now much longer"));
    ASSERT_EQ(show->Write(), NS_OK);
    const std::string text = PdfText(dir, path);
    EXPECT_NE(text.find("Hello slide one, now much longer"), std::string::npos) << text;
    // The second slide stands after the one that grew, so its text shows that it was found at its
    // new place.
    EXPECT_NE(text.find("Second"), std::string::npos) << text;
  }
  {
    // A title in the document's slide list.
    const std::string path = Copy(dir, "oletools/oleobj/sample_with_lnk_file.ppt", "lnk.ppt");
    nsCOMPtr<nsIHSLFSlideShow> show = OpenShow(path, true, &rv);
    ASSERT_EQ(rv, NS_OK);
    nsCOMPtr<nsIHSLFDocument> document;
    show->GetDocument(getter_AddRefs(document));
    nsCOMPtr<nsIHSLFRecord> documentRecord = do_QueryInterface(document);
    ASSERT_TRUE(documentRecord);
    nsHSLFRecordArray* array = nullptr;
    documentRecord->GetChildRecords(&array);
    nsCOMPtr<nsIHSLFRecord> text;
    for (const auto& child : Take(array)) {
      nsCOMPtr<nsIHSLFRecordContainer> list = do_QueryInterface(child);
      nsCOMPtr<nsIHSLFSlideListWithText> isList = do_QueryInterface(child);
      // Not every slide list holds a text atom of type 4008. The search goes on until one does,
      // and the test of text keeps a later list from replacing the first find.
      if (list && isList && !text) list->FindChildOfType(4008, getter_AddRefs(text));
    }
    ASSERT_TRUE(text);
    ASSERT_EQ(Raw(text), Rec(0, 4008, "Test"));
    // Type 4008 has one byte for each character, so the text grows from 4 to 22 bytes. The
    // document record grows by 18, and whatever lies behind it moves.
    const std::string longer = Rec(0, 4008, "Test title made longer");
    ASSERT_EQ(text->SetRawData(nsDependentCSubstring(longer.data(), uint32_t(longer.size()))), NS_OK);
    ASSERT_EQ(show->Write(), NS_OK);
    const std::string pdf = PdfText(dir, path);
    EXPECT_NE(pdf.find("Test title made longer"), std::string::npos) << pdf;
  }
  {
    // Two saves, the superseded slide made longer: LibreOffice follows the moved chain to the
    // newer slide 1.
    uint32_t secondEdit = 0;
    const std::string path = TwoSaveDeck(dir, &secondEdit);
    nsCOMPtr<nsIHSLFSlideShow> show = OpenShow(path, true, &rv);
    ASSERT_EQ(rv, NS_OK);
    auto records = Records(show);
    ASSERT_EQ(records.size(), 12u);
    ASSERT_TRUE(RetitleDrawing(records[3], "Hello slide one", "Hello slide one, superseded"));
    ASSERT_EQ(show->Write(), NS_OK);
    const std::string pdf = PdfText(dir, path);
    EXPECT_NE(pdf.find("Hello again one"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("Second"), std::string::npos) << pdf;
    // The lengthened old title still begins with these words, so this one search rules out the
    // superseded slide both as it was and as it was changed.
    EXPECT_EQ(pdf.find("Hello slide one"), std::string::npos) << pdf;
  }
}

}  // namespace
