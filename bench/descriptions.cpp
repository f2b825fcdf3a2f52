// Benchmark of the escapes a description goes through before it is sent as a query: 1 and
// 10 MB of XMP text holding 10,000 braces, escaped in one pass into a new string, beside the
// same escape done by inserting each entity in place (which moves the tail once per brace).
// The one-pass time grows with the text; the in-place one with the text times the braces.
#include <benchmark/benchmark.h>

#include <string>

#include "QmBenchPlatform.h"
#include "nsIndexkeeperAction.h"

namespace {

std::string MakeXmp(size_t aBytes, size_t aBraces) {
  std::string text;
  text.reserve(aBytes);
  const std::string chunk = "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">some text</rdf:li></rdf:Alt>";
  while (text.size() < aBytes) text += chunk;
  text.resize(aBytes);
  const size_t step = aBytes / aBraces;
  for (size_t i = 0; i < aBraces; ++i) text[i * step] = i % 2 ? '}' : '{';
  return text;
}

void OnePass(benchmark::State& aState) {
  const std::string xmp = MakeXmp(size_t(aState.range(0)) << 20, 10000);
  for (auto _ : aState) {
    nsCString text(xmp.data(), uint32_t(xmp.size()));
    nsIndexkeeperAction::EscapeBraces(text);
    benchmark::DoNotOptimize(text.get());
  }
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(xmp.size()));
}

void InPlace(benchmark::State& aState) {
  const std::string xmp = MakeXmp(size_t(aState.range(0)) << 20, 10000);
  for (auto _ : aState) {
    std::string text = xmp;
    for (size_t at = text.find_first_of("{}"); at != std::string::npos; at = text.find_first_of("{}", at + 6)) {
      const char* entity = text[at] == '{' ? "&#123;" : "&#125;";
      text.replace(at, 1, entity);
    }
    benchmark::DoNotOptimize(text.data());
  }
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(xmp.size()));
}

}  // namespace

BENCHMARK(OnePass)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(InPlace)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  QmBenchPlatform platform;
  if (!platform.Started()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
