// Benchmarks of the file identifier service: loading and saving a workspace's ".uuids" of 100,000
// entries against RapidJSON reading and writing the same file into a std::unordered_map, lookups
// of known paths on 1 to 8 threads against std::shared_mutex over std::unordered_map (also while
// the main thread keeps mounting and unmounting the 100,000-entry workspace, and while the
// existence check walks a table of 100,000 entries), and a burst of creations (one timer each,
// one save).
//
// The benchmarks run on a thread of their own; the main thread runs its events and does the
// workspace calls, which belong to it.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOManager.h"
#include "nsIIOService.h"
#include "nsIIOUuidManager.h"
#include "nsIQuillmarkService.h"
#include "nsIResProtocolHandler.h"
#include "nsIURI.h"
#include "nsNetCID.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

constexpr int kEntries = 100000;
constexpr int kLookupFiles = 1000;

nsCOMPtr<nsIQuillmarkService> sService;
nsCOMPtr<nsIIOUuidManager> sUuids;
std::string sBigDir;      // a workspace folder whose ".uuids" has kEntries members
std::string sBigUrl;
std::string sLookupDir;   // a workspace with kLookupFiles real files, open throughout
std::vector<nsString> sLookupPaths;
std::vector<nsCString> sLookupIds;
std::string sCheckedUrl;  // 1,000 real files, 100,000 entries: the check drops 99,000
std::vector<nsCString> sCheckedIds;
std::atomic<bool> sChurn{false};
std::atomic<bool> sDone{false};
std::atomic<uint64_t> sMounts{0};

// Runs aCall on the main thread and waits for it.
void OnMain(std::function<void()> aCall) {
  (void)NS_DispatchToMainThread(NS_NewRunnableFunction(std::move(aCall)), NS_DISPATCH_SYNC);
}
void OpenBig() {
  OnMain([] { sService->OpenWorkspace(NS_LITERAL_STRING("big"), nsDependentCString(sBigUrl.c_str()), nullptr); });
}
void CloseBig() {
  OnMain([] { sService->CloseWorkspace(NS_LITERAL_STRING("big"), nullptr); });
}

