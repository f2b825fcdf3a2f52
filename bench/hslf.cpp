// The slide show on LibreOffice-made decks of 500, 2,000 and 8,000 slides: reading every record
// against a plain header walk over the same stream bytes, and writing the presentation back
// against copying the stream's bytes through the document output stream. Reported as ratios,
// with the reader's peak memory as a multiple of the stream.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsIHSLFSlideShow.h"
#include "nsIInputStream.h"
#include "nsIQOZDocumentInputStream.h"
#include "nsIQOZDocumentOutputStream.h"
#include "nsIQOZFileSystem.h"
#include "nsISeekableStream.h"
#include "nsMemory.h"
#include "nsQOZCID.h"
#include "nsStreamUtils.h"

namespace {

// A deck of aSlides slides (title and body each), made by LibreOffice once per size and kept in
// /tmp between runs: 2,000 slides take LibreOffice some seconds.
std::string EnsureDeck(int aSlides) {
  // The path is the cache key, and a file found there is used without a look at its contents. A
  // change to the markup below takes effect only under a new path or once the old file is deleted.
  const std::string path = "/tmp/qm-bench-hslf-v1-" + std::to_string(aSlides) + ".ppt";
  if (std::filesystem::exists(path)) return path;
  qmtest::TempDir dir;
  std::string pages;
  for (int i = 0; i < aSlides; ++i) {
    const std::string n = std::to_string(i + 1);
    pages += "<draw:page draw:name=\"p" + n + "\" draw:master-page-name=\"Default\"><draw:frame svg:width=\"20cm\" "
             "svg:height=\"3cm\" svg:x=\"2cm\" svg:y=\"1cm\" presentation:class=\"title\"><draw:text-box><text:p>"
             "Slide " + n + "</text:p></draw:text-box></draw:frame><draw:frame svg:width=\"20cm\" svg:height=\"10cm\" "
             "svg:x=\"2cm\" svg:y=\"5cm\" presentation:class=\"outline\"><draw:text-box><text:p>Body text of slide " +
             n + "</text:p></draw:text-box></draw:frame></draw:page>";
  }
  qmtest::WriteFile(
      dir / "deck.fodp",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" office:version=\"1.3\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.presentation\"><office:master-styles><style:master-page "
      "style:name=\"Default\"/></office:master-styles><office:body><office:presentation>" +
          pages + "</office:presentation></office:body></office:document>");
  // A profile directory of its own keeps this conversion apart from a LibreOffice the user may
  // have open.
  auto result = qmtest::RunCommand({"soffice", "--headless", "-env:UserInstallation=file://" + dir / "profile",
                                    "--convert-to", "ppt", "--outdir", dir.path(), dir / "deck.fodp"});
  // A zero exit code without a deck counts as failure too. Failure ends the whole process, not
  // just the current benchmark.
  if (result.exitCode != 0 || !std::filesystem::exists(dir / "deck.ppt")) {
    std::fprintf(stderr, "LibreOffice could not make the %d-slide deck: %s\n", aSlides, result.err.c_str());
    std::exit(1);
  }
  // Copying to a neighbouring name and then renaming keeps a half-written deck from ever sitting
  // under the final name, where the exists test above would accept it. A direct rename out of the
  // temporary directory would fail if that is on another filesystem.
  std::filesystem::copy_file(dir / "deck.ppt", path + ".part", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(path + ".part", path);
  return path;
}

nsCOMPtr<nsIQOZFileSystem> Open(const std::string& aPath, bool aWritable) {
  nsCOMPtr<nsIFile> file;
  NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), false, getter_AddRefs(file));
  nsCOMPtr<nsIQOZFileSystem> fileSystem = do_CreateInstance(NS_QOZFILESYSTEM_CONTRACTID);
  if (!fileSystem || !file) return nullptr;
  nsresult rv = aWritable ? fileSystem->InitFromFileWritable(file) : fileSystem->InitFromFile(file);
  return NS_SUCCEEDED(rv) ? fileSystem : nullptr;
}

// Returns an empty string when the stream is missing, empty or unreadable. The buffer is passed in
// as null so that the helper allocates it, and NS_Free releases it after the copy.
std::string StreamBytes(nsIQOZFileSystem* aFileSystem) {
  nsCOMPtr<nsIQOZDocumentInputStream> stream;
  aFileSystem->CreateDocumentInputStream(NS_LITERAL_CSTRING("PowerPoint Document"), getter_AddRefs(stream));
  uint64_t size = 0;
  if (!stream || NS_FAILED(stream->Available(&size)) || !size) return "";
  void* buffer = nullptr;
  if (NS_FAILED(NS_ReadInputStreamToBuffer(stream, &buffer, uint32_t(size)))) return "";
  std::string bytes(static_cast<const char*>(buffer), size_t(size));
  NS_Free(buffer);
  return bytes;
}

