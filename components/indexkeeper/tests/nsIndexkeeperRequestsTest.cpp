// Request merging: sequences of events for a few paths, and what gets queued, with which
// priority, what gets cancelled and what the request map lists afterwards; the pending-request
// search of the waits.
#include <algorithm>
#include <map>

#include "IndexkeeperTestSupport.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIIndexkeeperWaitRunnable.h"
#include "nsIndexkeeperEntryFile.h"
#include "nsIndexkeeperManager.h"
#include "nsThreadUtils.h"

using namespace iktest;

namespace {

using Manager = nsIndexkeeperManager;

// Replays short sequences of requests on a few paths through a manager and a started database,
// then compares the submissions the recorder collected and the records left in the request map. A
// gate runnable parks the database's thread while a row's steps are made, so the outcome of
// merging is read before an action can settle it. Opening the gate lets the actions run, after
// which the row's listing must be empty. The manager's lock guards the request map, and the gate's
// own mutex and condition pass word in both directions between the test and the parked thread. The
// tests without the fixture check the search and the markers by themselves.
class IndexkeeperRequestsTest : public IndexkeeperTest {
 protected:
  void SetUp() override {
    IndexkeeperTest::SetUp();
    mManager = new nsIndexkeeperManager();
    mDatabase = new nsIndexkeeperDatabase(static_cast<nsIIndexkeeperManager*>(mManager),
                                          std::vector<nsCOMPtr<nsIIOProvider>>{Provider("/workspaces/w1/", true)});
    ASSERT_EQ(mDatabase->Start(), NS_OK);
    WaitIdle();
    // Drops what starting the database submitted, so that the first comparison sees only the
    // test's own requests.
    mRecorder->Take();
  }
  void TearDown() override {
    // An ASSERT that fails inside a row leaves the gate closed. The thread has to be let out
    // before the database stops and before the mutex and condition it waits on are destroyed with
    // the fixture.
    OpenGate();
    mDatabase->Stop();
    mDatabase = nullptr;
    mManager = nullptr;
    IndexkeeperTest::TearDown();
  }

  // Holds the database's thread, so that nothing queued runs until OpenGate.
  void CloseGate() {
    // Reset before the dispatch: the gate would otherwise find the true left by an earlier
    // OpenGate and return at once.
    mGateOpen = false;
    mGateEntered = false;
    nsCOMPtr<nsIRunnable> gate = NS_NewRunnableFunction([this] {
      std::unique_lock<std::mutex> lock(mGateMutex);
      mGateEntered = true;
      mGateCond.notify_all();
      mGateCond.wait(lock, [&] { return mGateOpen; });
    });
    ASSERT_EQ(mDatabase->Thread()->Dispatch(gate, NS_DISPATCH_NORMAL), NS_OK);
    std::unique_lock<std::mutex> lock(mGateMutex);
    // Returns only when the thread is inside the gate. Waiting gives up the mutex, which the gate
    // needs to report its entry.
    mGateCond.wait(lock, [&] { return mGateEntered; });
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(mGateMutex);
    mGateOpen = true;
    mGateCond.notify_all();
  }

  nsCOMPtr<nsIIndexkeeperEntry> Entry(const std::string& aPath) {
    nsCOMPtr<nsIIndexkeeperEntry> entry = new nsIndexkeeperEntryFile(mDatabase, Utf16(aPath));
    return entry;
  }

