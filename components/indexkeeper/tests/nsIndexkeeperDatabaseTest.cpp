// A database: its exclusion rule, what its listener makes of each watcher event, its start-up
// actions, and a real watcher's events turned into requests.
#include <filesystem>
#include <fstream>

#include "IndexkeeperTestSupport.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIndexkeeperDatabaseListener.h"
#include "nsIndexkeeperEntryFile.h"
#include "nsThreadUtils.h"
#include "nsIndexkeeperManager.h"
#include "nsPlatform.h"

namespace fs = std::filesystem;
using namespace iktest;

namespace {

// Holds one database over two providers: /system/, which owns the database file, and
// /system/.fonts/ below it, which does not. The manager is neither initialised nor started, so the
// tests drive the database themselves.
class IndexkeeperDatabaseTest : public IndexkeeperTest {
 protected:
  void SetUp() override {
    IndexkeeperTest::SetUp();
    mManager = new nsIndexkeeperManager();
    mOwner = Provider("/system/", true);
    mFonts = Provider("/system/.fonts/", false);
    // The owner goes first, the order in which the manager's own grouping lists providers. Paths
    // inside the database are relative to its mount point, /system/.
    mDatabase = new nsIndexkeeperDatabase(static_cast<nsIIndexkeeperManager*>(mManager),
                                          std::vector<nsCOMPtr<nsIIOProvider>>{mOwner, mFonts});
  }
  void TearDown() override {
    // A test may already have stopped or dropped the database, hence the null check; a second Stop
    // is allowed. The database is released before the manager it was given.
    if (mDatabase) mDatabase->Stop();
    mDatabase = nullptr;
    mManager = nullptr;
    IndexkeeperTest::TearDown();
  }

  RefPtr<nsIndexkeeperManager> mManager;
  nsCOMPtr<nsIIOProvider> mOwner, mFonts;
  RefPtr<nsIndexkeeperDatabase> mDatabase;
};

TEST_F(IndexkeeperDatabaseTest, ExclusionRule) {
  bool excluded = false;
  EXPECT_EQ(mDatabase->IsExcludedFile(NS_LITERAL_STRING(".medias/a.png"), &excluded), NS_ERROR_UNEXPECTED)
      << "no rule before the database file is known";
  ASSERT_EQ(mDatabase->Start(), NS_OK);
  const struct {
    const char* mPath;
    bool mExcluded;
  } cases[] = {
      {".medias/a.png", false},
      {".models/x.xml", false},
      {".fonts/f.ttf", false},
      {".medias/sub/deep/a.png", false},
      {".medias/.tmp/a.png", true},
      {".medias/a.png.downloading", true},
      {".models/x.xml.etag", true},
      {".medias/a.transaction", true},
      {".medias/a.deleted", true},
      {".medias/a.tmp", true},
      {".fonts/.db/x", true},
      {".medias/.externals/a.png", true},
      {".tmp/x", true},
      {"docs/a.png", true},
      {"x", true},
      {"", true},
      {".medias/", true},
      {".medias/sub/", true},
      {".medias/metadatadb", true},
      {".medias/old-metadatadb", true},
      // Work folders deeper down, as the synchronisation pass leaves them out.
      {".medias/cache.db/x.png", true},
      {".models/a/render.tmp/x.png", true},
      {".medias/a.dbx/x.png", false},
      {".MEDIAS/a.png", true},
  };
  // Read together, the rows say that a path must name a file below .medias/, .models/ or .fonts/,
  // in exactly that case. Below them a work folder at any depth excludes it, and so do endings
  // such as .etag or .tmp. Folder endings are matched at the end of a name: cache.db/ is left out,
  // a.dbx/ is kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mPath);
    ASSERT_EQ(mDatabase->IsExcludedFile(Utf16(c.mPath), &excluded), NS_OK);
    EXPECT_EQ(excluded, c.mExcluded);
  }
}

