// File identifiers: the tracked-path filter, the routing of IO paths to workspace tables, the
// timers of a table on the test clock, the ".uuids" file and its faults.
#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "QuillmarkTestSupport.h"
#include "nsFaultInjector.h"
#include "nsIIOEntry.h"
#include "nsIIOUuidManager.h"
#include "nsIThreadPool.h"
#include "nsIUUIDGenerator.h"
#include "nsLogCapture.h"
#include "nsMemory.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"
#include "nsWeakReferenceUtils.h"

namespace fs = std::filesystem;
using namespace qmtest;

namespace {

// The class ID under which Start registers a test's generator in place of the platform's.
const nsCID kUuidGeneratorCID = {0x7a1e2c1d, 0x3f4b, 0x4e6a, {0x9d, 0x21, 0x5c, 0x0b, 0x8e, 0x44, 0x17, 0x3a}};
// Lowercase hex in groups of 8-4-4-4-12 with nothing around them: an identifier in braces or with
// capitals does not match.
const std::regex kIdPattern("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

// Answers the scripted UUIDs in turn, then counts upwards from the last one.
class ScriptedGenerator final : public nsIUUIDGenerator {
 public:
  NS_DECL_ISUPPORTS
  explicit ScriptedGenerator(std::vector<uint32_t> aScript) : mScript(std::move(aScript)) {}
  // The result comes from NS_Alloc and belongs to the caller, who must free it. The drawing itself
  // is left to GenerateUUIDInPlace, so both entry points share one count of draws.
  NS_IMETHOD GenerateUUID(nsID** aResult) override {
    *aResult = static_cast<nsID*>(NS_Alloc(sizeof(nsID)));
    return GenerateUUIDInPlace(*aResult);
  }
  NS_IMETHOD GenerateUUIDInPlace(nsID* aId) override {
    // Fetch and increment are one atomic step, so two threads asking at once get different draw
    // numbers.
    const size_t draw = mDraws++;
    // With the script {1, 1, 1, 2}, draws 0 to 3 answer 1, 1, 1, 2 and draw 4 answers 0x1004, as
    // the draw number goes on counting from the start of the script.
    const uint32_t value = draw < mScript.size() ? mScript[draw] : uint32_t(0x1000 + draw);
    *aId = nsID{value, 0xab, 0xcd, {1, 2, 3, 4, 5, 6, 7, 8}};
    return NS_OK;
  }
  std::atomic<size_t> mDraws{0};

 private:
  // Private because the object is reference counted: it ends with its last Release, so tests hold
  // it in a RefPtr and never on the stack.
  ~ScriptedGenerator() = default;
  std::vector<uint32_t> mScript;
};
NS_IMPL_ISUPPORTS(ScriptedGenerator, nsIUUIDGenerator)

std::string Id(uint32_t aFirst) {
  // An identifier has 36 characters, so 40 bytes hold it with its terminator.
  char text[40];
  // The fixed groups are the text form of the bytes that ScriptedGenerator puts after the first
  // field, so Id(n) equals the identifier made from a scripted n: Id(1) is
  // "00000001-00ab-00cd-0102-030405060708".
  std::snprintf(text, sizeof(text), "%08x-00ab-00cd-0102-030405060708", unsigned(aFirst));
  return text;
}

// Runs a no-op on the pool and waits for it: with one pool thread, everything dispatched there
// before has run by then.
void DrainPool() {
  nsCOMPtr<nsIEventTarget> pool = do_GetService("@talvo/talvothreadpool;1");
  ASSERT_TRUE(pool);
  nsCOMPtr<nsIRunnable> noop = NS_NewRunnableFunction([] {});
  // The synchronous dispatch returns only after the no-op has run. With several pool threads the
  // no-op could overtake earlier work that is still running on another thread, which is why
  // UuidTest limits the pool to one.
  ASSERT_EQ(pool->Dispatch(noop, NS_DISPATCH_SYNC), NS_OK);
}

// The members of a ".uuids" as the outside readers see it; checks that jq and Python take the
// file as one JSON object whose values are distinct identifiers.
std::map<std::string, std::string> ReadUuids(const std::string& aPath) {
  std::map<std::string, std::string> members;
  // Checks here are EXPECT and not ASSERT, since a fatal assertion needs a function that returns
  // void. After a failure the function goes on and returns whatever it could parse.
  EXPECT_TRUE(fs::exists(aPath)) << aPath;
  if (HaveProgram("jq")) {
    // With -e the exit code follows the printed result: a file holding an array prints false and
    // exits with 1, just as unparsable text gives a nonzero code.
    CommandResult jq = RunCommand({"jq", "-e", "type==\"object\"", aPath});
    EXPECT_EQ(jq.exitCode, 0) << jq.err;
  } else {
    EXPECT_FALSE(InCI()) << "jq is needed under CI";
  }
  // Python prints one "key, tab, value" line for each member. A value that is not a string makes
  // the concatenation raise, so it shows up as a nonzero exit code.
  CommandResult py = RunCommand(
      {"/usr/bin/python3", "-c",
       "import json,sys\nd=json.load(open(sys.argv[1],encoding='utf-8'))\nassert isinstance(d,dict)\n"
       "for k,v in d.items(): print(k+'\\t'+v)",
       aPath});
  EXPECT_EQ(py.exitCode, 0) << py.err;
  std::set<std::string> seen;
  size_t start = 0;
  // Each turn takes the text up to the next newline and starts again behind it. An empty object
  // prints nothing, so the loop does not run and the map stays empty.
  for (size_t end; (end = py.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = py.out.substr(start, end - start);
    const size_t tab = line.find('\t');
    // On a line without a tab, npos + 1 wraps to 0 and the whole line is taken for the identifier,
    // which then fails the pattern.
    const std::string id = line.substr(tab + 1);
    EXPECT_TRUE(std::regex_match(id, kIdPattern)) << id;
    // The insert reports false for an identifier already seen, so two paths sharing one are caught
    // here although their keys differ.
    EXPECT_TRUE(seen.insert(id).second) << "identifier given twice: " << id;
    members[line.substr(0, tab)] = id;
  }
  return members;
}

// Lists what a save may have left beside ".uuids": names that begin with ".uuids" but are longer.
// The folder has to exist, since directory_iterator throws otherwise.
std::vector<std::string> TemporaryFiles(const std::string& aDir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(aDir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".uuids") == 0 && name != ".uuids") found.push_back(name);
  }
  return found;
}

// Fixture that runs the identifier service on a clock moved by hand and on a pool of one thread,
// so that a test can state to the millisecond what has happened. Tests prepare files with Touch,
// call Start once, then Open workspaces, and let time pass with Advance.
class UuidTest : public QuillmarkTest {
 protected:
  void SetUp() override {
    QuillmarkTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    nsTestClock::Enable();
    mXQuery = new FakeXQueryService();
    ASSERT_EQ(NS_TestRegisterService(&kXQueryServiceCID, NS_XQUERYSERVICE_CONTRACTID, mXQuery), NS_OK);
    mPool = do_GetService("@talvo/talvothreadpool;1");
    ASSERT_TRUE(mPool);
    // The old limit is read before it is changed, since the pool is shared and TearDown has to put
    // the limit back. One thread is what makes DrainPool a real barrier.
    ASSERT_EQ(mPool->GetThreadLimit(&mPoolLimit), NS_OK);
    ASSERT_EQ(mPool->SetThreadLimit(1), NS_OK);
  }
  void TearDown() override {
    // Faults go first, so that one left armed by a test cannot hit the saves that closing the
    // workspaces below may start.
    NS_FaultInjectorReset();
    // The IO manager keeps the mounts of a service that is gone: close what this test opened.
    while (mService && !mOpen.empty()) Close(*mOpen.begin());
    // Both references are dropped before the base class tears down, so the fixture does not keep
    // the services alive past that point.
    mUuids = nullptr;
    mService = nullptr;
    QuillmarkTest::TearDown();
    // The pool is null when SetUp stopped early, and then there is no limit to restore.
    if (mPool) (void)mPool->SetThreadLimit(mPoolLimit);
  }

