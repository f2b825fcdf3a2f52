// Benchmark of reading XMP through the metadata-file factory (a handler made by name, opened,
// its packet as a new XMP object) against exempi's file API called directly on the same file
// (xmp_files_open_new, xmp_files_get_new_xmp), for every BlueSquare file of the outside test
// data; the ratio is the factory's and handler's overhead.
#include <benchmark/benchmark.h>
#include <exempi/xmp.h>

#include <string>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "nsIMetadataFileFactory.h"
#include "nsMetadataCID.h"
#include "nsServiceManagerUtils.h"

namespace {

const char* const kExtensions[] = {"ai", "avi", "eps", "gif", "indd", "jpg", "mov",
                                   "mp3", "pdf", "png", "psd", "tif", "wav", "webp"};

std::string FileOf(int64_t aIndex) {
  return qmtest::TestDataDir() + "/exempi/testfiles/BlueSquare." + kExtensions[aIndex];
}

void BM_FactoryXmp(benchmark::State& aState) {
  const std::string path = FileOf(aState.range(0));
  aState.SetLabel(kExtensions[aState.range(0)]);
  nsCOMPtr<nsIMetadataFileFactory> factory = do_GetService(NS_METADATAFILEFACTORY_CONTRACTID);
  for (auto _ : aState) {
    nsCOMPtr<nsIMetadataFile> handler;
    nsCOMPtr<nsIMetadataXmpMeta> xmp;
    if (!factory || NS_FAILED(factory->GetMetadataFile(nsDependentCString(path.c_str()), getter_AddRefs(handler))) ||
        NS_FAILED(handler->Open(nsDependentCString(path.c_str()), kMetadataOpenRead)) ||
        NS_FAILED(handler->GetXmp(getter_AddRefs(xmp))) || !xmp)
      aState.SkipWithError("no XMP through the factory");
  }
}
BENCHMARK(BM_FactoryXmp)->DenseRange(0, 13)->Unit(benchmark::kMicrosecond);

void BM_Peer_ExempiGetNewXmp(benchmark::State& aState) {
  const std::string path = FileOf(aState.range(0));
  aState.SetLabel(kExtensions[aState.range(0)]);
  for (auto _ : aState) {
    XmpFilePtr file = xmp_files_open_new(path.c_str(), XMP_OPEN_READ);
    XmpPtr xmp = file ? xmp_files_get_new_xmp(file) : nullptr;
    if (!xmp) aState.SkipWithError("no XMP through exempi");
    if (xmp) xmp_free(xmp);
    if (file) {
      xmp_files_close(file, XMP_CLOSE_NOOPTION);
      xmp_files_free(file);
    }
  }
}
BENCHMARK(BM_Peer_ExempiGetNewXmp)->DenseRange(0, 13)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QmBenchMainOptions options;
  options.beforeRuns = [] {
    if (!qmtest::TestDataDir().empty()) return true;
    std::fprintf(stderr, "the outside test data is missing (QM_TESTDATA_DIR)\n");
    return false;
  };
  return QmBenchMain(argc, argv, options);
}
