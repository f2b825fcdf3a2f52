// The service across real processes: the indexer's child host mirrors the parent's workspaces,
// and the host's main job opens, prints and closes a workspace.
#include <cstdlib>
#include <filesystem>

#include "QuillmarkTestSupport.h"
#include "RefPtr.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIQuillmarkXquery.h"
#include "nsIpc.h"
#include "nsIpcChildProcess.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace fs = std::filesystem;
using namespace qmtest;

namespace {

#if defined(QM_HOST_PATH)

class QuillmarkTwoProcessTest : public QuillmarkTest {
 protected:
  void SetUp() override {
    QuillmarkTest::SetUp();
    mIpc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
    ASSERT_TRUE(mIpc);
    mAnnounced = new TopicRecorder();
    mAnswers = new TopicRecorder();
    ASSERT_EQ(mIpc->AddObserver(mAnnounced, "talvo.quillmark.workspace.init", false), NS_OK);
    ASSERT_EQ(mIpc->AddObserver(mAnswers, "qmtest.quillmark.probe.answer", false), NS_OK);
  }
  void TearDown() override {
    if (mChild) {
      mChild->End(100);
      SpinUntil([] { return !NS_IpcIsConnectedTo(kIpcIndexerProcessType); });
    }
    mIpc->RemoveObserver(mAnnounced, "talvo.quillmark.workspace.init");
    mIpc->RemoveObserver(mAnswers, "qmtest.quillmark.probe.answer");
    QuillmarkTest::TearDown();
  }

  // Starts the child host with only the quillmark library and the probe.
  void StartChild() {
    const std::string components = mDir / "child-components";
    fs::create_directories(components);
    fs::create_symlink(std::string(QM_COMPONENTS_DIR) + "/libquillmark.so", components + "/libquillmark.so");
    fs::create_symlink(std::string(QM_QUILLMARK_PROBE_DIR) + "/libqm_quillmark_probe.so",
                       components + "/libqm_quillmark_probe.so");
    fs::create_directories(mDir / "child-profile");
    std::vector<std::string> argv = {QM_HOST_PATH, "--process-type=2", "--profile=" + (mDir / "child-profile"),
                                     "--components=" + components, "--app=" + (mDir / "app")};
    ASSERT_EQ(NS_IpcStartChildProcess(argv, kIpcIndexerProcessType, &mChild), NS_OK);
  }

  // The mount points the child has mounted, asked after everything sent before.
  std::vector<std::string> ChildMountPoints() {
    const std::string tag = "request " + std::to_string(++mRequests);
    nsString data = NS_ConvertUTF8toUTF16(tag.c_str());
    EXPECT_EQ(mIpc->NotifyObservers(nullptr, "qmtest.quillmark.probe", data.get()), NS_OK);
    std::string answer;
    EXPECT_TRUE(SpinUntil([&] {
      for (const std::string& candidate : mAnswers->Data()) {
        if (candidate.compare(0, tag.size() + 1, tag + "\n") == 0) answer = candidate;
      }
      return !answer.empty();
    })) << "the child did not answer";
    std::vector<std::string> points;
    size_t start = tag.size() + 1;
    for (size_t end; (end = answer.find('\n', start)) != std::string::npos; start = end + 1) {
      points.push_back(answer.substr(start, end - start));
    }
    return points;
  }
  static bool Has(const std::vector<std::string>& aPoints, const std::string& aPoint) {
    return std::find(aPoints.begin(), aPoints.end(), aPoint) != aPoints.end();
  }

  nsCOMPtr<nsIObserverService> mIpc;
  RefPtr<TopicRecorder> mAnnounced;
  RefPtr<TopicRecorder> mAnswers;
  RefPtr<nsIpcChildProcess> mChild;
  int mRequests = 0;
};

TEST_F(QuillmarkTwoProcessTest, TheChildMountsTheParentsWorkspaces) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  ASSERT_EQ(prefs->SetBoolPref(NS_IPC_INDEXER_PREF, true), NS_OK);
  nsCOMPtr<nsIQuillmarkService> service = StartService();
  ASSERT_TRUE(service);