  // Starts the service (and with it the identifier service); a generator given here replaces
  // the platform's for the identifier service's life.
  void Start(nsIUUIDGenerator* aGenerator = nullptr) {
    // The generator has to be in place before the identifier service is constructed further down.
    if (aGenerator) {
      ASSERT_EQ(NS_TestRegisterService(&kUuidGeneratorCID, "@talvo/uuid-generator;1", aGenerator), NS_OK);
    }
    // The component manager keeps the instance that an earlier test's lookup made: this test's
    // identifier service is built here and registered in its place.
    const nsModule* module = QuillmarkModule();
    ASSERT_TRUE(module);
    // Walks the module's table, which ends with an entry whose cid is null, and calls the
    // constructor listed for the identifier service directly, going round the cached instance.
    for (const nsModule::CIDEntry* entry = module->mCIDs; entry->cid; ++entry) {
      if (!entry->cid->Equals(kUuidManagerCID)) continue;
      nsCOMPtr<nsISupports> made;
      ASSERT_EQ(entry->constructorProc(nullptr, NS_GET_IID(nsISupports), getter_AddRefs(made)), NS_OK);
      ASSERT_EQ(NS_TestRegisterService(&kUuidManagerCID, NS_IOUUIDMANAGER_CONTRACTID, made), NS_OK);
    }
    // Started only now, after the fresh identifier service is registered, so that the lookup made
    // for it finds this test's instance.
    mService = StartService();
    ASSERT_TRUE(mService);
    ASSERT_EQ(mService->GetUuidManager(getter_AddRefs(mUuids)), NS_OK);
    NS_ProcessPendingEvents(nullptr);
  }

  // The workspace's folder on disk, without a slash at the end. The service is addressed by IO
  // paths instead: Folder("demo") + "/.medias/a.png" on disk is "/workspaces/demo/.medias/a.png"
  // to GetUuid.
  std::string Folder(const std::string& aName) { return mDir / ("workspaces/" + aName); }
  // A file of the workspace's folder, made with its parents.
  void Touch(const std::string& aWorkspace, const std::string& aRelative) {
    // Only the disk changes here: the identifier service gets no notification, so tests that need
    // one send it themselves. Before Open, this also creates the workspace's own folder.
    const fs::path path = fs::path(Folder(aWorkspace)) / aRelative;
    fs::create_directories(path.parent_path());
    WriteFile(path.string(), "x");
  }
  // Opens a workspace and waits for the listener's single answer. The name enters mOpen only after
  // success, so TearDown closes just the workspaces that really opened.
  void Open(const std::string& aName) {
    RefPtr<TestListener> listener = new TestListener();
    ASSERT_EQ(mService->OpenWorkspace(NS_ConvertUTF8toUTF16(aName.c_str()),
                                      nsDependentCString(WorkspaceUri(aName).c_str()), listener),
              NS_OK);
    ASSERT_TRUE(SpinUntil([&] { return listener->Count() == 1; }));
    ASSERT_EQ(listener->Status(), NS_OK);
    mOpen.insert(aName);
  }
  // Closes a workspace, moving the test clock on by 1100 ms. That time passes for the tables of
  // the other open workspaces too, so their timers may fire during a Close.
  void Close(const std::string& aName) {
    RefPtr<TestListener> listener = new TestListener();
    ASSERT_EQ(mService->CloseWorkspace(NS_ConvertUTF8toUTF16(aName.c_str()), listener), NS_OK);
    // The service answers once the workspace's databases had their time to close.
    Advance(1100);
    ASSERT_TRUE(SpinUntil([&] { return listener->Count() == 1; }));
    // This has to stay the last use of aName: TearDown passes a reference to the set's own
    // element, which is destroyed here.
    mOpen.erase(aName);
  }
  // Moves the test clock and lets the pool and the main thread run what became due.
  void Advance(uint32_t aMs) {
    // The order matters: timers made due by the clock hand work to the pool, the drain waits for
    // that work, and only then is there anything from it to process on the main thread. Work that
    // those last events send to the pool is not waited for.
    nsTestClock::Advance(aMs);
    DrainPool();
    NS_ProcessPendingEvents(nullptr);
  }

