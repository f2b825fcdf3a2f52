// Benchmarks of editions: opening large SVG and HTML media (the main thread's share is the text
// read and re-encoded there) against libxml2 parsing and dumping the same bytes in-process;
// AddBlob and GetBlob from script memory against memcpy; an XMP-only commit of a large PNG
// against exempi's own update of a copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <exempi/xmp.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <zlib.h>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "jsapi.h"
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOService.h"
#include "nsIQuillmarkFilesEdition.h"
#include "nsIQuillmarkFilesEditionManager.h"
#include "nsIQuillmarkService.h"
#include "nsIResProtocolHandler.h"
#include "nsIURI.h"
#include "nsJSTestContext.h"
#include "nsNetCID.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

namespace fs = std::filesystem;

std::string sWorkspace;  // the workspace folder on disk
// Set in main once the service exists and cleared there before the platform shuts down. Left set,
// this static pointer would release the manager at process exit, after the shutdown.
nsCOMPtr<nsIQuillmarkFilesEditionManager> sManager;
// Not owned: points to a context on main's stack and is valid only while the benchmarks run.
nsJSTestContext* sJs = nullptr;

// Serves both callback interfaces: opening an edition delivers a status and the edition, other
// operations a status alone. An instance is good for one request, since mDone is never set back to
// false.
class Answer final : public nsIQuillmarkFilesEditionManagerCB, public nsIQuillmarkFilesEditionCB {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus, nsIQuillmarkFilesEdition* aEdition) override {
    mStatus = aStatus;
    mEdition = aEdition;
    mDone = true;
    return NS_OK;
  }
  NS_IMETHOD OnComplete(nsresult aStatus) override {
    mStatus = aStatus;
    mDone = true;
    return NS_OK;
  }
  // Runs this thread's event loop until the answer arrives, and returns at once if it came before
  // the call. Without an answer it would never return, so Open and End wait only if the request
  // itself was accepted.
  nsresult Wait() {
    NS_SpinEventLoopUntil([this] { return mDone; });
    return mStatus;
  }
  bool mDone = false;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIQuillmarkFilesEdition> mEdition;

 private:
  // Private, so that an instance is destroyed through its reference count and cannot be put on the
  // stack.
  ~Answer() = default;
};
NS_IMPL_ISUPPORTS(Answer, nsIQuillmarkFilesEditionManagerCB, nsIQuillmarkFilesEditionCB)

nsCOMPtr<nsIQuillmarkFilesEdition> Open(const std::string& aName) {
  // This reference keeps the answer alive through the event loop, so its fields can still be read
  // after the callback has run.
  RefPtr<Answer> answer = new Answer();
  // The middle part is the name under which main opens the workspace; the two must match.
  std::string path = "/workspaces/bench/" + aName;
  // The order matters: a refused request short-circuits the test and Wait is not entered. Both
  // kinds of failure come back as a null edition.
  if (NS_FAILED(sManager->Open(NS_ConvertUTF8toUTF16(path.c_str()), EmptyString(), answer)) ||
      NS_FAILED(answer->Wait())) {
    return nullptr;
  }
  return answer->mEdition;
}

// Commits or rolls back and waits for the outcome. A refusal of the request is returned directly;
// otherwise the result is the status given to the callback.
nsresult End(nsIQuillmarkFilesEdition* aEdition, bool aCommit) {
  RefPtr<Answer> answer = new Answer();
  nsresult rv = aCommit ? aEdition->Commit(answer) : aEdition->Rollback(answer);
  return NS_SUCCEEDED(rv) ? answer->Wait() : rv;
}

std::string MakeText(bool aHtml, size_t aBytes) {
  std::string text = aHtml ? "<html><head><title>b</title></head><body>\n" : "<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
  // One line is repeated until the text reaches aBytes, and the closing tags follow, so the result
  // is slightly longer than asked for.
  const std::string line = aHtml ? "<p class=\"x\">Some paragraph text &amp; more of it.</p>\n"
                                 : "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" fill=\"#123456\"/>\n";
  while (text.size() < aBytes) text += line;
  text += aHtml ? "</body></html>\n" : "</svg>\n";
  return text;
}

