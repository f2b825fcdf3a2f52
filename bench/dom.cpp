// Parse and serialize of a 10 MB XML document through our DOM, against libxml2 parsing and
// dumping its own tree in the same process, over two corpora; prints the time ratio of each.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDOMCID.h"
#include "nsIDOMDocument.h"
#include "nsIDOMParser.h"
#include "nsIDOMSerializer.h"
#include "nsPlatform.h"

namespace {

// A lower bound, not an exact size: both builders append whole entries until the document reaches
// it and then add the closing tag, so each corpus ends up slightly larger. The report at the end
// prints the real size.
const size_t kCorpusBytes = 10u * 1024 * 1024;

// A catalogue-like document: namespaced and plain elements, attributes, text with entities.
const std::string& CatalogueDocument() {
  // Built by the lambda on the first call and kept for the life of the process. Later calls return
  // the same string, so both parsers read identical bytes, and the building stays out of the
  // timings because each benchmark fetches its corpus before its loop.
  static const std::string sDocument = [] {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<c:catalog xmlns:c=\"urn:bench:catalog\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    char entry[512];
    for (int i = 0; doc.size() < kCorpusBytes; ++i) {
      // The day is kept within 01 to 28, so the date stays valid as i grows. Item 30 gets id i30,
      // date 2024-01-03 and price 30.99.
      std::snprintf(entry, sizeof(entry),
                    "  <c:item id=\"i%d\" dc:date=\"2024-01-%02d\" state=\"ok\">\n"
                    "    <dc:title xml:lang=\"en\">Item %d &amp; friends</dc:title>\n"
                    "    <price currency=\"EUR\">%d.99</price>\n"
                    "    <note>Some text &lt;%d&gt; with caf\xc3\xa9 in it</note>\n"
                    "  </c:item>\n",
                    i, i % 28 + 1, i, i % 1000, i);
      doc += entry;
    }
    doc += "</c:catalog>\n";
    return doc;
  }();
  return sDocument;
}

// What a drawing program writes: the SVG 1.1 DOCTYPE with an internal subset naming the
// namespaces as entities, an XMP packet in the metadata, gradients, then many groups of long
// paths, rectangles and text, all styled through attributes.
const std::string& SVGDocument() {
  static const std::string sDocument = [] {
    // The literal is broken before "ade" on purpose: a hex escape swallows all the hex digits
    // after it, so \xa7ade would be read as one escape too large for a char. Keep such a break
    // wherever a letter from a to f or a digit follows an escaped byte.
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!-- Generator: a drawing program's SVG export -->\n"
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
        "\t<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
        "\t<!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">\n"
        "]>\n"
        "<svg version=\"1.1\" id=\"Layer_1\" xmlns=\"&ns_svg;\" xmlns:xlink=\"&ns_xlink;\" x=\"0px\" y=\"0px\"\n"
        "\t width=\"1190.55px\" height=\"841.89px\" viewBox=\"0 0 1190.55 841.89\""
        " enable-background=\"new 0 0 1190.55 841.89\" xml:space=\"preserve\">\n"
        "<metadata>\n"
        "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 5.6\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
        "    xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\"\n"
        "    xmp:CreateDate=\"2024-03-02T10:11:12+01:00\" xmp:ModifyDate=\"2024-03-04T09:08:07+01:00\"\n"
        "    xmpMM:DocumentID=\"xmp.did:6f1c2d3e-4b5a-4c6d-9e8f-0a1b2c3d4e5f\">\n"
        "   <dc:format>image/svg+xml</dc:format>\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">"
        "Plan d'\xc3\xa9tage &amp; fa\xc3\xa7" "ade</rdf:li></rdf:Alt></dc:title>\n"
        "   <dc:creator><rdf:Seq><rdf:li>Studio</rdf:li></rdf:Seq></dc:creator>\n"
        "   <xmpMM:History><rdf:Seq>\n";
    // Must hold the longest formatted piece, which is the path element with its data inserted
    // through %s. That data is at most 1,050 characters: 18 for the start, 24 segments of up to
    // 43, and the closing z. Raising the segment count needs a larger buffer, since snprintf cuts
    // off what does not fit.
    char chunk[2048];
    for (int i = 0; i < 40; ++i) {
      // Adding i to 0x1000 gives each history entry its own instance ID, from 00001000 for the
      // first to 00001027 for the fortieth. That last entry is dated the 12th at 10:39.
      std::snprintf(chunk, sizeof(chunk),
                    "    <rdf:li rdf:parseType=\"Resource\"><stEvt:action>saved</stEvt:action>"
                    "<stEvt:instanceID>xmp.iid:%08x-1111-2222-3333-444455556666</stEvt:instanceID>"
                    "<stEvt:when>2024-03-%02dT10:%02d:00+01:00</stEvt:when><stEvt:changed>/</stEvt:changed></rdf:li>\n",
                    0x1000u + unsigned(i), i % 28 + 1, i % 60);
      doc += chunk;
    }
    doc += "   </rdf:Seq></xmpMM:History>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>\n"
           "</metadata>\n"
           "<defs>\n";
    // The 60 ids, SVGID_0_ to SVGID_59_, are the ones the paths below pick with a remainder of 60,
    // so the two numbers must change together. The masks keep colours to six hex digits: for i =
    // 59 the last product is 21,760,321, more than 24 bits hold, and is written as 4C0941.
    for (int i = 0; i < 60; ++i) {
      std::snprintf(chunk, sizeof(chunk),
                    "\t<linearGradient id=\"SVGID_%d_\" gradientUnits=\"userSpaceOnUse\" x1=\"%d.5\" y1=\"%d.25\""
                    " x2=\"%d.75\" y2=\"%d.5\">\n"
                    "\t\t<stop offset=\"0\" style=\"stop-color:#%06X\"/>\n"
                    "\t\t<stop offset=\"0.5\" style=\"stop-color:#%06X;stop-opacity:0.8\"/>\n"
                    "\t\t<stop offset=\"1\" style=\"stop-color:#%06X\"/>\n"
                    "\t</linearGradient>\n",
                    i, i * 3, i * 5, i * 7 + 100, i * 2 + 50, unsigned(i * 0x10305) & 0xFFFFFFu,
                    unsigned(i * 0x31211) & 0xFFFFFFu, unsigned(i * 0x5A0B3) & 0xFFFFFFu);
      doc += chunk;
    }
    doc += "\t<radialGradient id=\"SVGID_glow_\" cx=\"595\" cy=\"420\" r=\"300\" gradientUnits=\"userSpaceOnUse\">\n"
           "\t\t<stop offset=\"0\" style=\"stop-color:#FFFFFF\"/>\n"
           "\t\t<stop offset=\"1\" style=\"stop-color:#000000;stop-opacity:0\"/>\n"
           "\t</radialGradient>\n"
           "</defs>\n";
    // Declared outside the loops and only cleared for each path, so its storage is reused.
    std::string d;
    // The size is tested once per group, so the document always stops after a complete g element.
    for (int i = 0; doc.size() < kCorpusBytes; ++i) {
      std::snprintf(chunk, sizeof(chunk), "<g id=\"group_%d\" opacity=\"0.%d\">\n", i, i % 9 + 1);
      doc += chunk;
      for (int j = 0; j < 6; ++j) {
        // A path of curves as exporters write them: absolute start, relative cubic segments.
        d.clear();
        // The start already ends in the letter c, which is why the first segment below is written
        // without one. Group 1, path 2 starts as M39.009,55.013c.
        std::snprintf(chunk, sizeof(chunk), "M%d.%03d,%d.%03dc", (i * 37 + j) % 1190, (i * 7 + j) % 1000,
                      (i * 53 + j) % 841, (i * 11 + j) % 1000);
        d += chunk;
        for (int k = 0; k < 24; ++k) {
          // Six numbers make one relative cubic curve: two control points and the end point. With
          // i = 0, j = 0 and k = 1 this writes c3.131,7.017,1.029,-5.043,11.071,13.097. The
          // remainders keep whole parts to two digits and fractions to three, which bounds the
          // length of the path.
          std::snprintf(chunk, sizeof(chunk), "%s%d.%03d,%d.%03d,%d.%03d,-%d.%03d,%d.%03d,%d.%03d",
                        k ? "c" : "", (k * 3 + i) % 40, (k * 131) % 1000, (k * 7 + j) % 30, (k * 17) % 1000,
                        (k + i) % 50, (k * 29) % 1000, (k * 5 + i) % 20, (k * 43) % 1000, (k * 11) % 60,
                        (k * 71) % 1000, (k * 13 + j) % 25, (k * 97) % 1000);
          d += chunk;
        }
        d += "z";
        // The fill wraps round the gradients, so group 59, path 3 uses SVGID_2_. Stroke widths run
        // from 0.5 to 3.5.
        std::snprintf(chunk, sizeof(chunk),
                      "\t<path fill=\"url(#SVGID_%d_)\" stroke=\"#%06X\" stroke-width=\"%d.5\""
                      " stroke-miterlimit=\"10\" d=\"%s\"/>\n",
                      (i + j) % 60, unsigned(i * 0x2F1D + j) & 0xFFFFFFu, j % 4, d.c_str());
        doc += chunk;
      }
      // Multiplying by 0x10101 repeats one byte in all three channels, so the first 256 groups get
      // greys: group 18 is filled with #121212.
      std::snprintf(chunk, sizeof(chunk),
                    "\t<rect x=\"%d.5\" y=\"%d.25\" fill=\"#%06X\" stroke=\"#000000\" stroke-width=\"0.75\""
                    " width=\"%d\" height=\"%d\"/>\n"
                    "\t<text transform=\"matrix(1 0 0 1 %d.2 %d.8)\""
                    " style=\"font-family:'Helvetica-Bold';font-size:12px;fill:#231F20\">Zone %d &amp; "
                    "acc\xc3\xa8s &lt;%d&gt;</text>\n"
                    "</g>\n",
                    i % 1100, i % 800, unsigned(i * 0x10101) & 0xFFFFFFu, i % 90 + 10, i % 60 + 5, i % 1100,
                    i % 800, i, i % 97);
      doc += chunk;
    }
    doc += "</svg>\n";
    return doc;
  }();
  return sDocument;
}

using Corpus = const std::string& (*)();

// The corpus arrives as a function rather than a string, so it is built when a benchmark first
// runs and not during static initialization. One parser and one serializer serve all iterations;
// creating them is not timed.
void BM_OurDOM_ParseAndSerialize(benchmark::State& aState, Corpus aCorpus) {
  const std::string& text = aCorpus();
  nsCOMPtr<nsIDOMParser> parser = do_CreateInstance(NS_DOMPARSER_CONTRACTID);
  nsCOMPtr<nsIDOMSerializer> serializer = do_CreateInstance(NS_XMLSERIALIZER_CONTRACTID);
  if (!parser || !serializer) {
    aState.SkipWithError("the DOM components are not registered");
    return;
  }
  for (auto _ : aState) {
    // Declared inside the loop so that this reference to the tree is dropped within the timed
    // iteration, as xmlFreeDoc does on the libxml2 side.
    nsCOMPtr<nsIDOMDocument> doc;
    parser->ParseFromBuffer(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), "text/xml",
                            getter_AddRefs(doc));
    // The result is UTF-16 text, while libxml2 dumps bytes in the document's own encoding, so the
    // ratio includes that difference in output.
    nsString out;
    serializer->SerializeToString(doc, out);
    benchmark::DoNotOptimize(out.Length());
  }
  // Throughput counts the bytes of source text, not of the serialized output; the libxml2
  // benchmark counts the same way, which keeps the two rates comparable.
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(text.size()));
}

