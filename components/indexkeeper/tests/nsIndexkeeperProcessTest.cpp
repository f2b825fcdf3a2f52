// The manager across real processes: with the IPC pref on, the parent's starter starts the
// manager of the indexer's child host, whose databases then start there.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "IndexkeeperTestSupport.h"
#include "RefPtr.h"
#include "nsIIndexkeeperManager.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIpc.h"
#include "nsIpcChildProcess.h"
#include "nsServiceManagerUtils.h"

namespace fs = std::filesystem;
using namespace iktest;

namespace {

#if defined(QM_HOST_PATH)

TEST(IndexkeeperTwoProcessTest, TheParentsStarterStartsTheChildsManagerAndDatabases) {
  qmtest::TempDir dir;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  ASSERT_TRUE(prefs);
  ASSERT_EQ(prefs->SetBoolPref(NS_IPC_INDEXER_PREF, true), NS_OK);
  ASSERT_EQ(prefs->SetBoolPref(NS_INDEXKEEPER_AUTOSTART_PREF, true), NS_OK);

  // The child host loads the indexer and the application service.
  const std::string components = dir / "child-components";
  fs::create_directories(components);
  for (const char* library : {"libindexkeeper.so", "libquillmark.so"})
    fs::create_symlink(std::string(QM_COMPONENTS_DIR) + "/" + library, components + "/" + library);
  const std::string profile = dir / "child-profile";
  fs::create_directories(profile);
  fs::create_directories(dir / "app");
  RefPtr<nsIpcChildProcess> child;
  std::vector<std::string> argv = {QM_HOST_PATH, "--process-type=2", "--profile=" + profile,
                                   "--components=" + components, "--app=" + (dir / "app")};
  ASSERT_EQ(NS_IpcStartChildProcess(argv, kIpcIndexerProcessType, &child), NS_OK);
  ASSERT_TRUE(SpinUntil([] { return NS_IpcIsConnectedTo(kIpcIndexerProcessType); }));

  // The starter of this (parent) process talks to the child's manager through the proxy.
  nsCOMPtr<nsIObserver> starter = do_GetService(NS_INDEXKEEPERSTARTER_CONTRACTID);
  ASSERT_TRUE(starter);
  nsCOMPtr<nsITalvoIpcService> manager = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID);
  ASSERT_TRUE(manager);
  bool started = false;
  ASSERT_EQ(manager->GetIsStarted(&started), NS_OK);
  EXPECT_TRUE(started);
  // A workspace opened in the parent is mirrored into the child (as the application service
  // announces it), and the child's manager gives it a database there.
  const std::string workspace = dir / "ws";
  fs::create_directories(workspace + "/.medias");
  nsCOMPtr<nsIObserverService> ipc = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID);
  ASSERT_TRUE(ipc);
  const std::string open = "w1!file://" + workspace + "/";
  ASSERT_EQ(ipc->NotifyObservers(nullptr, "talvo.quillmark.workspace.open", Utf16(open).get()), NS_OK);
  EXPECT_TRUE(SpinUntil([&] { return fs::exists(workspace + "/.db/metadatadb"); }))
      << "the child's database was not initialised";

  nsresult rv = NS_OK;
  nsCOMPtr<nsIObserver> observer = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID, &rv);
  EXPECT_EQ(rv, NS_ERROR_NO_INTERFACE) << "the proxy does not pretend to be an observer";
  EXPECT_FALSE(observer);

  // The starter stops the child's manager at shutdown.
  ASSERT_EQ(starter->Observe(nullptr, "quit-application", nullptr), NS_OK);
  ASSERT_EQ(manager->GetIsStarted(&started), NS_OK);
  EXPECT_FALSE(started);

  child->End(100);
  SpinUntil([] { return !NS_IpcIsConnectedTo(kIpcIndexerProcessType); });
  prefs->SetBoolPref(NS_IPC_INDEXER_PREF, false);
  prefs->SetBoolPref(NS_INDEXKEEPER_AUTOSTART_PREF, false);
}

#endif

}  // namespace