TEST_F(IndexkeeperDatabaseTest, StartQueuesTheStartUpActionsOnceAndMakesTheDatabaseFolder) {
  ASSERT_EQ(mDatabase->Start(), NS_OK);
  // The second Start answers NS_OK but must queue nothing; otherwise the list below would hold
  // four requests.
  ASSERT_EQ(mDatabase->Start(), NS_OK);
  WaitIdle();
  // Each entry gives the request's name, the mount point and the priority.
  EXPECT_EQ(mRecorder->Take(), (std::vector<std::string>{"initDb /system/ -60", "synchronize /system/ -20"}));
  nsCOMPtr<nsIFile> dbFile;
  ASSERT_EQ(mDatabase->GetDbFile(getter_AddRefs(dbFile)), NS_OK);
  ASSERT_TRUE(dbFile);
  nsCString path;
  ASSERT_EQ(dbFile->GetNativePath(path), NS_OK);
  // The initialisation query really ran on the database file.
  EXPECT_TRUE(fs::exists(path.get()));
  ASSERT_EQ(mDatabase->Stop(), NS_OK);
  // Stopping a stopped database succeeds, which TearDown relies on when it calls Stop once more.
  EXPECT_EQ(mDatabase->Stop(), NS_OK);

  // With no provider there is nothing to take a mount point from, so the calls that need one
  // answer a failure.
  RefPtr<nsIndexkeeperDatabase> empty =
      new nsIndexkeeperDatabase(static_cast<nsIIndexkeeperManager*>(mManager), {});
  nsString mountPoint;
  EXPECT_EQ(empty->GetMountPoint(mountPoint), NS_ERROR_FAILURE);
  EXPECT_EQ(empty->Mount(nullptr, EmptyCString(), EmptyString(), EmptyString(), 0, 0), NS_ERROR_FAILURE);
  EXPECT_EQ(empty->GetMountFlags(nullptr), NS_ERROR_NOT_IMPLEMENTED);
}

