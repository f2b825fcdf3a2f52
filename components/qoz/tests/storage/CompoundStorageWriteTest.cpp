// Writing compound files: every kind of change checked by re-reading and by olefile in strict
// mode, read-only refusals, shared chains, fault injection and bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "CompoundFile.h"
#include "CompoundFixture.h"
#include "CompoundStorage.h"
#include "CompoundStream.h"
#include "CompoundTestTools.h"
#include "QmTestSupport.h"

using namespace qoztest;

namespace {

// Edits compound files through CompoundStream and keeps the expected bytes of each stream in a
// Model beside them. Apply makes one change to both; after a flush the file is read again from
// disk, by the engine and, where it is installed, by olefile in strict mode, and compared with the
// Model. Most tests share a fixture class that edits a copy of a file shaped like a
// word-processing document and keeps an untouched one to start over from. The remaining checks
// cover refused writes, failures injected into the file layer, handles that outlive their storage,
// and a version 4 file.
const char kCompObj[] = "\x01" "CompObj";

// Adds 1000 to the seed so that new bytes come from another pattern than a fixture stream with the
// same small number: Pattern(n, 5) uses seed 1005. Bytes left over from before an edit then show
// up as a difference.
std::string Pattern(size_t aLength, uint32_t aSeed) {
  std::string out(aLength, '\0');
  for (size_t i = 0; i < aLength; ++i) out[i] = char(PatternByte(aSeed + 1000, i));
  return out;
}

struct Step {
  enum Kind { kWrite, kSetSize, kFlush } kind;
  std::string path;
  // Where a write starts, or the new size for kSetSize; kFlush ignores it along with the path and
  // the bytes.
  uint32_t position = 0;
  std::string bytes;
};
Step Write(const std::string& aPath, uint32_t aPosition, const std::string& aBytes) {
  return {Step::kWrite, aPath, aPosition, aBytes};
}
Step SetSize(const std::string& aPath, uint32_t aSize) { return {Step::kSetSize, aPath, aSize, ""}; }
Step Flush() { return {Step::kFlush, "", 0, ""}; }

using Model = std::map<std::string, std::string>;  // stream path -> bytes

// Opens a new handle for each step, so a step sees the earlier ones only through what the storage
// keeps, flushed or not. A failed ASSERT here leaves just this function; callers that must stop
// have to check HasFatalFailure() themselves.
void Apply(CompoundStorage& aStorage, Model& aModel, const Step& aStep) {
  if (aStep.kind == Step::kFlush) {
    EXPECT_EQ(aStorage.flush(), NS_OK);
    return;
  }
  CompoundStream stream(aStorage, aStep.path);
  ASSERT_EQ(stream.status(), NS_OK) << Readable(aStep.path);
  std::string& data = aModel[aStep.path];
  if (aStep.kind == Step::kSetSize) {
    ASSERT_EQ(stream.setSize(aStep.position), NS_OK);
    // Growth through setSize() must read as zeros, so the model is padded with zeros too.
    data.resize(aStep.position, '\0');
  } else {
    stream.seek(aStep.position);
    uint32_t written = 0;
    ASSERT_EQ(stream.write(aStep.bytes.data(), uint32_t(aStep.bytes.size()), &written), NS_OK);
    EXPECT_EQ(written, aStep.bytes.size());
    EXPECT_EQ(stream.tell(), aStep.position + aStep.bytes.size());
    // A write past the end fills the gap with zeros: 10 bytes at 3000 in a stream of 114 make it
    // 3010 long, with zeros from 114 to 2999. The model has to grow first, as replace() throws
    // when its start lies beyond the end of the string.
    if (data.size() < aStep.position + aStep.bytes.size()) data.resize(aStep.position + aStep.bytes.size(), '\0');
    data.replace(aStep.position, aStep.bytes.size(), aStep.bytes);
  }
  EXPECT_EQ(stream.size(), data.size());
}

// Our reading of every stream of the file, after reopening it.
void ExpectEngineReads(const std::string& aPath, const Model& aModel) {
  ToolListing ours = EngineList(aPath);
  ASSERT_TRUE(ours.ok) << ours.error;
  for (const auto& [path, data] : aModel) {
    SCOPED_TRACE(Readable(path));
    EXPECT_EQ(ours.entries[path].size, data.size());
    EXPECT_TRUE(ours.entries[path].data == data) << "stream bytes differ";
  }
}

// olefile, strict, reads the model's bytes, and every entry keeps its name, number, type,
// class ID and times from before.
void ExpectOlefileReads(const std::string& aPath, const ToolListing& aBefore, const Model& aModel) {
  ToolListing after = OlefileList(aPath, true);
  ASSERT_TRUE(after.ok) << after.error;
  ASSERT_EQ(after.entries.size(), aBefore.entries.size());
  for (const auto& [path, old] : aBefore.entries) {
    SCOPED_TRACE(Readable(path));
    auto found = after.entries.find(path);
    ASSERT_NE(found, after.entries.end());
    const ToolEntry& now = found->second;
    EXPECT_EQ(now.sid, old.sid);
    EXPECT_EQ(now.type, old.type);
    EXPECT_EQ(now.classId, old.classId);
    EXPECT_EQ(now.creationTime, old.creationTime);
    EXPECT_EQ(now.modificationTime, old.modificationTime);
    // Sizes are compared for streams only. The root's size is the length of the mini stream, which
    // rightly changes when small streams grow, and the model has no entry for it.
    if (old.type == 2) {
      const std::string& expected = aModel.at(path);
      EXPECT_EQ(now.size, expected.size());
      EXPECT_TRUE(now.data == expected) << "stream bytes differ";
    }
  }
}

class CompoundStorageWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    mOriginal = mDir / "base.doc";
    ASSERT_TRUE(WriteCompoundFile(mOriginal, WordShapedEntries()));
    // Tests edit this copy; mOriginal stays untouched, so that a test with many cases can copy it
    // back before each one.
    mPath = mDir / "edited.doc";
    std::filesystem::copy_file(mOriginal, mPath);
    mBefore = OlefileList(mOriginal, true);
    ToolListing ours = EngineList(mOriginal);
    ASSERT_TRUE(ours.ok) << ours.error;
    // The model starts with the engine's own reading of the unedited file, streams only, keyed by
    // the stored names with their control characters. Steps must use those same keys: a short
    // alias would open the stream but create a second entry in the model.
    for (const auto& [path, entry] : ours.entries)
      if (entry.type == 2) mModel[path] = entry.data;
  }

  // Applies the steps to a writable storage, flushes, and checks the file with both readers.
  void RunSteps(const std::vector<Step>& aSteps) {
    {
      // Lives in its own block so that the storage is closed before the file is read again; the
      // readers below then see what reached the disk and nothing held in memory.
      CompoundStorage storage(mPath);
      ASSERT_TRUE(storage.open(true)) << storage.errorText();
      for (const Step& step : aSteps) {
        Apply(storage, mModel, step);
        if (HasFatalFailure()) return;
      }
      ASSERT_EQ(storage.flush(), NS_OK);
    }
    ExpectEngineReads(mPath, mModel);
    if (mBefore.available) ExpectOlefileReads(mPath, mBefore, mModel);
  }

  qmtest::TempDir mDir;
  std::string mOriginal;
  std::string mPath;
  // Taken before any edit, as the record of names, numbers, class IDs and times that must survive.
  // Its available flag also tells whether olefile can be used at all.
  ToolListing mBefore;
  Model mModel;
};