  // Opened before the child exists: sent to it when it reports.
  const std::string early = "Präsentation 名前";
  RefPtr<TestListener> opened = new TestListener();
  ASSERT_EQ(service->OpenWorkspace(NS_ConvertUTF8toUTF16(early.c_str()),
                                   nsDependentCString(WorkspaceUri("early").c_str()), opened),
            NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return opened->Count() == 1; }));
  ASSERT_EQ(opened->Status(), NS_OK);

  StartChild();
  ASSERT_TRUE(SpinUntil([&] { return mAnnounced->Count() == 1; })) << "the child never reported";
  auto points = ChildMountPoints();
  EXPECT_TRUE(Has(points, "/workspaces/" + early + "/"));
  EXPECT_TRUE(Has(points, "/system/")) << "the child publishes its own fixed mount points";
  EXPECT_FALSE(Has(points, "/kitlets/")) << "parent-only mount points are not the child's";

  RefPtr<TestListener> late = new TestListener();
  ASSERT_EQ(service->OpenWorkspace(NS_LITERAL_STRING("late"), nsDependentCString(WorkspaceUri("late").c_str()), late),
            NS_OK);
  points = ChildMountPoints();
  EXPECT_TRUE(Has(points, "/workspaces/late/"));

  ASSERT_EQ(service->CloseWorkspace(NS_LITERAL_STRING("late"), nullptr), NS_OK);
  points = ChildMountPoints();
  EXPECT_FALSE(Has(points, "/workspaces/late/"));
  EXPECT_TRUE(Has(points, "/workspaces/" + early + "/"));

  ASSERT_EQ(service->CloseWorkspaces(nullptr), NS_OK);
  points = ChildMountPoints();
  EXPECT_FALSE(Has(points, "/workspaces/" + early + "/"));
  EXPECT_EQ(mAnnounced->Count(), 1u) << "the child reports once";
}

// Appends its number to a shared list when answered, so that the order of answers shows.
class OrderedListener final : public nsIIOManagerVoidListener {
 public:
  NS_DECL_ISUPPORTS
  OrderedListener(int aNumber, std::vector<int>* aOrder) : mNumber(aNumber), mOrder(aOrder) {}
  NS_IMETHOD OnComplete(nsresult aStatus) override {
    mOrder->push_back(aStatus == NS_OK ? mNumber : -mNumber);
    return NS_OK;
  }

 private:
  ~OrderedListener() = default;
  int mNumber;
  std::vector<int>* mOrder;
};
NS_IMPL_ISUPPORTS(OrderedListener, nsIIOManagerVoidListener)

TEST_F(QuillmarkTwoProcessTest, ReadinessWaitsForTheChildsAnnouncementAndAnswersInOrder) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  ASSERT_EQ(prefs->SetBoolPref(NS_IPC_INDEXER_PREF, true), NS_OK);
  nsCOMPtr<nsIQuillmarkService> service = StartService();
  ASSERT_TRUE(service);
  nsCOMPtr<nsIQuillmarkXquery> xquery;
  ASSERT_EQ(service->GetXquery(getter_AddRefs(xquery)), NS_OK);

  std::vector<int> order;
  for (int i = 1; i <= 3; ++i) {
    RefPtr<OrderedListener> listener = new OrderedListener(i, &order);
    ASSERT_EQ(xquery->WhenReady(listener), NS_OK);
  }
  ASSERT_EQ(xquery->WhenReady(nullptr), NS_OK) << "a null listener is kept out of the queue";
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(order, std::vector<int>{}) << "no child has announced itself yet";

  StartChild();
  ASSERT_TRUE(SpinUntil([&] { return mAnnounced->Count() >= 1; })) << "the child never reported";
  ASSERT_TRUE(SpinUntil([&] { return order.size() >= 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // Once ready, a new call is answered without waiting for anything, still on the main thread.
  RefPtr<OrderedListener> late = new OrderedListener(4, &order);
  ASSERT_EQ(xquery->WhenReady(late), NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return order.size() >= 4; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  // A second announcement (the answer to the parent's request) answers nobody again.
  ChildMountPoints();
  NS_ProcessPendingEvents(nullptr);
  EXPECT_EQ(order.size(), 4u);
}

// The warning and error lines of a host's standard error (its log lines are "[warn] ...").
std::vector<std::string> WarningLines(const std::string& aErr) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < aErr.size()) {
    size_t end = aErr.find('\n', start);
    std::string line = aErr.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.find("[warn]") != std::string::npos || line.find("[error]") != std::string::npos) lines.push_back(line);
    start = end == std::string::npos ? aErr.size() : end + 1;
  }
  return lines;
}

