// The inotify watcher on a temporary tree: what it reports for each kind of change, in order,
// checked against the raw events of inotifywait; overflow rescans; Stop while a listener blocks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsFileSystemWatcher.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsNetUtil.h"
#include "nsThreadUtils.h"

// Drives real watchers end to end: a test changes files below a temporary folder, and a recording
// listener turns every callback into a text line to compare with the expected ones. The callbacks
// come from another thread, so the lines are kept under a mutex and the tests wait on a condition
// until enough have arrived. A test that expects to hear of a change first waits for the "started"
// line. The last test also runs inotifywait on the same tree, passing it the environment declared
// here, and looks for each reported line among its raw events.
extern char** environ;

namespace fs = std::filesystem;
using namespace qmtest;

namespace {

// Records every call as one line ("added a/", "moved a.png b.png", "started").
class RecordingListener final : public nsISystemFileSystemListener2 {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS

  NS_IMETHOD OnWatchStarted(const nsAString&) override { return Add("started"); }
  NS_IMETHOD OnWatchStopped(const nsAString&) override { return Add("stopped"); }
  NS_IMETHOD OnWatchError(nsresult aStatus, const nsAString&) override {
    return Add(std::string("error ") + NS_ErrorName(aStatus));
  }
  NS_IMETHOD OnFileSystemChanged(const nsAString& aPath, const nsAString&, bool) override {
    return Add("changed " + Utf8(aPath));
  }
  NS_IMETHOD OnFileSystemRemoved(const nsAString& aPath, const nsAString&, bool) override {
    return Add("removed " + Utf8(aPath));
  }
  NS_IMETHOD OnFileSystemAdded(const nsAString& aPath, const nsAString&, bool aIsFolder) override {
    // The flag and the final slash say the same thing twice, so each addition checks that they
    // agree.
    EXPECT_EQ(aIsFolder, Utf8(aPath).back() == '/');
    return Add("added " + Utf8(aPath));
  }
  NS_IMETHOD OnFileSystemMoved(const nsAString& aSource, const nsAString& aDestination, const nsAString&,
                               bool) override {
    return Add("moved " + Utf8(aSource) + " " + Utf8(aDestination));
  }

  // Waits (20 s of real time at most, a bound against hanging) until aCount lines arrived after
  // those already taken, and answers them.
  std::vector<std::string> Take(size_t aCount) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The count starts at mTaken: with 1 line already taken, Take(4) wakes at 5 lines. After a
    // timeout, or when more lines came, whatever is there is answered, so comparing with the
    // expected list shows missing and surplus lines alike.
    mCond.wait_for(lock, std::chrono::seconds(20), [&] { return mLines.size() >= mTaken + aCount; });
    std::vector<std::string> taken(mLines.begin() + long(mTaken), mLines.end());
    mTaken = mLines.size();
    return taken;
  }
  // Everything not yet taken, after a short settle for stray events.
  std::vector<std::string> Rest() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // A count of 0 is met at once, so this takes what the sleep let in and does not wait on the
    // condition.
    return Take(0);
  }
  // mThread is the latest caller and mThreadsOk turns false once two calls in a row differ in
  // thread; both together prove that every call came on aThread. Before the first call the answer
  // is true.
  bool AllOnThread(PRThread* aThread) {
    std::lock_guard<std::mutex> guard(mMutex);
    return mThreadsOk && (mThread == nullptr || mThread == aThread);
  }

  // Runs inside the "started" call, on the delivering thread. It is read without the lock, so set
  // it before Start.
  std::function<void()> mOnStarted;

 private:
  ~RecordingListener() = default;
  static std::string Utf8(const nsAString& aText) { return NS_ConvertUTF16toUTF8(aText).get(); }
  nsresult Add(const std::string& aLine) {
    // The hook runs before mMutex is taken, so a hook that blocks does not lock out Take. The line
    // is recorded only when the hook has returned, so seeing "started" means that the hook is
    // over.
    if (aLine == "started" && mOnStarted) mOnStarted();
    std::lock_guard<std::mutex> guard(mMutex);
    PRThread* current = PR_GetCurrentThread();
    if (mThread && mThread != current) mThreadsOk = false;
    mThread = current;
    mLines.push_back(aLine);
    mCond.notify_all();
    return NS_OK;
  }
  std::mutex mMutex;
  std::condition_variable mCond;
  std::vector<std::string> mLines;
  // Index of the first line not yet answered; lines are appended and never erased, so it stays
  // valid.
  size_t mTaken = 0;
  PRThread* mThread = nullptr;
  bool mThreadsOk = true;
};
// The base interface is listed too, because Watch receives the listener as the base and must be
// able to ask it for the second interface.
NS_IMPL_ISUPPORTS(RecordingListener, nsISystemFileSystemListener2, nsISystemFileSystemListener)

