// OPC packages on generated decks, each against its peer in the same process:
//   - open for reading and writing, list the parts, save one slide, close, against libzip doing
//     the same to the zip (open, stat every entry, replace one, close);
//   - reading at 2,000, 10,000 and 50,000 entries against libzip's listing (the ratio should
//     stay flat), and saving every slide then closing (the time should grow linearly);
//   - reading and writing a relationships part of 10,000 relationships against libxml2 parsing
//     the same bytes.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "QmBenchPlatform.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsIOPCPackage.h"
#include "nsIOPCPackagePart.h"
#include "nsIOPCPackageRelationship.h"
#include "nsISimpleEnumerator.h"
#include "nsQOZCID.h"

namespace {

const std::string kTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
const std::string kRels = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kSlideType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
const std::string kLayoutType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";

// Makes the same text for the same index. The deck numbers its slides from 1, so Slide(0), which
// the benchmarks save, differs from the slides already stored.
std::string Slide(int aIndex) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                     "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>";
  for (int shape = 0; shape < 6; ++shape) {
    text += "<p:sp><p:txBody><a:p><a:r><a:t>Slide " + std::to_string(aIndex) + " shape " + std::to_string(shape) +
            " text of the deck</a:t></a:r></a:p></p:txBody></p:sp>";
  }
  return text + "</p:spTree></p:cSld></p:sld>";
}

// Writes aCount relationships with the ids rId1 to rId<aCount>. Type and target go in unescaped,
// so callers must pass text that is valid inside an XML attribute.
std::string RelationshipsPart(int aCount, const std::string& aType, const std::string& aTarget) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" + kRels +
                     "\">";
  for (int i = 1; i <= aCount; ++i) {
    // An empty aTarget means one numbered slide per relationship, so the third points to
    // slides/slide3.xml; otherwise they all share aTarget.
    std::string target = aTarget.empty() ? "slides/slide" + std::to_string(i) + ".xml" : aTarget;
    text += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + aType + "\" Target=\"" + target + "\"/>";
  }
  return text + "</Relationships>";
}

// A deck of about aEntries entries (one slide and its relationships part per two), made once per
// size with libzip and kept in /tmp between runs.
std::string EnsureDeck(int aEntries) {
  // An existing file is taken as it is, without a look inside. A change to the generated content
  // therefore needs a new name here, or old decks in /tmp go on being measured.
  std::string path = "/tmp/qm-bench-opc-v1-" + std::to_string(aEntries) + ".pptx";
  if (std::filesystem::exists(path)) return path;
  // Four entries are fixed: the content types, the root relationships, the presentation and its
  // relationships. So 2,000 entries give 998 slides, 10,000 give 4,998 and 20,004 give 10,000; an
  // odd size comes out one entry short.
  int slides = (aEntries - 4) / 2;
  std::vector<std::pair<std::string, std::string>> entries;
  // Types are given by extension only, so the part stays the same size however many slides the
  // deck has.
  entries.push_back({"[Content_Types].xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"" + kTypes +
                         "\"><Default Extension=\"rels\" "
                         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
                         "Extension=\"xml\" ContentType=\"application/xml\"/></Types>"});
  entries.push_back({"_rels/.rels", RelationshipsPart(1,
                                                      "http://schemas.openxmlformats.org/officeDocument/2006/"
                                                      "relationships/officeDocument",
                                                      "ppt/presentation.xml")});
  entries.push_back({"ppt/presentation.xml", "<p:presentation xmlns:p=\"urn:p\"/>"});
  entries.push_back({"ppt/_rels/presentation.xml.rels", RelationshipsPart(slides, kSlideType, "")});
  for (int i = 1; i <= slides; ++i) {
    entries.push_back({"ppt/slides/slide" + std::to_string(i) + ".xml", Slide(i)});
    // The layout is only a target: it has no entry of its own, which keeps the count at two
    // entries per slide.
    entries.push_back({"ppt/slides/_rels/slide" + std::to_string(i) + ".xml.rels",
                       RelationshipsPart(1, kLayoutType, "../slideLayouts/slideLayout1.xml")});
  }
  // The deck is written under a temporary name and renamed when complete. An interrupted run thus
  // leaves no half-written file at the path that the check above would accept.
  std::string temp = path + ".part";
  int error = 0;
  // ZIP_TRUNCATE discards the contents of a .part file that an interrupted run left behind.
  zip_t* zip = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) {
    std::fprintf(stderr, "cannot write %s\n", temp.c_str());
    std::exit(1);
  }
  for (const auto& [name, data] : entries) {
    // With a last argument of 0 libzip neither copies nor frees the data, and it reads it only in
    // zip_close. The entries vector must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
  }
  // Compression and writing happen here, so errors such as a full disk show up at this call and
  // not while entries are added.
  if (zip_close(zip) != 0) {
    std::fprintf(stderr, "cannot write %s\n", temp.c_str());
    std::exit(1);
  }
  std::filesystem::rename(temp, path);
  return path;
}