// Used both by main when writing the files and by the benchmarks when opening them: true and 10
// give open10.html. A new size in an Arg list therefore also needs adding to the list in main.
std::string MediaName(bool aHtml, int64_t aMegabytes) {
  return "open" + std::to_string(aMegabytes) + (aHtml ? ".html" : ".svg");
}

// One iteration is an opening and a rollback, both timed. Rolling back closes the edition without
// committing it before the next iteration opens the same file.
void BM_OpenEdition(benchmark::State& aState, bool aHtml) {
  const std::string name = MediaName(aHtml, aState.range(0));
  for (auto _ : aState) {
    nsCOMPtr<nsIQuillmarkFilesEdition> edition = Open(name);
    if (!edition) {
      aState.SkipWithError("the opening failed");
      break;
    }
    End(edition, false);
  }
  // Multiplication binds tighter than the shift: 3 iterations of 10 MB give 30 << 20, or
  // 31,457,280 bytes. This uses the nominal size, not the slightly larger file.
  aState.SetBytesProcessed(int64_t(aState.iterations()) * aState.range(0) << 20);
}
void BM_OpenEdition_Svg(benchmark::State& aState) { BM_OpenEdition(aState, false); }
void BM_OpenEdition_Html(benchmark::State& aState) { BM_OpenEdition(aState, true); }
// Wall-clock time drives the iteration count and the rate, because an opening may spend time
// waiting in the event loop that the CPU time of this thread does not show. That CPU time is still
// printed beside it.
BENCHMARK(BM_OpenEdition_Svg)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenEdition_Html)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Libxml2ParseAndDump(benchmark::State& aState, bool aHtml) {
  // The file is read once before the loop, so disk access is not part of the libxml2 figure.
  std::ifstream in(sWorkspace + "/" + MediaName(aHtml, aState.range(0)), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : aState) {
    // Both parsers produce the same kind of tree, so one dump call serves both, and HTML is
    // written out as XML. The encoding is passed explicitly, and the NONET options forbid fetching
    // anything over the network.
    xmlDocPtr doc = aHtml ? htmlReadMemory(text.data(), int(text.size()), nullptr, "UTF-8", HTML_PARSE_NONET)
                          : xmlReadMemory(text.data(), int(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &out, &size);
    benchmark::DoNotOptimize(size);
    xmlFree(out);
    xmlFreeDoc(doc);
  }
  aState.SetBytesProcessed(int64_t(aState.iterations()) * aState.range(0) << 20);
}
void BM_Libxml2_Svg(benchmark::State& aState) { BM_Libxml2ParseAndDump(aState, false); }
void BM_Libxml2_Html(benchmark::State& aState) { BM_Libxml2ParseAndDump(aState, true); }
BENCHMARK(BM_Libxml2_Svg)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libxml2_Html)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// Notes only that the answer came and with what status; the delivered value is ignored, since the
// benchmark measures how long it takes to arrive. Like Answer, it serves a single request.
class BufferAnswer final : public nsIQuillmarkFilesEditionArrayBufferCB {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus, JS::Handle<JS::Value>) override {
    mStatus = aStatus;
    mDone = true;
    return NS_OK;
  }
  bool mDone = false;
  nsresult mStatus = NS_OK;

 private:
  ~BufferAnswer() = default;
};
NS_IMPL_ISUPPORTS(BufferAnswer, nsIQuillmarkFilesEditionArrayBufferCB)

