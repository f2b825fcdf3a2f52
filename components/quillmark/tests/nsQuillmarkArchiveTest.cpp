// Archives rewritten from script objects, read back by outside readers.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "QuillmarkTestSupport.h"
#include "jsapi.h"
#include "nsFaultInjector.h"
#include "nsJSTestContext.h"
#include "nsThreadUtils.h"

namespace fs = std::filesystem;
using namespace qmtest;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// One line per entry: name, size, compress_type, date_time and the bytes in hex.
constexpr const char* kDescribeZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.file_size, i.compress_type, '-'.join(map(str, i.date_time)), z.read(i).hex())
)";

// What a listener the test holds no reference to saw, and where it died.
struct ListenerRecord {
  std::atomic<int> mCount{0};
  std::atomic<nsresult> mStatus{NS_OK};
  std::atomic<int> mDeaths{0};
  std::atomic<int> mOffMainDeaths{0};
};

class DyingListener final : public nsIIOManagerVoidListener {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit DyingListener(ListenerRecord* aRecord) : mRecord(aRecord) {}
  NS_IMETHOD OnComplete(nsresult aStatus) override {
    mRecord->mStatus = aStatus;
    ++mRecord->mCount;
    return NS_OK;
  }

 private:
  ~DyingListener() {
    if (!NS_IsMainThread()) ++mRecord->mOffMainDeaths;
    ++mRecord->mDeaths;
  }
  ListenerRecord* mRecord;
};
NS_IMPL_ISUPPORTS(DyingListener, nsIIOManagerVoidListener)

class QuillmarkArchiveTest : public QuillmarkTest {
 protected:
  void SetUp() override {
    QuillmarkTest::SetUp();
    if (HasFatalFailure()) return;
    mService = StartService();
    ASSERT_TRUE(mService);
    mJs = std::make_unique<nsJSTestContext>();
    ASSERT_TRUE(mJs->cx());
    fs::create_directories(mDir / "out");
  }
  void TearDown() override {
    mJs.reset();
    mService = nullptr;
    QuillmarkTest::TearDown();
  }

  std::string ArchivePath(const std::string& aName) { return mDir / ("out/" + aName); }
  nsCString ArchiveUri(const std::string& aName) {
    return nsCString((DirUrl(mDir / "out") + aName).c_str());
  }

  // Calls WriteArchive with the object aScript evaluates to; *aListener is the listener given.
  nsresult Start(const std::string& aName, const std::string& aScript, RefPtr<TestListener>* aListener) {
    JS::RootedValue files(mJs->cx());
    EXPECT_TRUE(mJs->Evaluate(aScript, &files)) << aScript << ": " << mJs->TakeException();
    *aListener = new TestListener();
    return mService->WriteArchive(ArchiveUri(aName), files, *aListener, mJs->cx());
  }

  // Writes and waits for the listener: its status, or the call's own failure.
  nsresult Write(const std::string& aName, const std::string& aScript) {
    RefPtr<TestListener> listener;
    nsresult rv = Start(aName, aScript, &listener);
    if (NS_FAILED(rv)) return rv;
    EXPECT_TRUE(SpinUntil([&] { return listener->Count() > 0; }));
    EXPECT_EQ(listener->Count(), 1);
    EXPECT_TRUE(listener->AllOnMainThread());
    return listener->Status();
  }

  std::vector<std::string> Describe(const std::string& aName) {
    CommandResult result = RunCommand({kPython, "-c", kDescribeZip, ArchivePath(aName)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < result.out.size()) {
      size_t end = result.out.find('\n', start);
      lines.push_back(result.out.substr(start, end - start));
      start = end == std::string::npos ? result.out.size() : end + 1;
    }
    return lines;
  }

  // How many entries zipinfo reports as deflated at the maximum level.
  int MaximumDeflations(const std::string& aName) {
    CommandResult info = RunCommand({"zipinfo", "-v", ArchivePath(aName)});
    int count = 0;
    for (size_t at = info.out.find("compression sub-type (deflation):"); at != std::string::npos;
         at = info.out.find("compression sub-type (deflation):", at + 1)) {
      std::string line = info.out.substr(at, info.out.find('\n', at) - at);
      if (line.find("maximum") != std::string::npos) ++count;
    }
    return count;
  }

  // Files of the output folder other than the archives named.
  std::vector<std::string> Leftovers(const std::vector<std::string>& aKnown) {
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(mDir / "out")) {
      std::string name = item.path().filename();
      if (std::find(aKnown.begin(), aKnown.end(), name) == aKnown.end()) found.push_back(name);
    }
    return found;
  }