void BM_Libxml2_ParseAndDump(benchmark::State& aState, Corpus aCorpus) {
  const std::string& text = aCorpus();
  for (auto _ : aState) {
    // Entities substituted, as our parser does: the drawing's namespaces come from entities.
    xmlDocPtr doc =
        xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOENT);
    // xmlDocDumpMemory allocates this buffer and the caller owns it, hence the xmlFree below. Both
    // releases are inside the loop and so are part of the measured time.
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &out, &size);
    benchmark::DoNotOptimize(size);
    xmlFree(out);
    xmlFreeDoc(doc);
  }
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(text.size()));
}

// Ties a corpus to the case name given to BENCHMARK_CAPTURE. The main function joins mName to the
// benchmark's name to look up its time, so a spelling that differs finds no time and no ratio is
// printed.
struct NamedCorpus {
  const char* mName;
  Corpus mText;
};
const NamedCorpus kCorpora[] = {{"catalogue", &CatalogueDocument}, {"svg", &SVGDocument}};

// Each warms up first: the first iterations of a process pay for growing its heap, which would
// fall on whichever benchmark runs first.
BENCHMARK_CAPTURE(BM_OurDOM_ParseAndSerialize, catalogue, &CatalogueDocument)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5);
BENCHMARK_CAPTURE(BM_Libxml2_ParseAndDump, catalogue, &CatalogueDocument)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(0.5);
BENCHMARK_CAPTURE(BM_OurDOM_ParseAndSerialize, svg, &SVGDocument)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK_CAPTURE(BM_Libxml2_ParseAndDump, svg, &SVGDocument)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

