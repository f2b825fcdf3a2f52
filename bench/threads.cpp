// Benchmarks of the threads area: dispatch throughput and round trips to the main thread and the
// pool, and arming many timers; each beside a plain std::thread / std::priority_queue peer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsITimer.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadPool.h"
#include "nsThreadUtils.h"
#include "nsTimerImpl.h"

namespace {

// Each benchmark repeats one unit of work while the library times it, and its peer does the same
// work with plain standard-library parts, so two rows of the table can be set side by side.
// Threaded benchmarks queue a batch of small tasks that bump a shared atomic, then wait on the
// main thread until that atomic reaches a target that grows batch by batch. The timer pair feeds
// one fixed list of delays to real timers and to a binary heap. The reporter remembers the
// measured times as runs come in and, once the table is complete, turns matching pool and peer
// times into ratios.
constexpr int kBatch = 1000;

class nsNoopCallback final : public nsITimerCallback {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Notify(nsITimer*) override { return NS_OK; }

 private:
  // Private, so that the object can only go through its reference count; nobody can delete it or
  // put it on the stack.
  ~nsNoopCallback() = default;
};
NS_IMPL_ISUPPORTS(nsNoopCallback, nsITimerCallback)

// The peer: std::threads draining one mutex-and-condition-variable queue of std::function,
// woken one per task.
class PeerWorker {
 public:
  // The threads start in the body, after all members are constructed, so Loop may use the mutex,
  // the condition and the queue at once.
  explicit PeerWorker(int aThreads = 1) {
    for (int i = 0; i < aThreads; ++i) mThreads.emplace_back([this] { Loop(); });
  }
  // Tasks still queued are run before the threads end, because Loop leaves only on an empty queue.
  ~PeerWorker() {
    {
      // Set under the mutex so that a worker that has just found its wait condition false cannot
      // miss the wake-up that follows.
      std::lock_guard<std::mutex> lock(mMutex);
      mStop = true;
    }
    mCond.notify_all();
    for (std::thread& thread : mThreads) thread.join();
  }
  void Post(std::function<void()> aTask) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mTasks.push_back(std::move(aTask));
    }
    // Notified after the lock is released, so the woken thread does not run straight into a mutex
    // that is still held.
    mCond.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      // Declared inside the loop so that a task's captures are destroyed after each run, outside
      // the lock.
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mMutex);
        mCond.wait(lock, [this] { return mStop || !mTasks.empty(); });
        // Being awake with an empty queue means mStop is set; while tasks remain, a stop request
        // does not end the thread.
        if (mTasks.empty()) return;
        task = std::move(mTasks.front());
        mTasks.pop_front();
      }
      // Run without the mutex, so that posters and other workers go on meanwhile and a task may
      // itself call Post.
      task();
    }
  }
  std::mutex mMutex;
  std::condition_variable mCond;
  std::deque<std::function<void()>> mTasks;
  bool mStop = false;
  std::vector<std::thread> mThreads;
};

// Waits on the main thread until aCount reaches aTarget, running main-thread events meanwhile.
void WaitFor(std::atomic<int>& aCount, int aTarget) {
  while (aCount.load(std::memory_order_acquire) < aTarget) {
    // The call does not block when there is no event; the thread then yields its processor to the
    // workers it is waiting for.
    if (!NS_ProcessNextEvent(nullptr, false)) std::this_thread::yield();
  }
}

void BM_MainThread_DispatchThroughput(benchmark::State& aState) {
  std::atomic<int> count{0};
  for (auto _ : aState) {
    for (int i = 0; i < kBatch; ++i) NS_DispatchToMainThread(new QmBenchCountingRunnable(&count));
    // Runs on the dispatching thread itself, which empties its queue here, so no waiting on the
    // count is needed.
    NS_ProcessPendingEvents(nullptr);
  }
  aState.SetItemsProcessed(aState.iterations() * kBatch);
}
BENCHMARK(BM_MainThread_DispatchThroughput);

