// The query bridge across real processes: the parent's remote bridge sends its queries to the
// indexer's child host, whose bridge runs them there; a killed child leaves the caller its
// time-out, once.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QuillmarkTestSupport.h"
#include "RefPtr.h"
#include "nsIObserverService.h"
#include "nsIXQueryService.h"
#include "nsIpc.h"
#include "nsIpcChildProcess.h"
#include "nsPlatform.h"
#include "nsQuillmarkXquery.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"

namespace fs = std::filesystem;
using namespace qmtest;

namespace {

#if defined(QM_HOST_PATH)

// This process's XQuery service: it must never be asked while the child serves the queries.
class RefusingXQueryService final : public nsIXQueryService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateQuery(nsIXQuery**) override {
    // Counted and refused: a query that took the local route would raise mAsked and also come back
    // as a failure.
    ++mAsked;
    return NS_ERROR_UNEXPECTED;
  }
  NS_IMETHOD CloseDatabase(nsIFile*) override { return NS_OK; }
  // Atomic because a query on the local route runs on a pool thread, while the test reads the
  // count on the main thread.
  std::atomic<int> mAsked{0};

 private:
  ~RefusingXQueryService() = default;
};
NS_IMPL_ISUPPORTS(RefusingXQueryService, nsIXQueryService)

class OneAnswer final : public nsIXQueryExecuteObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsIXQuery*, nsresult aStatus, const nsACString& aResult, const nsACString& aError) override {
    ++mCount;
    mStatus = aStatus;
    // Copied with an explicit length, since the arguments belong to the caller and a byte of zero
    // must not cut the text short.
    mResult.assign(aResult.BeginReading(), aResult.Length());
    mError.assign(aError.BeginReading(), aError.Length());
    return NS_OK;
  }
  int mCount = 0;
  nsresult mStatus = NS_OK;
  std::string mResult, mError;

 private:
  ~OneAnswer() = default;
};
NS_IMPL_ISUPPORTS(OneAnswer, nsIXQueryExecuteObserver)

constexpr nsCID kXQueryServiceCID = NS_XQUERYSERVICE_CID;
// Sent once to the living child and once after its death. The first run is confirmed by the
// database file it leaves on disk.
const char kInit[] = "declare namespace im=\"ns.talvo.metadata\";im:init()";

TEST_F(QuillmarkTest, QueriesRunInTheIndexersChildAndAKilledChildTimesThemOut) {
  nsCOMPtr<nsIObserverService> ipc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
  ASSERT_TRUE(ipc);
  RefPtr<TopicRecorder> announced = new TopicRecorder();
  // Added before the child is started, so its report cannot slip by unobserved.
  ASSERT_EQ(ipc->AddObserver(announced, "talvo.quillmark.workspace.init", false), NS_OK);
  RefPtr<RefusingXQueryService> local = new RefusingXQueryService();
  ASSERT_EQ(NS_TestRegisterService(&kXQueryServiceCID, nullptr, local), NS_OK);
  // Both flags are true, so the bridge takes the remote route from the start without waiting for
  // the indexer to report. The test has to do that waiting itself before its first Execute.
  RefPtr<nsQuillmarkXquery> bridge = new nsQuillmarkXquery(true, true);
  ASSERT_EQ(bridge->Init(), NS_OK);

  const std::string components = mDir / "child-components";
  fs::create_directories(components);
  // The child is pointed at a directory of its own that holds just this link, so it finds no other
  // component library there.
  fs::create_symlink(std::string(QM_COMPONENTS_DIR) + "/libquillmark.so", components + "/libquillmark.so");
  fs::create_directories(mDir / "child-profile");
  RefPtr<nsIpcChildProcess> child;
  std::vector<std::string> argv = {QM_HOST_PATH, "--process-type=2", "--profile=" + (mDir / "child-profile"),
                                   "--components=" + components, "--app=" + (mDir / "app")};
  ASSERT_EQ(NS_IpcStartChildProcess(argv, kIpcIndexerProcessType, &child), NS_OK);
  // Accepts more than one announcement. Sending before the first could put a request out before
  // the child is there to serve it.
  ASSERT_TRUE(SpinUntil([&] { return announced->Count() >= 1; })) << "the child never reported";

  // A database path holding "!" reaches the child whole.
  fs::create_directories(mDir / "w!1");
  const std::string db = "file://" + (mDir / "w!1/metadatadb");
  RefPtr<OneAnswer> good = new OneAnswer();
  RefPtr<OneAnswer> bad = new OneAnswer();
  bridge->Execute(nsDependentCString(db.c_str()), nsDependentCString(kInit), good);
  bridge->Execute(nsDependentCString(db.c_str()), NS_LITERAL_CSTRING("for $x in 1 return $x"), bad);
  // Both queries are pending together, and each answer has to find its own observer.
  ASSERT_TRUE(SpinUntil([&] { return good->mCount == 1 && bad->mCount == 1; }));
  EXPECT_EQ(good->mStatus, NS_OK) << good->mError;
  EXPECT_TRUE(fs::exists(mDir / "w!1/metadatadb")) << "the child made the database";
  EXPECT_EQ(bad->mStatus, NS_ERROR_FAILURE);
  EXPECT_FALSE(bad->mError.empty()) << "the child's error text";
  // An answer carries a single text, and its status decides whether that becomes the result or the
  // error, so a failure leaves the result empty.
  EXPECT_EQ(bad->mResult, "");
  EXPECT_EQ(local->mAsked, 0);

  // Killed with a query pending: the time-out answers it, once.
  nsTestClock::Enable();
  ASSERT_EQ(kill(child->Pid(), SIGKILL), 0);
  // The parent must have noticed the loss before the next query goes out, so that what follows
  // tests a request with nobody to serve it.
  ASSERT_TRUE(SpinUntil([] { return !NS_IpcIsConnectedTo(kIpcIndexerProcessType); }));
  RefPtr<OneAnswer> lost = new OneAnswer();
  bridge->Execute(nsDependentCString(db.c_str()), nsDependentCString(kInit), lost);
  // 4999 and then 1 more make 5000, which pins the time-out to that value: nothing just before it,
  // an answer once it is reached.
  nsTestClock::Advance(4999);
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(lost->mCount, 0);
  nsTestClock::Advance(1);
  ASSERT_TRUE(SpinUntil([&] { return lost->mCount == 1; }));
  EXPECT_EQ(lost->mStatus, NS_ERROR_NET_TIMEOUT);
  // Well past a second period, so a timer that fired again would raise the count to 2. mAsked
  // staying 0 shows that losing the child does not send the query to this process's service
  // instead.
  nsTestClock::Advance(10000);
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(lost->mCount, 1);
  EXPECT_EQ(local->mAsked, 0);

  // The observer was added with a strong reference, so the service would keep the recorder until
  // it is removed.
  ipc->RemoveObserver(announced, "talvo.quillmark.workspace.init");
  child->End(100);
}

#endif

}  // namespace
