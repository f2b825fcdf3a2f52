// Opening a compound file and reading every stream: our storage engine against libgsf on the
// same generated files (10, 100 and 1,000 MB), time and peak memory, reported as ratios.
#include <benchmark/benchmark.h>
#include <gsf/gsf.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CompoundFixture.h"
#include "CompoundStorage.h"
#include "CompoundStream.h"
#include "QmBenchPlatform.h"

namespace {

constexpr size_t kChunk = 1 << 20;

// A file of about aMegabytes MB: 1,000 small streams (in the mini stream) and 1 MB streams for
// the rest, spread over ten storages. Made once per size and kept in /tmp between runs.
std::string EnsureFile(int aMegabytes) {
  std::string path = "/tmp/qm-bench-compound-v1-" + std::to_string(aMegabytes) + "MB.cfb";
  if (std::filesystem::exists(path)) return path;
  std::vector<qoztest::FixtureEntry> entries;
  for (int s = 0; s < 10; ++s) {
    qoztest::FixtureEntry storage;
    storage.name = u"Storage" + std::u16string(1, char16_t(u'0' + s));
    storage.type = 1;
    entries.push_back(storage);
  }
  uint64_t budget = uint64_t(aMegabytes) << 20;
  for (int i = 0; i < 1000; ++i) {
    qoztest::FixtureEntry entry;
    entry.name = u"small" + std::u16string(std::to_string(i).begin(), std::to_string(i).end());
    entry.parent = i % 10;
    entry.size = 64 + (i * 397) % 4000;
    entry.seed = uint32_t(i);
    budget -= std::min(budget, entry.size);
    entries.push_back(entry);
  }
  for (int i = 0; budget > 0; ++i) {
    qoztest::FixtureEntry entry;
    std::string number = std::to_string(i);
    entry.name = u"big" + std::u16string(number.begin(), number.end());
    entry.parent = i % 10;
    entry.size = std::min<uint64_t>(budget, kChunk);
    if (entry.size < 4096) break;
    entry.seed = uint32_t(10000 + i);
    budget -= entry.size;
    entries.push_back(entry);
  }
  std::string temp = path + ".part";
  if (!qoztest::WriteCompoundFile(temp, entries)) {
    std::fprintf(stderr, "cannot write %s\n", temp.c_str());
    std::exit(1);
  }
  std::filesystem::rename(temp, path);
  return path;
}

// Ours: open, list, read every stream whole. Returns the bytes read.
uint64_t ReadAllOurs(const std::string& aPath, std::vector<char>& aBuffer) {
  CompoundStorage storage(aPath);
  if (!storage.open(false)) return 0;
  uint64_t total = 0;
  for (const CompoundEntryInfo& info : storage.list()) {
    if (info.type != 2) continue;
    CompoundStream stream(storage, info.path);
    uint32_t got = 0;
    while (NS_SUCCEEDED(stream.read(aBuffer.data(), uint32_t(aBuffer.size()), &got)) && got) total += got;
  }
  return total;
}

uint64_t ReadTree(GsfInfile* aDir, std::vector<char>& aBuffer) {
  uint64_t total = 0;
  int count = gsf_infile_num_children(aDir);
  for (int i = 0; i < count; ++i) {
    GsfInput* child = gsf_infile_child_by_index(aDir, i);
    if (!child) continue;
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      total += ReadTree(GSF_INFILE(child), aBuffer);
    } else {
      gsf_off_t left = gsf_input_size(child);
      while (left > 0) {
        size_t n = size_t(std::min<gsf_off_t>(left, gsf_off_t(aBuffer.size())));
        if (!gsf_input_read(child, n, reinterpret_cast<guint8*>(aBuffer.data()))) break;
        left -= gsf_off_t(n);
        total += n;
      }
    }
    g_object_unref(child);
  }
  return total;
}