  // An archive with entries a, b, c dated 2001-02-03 04:05:06, made by Python.
  void MakeABC(const std::string& aName) {
    CommandResult made = RunCommand({kPython, "-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for n in 'abc':
        z.writestr(zipfile.ZipInfo(n, (2001, 2, 3, 4, 5, 6)), 'old ' + n)
)",
                                     ArchivePath(aName)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  nsCOMPtr<nsIQuillmarkService> mService;
  std::unique_ptr<nsJSTestContext> mJs;
};

TEST_F(QuillmarkArchiveTest, WritesReadBackByOutsideReaders) {
  QM_REQUIRE(PathExists(kPython), "/usr/bin/python3 is not installed");
  QM_REQUIRE_PROGRAM("zipinfo");
  QM_REQUIRE_PROGRAM("unzip");

  // A new archive from a non-ASCII string and an ArrayBuffer: both new, one time for both.
  ASSERT_EQ(Write("new.zip", "({'\u00e9t\u00e9.txt': 'h\u00e9\u20ac', bin: new Uint8Array([0, 1, 255]).buffer})"),
            NS_OK);
  std::vector<std::string> entries = Describe("new.zip");
  ASSERT_EQ(entries.size(), 2u);
  // "été.txt" 6 bytes of "hé€", then "bin" 3 bytes; both deflated (8).
  EXPECT_EQ(entries[0].substr(0, entries[0].find(' ', 10)), "\u00e9t\u00e9.txt 6");
  EXPECT_NE(entries[0].find(" 8 "), std::string::npos) << entries[0];
  EXPECT_NE(entries[0].find("68c3a9e282ac"), std::string::npos) << entries[0];
  EXPECT_EQ(entries[1].substr(0, 6), "bin 3 ");
  EXPECT_NE(entries[1].find("0001ff"), std::string::npos) << entries[1];
  auto dateOf = [](const std::string& aLine) {
    size_t end = aLine.rfind(' ');
    size_t start = aLine.rfind(' ', end - 1);
    return aLine.substr(start + 1, end - start - 1);
  };
  EXPECT_EQ(dateOf(entries[0]), dateOf(entries[1]));
  EXPECT_EQ(MaximumDeflations("new.zip"), 2);
  EXPECT_EQ(RunCommand({"unzip", "-t", ArchivePath("new.zip")}).exitCode, 0);

  // a, b, c rewritten as {a: null, d: "x"}: a keeps its bytes and time, b and c are gone.
  MakeABC("abc.zip");
  ASSERT_EQ(Write("abc.zip", "({a: null, d: 'x'})"), NS_OK);
  entries = Describe("abc.zip");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "a 5 8 2001-2-3-4-5-6 " + std::string("6f6c642061"));
  EXPECT_EQ(entries[1].substr(0, 6), "d 1 8 ");
  // Kept entries are recompressed at level 9 too.
  EXPECT_EQ(MaximumDeflations("abc.zip"), 2);

  // Empty strings and buffers are entries of their own, not "keep" marks.
  ASSERT_EQ(Write("empty.zip", "({e: '', f: new ArrayBuffer(0), g: String()})"), NS_OK);
  entries = Describe("empty.zip");
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& line : entries) EXPECT_NE(line.find(" 0 "), std::string::npos) << line;
  EXPECT_TRUE(Leftovers({"new.zip", "abc.zip", "empty.zip"}).empty());
}

