// Benchmarks of the presentation back end on a generated 5,000-slide deck: every entry read
// through "pptx://" channels, an Open until its report, and 200 MB through the listener path;
// each beside libzip and libxml2 (or a plain read into memory) doing the same work in the same
// process, so the figures read as the back end's overhead.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIChannel.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsIPptxBackend.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsNetUtil.h"
#include "nsPptxBackend.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

constexpr int kSlides = 5000;
constexpr size_t kBigEntry = 200u << 20;
constexpr nsCID kBackendCID = NS_PPTXBACKEND_CID;

std::string Str(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }
nsCString C(const std::string& aText) { return nsCString(aText.data(), uint32_t(aText.size())); }

// Writes a deck with libzip: aSlides slides of about 1 KiB, and one stored media entry of
// aMediaBytes when it is not 0.
void WriteDeck(const std::string& aPath, int aSlides, size_t aMediaBytes) {
  int error = 0;
  zip_t* z = zip_open(aPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  std::vector<std::unique_ptr<std::string>> keep;
  auto add = [&](const std::string& aName, std::string aData, bool aStore = false) {
    keep.push_back(std::make_unique<std::string>(std::move(aData)));
    zip_source_t* source = zip_source_buffer(z, keep.back()->data(), keep.back()->size(), 0);
    zip_int64_t index = zip_file_add(z, aName.c_str(), source, ZIP_FL_OVERWRITE);
    if (aStore) zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
  };
  std::string types =
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"bin\" ContentType=\"video/mp4\"/>"
      "<Override PartName=\"/ppt/presentation.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>";
  std::string ids, rels;
  std::string slide(1024, ' ');
  for (int i = 1; i <= aSlides; ++i) {
    std::string n = std::to_string(i);
    types += "<Override PartName=\"/ppt/slides/slide" + n +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
    ids += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\" Target=\"slides/slide" +
            n + ".xml\"/>";
    add("ppt/slides/slide" + n + ".xml", "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">" +
                                             slide + n + "</p:sld>");
  }
  add("[Content_Types].xml", types + "</Types>");
  add("_rels/.rels",
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"ppt/presentation.xml\"/></Relationships>");
  add("ppt/presentation.xml",
      "<?xml version=\"1.0\"?><p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><p:sldIdLst>" +
          ids + "</p:sldIdLst><p:sldSz cx=\"12192000\" cy=\"6858000\"/></p:presentation>");
  add("ppt/_rels/presentation.xml.rels",
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
          rels + "</Relationships>");
  if (aMediaBytes) {
    std::string media(aMediaBytes, '\0');
    for (size_t i = 0; i < media.size(); ++i) media[i] = char((i * 2654435761u) >> 13);
    add("ppt/media/big.bin", std::move(media), true);
  }
  zip_close(z);
}

struct Decks {
  qmtest::TempDir dir;
  std::string slides = dir.path() + "/slides.pptx";
  std::string big = dir.path() + "/big.pptx";
  std::vector<std::string> entries;
  Decks() {
    WriteDeck(slides, kSlides, 0);
    WriteDeck(big, 1, kBigEntry);
    int error = 0;
    zip_t* z = zip_open(slides.c_str(), ZIP_RDONLY, &error);
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) entries.push_back(zip_get_name(z, zip_uint64_t(i), 0));
    zip_discard(z);
  }
};
std::unique_ptr<Decks> gDecks;

std::string FileSpec(const std::string& aPath) {
  nsCOMPtr<nsIFile> file;
  nsCOMPtr<nsIURI> uri;
  NS_NewNativeLocalFile(C(aPath), false, getter_AddRefs(file));
  NS_NewFileURI(getter_AddRefs(uri), file);
  nsCString spec;
  uri->GetSpec(spec);
  return Str(spec);
}

class Observer final : public nsIRequestObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    mStatus = aStatus;
    mDone = true;
    return NS_OK;
  }
  bool mDone = false;
  nsresult mStatus = NS_OK;

 private:
  ~Observer() = default;
};
NS_IMPL_ISUPPORTS(Observer, nsIRequestObserver)

class Counter final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint64_t, uint32_t aCount) override {
    std::string chunk(aCount, '\0');
    uint32_t read = 0;
    nsresult rv = aStream->Read(chunk.data(), aCount, &read);
    *mBytes += read;
    return rv;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult) override {
    ++*mStopped;
    return NS_OK;
  }
  uint64_t* mBytes;
  int* mStopped;
  Counter(uint64_t* aBytes, int* aStopped) : mBytes(aBytes), mStopped(aStopped) {}

 private:
  ~Counter() = default;
};
NS_IMPL_ISUPPORTS(Counter, nsIStreamListener, nsIRequestObserver)