// AddBlob of one payload; the main thread's share is the CPU time of this thread.
void BM_AddBlob(benchmark::State& aState) {
  const size_t size = size_t(aState.range(0));
  // One edition serves all iterations, so opening it is not timed.
  nsCOMPtr<nsIQuillmarkFilesEdition> edition = Open("blobs.wgt");
  if (!edition) {
    aState.SkipWithError("no edition of the widget");
    return;
  }
  JSContext* cx = *sJs;
  // Rooted because the garbage collector may run during the loop, and the same buffer is passed in
  // each iteration. The largest size, 64 << 20 or 67,108,864 bytes, fits the 32-bit length.
  JS::Rooted<JS::Value> buffer(cx, JS::ObjectValue(*JS_NewArrayBuffer(cx, uint32_t(size))));
  for (auto _ : aState) {
    RefPtr<Answer> added = new Answer();
    // Drops the blob of the previous iteration, so blobs do not pile up under the reused name. The
    // removal is part of the timed work.
    edition->RemoveAllBlobs();
    edition->AddBlob(NS_LITERAL_STRING("b"), buffer, added, cx);
    added->Wait();
    benchmark::DoNotOptimize(added->mStatus);
  }
  End(edition, false);
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(size));
}
// Gives five sizes: 256 KB, 1 MB, 4 MB, 16 MB and 64 MB. The GetBlob and memcpy benchmarks use the
// same range, so their rows can be compared size by size.
BENCHMARK(BM_AddBlob)->RangeMultiplier(4)->Range(256 << 10, 64 << 20)->Unit(benchmark::kMicrosecond);

void BM_GetBlob(benchmark::State& aState) {
  const size_t size = size_t(aState.range(0));
  nsCOMPtr<nsIQuillmarkFilesEdition> edition = Open("blobs.wgt");
  std::vector<uint8_t> bytes(size, 7);
  // The blob is put in through the native call before the loop, so only reading it back into
  // script memory is timed.
  if (!edition || NS_FAILED(edition->AddNativeBlob(NS_LITERAL_STRING("g"), bytes.data(), uint32_t(size)))) {
    aState.SkipWithError("no blob to read");
    return;
  }
  JSContext* cx = *sJs;
  for (auto _ : aState) {
    // A fresh answer for each request: a reused one would still have mDone set, and the wait below
    // would end before the new buffer arrived.
    RefPtr<BufferAnswer> got = new BufferAnswer();
    edition->GetBlob(NS_LITERAL_STRING("g"), got, cx);
    NS_SpinEventLoopUntil([&] { return got->mDone; });
    benchmark::DoNotOptimize(got->mStatus);
  }
  End(edition, false);
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(size));
}
BENCHMARK(BM_GetBlob)->RangeMultiplier(4)->Range(256 << 10, 64 << 20)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& aState) {
  const size_t size = size_t(aState.range(0));
  // Both vectors are filled here, so their memory has already been touched and the loop measures
  // copying rather than first-time page allocation.
  std::vector<char> from(size, 'x'), to(size);
  for (auto _ : aState) {
    memcpy(to.data(), from.data(), size);
    benchmark::DoNotOptimize(to.data());
  }
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(size));
}
BENCHMARK(BM_Memcpy)->RangeMultiplier(4)->Range(256 << 10, 64 << 20)->Unit(benchmark::kMicrosecond);

// Writes one PNG chunk: length, type, data and checksum. The type must be exactly four characters,
// since that many bytes are written and summed.
void PutChunk(std::ofstream& aOut, const char* aType, const std::string& aData) {
  // PNG stores numbers with the high byte first, and the length covers the data alone: 1 << 20 is
  // written as 00 10 00 00.
  unsigned char length[4] = {uint8_t(aData.size() >> 24), uint8_t(aData.size() >> 16), uint8_t(aData.size() >> 8),
                             uint8_t(aData.size())};
  aOut.write(reinterpret_cast<char*>(length), 4);
  aOut.write(aType, 4);
  aOut.write(aData.data(), std::streamsize(aData.size()));
  // The checksum covers type and data but not the length, so the first result is fed into the
  // second call. For the empty IEND chunk the second call adds nothing.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(aType), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(aData.data()), uInt(aData.size()));
  unsigned char c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  aOut.write(reinterpret_cast<char*>(c), 4);
}