  // Returns the service's code unchanged for tests of refusals. Pass null for aId when only the
  // code matters; otherwise it is assigned on failure as well.
  nsresult Uuid(const std::string& aPath, std::string* aId) {
    nsCString id;
    nsresult rv = mUuids->GetUuid(NS_ConvertUTF8toUTF16(aPath.c_str()), id);
    if (aId) aId->assign(id.get(), id.Length());
    return rv;
  }
  // For paths that must have an identifier. The first question for a tracked file creates one and
  // starts the save timer, which is why some tests call this and ignore the result.
  std::string UuidOf(const std::string& aPath) {
    std::string id;
    EXPECT_EQ(Uuid(aPath, &id), NS_OK) << aPath;
    return id;
  }
  // The path in aIn selects the workspace whose table is asked, and the stored relative path is
  // appended to it.
  nsresult PathOf(const std::string& aId, const std::string& aIn, std::string* aPath) {
    nsString path;
    nsresult rv = mUuids->GetPath(nsDependentCString(aId.c_str()), NS_ConvertUTF8toUTF16(aIn.c_str()), path);
    if (aPath) *aPath = ToUTF8(path);
    return rv;
  }
  // Asks in the workspace "demo" only; an identifier from another workspace needs the longer form
  // above.
  std::string PathOf(const std::string& aId) {
    std::string path;
    EXPECT_EQ(PathOf(aId, "/workspaces/demo/", &path), NS_OK) << aId;
    return path;
  }
  static nsString W(const std::string& aText) { return NS_ConvertUTF8toUTF16(aText.c_str()); }

  RefPtr<FakeXQueryService> mXQuery;
  nsCOMPtr<nsIThreadPool> mPool;
  uint32_t mPoolLimit = 0;
  nsCOMPtr<nsIQuillmarkService> mService;
  nsCOMPtr<nsIIOUuidManager> mUuids;
  // Names of the workspaces that are open now, kept by Open and Close for TearDown.
  std::set<std::string> mOpen;
};

// Untracked paths are refused before the file is looked for (NS_ERROR_FAILURE); tracked ones
// that do not exist are looked for and not found.
TEST_F(UuidTest, OnlyFilesBelowTheThreeFoldersAreTracked) {
  Start();
  Open("demo");
  // The excluded folder names count only directly below a tracked folder: ".medias/.tmp/a.png" is
  // refused while ".medias/sub/.tmp/a.png" is tracked. The excluded endings apply to files, so the
  // folder ".medias/x.deleted/" passes, and case matters throughout.
  const struct {
    const char* mPath;
    bool mTracked;
  } rows[] = {
      {".medias/a.png", true},         {".medias/", true},           {".medias/sub/", true},
      {".fonts/x.ttf", true},          {".models/m.html", true},     {".medias/.tmp/a.png", false},
      {".medias/sub/.tmp/a.png", true}, {".models/.db/x", false},     {".medias/.externals/x", false},
      {".medias/a.png.tmp", false},    {".medias/a.etag", false},    {".medias/a.transaction", false},
      {".medias/a.downloading", false}, {".medias/a.deleted", false}, {".medias/x.deleted/", true},
      {".Medias/a.png", false},        {"a.png", false},             {"", false},
      {".externals/x", false},         {".db/metadatadb", false},
  };
  for (const auto& row : rows) {
    // Folders of the layout exist already; everything else is looked for and missing.
    const bool exists = fs::exists(fs::path(Folder("demo")) / row.mPath) && std::string(row.mPath) != "";
    // The filter is consulted first: an untracked path fails in the same way whether or not it is
    // on disk. Only for tracked paths does existence choose between success and "not found".
    const nsresult expected = !row.mTracked ? NS_ERROR_FAILURE : exists ? NS_OK : NS_ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(Uuid(std::string("/workspaces/demo/") + row.mPath, nullptr), expected) << row.mPath;
  }
}

TEST_F(UuidTest, PathsOutsideATrackedWorkspaceFileAnswerAtOnce) {
  Start();
  // Before the first OnChange nothing is mounted for the service.
  Touch("demo", ".medias/a.png");
  // The file is already on disk, so the refusal can only come from the workspace not being
  // mounted.
  EXPECT_EQ(Uuid("/workspaces/demo/.medias/a.png", nullptr), NS_ERROR_FAILURE);
  Open("demo");
  // This file and the next really exist, so their refusals below are shown to come from the filter
  // and not from a failed search on disk.
  Touch("demo", ".medias/a.png.tmp");
  Touch("demo", ".db/metadatadb");
  const struct {
    const char* mPath;
    nsresult mCode;
  } rows[] = {
      {"/kitlets/x", NS_ERROR_FAILURE},
      {"/archives/z/a", NS_ERROR_FAILURE},
      {"/Workspaces/demo/.medias/a.png", NS_ERROR_FAILURE},
      {"/workspaces/demo2/.medias/a.png", NS_ERROR_FAILURE},
      {"/workspaces/demo/.db/metadatadb", NS_ERROR_FAILURE},
      {"/workspaces/demo/.medias/a.png.tmp", NS_ERROR_FAILURE},
      {"/workspaces/demo/.medias/missing.png", NS_ERROR_FILE_NOT_FOUND},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Uuid(row.mPath, nullptr), row.mCode) << row.mPath;
    std::string path;
    // GetPath needs only the workspace, not a tracked path: ".db/metadatadb" in demo reaches the
    // table and is not found there, while "/workspaces/demo2/..." reaches no table. The slash
    // after "demo" in the prefix keeps those two apart.
    EXPECT_EQ(PathOf("00000000-0000-0000-0000-000000000000", row.mPath, &path),
              std::string(row.mPath).rfind("/workspaces/demo/", 0) == 0 ? NS_ERROR_FILE_NOT_FOUND : NS_ERROR_FAILURE)
        << row.mPath;
  }
  // A move across workspaces, and notifications outside any, are accepted and change nothing.
  EXPECT_EQ(mUuids->PathMoved(W("/workspaces/demo/.medias/a.png"), W("/workspaces/b/.medias/a.png"), 0), NS_OK);
  EXPECT_EQ(mUuids->PathCreated(W("/kitlets/x"), 1), NS_OK);
  EXPECT_EQ(mUuids->PathDeleted(W("/Workspaces/demo/.medias/a.png"), 1), NS_OK);
  // Well past the 300 ms after which a change is saved, so a table wrongly changed above would
  // have produced a file by now.
  Advance(1000);
  EXPECT_FALSE(fs::exists(Folder("demo") + "/.uuids")) << "a refused request stored something";