// Reads four bytes, low byte first. For a two-byte field the caller masks the result: the bytes 0C
// 00 06 00 at offset 30 give 0x0006000C, and the low half is the sector shift 12.
uint32_t HeaderField(const std::string& aPath, size_t aOffset) {
  std::string head = qmtest::ReadFile(aPath).substr(0, 512);
  return uint32_t(uint8_t(head[aOffset])) | uint32_t(uint8_t(head[aOffset + 1])) << 8 |
         uint32_t(uint8_t(head[aOffset + 2])) << 16 | uint32_t(uint8_t(head[aOffset + 3])) << 24;
}

}  // namespace

TEST_F(CompoundStorageWrite, EveryKindOfWriteReadsBackEverywhere) {
  // The sizes are chosen around the 4096-byte cutoff and the block sizes. Writing 200 bytes at
  // 4000 takes a 114-byte stream to 4200 and out of the small blocks. In "reuse freed sectors"
  // 1Table gives up 13 sectors and WordDocument grows from 8 to 20, so the 12 new ones can come
  // from those freed, and the gap from 4096 to 9999 must not show their old contents.
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"overwrite in place", {Write("WordDocument", 100, Pattern(100, 1)), Write(kCompObj, 0, "ab")}},
      {"lengthen a big stream", {Write("1Table", 6438, Pattern(10000, 2))}},
      {"lengthen a small stream", {Write(kCompObj, 114, Pattern(386, 3))}},
      {"shorten a big stream", {SetSize("1Table", 5000)}},
      {"shorten a small stream", {SetSize(kCompObj, 50)}},
      {"shorten across the cutoff", {SetSize("WordDocument", 1000)}},
      {"lengthen across the cutoff", {Write(kCompObj, 4000, Pattern(200, 4))}},
      {"lengthen to exactly the cutoff", {SetSize(kCompObj, 4096)}},
      {"write past the end", {Write(kCompObj, 3000, Pattern(10, 5))}},
      // Freed blocks still hold their old bytes; the gap before a write past the end reads zero.
      {"reuse freed sectors", {SetSize("1Table", 0), Write("WordDocument", 10000, "x")}},
      {"reuse freed small blocks", {SetSize(kCompObj, 0), Write(kCompObj, 100, "y")}},
      // The mini stream grows after the first flush; the root entry must follow it.
      {"grow small streams after a flush",
       {Write("WordDocument", 0, "z"), Flush(), Write(kCompObj, 114, Pattern(3000, 6)), Flush(),
        Write("\x05SummaryInformation", 0, "s"), SetSize("\x05SummaryInformation", 2000)}},
      {"cross the cutoff both ways", {Write(kCompObj, 114, Pattern(6000, 7)), Flush(), SetSize(kCompObj, 100)}},
  };
  const Model original = mModel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::copy_file(mOriginal, mPath, std::filesystem::copy_options::overwrite_existing);
    // Has to go together with copying the file back: a model still holding the last case's edits
    // would not match the fresh copy.
    mModel = original;
    RunSteps(c.steps);
  }
  // Asked for only after the loop, so the checks by re-reading have already run for each case when
  // olefile is missing.
  QM_REQUIRE(mBefore.available, "olefile under /usr/bin/python3 is not installed: checked by re-reading only");
}