// A pool thread dispatches to the main thread synchronously and waits each time.
void BM_MainThread_SyncRoundTripFromPool(benchmark::State& aState) {
  nsCOMPtr<nsIEventTarget> pool = do_GetService(NS_THREADPOOL_CONTRACTID);
  for (auto _ : aState) {
    nsCOMPtr<nsIRunnable> job = NS_NewRunnableFunction([] {
      for (int i = 0; i < kBatch; ++i) {
        nsCOMPtr<nsIRunnable> noop = NS_NewRunnableFunction([] {});
        NS_DispatchToMainThread(noop, NS_DISPATCH_SYNC);
      }
    });
    // The main thread waits here while the job waits for the main thread, 1,000 times over. This
    // ends only because a synchronous dispatch keeps processing the caller's own events.
    pool->Dispatch(job, NS_DISPATCH_SYNC);
  }
  aState.SetItemsProcessed(aState.iterations() * kBatch);
}
// Wall-clock time, because the processor time of the main thread would leave out what happens on
// the pool.
BENCHMARK(BM_MainThread_SyncRoundTripFromPool)->UseRealTime();

void BM_Pool_DispatchThroughput(benchmark::State& aState) {
  nsCOMPtr<nsIEventTarget> pool = do_GetService(NS_THREADPOOL_CONTRACTID);
  std::atomic<int> count{0};
  int target = 0;
  for (auto _ : aState) {
    for (int i = 0; i < kBatch; ++i) pool->Dispatch(new QmBenchCountingRunnable(&count), NS_DISPATCH_NORMAL);
    // The count is not reset between iterations, so the target climbs with it: 1000, 2000, 3000
    // and so on.
    target += kBatch;
    WaitFor(count, target);
  }
  aState.SetItemsProcessed(aState.iterations() * kBatch);
}
BENCHMARK(BM_Pool_DispatchThroughput)->UseRealTime();

// One event object dispatched again and again, so that neither side allocates per task (the
// peer's std::function keeps its capture inline): the figure is the queue's own cost.
void BM_PoolLimited_DispatchThroughput(benchmark::State& aState) {
  RefPtr<nsThreadPool> pool = new nsThreadPool();
  pool->Init();
  pool->SetThreadLimit(uint32_t(aState.range(0)));
  std::atomic<int> count{0};
  nsCOMPtr<nsIRunnable> event = new QmBenchCountingRunnable(&count);
  int target = 0;
  for (auto _ : aState) {
    for (int i = 0; i < kBatch; ++i) pool->Dispatch(event, NS_DISPATCH_NORMAL);
    target += kBatch;
    WaitFor(count, target);
  }
  // By now WaitFor has seen every task counted, so the pool stops with no work left and before the
  // count goes out of scope.
  pool->Shutdown();
  aState.SetItemsProcessed(aState.iterations() * kBatch);
}
BENCHMARK(BM_PoolLimited_DispatchThroughput)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

void BM_Peer_DispatchThroughput(benchmark::State& aState) {
  // Declared before the count and so destroyed after it; that works because the last WaitFor
  // returns only when every posted task has counted.
  PeerWorker worker;
  std::atomic<int> count{0};
  int target = 0;
  for (auto _ : aState) {
    // Relaxed order is enough, as only the number matters and no other data is handed over through
    // it.
    for (int i = 0; i < kBatch; ++i) worker.Post([&count] { count.fetch_add(1, std::memory_order_relaxed); });
    target += kBatch;
    WaitFor(count, target);
  }
  aState.SetItemsProcessed(aState.iterations() * kBatch);
}
BENCHMARK(BM_Peer_DispatchThroughput)->UseRealTime();

// The peer of the limited pools: as many plain threads as the pool may have.
void BM_PeerLimited_DispatchThroughput(benchmark::State& aState) {
  PeerWorker worker(int(aState.range(0)));
  std::atomic<int> count{0};
  int target = 0;
  for (auto _ : aState) {
    for (int i = 0; i < kBatch; ++i) worker.Post([&count] { count.fetch_add(1, std::memory_order_relaxed); });
    target += kBatch;
    WaitFor(count, target);
  }
  aState.SetItemsProcessed(aState.iterations() * kBatch);
}
BENCHMARK(BM_PeerLimited_DispatchThroughput)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

void BM_Pool_SyncRoundTrip(benchmark::State& aState) {
  nsCOMPtr<nsIEventTarget> pool = do_GetService(NS_THREADPOOL_CONTRACTID);
  nsCOMPtr<nsIRunnable> noop = NS_NewRunnableFunction([] {});
  for (auto _ : aState) pool->Dispatch(noop, NS_DISPATCH_SYNC);
}
BENCHMARK(BM_Pool_SyncRoundTrip)->UseRealTime();

