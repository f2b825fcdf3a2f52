// Reading compound files: outside fixtures checked against three independent readers, lookup by
// path, hostile files, and a table of damaged headers and tables.
#include <gtest/gtest.h>

#include <filesystem>

#include "CompoundFixture.h"
#include "CompoundStorage.h"
#include "CompoundStream.h"
#include "CompoundTestTools.h"
#include "QmTestSupport.h"

using namespace qoztest;
using compound::Result;

namespace {

// Compares what CompoundStorage and CompoundStream read with an outside answer: the listings of
// olefile, gsf and olecfinfo for real documents, or the known bytes of fixtures that
// WriteCompoundFile makes in a temporary folder. The comparisons with those tools go through
// EngineList, which gives our listing in the same ToolListing form, keyed by path, so two maps can
// be checked entry by entry. The lookup and failure tests use the classes directly and expect
// exact status and result codes. The damage tests write one sound file, copy it for each case,
// patch the copy with offsets taken from its FixtureLayout, and open it once for reading and once
// for writing.
const char* const kFixtures[] = {
    "olefile/test-ole-file.doc",
    "oletools/oleobj/embedded-simple-2007.doc",
    "oletools/oleobj/embedded-simple-2007.ppt",
    "oletools/oleobj/sample_with_lnk_file.ppt",
    "libreoffice/shared-deck.ppt",
    "libreoffice/shared-doc.doc",
};

// Gives an empty string when there is no test data folder, so the tests that use it run
// REQUIRE_TESTDATA() before they ask for a path.
std::string FixturePath(const char* aName) {
  std::string dir = qmtest::TestDataDir();
  return dir.empty() ? std::string() : dir + "/" + aName;
}

#define REQUIRE_TESTDATA() QM_REQUIRE_TESTDATA("")

}  // namespace

// Equal entry counts together with a successful find for each of olefile's paths prove that the
// two listings hold the same paths; either check alone would let an extra or a renamed entry
// through. The false passed to OlefileList leaves strict mode off for these outside files, unlike
// the listings of files written by the tests here.
TEST(CompoundStorageRead, EveryEntryAsOlefileReadsIt) {
  REQUIRE_TESTDATA();
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    std::string path = FixturePath(name);
    ToolListing theirs = OlefileList(path, false);
    QM_REQUIRE(theirs.available, "olefile under /usr/bin/python3 is not installed");
    ASSERT_TRUE(theirs.ok) << theirs.error;
    ToolListing ours = EngineList(path);
    ASSERT_TRUE(ours.ok) << ours.error;
    ASSERT_EQ(ours.entries.size(), theirs.entries.size());
    for (const auto& [entryPath, expected] : theirs.entries) {
      SCOPED_TRACE(Readable(entryPath));
      auto found = ours.entries.find(entryPath);
      ASSERT_NE(found, ours.entries.end());
      const ToolEntry& actual = found->second;
      EXPECT_EQ(actual.sid, expected.sid);
      EXPECT_EQ(actual.type, expected.type);
      EXPECT_EQ(actual.size, expected.size);
      EXPECT_EQ(actual.classId, expected.classId);
      EXPECT_EQ(actual.creationTime, expected.creationTime);
      EXPECT_EQ(actual.modificationTime, expected.modificationTime);
      // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both streams, often many
      // kilobytes of binary, when they differ.
      EXPECT_TRUE(actual.data == expected.data) << "stream bytes differ";
    }
  }
}

