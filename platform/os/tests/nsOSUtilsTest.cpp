// The os area: home and fonts folders, volume facts and identities checked against stat(1),
// the desktop requests through a recording shell, and the real trash in a private data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "nsCOMPtr.h"
#include "nsOSShell.h"
#include "nsOSUtils.h"

namespace {

// GLib reads HOME and XDG_DATA_HOME once per process, so the private trash is set up before
// main: every case of this program that reaches GLib sees this home and data folder.
struct TrashEnvironment {
  TrashEnvironment() {
    char pattern[] = "/tmp/qm-os-test-XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? std::string(tmp) + "/qm-os-test-XXXXXX" : pattern;
    std::vector<char> buffer(base.begin(), base.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return;
    mRoot = buffer.data();
    std::filesystem::create_directories(mRoot + "/home/data");
    ::setenv("HOME", (mRoot + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (mRoot + "/home/data").c_str(), 1);
  }
  ~TrashEnvironment() {
    std::error_code ec;
    if (!mRoot.empty()) std::filesystem::remove_all(mRoot, ec);
  }
  std::string mRoot;
};
TrashEnvironment sTrash;

// Sets (or with null, unsets) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* aName, const char* aValue) : mName(aName) {
    if (const char* old = std::getenv(aName)) mOld = old;
    if (aValue)
      ::setenv(aName, aValue, 1);
    else
      ::unsetenv(aName);
  }
  ~ScopedEnv() {
    if (mOld)
      ::setenv(mName.c_str(), mOld->c_str(), 1);
    else
      ::unsetenv(mName.c_str());
  }