std::string FolderSpec(const std::string& aPath) {
  nsCOMPtr<nsIFileProtocolHandler> files;
  EXPECT_EQ(NS_GetFileProtocolHandler(getter_AddRefs(files)), NS_OK);
  nsCOMPtr<nsIFile> folder;
  EXPECT_EQ(NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), true, getter_AddRefs(folder)), NS_OK);
  nsCString spec;
  EXPECT_EQ(files->GetURLSpecFromDir(folder, spec), NS_OK);
  return spec.get();
}

// The stream closes the file on return, and that close after writing is what the watcher reports
// for an existing file. An existing file is truncated first.
void Write(const std::string& aPath, const std::string& aText = "x") {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aText;
}

class FileSystemWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mRoot = mDir / "tree";
    fs::create_directories(mRoot + "/.medias");
    // Exists before any watch starts, so it is part of the first snapshot and is not reported as
    // added.
    Write(mRoot + "/.medias/old.png");
    mListener = new RecordingListener();
    // Not started here, so that a test can still add files, set a hook or choose the event target.
    mWatcher = new nsFileSystemWatcher();
  }
  void TearDown() override { mWatcher->Stop(); }
  void Start() {
    ASSERT_EQ(mWatcher->Watch(mListener, nsDependentCString(FolderSpec(mRoot).c_str()), true), NS_OK);
    ASSERT_EQ(mWatcher->Start(), NS_OK);
    // Waiting for this line keeps the test's first change from falling into the initial scan,
    // where it would go unreported. Taking it also leaves later counts to the changes alone.
    ASSERT_EQ(mListener->Take(1), std::vector<std::string>{"started"});
  }

  TempDir mDir;
  std::string mRoot;
  RefPtr<RecordingListener> mListener;
  RefPtr<nsFileSystemWatcher> mWatcher;
};