TEST(CompoundStorageRead, EveryStreamAsGsfListsAndCatsIt) {
  REQUIRE_TESTDATA();
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    std::string path = FixturePath(name);
    ToolListing theirs = GsfList(path);
    QM_REQUIRE(theirs.available, "gsf (libgsf-bin) is not installed");
    ASSERT_TRUE(theirs.ok) << theirs.error;
    ToolListing ours = EngineList(path);
    ASSERT_TRUE(ours.ok) << ours.error;
    ASSERT_EQ(ours.entries.size(), theirs.entries.size());
    for (const auto& [entryPath, expected] : theirs.entries) {
      SCOPED_TRACE(Readable(entryPath));
      auto found = ours.entries.find(entryPath);
      ASSERT_NE(found, ours.entries.end());
      // gsf lists the root and storages alike as folders of size 0.
      EXPECT_EQ(found->second.type == 2, expected.type == 2);
      // Past this point only streams are compared: the folder size of 0 that gsf reports says
      // nothing about the root, whose real size is that of the mini stream.
      if (expected.type != 2) continue;
      EXPECT_EQ(found->second.size, expected.size);
      std::string data;
      // The bytes come from a separate gsf call for each stream. ASSERT stops the test when that
      // call fails, so that an empty string is not then reported as a difference in content.
      ASSERT_TRUE(GsfCat(path, entryPath, &data));
      EXPECT_TRUE(found->second.data == data) << "stream bytes differ";
    }
  }
}

// This reader is asked for sizes only, but for the root and the storages too, which makes it the
// check on the root's size that the gsf comparison has to leave out.
TEST(CompoundStorageRead, EveryItemAsOlecfinfoListsIt) {
  REQUIRE_TESTDATA();
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    std::string path = FixturePath(name);
    ToolListing theirs = OlecfList(path);
    QM_REQUIRE(theirs.available, "olecfinfo (libolecf-utils) is not installed");
    ASSERT_TRUE(theirs.ok) << theirs.error;
    ToolListing ours = EngineList(path);
    ASSERT_TRUE(ours.ok) << ours.error;
    ASSERT_EQ(ours.entries.size(), theirs.entries.size());
    for (const auto& [entryPath, expected] : theirs.entries) {
      SCOPED_TRACE(Readable(entryPath));
      auto found = ours.entries.find(entryPath);
      ASSERT_NE(found, ours.entries.end());
      EXPECT_EQ(found->second.size, expected.size);  // the root's is the mini stream's length
    }
  }
}

TEST(CompoundStorageRead, LooksStreamsUpByPath) {
  qmtest::TempDir dir;
  ASSERT_TRUE(WriteCompoundFile(dir / "word.doc", WordShapedEntries()));
  CompoundStorage storage(dir / "word.doc");
  ASSERT_TRUE(storage.open(false)) << storage.errorText();
  // One status serves both checks of a case: what the constructor reports and what a later read
  // returns. The paths show the lookup rules: one leading slash is dropped but a second is not, a
  // name may be given without its leading control character, and a stream cannot act as a folder,
  // so "1Table/inner" is not found rather than being an error of its own.
  struct Case {
    const char* path;
    nsresult status;
    uint32_t size;
  } cases[] = {
      {"SummaryInformation", NS_OK, 4096},
      {"/SummaryInformation", NS_OK, 4096},
      {"\x05SummaryInformation", NS_OK, 4096},
      {"summaryINFORMATION", NS_OK, 4096},  // names compare without case
      {"CompObj", NS_OK, 114},
      {"1Table", NS_OK, 6438},
      {"/", NS_ERROR_FILE_IS_DIRECTORY, 0},
      {"", NS_ERROR_FILE_NOT_FOUND, 0},
      {"Missing", NS_ERROR_FILE_NOT_FOUND, 0},
      {"1Table/inner", NS_ERROR_FILE_NOT_FOUND, 0},
      {"//1Table", NS_ERROR_FILE_NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Readable(c.path));
    CompoundStream stream(storage, c.path);
    EXPECT_EQ(stream.status(), c.status);
    EXPECT_EQ(stream.size(), c.size);
    // fullName() gives back the path as the caller spelled it, not the stored name:
    // "summaryINFORMATION" stays so although the entry is "\x05SummaryInformation". A stream that
    // was not found has an empty name.
    EXPECT_EQ(stream.fullName(), c.status == NS_OK ? std::string(c.path) : std::string());
    uint32_t got = 7;
    char byte;
    // A stream that failed to open stays usable as an object, and each read repeats the opening
    // status instead of looking like an empty stream.
    EXPECT_EQ(stream.read(&byte, 1, &got), c.status);
  }
}