TEST_F(QuillmarkArchiveTest, KeepsThatCannotBeHonouredReachTheListener) {
  // No archive to keep from: NS_ERROR_FAILURE, and nothing is made.
  EXPECT_EQ(Write("none.zip", "({a: null, b: 'x'})"), NS_ERROR_FAILURE);
  EXPECT_FALSE(PathExists(ArchivePath("none.zip")));
  // A name the archive lacks: the reader's code, the archive unchanged.
  MakeABC("abc.zip");
  const std::string before = ReadFile(ArchivePath("abc.zip"));
  EXPECT_EQ(Write("abc.zip", "({a: null, z: null})"), NS_ERROR_FILE_TARGET_DOES_NOT_EXIST);
  EXPECT_EQ(ReadFile(ArchivePath("abc.zip")), before);
  EXPECT_TRUE(Leftovers({"abc.zip"}).empty());
}

TEST_F(QuillmarkArchiveTest, ObjectsThatCannotBeWrittenAreRefusedAtOnce) {
  const struct {
    const char* mName;
    const char* mScript;
  } cases[] = {
      {"a number", "42"},
      {"a string", "'a'"},
      {"a number value", "({a: 1})"},
      {"a boolean value", "({a: true})"},
      {"an object value", "({a: {}})"},
      {"an array value", "({a: ['x']})"},
      {"an integer-like name", "({7: 'x'})"},
      {"a later bad value after good ones", "({a: 'x', b: 'y', c: 3})"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.mName);
    RefPtr<TestListener> listener;
    EXPECT_EQ(Start("bad.zip", row.mScript, &listener), NS_ERROR_INVALID_ARG);
    NS_ProcessPendingEvents(nullptr);
    EXPECT_EQ(listener->Count(), 0);
    EXPECT_FALSE(PathExists(ArchivePath("bad.zip")));
  }

  // A detached buffer has no bytes to write.
  JS::RootedValue files(mJs->cx());
  ASSERT_TRUE(mJs->Evaluate("var buf = new ArrayBuffer(4); ({a: buf})", &files));
  JS::RootedValue buffer(mJs->cx());
  ASSERT_TRUE(mJs->Evaluate("buf", &buffer));
  JS::RootedObject bufferObject(mJs->cx(), &buffer.toObject());
  ASSERT_TRUE(JS_DetachArrayBuffer(mJs->cx(), bufferObject));
  RefPtr<TestListener> listener = new TestListener();
  EXPECT_EQ(mService->WriteArchive(ArchiveUri("bad.zip"), files, listener, mJs->cx()), NS_ERROR_INVALID_ARG);
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(listener->Count(), 0);
}

TEST_F(QuillmarkArchiveTest, EveryFailedStepLeavesTheOldArchive) {
  MakeABC("abc.zip");
  const std::string before = ReadFile(ArchivePath("abc.zip"));
  for (nsFaultKind kind : {nsFaultKind::Write, nsFaultKind::Flush, nsFaultKind::Rename}) {
    for (uint32_t nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", step " << nth);
      nsresult rv;
      {
        nsAutoFaultInjection fault(kind, nth, NS_ERROR_FILE_NO_DEVICE_SPACE);
        rv = Write("abc.zip", "({b: null, n: 'new'})");
        if (NS_FaultInjectorFailures(kind) == 0) {
          EXPECT_EQ(rv, NS_OK);
          break;
        }
      }
      EXPECT_TRUE(NS_FAILED(rv));
      EXPECT_EQ(ReadFile(ArchivePath("abc.zip")), before);
      EXPECT_TRUE(Leftovers({"abc.zip"}).empty());
      ASSERT_LT(nth, 50u);
    }
    // The write that went through is undone for the next kind.
    MakeABC("abc.zip");
  }
}