// Counts these records and all those below them. The caller owns the array that GetChildRecords
// hands out, so each level frees its own, and a null one adds nothing. Two records, one of them
// with three childless children, give 2 + 3 = 5.
size_t CountTree(const nsHSLFRecordArray& aRecords) {
  size_t count = aRecords.size();
  for (const auto& record : aRecords) {
    nsHSLFRecordArray* children = nullptr;
    record->GetChildRecords(&children);
    std::unique_ptr<nsHSLFRecordArray> owned(children);
    if (owned) count += CountTree(*owned);
  }
  return count;
}

// Ours: the slide show's read, then every record down the tree.
size_t ReadOurs(const std::string& aPath, size_t* aTopLevel) {
  // Each call opens the file and creates the slide show anew, so a timed read covers opening,
  // parsing and counting. A failure returns 0 and leaves aTopLevel untouched.
  nsCOMPtr<nsIQOZFileSystem> fileSystem = Open(aPath, false);
  nsCOMPtr<nsIHSLFSlideShow> show = do_CreateInstance(NS_HSLFSLIDESHOW_CONTRACTID);
  if (!fileSystem || !show || NS_FAILED(show->Init(fileSystem))) return 0;
  nsHSLFRecordArray* records = nullptr;
  show->GetRecords(&records);
  std::unique_ptr<nsHSLFRecordArray> owned(records);
  if (!owned) return 0;
  *aTopLevel = owned->size();
  return CountTree(*owned);
}

// Counts the records between aPos and aEnd, which must not exceed the string's size. A tail of
// fewer than 8 bytes is too short for a header and ends the loop. Each step advances by at least
// 8, so a zero length cannot stall it.
size_t Walk(const std::string& aBytes, size_t aPos, size_t aEnd) {
  size_t count = 0;
  while (aPos + 8 <= aEnd) {
    const auto* h = reinterpret_cast<const uint8_t*>(aBytes.data()) + aPos;
    // Bytes 4 to 7 hold the payload length, low byte first: 10 02 00 00 is 0x210, or 528, which
    // puts the next header 536 bytes further on. The casts keep a high byte from being shifted
    // into a sign bit.
    const uint32_t length = uint32_t(h[4]) | (uint32_t(h[5]) << 8) | (uint32_t(h[6]) << 16) | (uint32_t(h[7]) << 24);
    // The loop condition keeps this subtraction from wrapping. A payload that would run past the
    // end stops the walk at this level.
    if (length > aEnd - aPos - 8) break;
    ++count;
    // A low nibble of 0xF marks a container, whose payload is itself a run of records. The
    // payload's end becomes the limit, so children cannot be read beyond their parent.
    if ((h[0] & 0xF) == 0xF) count += Walk(aBytes, aPos + 8, aPos + 8 + length);
    aPos += 8 + length;
  }
  return count;
}

// The bound: the same stream read, then a walk over its headers that builds nothing. It descends
// into every container of the format, drawing records included, which the slide show keeps whole,
// so it visits more records than the slide show builds.
size_t ReadWalk(const std::string& aPath, size_t* aTopLevel) {
  nsCOMPtr<nsIQOZFileSystem> fileSystem = Open(aPath, false);
  if (!fileSystem) return 0;
  const std::string bytes = StreamBytes(fileSystem);
  *aTopLevel = 0;
  return Walk(bytes, 0, bytes.size());
}

using Reader = size_t (*)(const std::string&, size_t*);

void RunRead(benchmark::State& aState, Reader aReader, bool aPeak) {
  // Fetched before the loop, so a first run's LibreOffice conversion is not timed.
  const std::string path = EnsureDeck(int(aState.range(0)));
  size_t records = 0, topLevel = 0;
  for (auto _ : aState) {
    records = aReader(path, &topLevel);
    benchmark::DoNotOptimize(records);
  }
  aState.counters["records"] = double(records);
  if (topLevel) aState.counters["top_level"] = double(topLevel);
  // These arguments match the --peak branch of main, which prints the one number. It is fetched
  // after the timed loop.
  if (aPeak) aState.counters["peak_x_stream"] = QmBenchNumberFromCopy({"bench_hslf", "--peak", path});
}

void BM_SlideShowRead(benchmark::State& aState) { RunRead(aState, ReadOurs, true); }
void BM_HeaderWalk(benchmark::State& aState) { RunRead(aState, ReadWalk, false); }