// Streams are found whatever order the writer linked their siblings in, by their stored names
// (control characters, non-ASCII characters, 31 characters) and by the short alias.
TEST(CompoundStorageRead, FindsEveryStreamWhateverTheSiblingOrder) {
  qmtest::TempDir dir;
  std::vector<FixtureEntry> entries;
  // The \x01 literal is split from the text after it because a hex escape takes every hex digit
  // that follows: "\x01CompObj" would start with the character 0x1C and lose its C. "B" and "a"
  // are there for the ordering: by bytes B (0x42) comes before a (0x61), without case a comes
  // before B, so a search that trusts the links takes a wrong turn in one of the files.
  const std::u16string names[] = {u"apple",  u"Banana", u"cherry", u"\x01" u"CompObj",
                                  u"\x05" u"SummaryInformation", u"Gr\u00fc\u00dfe \u65e5\u672c",
                                  u"abcdefghijklmnopqrstuvwxyz01234", u"B", u"a"};
  uint32_t seed = 1;
  for (const auto& name : names) {
    FixtureEntry entry;
    entry.name = name;
    // Odd seeds give 300 to 2700 bytes, below the 4096-byte cutoff and so in small blocks; even
    // seeds give 4296 to 4896 bytes in ordinary sectors. Both kinds of storage are thus mixed
    // among the siblings.
    entry.size = seed % 2 ? 300 * seed : 4096 + 100 * seed;
    entry.seed = seed++;
    entries.push_back(entry);
  }
  FixtureEntry storage;
  storage.name = u"Sub";
  storage.type = 1;
  entries.push_back(storage);
  FixtureEntry inner;
  inner.name = u"Inner";
  // The parent is an index into this list, so the storage has to be appended first: nine streams
  // come before it, "Sub" gets index 9, and "Inner" points at 9.
  inner.parent = int(entries.size()) - 1;
  inner.data = "inside";
  entries.push_back(inner);

  for (bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "foreign sibling order" : "format sibling order");
    FixtureOptions options;
    options.foreignSiblingOrder = foreign;
    std::string path = dir / (foreign ? "foreign.cfb" : "format.cfb");
    ASSERT_TRUE(WriteCompoundFile(path, entries, options));
    CompoundStorage file(path);
    ASSERT_TRUE(file.open(false)) << file.errorText();
    for (const FixtureEntry& entry : entries) {
      if (entry.type != 2) continue;
      std::string utf8 = Utf8(entry.name);
      std::string full = entry.parent < 0 ? utf8 : "Sub/" + utf8;
      SCOPED_TRACE(Readable(full));
      EXPECT_TRUE(ReadStream(file, full) == EntryBytes(entry));
      // The short alias leaves out one leading control character. Cutting the first byte of the
      // full path is enough, because a character below 0x20 is one byte in UTF-8 and the entries
      // named that way lie directly below the root.
      if (entry.name[0] < 0x20) {
        EXPECT_TRUE(ReadStream(file, full.substr(1)) == EntryBytes(entry));
      }
    }
    // The list also holds the root entry, which the fixture's list leaves out: 11 entries give 12.
    EXPECT_EQ(file.list().size(), entries.size() + 1);
  }
}

