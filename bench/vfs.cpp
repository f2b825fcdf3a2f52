// Benchmarks of the IO layer: entry lookups and folder listings over a tree of 100,000 files,
// and the commit of a transaction of 1,000 files; each beside plain POSIX calls doing the same
// work (stat, readdir, write-fsync-rename), so the figures read as the layer's overhead.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsArray.h"
#include "nsComponentManagerUtils.h"
#include "nsHashPropertyBag.h"
#include "nsICategoryManager.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOEntry.h"
#include "nsIIOMountPointsProviders.h"
#include "nsIIOTransaction.h"
#include "nsIOManager.h"
#include "nsNetUtil.h"
#include "nsPlatform.h"
#include "nsVFSCID.h"

namespace {

// The benchmarks share one tree on disk, built by whichever runs first and mounted in a manager
// under a workspace path. The layer's side reaches the files through that mount, while the peers
// use the same files through their real paths. Lookups visit them in one fixed shuffled order,
// listings walk folder by folder, and the write pair replaces the first thousand files in place,
// so the set of names stays the same for whatever runs next. The tree is released by a hook after
// the last run.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;  // 100,000 files in all
constexpr int kCommitFiles = 1000;

// Publishes one workspace mount.
class nsBenchPublisher final : public nsIIOMountPointsProviders {
 public:
  NS_DECL_ISUPPORTS
  explicit nsBenchPublisher(nsIWritablePropertyBag2* aRecord) : mRecord(aRecord) {}
  // Makes a new array around the same record on each call. The forget at the end hands the
  // reference to the caller, who has to release it.
  NS_IMETHOD GetMountPoints(nsIArray** aResult) override {
    nsCOMPtr<nsIMutableArray> array = new nsArray();
    array->AppendElement(mRecord, false);
    nsCOMPtr<nsIArray> result = array.get();
    result.forget(aResult);
    return NS_OK;
  }

 private:
  ~nsBenchPublisher() = default;
  nsCOMPtr<nsIWritablePropertyBag2> mRecord;
};
NS_IMPL_ISUPPORTS(nsBenchPublisher, nsIIOMountPointsProviders)

// The tree, its mount and the manager, made once for all benchmarks.
struct Tree {
  // Has to stay the first member: root is initialised from it, and members are destroyed in
  // reverse order, so the manager goes before the folder it works on.
  qmtest::TempDir dir;
  std::string root = dir / "ws";
  RefPtr<nsIOManager> manager;
  std::vector<std::string> relative;  // "dNN/fNNNN.txt"

