// Property sets and thumbnails: our readers against libgsf's metadata reader on the same stream
// bytes, our thumbnail decoder against libwmf playing the same metafile at the same size, and
// metafile playback time per record from 10^4 to 10^6 records.
#include <benchmark/benchmark.h>
#include <gsf/gsf.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "RefPtr.h"
#include "imgIContainer.h"
#include "nsHPSFPropertySet.h"
#include "nsMemory.h"
#include "nsNetUtil.h"
#include "nsWmfMetafileDecoderWin.h"
#include "nsWmfPlayback.h"

namespace {

const char kFile[] = "/oletools/oleobj/embedded-simple-2007.ppt";

// Returns the stream's raw bytes. A missing child and an empty stream both give an empty string,
// so TheInputs can judge success by emptiness alone.
std::string ReadStream(GsfInfile* aFile, const char* aName) {
  GsfInput* input = gsf_infile_child_by_name(aFile, aName);
  if (!input) return "";
  std::string bytes(size_t(gsf_input_size(input)), '\0');
  if (!bytes.empty()) gsf_input_read(input, bytes.size(), reinterpret_cast<guint8*>(bytes.data()));
  g_object_unref(input);
  return bytes;
}

struct Inputs {
  std::string mSummary;
  std::string mDocument;
  std::string mThumbnail;  // the metafile of property 17
  bool mOk = false;
};

// The lambda runs once, on the first call. The benchmarks that need these bytes call this before
// their loops, so opening the file and extracting the thumbnail are not timed.
const Inputs& TheInputs() {
  static Inputs sInputs = [] {
    Inputs inputs;
    const std::string path = qmtest::TestDataDir() + kFile;
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &error);
    GsfInfile* file = input ? gsf_infile_msole_new(input, &error) : nullptr;
    if (error) g_error_free(error);
    if (file) {
      inputs.mSummary = ReadStream(file, "\005SummaryInformation");
      // An octal escape ends after three digits; in a hex escape, the D that follows would be read
      // as one more digit.
      inputs.mDocument = ReadStream(file, "\005DocumentSummaryInformation");
      g_object_unref(file);
    }
    if (input) g_object_unref(input);
    nsresult rv = NS_OK;
    nsCOMPtr<nsIInputStream> stream;
    NS_NewByteInputStream(getter_AddRefs(stream), inputs.mSummary.data(), int32_t(inputs.mSummary.size()));
    RefPtr<nsHPSFPropertySet> set = new nsHPSFPropertySet();
    rv = set->Init(stream);
    nsCOMPtr<nsIHPSFVariant> value;
    if (NS_SUCCEEDED(rv)) set->GetProperty(17, getter_AddRefs(value));
    uint16_t type = 0;
    nsIID iid;
    uint32_t count = 0;
    void* data = nullptr;
    // Requiring more than 20 keeps the unsigned count - 20 from wrapping and leaves at least one
    // byte: a count of 1020 gives a 1000-byte mThumbnail.
    if (value && NS_SUCCEEDED(value->GetAsArray(&type, &iid, &count, &data)) && count > 20) {
      inputs.mThumbnail.assign(static_cast<const char*>(data) + 20, count - 20);
      NS_Free(data);
    }
    // One flag covers all three, so a failure in the thumbnail alone also makes the property set
    // benchmarks skip.
    inputs.mOk = !inputs.mSummary.empty() && !inputs.mDocument.empty() && !inputs.mThumbnail.empty();
    return inputs;
  }();
  return sInputs;
}

void BM_OursPropertySets(benchmark::State& aState) {
  const Inputs& inputs = TheInputs();
  if (!inputs.mOk) return aState.SkipWithError("the outside test file is missing");
  for (auto _ : aState) {
    for (const std::string* bytes : {&inputs.mSummary, &inputs.mDocument}) {
      nsCOMPtr<nsIInputStream> stream;
      // NS_ASSIGNMENT_DEPEND makes the stream point into the string, so no copy is timed; the
      // string belongs to the static Inputs and outlives the stream.
      NS_NewByteInputStream(getter_AddRefs(stream), bytes->data(), int32_t(bytes->size()), NS_ASSIGNMENT_DEPEND);
      RefPtr<nsHPSFPropertySet> set = new nsHPSFPropertySet();
      benchmark::DoNotOptimize(set->Init(stream));
    }
  }
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(inputs.mSummary.size() + inputs.mDocument.size()));
}

void BM_GsfPropertySets(benchmark::State& aState) {
  const Inputs& inputs = TheInputs();
  if (!inputs.mOk) return aState.SkipWithError("the outside test file is missing");
  for (auto _ : aState) {
    for (const std::string* bytes : {&inputs.mSummary, &inputs.mDocument}) {
      GsfDocMetaData* metadata = gsf_doc_meta_data_new();
      // FALSE leaves the buffer with the caller, so libgsf does not try to free bytes that belong
      // to the static Inputs.
      GsfInput* input =
          gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes->data()), gsf_off_t(bytes->size()), FALSE);
      GError* error = gsf_doc_meta_data_read_from_msole(metadata, input);
      if (error) g_error_free(error);
      g_object_unref(input);
      g_object_unref(metadata);
    }
  }
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(inputs.mSummary.size() + inputs.mDocument.size()));
}