TEST(CompoundStorageRead, VersionFourFilesReadLikeOlefileReadsThem) {
  qmtest::TempDir dir;
  std::string path = dir / "v4.cfb";
  std::vector<FixtureEntry> entries(3);
  entries[0].name = u"Small";
  // The three sizes lie around the cutoff of 4096, which here equals the sector size as well: 4095
  // bytes go to small blocks, 4096 fill exactly one sector, and 70000 need a chain of 18 sectors.
  entries[0].size = 4095;
  entries[1].name = u"Exact";
  entries[1].size = 4096;
  entries[1].seed = 2;
  entries[2].name = u"Large";
  entries[2].size = 70000;
  entries[2].seed = 3;
  FixtureOptions options;
  options.majorVersion = 4;
  ASSERT_TRUE(WriteCompoundFile(path, entries, options));
  ToolListing ours = EngineList(path);
  ASSERT_TRUE(ours.ok) << ours.error;
  for (const FixtureEntry& entry : entries) {
    std::string name = Utf8(entry.name);
    // Checked against the generated bytes before olefile is asked for, so this half of the test
    // runs on machines without it. A name missing from our listing gets an empty entry from
    // operator[] and fails the comparison, as all three streams hold data.
    EXPECT_TRUE(ours.entries[name].data == EntryBytes(entry)) << name;
  }
  ToolListing theirs = OlefileList(path, true);
  QM_REQUIRE(theirs.available, "olefile under /usr/bin/python3 is not installed");
  ASSERT_TRUE(theirs.ok) << theirs.error;
  for (const auto& [name, entry] : theirs.entries) EXPECT_TRUE(ours.entries[name].data == entry.data) << name;
}

TEST(CompoundStorageRead, RefusesFilesThatCannotBeOpenedOrAreNoCompoundFiles) {
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "text.txt", "just some text, certainly longer than eight bytes");
  qmtest::WriteFile(dir / "empty", "");
  std::string shortHeader(100, '\0');
  // With a valid signature in front, the 100-byte file gets past the check for the file type and
  // must be refused for its incomplete header. Without these bytes it would only repeat the
  // "text.txt" case.
  std::copy(std::begin(compound::kSignature), std::end(compound::kSignature), shortHeader.begin());
  qmtest::WriteFile(dir / "short", shortHeader);
  struct Case {
    std::string path;
    int result;
    nsresult status;
  } cases[] = {
      {dir / "missing.doc", compound::kResultOpenFailed, NS_ERROR_FILE_NOT_FOUND},
      {dir.path(), compound::kResultOpenFailed, NS_ERROR_FILE_NOT_FOUND},  // a folder
      {dir / "text.txt", compound::kResultNotCompound, NS_ERROR_FILE_UNKNOWN_TYPE},
      {dir / "empty", compound::kResultNotCompound, NS_ERROR_FILE_UNKNOWN_TYPE},
      {dir / "short", compound::kResultDamagedHeader, NS_ERROR_FILE_CORRUPTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CompoundStorage storage(c.path);
    EXPECT_FALSE(storage.open(false));
    EXPECT_EQ(storage.result(), c.result);
    EXPECT_EQ(storage.status(), c.status);
    EXPECT_FALSE(storage.errorText().empty());
    // A stream on a storage that did not open reports a closed stream whatever the reason was; the
    // reason itself stays with the storage's result() and status().
    CompoundStream stream(storage, "anything");
    EXPECT_EQ(stream.status(), NS_BASE_STREAM_CLOSED);
  }
}

