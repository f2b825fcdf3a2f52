// The crash manager: the parent's count of unfinished extractions and its record file, and the
// indexer host's copy kept in step over the IPC observer service.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "IndexkeeperTestSupport.h"
#include "nsIObserverService.h"
#include "nsIndexkeeperCrashManager.h"
#include "nsIpc.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

using namespace iktest;

namespace {

using Record = std::map<std::u16string, uint64_t>;

// Counts the IndexChange announcements this process sees, with their data.
class IndexChangeRecorder final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char*, const char16_t* aData) override {
    // A null aData is kept as an empty string, so an announcement without data still shows up in
    // the sequence.
    mSeen.push_back(aData ? Utf8(nsString(aData)) : "");
    return NS_OK;
  }
  // Kept in order of arrival. Tests compare the whole list, so a lost, repeated or reordered
  // announcement makes them fail.
  std::vector<std::string> mSeen;

 private:
  // Private because the last Release deletes the object; hold it in a RefPtr, not on the stack.
  ~IndexChangeRecorder() = default;
};
NS_IMPL_ISUPPORTS(IndexChangeRecorder, nsIObserver)

class IndexkeeperCrashManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mObservers = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
    ASSERT_TRUE(mObservers);
    mAnnouncements = new IndexChangeRecorder();
    // The false asks for a strong reference, so the service keeps the recorder until TearDown
    // removes it. Registering before a test creates its managers lets the recorder hear their
    // first change.
    ASSERT_EQ(mObservers->AddObserver(mAnnouncements, NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE, false), NS_OK);
  }
  void TearDown() override {
    mObservers->RemoveObserver(mAnnouncements, NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE);
    // Runs what is still queued on this thread, so that leftovers of one test do not run inside
    // the next.
    NS_ProcessPendingEvents(nullptr);
  }
  // Sets the record file before Init, because a manager returned from here must already hold what
  // the file contained. The check is an EXPECT since ASSERT macros cannot be used in a function
  // that returns a value.
  RefPtr<nsIndexkeeperCrashManager> Parent(const std::string& aRecordFile) {
    RefPtr<nsIndexkeeperCrashManager> parent = new nsIndexkeeperCrashManager(0);
    parent->SetRecordFile(aRecordFile);
    EXPECT_EQ(parent->Init(), NS_OK);
    return parent;
  }

  qmtest::TempDir mDir;
  nsCOMPtr<nsIObserverService> mObservers;
  RefPtr<IndexChangeRecorder> mAnnouncements;
};

}  // namespace

TEST_F(IndexkeeperCrashManagerTest, TheParentCountsAttemptsAndKeepsThemInItsRecordFile) {
  QM_REQUIRE_PROGRAM("jq");
  // The test creates neither profile nor talvo itself; the jq check below needs the manager to
  // have written there all the same.
  const std::string file = mDir / "profile/talvo/indexkeeper-attempts.json";
  RefPtr<nsIndexkeeperCrashManager> parent = Parent(file);
  const nsString key = Utf16("/workspaces/w/a.png");
  const struct {
    const char* mStep;
    std::function<bool()> mDo;
    bool mAnswer;
    uint64_t mCount;  // 0: not held
    uint64_t mIndex;
  } steps[] = {
      {"first attempt", [&] { return parent->startExtract(key); }, true, 1, 1},
      {"second attempt without an end", [&] { return parent->startExtract(key); }, true, 2, 2},
      {"third attempt refused", [&] { return parent->startExtract(key); }, false, 2, 2},
      {"stop", [&] { parent->stopExtract(key); return true; }, true, 0, 3},
      {"stop of a key not held", [&] { parent->stopExtract(key); return true; }, true, 0, 3},
      {"counting starts again", [&] { return parent->startExtract(key); }, true, 1, 4},
      {"again", [&] { return parent->startExtract(key); }, true, 2, 5},
  };
  // The steps share one manager and build on each other. The count goes 1, 2, stays 2 at the
  // refusal, is erased by the stop and starts again at 1. The index moves when the record changes
  // and stands still for the refusal and for the stop of a key not held: 1, 2, 2, 3, 3, 4, 5.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mStep);
    EXPECT_EQ(step.mDo(), step.mAnswer);
    const Record record = parent->Record();
    EXPECT_EQ(record.count(u"/workspaces/w/a.png") ? record.at(u"/workspaces/w/a.png") : 0, step.mCount);
    EXPECT_EQ(parent->ChangeIndex(), step.mIndex);
  }
  // Seven steps make five changes, and each change announces its new index as decimal text. The
  // test pumps no events before this check, so delivery may not depend on a later turn of the
  // event loop.
  EXPECT_EQ(mAnnouncements->mSeen, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // jq is a reader independent of the manager, so a file that the manager alone could parse would
  // fail here.
  qmtest::CommandResult jq = qmtest::RunCommand({"jq", "-c", ".", file});
  EXPECT_EQ(jq.exitCode, 0) << jq.err;
  EXPECT_EQ(jq.out, "{\"/workspaces/w/a.png\":2}\n");
  EXPECT_FALSE(std::filesystem::exists(file + ".new"));

  // The next start reads it: the file is refused without one more crash.
  RefPtr<nsIndexkeeperCrashManager> next = Parent(file);
  // The count of 2 comes from the file alone, as this manager has started nothing. It is already
  // at the limit, so the first startExtract is refused.
  EXPECT_EQ(next->Record(), (Record{{u"/workspaces/w/a.png", 2}}));
  EXPECT_FALSE(next->startExtract(key));
  // A record file that is not JSON starts empty.
  qmtest::WriteFile(file, "{not json");
  // Parent() also expects NS_OK from Init, so a damaged record file must not keep the manager from
  // starting.
  EXPECT_TRUE(Parent(file)->Record().empty());
}