TEST_F(CompoundStorageWrite, GrowingPast109FatSectorsStartsTheDifat) {
  ASSERT_EQ(HeaderField(mPath, 44), 1u);
  // 1Table ends at 8395046 bytes, or 16397 sectors. At 128 links each these need at least 129 FAT
  // sectors, 20 more than the header's 109 places, and one DIFAT sector has room for 127. The
  // second step then grows a small stream in the same session, after the tables have become that
  // large.
  RunSteps({Write("1Table", 6438, Pattern(8 << 20, 8)), Write(kCompObj, 114, Pattern(1000, 9))});
  EXPECT_GT(HeaderField(mPath, 44), 109u);
  EXPECT_EQ(HeaderField(mPath, 72), 1u);
  // 0xFFFFFFFE marks an empty DIFAT chain; any file with no more than 109 FAT sectors has it here.
  EXPECT_NE(HeaderField(mPath, 68), 0xFFFFFFFEu);
  QM_REQUIRE(mBefore.available, "olefile under /usr/bin/python3 is not installed: checked by re-reading only");
}

TEST_F(CompoundStorageWrite, ReadOnlyStorageRefusesWritesAndStaysByteIdentical) {
  const std::string before = qmtest::ReadFile(mPath);
  {
    CompoundStorage storage(mPath);
    ASSERT_TRUE(storage.open(false));
    EXPECT_FALSE(storage.isWritable());
    CompoundStream stream(storage, kCompObj);
    stream.seek(10);
    // A value that no write of 4 bytes could produce, to show that a refused write leaves the
    // caller's count alone. The position and the size must stay as they were too.
    uint32_t written = 99;
    EXPECT_EQ(stream.write("data", 4, &written), NS_ERROR_FILE_READ_ONLY);
    EXPECT_EQ(written, 99u);
    EXPECT_EQ(stream.tell(), 10u);
    EXPECT_EQ(stream.setSize(5000), NS_ERROR_FILE_READ_ONLY);
    EXPECT_EQ(stream.size(), 114u);
    EXPECT_EQ(stream.flush(), NS_OK);  // nothing is pending
  }
  EXPECT_TRUE(qmtest::ReadFile(mPath) == before);
}