// Each fuzzed file made some reader loop or crash. Ours must end every one with an error, found
// at open or when a stream is opened or read, and must refuse to open any of them for writing.
TEST(CompoundStorageRead, FuzzedFilesEachEndWithAnError) {
  REQUIRE_TESTDATA();
  const char* const files[] = {
      "rust-cfb/infinite_loops_fuzzed/loop_in_alloc",     "rust-cfb/infinite_loops_fuzzed/loop_in_chain",
      "rust-cfb/infinite_loops_fuzzed/loop_in_directory", "rust-cfb/infinite_loops_fuzzed/loop_in_minialloc",
      "rust-cfb/infinite_loops_fuzzed/loop_in_minichain", "rust-cfb/infinite_loops_fuzzed/loop_in_open_1",
      "rust-cfb/infinite_loops_fuzzed/loop_in_open_2",    "rust-cfb/panics_fuzzed/alloc_panic",
      "rust-cfb/panics_fuzzed/minialloc_panic",
  };
  for (const char* name : files) {
    SCOPED_TRACE(name);
    std::string path = FixturePath(name);
    // Without this check a missing file would fail to open both times and could be taken for a
    // refused one.
    ASSERT_TRUE(std::filesystem::exists(path));
    bool failed = false;
    CompoundStorage storage(path);
    if (!storage.open(false)) {
      failed = true;
      // Relies on the order of the result codes: the file must be refused with
      // kResultDamagedHeader or a higher code, not with a lower one such as a failure to open it
      // at all.
      EXPECT_GE(storage.result(), compound::kResultDamagedHeader);
    } else {
      for (const CompoundEntryInfo& info : storage.list()) {
        if (info.type != 2) continue;
        CompoundStream stream(storage, info.path);
        if (NS_FAILED(stream.status())) {
          // The remaining streams are still read after a failure, since each of them must also
          // come to an end without a crash.
          failed = true;
          continue;
        }
        std::vector<char> buffer(65536);
        uint64_t total = 0;
        for (;;) {
          uint32_t got = 0;
          nsresult rv = stream.read(buffer.data(), uint32_t(buffer.size()), &got);
          if (NS_FAILED(rv)) {
            failed = true;
            break;
          }
          // Success with no bytes is how read() reports the end of the stream; damage has to show
          // up as a failed status instead.
          if (got == 0) break;
          total += got;
        }
        // Even in a damaged file a stream may not deliver more bytes than its directory entry
        // announces.
        EXPECT_LE(total, info.size);
      }
    }
    EXPECT_TRUE(failed);
    CompoundStorage writable(path);
    EXPECT_FALSE(writable.open(true));
  }
}

namespace {

// One valid file with two DIFAT sectors, a storage, and small and big streams: the base of the
// damage table below.
struct DamageBase {
  std::string path;
  FixtureLayout layout;
  // Finds the file offset of a sector's link in the FAT. With 512-byte sectors a FAT sector holds
  // 128 links of 4 bytes, so the link of sector 300 is number 44 in the third FAT sector, 176
  // bytes from its start. The fatSectors list is needed because the FAT's own sectors may lie
  // anywhere in the file.
  uint64_t fatEntryOffset(uint32_t aSector) const {
    return layout.sectorOffset(layout.fatSectors[aSector / (layout.sectorSize / 4)]) +
           uint64_t(aSector % (layout.sectorSize / 4)) * 4;
  }
  // Takes the directory as one unbroken run of 128-byte entries from its first sector. Entry 4
  // then begins at byte 512 of the run, which is the start of the second sector. Numbers count
  // from the root as 0, so the fixture entry at index i is directory entry i + 1.
  uint64_t entryOffset(uint32_t aEntry) const {
    return layout.sectorOffset(layout.firstDirectorySector) + uint64_t(aEntry) * 128;
  }
};

bool MakeDamageBase(const qmtest::TempDir& aDir, DamageBase* aBase) {
  std::vector<FixtureEntry> entries(5);
  entries[0].name = u"Big";
  // The data alone takes 30848 sectors, whose links fill 241 FAT sectors. The header lists 109 of
  // those and one DIFAT sector another 127, together 236, so the rest need a second DIFAT sector.
  entries[0].size = 241 * 128 * 512;  // past 109 + 127 FAT sectors: two DIFAT sectors
  entries[1].name = u"Small";
  entries[1].size = 100;
  entries[2].name = u"\x05SummaryInformation";
  entries[2].size = 200;
  entries[3].name = u"Sub";
  entries[3].type = 1;
  entries[4].name = u"Inner";
  entries[4].parent = 3;
  // Above the cutoff, so "Inner" has a FAT chain of its own that another stream's damaged chain
  // can be led into. "Small", at 100 bytes, lives in the mini stream and is out of reach of such
  // damage.
  entries[4].size = 5000;
  aBase->path = aDir / "base.cfb";
  return WriteCompoundFile(aBase->path, entries, FixtureOptions(), &aBase->layout);
}

}  // namespace