std::string ReadAll(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- Loading and saving ---------------------------------------------------------------------

// Mounting the workspace builds its table: the file is parsed and the reverse table made.
void BM_Load_Service(benchmark::State& aState) {
  for (auto _ : aState) {
    OpenBig();
    aState.PauseTiming();
    CloseBig();
    aState.ResumeTiming();
  }
  aState.counters["entries"] = benchmark::Counter(double(kEntries) * aState.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Load_Service)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Load_RapidJSON(benchmark::State& aState) {
  const std::string path = sBigDir + "/.uuids";
  for (auto _ : aState) {
    const std::string text = ReadAll(path);
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    std::unordered_map<std::string, std::string> byPath;
    std::unordered_map<std::string, std::string> byId;
    byPath.reserve(document.MemberCount());
    byId.reserve(document.MemberCount());
    for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
      if (!it->value.IsString()) continue;
      byPath.emplace(it->name.GetString(), it->value.GetString());
      byId.emplace(it->value.GetString(), it->name.GetString());
    }
    benchmark::DoNotOptimize(byId.size());
  }
  aState.counters["entries"] = benchmark::Counter(double(kEntries) * aState.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Load_RapidJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

// A change, then the close writes the pending save at once: one whole file and one rename.
void BM_Save_Service(benchmark::State& aState) {
  int round = 0;
  for (auto _ : aState) {
    aState.PauseTiming();
    OpenBig();
    const std::string from = "/workspaces/big/.medias/f" + std::to_string(round % kEntries) + ".png";
    const std::string to = "/workspaces/big/.medias/moved" + std::to_string(round++) + ".png";
    sUuids->PathMoved(NS_ConvertUTF8toUTF16(from.c_str()), NS_ConvertUTF8toUTF16(to.c_str()), 0);
    aState.ResumeTiming();
    CloseBig();
  }
  aState.counters["entries"] = benchmark::Counter(double(kEntries) * aState.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Save_Service)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save_RapidJSON(benchmark::State& aState) {
  const std::string text = ReadAll(sBigDir + "/.uuids");
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  std::vector<std::pair<std::string, std::string>> table;
  for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
    table.emplace_back(it->name.GetString(), it->value.GetString());
  }
  const std::string target = sBigDir + "/peer.json";
  for (auto _ : aState) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [path, id] : table) {
      writer.Key(path.c_str(), rapidjson::SizeType(path.size()));
      writer.String(id.c_str(), rapidjson::SizeType(id.size()));
    }
    writer.EndObject();
    // The same commit as the service's: a temporary beside the target, flushed, renamed.
    const std::string temporary = target + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    std::fwrite(buffer.GetString(), 1, buffer.GetSize(), out);
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
    std::rename(temporary.c_str(), target.c_str());
  }
  aState.counters["entries"] = benchmark::Counter(double(kEntries) * aState.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Save_RapidJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Lookups --------------------------------------------------------------------------------

void BM_GetUuid_Service(benchmark::State& aState) {
  size_t i = size_t(aState.thread_index()) * 7919;
  for (auto _ : aState) {
    nsCString id;
    if (NS_FAILED(sUuids->GetUuid(sLookupPaths[i++ % sLookupPaths.size()], id))) {
      aState.SkipWithError("GetUuid failed");
      break;
    }
  }
}
BENCHMARK(BM_GetUuid_Service)->ThreadRange(1, 8)->UseRealTime();

void BM_GetPath_Service(benchmark::State& aState) {
  size_t i = size_t(aState.thread_index()) * 7919;
  const nsString mount(NS_LITERAL_STRING("/workspaces/lookup/"));
  for (auto _ : aState) {
    nsString path;
    if (NS_FAILED(sUuids->GetPath(sLookupIds[i++ % sLookupIds.size()], mount, path))) {
      aState.SkipWithError("GetPath failed");
      break;
    }
  }
}
BENCHMARK(BM_GetPath_Service)->ThreadRange(1, 8)->UseRealTime();

// GetPath while the main thread mounts and unmounts the 100,000-entry workspace: each mount
// parses its file under the service lock, which lookups of other workspaces then wait for.
void BM_GetPath_WhileMounting(benchmark::State& aState) {
  if (aState.thread_index() == 0) {
    sMounts = 0;
    sChurn = true;
  }
  size_t i = size_t(aState.thread_index()) * 7919;
  const nsString mount(NS_LITERAL_STRING("/workspaces/lookup/"));
  for (auto _ : aState) {
    nsString path;
    if (NS_FAILED(sUuids->GetPath(sLookupIds[i++ % sLookupIds.size()], mount, path))) {
      aState.SkipWithError("GetPath failed");
      break;
    }
  }
  if (aState.thread_index() == 0) {
    sChurn = false;
    aState.counters["mounts"] = benchmark::Counter(double(sMounts.load()), benchmark::Counter::kIsRate);
  }
}
BENCHMARK(BM_GetPath_WhileMounting)->Threads(1)->Threads(4)->UseRealTime();

// GetPath in a table while its existence check (5 s after the mount, on the pool) asks for
// 100,000 files and drops the 99,000 that are gone. The run lasts past the check; "slowest" is
// the longest single call, which a check holding the table lock for its walk would stretch.
void BM_GetPath_WhileChecking(benchmark::State& aState) {
  if (aState.thread_index() == 0) {
    OnMain([] {
      sService->OpenWorkspace(NS_LITERAL_STRING("checked"), nsDependentCString(sCheckedUrl.c_str()), nullptr);
    });
  }
  size_t i = size_t(aState.thread_index()) * 7919;
  const nsString mount(NS_LITERAL_STRING("/workspaces/checked/"));
  double slowest = 0;
  for (auto _ : aState) {
    const auto start = std::chrono::steady_clock::now();
    nsString path;
    (void)sUuids->GetPath(sCheckedIds[i++ % sCheckedIds.size()], mount, path);
    slowest = std::max(slowest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  aState.counters["slowest_us"] = benchmark::Counter(slowest, benchmark::Counter::kAvgThreads);
  if (aState.thread_index() == 0) {
    OnMain([] { sService->CloseWorkspace(NS_LITERAL_STRING("checked"), nullptr); });
  }
}
BENCHMARK(BM_GetPath_WhileChecking)->Threads(4)->MinTime(7.0)->UseRealTime();

void BM_GetPath_Quiet(benchmark::State& aState) {
  size_t i = size_t(aState.thread_index()) * 7919;
  const nsString mount(NS_LITERAL_STRING("/workspaces/lookup/"));
  double slowest = 0;
  for (auto _ : aState) {
    const auto start = std::chrono::steady_clock::now();
    nsString path;
    (void)sUuids->GetPath(sLookupIds[i++ % sLookupIds.size()], mount, path);
    slowest = std::max(slowest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  aState.counters["slowest_us"] = benchmark::Counter(slowest, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_GetPath_Quiet)->Threads(4)->MinTime(2.0)->UseRealTime();

std::shared_mutex sPeerLock;
std::unordered_map<std::u16string, std::string> sPeerByPath;

void BM_Lookup_SharedMutexPeer(benchmark::State& aState) {
  std::vector<std::u16string> keys;
  for (const nsString& path : sLookupPaths) keys.emplace_back(path.BeginReading(), path.Length());
  size_t i = size_t(aState.thread_index()) * 7919;
  for (auto _ : aState) {
    std::shared_lock<std::shared_mutex> lock(sPeerLock);
    auto it = sPeerByPath.find(keys[i++ % keys.size()]);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_Lookup_SharedMutexPeer)->ThreadRange(1, 8)->UseRealTime();

// ---- Notifications --------------------------------------------------------------------------

// 10,000 creations: each arms its own re-creation timer; the saves they cause coalesce.
void BM_PathCreatedBurst(benchmark::State& aState) {
  for (auto _ : aState) {
    for (int i = 0; i < 10000; ++i) {
      sUuids->PathCreated(sLookupPaths[size_t(i) % sLookupPaths.size()], uint64_t(i + 1));
    }
  }
  aState.counters["calls"] = benchmark::Counter(10000.0 * aState.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PathCreatedBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  QmBenchApplication application(QM_COMPONENTS_DIR);
  if (!application.Started()) return 1;
  const qmtest::TempDir& dir = application.Dir();
  namespace fs = std::filesystem;
  int code = 0;
  {
    sService = do_GetService("@talvo/quillmark/service;1");
    if (sService) sService->GetUuidManager(getter_AddRefs(sUuids));
    NS_ProcessPendingEvents(nullptr);
    if (!sService || !sUuids) {
      std::fprintf(stderr, "no identifier service\n");
      code = 1;
    } else {
      // The big table: realistic paths and identifiers, the files themselves absent (the
      // existence check is not measured here).
      sBigDir = dir / "big";
      fs::create_directories(sBigDir);
      {
        std::string text = "{";
        char id[40];
        for (int i = 0; i < kEntries; ++i) {
          std::snprintf(id, sizeof(id), "%08x-%04x-4%03x-8%03x-%012x", unsigned(i * 2654435761u), unsigned(i & 0xffff),
                        unsigned(i & 0xfff), unsigned((i >> 12) & 0xfff), unsigned(i));
          if (i) text += ',';
          text += "\".medias/f" + std::to_string(i) + ".png\":\"" + id + "\"";
        }
        text += "}";
        qmtest::WriteFile(sBigDir + "/.uuids", text);
      }
      sBigUrl = QmBenchFolderURL(sBigDir);

      const std::string checked = dir / "checked";
      fs::create_directories(checked + "/.medias");
      {
        std::string text = "{";
        char id[40];
        for (int i = 0; i < kEntries; ++i) {
          std::snprintf(id, sizeof(id), "c%07x-0000-4000-8000-%012x", unsigned(i), unsigned(i));
          if (i) text += ',';
          const std::string name = ".medias/f" + std::to_string(i) + ".png";
          text += "\"" + name + "\":\"" + id + "\"";
          if (i < kLookupFiles) {
            qmtest::WriteFile(checked + "/" + name, "x");
            sCheckedIds.emplace_back(id);
          }
        }
        text += "}";
        qmtest::WriteFile(checked + "/.uuids", text);
      }
      sCheckedUrl = QmBenchFolderURL(checked);

      sLookupDir = dir / "lookup";
      fs::create_directories(sLookupDir + "/.medias");
      for (int i = 0; i < kLookupFiles; ++i) qmtest::WriteFile(sLookupDir + "/.medias/f" + std::to_string(i) + ".png", "x");
      sService->OpenWorkspace(NS_LITERAL_STRING("lookup"), nsDependentCString(QmBenchFolderURL(sLookupDir).c_str()),
                              nullptr);
      NS_ProcessPendingEvents(nullptr);
      for (int i = 0; i < kLookupFiles; ++i) {
        nsString path = NS_ConvertUTF8toUTF16(("/workspaces/lookup/.medias/f" + std::to_string(i) + ".png").c_str());
        nsCString id;
        if (NS_FAILED(sUuids->GetUuid(path, id))) {
          std::fprintf(stderr, "no identifier for %d\n", i);
          code = 1;
          break;
        }
        sPeerByPath.emplace(std::u16string(path.BeginReading(), path.Length()), std::string(id.get(), id.Length()));
        sLookupPaths.push_back(path);
        sLookupIds.push_back(id);
      }
      if (code == 0) {
        std::thread runner([] {
          benchmark::RunSpecifiedBenchmarks();
          sDone = true;
        });
        while (!sDone) {
          if (sChurn) {
            sService->OpenWorkspace(NS_LITERAL_STRING("big"), nsDependentCString(sBigUrl.c_str()), nullptr);
            sService->CloseWorkspace(NS_LITERAL_STRING("big"), nullptr);
            ++sMounts;
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          NS_ProcessPendingEvents(nullptr);
        }
        runner.join();
        // Let the burst's re-creation timers run out before the pool stops.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
          NS_ProcessPendingEvents(nullptr);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    }
  }
  benchmark::Shutdown();
  sUuids = nullptr;
  sService = nullptr;
  return code;
}
