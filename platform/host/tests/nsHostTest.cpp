// The host program: its command line, start-up notifications, prefs and the module listing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "nsHostOptions.h"

namespace {

TEST(HostOptionsTest, CommandLineTable) {
  const struct {
    std::vector<std::string> mArgs;
    bool mOk;
    const char* mComponents;
    const char* mProfile;
    size_t mPrefs;
    bool mList;
  } cases[] = {
      {{}, true, "def-c", "def-p", 0, false},
      {{"--components", "/c", "--profile=/p", "--list"}, true, "/c", "/p", 0, true},
      {{"--pref", "a.b=1", "--pref=c.d=text=x"}, true, "def-c", "def-p", 2, false},
      {{"--workspace", "/w"}, true, "def-c", "def-p", 0, false},
      {{"--profile"}, false, nullptr, nullptr, 0, false},
      {{"--profile="}, false, nullptr, nullptr, 0, false},
      {{"--pref", "novalue"}, false, nullptr, nullptr, 0, false},
      {{"--pref", "=1"}, false, nullptr, nullptr, 0, false},
      {{"--bogus"}, false, nullptr, nullptr, 0, false},
      {{"--list=yes"}, false, nullptr, nullptr, 0, false},
      {{""}, false, nullptr, nullptr, 0, false},
      {{"--profile", "/p", "verb", "--profile", "x"}, true, "def-c", "/p", 0, false},
  };
  for (const auto& c : cases) {
    nsHostOptions options;
    options.mComponentsDir = "def-c";
    options.mProfileDir = "def-p";
    std::string error;
    std::string label = c.mArgs.empty() ? "(none)" : c.mArgs[0];
    EXPECT_EQ(NS_ParseHostOptions(c.mArgs, &options, &error), c.mOk) << label << ": " << error;
    if (!c.mOk) {
      EXPECT_FALSE(error.empty()) << label;
      continue;
    }
    EXPECT_EQ(options.mComponentsDir, c.mComponents) << label;
    EXPECT_EQ(options.mProfileDir, c.mProfile) << label;
    EXPECT_EQ(options.mPrefs.size(), c.mPrefs) << label;
    EXPECT_EQ(options.mList, c.mList) << label;
  }
}

TEST(HostOptionsTest, EverythingAfterTheVerbIsTheVerbs) {
  nsHostOptions options;
  std::string error;
  ASSERT_TRUE(NS_ParseHostOptions({"--pref", "a=1", "xmp", "--pref", "b=2", "f"}, &options, &error)) << error;
  EXPECT_EQ(options.mVerb, "xmp");
  EXPECT_EQ(options.mVerbArgs, (std::vector<std::string>{"--pref", "b=2", "f"}));
  EXPECT_EQ(options.mPrefs, (std::vector<std::string>{"a=1"}));
}

class HostProgramTest : public ::testing::Test {
 protected:
  qmtest::CommandResult Run(std::vector<std::string> aArgs) {
    aArgs.insert(aArgs.begin(), QM_HOST_PATH);
    return qmtest::RunCommand(aArgs);
  }
  qmtest::TempDir mDir;
};

TEST_F(HostProgramTest, StartsTheLibrariesAndListsTheirRegistrations) {
  std::string profile = mDir / "new/profile";  // made by the host
  auto result = Run({"--components", QM_TEST_MODULE_DIR, "--profile", profile, "--pref", "qm.test.pref=42",
                     "--workspace", QM_WORKSPACE_EXAMPLE_DIR, "--list"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string library = std::string(QM_TEST_MODULE_DIR) + "/libqm_testmodule.so";
  EXPECT_NE(result.out.find("module " + library + "\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  class {2cf3d2e5-4802-48c4-9a1a-b8ebde52b680} service\n"), std::string::npos);
  EXPECT_NE(result.out.find("  class {9f5e9c95-f37f-4d1c-9668-b4ed23ad6a87} instance\n"), std::string::npos);
  EXPECT_EQ(result.out.find("{81a17031-b444-421b-bc4a-6feee0da2768}"), std::string::npos)
      << "a class for other processes is not registered in the parent";
  EXPECT_NE(result.out.find("  contract @talvo/test/probe;1 {2cf3d2e5-4802-48c4-9a1a-b8ebde52b680}\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("  category app-startup TestProbe service,@talvo/test/probe;1\n"), std::string::npos);
  EXPECT_NE(result.out.find("module (built in)\n"), std::string::npos);
  EXPECT_NE(result.out.find("  contract @talvo/log4service;1 "), std::string::npos);

  // The probe observed both start-up topics, in order, with the pref already set.
  EXPECT_EQ(qmtest::ReadFile(profile + "/startup-topics.txt"),
            "app-startup\npref int 42\nprofile-after-change\npref int 42\n");

  auto again = Run({"--components", QM_TEST_MODULE_DIR, "--profile", profile, "--list"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, result.out) << "the listing is stable";
}

TEST_F(HostProgramTest, PrefTypesReachTheServices) {
  const struct {
    const char* mPref;
    const char* mLine;
  } cases[] = {{"qm.test.pref=true", "pref bool true"}, {"qm.test.pref=hello", "pref string hello"}};
  for (const auto& c : cases) {
    std::string profile = mDir / c.mLine;
    auto result = Run({"--components", QM_TEST_MODULE_DIR, "--profile", profile, "--pref", c.mPref});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(qmtest::ReadFile(profile + "/startup-topics.txt").find(c.mLine), std::string::npos) << c.mPref;
  }
}

TEST_F(HostProgramTest, BadCommandLinesExitWithUsage) {
  auto result = Run({"--nonsense"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("usage: quillmark-host"), std::string::npos);
  result = Run({"--profile", mDir.path(), "--workspace", mDir / "missing"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("is not a folder"), std::string::npos);
}

// Each edge gets its own line and a failing exit. Folders the user may not use are made with
// chmod; as root, which passes permission bits, the host runs as an unprivileged user for them.
TEST_F(HostProgramTest, EdgesOfTheCommandLineFailWithTheirOwnLine) {
  std::vector<std::string> asUser;
  std::string unprivilegedHost = QM_HOST_PATH;
  if (geteuid() == 0) {
    QM_REQUIRE_PROGRAM("setpriv");
    ASSERT_EQ(chmod(mDir.path().c_str(), 0755), 0);
    // The build tree may lie in a folder only root can enter: that user runs a copy of the host
    // and its libraries from the test's own folder.
    namespace fs = std::filesystem;
    const fs::path build = fs::path(QM_HOST_PATH).parent_path().parent_path();
    std::error_code ec;
    fs::create_directory(mDir / "host", ec);
    fs::copy(build / "lib", mDir / "host/lib", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    unprivilegedHost = mDir / "host/quillmark-host";
    fs::copy_file(QM_HOST_PATH, unprivilegedHost, ec);
    ASSERT_FALSE(ec) << ec.message();
    asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
              "env", "LD_LIBRARY_PATH=" + (mDir / "host/lib")};
  }
  const std::string locked = mDir / "locked";
  const std::string readOnly = mDir / "read-only";
  std::filesystem::create_directory(locked);
  std::filesystem::create_directory(readOnly);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
  const std::string profile = mDir / "profile";
  std::filesystem::create_directory(profile);
  ASSERT_EQ(chmod(profile.c_str(), 0777), 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool unprivileged;
    int exitCode;
    std::string line;
  } cases[] = {
      {"a connection that is not open", {"--profile", profile, "--process-type=2", "--ipc-fd=57"}, false, 2,
       "quillmark-host: the connection (--ipc-fd 57) is not an open descriptor\n"},
      {"a workspace that may not be read", {"--profile", profile, "--workspace", locked}, true, 2,
       "quillmark-host: the workspace \"" + locked + "\" cannot be read: Permission denied\n"},
      {"a workspace below a folder that may not be entered", {"--profile", profile, "--workspace", locked + "/w"},
       true, 2, "quillmark-host: the workspace \"" + locked + "/w\" cannot be reached: Permission denied\n"},
      {"a profile on a read-only folder", {"--profile", readOnly, "--list"}, true, 1,
       "quillmark-host: the profile folder \"" + readOnly + "\" is not writable: Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = c.unprivileged ? asUser : std::vector<std::string>();
    argv.push_back(c.unprivileged ? unprivilegedHost : std::string(QM_HOST_PATH));
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = qmtest::RunCommand(argv);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.err, c.line);
  }
  chmod(locked.c_str(), 0700);
}

TEST_F(HostProgramTest, MissingComponentsFolderIsLoggedNotFatal) {
  auto result = Run({"--components", mDir / "none", "--profile", mDir / "p", "--list"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("module (built in)"), std::string::npos);
}

}  // namespace