TEST_F(CompoundStorageWrite, FlushWithoutChangesLeavesTheFileAsItWas) {
  const std::string before = qmtest::ReadFile(mPath);
  {
    CompoundStorage storage(mPath);
    ASSERT_TRUE(storage.open(true));
    CompoundStream stream(storage, "WordDocument");
    // Writes back the bytes that are already there, so the write path does run, yet the flush may
    // not alter anything, not even a time stamp or a table.
    std::string same = mModel["WordDocument"].substr(0, 300);
    uint32_t written = 0;
    ASSERT_EQ(stream.write(same.data(), uint32_t(same.size()), &written), NS_OK);
    EXPECT_EQ(storage.flush(), NS_OK);
  }
  EXPECT_TRUE(qmtest::ReadFile(mPath) == before);
}

// Handles on one stream share its chain: growth through one moves the data for all of them.
TEST_F(CompoundStorageWrite, TwoHandlesOnOneStreamShareItsBlocks) {
  CompoundStorage storage(mPath);
  ASSERT_TRUE(storage.open(true));
  CompoundStream first(storage, kCompObj);
  CompoundStream second(storage, kCompObj);
  std::string more = Pattern(5000, 10);
  first.seek(114);
  uint32_t written = 0;
  ASSERT_EQ(first.write(more.data(), uint32_t(more.size()), &written), NS_OK);
  // 114 + 5000 bytes crosses the cutoff, so the data moves from small blocks to ordinary sectors.
  // The second handle was opened before the move and must follow it; a start position remembered
  // from opening would make the next write land in freed blocks.
  EXPECT_EQ(second.size(), 5114u);
  ASSERT_EQ(second.write("HELLO", 5, &written), NS_OK);
  // Only the data is shared. Each handle has its own position, which the other's writes do not
  // move.
  EXPECT_EQ(first.tell(), 5114u);
  EXPECT_EQ(second.tell(), 5u);
  char head[5];
  uint32_t got = 0;
  first.seek(0);
  ASSERT_EQ(first.read(head, 5, &got), NS_OK);
  EXPECT_EQ(std::string(head, got), "HELLO");
  ASSERT_EQ(storage.flush(), NS_OK);
  storage.close();
  std::string& data = mModel[kCompObj];
  // The right side is built from the old contents before the assignment: 5 new bytes, the
  // remaining 109 of the first 114, and the 5000 appended.
  data = "HELLO" + data.substr(5) + more;
  ExpectEngineReads(mPath, mModel);
  QM_REQUIRE(mBefore.available, "olefile under /usr/bin/python3 is not installed");
  ExpectOlefileReads(mPath, mBefore, mModel);
}

