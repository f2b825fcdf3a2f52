// Benchmarks of the archive writer and the compressing entry against the usual tools:
// - rewriting an archive of a generated tree (2,000 files, about 200 MB; one entry changed)
//   through the service's WriteArchive, beside `zip -9 -r` of the same tree, with the process's
//   peak memory before and after (a rewrite streams through the writer's spool: flat);
// - the gzip entry's Put and GetInput of 100 MB, beside `gzip -9` of the same file (time, size)
//   and zlib's own deflate at the level the entry uses (6) in this process.
// Sizes can be scaled down with QM_BENCH_ARCHIVE_SCALE (a divisor, for a quick look).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "RefPtr.h"
#include "jsapi.h"
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIIOEntry.h"
#include "nsIIOManager.h"
#include "nsIInputStream.h"
#include "nsIIOService.h"
#include "nsIQuillmarkService.h"
#include "nsIResProtocolHandler.h"
#include "nsIURI.h"
#include "nsNetCID.h"
#include "nsNetUtil.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace fs = std::filesystem;

namespace {

qmtest::TempDir* sDir = nullptr;
nsIQuillmarkService* sService = nullptr;
size_t sScale = 1;

size_t FileCount() { return 2000 / sScale; }
constexpr size_t kFileBytes = 100 * 1024;
size_t GzipBytes() { return (size_t(100) << 20) / sScale; }

double Seconds(std::chrono::steady_clock::time_point aStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - aStart).count();
}

long PeakKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Text-like bytes: words from a small vocabulary, so that deflate has work of a realistic kind.
std::string MakeText(std::mt19937& aRandom, size_t aBytes) {
  static const char* const kWords[] = {"slide", "media", "frame", "layout", "title", "theme", "shape", "notes",
                                       "image", "video", "audio", "chart", "table", "font", "color", "master"};
  std::string text;
  text.reserve(aBytes + 16);
  while (text.size() < aBytes) {
    text += kWords[aRandom() % 16];
    text += (aRandom() % 12 == 0) ? '\n' : ' ';
  }
  text.resize(aBytes);
  return text;
}

class nsBenchListener final : public nsIIOManagerVoidListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus) override {
    mStatus = aStatus;
    mDone = true;
    return NS_OK;
  }
  bool mDone = false;
  nsresult mStatus = NS_OK;

 private:
  ~nsBenchListener() = default;
};
NS_IMPL_ISUPPORTS(nsBenchListener, nsIIOManagerVoidListener)

