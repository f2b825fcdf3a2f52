// The presentation back end: opening real and broken packages, manifests against an outside
// reader, serving entries through "pptx://" against unzip, keys, closing and hostile locations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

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

// Checks the back end from outside, through the nsIPptxBackend service, with real decks, broken
// ones and packages built on the spot. OpenAndWait starts an open and runs the main thread's
// events until its Observer has been told; Serve then reads single entries through NewURI,
// NewChannel and a Collector. For the real decks the expected values come from unzip and a Python
// script, so the code under test does not judge itself. The test hooks are process-wide, so the
// fixture resets them around each test.
constexpr nsCID kBackendCID = NS_PPTXBACKEND_CID;
const char* const kPython = "/usr/bin/python3";

nsCOMPtr<nsIPptxBackend> Backend() {
  nsCOMPtr<nsIPptxBackend> backend = do_GetService(kBackendCID);
  return backend;
}

// Both conversions go by length and not up to a terminating zero, so a location with a zero byte
// inside reaches the back end whole.
std::string Str(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }
nsCString C(const std::string& aText) { return nsCString(aText.data(), uint32_t(aText.size())); }

// Runs the main thread's events until aDone; the bound only keeps a broken build from hanging.
bool SpinUntil(const std::function<bool()>& aDone) {
  // 30000 rounds with a sleep of 1 ms allow at least 30 seconds. Events run before the condition
  // is tested, because it may only come true through a callback delivered on this thread.
  for (int i = 0; i < 30000; ++i) {
    NS_ProcessPendingEvents(nullptr);
    if (aDone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return aDone();
}

// Records the reports it gets and can count live instances. The fields are atomic because the back
// end may call it on a pool thread while the main thread polls. A counter passed as aAlive must
// outlive the object.
class Observer final : public nsIRequestObserver {
 public:
  NS_DECL_ISUPPORTS
  explicit Observer(std::atomic<int>* aAlive = nullptr) : mAlive(aAlive) {
    if (mAlive) ++*mAlive;
  }
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    mOnMainThread = NS_IsMainThread();
    mStatus = aStatus;
    // Raised last: a waiter that sees the new count also sees the status and the thread stored
    // before it.
    ++mCalls;
    return NS_OK;
  }
  std::atomic<int> mCalls{0};
  std::atomic<nsresult> mStatus{NS_OK};
  std::atomic<bool> mOnMainThread{false};

 private:
  ~Observer() {
    if (mAlive) --*mAlive;
  }
  std::atomic<int>* mAlive;
};
NS_IMPL_ISUPPORTS(Observer, nsIRequestObserver)

// Collects what a channel delivers.
class Collector final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint64_t, uint32_t aCount) override {
    // Room for aCount bytes is made first, but only what Read reports is appended, so a short or
    // failed read adds no padding.
    std::string chunk(aCount, '\0');
    uint32_t read = 0;
    nsresult rv = aStream->Read(chunk.data(), aCount, &read);
    mBytes.append(chunk, 0, read);
    ++mChunks;
    return rv;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    mStatus = aStatus;
    mStopped = true;
    return NS_OK;
  }
  std::string mBytes;
  int mChunks = 0;
  nsresult mStatus = NS_OK;
  // A plain flag, unlike Observer's atomics, so the channel must deliver on the thread that polls
  // it in Serve.
  bool mStopped = false;

 private:
  ~Collector() = default;
};
NS_IMPL_ISUPPORTS(Collector, nsIStreamListener, nsIRequestObserver)

std::string FileSpec(const std::string& aPath) {
  nsCOMPtr<nsIFile> file;
  nsCOMPtr<nsIURI> uri;
  EXPECT_EQ(NS_NewNativeLocalFile(C(aPath), false, getter_AddRefs(file)), NS_OK);
  EXPECT_EQ(NS_NewFileURI(getter_AddRefs(uri), file), NS_OK);
  nsCString spec;
  uri->GetSpec(spec);
  return Str(spec);
}

