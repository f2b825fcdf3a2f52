// Benchmark of the indexer's request merging: 100,000 watcher events on 10,000 paths through
// CreateRequest (with the database's thread held, so that everything stays queued), beside a
// std::unordered_map of lists doing the same appends and drops per event.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "nsIFile.h"
#include "nsIIOProvider.h"
#include "nsIActionRequestManager.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIndexkeeperEntryFile.h"
#include "nsIndexkeeperManager.h"
#include "nsNetUtil.h"
#include "nsIFileProtocolHandler.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// With 10,000 paths, 100,000 events make ten passes over the paths. Each path gets ten events,
// which is two full rounds of the five kinds in KindOf.
constexpr int kEvents = 100000;
constexpr int kPaths = 10000;

// The owner of the benchmark's database: a folder with its database file.
class nsBenchProvider final : public nsIIOProvider {
 public:
  // The count is thread-safe because the provider is handed to a database that has a thread of its
  // own.
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit nsBenchProvider(std::string aFolder) : mFolder(std::move(aFolder)) {}
  NS_IMETHOD GetTempDir(nsIFile**) override { return NS_ERROR_NOT_AVAILABLE; }
  NS_IMETHOD GetSpec(nsACString& aSpec) override { return QmBenchFolderSpec(mFolder, aSpec); }
  NS_IMETHOD GetMountPoint(nsAString& aMountPoint) override {
    aMountPoint.Assign(NS_LITERAL_STRING("/workspaces/bench/"));
    return NS_OK;
  }
  // Only names the file below the folder. The benchmark itself creates .medias there, not .db.
  NS_IMETHOD GetMetadataDbFile(nsIFile** aResult) override {
    return NS_NewNativeLocalFile(nsDependentCString((mFolder + "/.db/metadatadb").c_str()), true, aResult);
  }
  NS_IMETHOD Mount(nsIFile*, const nsACString&, const nsAString&, const nsAString&, uint32_t, int32_t) override {
    return NS_ERROR_FAILURE;
  }
  NS_IMETHOD Unmount() override { return NS_OK; }
  NS_IMETHOD GetChildEntriesEnum(const nsAString&, nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetChildEntries(const nsAString&, nsIArray**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD AsyncGetChildEntries(const nsAString&, nsIIOListingListener*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetChildsEnum(const nsAString&, nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetChilds(const nsAString&, nsIArray**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD AsyncGetChilds(const nsAString&, nsIIOListingListener*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ConstructEntry(const nsAString&, uint32_t, nsIIOTransaction*, uint16_t, nsIIOEntry**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD GetMountFlags(uint32_t* aFlags) override {
    *aFlags = 0;
    return NS_OK;
  }

 private:
  // Private, so that the object can only live on the heap and go away through its last Release.
  ~nsBenchProvider() = default;
  std::string mFolder;
};
NS_IMPL_ISUPPORTS(nsBenchProvider, nsIIOProvider)

// The event sequence: kinds cycling over the paths, so that merging meets every earlier kind.
int32_t KindOf(int aEvent) {
  static const int32_t kKinds[] = {nsIndexkeeperManager::ADD, nsIndexkeeperManager::CHANGE,
                                   nsIndexkeeperManager::CHANGE, nsIndexkeeperManager::REMOVE,
                                   nsIndexkeeperManager::ADD};
  // The kind changes once per pass, not per event: events 0 to 9,999 are ADD, 10,000 to 19,999
  // CHANGE, and event 35,000 gives 3, REMOVE. Event 50,000 wraps to index 0, so a path then sees
  // ADD directly after the ADD of the pass before.
  return kKinds[(aEvent / kPaths) % 5];
}

void BM_Indexer_CreateRequest100k(benchmark::State& aState) {
  qmtest::TempDir dir;
  std::string folder = dir / "bench";
  std::filesystem::create_directories(folder + "/.medias");
  nsCOMPtr<nsIActionRequestManager> actions = do_GetService(NS_ACTIONREQUESTMANAGER_CONTRACTID);
  std::vector<nsString> paths;
  for (int i = 0; i < kPaths; ++i) paths.push_back(NS_ConvertUTF8toUTF16((".medias/f" + std::to_string(i) + ".png").c_str()));
  for (auto _ : aState) {
    aState.PauseTiming();
    // A new manager and database per iteration, so that no request queued earlier can merge with
    // this iteration's events.
    RefPtr<nsIndexkeeperManager> manager = new nsIndexkeeperManager();
    nsCOMPtr<nsIIOProvider> owner = new nsBenchProvider(folder);
    RefPtr<nsIndexkeeperDatabase> database = new nsIndexkeeperDatabase(
        static_cast<nsIIndexkeeperManager*>(manager), std::vector<nsCOMPtr<nsIIOProvider>>{owner});
    database->Start();
    // Holds the database's thread; shared, as the thread may leave it after this iteration.
    struct Gate {
      std::mutex mMutex;
      std::condition_variable mCond;
      bool mOpen = false;
    };
    auto gate = std::make_shared<Gate>();
    nsCOMPtr<nsIRunnable> hold = NS_NewRunnableFunction([gate] {
      std::unique_lock<std::mutex> lock(gate->mMutex);
      // The predicate covers both spurious wakeups and a late start: if this runs only after the
      // gate was opened, mOpen is already true and it returns without waiting.
      gate->mCond.wait(lock, [&] { return gate->mOpen; });
    });
    // Dispatched before the first request, so that it sits ahead of the work that the timed loop
    // causes on this thread.
    database->Thread()->Dispatch(hold, NS_DISPATCH_NORMAL);
    std::vector<nsCOMPtr<nsIIndexkeeperEntry>> entries;
    // One entry per path, made ahead of time and shared by that path's ten events, which keeps the
    // construction out of the measurement.
    for (auto& path : paths) entries.push_back(new nsIndexkeeperEntryFile(database, path));
    aState.ResumeTiming();
    // Event 12,345 is a CHANGE (second pass) on entry 2,345.
    for (int i = 0; i < kEvents; ++i) manager->CreateRequest(KindOf(i), database, entries[i % kPaths], nullptr);
    aState.PauseTiming();
    {
      // The flag is set under the mutex; otherwise the waiter could test it, miss the notification
      // and sleep on.
      std::lock_guard<std::mutex> lock(gate->mMutex);
      gate->mOpen = true;
      gate->mCond.notify_all();
    }
    // The gate has to be open by now, as a held thread gets to nothing else dispatched to it.
    database->Stop();
    bool idle = false;
    // Waits outside the timing for leftover work, which would otherwise compete with the next
    // iteration's timed loop.
    actions->WaitForIdle(600000, &idle);
    // The timer must be running again when the loop goes round, since the library itself stops it
    // after the last iteration.
    aState.ResumeTiming();
  }
  aState.SetItemsProcessed(aState.iterations() * kEvents);
}
// The count is fixed because the library would choose it from the timed part alone, blind to the
// long setup and draining around it.
BENCHMARK(BM_Indexer_CreateRequest100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: a map of lists that appends each event's record and drops the oldest when a path
// holds more than two, the bookkeeping without merging rules or queued actions.
void BM_Peer_UnorderedMapOfLists100k(benchmark::State& aState) {
  std::vector<std::u16string> paths;
  for (int i = 0; i < kPaths; ++i) {
    std::string path = ".medias/f" + std::to_string(i) + ".png";
    // Widens byte by byte, which is correct only because these paths are plain ASCII.
    paths.emplace_back(path.begin(), path.end());
  }
  for (auto _ : aState) {
    std::unordered_map<std::u16string, std::list<int32_t>> map;
    for (int i = 0; i < kEvents; ++i) {
      auto& list = map[paths[i % kPaths]];
      list.push_back(KindOf(i));
      // For one path: ADD, CHANGE, then a second CHANGE makes three records and the ADD goes.
      // After the ten events REMOVE and ADD are left.
      if (list.size() > 2) list.pop_front();
    }
    benchmark::DoNotOptimize(map.size());
  }
  aState.SetItemsProcessed(aState.iterations() * kEvents);
}
BENCHMARK(BM_Peer_UnorderedMapOfLists100k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return QmBenchMain(argc, argv); }
