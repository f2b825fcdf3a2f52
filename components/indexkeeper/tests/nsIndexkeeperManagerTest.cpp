// The index manager's life cycle: grouping the providers into databases, the delayed and
// collapsing state changes on the test clock, shutdown, and the proxy with the IPC pref on.
#include <algorithm>

#include "IndexkeeperTestSupport.h"
#include "nsIIndexkeeperManager.h"
#include "nsIIndexkeeperWaitRunnable.h"
#include "nsIObserver.h"
#include "nsIPrefBranch.h"
#include "nsIThreadPool.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIndexkeeperManager.h"
#include "nsIpc.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"

using namespace iktest;

namespace {

// Adds a readable view of the manager's grouping to the common fixture, so that the tests can
// compare whole groupings as text.
class IndexkeeperManagerTest : public IndexkeeperTest {
 protected:
  // Each database as "owner: member member...", members marked "*" when they own a database file.
  std::vector<std::string> Groups(nsIndexkeeperManager* aManager) {
    std::vector<std::string> groups;
    // Held for the whole walk, because a scheduled change may replace the databases from another
    // thread.
    MutexAutoLock lock(aManager->Lock());
    for (auto& database : aManager->Databases()) {
      auto* db = static_cast<nsIndexkeeperDatabase*>(database.get());
      std::string line = Utf8(db->MountPoint()) + ":";
      for (auto& provider : db->Providers()) {
        nsString mountPoint;
        provider->GetMountPoint(mountPoint);
        nsCOMPtr<nsIFile> dbFile;
        // The answer is not checked: a provider without a database file leaves dbFile null, and
        // that is what decides the mark.
        provider->GetMetadataDbFile(getter_AddRefs(dbFile));
        line += " " + Utf8(mountPoint) + (dbFile ? "*" : "");
      }
      groups.push_back(line);
    }
    // Sorts the databases, whose order does not matter to the tests. The providers within a line
    // keep their order, since the owner has to come first.
    std::sort(groups.begin(), groups.end());
    return groups;
  }
};

TEST_F(IndexkeeperManagerTest, ProvidersJoinTheOwnerWithTheLongestMountPointAboveThem) {
  nsTestClock::Enable();  // the scheduled change never fires: the test applies it itself
  const struct {
    const char* mName;
    std::vector<std::pair<std::string, bool>> mProviders;  // mount point, owns a database
    std::vector<std::string> mGroups;
  } cases[] = {
      {"two owners",
       {{"/workspaces/w1/", true}, {"/workspaces/w2/", true}},
       {"/workspaces/w1/: /workspaces/w1/*", "/workspaces/w2/: /workspaces/w2/*"}},
      {".medias/ below one owner",
       {{"/workspaces/w1/.medias/", false}, {"/workspaces/w1/", true}, {"/workspaces/w2/", true}},
       {"/workspaces/w1/: /workspaces/w1/* /workspaces/w1/.medias/", "/workspaces/w2/: /workspaces/w2/*"}},
      {"an equal mount point joins after the owner",
       {{"/workspaces/w1/", false}, {"/workspaces/w1/", true}},
       {"/workspaces/w1/: /workspaces/w1/* /workspaces/w1/"}},
      {"a mount point under no owner", {{"/other/", false}, {"/workspaces/w1/", true}},
       {"/workspaces/w1/: /workspaces/w1/*"}},
      {"the longest match is no owner",
       {{"/a/b/", true}, {"/a/b/c/d/", true}, {"/a/b/c/x/", false}},
       {"/a/b/: /a/b/*", "/a/b/c/d/: /a/b/c/d/*"}},
      {"a provider below the system's owner",
       {{"/system/.fonts/", false}, {"/system/", true}},
       {"/system/: /system/* /system/.fonts/"}},
  };
  // The order of the input does not matter: .medias/ is listed before its owner and still joins
  // it. A provider without a fitting owner is left out of every group. That includes /a/b/c/x/,
  // which does not join /a/b/ although that lies above it; /a/b/c/d/ shares more of its path but
  // is not above it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    mIOManager->mProviders.clear();
    for (auto& [mountPoint, owner] : c.mProviders) mIOManager->mProviders.push_back(Provider(mountPoint, owner));
    RefPtr<nsIndexkeeperManager> manager = new nsIndexkeeperManager();
    ASSERT_EQ(manager->Start(), NS_OK);
    // Applies on this thread the change that Start has just asked for, so the grouping can be read
    // at once.
    ASSERT_EQ(manager->InnerChangeState(), NS_OK);
    EXPECT_EQ(Groups(manager), c.mGroups);
    // Stop alones leaves the change pending as well; the groups are gone once the second
    // InnerChangeState has run.
    ASSERT_EQ(manager->Stop(), NS_OK);
    ASSERT_EQ(manager->InnerChangeState(), NS_OK);
    EXPECT_TRUE(Groups(manager).empty());
    // Lets the work of this case settle before the next one replaces the providers.
    WaitIdle();
  }
}