void BM_OursThumbnailImage(benchmark::State& aState) {
  const Inputs& inputs = TheInputs();
  if (!inputs.mOk) return aState.SkipWithError("the outside test file is missing");
  // Made once, so the loop times the decoding and the release of each image but not the decoder's
  // construction.
  RefPtr<nsWmfMetafileDecoderWin> decoder = new nsWmfMetafileDecoderWin();
  for (auto _ : aState) {
    nsCOMPtr<imgIContainer> image;
    nsresult rv = decoder->DecodeToImage(reinterpret_cast<const uint8_t*>(inputs.mThumbnail.data()),
                                         uint32_t(inputs.mThumbnail.size()), getter_AddRefs(image));
    if (NS_FAILED(rv)) return aState.SkipWithError("the thumbnail did not decode");
  }
}

// Reports the full length as written, so the encoder sees no short write.
int Sink(void*, char*, int aLength) { return aLength; }

// libwmf alone: scan and play into a 128 x 96 gd image, written to a sink that drops it.
void BM_LibwmfThumbnailImage(benchmark::State& aState) {
  const Inputs& inputs = TheInputs();
  if (!inputs.mOk) return aState.SkipWithError("the outside test file is missing");
  // wmf_mem_open takes a non-const pointer, so libwmf gets a mutable copy, made once outside the
  // loop.
  std::vector<unsigned char> bytes(inputs.mThumbnail.begin(), inputs.mThumbnail.end());
  for (auto _ : aState) {
    wmfAPI* api = nullptr;
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof(options));
    options.function = wmf_gd_function;
    if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR, &options) != wmf_E_None)
      return aState.SkipWithError("libwmf did not start");
    wmf_mem_open(api, bytes.data(), long(bytes.size()));
    wmfD_Rect bounds;
    // The scan has to come before the play, because it works out the bounds that the device's bbox
    // and wmf_play both take. The device is set up in between, before drawing starts.
    wmf_scan(api, 0, &bounds);
    wmf_gd_t* device = WMF_GD_GetData(api);
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
    device->sink.function = Sink;
    device->width = 128;
    device->height = 96;
    device->bbox = bounds;
    wmf_play(api, 0, &bounds);
    wmf_api_destroy(api);
  }
}

// A bare metafile of aRecords line records zigzagging over a 1000 x 1000 window.
std::string Lines(int64_t aRecords) {
  // Appends the low byte first: 0x020C becomes 0C 02.
  auto u16 = [](std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, uint16_t(v));
    u16(s, uint16_t(v >> 16));
  };
  std::string body;
  // A record starts with its length in 16-bit words, counting the length itself: two words of
  // length, one of function and two of arguments make 5, or 10 bytes.
  u32(body, 5), u16(body, 0x020C), u16(body, 1000), u16(body, 1000);
  for (int64_t i = 0; i < aRecords; ++i) {
    u32(body, 5), u16(body, 0x0213), u16(body, uint16_t((i * 37) % 1000)), u16(body, uint16_t((i * 91) % 1000));
  }
  u32(body, 3), u16(body, 0);
  std::string header;
  // The header holds the whole file's size in words, so the body has to be built first. For 10,000
  // records the body is 10 + 100,000 + 6 bytes, and the size is (18 + 100,016) / 2 = 50,017. The
  // later 5 is the longest record's length in words.
  u16(header, 1), u16(header, 9), u16(header, 0x300), u32(header, uint32_t((18 + body.size()) / 2)), u16(header, 0),
      u32(header, 5), u16(header, 0);
  return header + body;
}

void BM_WmfPlaybackPerRecord(benchmark::State& aState) {
  const std::string wmf = Lines(aState.range(0));
  std::vector<uint32_t> rows;
  for (auto _ : aState) {
    if (NS_FAILED(NS_WmfPlay(reinterpret_cast<const uint8_t*>(wmf.data()), uint32_t(wmf.size()), 128, 128, rows)))
      return aState.SkipWithError("playback failed");
  }
  // Seconds per record (shown with its SI prefix): flat from 10^4 to 10^6 records means playback
  // is linear in the records.
  aState.counters["s_per_record"] = benchmark::Counter(
      double(aState.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// PrintRatios looks up the first four by exact name. An Arg or UseRealTime would add a suffix to
// the run name, and the pair would drop out of the ratios without a message.
BENCHMARK(BM_OursPropertySets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GsfPropertySets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursThumbnailImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibwmfThumbnailImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WmfPlaybackPerRecord)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints each pair as a ratio after the table: below 1 is better for ours.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& run : aRuns) {
      // The time is per iteration in the benchmark's own unit, so both halves of a pair must be
      // registered with the same Unit.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) mTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(aRuns);
  }
  // A pair is printed only when both halves have a time, so a filtered or failed benchmark leaves
  // its line out. 30 against 60 microseconds prints 0.50.
  void PrintRatios() const {
    const std::pair<const char*, const char*> pairs[] = {{"BM_OursPropertySets", "BM_GsfPropertySets"},
                                                         {"BM_OursThumbnailImage", "BM_LibwmfThumbnailImage"}};
    std::printf("\nours / peer (below 1 is better for ours)\n");
    for (const auto& [ours, peer] : pairs) {
      auto a = mTimes.find(ours), b = mTimes.find(peer);
      if (a != mTimes.end() && b != mTimes.end() && b->second > 0)
        std::printf("  %-24s / %-26s %6.2f\n", ours, peer, a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> mTimes;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  QmBenchMainOptions options;
  options.reporter = &reporter;
  options.afterRuns = [&] { reporter.PrintRatios(); };
  return QmBenchMain(argc, argv, options);
}