TEST_F(CompoundStorageWrite, RefusesEndsPast4GiB) {
  CompoundStorage storage(mPath);
  ASSERT_TRUE(storage.open(true));
  CompoundStream stream(storage, kCompObj);
  // Seeking far past the end is allowed and changes nothing by itself. A write of 32 bytes from
  // here would end 16 bytes beyond 4 GiB, which a 32-bit position cannot express, so it must be
  // refused as a whole. A read from here succeeds with no bytes.
  stream.seek(0xFFFFFFF0u);
  uint32_t count = 0;
  char buffer[32] = {};
  EXPECT_EQ(stream.write(buffer, sizeof(buffer), &count), NS_ERROR_FILE_TOO_BIG);
  EXPECT_EQ(stream.size(), 114u);
  EXPECT_EQ(stream.tell(), 0xFFFFFFF0u);
  EXPECT_EQ(stream.read(buffer, sizeof(buffer), &count), NS_OK);
  EXPECT_EQ(count, 0u);
}

// Fails each file change of a write and of a flush in turn: the failure is reported, and the
// storage stays usable so that a later flush leaves a sound file.
TEST_F(CompoundStorageWrite, FailedWritesAndFlushesAreReported) {
  const Model original = mModel;
  {
    CompoundStorage storage(mPath);
    ASSERT_TRUE(storage.open(true));
    CompoundStream stream(storage, kCompObj);
    std::string more = Pattern(6000, 11);
    stream.seek(114);
    uint32_t written = 0;
    CompoundFile::FailNthChangeForTesting(1);
    EXPECT_NE(stream.write(more.data(), uint32_t(more.size()), &written), NS_OK);
    // The setting is static and not tied to one storage, so it is switched off at once; otherwise
    // it could hit the flush below or another test.
    CompoundFile::FailNthChangeForTesting(0);
    // The failed write was to move the stream across the cutoff, to 6114 bytes. Size and position
    // must still be the old ones, and the flush that follows must leave a file that reads like the
    // unedited one.
    EXPECT_EQ(stream.size(), 114u);
    EXPECT_EQ(stream.tell(), 114u);
    EXPECT_EQ(storage.flush(), NS_OK);
  }
  ExpectEngineReads(mPath, original);

  bool reachedEnd = false;
  // Each round lets a later change of the same flush fail. When n exceeds the number of changes,
  // nothing fails, the flush succeeds and the loop is done. The limit of 40 only keeps it finite,
  // and reachedEnd proves afterwards that it was high enough to reach every change.
  for (int n = 1; n < 40 && !reachedEnd; ++n) {
    SCOPED_TRACE("failing change " + std::to_string(n));
    std::filesystem::copy_file(mOriginal, mPath, std::filesystem::copy_options::overwrite_existing);
    mModel = original;
    CompoundStorage storage(mPath);
    ASSERT_TRUE(storage.open(true));
    Apply(storage, mModel, Write(kCompObj, 114, Pattern(6000, 12)));
    Apply(storage, mModel, Write("1Table", 6438, Pattern(70000, 13)));
    // Set after both writes, so that only changes made by the flush are counted. One stream
    // crosses the cutoff and the other grows by 70000 bytes, which leaves the flush with both
    // kinds of tables to update.
    CompoundFile::FailNthChangeForTesting(n);
    nsresult rv = storage.flush();
    CompoundFile::FailNthChangeForTesting(0);
    if (rv == NS_OK) {
      reachedEnd = true;  // n is past the last change of the flush
    } else {
      // After a failure partway, the storage must still know what is unwritten: a second flush has
      // to complete the file without the caller repeating its writes.
      ASSERT_EQ(storage.flush(), NS_OK);
    }
    storage.close();
    ExpectEngineReads(mPath, mModel);
    if (mBefore.available) ExpectOlefileReads(mPath, mBefore, mModel);
  }
  EXPECT_TRUE(reachedEnd);
}