TEST_F(IndexkeeperManagerTest, ChangesApplyOnceASecondLaterAndNeverAfterShutdown) {
  nsTestClock::Enable();
  mIOManager->mProviders = {Provider("/workspaces/w1/", true)};
  RefPtr<nsIndexkeeperManager> manager = new nsIndexkeeperManager();
  // Init registers the manager as the mounts' listener and asks for the first start, so no
  // separate Start is needed.
  ASSERT_EQ(manager->Init(), NS_OK);
  EXPECT_EQ(mIOManager->mListener.get(), static_cast<nsIIOManagerListener*>(manager));

  // Creating it starts it, a second later.
  nsTestClock::Advance(999);
  // The number of times the providers were asked for stands for the number of regroupings. One
  // millisecond before the delay is over it must still be zero.
  EXPECT_EQ(mIOManager->mProviderQueries, 0);
  nsTestClock::Advance(1);
  // Advancing the clock releases the change, but its effect may come from another thread, so the
  // test waits for the request instead of reading the state at once.
  ASSERT_TRUE(mRecorder->WaitForSubmission("initDb /workspaces/w1/"));
  EXPECT_EQ(mIOManager->mProviderQueries, 1);
  EXPECT_EQ(Groups(manager), std::vector<std::string>{"/workspaces/w1/: /workspaces/w1/*"});

  // Stop, Start, Stop, Start within the second: one regrouping, ending started.
  EXPECT_EQ(manager->Stop(), NS_OK);
  EXPECT_EQ(manager->Start(), NS_OK);
  EXPECT_EQ(manager->SetIsStarted(false), NS_OK);
  EXPECT_EQ(manager->SetIsStarted(true), NS_OK);
  EXPECT_EQ(manager->SetIsStarted(true), NS_OK) << "the current state changes nothing";
  // Without this the first start's initDb would still be in the recorder and could satisfy the
  // wait below too early.
  mRecorder->Take();
  nsTestClock::Advance(1000);
  ASSERT_TRUE(mRecorder->WaitForSubmission("initDb /workspaces/w1/"));
  WaitIdle();
  // Gives any further change left over from the five calls time to fire. The count of 2 below, one
  // for the first start and one for the whole burst, shows that there was none.
  nsTestClock::Advance(3000);
  EXPECT_EQ(mIOManager->mProviderQueries, 2);
  bool started = false;
  ASSERT_EQ(manager->GetIsStarted(&started), NS_OK);
  EXPECT_TRUE(started);

  // A change of the mounts while started regroups.
  ASSERT_EQ(manager->OnChange(nullptr), NS_OK);
  nsTestClock::Advance(1000);
  // Nothing was stopped here, and the provider list is the same as before: the notice of a change
  // alone is enough for a third query.
  ASSERT_TRUE(SpinUntil([&] { return mIOManager->mProviderQueries == 3; }));

  // After "quit-application" nothing is scheduled again.
  EXPECT_EQ(manager->Observe(nullptr, nullptr, nullptr), NS_ERROR_INVALID_ARG);
  ASSERT_EQ(manager->Observe(nullptr, "quit-application", nullptr), NS_OK);
  // The clock has not moved since Observe, so shutdown must drop the databases at once and not
  // through the usual delay.
  EXPECT_TRUE(Groups(manager).empty());
  // After shutdown the calls still answer NS_OK, so callers see no error, but the advance below,
  // well past the delay, finds nothing to run.
  EXPECT_EQ(manager->Start(), NS_OK);
  EXPECT_EQ(manager->SetIsStarted(true), NS_OK);
  EXPECT_EQ(manager->OnChange(nullptr), NS_OK);
  nsTestClock::Advance(5000);
  WaitIdle();
  EXPECT_EQ(mIOManager->mProviderQueries, 3);
  EXPECT_TRUE(Groups(manager).empty());
}