// Each step's changes, and exactly what the listener hears of them, in order.
TEST_F(FileSystemWatcherTest, ReportsEachKindOfChangeInOrder) {
  Start();
  // Lies beside the watched "tree" folder, so making it is not heard; its contents first show up
  // when the whole folder is renamed into the tree.
  fs::create_directories(mDir / "outside/inner");
  Write(mDir / "outside/inner/deep.png");
  Write(mDir / "outside/top.png");
  const std::string m = mRoot + "/.medias/";
  // The steps build on each other and must keep their order: a.png becomes b.png and then b.jpg,
  // while "outside" enters as "in", turns into "re" and leaves as "away".
  const struct {
    const char* mName;
    std::function<void()> mDo;
    std::vector<std::string> mHeard;
  } steps[] = {
      {"a new file written", [&] { Write(m + "a.png"); }, {"added .medias/a.png"}},
      // The kernel merges two closes of one file that the reader has not read yet, so the file
      // rewritten is one whose making is long over, never the one just made.
      {"an existing file rewritten", [&] { Write(m + "old.png", "yy"); }, {"changed .medias/old.png"}},
      {"a rename", [&] { fs::rename(m + "a.png", m + "b.png"); }, {"moved .medias/a.png .medias/b.png"}},
      {"a rename across extensions", [&] { fs::rename(m + "b.png", m + "b.jpg"); },
       {"moved .medias/b.png .medias/b.jpg"}},
      {"a folder moved in", [&] { fs::rename(mDir / "outside", m + "in"); },
       {"added .medias/in/", "added .medias/in/inner/", "added .medias/in/inner/deep.png", "added .medias/in/top.png"}},
      {"a folder renamed inside", [&] { fs::rename(m + "in", m + "re"); },
       {"moved .medias/in/ .medias/re/", "moved .medias/in/inner/ .medias/re/inner/",
        "moved .medias/in/inner/deep.png .medias/re/inner/deep.png", "moved .medias/in/top.png .medias/re/top.png"}},
      {"a file in the renamed folder", [&] { Write(m + "re/inner/new.png"); }, {"added .medias/re/inner/new.png"}},
      {"a folder moved out", [&] { fs::rename(m + "re", mDir / "away"); },
       {"removed .medias/re/top.png", "removed .medias/re/inner/new.png", "removed .medias/re/inner/deep.png",
        "removed .medias/re/inner/", "removed .medias/re/"}},
      {"a name that is not UTF-8, then a file", [&] { Write(m + "\xff\xfe.png"); Write(m + "c.png"); },
       {"added .medias/c.png"}},
      {"a file removed", [&] { fs::remove(m + "c.png"); }, {"removed .medias/c.png"}},
      {"a link to a folder is not followed", [&] { fs::create_directory_symlink(mDir / "away", m + "link"); },
       {"added .medias/link"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mName);
    step.mDo();
    // A surplus line that arrives late is not lost: it turns up in the next step's list, or in a
    // later take after the loop, and fails there.
    EXPECT_EQ(mListener->Take(step.mHeard.size()), step.mHeard);
  }
  // The moved-out folder is no longer watched: changes there are not heard. The folder to remove
  // is made outside and moved in whole: a file written in a folder just made may be found by
  // the folder's scan while it is still open, and its close is then a change of its own.
  Write(mDir / "away/top.png", "zz");
  fs::create_directories(mDir / "prep/sub");
  Write(mDir / "prep/sub/x.png");
  // One rename gives three lines: the folder, its subfolder and the file. A report of the write to
  // away/top.png would come ahead of them and break the comparison.
  fs::rename(mDir / "prep", m + "gone");
  auto made = mListener->Take(3);
  EXPECT_EQ(made, (std::vector<std::string>{"added .medias/gone/", "added .medias/gone/sub/", "added .medias/gone/sub/x.png"}));
  fs::remove_all(m + "gone");
  auto removed = mListener->Take(3);
  // Compared as a set, since the order among the entries below is left open; only the folder
  // itself is required to come last.
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
            (std::set<std::string>{"removed .medias/gone/sub/x.png", "removed .medias/gone/sub/", "removed .medias/gone/"}));
  EXPECT_EQ(removed.back(), "removed .medias/gone/");
  EXPECT_EQ(mListener->Rest(), std::vector<std::string>{});
}

TEST_F(FileSystemWatcherTest, AnOverflowReportsTheDifferenceFromTheSnapshot) {
  // Left untouched, so that the exact list expected after the rescan also proves that an unchanged
  // file is not reported.
  Write(mRoot + "/.medias/same.png");
  Write(mRoot + "/.medias/edit.png");
  Start();
  mWatcher->SuspendForTest();
  // The suspension takes effect once the reader has read the command: a marker file tells when.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fs::remove(mRoot + "/.medias/old.png");
  // The file grows from 1 byte to 14, so the rescan can tell it by its size even if the two times
  // were equal.
  Write(mRoot + "/.medias/edit.png", "longer content");
  fs::create_directories(mRoot + "/.models");
  Write(mRoot + "/.models/new.xml");
  // The events piled up so far are dropped here, so the four lines below can come only from
  // comparing the new scan with the snapshot.
  mWatcher->InjectOverflow();
  auto heard = mListener->Take(4);
  EXPECT_EQ(heard, (std::vector<std::string>{"removed .medias/old.png", "changed .medias/edit.png", "added .models/",
                                              "added .models/new.xml"}));
  // Watching goes on, also in the folder the rescan found.
  Write(mRoot + "/.models/later.xml");
  EXPECT_EQ(mListener->Take(1), std::vector<std::string>{"added .models/later.xml"});
}

