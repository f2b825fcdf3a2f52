// Benchmark of the action requests: 100,000 no-op actions submitted to one thread and run,
// beside the same number of no-op runnables dispatched to one thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "QmBenchPlatform.h"
#include "nsIActionRequestManager.h"
#include "nsISupportsPriority.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

constexpr int kActions = 100000;

class nsNoOpAction final : public nsIActionRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit nsNoOpAction(std::atomic<int>* aCount) : mCount(aCount) {}
  NS_IMETHOD Run(nsIActionRequest*, int32_t) override {
    mCount->fetch_add(1, std::memory_order_relaxed);
    return NS_OK;
  }

 private:
  ~nsNoOpAction() = default;
  std::atomic<int>* mCount;
};
NS_IMPL_ISUPPORTS(nsNoOpAction, nsIActionRunnable)

void BM_Actions_Submit100k(benchmark::State& aState) {
  nsCOMPtr<nsIActionRequestManager> manager = do_GetService(NS_ACTIONREQUESTMANAGER_CONTRACTID);
  nsCOMPtr<nsIThread> thread;
  NS_NewNamedThread("bench-actions", getter_AddRefs(thread));
  std::atomic<int> count{0};
  nsCOMPtr<nsIActionRunnable> action = new nsNoOpAction(&count);
  nsCOMPtr<nsIActionRequestGroup> group;
  manager->CreateGroup(1, getter_AddRefs(group));
  for (auto _ : aState) {
    for (int i = 0; i < kActions; ++i) {
      nsCOMPtr<nsIActionRequest> request;
      manager->CreateRequest(NS_LITERAL_CSTRING("noop"), group, getter_AddRefs(request));
      nsCOMPtr<nsISupportsPriority> priority = do_QueryInterface(request);
      priority->SetPriority(i % 41 - 20);
      request->Submit(action, 0, thread, 0);
    }
    bool idle = false;
    manager->WaitForIdle(600000, &idle);
  }
  aState.SetItemsProcessed(aState.iterations() * kActions);
  thread->Shutdown();
}
BENCHMARK(BM_Actions_Submit100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: plain events dispatched to one thread.
void BM_Peer_Dispatch100k(benchmark::State& aState) {
  nsCOMPtr<nsIThread> thread;
  NS_NewNamedThread("bench-dispatch", getter_AddRefs(thread));
  std::atomic<int> count{0};
  for (auto _ : aState) {
    const int target = count.load() + kActions;
    for (int i = 0; i < kActions; ++i) {
      nsCOMPtr<nsIRunnable> runnable = new QmBenchCountingRunnable(&count);
      thread->Dispatch(runnable, NS_DISPATCH_NORMAL);
    }
    while (count.load(std::memory_order_relaxed) < target) std::this_thread::yield();
  }
  aState.SetItemsProcessed(aState.iterations() * kActions);
  thread->Shutdown();
}
BENCHMARK(BM_Peer_Dispatch100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return QmBenchMain(argc, argv); }