TEST(CompoundStorageRead, RefusesDamagedHeadersAndTablesWithTheirCode) {
  qmtest::TempDir dir;
  DamageBase base;
  ASSERT_TRUE(MakeDamageBase(dir, &base));
  // Several cases depend on this. A header that admits one DIFAT sector is wrong only while two
  // are needed, and the loop case redirects the link in the last four bytes of the first one,
  // which would otherwise lead to the second.
  ASSERT_EQ(base.layout.difatSectors.size(), 2u);
  const FixtureLayout& layout = base.layout;
  // The three stream cases change the link of bigStart + 5, the sixth sector of "Big". It then
  // leads back to the start, into the sectors of "Inner", or nowhere: the end mark 0xFFFFFFFE
  // leaves 6 sectors, 3072 bytes, for a stream of over 15 million.
  const uint32_t bigStart = layout.entryStart[1];
  // Reads the child number at byte 76 of the root entry, where the tree of top-level entries
  // starts, because which entry heads that tree depends on how the writer linked it. The two low
  // bytes are enough for a directory with six entries in use. The directory cases use this number
  // to make a sibling link point at its own entry and to make "Sub" claim an entry that already
  // belongs to the root.
  const uint32_t rootChild = [&] {
    std::string bytes = qmtest::ReadFile(base.path).substr(base.entryOffset(0) + 76, 4);
    return uint32_t(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8);
  }();
  struct Patch {
    uint64_t offset;
    std::string bytes;
  };
  // The header cases break one rule each and leave the other fields as they were, and the
  // contradiction is often the point: 10 FAT sectors would fit into the header, so they cannot go
  // with a DIFAT count of 2. Damage to tables that the whole file depends on gives the same code
  // for both ways of opening; the codes differ only where a single stream's chain is hit.
  struct Case {
    const char* what;
    std::vector<Patch> patches;
    int readResult;   // opened read-only
    int writeResult;  // opened for writing
    // Length the file is cut to after patching; 0 keeps it whole. 4 bytes cannot hold the
    // signature, while 300 bytes hold it but not the 512-byte header, so the two cuts end with
    // different codes.
    uint64_t truncateTo = 0;
    bool innerDamaged = false;  // with a readable file: "Sub/Inner" was damaged too
  } cases[] = {
      {"bad signature", {{0, "\xD1"}}, Result::kResultNotCompound, Result::kResultNotCompound},
      {"file of 4 bytes", {}, Result::kResultNotCompound, Result::kResultNotCompound, 4},
      {"file of 300 bytes", {}, Result::kResultDamagedHeader, Result::kResultDamagedHeader, 300},
      {"big-endian byte order", {{28, Le16(0xFEFF)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"sector shift 10 in version 3", {{30, Le16(10)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"sector shift 6", {{30, Le16(6)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"sector shift 31", {{30, Le16(31)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"mini sector shift 7", {{32, Le16(7)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"mini shift above sector shift", {{32, Le16(10)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"version 4 with 512-byte sectors", {{26, Le16(4)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"version 2", {{26, Le16(2)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"cutoff 4095", {{56, Le32(4095)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"cutoff 4097", {{56, Le32(4097)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"no FAT sectors", {{44, Le32(0)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"DIFAT with 10 FAT sectors", {{44, Le32(10)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"too few DIFAT sectors", {{72, Le32(1)}}, Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"more FAT sectors than the file", {{44, Le32(0x7FFFFFFF)}, {72, Le32(0x7FFFFFFF)}},
       Result::kResultDamagedHeader, Result::kResultDamagedHeader},
      {"FAT sector beyond the file", {{76, Le32(0x00FFFFFF)}}, Result::kResultDamagedTables,
       Result::kResultDamagedTables},
      {"FAT sector listed twice", {{80, Le32(0)}}, Result::kResultDamagedTables, Result::kResultDamagedTables},
      {"DIFAT sector beyond the file", {{68, Le32(0x00FFFFFF)}}, Result::kResultDamagedTables,
       Result::kResultDamagedTables},
      {"DIFAT chain loops",
       {{layout.sectorOffset(layout.difatSectors[0]) + layout.sectorSize - 4, Le32(layout.difatSectors[0])}},
       Result::kResultDamagedTables, Result::kResultDamagedTables},
      {"directory chain loops", {{base.fatEntryOffset(layout.firstDirectorySector), Le32(layout.firstDirectorySector)}},
       Result::kResultDamagedTables, Result::kResultDamagedTables},
      {"directory chain runs out of range", {{base.fatEntryOffset(layout.firstDirectorySector), Le32(0x0FFFFFFF)}},
       Result::kResultDamagedTables, Result::kResultDamagedTables},
      {"MiniFAT chain loops", {{base.fatEntryOffset(layout.firstMiniFatSector), Le32(layout.firstMiniFatSector)}},
       Result::kResultDamagedTables, Result::kResultDamagedTables},
      {"mini stream chain ends free", {{base.fatEntryOffset(layout.miniStreamStart), Le32(0xFFFFFFFF)}},
       Result::kResultDamagedTables, Result::kResultDamagedTables},
      {"sibling links loop", {{base.entryOffset(rootChild) + 72, Le32(rootChild)}}, Result::kResultDamagedDirectory,
       Result::kResultDamagedDirectory},
      {"child links back to a parent", {{base.entryOffset(4) + 76, Le32(rootChild)}}, Result::kResultDamagedDirectory,
       Result::kResultDamagedDirectory},
      {"root entry is a storage", {{base.entryOffset(0) + 66, std::string(1, '\x01')}},
       Result::kResultDamagedDirectory, Result::kResultDamagedDirectory},
      // A damaged stream leaves the rest of the file readable, but not writable.
      {"stream chain loops", {{base.fatEntryOffset(bigStart + 5), Le32(bigStart)}}, Result::kResultOk,
       Result::kResultDamagedTables},
      {"stream chain runs into another", {{base.fatEntryOffset(bigStart + 5), Le32(layout.entryStart[5])}},
       Result::kResultOk, Result::kResultDamagedTables, 0, true},
      {"stream chain cut short", {{base.fatEntryOffset(bigStart + 5), Le32(0xFFFFFFFE)}}, Result::kResultOk,
       Result::kResultDamagedTables},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "damaged.cfb";
    // Each case starts from a fresh copy under the same name; otherwise the damage would add up
    // and a later case could be refused for an earlier one's patch.
    std::filesystem::copy_file(base.path, path, std::filesystem::copy_options::overwrite_existing);
    for (const Patch& patch : c.patches) ASSERT_TRUE(PatchFile(path, patch.offset, patch.bytes));
    if (c.truncateTo) std::filesystem::resize_file(path, c.truncateTo);
    CompoundStorage reader(path);
    EXPECT_EQ(reader.open(false), c.readResult == Result::kResultOk);
    EXPECT_EQ(reader.result(), c.readResult) << reader.errorText();
    CompoundStorage writer(path);
    // No case may be opened for writing, not even those that read well, since new data placed by a
    // wrong table could overwrite sectors of another stream.
    EXPECT_FALSE(writer.open(true));
    EXPECT_EQ(writer.result(), c.writeResult) << writer.errorText();
    if (c.readResult == Result::kResultOk) {
      // The chain of "Big" is found to be bad when the stream is opened, before any byte is read.
      // The other two streams must be unaffected, except where the chain of "Big" runs into that
      // of "Inner": then both claim the same sectors and both are refused.
      EXPECT_EQ(CompoundStream(reader, "Big").status(), NS_ERROR_FILE_CORRUPTED);
      EXPECT_EQ(ReadStream(reader, "Small").size(), 100u);
      EXPECT_EQ(CompoundStream(reader, "Sub/Inner").status(), c.innerDamaged ? NS_ERROR_FILE_CORRUPTED : NS_OK);
    }
  }
}