  // The map of the database's mount point as "path: kind kind ..." (sorted by path), with the
  // paths shortened by aPrefix and ".png".
  std::vector<std::string> Listing(const std::string& aPrefix) {
    // Indexed by mKind, so the order must be that of the manager's kind values, counted from 0.
    static const char* const kKinds[] = {"add", "change", "move", "remove", "stale", "marker"};
    std::vector<std::string> lines;
    MutexAutoLock lock(mManager->Lock());
    Manager::PathMap* paths = mManager->PathsOf(Utf16("/workspaces/w1/"));
    // No map for the mount point reads the same as a map without matching records.
    if (!paths) return lines;
    for (auto& [path, record] : *paths) {
      std::string name = Utf8(nsDependentString(path.data(), uint32_t(path.size())));
      if (name.compare(0, aPrefix.size(), aPrefix) != 0) continue;
      name = name.substr(aPrefix.size());
      // Cuts the four characters of ".png": with the prefix ".medias/r1-", the path
      // ".medias/r1-A.png" has become "A.png" and ends as "A".
      name = name.substr(0, name.size() - 4);
      // A record whose request list is empty still gives a line, "A:", so a listing expected to be
      // empty also catches records left behind without requests.
      std::string line = name + ":";
      for (auto& r : record.mRequests) line += std::string(" ") + kKinds[r->mKind];
      lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  RefPtr<nsIndexkeeperManager> mManager;
  RefPtr<nsIndexkeeperDatabase> mDatabase;
  std::mutex mGateMutex;
  std::condition_variable mGateCond;
  bool mGateOpen = true;
  bool mGateEntered = false;
};

// One step of a sequence: a request ("add A", "move A B"), a wait marker ("marker A"), or the
// first request of a path marked running ("running A").
struct Step {
  std::string mOp, mPath, mDestination = std::string();
};

TEST_F(IndexkeeperRequestsTest, MergingTable) {
  const struct {
    const char* mName;
    std::vector<Step> mSteps;
    // A submission is written as its kind and priority. The priority depends on what was merged:
    // an add alone is "add 0", but one that replaces a queued change is "add 10", and a change
    // that meets a wait marker is "change -10" instead of "change 10".
    std::vector<std::string> mRequests;  // submissions and cancellations, in order
    std::vector<std::string> mListing;   // the map afterwards
    // Both marker rows expect the marker gone from the listing, but only the move onto its path
    // settles it at once.
    bool mMarkerDone = false;            // for rows with a marker: whether it was settled
  } cases[] = {
      {"add, add", {{"add", "A"}, {"add", "A"}}, {"stale -20", "add 0"}, {"A: stale add"}},
      {"change, add", {{"change", "A"}, {"add", "A"}},
       {"stale -20", "change 10", "cancel change", "add 10"}, {"A: stale add"}},
      {"remove, add", {{"remove", "A"}, {"add", "A"}},
       {"remove 20", "cancel remove", "stale -20", "change 10"}, {"A: stale change"}},
      {"add, change", {{"add", "A"}, {"change", "A"}}, {"stale -20", "add 0"}, {"A: stale add"}},
      {"add, remove", {{"add", "A"}, {"remove", "A"}},
       {"stale -20", "add 0", "cancel stale", "cancel add", "remove 20"}, {"A: remove"}},
      {"move, move on", {{"move", "A", "B"}, {"move", "B", "C"}},
       {"move -10", "cancel move", "move -10"}, {"A: move", "C: move"}},
      {"add, move", {{"add", "A"}, {"move", "A", "B"}},
       {"stale -20", "add 0", "cancel stale", "cancel add", "remove 20", "stale -20", "add 0"},
       {"A: remove", "B: stale add"}},
      // A cancelled move leaves no record under its source: what it described there is removed.
      {"move, change of the destination", {{"move", "A", "B"}, {"change", "B"}},
       {"move -10", "cancel move", "remove 20", "stale -20", "add 0"}, {"A: remove", "B: stale add"}},
      {"move, remove of the destination", {{"move", "A", "B"}, {"remove", "B"}},
       {"move -10", "cancel move", "remove 20", "remove 20"}, {"A: remove", "B: remove"}},
      {"a running change, change", {{"change", "A"}, {"running", "A"}, {"change", "A"}},
       {"stale -20", "change 10", "change 10"}, {"A: stale change change"}},
      {"a wait marker, change", {{"marker", "A"}, {"change", "A"}}, {"stale -20", "change -10"},
       {"A: stale change"}, false},
      {"a wait marker on the destination, move", {{"marker", "B"}, {"move", "A", "B"}}, {"move -10"},
       {"A: move", "B: move"}, true},
      {"remove, move", {{"remove", "A"}, {"move", "A", "B"}}, {"remove 20", "stale -20", "add 0"},
       {"A: remove", "B: stale add"}},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    // All rows share one database, so each gets paths of its own. The dash keeps the prefix of row
    // 1 from matching the paths of row 10.
    const std::string prefix = ".medias/r" + std::to_string(++row) + "-";
    auto entry = [&](const std::string& aName) { return Entry(prefix + aName + ".png"); };
    std::shared_ptr<Manager::Requests> marker;
    // Closed before the first step, or an action could finish and take its record away before the
    // next step is merged with it.
    CloseGate();
    for (const Step& step : c.mSteps) {
      if (step.mOp == "marker") {
        // Put into the map by hand, since CreateRequest refuses this kind. The test keeps its own
        // reference so that mDone can be read after the manager has dropped the marker.
        marker = std::make_shared<Manager::Requests>();
        marker->mKind = Manager::PRIORITY;
        MutexAutoLock lock(mManager->Lock());
        Manager::PathMap* paths = mManager->PathsOf(Utf16("/workspaces/w1/"));
        ASSERT_TRUE(paths);
        std::u16string key = Utf16(prefix + step.mPath + ".png").get();
        (*paths)[key].mRequests.push_back(marker);
      } else if (step.mOp == "running") {
        nsCOMPtr<nsIActionRunnable> runnable;
        {
          MutexAutoLock lock(mManager->Lock());
          auto& list = (*mManager->PathsOf(Utf16("/workspaces/w1/")))[Utf16(prefix + step.mPath + ".png").get()];
          // A change is listed as "stale change", so the stale entry is passed over to reach the
          // runnable of the action itself.
          for (auto& r : list.mRequests)
            if (r->mKind != Manager::STALE) {
              runnable = r->mRunnable;
              break;
            }
        }
        ASSERT_TRUE(runnable);
        // The closed gate keeps the action from really starting, so it is marked as running here.
        // The next change is then queued beside it and cancels nothing: "A: stale change change".
        mManager->MarkRequestsRunning(Utf16("/workspaces/w1/"), Utf16(prefix + step.mPath + ".png"), EmptyString(),
                                      runnable);
      } else {
        const int32_t kind = step.mOp == "add"      ? Manager::ADD
                             : step.mOp == "change" ? Manager::CHANGE
                             : step.mOp == "move"   ? Manager::MOVE
                                                    : Manager::REMOVE;
        EXPECT_EQ(mManager->CreateRequest(kind, mDatabase, entry(step.mPath),
                                          step.mDestination.empty() ? nullptr : entry(step.mDestination).get()),
                  NS_OK);
      }
    }
    EXPECT_EQ(mRecorder->Take(), c.mRequests);
    EXPECT_EQ(Listing(prefix), c.mListing);
    if (marker) {
      EXPECT_EQ(marker->mDone, c.mMarkerDone);
    }
    OpenGate();
    WaitIdle();
    // Discards whatever was submitted while the actions ran, so the next row starts with an empty
    // recorder.
    mRecorder->Take();
    EXPECT_EQ(Listing(prefix), std::vector<std::string>{}) << "every record was settled by its action";
  }
}

TEST_F(IndexkeeperRequestsTest, KindsWithoutAnActionAreRefused) {
  for (int32_t kind : {int32_t(Manager::STALE), int32_t(Manager::PRIORITY)}) {
    EXPECT_EQ(mManager->CreateRequest(kind, mDatabase, Entry(".medias/a.png"), nullptr), NS_ERROR_INVALID_ARG);
  }
  EXPECT_EQ(mRecorder->Take(), std::vector<std::string>{});
}

TEST(IndexkeeperPendingRequestTest, AFolderFindsTheFirstRequestThatIsNotStale) {
  auto make = [](int32_t aKind) {
    auto r = std::make_shared<Manager::Requests>();
    r->mKind = aKind;
    return r;
  };
  RefPtr<nsIndexkeeperManager> manager = new nsIndexkeeperManager();
  Manager::PathMap paths;
  auto change = make(Manager::CHANGE);
  auto stale = make(Manager::STALE);
  paths[u"a/x"].mRequests = {stale};
  paths[u"a/y"].mRequests = {change};
  // The add stands behind the marker, so the search finds nothing for this path although a request
  // is listed.
  paths[u"b/z"].mRequests = {make(Manager::PRIORITY), make(Manager::ADD)};
  MutexAutoLock lock(manager->Lock());
  EXPECT_EQ(manager->FindPendingRequest(paths, NS_LITERAL_STRING("a/")), change) << "whatever the map order";
  EXPECT_EQ(manager->FindPendingRequest(paths, NS_LITERAL_STRING("a/x")), stale);
  EXPECT_EQ(manager->FindPendingRequest(paths, NS_LITERAL_STRING("b/z")), nullptr) << "nothing ahead of the marker";
  // With the change gone only the stale request is left under "a/", and it is returned as the
  // fallback; nullptr is for no match at all.
  paths.erase(u"a/y");
  EXPECT_EQ(manager->FindPendingRequest(paths, NS_LITERAL_STRING("a/")), stale);
  EXPECT_EQ(manager->FindPendingRequest(paths, NS_LITERAL_STRING("c/")), nullptr);
}

}  // namespace

namespace {

// A wait runnable that records the thread its last reference went on.
class RecordingWait final : public nsIIndexkeeperWaitRunnable, public nsIActionRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit RecordingWait(std::atomic<int>* aReleasedOnMain) : mReleasedOnMain(aReleasedOnMain) {}
  NS_IMETHOD Run() override { return NS_OK; }
  NS_IMETHOD Run(nsIActionRequest*, int32_t) override { return NS_OK; }