  const std::string id = UuidOf("/workspaces/demo/.medias/a.png");
  EXPECT_TRUE(std::regex_match(id, kIdPattern)) << id;
  EXPECT_EQ(UuidOf("/workspaces/demo/.medias/a.png"), id);
  EXPECT_EQ(PathOf(id), "/workspaces/demo/.medias/a.png");
  std::string path;
  // The base may be any path inside the workspace and is not cut back to its root, hence the
  // ".medias/a.png" below ".models/".
  ASSERT_EQ(PathOf(id, "/workspaces/demo/.models/", &path), NS_OK);
  EXPECT_EQ(path, "/workspaces/demo/.models/.medias/a.png");
  // What the IO layer's entries answer is the service's identifier.
  nsCOMPtr<nsIIOManager> io = do_GetService(kIOManagerCID);
  nsCOMPtr<nsIIOEntry> entry;
  ASSERT_EQ(io->GetEntry(W("/workspaces/demo/.medias/a.png"), 0, nullptr, 0, getter_AddRefs(entry)), NS_OK);
  nsCString entryId;
  ASSERT_EQ(entry->GetUuid(entryId), NS_OK);
  EXPECT_EQ(std::string(entryId.get()), id);

  // The file appears 300 ms after the first identifier was made.
  Advance(299);
  EXPECT_FALSE(fs::exists(Folder("demo") + "/.uuids"));
  // 299 + 1 = 300 ms since the identifier was made; the two steps pin the delay from both sides.
  Advance(1);
  EXPECT_EQ(ReadUuids(Folder("demo") + "/.uuids"), (std::map<std::string, std::string>{{".medias/a.png", id}}));
}

TEST_F(UuidTest, AChildProcessHasNoIdentifiers) {
  Start();
  Touch("demo", ".medias/a.png");
  Open("demo");
  // The workspace is open and the file exists, so the process type alone causes the refusals
  // below. Questions fail, while notifications are accepted and dropped.
  NS_TestSetProcessType(2);
  EXPECT_EQ(Uuid("/workspaces/demo/.medias/a.png", nullptr), NS_ERROR_FAILURE);
  EXPECT_EQ(PathOf("00000000-0000-0000-0000-000000000000", "/workspaces/demo/", nullptr), NS_ERROR_FAILURE);
  EXPECT_EQ(mUuids->PathCreated(W("/workspaces/demo/.medias/a.png"), 7), NS_OK);
  EXPECT_EQ(mUuids->PathDeleted(W("/workspaces/demo/.medias/a.png"), 7), NS_OK);
  EXPECT_EQ(mUuids->PathMoved(W("/workspaces/demo/.medias/a.png"), W("/workspaces/demo/.medias/b.png"), 7), NS_OK);
  // Set back before the clock moves, so that a save wrongly scheduled by the calls above could run
  // and be noticed.
  NS_TestSetProcessType(0);
  Advance(1000);
  EXPECT_FALSE(fs::exists(Folder("demo") + "/.uuids"));
}

TEST_F(UuidTest, ADeletedKeyGivesItsIdentifierToOneLaterCreationOrMove) {
  Start();
  for (const char* name : {"a.png", "c.png", "d.png"}) Touch("demo", std::string(".medias/") + name);
  Open("demo");
  const std::string a = UuidOf("/workspaces/demo/.medias/a.png");
  const std::string c = UuidOf("/workspaces/demo/.medias/c.png");
  const std::string d = UuidOf("/workspaces/demo/.medias/d.png");

  // Key 7: deleted, then created elsewhere; the identifier follows 150 ms later, once.
  fs::rename(Folder("demo") + "/.medias/a.png", Folder("demo") + "/.medias/b.png");
  // The deletion parks a.png's identifier under key 7 and the first creation with that key claims
  // it. Until the creation's 150 ms are over the identifier names no path at all, neither the old
  // nor the new one.
  ASSERT_EQ(mUuids->PathDeleted(W("/workspaces/demo/.medias/a.png"), 7), NS_OK);
  ASSERT_EQ(mUuids->PathCreated(W("/workspaces/demo/.medias/b.png"), 7), NS_OK);
  ASSERT_EQ(mUuids->PathCreated(W("/workspaces/demo/.medias/b2.png"), 7), NS_OK);
  EXPECT_EQ(PathOf(a, "/workspaces/demo/", nullptr), NS_ERROR_FILE_NOT_FOUND);
  Advance(149);
  EXPECT_EQ(PathOf(a, "/workspaces/demo/", nullptr), NS_ERROR_FILE_NOT_FOUND);
  Advance(1);
  EXPECT_EQ(PathOf(a), "/workspaces/demo/.medias/b.png");
  EXPECT_EQ(UuidOf("/workspaces/demo/.medias/b.png"), a);
  Touch("demo", ".medias/b2.png");
  // b2.png was reported with the same key, but the identifier had already been claimed by b.png,
  // so this lookup has to make a new one.
  EXPECT_NE(UuidOf("/workspaces/demo/.medias/b2.png"), a) << "a second creation with the key inherited it too";

  // Key 0 forgets.
  ASSERT_EQ(mUuids->PathDeleted(W("/workspaces/demo/.medias/c.png"), 0), NS_OK);
  ASSERT_EQ(mUuids->PathCreated(W("/workspaces/demo/.medias/c.png"), 0), NS_OK);
  Advance(150);
  EXPECT_NE(UuidOf("/workspaces/demo/.medias/c.png"), c);

  // A move whose source the table never had takes the deleted path's identifier by its key.
  ASSERT_EQ(mUuids->PathDeleted(W("/workspaces/demo/.medias/d.png"), 9), NS_OK);
  fs::rename(Folder("demo") + "/.medias/d.png", Folder("demo") + "/.medias/e.png");
  ASSERT_EQ(mUuids->PathMoved(W("/workspaces/demo/.medias/unknown.png"), W("/workspaces/demo/.medias/e.png"), 9),
            NS_OK);
  // No clock step comes before this: a move claims the parked identifier at once, unlike a
  // creation with its 150 ms.
  EXPECT_EQ(PathOf(d), "/workspaces/demo/.medias/e.png");
  EXPECT_EQ(UuidOf("/workspaces/demo/.medias/e.png"), d);
}