  Tree() {
    // This creates root as well, which the create_directory calls below need, since they make one
    // level only.
    std::filesystem::create_directories(root + "/.tmp");
    for (int d = 0; d < kFolders; ++d) {
      std::string folder = root + "/d" + std::to_string(d);
      std::filesystem::create_directory(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        std::string name = "d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt";
        int fd = ::open((root + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
          ::write(fd, "x", 1);
          ::close(fd);
        }
        // Files are recorded folder by folder, so the index is d * 1000 + f: entry 1042 is
        // d1/f42.txt, and the first 1,000 entries are exactly the files of d0.
        relative.push_back(name);
      }
    }
    nsCOMPtr<nsIWritablePropertyBag2> record = new nsHashPropertyBag();
    // The mount point ends in a slash, so the benchmarks form a full path by appending a relative
    // name to it directly.
    record->SetPropertyAsAString(NS_LITERAL_STRING("mount-point"), NS_LITERAL_STRING("/workspaces/bench/"));
    record->SetPropertyAsACString(NS_LITERAL_STRING("contract-id"), NS_LITERAL_CSTRING(NS_FILEIOPROVIDER_CONTRACTID));
    // The dependent string only borrows the characters of the temporary URL, which lives until the
    // end of this statement; it must not be kept in a variable.
    record->SetPropertyAsAUTF8String(NS_LITERAL_STRING("base-uri"),
                                     nsDependentCString(QmBenchFolderURL(root).c_str()));
    record->SetPropertyAsAUTF8String(NS_LITERAL_STRING("temporary-directory"),
                                     nsDependentCString(QmBenchFolderURL(root + "/.tmp").c_str()));
    nsCOMPtr<nsIIOMountPointsProviders> publisher = new nsBenchPublisher(record);
    // The order matters: the publisher is registered under its contract id, the category entry
    // then names that id, and only after this is the manager made and refreshed, so that it can
    // find the mount.
    NS_TestRegisterService(nullptr, "@talvo/bench/mount-points;1", publisher);
    nsCOMPtr<nsICategoryManager> categories = do_GetService("@talvo/categorymanager;1");
    // The two flags mean that the entry is not persisted and that it replaces an earlier one of
    // the same name.
    categories->AddCategoryEntry(NS_IO_MOUNT_POINTS_CATEGORY, "bench", "@talvo/bench/mount-points;1", false, true,
                                 nullptr);
    manager = new nsIOManager();
    manager->Init();
    manager->Refresh();
  }
};

// Made on first use and dropped before the platform stops.
std::unique_ptr<Tree> gTree;

// The benchmarks call this before their timed loop, so the first caller pays for building 100,000
// files outside its own figure.
Tree& TheTree() {
  if (!gTree) gTree = std::make_unique<Tree>();
  return *gTree;
}

std::vector<size_t> Shuffled(size_t aCount) {
  std::vector<size_t> order(aCount);
  for (size_t i = 0; i < aCount; ++i) order[i] = i;
  // The fixed seed gives the same permutation each time, so both lookup benchmarks visit the same
  // files in the same order, and not in the order of creation.
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  return order;
}

void BM_IOManager_GetEntryExists(benchmark::State& aState) {
  Tree& tree = TheTree();
  std::vector<size_t> order = Shuffled(tree.relative.size());
  size_t i = 0;
  for (auto _ : aState) {
    // After 100,000 lookups the index wraps and the same order starts again.
    const std::string& rel = tree.relative[order[i++ % order.size()]];
    nsCOMPtr<nsIIOEntry> entry;
    // No transaction is passed, so this is a plain lookup. Building the path and converting it to
    // UTF-16 are part of the measured time.
    tree.manager->GetEntry(NS_ConvertUTF8toUTF16(("/workspaces/bench/" + rel).c_str()), 0, nullptr, 0,
                           getter_AddRefs(entry));
    bool exists = false;
    entry->GetExists(&exists);
    benchmark::DoNotOptimize(exists);
  }
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_IOManager_GetEntryExists);

void BM_Peer_StatExists(benchmark::State& aState) {
  Tree& tree = TheTree();
  std::vector<size_t> order = Shuffled(tree.relative.size());
  size_t i = 0;
  for (auto _ : aState) {
    // The path is built inside the loop here too, so that both sides pay for their strings.
    std::string path = tree.root + "/" + tree.relative[order[i++ % order.size()]];
    struct stat st;
    // lstat looks at the name itself and does not follow a symbolic link.
    bool exists = ::lstat(path.c_str(), &st) == 0;
    benchmark::DoNotOptimize(exists);
  }
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_Peer_StatExists);

// A walk of the whole tree: one entries listing per folder, each child's entry read.
void BM_IOManager_ListTree(benchmark::State& aState) {
  Tree& tree = TheTree();
  for (auto _ : aState) {
    size_t seen = 0;
    for (int d = 0; d < kFolders; ++d) {
      nsCOMPtr<nsISimpleEnumerator> items;
      std::string folder = "/workspaces/bench/d" + std::to_string(d) + "/";
      tree.manager->GetEntries(NS_ConvertUTF8toUTF16(folder.c_str()), 0, nullptr, 0, getter_AddRefs(items));
      bool more = false;
      // The loop ends when nothing is left and also when the call fails, in which case the flag
      // alone would not tell.
      while (NS_SUCCEEDED(items->HasMoreElements(&more)) && more) {
        nsCOMPtr<nsISupports> item;
        items->GetNext(getter_AddRefs(item));
        ++seen;
      }
    }
    benchmark::DoNotOptimize(seen);
  }
  aState.SetItemsProcessed(aState.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_IOManager_ListTree)->Unit(benchmark::kMillisecond);

void BM_Peer_ReaddirTree(benchmark::State& aState) {
  Tree& tree = TheTree();
  for (auto _ : aState) {
    size_t seen = 0;
    for (int d = 0; d < kFolders; ++d) {
      std::vector<std::string> names;
      DIR* dir = ::opendir((tree.root + "/d" + std::to_string(d)).c_str());
      while (struct dirent* e = ::readdir(dir)) {
        // Leaves out "." and "..", along with other names that begin with a dot.
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
      }
      ::closedir(dir);
      // The names are collected and sorted, so the peer pays for an ordered listing and not just
      // for reading the folder.
      std::sort(names.begin(), names.end());
      seen += names.size();
    }
    benchmark::DoNotOptimize(seen);
  }
  aState.SetItemsProcessed(aState.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_Peer_ReaddirTree)->Unit(benchmark::kMillisecond);

// One transaction replacing 1,000 files: staging copies, writes, then the all-or-nothing commit.
void BM_Transaction_Commit1000(benchmark::State& aState) {
  Tree& tree = TheTree();
  nsCOMPtr<nsIIOTransactionService> service = do_GetService(NS_IOTRANSACTIONSERVICE_CONTRACTID);
  nsCOMPtr<nsIInputStream> data;
  for (auto _ : aState) {
    nsCOMPtr<nsIIOTransaction> transaction;
    service->CreateTransaction(getter_AddRefs(transaction));
    for (int i = 0; i < kCommitFiles; ++i) {
      nsCOMPtr<nsIIOEntry> entry;
      // Passing the transaction ties the entry to it, so that the Put below becomes part of what
      // Commit applies.
      tree.manager->GetEntry(NS_ConvertUTF8toUTF16(("/workspaces/bench/" + tree.relative[i]).c_str()), 0,
                             transaction, 1, getter_AddRefs(entry));
      // A new stream for each file, because reading a stream uses it up.
      NS_NewCStringInputStream(getter_AddRefs(data), NS_LITERAL_CSTRING("new content"));
      entry->Put(data, -1, -1, 0);
    }
    // An error marks the benchmark as failed and ends its loop, so no figure is shown for a commit
    // that did not happen.
    if (NS_FAILED(transaction->Commit())) aState.SkipWithError("the commit failed");
  }
  aState.SetItemsProcessed(aState.iterations() * kCommitFiles);
}
// A fixed number of passes, 3,000 files in all, in place of the library's own search for an
// iteration count.
BENCHMARK(BM_Transaction_Commit1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same files each written to a temporary file, flushed and renamed over: atomic per file
// only, which is the floor the transaction's extra safety is measured against.
void BM_Peer_WriteFsyncRename1000(benchmark::State& aState) {
  Tree& tree = TheTree();
  for (auto _ : aState) {
    for (int i = 0; i < kCommitFiles; ++i) {
      std::string target = tree.root + "/" + tree.relative[i];
      // The temporary file lies next to its target, hence on the same file system, where rename
      // replaces the old file in one step. The flush comes before the rename, so the name does not
      // point at content that is still unwritten.
      std::string temp = target + ".peer.tmp";
      int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::write(fd, "new content", 11);
      ::fsync(fd);
      ::close(fd);
      ::rename(temp.c_str(), target.c_str());
    }
  }
  aState.SetItemsProcessed(aState.iterations() * kCommitFiles);
}
BENCHMARK(BM_Peer_WriteFsyncRename1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QmBenchMainOptions options;
  // Without this the tree would live until static destruction, after main has returned.
  options.afterRuns = [] { gTree.reset(); };
  return QmBenchMain(argc, argv, options);
}