TEST_F(CompoundStorageWrite, StreamsOutliveTheirStorageSafely) {
  // Held by pointer so that the storage can be destroyed while streams on it still exist. Such
  // streams must then report that they are closed, with size 0, instead of reaching into the
  // destroyed object.
  auto storage = std::make_unique<CompoundStorage>(mPath);
  ASSERT_TRUE(storage->open(true));
  CompoundStream stream(*storage, "1Table");
  ASSERT_EQ(stream.status(), NS_OK);
  ASSERT_TRUE(storage->open(false));  // a reopen ends the streams of the earlier opening
  char byte = 0;
  uint32_t count = 0;
  EXPECT_EQ(stream.read(&byte, 1, &count), NS_BASE_STREAM_CLOSED);
  CompoundStream again(*storage, "1Table");
  EXPECT_EQ(again.read(&byte, 1, &count), NS_OK);
  storage.reset();
  EXPECT_EQ(again.read(&byte, 1, &count), NS_BASE_STREAM_CLOSED);
  EXPECT_EQ(again.write(&byte, 1, &count), NS_BASE_STREAM_CLOSED);
  EXPECT_EQ(again.size(), 0u);
  EXPECT_EQ(again.flush(), NS_BASE_STREAM_CLOSED);
}

// A version 4 file keeps its version and 4096-byte sectors through a rewrite of its header.
TEST(CompoundStorageWriteV4, KeepsVersionFourThroughARewrite) {
  qmtest::TempDir dir;
  std::string path = dir / "v4.cfb";
  std::vector<FixtureEntry> entries(2);
  entries[0].name = u"Small";
  entries[0].size = 1000;
  entries[1].name = u"Large";
  entries[1].size = 20000;
  entries[1].seed = 5;
  FixtureOptions options;
  options.majorVersion = 4;
  FixtureLayout layout;
  ASSERT_TRUE(WriteCompoundFile(path, entries, options, &layout));
  ToolListing before = OlefileList(path, true);
  // Built from the generator and not from a reading of the file, so a mistake in reading version 4
  // files cannot hide in the expected bytes.
  Model model{{"Small", EntryBytes(entries[0])}, {"Large", EntryBytes(entries[1])}};
  {
    CompoundStorage storage(path);
    ASSERT_TRUE(storage.open(true)) << storage.errorText();
    EXPECT_EQ(storage.majorVersion(), 4);
    EXPECT_EQ(storage.sectorSize(), 4096u);
    // The big stream's growth needs a second FAT sector, so the header is rewritten.
    Apply(storage, model, Write("Small", 1000, Pattern(3000, 14)));
    // A 4096-byte FAT sector holds 1024 links, enough for 4 MiB. The stream grows to 5262880
    // bytes, or 1285 sectors, which is past that. "Small" ends at 4000 bytes and stays below the
    // cutoff, so both kinds of storage grow in one flush.
    Apply(storage, model, Write("Large", 20000, Pattern(5 << 20, 15)));
    ASSERT_EQ(storage.flush(), NS_OK);
  }
  EXPECT_EQ(HeaderField(path, 26) & 0xFFFF, 4u);
  EXPECT_EQ(HeaderField(path, 30) & 0xFFFF, 12u);
  // Version 4 records the number of directory sectors here, a field that version 3 keeps at zero.
  // A header rewritten by version 3 rules would lose it.
  EXPECT_EQ(HeaderField(path, 40), layout.directorySectors);
  EXPECT_GT(HeaderField(path, 44), 1u);
  ExpectEngineReads(path, model);
  QM_REQUIRE(before.available, "olefile under /usr/bin/python3 is not installed");
  ExpectOlefileReads(path, before, model);
}