 private:
  std::string mName;
  std::optional<std::string> mOld;
};

std::string PathOf(nsIFile* aFile) {
  nsCString path;
  EXPECT_EQ(aFile->GetNativePath(path), NS_OK);
  return std::string(path.get(), path.Length());
}

nsDependentCString C(const std::string& aText) { return nsDependentCString(aText.c_str(), uint32_t(aText.size())); }

TEST(OSFoldersTest, HomeComesFromUserProfileThenHomeThenThePasswordEntry) {
  const struct {
    const char* mUserProfile;
    const char* mHome;
    const char* mExpected;  // null: the password entry's folder
  } cases[] = {
      {"/profile/of/user", "/home/user", "/profile/of/user"},
      {"", "/home/user", "/home/user"},
      {nullptr, "/home/user", "/home/user"},
      {nullptr, "", nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    ScopedEnv profile("USERPROFILE", c.mUserProfile);
    ScopedEnv home("HOME", c.mHome);
    nsCOMPtr<nsIFile> dir;
    ASSERT_EQ(NS_OSGetHomeDir(getter_AddRefs(dir)), NS_OK) << (c.mUserProfile ? c.mUserProfile : "(unset)");
    if (c.mExpected) {
      EXPECT_EQ(PathOf(dir), c.mExpected);
    } else {
      std::string path = PathOf(dir);
      EXPECT_FALSE(path.empty());
      EXPECT_EQ(path[0], '/');
    }
  }
}

TEST(OSFoldersTest, FontsFolderIsTheSystemsUnlessConfigured) {
  nsCOMPtr<nsIFile> dir;
  {
    ScopedEnv unset("QM_FONTS_DIR", nullptr);
    ASSERT_EQ(NS_OSGetFontsDir(getter_AddRefs(dir)), NS_OK);
    EXPECT_EQ(PathOf(dir), "/usr/share/fonts");
  }
  {
    ScopedEnv set("QM_FONTS_DIR", "/opt/fonts");
    ASSERT_EQ(NS_OSGetFontsDir(getter_AddRefs(dir)), NS_OK);
    EXPECT_EQ(PathOf(dir), "/opt/fonts");
  }
}

TEST(OSFilesTest, VolumeFactsAgreeWithStat) {
  QM_REQUIRE_PROGRAM("stat");
  qmtest::TempDir dir;
  nsOSVolumeInfo info;
  ASSERT_EQ(NS_OSGetVolumeInfo(C(dir.path()), &info), NS_OK);
  // %S: the fundamental block size; %b: total blocks in that unit.
  auto result = qmtest::RunCommand({"stat", "-f", "-c", "%S %b", dir.path()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(std::to_string(info.mClusterBytes) + " " + std::to_string(info.mTotalClusters) + "\n", result.out);
  EXPECT_LE(info.mFreeClusters, info.mTotalClusters);

  nsOSVolumeInfo untouched;
  untouched.mClusterBytes = 7;
  EXPECT_EQ(NS_OSGetVolumeInfo(C(dir / "missing/child"), &untouched), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(untouched.mClusterBytes, 7u);
  EXPECT_EQ(NS_OSGetVolumeInfo(C(""), &untouched), NS_ERROR_FILE_UNRECOGNIZED_PATH);
}

TEST(OSFilesTest, IdentityIsTheFileNotThePath) {
  QM_REQUIRE_PROGRAM("stat");
  qmtest::TempDir dir;
  qmtest::WriteFile(dir / "a", "one");
  qmtest::WriteFile(dir / "b", "two");
  ASSERT_EQ(::link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "soft").c_str()), 0);

  nsOSFileIdentity a, hard, soft, b;
  ASSERT_EQ(NS_OSGetFileIdentity(C(dir / "a"), &a), NS_OK);
  ASSERT_EQ(NS_OSGetFileIdentity(C(dir / "hard"), &hard), NS_OK);
  ASSERT_EQ(NS_OSGetFileIdentity(C(dir / "soft"), &soft), NS_OK);
  ASSERT_EQ(NS_OSGetFileIdentity(C(dir / "b"), &b), NS_OK);
  auto result = qmtest::RunCommand({"stat", "-c", "%d %i", dir / "a"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(std::to_string(a.mDevice) + " " + std::to_string(a.mInode) + "\n", result.out);
  EXPECT_EQ(hard.mInode, a.mInode);
  EXPECT_EQ(soft.mInode, a.mInode);
  EXPECT_NE(b.mInode, a.mInode);

  nsOSFileIdentity untouched;
  untouched.mInode = 42;
  EXPECT_EQ(NS_OSGetFileIdentity(C(dir / "missing"), &untouched), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(untouched.mInode, 42u);
}

// Records every request; each may be told to fail.
class RecordingShell final : public nsOSShell {
 public:
  nsresult Trash(const std::string& aPath) override {
    mRequests.push_back({"trash", aPath});
    return mTrashResult;
  }
  nsresult ShowItem(const std::string& aURI) override {
    mRequests.push_back({"show", aURI});
    return mShowResult;
  }
  nsresult Launch(const std::vector<std::string>& aArgv) override {
    mRequests.push_back(aArgv);
    return aArgv[0] == "xdg-open" ? mXdgOpenResult : NS_OK;
  }
  std::vector<std::vector<std::string>> mRequests;
  nsresult mTrashResult = NS_OK;
  nsresult mShowResult = NS_OK;
  nsresult mXdgOpenResult = NS_OK;
};

class OSShellTest : public ::testing::Test {
 protected:
  void SetUp() override { mPrevious = NS_OSSetShellForTesting(&mShell); }
  void TearDown() override { NS_OSSetShellForTesting(mPrevious); }
  RecordingShell mShell;
  nsOSShell* mPrevious = nullptr;
};

TEST_F(OSShellTest, RequestsCarryTheItemAsOneEscapedFileURI) {
  qmtest::TempDir dir;
  // A name that a shell would split, a program would read as an option, or a URI would end at.
  const std::string item = dir / "-x b'\"#?\xC3\xA9.txt";
  qmtest::WriteFile(item, "data");
  const std::string dirURI = "file://" + dir.path();

  struct Case {
    const char* mLabel;
    nsresult mShow;
    nsresult mXdgOpen;
    bool mReveal;
    size_t mRequests;
    std::vector<std::string> mLast;  // {"uri"} stands for the item's URI, {"dir"} for its folder's
  };
  const Case cases[] = {
      {"reveal", NS_OK, NS_OK, true, 1, {"show", "uri"}},
      {"reveal, no file manager", NS_ERROR_NOT_AVAILABLE, NS_OK, true, 2, {"xdg-open", "dir"}},
      {"reveal, no xdg-open", NS_ERROR_NOT_AVAILABLE, NS_ERROR_FILE_NOT_FOUND, true, 3, {"gio", "open", "dir"}},
      {"open", NS_OK, NS_OK, false, 1, {"xdg-open", "uri"}},
      {"open, no xdg-open", NS_OK, NS_ERROR_FILE_NOT_FOUND, false, 2, {"gio", "open", "uri"}},
  };
  for (const auto& c : cases) {
    mShell.mRequests.clear();
    mShell.mShowResult = c.mShow;
    mShell.mXdgOpenResult = c.mXdgOpen;
    nsresult rv = c.mReveal ? NS_OSRevealInFileManager(C(item)) : NS_OSOpenWithDefaultProgram(C(item));
    EXPECT_EQ(rv, NS_OK) << c.mLabel;
    ASSERT_EQ(mShell.mRequests.size(), c.mRequests) << c.mLabel;
    const auto& last = mShell.mRequests.back();
    ASSERT_EQ(last.size(), c.mLast.size()) << c.mLabel;
    for (size_t i = 0; i + 1 < last.size(); ++i) EXPECT_EQ(last[i], c.mLast[i]) << c.mLabel;
    const std::string& uri = last.back();
    if (c.mLast.back() == "dir") {
      EXPECT_EQ(uri, dirURI) << c.mLabel;
    } else {
      EXPECT_EQ(uri.rfind(dirURI + "/-x%20b'%22%23%3F%C3%A9.txt", 0), 0u) << c.mLabel << ": " << uri;
    }
  }
}

TEST_F(OSShellTest, BadPathsReachNoProgram) {
  qmtest::TempDir dir;
  const struct {
    std::string mPath;
    nsresult mExpected;
  } cases[] = {
      {"relative/file.txt", NS_ERROR_FILE_UNRECOGNIZED_PATH},
      {"", NS_ERROR_FILE_UNRECOGNIZED_PATH},
      {std::string("/tmp/a\0b", 8), NS_ERROR_FILE_UNRECOGNIZED_PATH},
      {dir / "missing.txt", NS_ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NS_OSRevealInFileManager(C(c.mPath)), c.mExpected) << c.mPath;
    EXPECT_EQ(NS_OSOpenWithDefaultProgram(C(c.mPath)), c.mExpected) << c.mPath;
  }
  EXPECT_EQ(NS_OSSendToTrash(C("relative.txt")), NS_ERROR_FILE_UNRECOGNIZED_PATH);
  EXPECT_TRUE(mShell.mRequests.empty());
}

TEST_F(OSShellTest, TrashGoesThroughTheShellAndItsFailureIsAnswered) {
  EXPECT_EQ(NS_OSSendToTrash(C("/some/where/file.txt")), NS_OK);
  mShell.mTrashResult = NS_ERROR_NOT_AVAILABLE;
  EXPECT_EQ(NS_OSSendToTrash(C("/other/file.txt")), NS_ERROR_NOT_AVAILABLE);
  ASSERT_EQ(mShell.mRequests.size(), 2u);
  EXPECT_EQ(mShell.mRequests[0], (std::vector<std::string>{"trash", "/some/where/file.txt"}));
  EXPECT_EQ(mShell.mRequests[1], (std::vector<std::string>{"trash", "/other/file.txt"}));
}

TEST(OSTrashTest, RealTrashMovesIntoTheDataFolderAndNeverDeletes) {
  ASSERT_FALSE(sTrash.mRoot.empty()) << "no private folder for the trash";
  const std::string folder = sTrash.mRoot + "/home/work";
  std::filesystem::create_directories(folder);
  const std::string item = folder + "/report \xC3\xA9.txt";
  qmtest::WriteFile(item, "keep me");

  ASSERT_EQ(NS_OSSendToTrash(C(item)), NS_OK);
  EXPECT_FALSE(std::filesystem::exists(item));
  const std::string trash = sTrash.mRoot + "/home/data/Trash";
  EXPECT_EQ(qmtest::ReadFile(trash + "/files/report \xC3\xA9.txt"), "keep me");
  std::string info = qmtest::ReadFile(trash + "/info/report \xC3\xA9.txt.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;

  EXPECT_EQ(NS_OSSendToTrash(C(folder + "/never-there.txt")), NS_ERROR_FILE_NOT_FOUND);
}

}  // namespace