TEST_F(UuidTest, RemovedKeysAreClearedASecondAfterTheLastArming) {
  Start();
  for (const char* name : {"a.png", "b.png"}) Touch("demo", std::string(".medias/") + name);
  Open("demo");
  const std::string a = UuidOf("/workspaces/demo/.medias/a.png");
  // Gives b.png an entry, so that its deletion below really removes something from the table.
  UuidOf("/workspaces/demo/.medias/b.png");
  ASSERT_EQ(mUuids->PathDeleted(W("/workspaces/demo/.medias/a.png"), 7), NS_OK);
  Advance(900);
  // An unrelated creation arms the clearing again: the key lives on 1000 ms from here.
  ASSERT_EQ(mUuids->PathCreated(W("/workspaces/demo/.medias/other.png"), 3), NS_OK);
  // By now 900 + 999 = 1899 ms have passed since the deletion but only 999 since the creation that
  // armed the clearing again, so key 7 still holds.
  Advance(999);
  ASSERT_EQ(mUuids->PathDeleted(W("/workspaces/demo/.medias/b.png"), 0), NS_OK);
  ASSERT_EQ(mUuids->PathMoved(W("/workspaces/demo/.medias/x.png"), W("/workspaces/demo/.medias/y.png"), 7), NS_OK);
  // y.png was never made on disk. PathMoved and GetPath work on the table alone; only GetUuid
  // looks for the file.
  EXPECT_EQ(PathOf(a), "/workspaces/demo/.medias/y.png") << "the key was gone before its second";

  ASSERT_EQ(mUuids->PathDeleted(W("/workspaces/demo/.medias/y.png"), 8), NS_OK);
  // Nothing arms the clearing again this time, so key 8 is gone after exactly 1000 ms and the move
  // finds nothing to claim.
  Advance(1000);
  ASSERT_EQ(mUuids->PathMoved(W("/workspaces/demo/.medias/x.png"), W("/workspaces/demo/.medias/z.png"), 8), NS_OK);
  EXPECT_EQ(PathOf(a, "/workspaces/demo/", nullptr), NS_ERROR_FILE_NOT_FOUND) << "the key outlived its second";
}

TEST_F(UuidTest, ChangesWhileASaveIsPendingGiveOneWrite) {
  Start();
  for (int i = 0; i < 20; ++i) Touch("demo", ".medias/f" + std::to_string(i) + ".png");
  Open("demo");
  // The second argument selects which operation fails. UINT32_MAX is never reached here, so no
  // rename fails and the injector merely counts them; each completed save shows up as one rename.
  nsAutoFaultInjection counter(nsFaultKind::Rename, UINT32_MAX, NS_ERROR_FAILURE);
  for (int i = 0; i < 20; ++i) {
    UuidOf("/workspaces/demo/.medias/f" + std::to_string(i) + ".png");
    // A pause in the middle: identifiers 0 to 10 are made at 0 ms, the rest and the move at 200
    // ms. The save still comes at 200 + 99 + 1 = 300 ms, so later changes do not push the timer
    // back.
    if (i == 10) Advance(200);
  }
  ASSERT_EQ(mUuids->PathMoved(W("/workspaces/demo/.medias/f0.png"), W("/workspaces/demo/.medias/g0.png"), 0), NS_OK);
  Advance(99);
  EXPECT_EQ(NS_FaultInjectorCount(nsFaultKind::Rename), 0u);
  Advance(1);
  EXPECT_EQ(NS_FaultInjectorCount(nsFaultKind::Rename), 1u);
  Advance(5000);
  EXPECT_EQ(NS_FaultInjectorCount(nsFaultKind::Rename), 1u);
  const auto members = ReadUuids(Folder("demo") + "/.uuids");
  EXPECT_EQ(members.size(), 20u);
  // The move came last before the save and is in the file, so the write takes the table as it is
  // when the timer fires, not as it was when it was armed.
  EXPECT_EQ(members.count(".medias/g0.png"), 1u);
}

