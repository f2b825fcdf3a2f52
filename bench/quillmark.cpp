// Benchmark of the application service's mount-point read (the IO manager's hot call) from 8
// threads, while the main thread keeps opening and closing workspaces, beside the same read on a
// registry that nothing changes (the peer: what the readers cost without a writer).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOMountPointsProviders.h"
#include "nsIIOService.h"
#include "nsIQuillmarkService.h"
#include "nsIResProtocolHandler.h"
#include "nsIURI.h"
#include "nsNetCID.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

nsCOMPtr<nsIIOMountPointsProviders> sMountPoints;
std::atomic<bool> sChurn{false};
std::atomic<bool> sDone{false};
std::atomic<uint64_t> sChanges{0};

void ReadMountPoints(benchmark::State& aState, bool aChurn) {
  if (aState.thread_index() == 0) {
    sChanges = 0;
    sChurn = aChurn;
  }
  uint64_t records = 0;
  for (auto _ : aState) {
    nsCOMPtr<nsIArray> array;
    if (NS_FAILED(sMountPoints->GetMountPoints(getter_AddRefs(array)))) {
      aState.SkipWithError("GetMountPoints failed");
      break;
    }
    uint32_t length = 0;
    array->GetLength(&length);
    records += length;
  }
  aState.counters["records"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
  if (aState.thread_index() == 0) {
    sChurn = false;
    aState.counters["registry changes"] = benchmark::Counter(double(sChanges.load()), benchmark::Counter::kIsRate);
  }
}

void BM_GetMountPoints_Quiet(benchmark::State& aState) { ReadMountPoints(aState, false); }
BENCHMARK(BM_GetMountPoints_Quiet)->Threads(8)->UseRealTime();

void BM_GetMountPoints_WhileOpeningAndClosing(benchmark::State& aState) { ReadMountPoints(aState, true); }
BENCHMARK(BM_GetMountPoints_WhileOpeningAndClosing)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  QmBenchApplication application(QM_COMPONENTS_DIR);
  if (!application.Started()) return 1;
  const qmtest::TempDir& dir = application.Dir();
  nsCOMPtr<nsIQuillmarkService> service = do_GetService("@talvo/quillmark/service;1");
  sMountPoints = do_QueryInterface(service);
  if (!service || !sMountPoints) {
    std::fprintf(stderr, "no application service\n");
    return 1;
  }
  NS_ProcessPendingEvents(nullptr);
  // A registry of a realistic size: a few workspaces stay open throughout.
  for (int i = 0; i < 4; ++i) {
    std::string name = "steady" + std::to_string(i);
    service->OpenWorkspace(NS_ConvertUTF8toUTF16(name.c_str()),
                           nsDependentCString(QmBenchFolderURL(dir / name).c_str()), nullptr);
  }

  // The readers run on the benchmark's threads; the registry's writer is the main thread, as for
  // script calls.
  std::thread runner([] {
    benchmark::RunSpecifiedBenchmarks();
    sDone = true;
  });
  const std::string churnUrl = QmBenchFolderURL(dir / "churn");
  while (!sDone) {
    if (sChurn) {
      service->OpenWorkspace(NS_LITERAL_STRING("churn"), nsDependentCString(churnUrl.c_str()), nullptr);
      service->CloseWorkspace(NS_LITERAL_STRING("churn"), nullptr);
      sChanges += 2;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    NS_ProcessPendingEvents(nullptr);
  }
  runner.join();
  benchmark::Shutdown();
  sMountPoints = nullptr;
  service = nullptr;
  return 0;
}
