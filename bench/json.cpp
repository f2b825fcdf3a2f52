// JSON read and write of JsonUtils against RapidJSON building and writing its own DOM, on a
// ".uuids"-like object of 100,000 members and on a deeply structured document; and the writer's
// output growth at 1, 10 and 100 MB, which must stay linear.
//
// Both sides start from the same text: reading is text to a tree (our variants and bags, the
// peer's Document), writing is that tree back to a string. The ratio lines at the end give
// ours / peer per case (below 1 is better for ours); the growth lines give nanoseconds per
// output byte for each size, which stay flat when growth is linear.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "json/nsJsonUtils.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIWritablePropertyBag.h"
#include "nsPlatform.h"

namespace {

// {"/media/folder17/file-00042.png":"0f8fad5b-d9cb-469f-a165-70867728950e", ...}: about 8 MB.
const std::string& UuidsText() {
  static const std::string sText = [] {
    std::string text = "{";
    char member[160];
    for (int i = 0; i < 100000; ++i) {
      std::snprintf(member, sizeof(member),
                    "%s\"/workspaces/demo/.medias/folder%03d/file-%06d.png\":\"%08x-%04x-4%03x-a%03x-%012x\"",
                    i ? "," : "", i % 997, i, unsigned(i * 2654435761u), unsigned(i & 0xFFFF), unsigned(i % 4096),
                    unsigned((i * 7) % 4096), unsigned(i * 40503u));
      text += member;
    }
    return text + "}";
  }();
  return sText;
}

// A tree ten levels deep, three children per node, mixing objects, arrays, strings and numbers.
void AppendDeep(std::string& aText, int aDepth, int& aCounter) {
  ++aCounter;
  if (aDepth == 0) {
    char leaf[96];
    std::snprintf(leaf, sizeof(leaf), "{\"id\":%d,\"w\":%.3f,\"name\":\"n\\u00e9%d\",\"ok\":%s}", aCounter,
                  aCounter * 0.125, aCounter, aCounter % 2 ? "true" : "null");
    aText += leaf;
    return;
  }
  if (aDepth % 2) {
    aText += "[";
    for (int i = 0; i < 3; ++i) {
      if (i) aText += ",";
      AppendDeep(aText, aDepth - 1, aCounter);
    }
    aText += "]";
  } else {
    aText += "{\"level\":" + std::to_string(aDepth) + ",\"kids\":";
    AppendDeep(aText, aDepth - 1, aCounter);
    aText += ",\"more\":";
    AppendDeep(aText, aDepth - 1, aCounter);
    aText += ",\"tags\":[\"a\",\"b\",-1,2.5e-3]}";
  }
}

const std::string& DeepText() {
  static const std::string sText = [] {
    std::string text;
    int counter = 0;
    AppendDeep(text, 10, counter);
    return text;
  }();
  return sText;
}

// The standard inputs of JSON benchmarks, from the outside test data; empty when it is absent
// (their rows then report an error and no ratio).
const char* const kStandardInputs[] = {"canada.json", "citm_catalog.json", "twitter.json"};

const std::string& StandardText(int aIndex) {
  static std::string sTexts[3];
  static bool sRead[3] = {};
  if (!sRead[aIndex]) {
    sRead[aIndex] = true;
    const std::string dir = qmtest::TestDataDir();
    const std::string path = dir + "/nativejson-benchmark/" + kStandardInputs[aIndex];
    if (!dir.empty() && qmtest::PathExists(path)) sTexts[aIndex] = qmtest::ReadFile(path);
  }
  return sTexts[aIndex];
}

// Case 0 is the ".uuids" object, case 1 the deep document, cases 2 to 4 the standard inputs.
const std::string& TextOf(int aCase) {
  return aCase == 0 ? UuidsText() : aCase == 1 ? DeepText() : StandardText(aCase - 2);
}

// Whether the case's text is here; a row without it says so instead of measuring nothing.
bool HaveText(benchmark::State& aState) {
  if (!TextOf(int(aState.range(0))).empty()) return true;
  aState.SkipWithError("the outside test data (nativejson-benchmark) is missing");
  return false;
}

nsCOMPtr<nsIVariant> ParseOurs(const std::string& aText) {
  nsCOMPtr<nsIVariant> value;
  if (NS_FAILED(JsonUtils::parseFromString(nsDependentCString(aText.data(), uint32_t(aText.size())),
                                           getter_AddRefs(value))))
    std::abort();
  return value;
}

void BM_ReadOurs(benchmark::State& aState) {
  if (!HaveText(aState)) return;
  const std::string& text = TextOf(int(aState.range(0)));
  for (auto _ : aState) benchmark::DoNotOptimize(ParseOurs(text));
  aState.SetBytesProcessed(int64_t(text.size()) * int64_t(aState.iterations()));
}

void BM_ReadRapidJSON(benchmark::State& aState) {
  if (!HaveText(aState)) return;
  const std::string& text = TextOf(int(aState.range(0)));
  for (auto _ : aState) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) std::abort();
    benchmark::DoNotOptimize(document);
  }
  aState.SetBytesProcessed(int64_t(text.size()) * int64_t(aState.iterations()));
}

