// Benchmark of the file-system watcher: a tree of 10,000 folders watched, then a burst of 50,000
// file creations delivered to the listener, beside a bare inotify loop (nftw, inotify_add_watch
// on every folder, one read loop) doing the same in this process.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsFileSystemWatcher.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsNetUtil.h"

namespace fs = std::filesystem;

namespace {

// Both sides watch an identical tree of nested folders, create files in it and wait until each
// creation has been reported, with setting up the watches inside the measured time. On the
// watcher's side the main thread creates the files and then spins on counters that the listener
// updates. On the bare side a reader thread takes events off the inotify descriptor while the main
// thread creates. Every iteration starts with a new watcher or descriptor but keeps the tree and
// its older files, so file names carry a round number.
constexpr int kFolders = 10000;  // 100 folders of 100 folders
constexpr int kFiles = 50000;    // 5 in each folder

std::string MakeTree(const std::string& aRoot) {
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < kFolders / 100; ++j) fs::create_directories(aRoot + "/d" + std::to_string(i) + "/e" + std::to_string(j));
  return aRoot;
}

void CreateFiles(const std::string& aRoot, int aRound) {
  for (int n = 0; n < kFiles; ++n) {
    // Successive files go to different folders, and each folder gets its fifth file only in the
    // last 10,000. In round 1, n = 12345 gives folder 2345 and so d23/e45/f1-12345. Without the
    // round in the name, later iterations would open existing files, which raises no creation
    // event.
    const int folder = n % kFolders;
    const std::string path = aRoot + "/d" + std::to_string(folder / 100) + "/e" + std::to_string(folder % 100) + "/f" +
                             std::to_string(aRound) + "-" + std::to_string(n);
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
}

class nsCountingListener final : public nsISystemFileSystemListener2 {
 public:
  // The count and both fields are atomic, so callbacks may come on another thread while the
  // benchmark spins.
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD OnWatchStarted(const nsAString&) override {
    mStarted = true;
    return NS_OK;
  }
  NS_IMETHOD OnWatchStopped(const nsAString&) override { return NS_OK; }
  NS_IMETHOD OnWatchError(nsresult, const nsAString&) override { return NS_OK; }
  NS_IMETHOD OnFileSystemChanged(const nsAString&, const nsAString&, bool) override { return NS_OK; }
  NS_IMETHOD OnFileSystemRemoved(const nsAString&, const nsAString&, bool) override { return NS_OK; }
  NS_IMETHOD OnFileSystemAdded(const nsAString&, const nsAString&, bool) override {
    mAdded.fetch_add(1, std::memory_order_relaxed);
    return NS_OK;
  }
  NS_IMETHOD OnFileSystemMoved(const nsAString&, const nsAString&, const nsAString&, bool) override { return NS_OK; }
  std::atomic<bool> mStarted{false};
  std::atomic<int> mAdded{0};

 private:
  ~nsCountingListener() = default;
};
NS_IMPL_ISUPPORTS(nsCountingListener, nsISystemFileSystemListener2, nsISystemFileSystemListener)

void BM_Watcher_TreeAndBurst(benchmark::State& aState) {
  qmtest::TempDir dir;
  const std::string root = MakeTree(dir / "tree");
  int round = 0;
  for (auto _ : aState) {
    RefPtr<nsCountingListener> listener = new nsCountingListener();
    RefPtr<nsFileSystemWatcher> watcher = new nsFileSystemWatcher();
    watcher->Watch(listener, nsDependentCString(QmBenchFolderURL(root).c_str()), true);
    watcher->Start();
    while (!listener->mStarted) std::this_thread::yield();
    // Creation begins only after the watcher has reported its start; a file made earlier could go
    // unreported, and the wait for the full count would then not end.
    CreateFiles(root, ++round);
    while (listener->mAdded.load(std::memory_order_relaxed) < kFiles) std::this_thread::yield();
    watcher->Stop();
  }
  aState.SetItemsProcessed(aState.iterations() * kFiles);
}
BENCHMARK(BM_Watcher_TreeAndBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A global because nftw passes no user argument to its callback.
int sInotify = -1;
int AddWatch(const char* aPath, const struct stat*, int aType, struct FTW*) {
  // A watch covers one folder and not its subfolders, so each directory that the walk meets gets
  // its own.
  if (aType == FTW_D) inotify_add_watch(sInotify, aPath, IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
  return 0;
}

void BM_Peer_BareInotify(benchmark::State& aState) {
  qmtest::TempDir dir;
  const std::string root = MakeTree(dir / "tree");
  int round = 0;
  for (auto _ : aState) {
    sInotify = inotify_init1(IN_CLOEXEC);
    // The walk finishes before the reader starts and the files are made, so every folder is
    // already watched. FTW_PHYS keeps it from following symbolic links.
    nftw(root.c_str(), AddWatch, 64, FTW_PHYS);
    std::atomic<bool> done{false};
    std::thread reader([&] {
      // Aligned for the event structure, because the bytes are read in place through a pointer to
      // it.
      alignas(struct inotify_event) char buffer[64 * 1024];
      int seen = 0;
      while (seen < kFiles) {
        ssize_t length = read(sInotify, buffer, sizeof(buffer));
        // An error or an end of input stops the reader, so that the join below still returns.
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
          auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
          if (event->mask & IN_CREATE) ++seen;
          // Records vary in length: a 16-byte header, then len bytes of padded name. The name
          // f1-12345 is padded to 16 bytes, so the next record begins 32 bytes on.
          offset += ssize_t(sizeof(struct inotify_event) + event->len);
        }
      }
      done = true;
    });
    CreateFiles(root, ++round);
    // The reader has to be finished before the descriptor it reads from is closed; closing it also
    // drops all its watches.
    reader.join();
    close(sInotify);
  }
  aState.SetItemsProcessed(aState.iterations() * kFiles);
}
BENCHMARK(BM_Peer_BareInotify)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return QmBenchMain(argc, argv); }