TEST_F(UuidTest, TheCheckDropsFilesDeletedWhileClosed) {
  Touch("demo", ".medias/kept.png");
  Touch("quiet", ".medias/kept.png");
  // Three cases in one file: a path that exists, a tracked path whose file is gone, and one
  // outside the tracked folders.
  WriteFile(Folder("demo") + "/.uuids", "{\".medias/kept.png\":\"" + Id(1) + "\",\".medias/gone.png\":\"" + Id(2) +
                                            "\",\"top.txt\":\"" + Id(3) + "\"}");
  const std::string quiet = "{\".medias/kept.png\":\"" + Id(4) + "\"}";
  WriteFile(Folder("quiet") + "/.uuids", quiet);
  Start();
  Open("demo");
  Open("quiet");
  // Until the check has run, the table answers from the file as read, even for a path that is no
  // longer on disk.
  EXPECT_EQ(PathOf(Id(2)), "/workspaces/demo/.medias/gone.png");
  nsAutoFaultInjection counter(nsFaultKind::Rename, UINT32_MAX, NS_ERROR_FAILURE);
  // Lets the check after opening run. The 300 ms that follow are for the save it schedules when it
  // dropped something.
  Advance(5000);
  EXPECT_EQ(PathOf(Id(2), "/workspaces/demo/", nullptr), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(PathOf(Id(3), "/workspaces/demo/", nullptr), NS_ERROR_FILE_NOT_FOUND);
  Advance(300);
  // The count covers both workspaces: demo lost two members and is written once, while quiet lost
  // none and adds nothing.
  EXPECT_EQ(NS_FaultInjectorCount(nsFaultKind::Rename), 1u) << "one rewrite, and none where nothing vanished";
  EXPECT_EQ(ReadUuids(Folder("demo") + "/.uuids"), (std::map<std::string, std::string>{{".medias/kept.png", Id(1)}}));
  EXPECT_EQ(ReadFile(Folder("quiet") + "/.uuids"), quiet);
  EXPECT_EQ(UuidOf("/workspaces/quiet/.medias/kept.png"), Id(4));
}

TEST_F(UuidTest, AFailingExistenceQuestionLeavesBothTablesAsTheyWere) {
  Touch("demo", ".medias/kept.png");
  // The IO layer refuses the empty segment of the second path, after the first has vanished.
  const std::string text = "{\".medias/gone.png\":\"" + Id(1) + "\",\".medias/a//b.png\":\"" + Id(2) +
                           "\",\".medias/kept.png\":\"" + Id(3) + "\"}";
  WriteFile(Folder("demo") + "/.uuids", text);
  Start();
  Open("demo");
  Advance(5000);
  // Past the delay of a save that must not have been scheduled.
  Advance(300);
  // Its file is gone, yet it keeps its identifier: the check applies its findings only when every
  // question was answered, so an error part of the way through discards what it had found before.
  EXPECT_EQ(PathOf(Id(1)), "/workspaces/demo/.medias/gone.png");
  EXPECT_EQ(PathOf(Id(3)), "/workspaces/demo/.medias/kept.png");
  // Compares the bytes, so a rewrite with the same members in another layout would fail too.
  EXPECT_EQ(ReadFile(Folder("demo") + "/.uuids"), text);
}

TEST_F(UuidTest, AGeneratorThatRepeatsItselfIsAskedAgain) {
  RefPtr<ScriptedGenerator> generator = new ScriptedGenerator({1, 1, 1, 2});
  Touch("demo", ".medias/a.png");
  Touch("demo", ".medias/b.png");
  Start(generator);
  Open("demo");
  EXPECT_EQ(UuidOf("/workspaces/demo/.medias/a.png"), Id(1));
  EXPECT_EQ(UuidOf("/workspaces/demo/.medias/b.png"), Id(2));
  // a.png takes the first 1. For b.png the generator answers 1 and 1 again, both in use, and then
  // 2, which makes four draws in all.
  EXPECT_EQ(generator->mDraws.load(), 4u);
}

TEST_F(UuidTest, AnIdentifierDisplacedByAMoveOrACreationNamesNothing) {
  Start();
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) Touch("demo", std::string(".medias/") + name);
  Open("demo");
  const std::string a = UuidOf("/workspaces/demo/.medias/a.png");
  const std::string b = UuidOf("/workspaces/demo/.medias/b.png");
  const std::string c = UuidOf("/workspaces/demo/.medias/c.png");
  const std::string d = UuidOf("/workspaces/demo/.medias/d.png");
  // a.png replaces b.png.
  fs::rename(Folder("demo") + "/.medias/a.png", Folder("demo") + "/.medias/b.png");
  ASSERT_EQ(mUuids->PathMoved(W("/workspaces/demo/.medias/a.png"), W("/workspaces/demo/.medias/b.png"), 0), NS_OK);
  // b.png's entry is replaced by the arriving one. Were the old identifier still to lead there,
  // two identifiers would name one path.
  EXPECT_EQ(PathOf(b, "/workspaces/demo/", nullptr), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(PathOf(a), "/workspaces/demo/.medias/b.png");
  // c.png comes back as d.png's replacement.
  ASSERT_EQ(mUuids->PathDeleted(W("/workspaces/demo/.medias/c.png"), 5), NS_OK);
  ASSERT_EQ(mUuids->PathCreated(W("/workspaces/demo/.medias/d.png"), 5), NS_OK);
  Advance(150);
  EXPECT_EQ(PathOf(d, "/workspaces/demo/", nullptr), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(PathOf(c), "/workspaces/demo/.medias/d.png");
  Advance(300);
  const auto members = ReadUuids(Folder("demo") + "/.uuids");
  // Four identifiers went in and two paths remain, each with the identifier that arrived last; the
  // displaced ones are not written.
  EXPECT_EQ(members, (std::map<std::string, std::string>{{".medias/b.png", a}, {".medias/d.png", c}}));
}

TEST_F(UuidTest, AMovedFolderTakesTheIdentifiersBelowIt) {
  Start();
  Touch("demo", ".medias/dir/x.png");
  Touch("demo", ".medias/dir/sub/y.png");
  // Shares the letters "dir" with the folder but lies beside it. It would be carried along if the
  // move compared names without the closing slash.
  Touch("demo", ".medias/dirty.png");
  Open("demo");
  // A folder has an identifier of its own, asked for with the slash at the end.
  const std::string folder = UuidOf("/workspaces/demo/.medias/dir/");
  const std::string x = UuidOf("/workspaces/demo/.medias/dir/x.png");
  const std::string y = UuidOf("/workspaces/demo/.medias/dir/sub/y.png");
  const std::string dirty = UuidOf("/workspaces/demo/.medias/dirty.png");
  fs::rename(Folder("demo") + "/.medias/dir", Folder("demo") + "/.medias/moved");
  // One notification moves the folder's entry and those at any depth below it, by exchanging the
  // front of each path: ".medias/dir/sub/y.png" becomes ".medias/moved/sub/y.png".
  ASSERT_EQ(mUuids->PathMoved(W("/workspaces/demo/.medias/dir/"), W("/workspaces/demo/.medias/moved/"), 0), NS_OK);
  // The children's own reports come later and find nothing left to move.
  ASSERT_EQ(mUuids->PathMoved(W("/workspaces/demo/.medias/dir/x.png"), W("/workspaces/demo/.medias/moved/x.png"), 0),
            NS_OK);
  EXPECT_EQ(PathOf(folder), "/workspaces/demo/.medias/moved/");
  EXPECT_EQ(PathOf(x), "/workspaces/demo/.medias/moved/x.png");
  EXPECT_EQ(PathOf(y), "/workspaces/demo/.medias/moved/sub/y.png");
  EXPECT_EQ(PathOf(dirty), "/workspaces/demo/.medias/dirty.png");
  EXPECT_EQ(UuidOf("/workspaces/demo/.medias/moved/sub/y.png"), y);
}

TEST_F(UuidTest, ClosingWritesThePendingSaveAndTheReopenedTableReadsIt) {
  Start();
  Touch("demo", ".medias/a.png");
  Touch("demo", ".medias/b.png");
  Open("demo");
  const std::string a = UuidOf("/workspaces/demo/.medias/a.png");
  Advance(300);
  // Armed after the first save has gone through, so that rename is not counted.
  nsAutoFaultInjection counter(nsFaultKind::Rename, UINT32_MAX, NS_ERROR_FAILURE);
  const std::string b = UuidOf("/workspaces/demo/.medias/b.png");
  // A re-creation still in flight when the workspace closes.
  ASSERT_EQ(mUuids->PathDeleted(W("/workspaces/demo/.medias/a.png"), 4), NS_OK);
  ASSERT_EQ(mUuids->PathCreated(W("/workspaces/demo/.medias/a.png"), 4), NS_OK);
  // Shorter than both delays, the 150 ms of the re-creation and the 300 ms of the save, so both
  // are still pending when the workspace closes.
  Advance(100);
  Close("demo");
  EXPECT_EQ(NS_FaultInjectorCount(nsFaultKind::Rename), 1u) << "closing did not write the pending save";
  // The re-creation had not been settled, so a.png is in neither state and only b.png is written.
  EXPECT_EQ(ReadUuids(Folder("demo") + "/.uuids"), (std::map<std::string, std::string>{{".medias/b.png", b}}));
  Open("demo");
  EXPECT_EQ(UuidOf("/workspaces/demo/.medias/b.png"), b);
  // Read after the lookup of b.png, which found an existing entry and therefore changed nothing
  // that would need saving.
  const std::string written = ReadFile(Folder("demo") + "/.uuids");
  Advance(1000);
  EXPECT_EQ(ReadFile(Folder("demo") + "/.uuids"), written) << "the old table wrote after it was closed";
  // Its identifier was neither in the saved file nor carried over in memory, so a new one is made.
  EXPECT_NE(UuidOf("/workspaces/demo/.medias/a.png"), a);
}

TEST_F(UuidTest, AnOlderFileMovesInOnlyWhenThereIsNoCurrentOne) {
  Touch("old", ".medias/a.png");
  Touch("both", ".medias/a.png");
  const std::string legacy = "{\".medias/a.png\":\"" + Id(1) + "\"}";
  const std::string current = "{\".medias/a.png\":\"" + Id(2) + "\"}";
  WriteFile(Folder("old") + "/io_uuids.json", legacy);
  WriteFile(Folder("both") + "/io_uuids.json", legacy);
  WriteFile(Folder("both") + "/.uuids", current);
  Start();
  // Capturing starts before the workspaces open, because opening is when the older file is
  // noticed.
  nsLogCapture log;
  Open("old");
  Open("both");
  EXPECT_FALSE(fs::exists(Folder("old") + "/io_uuids.json"));
  // Identical bytes: the older file is taken over under the new name, not parsed and written
  // afresh.
  EXPECT_EQ(ReadFile(Folder("old") + "/.uuids"), legacy);
  EXPECT_EQ(UuidOf("/workspaces/old/.medias/a.png"), Id(1));
  EXPECT_EQ(ReadFile(Folder("both") + "/io_uuids.json"), legacy);
  EXPECT_EQ(ReadFile(Folder("both") + "/.uuids"), current);
  EXPECT_EQ(UuidOf("/workspaces/both/.medias/a.png"), Id(2));
  // Logged for "both" alone; "old" had no current file to stand in the way.
  EXPECT_EQ(log.Count("io_uuids.json is left alone"), 1u);
}

TEST_F(UuidTest, AnUnreadableFileCostsItsOwnWorkspaceOnly) {
  const struct {
    const char* mName;
    const char* mText;
  } rows[] = {{"text", "not json"}, {"array", "[\"a\"]"}, {"empty", ""}};
  for (const auto& row : rows) {
    Touch(row.mName, ".medias/a.png");
    WriteFile(Folder(row.mName) + "/.uuids", row.mText);
  }
  Touch("numeric", ".medias/a.png");
  Touch("numeric", ".medias/b.png");
  // The object itself is sound and one value is not text. That costs only a.png its identifier,
  // while b.png keeps the one in the file.
  WriteFile(Folder("numeric") + "/.uuids", "{\".medias/a.png\":42,\".medias/b.png\":\"" + Id(5) + "\"}");
  Touch("good", ".medias/a.png");
  Start();
  nsLogCapture log;
  for (const auto& row : rows) Open(row.mName);
  Open("numeric");
  Open("good");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mName);
    const std::string mount = std::string("/workspaces/") + row.mName + "/";
    EXPECT_EQ(Uuid(mount + ".medias/a.png", nullptr), NS_ERROR_FILE_CORRUPTED);
    EXPECT_EQ(PathOf(Id(5), mount, nullptr), NS_ERROR_FILE_CORRUPTED);
    // Even without a readable table a notification is accepted, so the IO layer gets no error for
    // a change that has already happened.
    EXPECT_EQ(mUuids->PathCreated(W(mount + ".medias/a.png"), 0), NS_OK);
    EXPECT_EQ(ReadFile(Folder(row.mName) + "/.uuids"), row.mText);
    // At least once and not exactly once, since the file is tried again when the mount points
    // change and each workspace opened here is such a change.
    EXPECT_GE(log.Count(Folder(row.mName) + "/.uuids cannot be read"), 1u);
  }
  EXPECT_EQ(log.Count("\".medias/a.png\" has no identifier text"), 1u);
  EXPECT_EQ(UuidOf("/workspaces/numeric/.medias/b.png"), Id(5));
  EXPECT_NE(UuidOf("/workspaces/numeric/.medias/a.png"), "");
  // Made without any clock step afterwards, so it exists only in the table's memory when the mount
  // points change below.
  const std::string good = UuidOf("/workspaces/good/.medias/a.png");

  // Mended on disk, the file is read at the next change of the mount points; a workspace that
  // stays mounted keeps its table (its identifier is not saved yet, a new table would lose it).
  WriteFile(Folder("text") + "/.uuids", "{\".medias/a.png\":\"" + Id(6) + "\"}");
  // The workspace itself does not matter; opening it changes the mount points, which makes the
  // service try the mended file again.
  Open("another");
  EXPECT_EQ(UuidOf("/workspaces/text/.medias/a.png"), Id(6));
  EXPECT_EQ(UuidOf("/workspaces/good/.medias/a.png"), good);
  Advance(5300);
}