void BM_WriteOurs(benchmark::State& aState) {
  if (!HaveText(aState)) return;
  nsCOMPtr<nsIVariant> value = ParseOurs(TextOf(int(aState.range(0))));
  nsCString out;
  for (auto _ : aState) {
    if (NS_FAILED(JsonUtils::serializeToJSON(value.get(), out))) std::abort();
    benchmark::DoNotOptimize(out.BeginReading());
  }
  aState.SetBytesProcessed(int64_t(out.Length()) * int64_t(aState.iterations()));
}

void BM_WriteRapidJSON(benchmark::State& aState) {
  if (!HaveText(aState)) return;
  const std::string& text = TextOf(int(aState.range(0)));
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  size_t size = 0;
  for (auto _ : aState) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    size = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  aState.SetBytesProcessed(int64_t(size) * int64_t(aState.iterations()));
}

BENCHMARK(BM_ReadOurs)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadRapidJSON)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteOurs)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteRapidJSON)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writing a bag of one string member of aMegabytes MB: the output stream's growth alone.
void BM_WriteGrowth(benchmark::State& aState) {
  const uint32_t megabytes = uint32_t(aState.range(0));
  nsCOMPtr<nsIWritablePropertyBag> bag = do_CreateInstance("@talvo/hash-property-bag;1");
  nsCOMPtr<nsIWritableVariant> text = do_CreateInstance("@talvo/variant;1");
  // Many members, so the text grows piece by piece as in real use.
  const nsCString chunk(std::string(1000, 'g').c_str());
  text->SetAsAUTF8String(chunk);
  for (uint32_t i = 0; i < megabytes * 1000; ++i) {
    nsString name;
    name.AppendInt(i);
    bag->SetProperty(name, text);
  }
  nsCString out;
  for (auto _ : aState) {
    if (NS_FAILED(JsonUtils::serializeToJSON(bag.get(), out))) std::abort();
    benchmark::DoNotOptimize(out.BeginReading());
  }
  aState.SetBytesProcessed(int64_t(out.Length()) * int64_t(aState.iterations()));
  aState.counters["ns_per_byte"] = benchmark::Counter(double(out.Length()) * double(aState.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_WriteGrowth)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writing the same number of bytes into a fresh buffer with memset: what memory the kernel has
// to hand over costs by itself. Past the C library's mapping threshold (32 MB at most) every
// buffer is fresh, so this is the part of the 100 MB row that no writer can avoid.
void BM_FreshMemory(benchmark::State& aState) {
  const size_t bytes = size_t(aState.range(0)) * 1000 * 1000;
  for (auto _ : aState) {
    char* buffer = static_cast<char*>(std::malloc(bytes));
    if (!buffer) std::abort();
    std::memset(buffer, 'g', bytes);
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
  }
  aState.counters["ns_per_byte"] = benchmark::Counter(double(bytes) * double(aState.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FreshMemory)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Heap bytes in use, as the C library counts them (both sides allocate through malloc).
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The heap that one parsed tree holds, ours and the peer's, for each case whose text is here.
void PrintMemoryRatios() {
  const char* cases[] = {"uuids", "deep", "canada", "citm_catalog", "twitter"};
  for (int c = 0; c < 5; ++c) {
    const std::string& text = TextOf(c);
    if (text.empty()) continue;
    size_t before = HeapInUse();
    nsCOMPtr<nsIVariant> ours = ParseOurs(text);
    const double oursBytes = double(HeapInUse() - before);
    ours = nullptr;
    before = HeapInUse();
    double peerBytes = 0;
    {
      rapidjson::Document document;
      document.Parse(text.data(), text.size());
      peerBytes = double(HeapInUse() - before);
    }
    if (peerBytes <= 0) continue;
    std::printf("memory Read %s: ours %.1f MB, rapidjson %.1f MB, ours/rapidjson: %.2f\n", cases[c], oursBytes / 1e6,
                peerBytes / 1e6, oursBytes / peerBytes);
  }
}

// Prints as usual, then ours / peer for each case and the growth figures.
class nsRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    ConsoleReporter::ReportRuns(aRuns);
    for (const Run& run : aRuns) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      const std::string function = name.substr(0, slash);
      const int arg = std::stoi(name.substr(slash + 1));
      mTimes[function][arg] = run.GetAdjustedRealTime();
      if (function == "BM_WriteGrowth" || function == "BM_FreshMemory") {
        auto counter = run.counters.find("ns_per_byte");
        if (counter != run.counters.end()) (function == "BM_WriteGrowth" ? mGrowth : mFresh)[arg] = counter->second * 1e9;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* cases[] = {"uuids", "deep", "canada", "citm_catalog", "twitter"};
    for (const char* op : {"Read", "Write"}) {
      const auto ours = mTimes.find(std::string("BM_") + op + "Ours");
      const auto peer = mTimes.find(std::string("BM_") + op + "RapidJSON");
      if (ours == mTimes.end() || peer == mTimes.end()) continue;
      for (const auto& [arg, time] : ours->second) {
        auto p = peer->second.find(arg);
        if (p == peer->second.end() || p->second <= 0) continue;
        std::printf("ratio %s %s, ours/rapidjson: %.2f\n", op, cases[arg], time / p->second);
      }
    }
    for (const auto& [megabytes, nsPerByte] : mGrowth) {
      const auto fresh = mFresh.find(megabytes);
      if (fresh == mFresh.end()) {
        std::printf("write growth %3d MB: %.3f ns per byte\n", megabytes, nsPerByte);
      } else {
        std::printf("write growth %3d MB: %.3f ns per byte (a fresh buffer's memset alone: %.3f)\n", megabytes,
                    nsPerByte, fresh->second);
      }
    }
    PrintMemoryRatios();
  }

 private:
  std::map<std::string, std::map<int, double>> mTimes;
  std::map<int, double> mGrowth;
  std::map<int, double> mFresh;
};

}  // namespace

int main(int argc, char** argv) {
  // Both sides are measured on a heap that keeps what it was given: without this the C library
  // hands the top of the heap back to the kernel between some iterations and not others, and
  // the next iteration's page faults (several microseconds each on a virtual machine) swing a
  // row by half its time. The mapping threshold is pinned at the most its own adjustment would
  // reach, so large buffers (the 100 MB growth row) are still fresh mappings, as they are in use.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  nsRatioReporter reporter;
  QmBenchMainOptions options;
  options.reporter = &reporter;
  return QmBenchMain(argc, argv, options);
}