void BM_Peer_SyncRoundTrip(benchmark::State& aState) {
  PeerWorker worker;
  std::mutex mutex;
  std::condition_variable cond;
  for (auto _ : aState) {
    bool done = false;
    worker.Post([&] {
      // The lock is held through the notify, so the waiter cannot return, and end the life of the
      // flag, while the task still uses it.
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      cond.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [&] { return done; });
  }
}
BENCHMARK(BM_Peer_SyncRoundTrip)->UseRealTime();

constexpr int kTimers = 100000;

// Delays spread over a day, in a fixed pseudo-random order, so the heap does real work.
std::vector<uint32_t> TimerDelays() {
  std::vector<uint32_t> delays(kTimers);
  uint32_t x = 12345;
  for (uint32_t& delay : delays) {
    // Unsigned arithmetic wraps at 2^32, which the sequence relies on. The first step gives
    // 21562465348, which wraps to 87628868; the remainder by a day of 86400000 ms is 1228868, so
    // the first delay is 1229868 ms, about 20 minutes.
    x = x * 1664525u + 1013904223u;
    delay = 1000 + x % (24u * 3600u * 1000u);
  }
  return delays;
}

void BM_Timers_Arm100k(benchmark::State& aState) {
  const std::vector<uint32_t> delays = TimerDelays();
  std::vector<nsCOMPtr<nsITimer>> timers(kTimers);
  nsCOMPtr<nsITimerCallback> callback = new nsNoopCallback();
  // Created before the timed loop, so the figure covers arming alone.
  for (auto& timer : timers) timer = do_CreateInstance(NS_TIMER_CONTRACTID);
  for (auto _ : aState) {
    for (int i = 0; i < kTimers; ++i) timers[i]->InitWithCallback(callback, delays[i], TYPE_ONE_SHOT);
    // Cancelling is left out of the time but has to happen, so that the next iteration arms idle
    // timers again.
    aState.PauseTiming();
    for (auto& timer : timers) timer->Cancel();
    aState.ResumeTiming();
  }
  aState.SetItemsProcessed(aState.iterations() * kTimers);
}
BENCHMARK(BM_Timers_Arm100k)->Unit(benchmark::kMillisecond);

// The bound: pushing the same deadlines into a plain binary heap.
void BM_Peer_PriorityQueuePush100k(benchmark::State& aState) {
  const std::vector<uint32_t> delays = TimerDelays();
  for (auto _ : aState) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> heap;
    // The delay sits above the low 20 bits, which hold the index: 2^20 is 1048576, more than
    // 100,000, so the two never overlap. Delay 1000 with index 5 gives 1048576005. Equal delays
    // are thus ordered by index, and std::greater puts the smallest key on top.
    for (int i = 0; i < kTimers; ++i) heap.push((uint64_t(delays[i]) << 20) | uint64_t(i));
    benchmark::DoNotOptimize(heap.top());
  }
  aState.SetItemsProcessed(aState.iterations() * kTimers);
}
BENCHMARK(BM_Peer_PriorityQueuePush100k)->Unit(benchmark::kMillisecond);

// Prints, after the table, the pool's throughput as a share of its peer's with the same threads
// (1 or more is as fast as the peer).
class nsRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Failed runs and aggregates such as means are not recorded. With repetitions each one
  // overwrites the last, so the final repetition counts.
  void ReportRuns(const std::vector<Run>& aRuns) override {
    ConsoleReporter::ReportRuns(aRuns);
    for (const Run& run : aRuns)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations)
        mTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // These match the Arg values of both limited benchmarks, and the suffix comes from
    // UseRealTime. A pair with one side filtered out prints nothing. Times are per batch, so the
    // peer's goes on top: 200 for the peer and 250 for the pool print 0.80.
    for (const char* threads : {"1", "4", "16"}) {
      const auto ours = mTimes.find(std::string("BM_PoolLimited_DispatchThroughput/") + threads + "/real_time");
      const auto peer = mTimes.find(std::string("BM_PeerLimited_DispatchThroughput/") + threads + "/real_time");
      if (ours != mTimes.end() && peer != mTimes.end() && ours->second > 0)
        std::printf("ratio pool throughput with %s threads, ours/peer: %.2f\n", threads, peer->second / ours->second);
    }
  }

 private:
  std::map<std::string, double> mTimes;
};

}  // namespace

int main(int argc, char** argv) {
  // Lives on the stack of main and is passed by pointer, so it outlasts the runs that report to
  // it.
  nsRatioReporter reporter;
  QmBenchMainOptions options;
  options.reporter = &reporter;
  return QmBenchMain(argc, argv, options);
}