TEST_F(IndexkeeperDatabaseTest, ListenerEventsBecomeRequests) {
  ASSERT_EQ(mDatabase->Start(), NS_OK);
  WaitIdle();
  // Discards the start-up requests, so that each case below sees its own requests alone.
  mRecorder->Take();
  RefPtr<nsIndexkeeperDatabaseListener> owner = new nsIndexkeeperDatabaseListener();
  ASSERT_EQ(owner->Init(mDatabase, mOwner), NS_OK);
  RefPtr<nsIndexkeeperDatabaseListener> fonts = new nsIndexkeeperDatabaseListener();
  ASSERT_EQ(fonts->Init(mDatabase, mFonts), NS_OK);
  EXPECT_EQ(Utf8(owner->Prefix()), "");
  // The prefix is the provider's mount point below the owner's: /system/.fonts/ less /system/
  // gives .fonts/. With it an event for f1.ttf becomes .fonts/f1.ttf, which is indexed, whereas a
  // bare f1.ttf would be excluded.
  EXPECT_EQ(Utf8(fonts->Prefix()), ".fonts/");

  const nsString root;
  const struct {
    const char* mName;
    std::function<nsresult()> mEvent;
    // The expected submissions in order. An empty list means that the event is dropped although
    // the listener answers NS_OK.
    std::vector<std::string> mRequests;
  } cases[] = {
      {"added", [&] { return owner->OnFileSystemAdded(Utf16(".medias/a1.png"), root, false); },
       {"stale -20", "add 0"}},
      {"added below a provider of the owner",
       [&] { return fonts->OnFileSystemAdded(Utf16("f1.ttf"), root, false); }, {"stale -20", "add 0"}},
      {"changed below a provider of the owner",
       [&] { return fonts->OnFileSystemChanged(Utf16("f2.ttf"), root, false); }, {"stale -20", "change 10"}},
      {"removed", [&] { return owner->OnFileSystemRemoved(Utf16(".medias/a2.png"), root, false); }, {"remove 20"}},
      {"added, excluded", [&] { return owner->OnFileSystemAdded(Utf16(".medias/.tmp/a.png"), root, false); }, {}},
      {"added in a work folder deeper down",
       [&] { return owner->OnFileSystemAdded(Utf16(".medias/cache.db/a.png"), root, false); }, {}},
      {"added with a name XML cannot carry",
       [&] { return owner->OnFileSystemAdded(Utf16(".medias/bell\x07.png"), root, false); }, {}},
      {"a folder added", [&] { return owner->OnFileSystemAdded(Utf16(".medias/dir/"), root, true); }, {}},
      {"changed, excluded", [&] { return owner->OnFileSystemChanged(Utf16("top.png"), root, false); }, {}},
      // a3.png was never described: the database refuses the move, which the action redoes as
      // a removal and an addition.
      {"renamed", [&] { return owner->OnFileSystemMoved(Utf16(".medias/a3.png"), Utf16(".medias/b3.png"), root, false); },
       {"move -10", "remove 20", "stale -20", "add 0"}},
      {"renamed to another extension",
       [&] { return owner->OnFileSystemMoved(Utf16(".medias/a4.png"), Utf16(".medias/a4.jpg"), root, false); },
       {"stale -20", "add 0", "remove 20"}},
      {"moved out of a work folder",
       [&] { return owner->OnFileSystemMoved(Utf16(".tmp/x5.png"), Utf16(".medias/x5.png"), root, false); },
       {"stale -20", "add 0"}},
      {"moved out of the indexed folders",
       [&] { return owner->OnFileSystemMoved(Utf16(".medias/x6.png"), Utf16("x6.png"), root, false); }, {"remove 20"}},
      {"a folder moved", [&] { return owner->OnFileSystemMoved(Utf16(".medias/d/"), Utf16(".medias/e/"), root, true); },
       {}},
  };
  // A move is judged by both of its ends. If both are indexable and the extension stays, it is a
  // move; with a new extension, the new name is added and the old one removed. If one end is
  // excluded, what is left is an addition or a removal. Each case uses file names of its own, so
  // that earlier ones do not affect it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    EXPECT_EQ(c.mEvent(), NS_OK);
    // Some requests are submitted while another one runs, such as the removal and addition after a
    // refused move, so the list is complete once the work has settled.
    WaitIdle();
    EXPECT_EQ(mRecorder->Take(), c.mRequests);
  }

  // Once the database is gone, events fail without effect.
  RefPtr<nsIndexkeeperDatabaseListener> orphan = new nsIndexkeeperDatabaseListener();
  ASSERT_EQ(orphan->Init(mDatabase, mOwner), NS_OK);
  mDatabase->Stop();
  // Gives up the fixture's reference before the event is sent; TearDown then skips its Stop.
  mDatabase = nullptr;
  EXPECT_TRUE(NS_FAILED(orphan->OnFileSystemAdded(Utf16(".medias/late.png"), root, false)));
  WaitIdle();
  EXPECT_EQ(mRecorder->Take(), std::vector<std::string>{});
}

TEST_F(IndexkeeperDatabaseTest, AWatchedFileBecomesRequests) {
  ASSERT_EQ(mDatabase->Start(), NS_OK);
  WaitIdle();
  mRecorder->Take();
  nsCString spec;
  ASSERT_EQ(mFonts->GetSpec(spec), NS_OK);
  // The provider's folder: the test made it as a file URL of a local folder.
  std::string folder = spec.get();
  folder = folder.substr(std::string("file://").size());
  // The watcher sets its watches up on its own thread: files are made until one is heard.
  std::string heard;
  // At most 40 tries of 500 ms, about 20 seconds. Each try makes a new name, because writing to an
  // existing file would be a change and not an addition.
  for (int i = 0; i < 40 && heard.empty(); ++i) {
    const std::string name = folder + "ready" + std::to_string(i) + ".ttf";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // wait begins.
    std::ofstream(name) << "x";
    if (mRecorder->WaitForSubmission("add", 500)) heard = name;
  }
  ASSERT_FALSE(heard.empty()) << "the watcher reported nothing";
  WaitIdle();
  // Clears the requests of the files made so far, leaving the rename as the one event still to
  // come.
  mRecorder->Take();
  fs::rename(heard, folder + "renamed.ttf");
  ASSERT_TRUE(mRecorder->WaitForSubmission("move"));
  WaitIdle();
  // This file was described before, so the move succeeds and is not redone as a removal and an
  // addition, unlike the renamed a3.png in the listener test.
  EXPECT_EQ(mRecorder->Take(), std::vector<std::string>{"move -10"});
}