TEST_F(IndexkeeperCrashManagerTest, ObserveRulesOfEachRole) {
  // Neither manager is initialised: Observe is called directly, so no message travels between the
  // two.
  RefPtr<nsIndexkeeperCrashManager> parent = new nsIndexkeeperCrashManager(0);
  RefPtr<nsIndexkeeperCrashManager> host = new nsIndexkeeperCrashManager(2);
  const struct {
    const char* mName;
    // A plain pointer is enough, since the two RefPtrs above outlive the table.
    nsIndexkeeperCrashManager* mWho;
    const char* mTopic;
    const char16_t* mData;
    nsresult mResult;
  } cases[] = {
      {"null topic", parent, nullptr, u"x", NS_OK},
      {"Add without data", parent, NS_INDEXKEEPERCRASHMANAGER_TOPIC_ADD, nullptr, NS_ERROR_FAILURE},
      {"Remove without data", parent, NS_INDEXKEEPERCRASHMANAGER_TOPIC_REMOVE, nullptr, NS_ERROR_FAILURE},
      {"SetInit in the parent", parent, NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT, u"{\"k\":2}", NS_OK},
      {"GetInit in the host", host, NS_INDEXKEEPERCRASHMANAGER_TOPIC_GETINIT, u"", NS_OK},
      {"SetInit without data", host, NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT, nullptr, NS_ERROR_FAILURE},
      {"IndexChange without data", host, NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE, nullptr, NS_ERROR_FAILURE},
      {"IndexChange not a number", host, NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE, u"7x", NS_ERROR_FAILURE},
      {"SetInit not JSON (the parser's code)", host, NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT, u"[1", NS_ERROR_UNEXPECTED},
      {"first SetInit", host, NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT, u"{\"a\":1,\"b\":2}", NS_OK},
      {"second SetInit", host, NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT, u"{\"c\":1}", NS_OK},
      {"IndexChange 7", host, NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE, u"7", NS_OK},
      {"IndexChange 5 after 7", host, NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE, u"5", NS_OK},
  };
  // The rows run in order on the same two managers. The failing SetInit rows come before the good
  // one and must leave the host still waiting for its record, or the later {"a":1,"b":2} would not
  // be taken.
  for (const auto& c : cases) EXPECT_EQ(c.mWho->Observe(nullptr, c.mTopic, c.mData), c.mResult) << c.mName;
  EXPECT_TRUE(parent->Record().empty());
  // The parent answers SetInit with NS_OK but takes nothing from it, so the record and the index
  // stay untouched.
  EXPECT_EQ(parent->ChangeIndex(), 0u);
  EXPECT_EQ(host->Record(), (Record{{u"a", 1}, {u"b", 2}})) << "the first record is kept";
  // The index moves forward and not back: 5 arriving after 7 leaves 7, while the 9 below is
  // accepted.
  EXPECT_EQ(host->ChangeIndex(), 7u);
  EXPECT_EQ(host->Observe(nullptr, NS_INDEXKEEPERCRASHMANAGER_TOPIC_INDEXCHANGE, u"9"), NS_OK);
  EXPECT_EQ(host->ChangeIndex(), 9u);
}