TEST_F(UuidTest, AFailedSaveLeavesTheOldFileOrTheNewOne) {
  Start();
  for (int i = 0; i < 40; ++i) Touch("demo", ".medias/f" + std::to_string(i) + ".png");
  Open("demo");
  const std::string file = Folder("demo") + "/.uuids";
  UuidOf("/workspaces/demo/.medias/f0.png");
  Advance(300);
  // Number of the next file to use, and also how many files have an identifier: f0 has one
  // already, so the count starts at 1.
  int next = 1;
  for (nsFaultKind kind : {nsFaultKind::Write, nsFaultKind::Flush, nsFaultKind::Rename}) {
    // Fails the first operation of the kind, then the second, and so on. Once nth exceeds the
    // number of operations in one save, nothing fails and the loop ends for that kind.
    for (uint32_t nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << "fault kind " << int(kind) << ", operation " << nth);
      // Bounds the search and the use of files, since every failing round takes two of the 40.
      ASSERT_LT(nth, 20u) << "the save never got through";
      const std::string before = ReadFile(file);
      UuidOf("/workspaces/demo/.medias/f" + std::to_string(next++) + ".png");
      nsLogCapture log;
      uint32_t failures = 0;
      {
        nsAutoFaultInjection fault(kind, nth, NS_ERROR_FILE_DISK_FULL);
        Advance(300);
        // Read while the injection is still in force, since it ends with the block.
        failures = NS_FaultInjectorFailures(kind);
      }
      const std::string after = ReadFile(file);
      EXPECT_TRUE(TemporaryFiles(Folder("demo")).empty());
      const auto members = ReadUuids(file);
      if (failures == 0) {
        // No fault was hit, so the file must hold every identifier made so far, including those
        // from earlier failed rounds.
        EXPECT_EQ(members.size(), size_t(next));
        break;
      }
      EXPECT_EQ(after, before) << "a failed save changed the file";
      EXPECT_EQ(log.Count("saving " + file + " failed"), 1u);
      // The next change saves again, with everything.
      UuidOf("/workspaces/demo/.medias/f" + std::to_string(next++) + ".png");
      Advance(300);
      // If saving f1 fails, the file still holds f0 alone. After f2 is added next is 3, and the
      // file has all three: the failed change stayed in the table and needed no new request.
      EXPECT_EQ(ReadUuids(file).size(), size_t(next));
    }
  }
}