TEST_F(FileSystemWatcherTest, StopReturnsWhileAListenerBlocksAndNothingFollows) {
  std::mutex gate;
  std::condition_variable opened;
  bool entered = false, open = false;
  // Holds the delivery inside the "started" call until the test opens the gate; the wait releases
  // the gate's mutex meanwhile.
  mListener->mOnStarted = [&] {
    std::unique_lock<std::mutex> lock(gate);
    entered = true;
    opened.notify_all();
    opened.wait(lock, [&] { return open; });
  };
  ASSERT_EQ(mWatcher->Watch(mListener, nsDependentCString(FolderSpec(mRoot).c_str()), true), NS_OK);
  ASSERT_EQ(mWatcher->Start(), NS_OK);
  {
    std::unique_lock<std::mutex> lock(gate);
    // Without this wait Stop could come before the call had begun, and then no "started" would
    // ever be delivered.
    opened.wait(lock, [&] { return entered; });
  }
  Write(mRoot + "/.medias/queued.png");
  // Gives the reader time to pick up the new file, so that its report is pending behind the
  // blocked call when Stop comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The gate opens only further down, so a Stop that waited for the call in progress would hang
  // here.
  ASSERT_EQ(mWatcher->Stop(), NS_OK) << "Stop returned while the listener was blocked";
  {
    std::lock_guard<std::mutex> lock(gate);
    open = true;
    opened.notify_all();
  }
  // This line also shows that the hook has returned, so the locals it captured by reference are no
  // longer in use when the test ends.
  EXPECT_EQ(mListener->Take(1), std::vector<std::string>{"started"});
  EXPECT_EQ(mListener->Rest(), std::vector<std::string>{}) << "no call starts after Stop";
  EXPECT_EQ(mWatcher->Stop(), NS_OK);
}

TEST_F(FileSystemWatcherTest, CallsArriveOnTheEventTargetAndBadSetupsAreRefused) {
  nsCOMPtr<nsIThread> target;
  ASSERT_EQ(NS_NewNamedThread("watch-target", getter_AddRefs(target)), NS_OK);
  PRThread* targetThread = nullptr;
  ASSERT_EQ(target->GetPRThread(&targetThread), NS_OK);
  // Must come before Start, as a target takes effect only at the next start.
  ASSERT_EQ(mWatcher->SetEventTarget(target), NS_OK);
  Start();
  Write(mRoot + "/.medias/t.png");
  EXPECT_EQ(mListener->Take(1), std::vector<std::string>{"added .medias/t.png"});
  EXPECT_TRUE(mListener->AllOnThread(targetThread));
  // Stopped before the target thread is shut down, so that no further listener call is due on a
  // thread that has ended.
  mWatcher->Stop();
  target->Shutdown();

  RefPtr<nsFileSystemWatcher> other = new nsFileSystemWatcher();
  EXPECT_EQ(other->Start(), NS_ERROR_NOT_INITIALIZED);
  Write(mDir / "plain");
  EXPECT_EQ(other->Watch(mListener, nsDependentCString(FolderSpec(mDir / "plain").c_str()), true),
            NS_ERROR_FILE_NOT_DIRECTORY);
  EXPECT_EQ(other->Watch(nullptr, nsDependentCString(FolderSpec(mRoot).c_str()), true), NS_ERROR_INVALID_ARG);
  // The two refused calls above must not use up the watcher's single Watch; only this successful
  // one does, and the next is refused.
  ASSERT_EQ(other->Watch(mListener, nsDependentCString(FolderSpec(mRoot).c_str()), true), NS_OK);
  EXPECT_EQ(other->Watch(mListener, nsDependentCString(FolderSpec(mRoot).c_str()), true), NS_ERROR_ALREADY_INITIALIZED);

  // Goes through the component manager instead of the constructor, so it needs the module's
  // registration to be linked in.
  nsCOMPtr<nsISystemFileSystemWatcher> made = do_CreateInstance(NS_SYSTEMFILESYSTEMWATCHER_CONTRACTID);
  EXPECT_TRUE(made) << "the watcher is registered by its contract ID";
}