// A host whose parent never answers goes on with its own record once the bound passed, and
// counts what it saw meanwhile.
TEST_F(IndexkeeperCrashManagerTest, ASilentParentEndsTheWaitAtTheBound) {
  RefPtr<nsIndexkeeperCrashManager> host = new nsIndexkeeperCrashManager(2);
  // A short bound keeps the test quick, as no parent exists to end the wait earlier.
  host->SetWaitBoundMs(50);
  // Each flag starts as the opposite of the expected answer, so a call that did not run cannot
  // pass.
  bool first = false, second = false, third = true;
  std::thread database([&] {
    first = host->startExtract(Utf16("k"));
    second = host->startExtract(Utf16("k"));
    third = host->startExtract(Utf16("k"));
  });
  // The join makes the three flags readable here. It also blocks this thread, so the extractions
  // must get on without any event being handled on it.
  database.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(third);
  // Running past the bound does not count as having received the parent's record, which is why the
  // SetInit below is still accepted.
  EXPECT_FALSE(host->HasRecord());
  // The parent's record arriving late keeps the attempts counted meanwhile.
  EXPECT_EQ(host->Observe(nullptr, NS_INDEXKEEPERCRASHMANAGER_TOPIC_SETINIT, u"{\"other\":1}"), NS_OK);
  // The late record is merged: k keeps the 2 counted here and other comes from the parent.
  EXPECT_EQ(host->Record(), (Record{{u"k", 2}, {u"other", 1}}));
}

// A parent and a host in one process, talking through the observer service as across processes:
// the host takes its record with SetInit and each change waits until the parent holds it, also
// with two database threads changing at once.
TEST_F(IndexkeeperCrashManagerTest, TheHostChangesOnlyInStepWithTheParent) {
  RefPtr<nsIndexkeeperCrashManager> parent = Parent(mDir / "attempts.json");
  const nsString crashed = Utf16("/workspaces/w/crash.svg");
  // Counted before the host exists, so the host can learn of it through SetInit alone. It also
  // puts the parent's index at 1.
  ASSERT_TRUE(parent->startExtract(crashed));
  RefPtr<nsIndexkeeperCrashManager> host = new nsIndexkeeperCrashManager(2);
  // Long enough that a slow machine does not reach the bound, after which the host would go on
  // without the parent.
  host->SetWaitBoundMs(20000);
  ASSERT_EQ(host->Init(), NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return host->HasRecord(); }));
  EXPECT_EQ(host->Record(), (Record{{u"/workspaces/w/crash.svg", 1}}));

  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  // Sized up front, with one element for each thread, so the writes need no lock. The elements are
  // read after the joins.
  std::vector<std::string> heldWhenStarted(2);
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      const nsString key = Utf16("/workspaces/w/f" + std::to_string(i));
      // Twenty rounds on one key work because each stop erases the count; without it the third
      // start would be refused.
      for (int round = 0; round < 20; ++round) {
        if (!host->startExtract(key)) heldWhenStarted[i] = "refused";
        // The parent holds this attempt before the extraction would begin.
        if (!parent->Record().count(std::u16string(key.BeginReading(), key.Length())))
          heldWhenStarted[i] = "not held by the parent";
        host->stopExtract(key);
      }
      ++done;
    });
  }
  // Waiting before the join leaves the main thread free while the changes pass between host and
  // parent. Joining at once would block it until both threads had ended.
  ASSERT_TRUE(SpinUntil([&] { return done == 2; }));
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(heldWhenStarted, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(parent->Record(), (Record{{u"/workspaces/w/crash.svg", 1}}));
  EXPECT_EQ(host->Record(), parent->Record());
  EXPECT_EQ(host->ChangeIndex(), parent->ChangeIndex());
  // One change for the crashed file, then 2 threads times 20 rounds times a start and a stop: 1 +
  // 80 = 81.
  EXPECT_EQ(parent->ChangeIndex(), 1u + 2 * 2 * 20);
}