// A PNG of about aMegabytes, its bulk in IDAT chunks (not a picture anyone needs to decode).
void WritePng(const std::string& aPath, int aMegabytes) {
  std::ofstream out(aPath, std::ios::binary);
  out.write("\x89PNG\r\n\x1a\n", 8);
  const char ihdr[13] = {0, 0, 4, 0, 0, 0, 4, 0, 8, 2, 0, 0, 0};
  // The length is given explicitly because the header contains zero bytes, at which a plain C
  // string would end.
  PutChunk(out, "IHDR", std::string(ihdr, 13));
  const std::string block(1 << 20, '\x55');
  // Each block is 1 MB, so the count of chunks equals the megabytes asked for; length, type and
  // checksum add 12 bytes to each.
  for (int i = 0; i < aMegabytes; ++i) PutChunk(out, "IDAT", block);
  PutChunk(out, "IEND", "");
}

// Shared by both commit benchmarks so that they store the same metadata.
const char kPacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
    "<rdf:li xml:lang=\"x-default\">bench</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";

// Each iteration opens the image, sets its XMP and commits, with the opening included in the time.
// The chained test stops at the first failure, so nothing is committed unless the XMP was
// accepted.
void BM_CommitXmpOnlyPng(benchmark::State& aState) {
  for (auto _ : aState) {
    nsCOMPtr<nsIQuillmarkFilesEdition> edition = Open("big.png");
    if (!edition || NS_FAILED(edition->SetXmp(nsDependentCString(kPacket))) || NS_FAILED(End(edition, true))) {
      aState.SkipWithError("the commit failed");
      break;
    }
  }
}
// A fixed count of five, because each iteration handles an image of about 100 MB; the library
// would otherwise choose the number itself.
BENCHMARK(BM_CommitXmpOnlyPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ExempiUpdateOfACopy(benchmark::State& aState) {
  const std::string copy = sWorkspace + "/copy.png";
  for (auto _ : aState) {
    // The copy is part of the timed work. Overwriting is needed from the second iteration on, as
    // copy.png then exists and copy_file would throw.
    fs::copy_file(sWorkspace + "/big.png", copy, fs::copy_options::overwrite_existing);
    XmpFilePtr file = xmp_files_open_new(copy.c_str(), XMP_OPEN_FORUPDATE);
    XmpPtr xmp = xmp_new(kPacket, strlen(kPacket));
    bool ok = file && xmp && xmp_files_can_put_xmp(file, xmp) && xmp_files_put_xmp(file, xmp);
    if (xmp) xmp_free(xmp);
    // The close stands before the && so that it runs even after an earlier failure. Its result
    // counts too, since exempi writes the changes when the file is closed.
    if (file) ok = xmp_files_close(file, XMP_CLOSE_SAFEUPDATE) && ok;
    if (file) xmp_files_free(file);
    if (!ok) {
      aState.SkipWithError("exempi could not update the copy");
      break;
    }
  }
}
BENCHMARK(BM_ExempiUpdateOfACopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Needs a started platform, as it asks the file protocol handler for the URL. That handler escapes
// the path and ends a folder's URL in a slash, without which relative names would resolve against
// the parent folder.
std::string DirectoryURL(const std::string& aPath) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIProtocolHandler> handler;
  io->GetProtocolHandler("file", getter_AddRefs(handler));
  nsCOMPtr<nsIFileProtocolHandler> files = do_QueryInterface(handler);
  nsCOMPtr<nsIFile> folder;
  NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), true, getter_AddRefs(folder));
  nsCString spec;
  files->GetURLSpecFromDir(folder, spec);
  return std::string(spec.get(), spec.Length());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Checked before the setup, so a mistyped flag ends the run before hundreds of megabytes are
  // written.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qmtest::TempDir dir;
  fs::create_directories(dir / "profile");
  fs::create_directories(dir / "windows/Fonts");
  fs::create_directories(dir / "app/res");
  // Set before NS_InitPlatform, so that code started by the platform already sees it.
  setenv("WINDIR", (dir / "windows").c_str(), 1);
  sWorkspace = dir / "bench";
  fs::create_directories(sWorkspace);
  // These sizes must cover the Arg values of the opening and libxml2 benchmarks. Six files are
  // written, about 122 MB together.
  for (int mb : {1, 10, 50}) {
    for (bool html : {false, true}) qmtest::WriteFile(sWorkspace + "/" + MediaName(html, mb), MakeText(html, size_t(mb) << 20));
  }
  WritePng(sWorkspace + "/big.png", 100);
  // Kept in a named string because the options hold only a pointer to its characters; a temporary
  // would be gone before the platform starts.
  const std::string profile = dir / "profile";
  nsPlatformOptions options;
  options.componentsDir = QM_COMPONENTS_DIR;
  options.profileDir = profile.c_str();
  options.sendStartupNotifications = false;
  if (NS_FAILED(NS_InitPlatform(options))) {
    std::fprintf(stderr, "the platform did not start\n");
    return 1;
  }
  xmp_init();
  int rc = 0;
  {
    // The enclosing blocks make the component pointers release what they hold before
    // NS_ShutdownPlatform is called.
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    nsCOMPtr<nsIProtocolHandler> handler;
    io->GetProtocolHandler("resource", getter_AddRefs(handler));
    nsCOMPtr<nsIResProtocolHandler> resources = do_QueryInterface(handler);
    nsCOMPtr<nsIURI> app;
    io->NewURI(nsDependentCString(DirectoryURL(dir / "app").c_str()), nullptr, nullptr, getter_AddRefs(app));
    if (resources) resources->SetSubstitution(NS_LITERAL_CSTRING("app"), app);
  }
  {
    nsCOMPtr<nsIQuillmarkService> service = do_GetService("@talvo/quillmark/service;1");
    NS_ProcessPendingEvents(nullptr);
    if (service) {
      service->GetFilesEditionManager(getter_AddRefs(sManager));
      // No callback is passed, so there is no answer to wait for; the call below runs the events
      // already queued on this thread.
      service->OpenWorkspace(NS_LITERAL_STRING("bench"), nsDependentCString(DirectoryURL(sWorkspace).c_str()), nullptr);
      NS_ProcessPendingEvents(nullptr);
    }
    // A widget whose blobs the blob benchmark edits.
    qmtest::CommandResult zip = qmtest::RunCommand({"/usr/bin/python3", "-c",
                                                    "import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z: "
                                                    "z.writestr('config.xml','<widget/>')",
                                                    sWorkspace + "/blobs.wgt"});
    // A missing service also ends here, because sManager is then still null. The failure is
    // recorded in rc instead of returning, so that the shutdown steps below still run.
    if (!sManager || zip.exitCode != 0) {
      std::fprintf(stderr, "no edition manager or no widget\n");
      rc = 1;
    } else {
      // Lives only for this branch, so the script context is gone before the workspace is closed
      // and the platform shut down. The shared pointer is cleared while the context still exists.
      nsJSTestContext js;
      sJs = &js;
      benchmark::RunSpecifiedBenchmarks();
      sJs = nullptr;
    }
    // Releases the manager before its workspace is closed and well before the platform goes down.
    sManager = nullptr;
    if (service) service->CloseWorkspace(NS_LITERAL_STRING("bench"), nullptr);
  }
  // Undoes xmp_init, after the benchmarks that use exempi have finished.
  xmp_terminate();
  benchmark::Shutdown();
  NS_ShutdownPlatform();
  return rc;
}