// ---- Threads ---------------------------------------------------------------------------------

class UuidThreadsTest : public UuidTest {
 protected:
  // Raises the pool to at least four threads so that calls really overlap. DrainPool, and with it
  // Advance, then no longer proves that earlier pool work is finished; TearDown still restores the
  // original limit.
  void SetUp() override {
    UuidTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(mPool->SetThreadLimit(mPoolLimit < 4 ? 4 : mPoolLimit), NS_OK);
  }
};

TEST_F(UuidThreadsTest, ManyThreadsAskingForOneNewPathGetOneIdentifier) {
  Start();
  Touch("demo", ".medias/a.png");
  Open("demo");
  constexpr int kCalls = 32;
  std::mutex mutex;
  std::set<std::string> ids;
  std::atomic<int> done{0};
  for (int i = 0; i < kCalls; ++i) {
    // Every call holds its own reference to the service, so the object outlives the calls whatever
    // the fixture does.
    nsCOMPtr<nsIIOUuidManager> uuids = mUuids;
    nsCOMPtr<nsIRunnable> call = NS_NewRunnableFunction([uuids, &mutex, &ids, &done] {
      nsCString id;
      if (NS_SUCCEEDED(uuids->GetUuid(NS_LITERAL_STRING("/workspaces/demo/.medias/a.png"), id))) {
        std::lock_guard<std::mutex> guard(mutex);
        ids.insert(std::string(id.get(), id.Length()));
      }
      // The last thing a call does, after the lock is released, and done for failed calls too. The
      // wait below therefore ends only when no call uses the captured locals any longer.
      ++done;
    });
    ASSERT_EQ(mPool->Dispatch(call, NS_DISPATCH_NORMAL), NS_OK);
  }
  ASSERT_TRUE(SpinUntil([&] { return done.load() == kCalls; }));
  // All calls ask for a path without an identifier; if looking up and adding were separate steps,
  // two of them could each make one.
  EXPECT_EQ(ids.size(), 1u);
}

TEST_F(UuidThreadsTest, LookupsGoOnWhileWorkspacesOpenAndClose) {
  Start();
  Touch("demo", ".medias/a.png");
  Touch("other", ".medias/b.png");
  Open("demo");
  // Made before the readers start, so each of them has a fixed value to compare with.
  const std::string a = UuidOf("/workspaces/demo/.medias/a.png");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    // The locals are shared by reference and must outlive the threads, while t is copied because
    // the loop goes on changing it.
    readers.emplace_back([&, t] {
      nsCOMPtr<nsIIOUuidManager> uuids = mUuids;
      while (!stop) {
        nsCString id;
        // "demo" stays mounted throughout, so every failure or other identifier counts as wrong.
        // Answers for "other" are ignored, as that workspace may be closed at any moment.
        if (NS_FAILED(uuids->GetUuid(NS_LITERAL_STRING("/workspaces/demo/.medias/a.png"), id)) ||
            std::string(id.get()) != a) {
          ++wrong;
        }
        nsString path;
        (void)uuids->GetUuid(NS_LITERAL_STRING("/workspaces/other/.medias/b.png"), id);
        (void)uuids->PathCreated(NS_LITERAL_STRING("/workspaces/other/.medias/c.png"), uint64_t(t + 1));
      }
    });
  }
  // Each Close moves the clock by 1100 ms, 11000 ms in all, so the saves and the check of demo's
  // own table also run while the readers are asking.
  for (int round = 0; round < 10; ++round) {
    Open("other");
    Close("other");
  }
  stop = true;
  // Joined before the result is read, and before the locals they use go out of scope.
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(UuidThreadsTest, SavesStartedWhileOneIsWritingLeaveOneWholeFile) {
  Start();
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) Touch("demo", ".medias/f" + std::to_string(i) + ".png");
  Open("demo");
  // A thread keeps changing the table while the clock lets a save fire every 300 ms, so that
  // later saves start while earlier ones are still writing.
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
  std::thread changer([&] {
    nsCOMPtr<nsIIOUuidManager> uuids = mUuids;
    // Every turn makes an identifier and forgets it again with key 0, so the table is always
    // changing and the next turn on the same path makes a new one. The files stay on disk, so
    // GetUuid keeps succeeding.
    for (int i = 0; !stop; i = (i + 1) % kFiles, ++changes) {
      nsCString id;
      const nsString path = NS_ConvertUTF8toUTF16(("/workspaces/demo/.medias/f" + std::to_string(i) + ".png").c_str());
      EXPECT_EQ(uuids->GetUuid(path, id), NS_OK);
      (void)uuids->PathDeleted(path, 0);
    }
  });
  for (int round = 0; round < 200; ++round) {
    const int seen = changes.load();
    // Waits for at least four more turns, so there is something new to save before each step of
    // the clock.
    if (!SpinUntil([&] { return changes.load() > seen + 3; })) {
      ADD_FAILURE() << "the changing thread stalled";
      // Leaves the loop instead of the function: returning with the thread still joinable would
      // end the whole program in its destructor.
      break;
    }
    // Moves the clock directly and not through Advance, which would wait on the pool and give each
    // save time to finish before the next one starts.
    nsTestClock::Advance(300);
    NS_ProcessPendingEvents(nullptr);
  }
  stop = true;
  changer.join();
  // The changing thread is joined first, so the table is at rest when closing writes its last
  // state.
  Close("demo");
  EXPECT_TRUE(TemporaryFiles(Folder("demo")).empty());
  // The members depend on timing and are not compared. ReadUuids itself checks that the file is
  // one whole object with distinct, well-formed identifiers, which mixed writes would break.
  ReadUuids(Folder("demo") + "/.uuids");
}

}  // namespace