// The demo's trash goes to a data folder of the test, never the user's.
class ScopedDataHome {
 public:
  explicit ScopedDataHome(const std::string& aPath) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) mOld = old;
    fs::create_directories(aPath);
    setenv("XDG_DATA_HOME", aPath.c_str(), 1);
  }
  ~ScopedDataHome() {
    if (mOld.empty()) {
      unsetenv("XDG_DATA_HOME");
    } else {
      setenv("XDG_DATA_HOME", mOld.c_str(), 1);
    }
  }

 private:
  std::string mOld;
};

// The host program's main job, run as a program.
TEST(QuillmarkDemoJobTest, OpensPrintsAndClosesTheWorkspace) {
  TempDir dir;
  ScopedDataHome data(dir / "data");
  const std::string workspace = dir / "workspace";
  fs::copy(QM_WORKSPACE_EXAMPLE_DIR, workspace, fs::copy_options::recursive);
  const char* windir = std::getenv("WINDIR");
  const std::string oldWindir = windir ? windir : "";
  unsetenv("WINDIR");  // the host then makes one whose Fonts is the system's fonts folder

  const struct {
    const char* mName;
    std::string mComponents;
    int mExitCode;
    std::vector<std::string> mOut;
    std::string mErr;
  } cases[] = {
      {"the example workspace",
       QM_COMPONENTS_DIR,
       0,
       {"opened workspace \"example\" at file://", "  mount-point: /workspaces/example/\n",
        "  base-uri: " + QuillmarkTest::DirUrl(workspace) + "\n", "  mount-point: /system/.fonts/\n",
        "  metadata-db: metadatadb\n", "  added.txt: 20 bytes, ", "read back: the same text\n",
        "trashed " + fs::path(dir / "data").parent_path().string() + "/demo-scratch.txt: now " + dir / "data" +
            "/Trash/files/demo-scratch.txt\n",
        "closed workspace \"example\"\n"},
       ""},
      {"without the quillmark library", dir / "empty", 1, {}, "getting the application service failed"},
  };
  fs::create_directories(dir / "empty");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    const std::string profile = dir / (std::string("profile-") + std::to_string(c.mExitCode));
    CommandResult result =
        RunCommand({QM_HOST_PATH, "--components", c.mComponents, "--profile", profile, "--workspace", workspace});
    EXPECT_EQ(result.exitCode, c.mExitCode) << result.err;
    for (const std::string& line : c.mOut) EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    // A run that succeeds says nothing alarming.
    if (c.mExitCode == 0) {
      EXPECT_EQ(WarningLines(result.err), std::vector<std::string>{}) << result.err;
    }
    if (!c.mErr.empty()) {
      EXPECT_NE(result.err.find(c.mErr), std::string::npos) << result.err;
    }
  }
  EXPECT_TRUE(fs::is_directory(workspace + "/.models/.medias")) << "the workspace's layout was made";
  if (windir) setenv("WINDIR", oldWindir.c_str(), 1);
}

// The whole job again and again, each time on a fresh profile: shutdown races that show once in
// a few runs show here.
TEST(QuillmarkDemoJobTest, TwentyRunsEndCleanly) {
  TempDir dir;
  ScopedDataHome data(dir / "data");
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    const std::string workspace = dir / ("workspace-" + std::to_string(run));
    fs::copy(QM_WORKSPACE_EXAMPLE_DIR, workspace, fs::copy_options::recursive);
    CommandResult result = RunCommand({QM_HOST_PATH, "--components", QM_COMPONENTS_DIR, "--profile",
                                       dir / ("profile-" + std::to_string(run)), "--workspace", workspace});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("closed workspace \"example\""), std::string::npos) << result.out;
    ASSERT_EQ(WarningLines(result.err), std::vector<std::string>{}) << result.err;
  }
}

#endif

}  // namespace