// The peer: libgsf's OLE2 reader over a stdio input.
uint64_t ReadAllGsf(const std::string& aPath, std::vector<char>& aBuffer) {
  GError* error = nullptr;
  GsfInput* input = gsf_input_stdio_new(aPath.c_str(), &error);
  if (!input) return 0;
  GsfInfile* ole = gsf_infile_msole_new(input, &error);
  g_object_unref(input);
  if (!ole) return 0;
  uint64_t total = ReadTree(ole, aBuffer);
  g_object_unref(ole);
  return total;
}

using Reader = uint64_t (*)(const std::string&, std::vector<char>&);

// Peak memory of one open-and-read-all, measured in a fresh copy of this program (see main), so
// that neither heap already grown by earlier runs nor the other reader's high-water mark hides
// anything: its peak resident set minus what it held before the reading began.
double MeasurePeakInThisProcess(Reader aReader, const std::string& aPath) {
  long before = QmBenchResidentBytes();
  std::vector<char> buffer(kChunk);
  benchmark::DoNotOptimize(aReader(aPath, buffer));
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (double(usage.ru_maxrss) * 1024 - double(before)) / (1 << 20);
}

void Run(benchmark::State& aState, Reader aReader, const char* aReaderName) {
  const int megabytes = int(aState.range(0));
  const std::string path = EnsureFile(megabytes);
  std::vector<char> buffer(kChunk);
  uint64_t bytes = 0;
  for (auto _ : aState) {
    bytes = aReader(path, buffer);
    benchmark::DoNotOptimize(bytes);
  }
  aState.SetBytesProcessed(int64_t(bytes) * int64_t(aState.iterations()));
  aState.counters["stream_MB"] = double(bytes) / (1 << 20);
  aState.counters["peak_MB"] = QmBenchNumberFromCopy({"bench_compound", "--peak", aReaderName, path});
}

void BM_QozOpenAndReadAll(benchmark::State& aState) { Run(aState, ReadAllOurs, "qoz"); }
void BM_GsfOpenAndReadAll(benchmark::State& aState) { Run(aState, ReadAllGsf, "gsf"); }

BENCHMARK(BM_QozOpenAndReadAll)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GsfOpenAndReadAll)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time and peak so that the two readers can be set side by side at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double ms = 0;
    double peak = 0;
  };
  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& run : aRuns) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.benchmark_name();
      auto slash = name.find('/');
      std::string reader = name.substr(0, slash);
      int size = std::stoi(name.substr(slash + 1));
      Figures figures;
      figures.ms = run.GetAdjustedRealTime();
      auto peak = run.counters.find("peak_MB");
      if (peak != run.counters.end()) figures.peak = peak->second;
      mFigures[size][reader] = figures;
    }
    ConsoleReporter::ReportRuns(aRuns);
  }
  void PrintRatios() const {
    std::printf("\nopen + read all streams, ours / libgsf (below 1 is better for ours)\n");
    std::printf("%8s %10s %10s %8s %10s %10s %8s\n", "size MB", "ours ms", "gsf ms", "time", "ours MB", "gsf MB",
                "memory");
    for (const auto& [size, readers] : mFigures) {
      auto ours = readers.find("BM_QozOpenAndReadAll");
      auto gsf = readers.find("BM_GsfOpenAndReadAll");
      if (ours == readers.end() || gsf == readers.end()) continue;
      std::printf("%8d %10.1f %10.1f %8.2f %10.1f %10.1f %8.2f\n", size, ours->second.ms, gsf->second.ms,
                  ours->second.ms / gsf->second.ms, ours->second.peak, gsf->second.peak,
                  gsf->second.peak > 0 ? ours->second.peak / gsf->second.peak : 0.0);
    }
  }

 private:
  std::map<int, std::map<std::string, Figures>> mFigures;
};

}  // namespace

int main(int argc, char** argv) {
  // "--peak <qoz|gsf> <file>": one open-and-read-all, printing the peak memory it took.
  if (argc == 4 && std::string(argv[1]) == "--peak") {
    Reader reader = std::string(argv[2]) == "gsf" ? ReadAllGsf : ReadAllOurs;
    std::printf("%f\n", MeasurePeakInThisProcess(reader, argv[3]));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