// Starts inotifywait -m -r on a folder and collects its lines ("EVENTS path").
class RawWatch {
 public:
  explicit RawWatch(const std::string& aFolder) {
    int out[2], err[2];
    // On failure mPid keeps its -1, which Started() answers as false.
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    // Each line is the event names, a blank, then the watched folder joined with the entry's name,
    // for example "CREATE,ISDIR" followed by the full path of the new folder.
    std::vector<std::string> args = {"inotifywait", "-m", "-r", "-q", "--format", "%e %w%f",
                                     "-e", "create,delete,moved_from,moved_to,close_write", aFolder};
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which must therefore stay unchanged until the spawn
    // call has returned; the list ends with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&mPid, "inotifywait", &actions, nullptr, argv.data(), environ) != 0) mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the write ends must go, or the read loop in Finish would never see
    // the end of the output.
    close(out[1]);
    close(err[1]);
    mOut = out[0];
    close(err[0]);
  }
  ~RawWatch() {
    if (mOut >= 0) close(mOut);
  }
  bool Started() const { return mPid > 0; }
  // Ends the program and answers its lines.
  std::vector<std::string> Finish() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The sleep above lets the last events be printed. Once the program has ended and been reaped,
    // the pipe still holds its output, and reading runs until the end of file.
    kill(mPid, SIGTERM);
    int status = 0;
    waitpid(mPid, &status, 0);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(mOut, buffer, sizeof(buffer))) > 0) text.append(buffer, size_t(n));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  pid_t mPid = -1;
  int mOut = -1;
};

TEST_F(FileSystemWatcherTest, ReportsAgreeWithTheRawEventsOfInotifywait) {
  QM_REQUIRE_PROGRAM("inotifywait");
  Start();
  RawWatch raw(mRoot + "/");
  ASSERT_TRUE(raw.Started());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its watches are set up
  const std::string m = mRoot + "/.medias/";
  Write(m + "one.png");
  fs::rename(m + "one.png", m + "two.png");
  fs::create_directories(m + "dir");
  // Both watchers set their watch on the new folder before a file is made in it.
  auto ours = mListener->Take(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Write(m + "dir/three.png");
  fs::remove(m + "old.png");
  fs::remove_all(m + "dir");
  // Four more: three.png added, old.png removed, then three.png and dir/ removed, which makes 7 in
  // all.
  for (auto& line : mListener->Take(4)) ours.push_back(line);
  auto lines = raw.Finish();
  std::set<std::string> seen(lines.begin(), lines.end());
  // Looks for one exact line, event names and full path. The set drops order and repeats, so this
  // proves only that the event occurred.
  auto rawHas = [&](const std::string& aEvents, const std::string& aPath) {
    return seen.count(aEvents + " " + mRoot + "/" + aPath) != 0;
  };
  // Checked in one direction only: each report needs its raw event, while raw events without a
  // report, such as the closes after writing, are passed over.
  for (const std::string& line : ours) {
    SCOPED_TRACE(line);
    std::istringstream in(line);
    std::string kind, path, destination;
    in >> kind >> path >> destination;
    const bool folder = path.back() == '/';
    // The raw lines name a folder without the final slash, so ".medias/dir/" is looked up as
    // ".medias/dir" with ISDIR among the events.
    const std::string bare = folder ? path.substr(0, path.size() - 1) : path;
    if (kind == "added") {
      EXPECT_TRUE(rawHas(folder ? "CREATE,ISDIR" : "CREATE", bare));
    } else if (kind == "removed") {
      EXPECT_TRUE(rawHas(folder ? "DELETE,ISDIR" : "DELETE", bare));
    } else if (kind == "moved") {
      // The names are looked up without ISDIR, which fits because the one rename in this test is
      // of a file.
      EXPECT_TRUE(rawHas("MOVED_FROM", bare));
      EXPECT_TRUE(rawHas("MOVED_TO", destination));
    } else {
      ADD_FAILURE() << "unexpected report " << line;
    }
  }
  // The loop would pass on an empty or shortened list; the count rules that out.
  EXPECT_EQ(ours.size(), 7u) << ::testing::PrintToString(ours);
}

}  // namespace