// A writable copy of the deck for the write benchmarks.
std::string WritableCopy(int aSlides, const qmtest::TempDir& aDir) {
  // The write benchmarks change their file, so they work on a copy and the cached deck stays as
  // LibreOffice made it.
  const std::string copy = aDir / "deck.ppt";
  std::filesystem::copy_file(EnsureDeck(aSlides), copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

void BM_SlideShowWrite(benchmark::State& aState) {
  // Declared before the file system so that the directory is removed only after the file system
  // has been released.
  qmtest::TempDir dir;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = Open(WritableCopy(int(aState.range(0)), dir), true);
  nsCOMPtr<nsIHSLFSlideShow> show = do_CreateInstance(NS_HSLFSLIDESHOW_CONTRACTID);
  if (!fileSystem || !show || NS_FAILED(show->Init(fileSystem))) {
    aState.SkipWithError("the deck does not read");
    return;
  }
  for (auto _ : aState) {
    if (NS_FAILED(show->Write())) aState.SkipWithError("Write failed");
  }
  aState.SetBytesProcessed(int64_t(StreamBytes(fileSystem).size()) * int64_t(aState.iterations()));
}

// The bound: the stream's bytes put back through the document output stream in one write.
void BM_StreamCopy(benchmark::State& aState) {
  qmtest::TempDir dir;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = Open(WritableCopy(int(aState.range(0)), dir), true);
  if (!fileSystem) {
    aState.SkipWithError("the deck does not open");
    return;
  }
  const std::string bytes = StreamBytes(fileSystem);
  for (auto _ : aState) {
    nsCOMPtr<nsIQOZDocumentOutputStream> out;
    fileSystem->CreateDocumentOutputStream(NS_LITERAL_CSTRING("PowerPoint Document"), getter_AddRefs(out));
    // do_QueryInterface passes a null through, so the test of seekable below also covers an output
    // stream that could not be created.
    nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(out);
    uint32_t written = 0;
    // The seek makes each pass overwrite the stream from byte 0, and the flush is part of the
    // timed work.
    if (!seekable || NS_FAILED(seekable->Seek(nsISeekableStream::NS_SEEK_SET, 0)) ||
        NS_FAILED(out->Write(bytes.data(), uint32_t(bytes.size()), &written)) || NS_FAILED(out->Flush()))
      aState.SkipWithError("the copy failed");
  }
  aState.SetBytesProcessed(int64_t(bytes.size()) * int64_t(aState.iterations()));
}

// All four take the same slide counts because PrintRatios pairs the runs by that number.
BENCHMARK(BM_SlideShowRead)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeaderWalk)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlideShowWrite)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamCopy)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time so that each path can be set beside its bound at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& run : aRuns) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      // BM_SlideShowRead/500/real_time splits at the first slash, and stoi then reads 500 and
      // stops at the second. Each benchmark needs a numeric Arg: without a slash, npos + 1 is 0
      // and stoi throws on the whole name.
      const auto slash = name.find('/');
      mMs[std::stoi(name.substr(slash + 1))][name.substr(0, slash)] = run.GetAdjustedRealTime();
      auto peak = run.counters.find("peak_x_stream");
      if (peak != run.counters.end()) mPeak[std::stoi(name.substr(slash + 1))] = peak->second;
    }
    ConsoleReporter::ReportRuns(aRuns);
  }
  void PrintRatios() {
    std::printf("\nslides   read / header walk   write / stream copy   read peak / stream\n");
    for (auto& [slides, runs] : mMs) {
      // count comes first because operator[] would add an entry. A run that was filtered out or
      // failed gives 0.00; 90 ms against 30 ms gives 3.00.
      auto ratio = [&](const char* aOurs, const char* aBound) {
        return runs.count(aOurs) && runs.count(aBound) && runs[aBound] > 0 ? runs[aOurs] / runs[aBound] : 0.0;
      };
      std::printf("%6d %20.2f %21.2f %20.2f\n", slides, ratio("BM_SlideShowRead", "BM_HeaderWalk"),
                  ratio("BM_SlideShowWrite", "BM_StreamCopy"), mPeak[slides]);
    }
  }

 private:
  // Slide count, then function name, to milliseconds per iteration. The ordered key prints the
  // rows by rising deck size.
  std::map<int, std::map<std::string, double>> mMs;
  std::map<int, double> mPeak;
};

}  // namespace

int main(int argc, char** argv) {
  // Has to be started before the first Open, which creates its file system by contract ID, so it
  // also comes before the --peak branch.
  QmBenchPlatform platform(QM_COMPONENTS_DIR);
  if (!platform.Started()) return 1;
  // "--peak FILE": one read, printing its peak resident growth as a multiple of the stream.
  if (argc == 3 && std::string(argv[1]) == "--peak") {
    nsCOMPtr<nsIQOZFileSystem> fileSystem = Open(argv[2], false);
    const double stream = fileSystem ? double(StreamBytes(fileSystem).size()) : 0;
    fileSystem = nullptr;
    const long before = QmBenchResidentBytes();
    size_t topLevel = 0;
    benchmark::DoNotOptimize(ReadOurs(argv[2], &topLevel));
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kibibytes, hence the 1024 to match the bytes in before. A
    // difference of 60 MB over a 20 MB stream prints 3.000000; -1 means the stream was empty or
    // could not be read.
    std::printf("%f\n", stream > 0 ? (double(usage.ru_maxrss) * 1024 - double(before)) / stream : -1.0);
    return 0;
  }
  // Comes after the --peak branch, since the library does not know that argument and the check
  // below would refuse it.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
