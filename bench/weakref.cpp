// AddRef/Release of the thread-safe weak-reference base against a plain atomic count, on 1 and 8 threads.
//
// Both objects are shared by every benchmark thread, so the 8-thread figures include the
// contention on one count (and, for the base, on its monitor). The ratio lines at the end give
// base time / plain time per thread count.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "nsPlatform.h"
#include "nsThreadSafeSupportsWeakReference.h"

namespace {

class nsBenchWeakObject final : public nsThreadSafeSupportsWeakReference {
 private:
  ~nsBenchWeakObject() override = default;
};

// The peer: the platform's ordinary atomic count, nothing else.
class nsBenchPlainObject {
 public:
  MozExternalRefCountType AddRef() { return ++mRefCnt; }
  MozExternalRefCountType Release() {
    nsrefcnt count = --mRefCnt;
    if (count == 0) {
      mRefCnt = 1;
      delete this;
      return 0;
    }
    return count;
  }

 private:
  std::atomic<nsrefcnt> mRefCnt{0};
};

template <class T>
void AddRefRelease(benchmark::State& aState) {
  static T* sShared = nullptr;
  if (aState.thread_index() == 0) {
    sShared = new T();
    sShared->AddRef();
  }
  for (auto _ : aState) {
    sShared->AddRef();
    benchmark::DoNotOptimize(sShared->Release());
  }
  if (aState.thread_index() == 0) {
    sShared->Release();
    sShared = nullptr;
  }
  aState.SetItemsProcessed(aState.iterations());
}

void BM_WeakBaseAddRefRelease(benchmark::State& aState) { AddRefRelease<nsBenchWeakObject>(aState); }
void BM_PlainAtomicAddRefRelease(benchmark::State& aState) { AddRefRelease<nsBenchPlainObject>(aState); }

BENCHMARK(BM_WeakBaseAddRefRelease)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PlainAtomicAddRefRelease)->Threads(1)->Threads(8)->UseRealTime();

// Prints as usual, then one ratio line per thread count.
class nsRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    ConsoleReporter::ReportRuns(aRuns);
    for (const Run& run : aRuns) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      double perIteration = run.GetAdjustedRealTime();
      std::string name = run.run_name.function_name;
      if (name == "BM_WeakBaseAddRefRelease") mWeak[run.threads] = perIteration;
      if (name == "BM_PlainAtomicAddRefRelease") mPlain[run.threads] = perIteration;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [threads, weak] : mWeak) {
      auto plain = mPlain.find(threads);
      if (plain == mPlain.end() || plain->second <= 0) continue;
      std::printf("ratio weak-base/plain-atomic, %d thread(s): %.2f\n", threads, weak / plain->second);
    }
  }

 private:
  std::map<int, double> mWeak;
  std::map<int, double> mPlain;
};

}  // namespace

int main(int argc, char** argv) {
  nsRatioReporter reporter;
  QmBenchMainOptions options;
  options.reporter = &reporter;
  return QmBenchMain(argc, argv, options);
}