 private:
  // Stores 1 for the main thread and 2 for another; 0 means that the object still lives.
  ~RecordingWait() { *mReleasedOnMain = NS_IsMainThread() ? 1 : 2; }
  std::atomic<int>* mReleasedOnMain;
};
NS_IMPL_ISUPPORTS(RecordingWait, nsIIndexkeeperWaitRunnable, nsIRunnable, nsIActionRunnable)

TEST(IndexkeeperMarkerTest, AMarkerDroppedOffTheMainThreadReleasesItsWaitThere) {
  std::atomic<int> released{0};
  auto marker = std::make_shared<nsIndexkeeperManager::Requests>();
  marker->mKind = nsIndexkeeperManager::PRIORITY;
  marker->mRunnable = static_cast<nsIActionRunnable*>(new RecordingWait(&released));
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_NewNamedThread("marker-drop", getter_AddRefs(worker)), NS_OK);
  // Captures by reference: a copy in the lambda would keep the marker alive past the reset. The
  // synchronous dispatch keeps the local valid while the worker uses it.
  nsCOMPtr<nsIRunnable> drop = NS_NewRunnableFunction([&marker] { marker = nullptr; });
  ASSERT_EQ(worker->Dispatch(drop, NS_DISPATCH_SYNC), NS_OK);
  worker->Shutdown();
  // The release may reach the main thread as an event, so events run until the destructor has
  // stored a value. A 2 ends the loop too and fails the next check.
  ASSERT_TRUE(SpinUntil([&] { return released != 0; }));
  EXPECT_EQ(released, 1);
}

}  // namespace