// Opens a deck and spins the main loop until its report (told on the main thread).
std::string OpenDeck(nsIPptxBackend* aBackend, const std::string& aPath, uint32_t aFlags = 0) {
  RefPtr<Observer> observer = new Observer();
  nsCOMPtr<nsIStreamListener> listener;
  nsCString key;
  aBackend->Open(C(FileSpec(aPath)), nsCString(), nsCString(), aFlags, getter_AddRefs(listener), observer, key);
  if (listener) {
    nsCOMPtr<nsIURI> uri;
    nsCOMPtr<nsIChannel> channel;
    NS_NewURI(getter_AddRefs(uri), C(FileSpec(aPath)));
    NS_NewChannel(getter_AddRefs(channel), uri);
    channel->AsyncOpen(listener, nullptr);
  }
  NS_SpinEventLoopUntil([&] { return observer->mDone; });
  return Str(key);
}

void BM_Channels_ReadEveryEntry(benchmark::State& aState) {
  nsCOMPtr<nsIPptxBackend> backend = do_GetService(kBackendCID);
  std::string key = OpenDeck(backend, gDecks->slides);
  uint64_t bytes = 0;
  for (auto _ : aState) {
    int stopped = 0;
    int started = 0;
    for (const std::string& entry : gDecks->entries) {
      nsCOMPtr<nsIURI> uri;
      nsCOMPtr<nsIChannel> channel;
      if (NS_FAILED(backend->NewURI(C("pptx://" + key + "/" + entry), nullptr, nullptr, getter_AddRefs(uri))) ||
          NS_FAILED(backend->NewChannel(uri, getter_AddRefs(channel)))) {
        continue;
      }
      if (NS_SUCCEEDED(channel->AsyncOpen(new Counter(&bytes, &stopped), nullptr))) ++started;
    }
    NS_SpinEventLoopUntil([&] { return stopped == started; });
  }
  backend->Close(C(key));
  aState.SetItemsProcessed(aState.iterations() * int64_t(gDecks->entries.size()));
  aState.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_Channels_ReadEveryEntry)->Unit(benchmark::kMillisecond);

void BM_Peer_LibzipReadEveryEntry(benchmark::State& aState) {
  int error = 0;
  zip_t* z = zip_open(gDecks->slides.c_str(), ZIP_RDONLY, &error);
  uint64_t bytes = 0;
  std::string buffer(64 * 1024, '\0');
  for (auto _ : aState) {
    for (const std::string& entry : gDecks->entries) {
      zip_file_t* file = zip_fopen(z, entry.c_str(), 0);
      zip_int64_t n;
      while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) bytes += uint64_t(n);
      zip_fclose(file);
    }
  }
  zip_discard(z);
  aState.SetItemsProcessed(aState.iterations() * int64_t(gDecks->entries.size()));
  aState.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_Peer_LibzipReadEveryEntry)->Unit(benchmark::kMillisecond);

void BM_Open_UntilLoad(benchmark::State& aState) {
  nsCOMPtr<nsIPptxBackend> backend = do_GetService(kBackendCID);
  for (auto _ : aState) backend->Close(C(OpenDeck(backend, gDecks->slides)));
}
BENCHMARK(BM_Open_UntilLoad)->Unit(benchmark::kMillisecond);

void BM_Peer_LibzipOpenAndParse(benchmark::State& aState) {
  for (auto _ : aState) {
    int error = 0;
    zip_t* z = zip_open(gDecks->slides.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    for (const char* name : {"ppt/presentation.xml", "ppt/_rels/presentation.xml.rels"}) {
      zip_stat_t st;
      zip_stat(z, name, 0, &st);
      std::string data(st.size, '\0');
      zip_file_t* file = zip_fopen(z, name, 0);
      zip_fread(file, data.data(), st.size);
      zip_fclose(file);
      xmlDoc* doc = xmlReadMemory(data.data(), int(data.size()), name, nullptr, XML_PARSE_NONET);
      benchmark::DoNotOptimize(doc);
      xmlFreeDoc(doc);
    }
    zip_discard(z);
  }
}
BENCHMARK(BM_Peer_LibzipOpenAndParse)->Unit(benchmark::kMillisecond);

void BM_Listener_200MB(benchmark::State& aState) {
  nsCOMPtr<nsIPptxBackend> backend = do_GetService(kBackendCID);
  for (auto _ : aState) backend->Close(C(OpenDeck(backend, gDecks->big, nsIPptxBackend::OPEN_THROUGH_LISTENER)));
  aState.SetBytesProcessed(aState.iterations() * int64_t(kBigEntry));
}
BENCHMARK(BM_Listener_200MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Peer_ReadFileIntoMemory(benchmark::State& aState) {
  for (auto _ : aState) {
    std::ifstream in(gDecks->big, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(data.data());
  }
  aState.SetBytesProcessed(aState.iterations() * int64_t(kBigEntry));
}
BENCHMARK(BM_Peer_ReadFileIntoMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QmBenchMainOptions options;
  options.beforeRuns = [] {
    nsCOMPtr<nsIThread> main;
    NS_GetMainThread(getter_AddRefs(main));
    NS_PptxBackendTestSetNotifyTarget(main);
    gDecks = std::make_unique<Decks>();
    return true;
  };
  options.afterRuns = [] {
    gDecks.reset();
    NS_PptxBackendTestReset();
  };
  return QmBenchMain(argc, argv, options);
}