std::vector<std::string> FilesIn(const std::string& aDir, const std::string& aSuffix) {
  std::vector<std::string> files;
  // A folder that cannot be opened gives an empty list, so callers assert the number of files they
  // expect.
  if (DIR* dir = opendir(aDir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      // The name must be longer than the suffix, so a file called just ".pptx" is not taken.
      if (name.size() > aSuffix.size() && name.compare(name.size() - aSuffix.size(), aSuffix.size(), aSuffix) == 0) {
        files.push_back(aDir + "/" + name);
      }
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Opens a file as the handler does and waits for the report; the key in aKey.
nsresult OpenAndWait(const std::string& aPath, std::string& aKey, uint32_t aFlags = 0) {
  nsCOMPtr<nsIPptxBackend> backend = Backend();
  RefPtr<Observer> observer = new Observer();
  nsCOMPtr<nsIStreamListener> listener;
  nsCString key;
  nsresult rv = backend->Open(C(FileSpec(aPath)), NS_LITERAL_CSTRING("file:///"), nsCString(), aFlags,
                              getter_AddRefs(listener), observer, key);
  // A refusal comes back from Open itself and no report follows, so there is nothing to wait for.
  if (NS_FAILED(rv)) return rv;
  aKey = Str(key);
  // A listener means that the caller has to fetch the bytes: the same file is loaded into it
  // through a channel, and the report comes only after that transfer.
  if (listener) {
    nsCOMPtr<nsIChannel> channel;
    nsCOMPtr<nsIURI> uri;
    EXPECT_EQ(NS_NewURI(getter_AddRefs(uri), C(FileSpec(aPath))), NS_OK);
    EXPECT_EQ(NS_NewChannel(getter_AddRefs(channel), uri), NS_OK);
    EXPECT_EQ(channel->AsyncOpen(listener, nullptr), NS_OK);
  }
  EXPECT_TRUE(SpinUntil([&] { return observer->mCalls > 0; }));
  EXPECT_EQ(observer->mCalls, 1);
  return observer->mStatus;
}

// Reads a location through the back end's own scheme, as the IO service would.
struct Served {
  // Each result starts as a failure and the length as -1, so a step that Serve did not reach
  // cannot pass for a success.
  nsresult mNewURI = NS_ERROR_FAILURE;
  nsresult mNewChannel = NS_ERROR_FAILURE;
  std::string mType;
  int64_t mLength = -1;
  std::string mBytes;
  int mChunks = 0;
  nsresult mStatus = NS_ERROR_FAILURE;
};

Served Serve(const std::string& aSpec, nsIURI* aBase = nullptr) {
  Served served;
  nsCOMPtr<nsIPptxBackend> backend = Backend();
  nsCOMPtr<nsIURI> uri;
  served.mNewURI = backend->NewURI(C(aSpec), "UTF-8", aBase, getter_AddRefs(uri));
  if (NS_FAILED(served.mNewURI)) return served;
  nsCOMPtr<nsIChannel> channel;
  served.mNewChannel = backend->NewChannel(uri, getter_AddRefs(channel));
  if (NS_FAILED(served.mNewChannel)) return served;
  nsCString type;
  // Type and length are read before the channel is opened, which shows that they are known without
  // reading the entry.
  channel->GetContentType(type);
  served.mType = Str(type);
  channel->GetContentLength(&served.mLength);
  RefPtr<Collector> collector = new Collector();
  EXPECT_EQ(channel->AsyncOpen(collector, nullptr), NS_OK);
  EXPECT_TRUE(SpinUntil([&] { return collector->mStopped; }));
  served.mBytes = collector->mBytes;
  served.mChunks = collector->mChunks;
  served.mStatus = collector->mStatus;
  return served;
}

// unzip reads its name arguments as patterns: brackets, stars and question marks are escaped.
std::string UnzipPattern(const std::string& aName) {
  std::string pattern;
  for (char c : aName) {
    // Brackets around the character make it literal: "[Content_Types].xml" becomes
    // "[[]Content_Types].xml". A lone "]" needs no escape.
    if (c == '[' || c == '*' || c == '?') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

class PptxBackend : public ::testing::Test {
 protected:
  // A setting or logged call left by one test would reach the next. Resetting before and after
  // also shields this fixture from others in the same program, and them from it.
  void SetUp() override { NS_PptxBackendTestReset(); }
  void TearDown() override { NS_PptxBackendTestReset(); }
};

TEST_F(PptxBackend, RealDecksMatchZipfileAndUnzip) {
  QM_REQUIRE_TESTDATA("python-pptx");
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  QM_REQUIRE_PROGRAM("unzip");
  QM_REQUIRE(qmtest::PathExists(kPython), "the system Python is needed to read the packages independently");
  std::vector<std::string> decks = FilesIn(qmtest::TestDataDir() + "/python-pptx", ".pptx");
  for (const std::string& deck : FilesIn(qmtest::TestDataDir() + "/libreoffice", ".pptx")) decks.push_back(deck);
  // The fixed count keeps the loop from passing on missing decks.
  ASSERT_EQ(decks.size(), 4u);
  for (const std::string& deck : decks) {
    SCOPED_TRACE(deck);
    std::string key;
    ASSERT_EQ(OpenAndWait(deck, key), NS_OK);
    EXPECT_TRUE(std::regex_match(key, std::regex("k[0-9a-f]{16}"))) << key;

    // The script's first output line is the manifest it expects for this key; each later line is
    // an entry name, a tab and the content type.
    qmtest::CommandResult expected =
        qmtest::RunCommand({kPython, std::string(QM_TEST_SOURCE_DIR) + "/pptx_expected.py", deck, key});
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    std::vector<std::string> lines;
    for (size_t start = 0; start < expected.out.size();) {
      // Without a last newline find gives npos; substr then takes the rest and start moves to the
      // end, which stops the loop.
      size_t end = expected.out.find('\n', start);
      lines.push_back(expected.out.substr(start, end - start));
      start = end == std::string::npos ? expected.out.size() : end + 1;
    }
    ASSERT_GT(lines.size(), 1u);
    nsCString manifest;
    ASSERT_EQ(Backend()->GetManifest(C(key), nsCString(), manifest), NS_OK);
    // Compared as text, so the order of the members and the escaping count as well as the values.
    EXPECT_EQ(Str(manifest), lines[0]);

    for (size_t i = 1; i < lines.size(); ++i) {
      size_t tab = lines[i].find('\t');
      std::string name = lines[i].substr(0, tab);
      std::string type = lines[i].substr(tab + 1);
      SCOPED_TRACE(name);
      Served served = Serve("pptx://" + key + "/" + name);
      ASSERT_EQ(served.mNewChannel, NS_OK);
      EXPECT_EQ(served.mStatus, NS_OK);
      EXPECT_EQ(served.mType, type);
      qmtest::CommandResult unzip = qmtest::RunCommand({"unzip", "-p", deck, UnzipPattern(name)});
      ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
      EXPECT_EQ(served.mLength, int64_t(unzip.out.size()));
      // A plain truth test, so that a mismatch prints two sizes rather than whole entries of
      // binary data.
      EXPECT_TRUE(served.mBytes == unzip.out) << served.mBytes.size() << " bytes served, " << unzip.out.size() << " unzipped";
    }
    EXPECT_EQ(Backend()->Close(C(key)), NS_OK);
  }
}

TEST_F(PptxBackend, ManifestMembersAndStates) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  const std::string deck = qmtest::TestDataDir() + "/libreoffice/shared-deck.pptx";
  std::string key;
  ASSERT_EQ(OpenAndWait(deck, key), NS_OK);
  nsCOMPtr<nsIPptxBackend> backend = Backend();
  struct {
    const char* what;
    nsresult rv;
    std::string json;
  } const cases[] = {
      {"baseUrl", NS_OK, "\"pptx://" + key + "/\""},
      {"presentation", NS_OK, "\"/ppt/presentation.xml\""},
      {"slideSize", NS_OK, "{\"cx\":10080625,\"cy\":5670550}"},
      {"slides", NS_OK,
       "[{\"part\":\"/ppt/slides/slide1.xml\",\"url\":\"pptx://" + key +
           "/ppt/slides/slide1.xml\"},{\"part\":\"/ppt/slides/slide2.xml\",\"url\":\"pptx://" + key +
           "/ppt/slides/slide2.xml\"}]"},
      {"media", NS_OK, "[]"},
      {"Slides", NS_ERROR_INVALID_ARG, "untouched"},
      {"nothing", NS_ERROR_INVALID_ARG, "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Preset so that a failed call can be seen to leave its output alone. "Slides" is among the
    // failures because member names are matched with their case.
    nsCString json(NS_LITERAL_CSTRING("untouched"));
    EXPECT_EQ(backend->GetManifest(C(key), nsDependentCString(c.what), json), c.rv);
    EXPECT_EQ(Str(json), c.json);
  }

  // Unknown keys, closed packages: no manifest, no locations.
  nsCString json;
  // This key has the right form but was not handed out, and is refused just as a closed one is.
  EXPECT_EQ(backend->GetManifest(NS_LITERAL_CSTRING("k0000000000000000"), nsCString(), json), NS_ERROR_NOT_AVAILABLE);
  EXPECT_EQ(backend->Close(C(key)), NS_OK);
  EXPECT_EQ(backend->Close(C(key)), NS_ERROR_NOT_AVAILABLE);
  EXPECT_EQ(backend->GetManifest(C(key), nsCString(), json), NS_ERROR_NOT_AVAILABLE);
  // NS_ERROR_FILE_NOT_FOUND, and not the initial NS_ERROR_FAILURE, also shows that NewURI still
  // accepts the location: the missing package shows up in NewChannel.
  EXPECT_EQ(Serve("pptx://" + key + "/ppt/presentation.xml").mNewChannel, NS_ERROR_FILE_NOT_FOUND);

  // Keys are never handed out twice.
  std::string again;
  ASSERT_EQ(OpenAndWait(deck, again), NS_OK);
  EXPECT_NE(again, key);
  backend->Close(C(again));
}

TEST_F(PptxBackend, OpenRefusalsComeAtOnce) {
  qmtest::TempDir dir;
  nsCOMPtr<nsIPptxBackend> backend = Backend();
  struct {
    std::string spec;
    nsresult rv;
  } const cases[] = {
      {FileSpec(dir.path() + "/missing.pptx"), NS_ERROR_FILE_NOT_FOUND},
      {FileSpec(dir.path()), NS_ERROR_FILE_NOT_FOUND},  // a folder is no file
      {"not a url", NS_ERROR_MALFORMED_URI},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    RefPtr<Observer> observer = new Observer();
    nsCOMPtr<nsIStreamListener> listener;
    nsCString key(NS_LITERAL_CSTRING("untouched"));
    EXPECT_EQ(backend->Open(C(c.spec), nsCString(), nsCString(), 0, getter_AddRefs(listener), observer, key), c.rv);
    EXPECT_EQ(Str(key), "untouched");
    EXPECT_FALSE(listener);
    // Gives a report wrongly posted to this thread the chance to arrive before the count is
    // checked.
    NS_ProcessPendingEvents(nullptr);
    EXPECT_EQ(observer->mCalls, 0);
  }
}

TEST_F(PptxBackend, WhatIsNoPresentationIsCorrupt) {
  QM_REQUIRE_TESTDATA("runtime-assets/packaging");
  QM_REQUIRE_TESTDATA("runtime-assets/badzipfiles");
  std::vector<std::string> files = FilesIn(qmtest::TestDataDir() + "/runtime-assets/packaging", ".docx");
  for (const std::string& file : FilesIn(qmtest::TestDataDir() + "/runtime-assets/badzipfiles", ".zip")) files.push_back(file);
  // Pins the number of files, so that a thinned test set fails instead of testing less.
  ASSERT_EQ(files.size(), 27u);
  for (const std::string& file : files) {
    // Each file is opened twice, from its path and through the listener from collected bytes; both
    // ways must reach the same verdict.
    for (uint32_t flags : {0u, uint32_t(nsIPptxBackend::OPEN_THROUGH_LISTENER)}) {
      SCOPED_TRACE(file + (flags ? " through the listener" : ""));
      std::string key;
      EXPECT_EQ(OpenAndWait(file, key, flags), NS_ERROR_FILE_CORRUPTED);
      nsCString json;
      // A failed open has still handed out a key. It gives no manifest and no entries, and is
      // closed like the key of a good package.
      EXPECT_EQ(Backend()->GetManifest(C(key), nsCString(), json), NS_ERROR_NOT_AVAILABLE);
      EXPECT_EQ(Serve("pptx://" + key + "/[Content_Types].xml").mNewChannel, NS_ERROR_FILE_NOT_FOUND);
      Backend()->Close(C(key));
    }
  }
}

// Variants of a good deck, each broken in one way a hostile or careless writer would.
TEST_F(PptxBackend, BrokenVariantsOfAGoodDeckAreCorrupt) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  QM_REQUIRE_PROGRAM("unzip");
  QM_REQUIRE(qmtest::PathExists(kPython), "the system Python writes the variants");
  const std::string deck = qmtest::TestDataDir() + "/libreoffice/shared-deck.pptx";
  const std::string presentation = qmtest::RunCommand({"unzip", "-p", deck, "ppt/presentation.xml"}).out;
  ASSERT_FALSE(presentation.empty());
  std::string withDoctype = presentation;
  // A DOCTYPE has to stand before the root element, so it goes in front of the first
  // "<p:presentation". Its entity b expands to five copies of a.
  withDoctype.insert(withDoctype.find("<p:presentation"),
                     "<!DOCTYPE p:presentation [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>");
  std::string danglingSlide = presentation;
  danglingSlide.replace(danglingSlide.find("r:id=\"rId"), 12, "r:id=\"rIdNone\"");
  struct {
    const char* what;
    // Arguments for the script that writes the variant: "name=text" gives an entry new contents
    // and "-name" leaves the entry out.
    std::vector<std::string> edits;
  } const cases[] = {
      {"a DOCTYPE in the main part", {"ppt/presentation.xml=" + withDoctype}},
      {"a slide without its relationship", {"ppt/presentation.xml=" + danglingSlide}},
      {"a main part that does not parse", {"ppt/presentation.xml=<p:presentation"}},
      {"no content types", {"-[Content_Types].xml"}},
      {"no package relationships", {"-_rels/.rels"}},
      {"no main part", {"-ppt/presentation.xml"}},
      {"content types with a DOCTYPE", {"[Content_Types].xml=<!DOCTYPE Types SYSTEM \"http://example.invalid/t.dtd\"><Types/>"}},
  };
  qmtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir.path() + "/variant.pptx";
    std::vector<std::string> argv = {kPython, std::string(QM_TEST_SOURCE_DIR) + "/pptx_fixture.py", deck, out};
    argv.insert(argv.end(), c.edits.begin(), c.edits.end());
    qmtest::CommandResult made = qmtest::RunCommand(argv);
    // The variants share one path, so after a failed run the previous variant would be tested
    // under this case's name.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string key;
    EXPECT_EQ(OpenAndWait(out, key), NS_ERROR_FILE_CORRUPTED);
    Backend()->Close(C(key));
  }
}

TEST_F(PptxBackend, HostileAndOrdinaryLocations) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  std::string key;
  ASSERT_EQ(OpenAndWait(qmtest::TestDataDir() + "/libreoffice/shared-deck.pptx", key), NS_OK);
  const std::string base = "pptx://" + key + "/";
  // newURI judges the spelling, newChannel whether the key and the entry exist. A ".." that stays
  // inside the package is resolved, while a path climbing out through escaped dots, an escaped
  // slash, a backslash or a zero byte makes no URI. The last location is built with its length,
  // 22: 20 characters of path, the zero byte and "x".
  struct {
    std::string spec;
    nsresult newURI;
    nsresult newChannel;
    int64_t length;  // of a served entry
  } const cases[] = {
      {base + "ppt/presentation.xml", NS_OK, NS_OK, 753},
      {base + "ppt/slides/../presentation.xml", NS_OK, NS_OK, 753},  // resolved inside the package
      {base + "ppt/%70resentation.xml", NS_OK, NS_OK, 753},          // an escaped letter is a letter
      {base + "ppt/missing.xml", NS_OK, NS_ERROR_FILE_NOT_FOUND, -1},
      {base + "ppt/", NS_OK, NS_ERROR_FILE_NOT_FOUND, -1},
      {base, NS_OK, NS_ERROR_FILE_NOT_FOUND, -1},
      {"pptx://k0000000000000000/ppt/presentation.xml", NS_OK, NS_ERROR_FILE_NOT_FOUND, -1},
      {base + "ppt/%2e%2e/%2E%2E/etc/passwd", NS_ERROR_MALFORMED_URI, NS_ERROR_FAILURE, -1},
      {base + "ppt%2fpresentation.xml", NS_ERROR_MALFORMED_URI, NS_ERROR_FAILURE, -1},
      {base + "ppt%2Fpresentation.xml", NS_ERROR_MALFORMED_URI, NS_ERROR_FAILURE, -1},
      {base + "ppt\\presentation.xml", NS_ERROR_MALFORMED_URI, NS_ERROR_FAILURE, -1},
      {base + "ppt%5Cpresentation.xml", NS_ERROR_MALFORMED_URI, NS_ERROR_FAILURE, -1},
      {base + "ppt/presentation.xml%00.png", NS_ERROR_MALFORMED_URI, NS_ERROR_FAILURE, -1},
      {base + std::string("ppt/presentation.xml\0x", 22), NS_ERROR_MALFORMED_URI, NS_ERROR_FAILURE, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    Served served = Serve(c.spec);
    EXPECT_EQ(served.mNewURI, c.newURI);
    // Serve stops at a refused URI, so there are no channel results to compare.
    if (NS_FAILED(c.newURI)) continue;
    EXPECT_EQ(served.mNewChannel, c.newChannel);
    if (NS_SUCCEEDED(c.newChannel)) {
      EXPECT_EQ(served.mLength, c.length);
      EXPECT_EQ(int64_t(served.mBytes.size()), c.length);
      EXPECT_EQ(served.mStatus, NS_OK);
    }
  }

  // A slide's relative reference resolves inside the package, as a standard URL does.
  nsCOMPtr<nsIURI> slide;
  ASSERT_EQ(Backend()->NewURI(C(base + "ppt/slides/slide1.xml"), nullptr, nullptr, getter_AddRefs(slide)), NS_OK);
  nsCOMPtr<nsIURI> media;
  // The base folder "ppt/slides/" plus "../media/x.png" gives "ppt/media/x.png". No channel is
  // made, so the entry need not exist.
  ASSERT_EQ(Backend()->NewURI(NS_LITERAL_CSTRING("../media/x.png"), nullptr, slide, getter_AddRefs(media)), NS_OK);
  nsCString spec;
  media->GetSpec(spec);
  EXPECT_EQ(Str(spec), base + "ppt/media/x.png");
  Backend()->Close(C(key));
}

TEST_F(PptxBackend, EntriesAreServedInChunks) {
  QM_REQUIRE_TESTDATA("runtime-assets/packaging/notes.docx");
  QM_REQUIRE_TESTDATA("python-pptx/test.pptx");
  QM_REQUIRE_PROGRAM("unzip");
  QM_REQUIRE(qmtest::PathExists(kPython), "the system Python writes the deck");
  // A deck with a 134,188-byte image: three 64 KiB chunks.
  qmtest::TempDir dir;
  const std::string deck = dir.path() + "/with-image.pptx";
  std::string image = qmtest::RunCommand({"unzip", "-p", qmtest::TestDataDir() + "/runtime-assets/packaging/notes.docx",
                                          "word/media/image1.tmp"}).out;
  // The chunk count below rests on this size: two chunks of 65,536 bytes make 131,072, which
  // leaves 3,116 for the third.
  ASSERT_EQ(image.size(), 134188u);
  // This file ends in ".png" but the entry made from it in ".jpeg": the type has to follow the
  // entry's name in the package, not the image file.
  qmtest::WriteFile(dir.path() + "/image.png", image);
  // Copies the deck entry by entry and adds the image without a relationship or an override, so
  // the manifest can list it only by walking the zip.
  qmtest::CommandResult made = qmtest::RunCommand(
      {kPython, "-c",
       "import sys,zipfile\n"
       "src=zipfile.ZipFile(sys.argv[1]); dst=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
       "for i in src.infolist(): dst.writestr(i.filename, src.read(i))\n"
       "dst.write(sys.argv[3], 'ppt/media/big.jpeg')\n",
       qmtest::TestDataDir() + "/python-pptx/test.pptx", deck, dir.path() + "/image.png"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::string key;
  ASSERT_EQ(OpenAndWait(deck, key), NS_OK);
  Served served = Serve("pptx://" + key + "/ppt/media/big.jpeg");
  EXPECT_EQ(served.mType, "image/jpeg");  // by the deck's Default for "jpeg"
  EXPECT_EQ(served.mChunks, 3);
  EXPECT_TRUE(served.mBytes == image);
  nsCString media;
  ASSERT_EQ(Backend()->GetManifest(C(key), NS_LITERAL_CSTRING("media"), media), NS_OK);
  // Looks for this one element only, since the deck may list other media.
  EXPECT_NE(Str(media).find("{\"part\":\"/ppt/media/big.jpeg\",\"url\":\"pptx://" + key +
                            "/ppt/media/big.jpeg\",\"contentType\":\"image/jpeg\"}"),
            std::string::npos)
      << Str(media);
  Backend()->Close(C(key));
}

TEST_F(PptxBackend, ListenerModeOpensWhatArrivesWithinItsBound) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  const std::string deck = qmtest::TestDataDir() + "/libreoffice/shared-deck.pptx";
  std::string fromFile, fromListener;
  ASSERT_EQ(OpenAndWait(deck, fromFile), NS_OK);
  ASSERT_EQ(OpenAndWait(deck, fromListener, nsIPptxBackend::OPEN_THROUGH_LISTENER), NS_OK);
  nsCString a, b;
  ASSERT_EQ(Backend()->GetManifest(C(fromFile), NS_LITERAL_CSTRING("slides"), a), NS_OK);
  ASSERT_EQ(Backend()->GetManifest(C(fromListener), NS_LITERAL_CSTRING("slides"), b), NS_OK);
  // The two manifests may differ only in the key inside their URLs. A key is letters and digits,
  // so it can serve as a pattern unescaped.
  EXPECT_EQ(Str(b), std::regex_replace(Str(a), std::regex(fromFile), fromListener));
  EXPECT_EQ(Serve("pptx://" + fromListener + "/ppt/presentation.xml").mBytes.size(), 753u);

  // More bytes than the listener takes: the transfer fails and the observer hears why.
  NS_PptxBackendTestSetListenerLimit(1000);
  std::string tooBig;
  EXPECT_EQ(OpenAndWait(deck, tooBig, nsIPptxBackend::OPEN_THROUGH_LISTENER), NS_ERROR_FILE_TOO_BIG);
  for (const std::string& key : {fromFile, fromListener, tooBig}) Backend()->Close(C(key));
}

TEST_F(PptxBackend, CloseBeforeTheBytesArriveTellsNobody) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  // Declared before the observer and so destroyed after it, since ~Observer counts down through
  // the pointer.
  std::atomic<int> alive{0};
  RefPtr<Observer> observer = new Observer(&alive);
  nsCOMPtr<nsIStreamListener> listener;
  nsCString key;
  const std::string spec = FileSpec(qmtest::TestDataDir() + "/libreoffice/shared-deck.pptx");
  ASSERT_EQ(Backend()->Open(C(spec), nsCString(), nsCString(), nsIPptxBackend::OPEN_THROUGH_LISTENER,
                            getter_AddRefs(listener), observer, key),
            NS_OK);
  ASSERT_TRUE(listener);
  nsCString json;
  EXPECT_EQ(Backend()->GetManifest(key, nsCString(), json), NS_ERROR_NOT_AVAILABLE);  // still opening
  // Drops the test's own reference, so the count now shows whether anyone else holds the observer.
  observer = nullptr;
  EXPECT_EQ(alive, 1);  // the back end holds it
  // The listener is still held here, so a count of 0 afterwards shows that it keeps no reference
  // to the observer either.
  EXPECT_EQ(Backend()->Close(key), NS_OK);
  EXPECT_EQ(alive, 0);  // released untold

  // The bytes that come afterwards open nothing and tell nobody.
  nsCOMPtr<nsIURI> uri;
  nsCOMPtr<nsIChannel> channel;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(uri), C(spec)), NS_OK);
  ASSERT_EQ(NS_NewChannel(getter_AddRefs(channel), uri), NS_OK);
  ASSERT_EQ(channel->AsyncOpen(listener, nullptr), NS_OK);
  bool pending = true;
  // No observer is left to wait for, so the end of the transfer is read from the channel. pending
  // starts true and a failing IsPending does not end the wait.
  EXPECT_TRUE(SpinUntil([&] { return NS_SUCCEEDED(channel->IsPending(&pending)) && !pending; }));
  EXPECT_EQ(Serve("pptx://" + Str(key) + "/ppt/presentation.xml").mNewChannel, NS_ERROR_FILE_NOT_FOUND);
}

TEST_F(PptxBackend, TestHooksShapeTheReport) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  const std::string deck = qmtest::TestDataDir() + "/libreoffice/shared-deck.pptx";
  nsCOMPtr<nsIThread> main;
  ASSERT_EQ(NS_GetMainThread(getter_AddRefs(main)), NS_OK);

  // By default the observer hears on a pool thread; the target hook moves it.
  RefPtr<Observer> observer = new Observer();
  nsCOMPtr<nsIStreamListener> listener;
  nsCString key;
  // The folder "f/" and the options "o" are short marks that are looked for in the logged
  // arguments below.
  ASSERT_EQ(Backend()->Open(C(FileSpec(deck)), NS_LITERAL_CSTRING("f/"), NS_LITERAL_CSTRING("o"), 0,
                            getter_AddRefs(listener), observer, key),
            NS_OK);
  ASSERT_TRUE(SpinUntil([&] { return observer->mCalls > 0; }));
  EXPECT_FALSE(observer->mOnMainThread);
  Backend()->Close(key);

  // These hooks stay on until the fixture resets them. The deck opened well above, so
  // NS_ERROR_ABORT can only come from the injected status.
  NS_PptxBackendTestSetNotifyTarget(main);
  NS_PptxBackendTestSetNotifyTwice(true);
  NS_PptxBackendTestInjectStatus(true, NS_ERROR_ABORT);
  observer = new Observer();
  ASSERT_EQ(Backend()->Open(C(FileSpec(deck)), nsCString(), nsCString(), 0, getter_AddRefs(listener), observer, key), NS_OK);
  // Waits for two reports, as the usual test for more than zero would already stop at the first.
  ASSERT_TRUE(SpinUntil([&] { return observer->mCalls == 2; }));
  EXPECT_TRUE(observer->mOnMainThread);
  EXPECT_EQ(observer->mStatus, NS_ERROR_ABORT);
  Backend()->Close(key);

  NS_PptxBackendTestInjectOpenResult(NS_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(Backend()->Open(C(FileSpec(deck)), nsCString(), nsCString(), 0, getter_AddRefs(listener), observer, key),
            NS_ERROR_OUT_OF_MEMORY);

  std::vector<nsPptxBackendCall> calls = NS_PptxBackendTestCalls();
  // Open, Close, Open, Close and the refused Open: a call answered by the injected result is
  // logged too.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].mMethod, "Open");
  EXPECT_EQ(calls[0].mArgs, (std::vector<std::string>{FileSpec(deck), "f/", "o", "0"}));
  EXPECT_EQ(calls[1].mMethod, "Close");
  EXPECT_EQ(calls[4].mMethod, "Open");
}

// Many packages opened and read at once from pool threads and the main thread.
TEST_F(PptxBackend, ConcurrentOpensAndReads) {
  QM_REQUIRE_TESTDATA("python-pptx/test.pptx");
  const std::string deck = qmtest::TestDataDir() + "/python-pptx/test.pptx";
  std::vector<RefPtr<Observer>> observers;
  std::vector<std::string> keys;
  // All eight opens are started before any wait, so they can overlap on the thread pool.
  for (int i = 0; i < 8; ++i) {
    RefPtr<Observer> observer = new Observer();
    nsCOMPtr<nsIStreamListener> listener;
    nsCString key;
    ASSERT_EQ(Backend()->Open(C(FileSpec(deck)), nsCString(), nsCString(), 0, getter_AddRefs(listener), observer, key), NS_OK);
    observers.push_back(observer);
    keys.push_back(Str(key));
  }
  ASSERT_TRUE(SpinUntil([&] {
    for (const auto& o : observers) if (o->mCalls == 0) return false;
    return true;
  }));
  // Each package is closed before the next one is read, which shows that closing one key leaves
  // the others served.
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(observers[i]->mStatus, NS_OK);
    EXPECT_EQ(Serve("pptx://" + keys[i] + "/ppt/presentation.xml").mStatus, NS_OK);
    Backend()->Close(C(keys[i]));
  }
}

}  // namespace