// A watcher that cannot be stopped.
class StuckWatcher final : public nsISystemFileSystemWatcher {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD Watch(nsISystemFileSystemListener*, const nsACString&, bool) override { return NS_OK; }
  NS_IMETHOD Start() override { return NS_OK; }
  NS_IMETHOD Stop() override {
    // Counts the request to stop even though it is then refused.
    ++mStops;
    return NS_ERROR_FAILURE;
  }
  int mStops = 0;

 private:
  ~StuckWatcher() = default;
};
NS_IMPL_ISUPPORTS(StuckWatcher, nsISystemFileSystemWatcher)

TEST_F(IndexkeeperDatabaseTest, AWatcherThatCannotStopStillLetsTheRestStop) {
  RefPtr<StuckWatcher> stuck = new StuckWatcher();
  // Has to come before Start, so that the database gets this object when it asks for a watcher.
  ASSERT_EQ(NS_TestRegisterService(nullptr, NS_SYSTEMFILESYSTEMWATCHER_CONTRACTID,
                                   static_cast<nsISystemFileSystemWatcher*>(stuck)),
            NS_OK);
  ASSERT_EQ(mDatabase->Start(), NS_OK);
  WaitIdle();
  mRecorder->Take();
  ASSERT_TRUE(mDatabase->Thread());
  // A request held in the database's queue behind a blocked thread; the gate outlives this test,
  // as the thread ends after it.
  struct Gate {
    std::mutex mMutex;
    std::condition_variable mOpened;
    bool mOpen = false;
  };
  // Shared with the runnable, which captures it by value, so the gate lives until both the test
  // and the blocked thread have let go of it.
  auto gate = std::make_shared<Gate>();
  nsCOMPtr<nsIRunnable> hold = NS_NewRunnableFunction([gate] {
    std::unique_lock<std::mutex> lock(gate->mMutex);
    // The predicate covers a wake-up without a notification and a gate that is already open.
    gate->mOpened.wait(lock, [&] { return gate->mOpen; });
  });
  // Queued ahead of the request below, which therefore cannot start before it is cancelled.
  ASSERT_EQ(mDatabase->Thread()->Dispatch(hold, NS_DISPATCH_NORMAL), NS_OK);
  nsCOMPtr<nsIIndexkeeperEntry> entry = new nsIndexkeeperEntryFile(mDatabase, Utf16(".medias/held.png"));
  ASSERT_EQ(mManager->CreateRequest(nsIndexkeeperManager::ADD, mDatabase, entry, nullptr), NS_OK);
  // The database's thread is still blocked at this point, so a Stop that waited for it to finish
  // would hang here.
  EXPECT_EQ(mDatabase->Stop(), NS_ERROR_FAILURE) << "the first failure is answered";
  EXPECT_EQ(mRecorder->Take(), (std::vector<std::string>{"stale -20", "add 0", "cancel stale", "cancel add"}))
      << "the group is cancelled";
  {
    // Setting the flag under the lock keeps the notification from falling between the thread's
    // check of the flag and its wait.
    std::lock_guard<std::mutex> lock(gate->mMutex);
    gate->mOpen = true;
    gate->mOpened.notify_all();
  }
  // The database has two providers, and both of their watchers are this one object, so the count
  // is 2. Giving up after the first failure would leave it at 1.
  EXPECT_EQ(stuck->mStops, 2) << "every watcher is asked to stop";
  EXPECT_FALSE(mDatabase->Thread()) << "the thread is shut down all the same";
  // Starts as true, so the false expected below has to come from the call.
  bool started = true;
  ASSERT_EQ(mDatabase->GetIsStarted(&started), NS_OK);
  EXPECT_FALSE(started);
}

}  // namespace