TEST_F(QuillmarkArchiveTest, BadEntriesLeaveTheOldArchive) {
  MakeABC("abc.zip");
  const std::string before = ReadFile(ArchivePath("abc.zip"));
  EXPECT_EQ(Write("abc.zip", "({a: null, '../x': 'escape'})"), NS_ERROR_FILE_UNRECOGNIZED_PATH);
  EXPECT_EQ(ReadFile(ArchivePath("abc.zip")), before);
  EXPECT_TRUE(Leftovers({"abc.zip"}).empty());

  QM_REQUIRE_TESTDATA("runtime-assets/badzipfiles/tttt.zip");
  const struct {
    const char* mFixture;
    const char* mScript;
  } outside[] = {
      // The entry's content runs past its declared size: its CRC cannot match.
      {"tttt.zip", "({'ok.txt': null, 'tttt.txt': null})"},
      // A name that would leave the folder it is extracted into is never written.
      {"nameRooted.zip", "({'../ka.txt': null})"},
  };
  for (const auto& row : outside) {
    SCOPED_TRACE(row.mFixture);
    fs::copy_file(TestDataDir() + "/runtime-assets/badzipfiles/" + row.mFixture, ArchivePath(row.mFixture));
    const std::string original = ReadFile(ArchivePath(row.mFixture));
    EXPECT_TRUE(NS_FAILED(Write(row.mFixture, row.mScript)));
    EXPECT_EQ(ReadFile(ArchivePath(row.mFixture)), original);
  }
  EXPECT_TRUE(Leftovers({"abc.zip", "tttt.zip", "nameRooted.zip"}).empty());
}

TEST_F(QuillmarkArchiveTest, OverlappingWritesAndDetachedBuffersAreSafe) {
  QM_REQUIRE(PathExists(kPython), "/usr/bin/python3 is not installed");
  // Two writes of one archive in flight at once, the second detaching its buffer right after
  // the call; the test keeps no reference to either listener, so the last one is the holder's.
  JS::RootedValue first(mJs->cx()), second(mJs->cx());
  ASSERT_TRUE(mJs->Evaluate("({one: 'first', two: 'first'})", &first));
  // The big buffer is made and filled natively: a script loop over a megabyte is slow.
  JS::RootedObject bigObject(mJs->cx(), JS_NewArrayBuffer(mJs->cx(), 1 << 20));
  ASSERT_TRUE(bigObject);
  bool isShared = false;
  std::memset(JS_GetArrayBufferData(bigObject, &isShared), 7, 1 << 20);
  JS::RootedObject secondObject(mJs->cx(), JS_NewPlainObject(mJs->cx()));
  JS::RootedValue bigValue(mJs->cx(), JS::ObjectValue(*bigObject));
  ASSERT_TRUE(JS_SetProperty(mJs->cx(), secondObject, "one", bigValue));
  second = JS::ObjectValue(*secondObject);
  ListenerRecord a, b;
  ASSERT_EQ(mService->WriteArchive(ArchiveUri("race.zip"), first, nsCOMPtr<nsIIOManagerVoidListener>(new DyingListener(&a)),
                                   mJs->cx()),
            NS_OK);
  ASSERT_EQ(mService->WriteArchive(ArchiveUri("race.zip"), second,
                                   nsCOMPtr<nsIIOManagerVoidListener>(new DyingListener(&b)), mJs->cx()),
            NS_OK);
  ASSERT_TRUE(JS_DetachArrayBuffer(mJs->cx(), bigObject));
  EXPECT_TRUE(SpinUntil([&] { return a.mDeaths == 1 && b.mDeaths == 1; }));
  EXPECT_EQ(a.mCount, 1);
  EXPECT_EQ(b.mCount, 1);
  EXPECT_EQ(a.mStatus, NS_OK);
  EXPECT_EQ(b.mStatus, NS_OK);
  EXPECT_EQ(a.mOffMainDeaths + b.mOffMainDeaths, 0) << "a listener died on a pool thread";

  // The later call wins whole: its one entry, with the bytes it had when it was called.
  std::vector<std::string> entries = Describe("race.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].substr(0, 14), "one 1048576 8 ");
  EXPECT_EQ(entries[0].substr(entries[0].size() - 4), "0707");
  EXPECT_TRUE(Leftovers({"race.zip"}).empty());
}

}  // namespace