// A pool service that is not a thread pool, so that scheduling a change fails.
class NotAPool final : public nsISupports {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
 private:
  ~NotAPool() = default;
};
NS_IMPL_ISUPPORTS(NotAPool, nsISupports)

TEST_F(IndexkeeperManagerTest, AChangeThatCannotBeScheduledLeavesNoMark) {
  nsTestClock::Enable();
  mIOManager->mProviders = {Provider("/workspaces/w1/", true)};
  // Keeps the real pool referenced, so that it can be put back after the failing call.
  nsCOMPtr<nsIThreadPool> pool = do_GetService("@talvo/talvothreadpool;1");
  ASSERT_TRUE(pool);
  RefPtr<nsIndexkeeperManager> manager = new nsIndexkeeperManager();
  nsCOMPtr<nsISupports> notAPool = new NotAPool();
  ASSERT_EQ(NS_TestRegisterService(nullptr, "@talvo/talvothreadpool;1", notAPool), NS_OK);
  // The service exists but does not offer the pool interface, so Start reports the failure to its
  // caller.
  EXPECT_EQ(manager->Start(), NS_ERROR_UNEXPECTED);
  // Restored before anything else, as the service registration is shared by the whole process.
  ASSERT_EQ(NS_TestRegisterService(nullptr, "@talvo/talvothreadpool;1", pool), NS_OK);
  // The failed change left no pending mark, so the next request schedules one.
  ASSERT_EQ(manager->OnChange(nullptr), NS_OK);
  nsTestClock::Advance(1000);
  ASSERT_TRUE(mRecorder->WaitForSubmission("initDb /workspaces/w1/"));
  ASSERT_EQ(manager->Observe(nullptr, "xpcom-shutdown", nullptr), NS_OK);
}

TEST_F(IndexkeeperManagerTest, TheProxyIsAskedForTheCallersInterface) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  ASSERT_TRUE(prefs);
  // From here on the manager's contract ID gives a proxy to the indexer process instead of a
  // manager in this process.
  ASSERT_EQ(prefs->SetBoolPref(NS_IPC_INDEXER_PREF, true), NS_OK);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIObserver> observer = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID, &rv);
  // The proxy is asked for the interface that the caller wants. Since it has no nsIObserver, the
  // lookup itself fails, so a caller does not get an object that would fail later.
  EXPECT_EQ(rv, NS_ERROR_NO_INTERFACE);
  EXPECT_FALSE(observer);
  nsCOMPtr<nsITalvoIpcService> service = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID, &rv);
  ASSERT_TRUE(service) << NS_ErrorName(rv);
  bool started = true;
  EXPECT_EQ(service->GetIsStarted(&started), NS_ERROR_NOT_CONNECTED) << "a proxy: no indexer process runs";
  // The same proxy also answers for the manager's own interface, reached here from the service
  // interface.
  nsCOMPtr<nsIIndexkeeperManager> manager = do_QueryInterface(service);
  ASSERT_TRUE(manager);
  nsCOMPtr<nsIIndexkeeperWaitRunnable> wait;
  // The answer differs from the NS_ERROR_NOT_CONNECTED above: this call is not offered through the
  // proxy, whether or not a process is connected.
  EXPECT_EQ(manager->CreateWaitRunnable(NS_LITERAL_STRING("/workspaces/w1/a.png"), 5000, 1000, getter_AddRefs(wait)),
            NS_ERROR_NOT_IMPLEMENTED);
  // The pref holds for the whole process, so it is switched back to let later tests get the
  // manager itself.
  ASSERT_EQ(prefs->SetBoolPref(NS_IPC_INDEXER_PREF, false), NS_OK);
}

}  // namespace