void BM_RewriteArchive(benchmark::State& aState) {
  const std::string tree = *sDir / "tree";
  const std::string archive = *sDir / "tree.zip";
  std::mt19937 random(108);
  if (!fs::exists(tree)) {
    fs::create_directories(tree);
    for (size_t i = 0; i < FileCount(); ++i) {
      qmtest::WriteFile(tree + "/f" + std::to_string(i) + ".txt", MakeText(random, kFileBytes));
    }
  }
  // The peer: zip -9 -r of the same tree, which also makes the archive to rewrite.
  fs::remove(archive);
  auto start = std::chrono::steady_clock::now();
  qmtest::CommandResult zipped = qmtest::RunCommand({"sh", "-c", "cd \"$0\" && zip -q -9 -r \"$1\" .", tree, archive});
  const double zipSeconds = Seconds(start);
  if (zipped.exitCode != 0) {
    aState.SkipWithError(("zip -9 -r failed: " + zipped.err).c_str());
    return;
  }

  JSContext* cx = JS_NewContext();
  nsCString url;
  sService->PathToUri(NS_ConvertUTF8toUTF16(archive.c_str()), url);
  std::string script = "({";
  for (size_t i = 0; i < FileCount(); ++i) script += "'f" + std::to_string(i) + ".txt': null, ";
  script += "'f0.txt': 'changed'})";
  const long peakBefore = PeakKiB();
  double ours = 0;
  for (auto _ : aState) {
    JS::RootedValue files(cx);
    JS::CompileOptions options(cx);
    if (!JS::Evaluate(cx, options, script.data(), script.size(), &files)) {
      aState.SkipWithError("the object did not evaluate");
      break;
    }
    RefPtr<nsBenchListener> listener = new nsBenchListener();
    start = std::chrono::steady_clock::now();
    if (NS_FAILED(sService->WriteArchive(url, files, listener, cx))) {
      aState.SkipWithError("WriteArchive refused the object");
      break;
    }
    NS_SpinEventLoopUntil([&] { return listener->mDone; });
    ours = Seconds(start);
    aState.SetIterationTime(ours);
    if (NS_FAILED(listener->mStatus)) {
      aState.SkipWithError("the rewrite failed");
      break;
    }
  }
  JS_DestroyContext(cx);
  aState.counters["zip -9 -r s"] = zipSeconds;
  aState.counters["ratio to zip"] = zipSeconds > 0 ? ours / zipSeconds : 0;
  aState.counters["peak MiB before"] = double(peakBefore) / 1024;
  aState.counters["peak MiB after"] = double(PeakKiB()) / 1024;
  aState.counters["archive MB"] = double(fs::file_size(archive)) / 1e6;
}
BENCHMARK(BM_RewriteArchive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GzipEntry(benchmark::State& aState) {
  std::mt19937 random(111);
  const std::string data = MakeText(random, GzipBytes());
  const std::string folder = *sDir / "gz";
  fs::create_directories(folder);
  qmtest::WriteFile(folder + "/plain", data);

  // The peers: gzip -9 of the file, and zlib's deflate at level 6 in this process.
  auto start = std::chrono::steady_clock::now();
  qmtest::CommandResult gzipped = qmtest::RunCommand({"gzip", "-9", "-k", "-f", folder + "/plain"});
  const double gzipSeconds = Seconds(start);
  const double gzipBytes = gzipped.exitCode == 0 ? double(fs::file_size(folder + "/plain.gz")) : 0;
  start = std::chrono::steady_clock::now();
  uLongf zlibBytes = compressBound(uLong(data.size()));
  std::string zlibOut(zlibBytes, '\0');
  compress2(reinterpret_cast<Bytef*>(zlibOut.data()), &zlibBytes, reinterpret_cast<const Bytef*>(data.data()),
            uLong(data.size()), 6);
  const double zlibSeconds = Seconds(start);

  nsCOMPtr<nsIFile> dir;
  NS_NewNativeLocalFile(nsDependentCString(folder.c_str()), true, getter_AddRefs(dir));
  nsCOMPtr<nsIIOEntry> plain, gz;
  sService->GetExternalFileEntry(dir, NS_LITERAL_STRING("entry.gz"), getter_AddRefs(plain));
  if (!plain || NS_FAILED(sService->GetGZEntry(plain, getter_AddRefs(gz)))) {
    aState.SkipWithError("no gzip entry");
    return;
  }
  double putSeconds = 0, readSeconds = 0;
  uint64_t stored = 0;
  for (auto _ : aState) {
    nsCOMPtr<nsIInputStream> source;
    NS_NewByteInputStream(getter_AddRefs(source), data.data(), int32_t(data.size()), NS_ASSIGNMENT_DEPEND);
    start = std::chrono::steady_clock::now();
    if (NS_FAILED(gz->Put(source, 0, int64_t(data.size()), 0))) {
      aState.SkipWithError("Put failed");
      break;
    }
    putSeconds = Seconds(start);
    gz->GetSize(&stored);
    start = std::chrono::steady_clock::now();
    nsCOMPtr<nsIInputStream> input;
    gz->GetInput(getter_AddRefs(input));
    std::string buffer(1 << 16, '\0');
    uint64_t total = 0;
    for (uint32_t n = 0; input && NS_SUCCEEDED(input->Read(buffer.data(), uint32_t(buffer.size()), &n)) && n;) total += n;
    readSeconds = Seconds(start);
    aState.SetIterationTime(putSeconds + readSeconds);
    if (total != data.size()) aState.SkipWithError("GetInput gave back a different size");
  }
  aState.counters["Put s"] = putSeconds;
  aState.counters["GetInput s"] = readSeconds;
  aState.counters["stored MB"] = double(stored) / 1e6;
  aState.counters["gzip -9 s"] = gzipSeconds;
  aState.counters["gzip -9 MB"] = gzipBytes / 1e6;
  aState.counters["zlib 6 s"] = zlibSeconds;
  aState.counters["zlib 6 MB"] = double(zlibBytes) / 1e6;
  aState.counters["Put / zlib 6"] = zlibSeconds > 0 ? putSeconds / zlibSeconds : 0;
}
BENCHMARK(BM_GzipEntry)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (const char* scale = std::getenv("QM_BENCH_ARCHIVE_SCALE")) sScale = std::max(1L, std::strtol(scale, nullptr, 10));
  QmBenchApplication application(QM_COMPONENTS_DIR);
  if (!application.Started()) return 1;
  sDir = &application.Dir();
  int code = 0;
  {
    nsCOMPtr<nsIQuillmarkService> service = do_GetService("@talvo/quillmark/service;1");
    if (!service) {
      std::fprintf(stderr, "no application service\n");
      code = 1;
    } else {
      sService = service;
      NS_ProcessPendingEvents(nullptr);
      benchmark::RunSpecifiedBenchmarks();
      sService = nullptr;
    }
  }
  benchmark::Shutdown();
  return code;
}