// Keeps each benchmark's time per iteration so that the ratio can be printed: with
// --benchmark_repetitions, the best repetition, since the machine may be shared.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records the times and then passes the runs on, so the usual console table still appears.
  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& run : aRuns) {
      // With repetitions the library also reports aggregates such as the mean and the standard
      // deviation under the same function name. A deviation is usually far below the times
      // themselves and would win as the minimum if it were let through.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // The function name is, for example, BM_Libxml2_ParseAndDump/svg. The full name also carries
      // settings such as the warm-up time and would not match the keys built in main.
      auto [it, added] = mTimes.emplace(run.run_name.function_name, 0.0);
      double time = run.GetAdjustedRealTime();
      // The flag lets the first time replace the 0.0 placeholder, which no real time could
      // undercut. Times of 52, 48 and 50 leave 52, 48 and 48 in turn.
      if (added || time < it->second) it->second = time;
    }
    ConsoleReporter::ReportRuns(aRuns);
  }
  std::map<std::string, double> mTimes;
};

}  // namespace

int main(int argc, char** argv) {
  QmBenchPlatform platform;
  if (!platform.Started()) return 1;
  // On a shared machine the load changes from second to second: by default each case runs five
  // times, ours and libxml2's in random turns, and the ratio takes the best of each. Flags given
  // on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  // Writable arrays, because argv entries are char pointers and not const. They must live until
  // Initialize has read them.
  char repetitions[] = "--benchmark_repetitions=5";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  // Inserted right after the program name and so ahead of the user's flags. A given
  // --benchmark_repetitions=1 is then parsed after the default of 5 and replaces it.
  args.insert(args.begin() + 1, {repetitions, interleaving});
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const NamedCorpus& corpus : kCorpora) {
    // Indexing the map yields 0 for a benchmark that was filtered out or failed.
    double ours = reporter.mTimes[std::string("BM_OurDOM_ParseAndSerialize/") + corpus.mName];
    double peer = reporter.mTimes[std::string("BM_Libxml2_ParseAndDump/") + corpus.mName];
    // Skips a corpus lacking either time, which also avoids dividing by zero. Both times are in
    // milliseconds, so 60 against 40 prints 1.50; below 1 means our DOM was faster.
    if (ours > 0 && peer > 0)
      std::printf("%s: dom parse+serialize of %zu bytes: %.2f x libxml2 parse+dump\n", corpus.mName,
                  corpus.mText().size(), ours / peer);
  }
  benchmark::Shutdown();
  return 0;
}