nsCOMPtr<nsIFile> File(const std::string& aPath) {
  nsCOMPtr<nsIFile> file;
  NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), false, getter_AddRefs(file));
  return file;
}

// The benchmarks pass 1 as aFlags where they only read and 3 where they save. On failure the run
// is marked as failed and null is returned; SkipWithError does not leave the benchmark, so callers
// must stop on null themselves.
nsCOMPtr<nsIOPCPackage> Open(benchmark::State& aState, const std::string& aPath, uint16_t aFlags) {
  nsCOMPtr<nsIOPCPackage> package = do_CreateInstance(NS_OPCPACKAGE_CONTRACTID);
  if (!package || NS_FAILED(package->Open(File(aPath), aFlags))) {
    aState.SkipWithError("the package does not open");
    return nullptr;
  }
  return package;
}

// Fetches each part instead of only asking for the enumerator, so that the cost of handing the
// parts out is measured too. A failing HasMoreElements ends the count like a normal end.
size_t CountParts(nsIOPCPackage* aPackage) {
  nsCOMPtr<nsISimpleEnumerator> parts;
  aPackage->GetParts(getter_AddRefs(parts));
  size_t count = 0;
  bool more = false;
  while (NS_SUCCEEDED(parts->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    parts->GetNext(getter_AddRefs(item));
    ++count;
  }
  return count;
}

// A fresh copy per iteration, made outside the timing.
std::string FreshCopy(benchmark::State& aState, const std::string& aSource) {
  // Must be called from inside the timing loop: it expects a running timer and leaves it running.
  aState.PauseTiming();
  std::string copy = aSource + ".bench";
  // The name is the same each time, so from the second iteration on the copy replaces the file
  // that the previous one modified; without overwrite_existing that would throw.
  std::filesystem::copy_file(aSource, copy, std::filesystem::copy_options::overwrite_existing);
  aState.ResumeTiming();
  return copy;
}

void BM_PackageOpenSaveOneClose(benchmark::State& aState) {
  // Made before the loop, so generating a deck on the first run does not count.
  std::string deck = EnsureDeck(10000);
  std::string slide = Slide(0);
  for (auto _ : aState) {
    std::string copy = FreshCopy(aState, deck);
    nsCOMPtr<nsIOPCPackage> package = Open(aState, copy, 3);
    if (!package) break;
    benchmark::DoNotOptimize(CountParts(package));
    nsCOMPtr<nsIOPCPackagePart> part;
    package->GetPart(NS_LITERAL_CSTRING("/ppt/slides/slide1.xml"), getter_AddRefs(part));
    // The order matters: Close runs only if the part was found and Save succeeded. Both are inside
    // the timing.
    if (!part || NS_FAILED(part->Save(nsDependentCString(slide.c_str()))) || NS_FAILED(package->Close())) {
      aState.SkipWithError("saving failed");
      break;
    }
  }
}

void BM_LibzipOpenReplaceOneClose(benchmark::State& aState) {
  std::string deck = EnsureDeck(10000);
  std::string slide = Slide(0);
  for (auto _ : aState) {
    std::string copy = FreshCopy(aState, deck);
    int error = 0;
    zip_t* zip = zip_open(copy.c_str(), 0, &error);
    zip_int64_t count = zip_get_num_entries(zip, 0);
    zip_stat_t st;
    // The counterpart of CountParts: libzip has to look at each entry as well.
    for (zip_int64_t i = 0; i < count; ++i) zip_stat_index(zip, zip_uint64_t(i), 0, &st);
    // Zip entry names have no leading slash, unlike the part names given to GetPart.
    zip_int64_t index = zip_name_locate(zip, "ppt/slides/slide1.xml", 0);
    zip_source_t* source = zip_source_buffer(zip, slide.data(), slide.size(), 0);
    // Only registers the replacement. The archive is rewritten in zip_close, so slide must outlive
    // that call, and the close belongs in the timing.
    zip_file_replace(zip, zip_uint64_t(index), source, 0);
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
    if (zip_close(zip) != 0) {
      aState.SkipWithError("libzip failed");
      break;
    }
  }
}

void BM_PackageRead(benchmark::State& aState) {
  std::string deck = EnsureDeck(int(aState.range(0)));
  for (auto _ : aState) {
    // Nothing is saved, so the iterations can share the deck itself without a copy. The package is
    // released at the end of each iteration, inside the timing.
    nsCOMPtr<nsIOPCPackage> package = Open(aState, deck, 1);
    if (!package) break;
    benchmark::DoNotOptimize(CountParts(package));
  }
}

void BM_LibzipList(benchmark::State& aState) {
  std::string deck = EnsureDeck(int(aState.range(0)));
  for (auto _ : aState) {
    int error = 0;
    zip_t* zip = zip_open(deck.c_str(), ZIP_RDONLY, &error);
    zip_int64_t count = zip_get_num_entries(zip, 0);
    zip_stat_t st;
    for (zip_int64_t i = 0; i < count; ++i) zip_stat_index(zip, zip_uint64_t(i), 0, &st);
    benchmark::DoNotOptimize(count);
    // Frees the archive without writing anything, which suits a listing that changed nothing.
    zip_discard(zip);
  }
}

void BM_PackageSaveEverySlideClose(benchmark::State& aState) {
  std::string deck = EnsureDeck(int(aState.range(0)));
  // Must stay the same formula as in EnsureDeck, or the names below no longer match the slides in
  // the deck.
  int slides = (int(aState.range(0)) - 4) / 2;
  std::vector<std::string> names;
  for (int i = 1; i <= slides; ++i) names.push_back("/ppt/slides/slide" + std::to_string(i) + ".xml");
  std::string slide = Slide(0);
  for (auto _ : aState) {
    std::string copy = FreshCopy(aState, deck);
    nsCOMPtr<nsIOPCPackage> package = Open(aState, copy, 3);
    if (!package) break;
    for (const std::string& name : names) {
      nsCOMPtr<nsIOPCPackagePart> part;
      package->GetPart(nsDependentCString(name.c_str()), getter_AddRefs(part));
      if (part) part->Save(nsDependentCString(slide.c_str()));
    }
    // Inside the timing, so the figure covers the saves and the close together.
    if (NS_FAILED(package->Close())) {
      aState.SkipWithError("closing failed");
      break;
    }
  }
  aState.SetItemsProcessed(int64_t(aState.iterations()) * slides);
}

// The presentation's relationships part of the 20,004-entry deck holds 10,000 relationships.
void BM_RelationshipsInitByPart(benchmark::State& aState) {
  std::string deck = EnsureDeck(20004);
  nsCOMPtr<nsIOPCPackage> package = Open(aState, deck, 1);
  if (!package) return;
  for (auto _ : aState) {
    // A part made anew reads its relationships part on first use.
    nsCOMPtr<nsIOPCPackagePart> part = do_CreateInstance(NS_OPCPACKAGEPART_CONTRACTID);
    part->Init(package, NS_LITERAL_CSTRING("/ppt/presentation.xml"), NS_LITERAL_CSTRING("application/xml"));
    bool has = false;
    // Asking is what triggers the read. An answer of false counts as an error, because the row
    // would then time something other than 10,000 relationships.
    if (NS_FAILED(part->HasRelationships(&has)) || !has) {
      aState.SkipWithError("no relationships");
      break;
    }
  }
}

void BM_RelationshipsSave(benchmark::State& aState) {
  std::string deck = EnsureDeck(20004);
  // A suffix of its own, so that saving touches neither the shared deck nor the .bench copies.
  std::string copy = deck + ".rels-bench";
  std::filesystem::copy_file(deck, copy, std::filesystem::copy_options::overwrite_existing);
  nsCOMPtr<nsIOPCPackage> package = Open(aState, copy, 3);
  if (!package) return;
  nsCOMPtr<nsIOPCPackagePart> presentation;
  package->GetPart(NS_LITERAL_CSTRING("/ppt/presentation.xml"), getter_AddRefs(presentation));
  for (auto _ : aState) {
    // Saves the same unchanged relationships again and again on one open package; opening and
    // closing it stay outside the loop.
    if (NS_FAILED(presentation->SaveRelationships())) {
      aState.SkipWithError("saving failed");
      break;
    }
  }
  package = nullptr;
  std::filesystem::remove(copy);
}

void BM_Libxml2ReadRelationships(benchmark::State& aState) {
  // The same call with the same arguments as for the presentation in the 20,004-entry deck, so the
  // bytes are equal. Here they are already in memory, with no zip to read from.
  std::string text = RelationshipsPart(10000, kSlideType, "");
  for (auto _ : aState) {
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "rels.xml", nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    // Freeing the tree is part of the measured time.
    xmlFreeDoc(doc);
  }
}

// UseRealTime appends /real_time to a row's name, and an Arg adds its value before that, as in
// BM_PackageRead/2000/real_time. PrintRatios looks rows up by these exact names, so a change here
// must be repeated there.
BENCHMARK(BM_PackageOpenSaveOneClose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibzipOpenReplaceOneClose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackageRead)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibzipList)->Arg(2000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackageSaveEverySlideClose)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RelationshipsInitByPart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RelationshipsSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libxml2ReadRelationships)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time so that ours and the peer can be set side by side at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& run : aRuns) {
      // Keeps single measurements and leaves out aggregates such as mean or deviation. With
      // repetitions under one name the last one wins. The values are milliseconds only because the
      // benchmarks above are registered with that unit.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) mMs[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(aRuns);
  }
  void PrintRatios() const {
    std::printf("\nours / peer (below 1 is better for ours)\n");
    Ratio("flags 3, GetParts, one Save, Close / libzip", "BM_PackageOpenSaveOneClose/real_time",
          "BM_LibzipOpenReplaceOneClose/real_time");
    for (const char* size : {"2000", "10000", "50000"}) {
      Ratio(std::string("Read of ") + size + " entries / libzip listing",
            std::string("BM_PackageRead/") + size + "/real_time", std::string("BM_LibzipList/") + size + "/real_time");
    }
    // This compares our own two sizes, not a peer. 4,998 slides against 998 is a factor of about
    // 5.01, so linear growth prints close to 5.
    Ratio("Save every slide + Close, 10,000 entries / 2,000 entries (5 is linear)",
          "BM_PackageSaveEverySlideClose/10000/real_time", "BM_PackageSaveEverySlideClose/2000/real_time");
    Ratio("InitByPart of 10,000 relationships / xmlReadMemory", "BM_RelationshipsInitByPart/real_time",
          "BM_Libxml2ReadRelationships/real_time");
    // The peer only parses, so this sets a save against a read: a yardstick for the size of the
    // part, not a like-for-like comparison.
    Ratio("SaveRelationships of 10,000 relationships / xmlReadMemory", "BM_RelationshipsSave/real_time",
          "BM_Libxml2ReadRelationships/real_time");
  }

 private:
  void Ratio(const std::string& aLabel, const std::string& aOurs, const std::string& aPeer) const {
    auto ours = mMs.find(aOurs), peer = mMs.find(aPeer);
    // A row that was filtered out or failed has no time, and its ratio is left out without a
    // message. The last test prevents a division by zero.
    if (ours == mMs.end() || peer == mMs.end() || peer->second <= 0) return;
    // With 12 ms for ours and 8 ms for the peer this prints 1.50, followed by both times.
    std::printf("  %-72s %8.2f  (%.2f ms / %.2f ms)\n", aLabel.c_str(), ours->second / peer->second, ours->second,
                peer->second);
  }
  std::map<std::string, double> mMs;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  QmBenchMainOptions options;
  options.componentsDir = QM_COMPONENTS_DIR;
  // The options hold a pointer and the lambda below a reference to the local reporter, which
  // therefore has to live until QmBenchMain returns.
  options.reporter = &reporter;
  options.afterRuns = [&] { reporter.PrintRatios(); };
  return QmBenchMain(argc, argv, options);
}