namespace {

#if defined(QM_HOST_PATH) && defined(QM_WORKSPACE_EXAMPLE_DIR)

// The host's main job with the indexer on: the start-up requests of both databases, then those
// of a file made, renamed and removed, and none of the seams' failure lines.
TEST(IndexkeeperDemoJobTest, PrintsTheRequestsOfTheStartAndOfTheFileChanges) {
  qmtest::TempDir dir;
  const std::string workspace = dir / "workspace";
  fs::copy(QM_WORKSPACE_EXAMPLE_DIR, workspace, fs::copy_options::recursive);
  qmtest::CommandResult result =
      qmtest::RunCommand({QM_HOST_PATH, "--components", QM_COMPONENTS_DIR, "--profile", dir / "profile", "--pref",
                          "talvo.indexkeeper.autostart=true", "--workspace", workspace});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  for (const char* line : {"indexer: request initDb /system/ (priority -60)\n",
                           "indexer: request synchronize /system/ (priority -20)\n",
                           "indexer: request initDb /workspaces/example/ (priority -60)\n",
                           "indexer: request synchronize /workspaces/example/ (priority -20)\n",
                           "indexer: request add (priority 0)\n", "indexer: request move (priority -10)\n",
                           "indexer: request remove (priority 20)\n"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
  }
  EXPECT_EQ(result.err.find("NS_ENSURE"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::exists(workspace + "/.db/metadatadb")) << "the workspace's database was initialised";
}

// The host's index verb on a copy of the example workspace: every indexable file described,
// and a second run over the same folder queues nothing.
TEST(IndexkeeperIndexVerbTest, DescribesTheWorkspaceAndASecondRunQueuesNothing) {
  qmtest::TempDir dir;
  const std::string workspace = dir / "workspace";
  fs::copy(QM_WORKSPACE_EXAMPLE_DIR, workspace, fs::copy_options::recursive);
  auto index = [&] {
    return qmtest::RunCommand({QM_HOST_PATH, "--components", QM_COMPONENTS_DIR, "--profile", dir / "profile", "index",
                               workspace});
  };
  qmtest::CommandResult first = index();
  ASSERT_EQ(first.exitCode, 0) << first.err;
  size_t indexable = 0;
  for (const auto& item : fs::recursive_directory_iterator(workspace)) {
    const std::string path = item.path().string().substr(workspace.size() + 1);
    if (item.is_regular_file() && path[0] == '.' && path.rfind(".db/", 0) != 0) ++indexable;
  }
  EXPECT_NE(first.out.find("database /workspaces/indexed/: " + std::to_string(indexable) + " described"),
            std::string::npos)
      << first.out;
  const std::string svgSize = std::to_string(fs::file_size(workspace + "/.medias/image.svg"));
  EXPECT_NE(first.out.find("  .medias/image.svg  size " + svgSize + "  indexer version 1\n"), std::string::npos)
      << first.out;
  EXPECT_EQ(first.err.find("NS_ENSURE"), std::string::npos) << first.err;
  qmtest::CommandResult second = index();
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("index: 0 requests queued\n"), std::string::npos) << second.out;
}

// With the indexer in the child host the verb opens the folder here, the child mounts it from
// the parent's announcement and indexes it, and the verb lists what the child wrote.
TEST(IndexkeeperIndexVerbTest, TheChildHostIndexesAFolderOpenedInTheParent) {
  qmtest::TempDir dir;
  const std::string workspace = dir / "workspace";
  fs::copy(QM_WORKSPACE_EXAMPLE_DIR, workspace, fs::copy_options::recursive);
  qmtest::CommandResult result =
      qmtest::RunCommand({QM_HOST_PATH, "--components", QM_COMPONENTS_DIR, "--profile", dir / "profile", "--pref",
                          "talvo.ipc.nsIIndexkeeperManager.enable=true", "index", workspace});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("index: indexed in the child host\n"), std::string::npos) << result.out;
  const std::string svgSize = std::to_string(fs::file_size(workspace + "/.medias/image.svg"));
  EXPECT_NE(result.out.find("  .medias/image.svg  size " + svgSize + "  indexer version 1\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("  .models/page.html  size "), std::string::npos) << result.out;
  // The workspace comes to the child twice (as it opens and in the list answering the child's
  // announcement); the second is no failed open.
  EXPECT_EQ(result.err.find("NS_ENSURE"), std::string::npos) << result.err;
}

#if defined(QM_INDEXKEEPER_CRASHER)
// A file whose extraction aborts its process: two attempts die, and the third process refuses
// the extraction and writes the error description, whether the dead processes are child hosts
// (the parent's record reaches each new one) or whole host runs (the record file does).
TEST(IndexkeeperCrashTest, TheThirdProcessDescribesTheCrasherAsAnError) {
  struct Case {
    bool mInChild;
    int mRuns;
  };
  for (const Case& test : {Case{true, 1}, Case{false, 3}}) {
    SCOPED_TRACE(test.mInChild ? "in the child host" : "in the host");
    qmtest::TempDir dir;
    const std::string components = dir / "components";
    fs::create_directories(components);
    for (const auto& item : fs::directory_iterator(QM_COMPONENTS_DIR)) {
      if (item.path().extension() == ".so") fs::create_symlink(item.path(), components + "/" + item.path().filename().string());
    }
    fs::create_symlink(QM_INDEXKEEPER_CRASHER, components + "/" + fs::path(QM_INDEXKEEPER_CRASHER).filename().string());
    const std::string workspace = dir / "workspace";
    fs::copy(QM_WORKSPACE_EXAMPLE_DIR, workspace, fs::copy_options::recursive);
    fs::copy_file(workspace + "/.medias/picture.svg", workspace + "/.medias/crash.svg");
    std::vector<std::string> argv = {QM_HOST_PATH, "--components", components, "--profile", dir / "profile"};
    if (test.mInChild) argv.insert(argv.end(), {"--pref", "talvo.ipc.nsIIndexkeeperManager.enable=true"});
    argv.insert(argv.end(), {"index", workspace});
    qmtest::CommandResult result;
    for (int run = 1; run <= test.mRuns; ++run) {
      result = qmtest::RunCommand(argv);
      if (run < test.mRuns) {
        EXPECT_NE(result.exitCode, 0) << "run " << run << " outlived the crasher";
        const std::string record = std::string(dir / "profile") + "/talvo/indexkeeper-attempts.json";
        std::ifstream in(record);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\"/workspaces/indexed/.medias/crash.svg\":" + std::to_string(run)), std::string::npos)
            << text;
      }
    }
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("  .medias/crash.svg  size " +
                              std::to_string(fs::file_size(workspace + "/.medias/crash.svg")) +
                              "  indexer version 1  error\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("  .medias/picture.svg  size "), std::string::npos) << result.out;
  }
}
#endif

#endif

}  // namespace
