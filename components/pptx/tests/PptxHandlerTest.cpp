// The pptx handler's Open, its token as a request and as the back end's observer, and the one
// event, on the real back end and real decks.
#include <gtest/gtest.h>

#include "PptxTestSupport.h"
#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIStreamListener.h"
#include "nsIPptxHandler.h"
#include "nsIPptxHandlerToken.h"
#include "nsIResProtocolHandler.h"
#include "nsISimpleEnumerator.h"
#include "nsLogCapture.h"
#include "nsNetCID.h"
#include "nsNetUtil.h"
#include "nsPlatform.h"
#include "nsPptxBackend.h"
#include "nsPptxCID.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

using namespace pptxtest;

namespace {

// Drives Open against the real back end and checks what the caller, the script's handler, the load
// group and the back end each see. The fakes below make one step of Open fail at a time, and the
// fixture resets the back end's test state around each test. A test typically builds a window,
// calls Open, drops its own handler reference and spins the main thread, because the event arrives
// only through a dispatched runnable. Then it compares the recorded events, back-end calls and
// load group contents.
std::string SharedDeck() { return qmtest::TestDataDir() + "/libreoffice/shared-deck.pptx"; }

// Fetched by contract ID, so tests go through the module's constructor and Init. EXPECT is used
// because a gtest ASSERT cannot stand in a function that returns a value.
nsCOMPtr<nsIPptxHandler> Handler() {
  nsCOMPtr<nsIPptxHandler> handler = do_GetService(NS_PPTXHANDLER_CONTRACTID);
  EXPECT_TRUE(handler);
  return handler;
}

// Keeps only the method names in call order, so a test can compare a whole sequence such as
// "Open", "Close" at once.
std::vector<std::string> BackendMethods() {
  std::vector<std::string> methods;
  for (const nsPptxBackendCall& call : NS_PptxBackendTestCalls()) methods.push_back(call.mMethod);
  return methods;
}

// A window native that is nothing more: no private side to read a document from.
class BareWindow final : public nsIDOMWindow {
 public:
  NS_DECL_ISUPPORTS
 private:
  ~BareWindow() = default;
};
// The map lists nsIDOMWindow alone, so Open's query for nsPIDOMWindow fails and the script reads
// the same message as for a missing window.
NS_IMPL_ISUPPORTS(BareWindow, nsIDOMWindow)

// The requests of a group, in the order they were added.
std::vector<nsCOMPtr<nsISupports>> RequestsOf(nsILoadGroup* aGroup) {
  std::vector<nsCOMPtr<nsISupports>> requests;
  nsCOMPtr<nsISimpleEnumerator> items;
  // A group that cannot list its requests gives an empty vector, which a caller's size check then
  // reports.
  if (NS_FAILED(aGroup->GetRequests(getter_AddRefs(items)))) return requests;
  bool more = false;
  while (NS_SUCCEEDED(items->HasMoreElements(&more)) && more) {
    // Declared inside the loop, so each turn starts with an empty pointer for GetNext to fill.
    nsCOMPtr<nsISupports> item;
    items->GetNext(getter_AddRefs(item));
    requests.push_back(item);
  }
  return requests;
}

// A URI whose text cannot be had.
class SpeclessURI final : public nsIURI {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetSpec(nsACString&) override { return NS_ERROR_OUT_OF_MEMORY; }
  // Open asks the file URI for its spec first and returns when that fails, so this method and
  // those below need no real answer.
  NS_IMETHOD GetPrePath(nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetScheme(nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetHost(nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPort(int32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetPath(nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSpecIgnoringRef(nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRef(nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD Equals(nsIURI*, bool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD EqualsExceptRef(nsIURI*, bool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SchemeIs(const char*, bool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD Clone(nsIURI**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD Resolve(const nsACString&, nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }

 private:
  ~SpeclessURI() = default;
};
NS_IMPL_ISUPPORTS(SpeclessURI, nsIURI)

// A channel over a real one whose AsyncOpen fails.
class UnopenableChannel final : public nsIChannel {
 public:
  // Everything but AsyncOpen goes to the inner channel, so Open receives an ordinary channel and
  // fails exactly at the step under test.
  NS_DECL_ISUPPORTS
  explicit UnopenableChannel(nsIChannel* aInner) : mInner(aInner) {}
  NS_IMETHOD GetName(nsACString& a) override { return mInner->GetName(a); }
  NS_IMETHOD IsPending(bool* a) override { return mInner->IsPending(a); }
  NS_IMETHOD GetStatus(nsresult* a) override { return mInner->GetStatus(a); }
  NS_IMETHOD Cancel(nsresult a) override { return mInner->Cancel(a); }
  NS_IMETHOD Suspend() override { return mInner->Suspend(); }
  NS_IMETHOD Resume() override { return mInner->Resume(); }
  NS_IMETHOD GetLoadGroup(nsILoadGroup** a) override { return mInner->GetLoadGroup(a); }
  NS_IMETHOD SetLoadGroup(nsILoadGroup* a) override { return mInner->SetLoadGroup(a); }
  NS_IMETHOD GetLoadFlags(nsLoadFlags* a) override { return mInner->GetLoadFlags(a); }
  NS_IMETHOD SetLoadFlags(nsLoadFlags a) override { return mInner->SetLoadFlags(a); }
  NS_IMETHOD GetOriginalURI(nsIURI** a) override { return mInner->GetOriginalURI(a); }
  NS_IMETHOD SetOriginalURI(nsIURI* a) override { return mInner->SetOriginalURI(a); }
  NS_IMETHOD GetURI(nsIURI** a) override { return mInner->GetURI(a); }
  NS_IMETHOD GetContentType(nsACString& a) override { return mInner->GetContentType(a); }
  NS_IMETHOD SetContentType(const nsACString& a) override { return mInner->SetContentType(a); }
  NS_IMETHOD GetContentCharset(nsACString& a) override { return mInner->GetContentCharset(a); }
  NS_IMETHOD SetContentCharset(const nsACString& a) override { return mInner->SetContentCharset(a); }
  NS_IMETHOD GetContentLength(int64_t* a) override { return mInner->GetContentLength(a); }
  NS_IMETHOD SetContentLength(int64_t a) override { return mInner->SetContentLength(a); }
  NS_IMETHOD Open(nsIInputStream** a) override { return mInner->Open(a); }
  // The listener is neither called nor kept. The code is the one the AsyncOpen row expects back
  // from Open unchanged.
  NS_IMETHOD AsyncOpen(nsIStreamListener*, nsISupports*) override { return NS_ERROR_IN_PROGRESS; }

 private:
  ~UnopenableChannel() = default;
  nsCOMPtr<nsIChannel> mInner;
};
// The map answers only for the interfaces named here, so nsIRequest is listed as well as its
// derived nsIChannel.
NS_IMPL_ISUPPORTS(UnopenableChannel, nsIChannel, nsIRequest)

// The real IO service, failing where a test asks it to: a file URI without a text, the folder
// URI, or a channel that does not open.
class FailingIOService final : public nsIIOService {
 public:
  NS_DECL_ISUPPORTS
  enum Failure { kFileSpec, kFolderURI, kAsyncOpen };
  // The real service is looked up during construction, before the test registers this object under
  // the same contract ID. Registering first would make the lookup find the replacement instead of
  // the real service.
  explicit FailingIOService(Failure aFailure) : mInner(do_GetService(NS_IOSERVICE_CONTRACTID)), mFailure(aFailure) {}
  NS_IMETHOD GetProtocolHandler(const char* a, nsIProtocolHandler** r) override { return mInner->GetProtocolHandler(a, r); }
  NS_IMETHOD NewURI(const nsACString& aSpec, const char* aCharset, nsIURI* aBase, nsIURI** aResult) override {
    // Open resolves the folder with the literal "./", so that text tells its two NewURI calls
    // apart: "shared-deck.pptx" gets the URI without a spec here, while "./" does not.
    if (mFailure == kFileSpec && aSpec.View() != "./") {
      // A new object starts without a reference; NS_ADDREF gives the caller the one it will
      // release.
      NS_ADDREF(*aResult = new SpeclessURI());
      return NS_OK;
    }
    // The file URI still comes from the real service, so Open gets past its first NewURI and its
    // GetSpec before failing here.
    if (mFailure == kFolderURI && aSpec.View() == "./") return NS_ERROR_MALFORMED_URI;
    return mInner->NewURI(aSpec, aCharset, aBase, aResult);
  }
  NS_IMETHOD NewFileURI(nsIFile* a, nsIURI** r) override { return mInner->NewFileURI(a, r); }
  // Wraps the channel whatever mFailure is. That does not disturb the two URI failures, because
  // Open returns from them before it asks for a channel.
  NS_IMETHOD NewChannelFromURI(nsIURI* aURI, nsIChannel** aResult) override {
    nsCOMPtr<nsIChannel> channel;
    nsresult rv = mInner->NewChannelFromURI(aURI, getter_AddRefs(channel));
    if (NS_FAILED(rv)) return rv;
    NS_ADDREF(*aResult = new UnopenableChannel(channel));
    return NS_OK;
  }
  NS_IMETHOD NewChannel(const nsACString& a, const char* c, nsIURI* b, nsIChannel** r) override {
    return mInner->NewChannel(a, c, b, r);
  }
  NS_IMETHOD ExtractScheme(const nsACString& a, nsACString& r) override { return mInner->ExtractScheme(a, r); }

 private:
  ~FailingIOService() = default;
  nsCOMPtr<nsIIOService> mInner;
  Failure mFailure;
};
NS_IMPL_ISUPPORTS(FailingIOService, nsIIOService)

class PptxHandler : public ::testing::Test {
 protected:
  // The back end's test switches and call records live outside the fixture, so they are reset on
  // both sides of a test to keep one test's settings from reaching the next.
  void SetUp() override { NS_PptxBackendTestReset(); }
  void TearDown() override {
    NS_PptxBackendTestReset();
    NS_TestResetServices();
  }

  // Opens aUrl from aWindow's script and waits for the event; the token in aToken.
  void OpenAndWait(Window& aWindow, const std::string& aUrl, std::shared_ptr<Heard>& aHeard,
                   nsCOMPtr<nsIPptxHandlerToken>& aToken) {
    // A fresh record for each open: the wait below ends as soon as mEvents is above 0, so a record
    // reused from an earlier open would end it at once.
    aHeard = std::make_shared<Heard>();
    RefPtr<RecordingHandler> handler = new RecordingHandler(aHeard);
    // A failing ASSERT leaves only this helper, not the test that called it; the failure is still
    // recorded.
    ASSERT_EQ(Handler()->Open(C(aUrl), handler, aWindow.mScript->cx()), NS_OK);
    // From here the test no longer keeps the handler alive; the token and then the event delivery
    // do.
    handler = nullptr;
    ASSERT_EQ(aWindow.mScript->TakeException(), "");
    ASSERT_TRUE(SpinUntil([&] { return aHeard->mEvents > 0; }));
    // The event's target is the token, so script and tests reach it this way rather than through a
    // result of Open.
    aToken = do_QueryInterface(aHeard->mTarget);
    ASSERT_TRUE(aToken);
  }
};

// Walks Open's checks in order, one row per failing step. Each row fixes the result code, the
// exception, the back-end calls and, in some rows, the failure line, then checks that no event
// follows and that nothing stays registered.
TEST_F(PptxHandler, OpenFailuresAnswerAsTheyShould) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  qmtest::TempDir dir;
  // The spec must end in a slash: a relative name such as "shared-deck.pptx" then resolves inside
  // the folder and not beside it.
  const std::string folder = FileSpec(qmtest::TestDataDir() + "/libreoffice", true);
  enum Setup { kNoWindow, kBareWindow, kNoDocument, kNoLoadGroup, kNoIOService, kNoBaseURI, kGood, kInjectedOpen, kRefusingGroup };
  struct {
    const char* what;
    Setup setup;
    std::string url;
    // Failures meant for the script pair NS_OK with an exception text; the others pair an error
    // code with no exception.
    nsresult rv;
    std::string exception;
    std::string logLine;  // "" when no particular line is checked
    // No calls means Open stopped before reaching the back end. "Open" alone means the back end
    // refused: SetOpened did not run, so the token has no back end to close. "Open", "Close" means
    // a later step failed and the token closed the package.
    std::vector<std::string> calls;
  } const rows[] = {
      {"no window", kNoWindow, "shared-deck.pptx", NS_OK, "Unable to get window from context", "", {}},
      {"a window without its private side", kBareWindow, "shared-deck.pptx", NS_OK, "Unable to get window from context", "", {}},
      {"a window without a document", kNoDocument, "shared-deck.pptx", NS_OK, "Unable to get document from window",
       "NS_ENSURE_TRUE(document) failed", {}},
      {"a document without a load group", kNoLoadGroup, "shared-deck.pptx", NS_ERROR_UNEXPECTED, "",
       "NS_ENSURE_TRUE(loadGroup) failed", {}},
      {"no IO service", kNoIOService, "shared-deck.pptx", NS_ERROR_UNEXPECTED, "", "NS_ENSURE_TRUE(ioService) failed", {}},
      {"a document without a base URI", kNoBaseURI, "shared-deck.pptx", NS_OK, "No base uri in document",
       "NS_ENSURE_TRUE(documentBaseUri) failed", {}},
      {"a URL that does not parse", kGood, "pptx://k/%2e%2e/x", NS_OK, "bad pptx uri", "", {}},
      {"a file that is missing", kGood, "missing.pptx", NS_OK, "Unable to open pptx file", "", {"Open"}},
      {"a back end that refuses", kInjectedOpen, "shared-deck.pptx", NS_OK, "Unable to open pptx file", "", {"Open"}},
      {"a load group that refuses", kRefusingGroup, "shared-deck.pptx", NS_OK, "Unable to register to load group", "",
       {"Open", "Close"}},
      {"a scheme without channels", kGood, "http://example.invalid/deck.pptx", NS_ERROR_UNKNOWN_PROTOCOL, "", "",
       {"Open", "Close"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row compares the complete call list, so the calls of the row before must be gone.
    NS_PptxBackendTestReset();
    std::unique_ptr<Window> window;
    std::unique_ptr<nsJSTestContext> script;
    RefPtr<RefusingLoadGroup> refusing;
    nsJSTestContext::Options options;
    options.withCallContext = true;
    switch (row.setup) {
      case kNoWindow:
        // Rows without a usable document need only a script context; the rest build a whole
        // Window. Exactly one of script and window is set after the switch.
        script = std::make_unique<nsJSTestContext>(options);
        break;
      case kBareWindow:
        options.window = new BareWindow();
        script = std::make_unique<nsJSTestContext>(options);
        break;
      case kNoDocument:
        options.makeWindow = true;
        script = std::make_unique<nsJSTestContext>(options);
        break;
      case kNoLoadGroup:
        window = std::make_unique<Window>(folder, nullptr, true);
        break;
      case kNoIOService:
        window = std::make_unique<Window>(folder);
        // Done after the window is built, so only Open finds the service missing.
        ASSERT_EQ(NS_TestUnregisterService(nullptr, NS_IOSERVICE_CONTRACTID), NS_OK);
        break;
      case kNoBaseURI:
        window = std::make_unique<Window>("");
        break;
      case kInjectedOpen:
        // Makes the back end's Open itself fail, unlike a status injected for the later report,
        // which would end in an "error" event.
        NS_PptxBackendTestInjectOpenResult(NS_ERROR_OUT_OF_MEMORY);
        window = std::make_unique<Window>(folder);
        break;
      case kRefusingGroup:
        // Refuses the token, the first request Open adds. SetOpened has already run by then, which
        // is why this row expects a "Close".
        refusing = new RefusingLoadGroup(NS_ERROR_ILLEGAL_VALUE);
        window = std::make_unique<Window>(folder, refusing);
        break;
      case kGood:
        window = std::make_unique<Window>(folder);
        break;
    }
    nsJSTestContext& cx = window ? *window->mScript : *script;
    ASSERT_TRUE(cx.cx());
    auto heard = std::make_shared<Heard>();
    // Set up just before Open, so that the exact count below is not disturbed by lines logged
    // during the setup.
    nsLogCapture log;
    RefPtr<RecordingHandler> handler = new RecordingHandler(heard);
    EXPECT_EQ(Handler()->Open(C(row.url), handler, cx.cx()), row.rv);
    // Dropped before the checks, so that the destruction test below shows whether Open left a
    // reference behind.
    handler = nullptr;
    EXPECT_EQ(cx.TakeException(), row.exception);
    if (!row.logLine.empty()) {
      EXPECT_EQ(log.Count(row.logLine), 1u);
    }
    // Also brings back the IO service that one row unregistered; the row after it depends on that,
    // as its base URI check comes later in Open than the IO service check.
    NS_TestResetServices();
    // An event would arrive through the main thread's queue, so the queue must run before a count
    // of 0 means anything.
    SpinAWhile();
    EXPECT_EQ(heard->mEvents, 0);
    EXPECT_TRUE(heard->mDestroyed);  // nothing keeps the script's handler
    EXPECT_EQ(BackendMethods(), row.calls);
    // Rows with only a script context have no window, and the row without a load group has a
    // window whose mGroup is null.
    if (window && window->mGroup) {
      EXPECT_EQ(window->ActiveCount(), 0u);
    }
  }
}

// Covers the IO steps whose failure Open returns as a plain code: the file's spec, the folder's
// URI and the channel's AsyncOpen. No exception may be pending after any of them.
TEST_F(PptxHandler, IOFailuresAreAnsweredAsCodes) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  nsCOMPtr<nsIResProtocolHandler> resources = do_GetService(NS_RESPROTOCOLHANDLER_CONTRACTID);
  nsCOMPtr<nsIURI> decks;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(decks), C(FileSpec(qmtest::TestDataDir() + "/libreoffice", true))), NS_OK);
  // Gives the deck a "resource:" address. A file URL gets no listener from the back end, so Open
  // would make no channel for it and the AsyncOpen row could not fail where it should.
  ASSERT_EQ(resources->SetSubstitution(NS_LITERAL_CSTRING("pptxdecks"), decks), NS_OK);
  struct {
    const char* what;
    FailingIOService::Failure failure;
    std::string url;
    nsresult rv;
    std::vector<std::string> calls;
  } const rows[] = {
      {"the file URI's text", FailingIOService::kFileSpec, "shared-deck.pptx", NS_ERROR_OUT_OF_MEMORY, {}},
      {"the folder URI", FailingIOService::kFolderURI, "shared-deck.pptx", NS_ERROR_MALFORMED_URI, {}},
      {"the channel's AsyncOpen", FailingIOService::kAsyncOpen, "resource://pptxdecks/shared-deck.pptx",
       NS_ERROR_IN_PROGRESS, {"Open", "Close"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    NS_PptxBackendTestReset();
    Window window(FileSpec(qmtest::TestDataDir() + "/libreoffice", true));
    // Built after the window, so the window is set up with the real service and only Open meets
    // the failing one.
    RefPtr<FailingIOService> io = new FailingIOService(row.failure);
    ASSERT_EQ(NS_TestRegisterService(nullptr, NS_IOSERVICE_CONTRACTID, io), NS_OK);
    auto heard = std::make_shared<Heard>();
    RefPtr<RecordingHandler> handler = new RecordingHandler(heard);
    nsLogCapture log;
    EXPECT_EQ(Handler()->Open(C(row.url), handler, window.mScript->cx()), row.rv);
    handler = nullptr;
    // Takes the failing service out again before the next row builds its window.
    NS_TestResetServices();
    EXPECT_EQ(window.mScript->TakeException(), "");
    // At least one and not exactly one, because other NS_ENSURE_SUCCESS(rv, rv) checks that fail
    // log the same text.
    EXPECT_GE(log.Count("NS_ENSURE_SUCCESS(rv, rv) failed"), 1u);
    SpinAWhile();
    EXPECT_EQ(heard->mEvents, 0);
    // The two URI failures come before the back end's Open. The AsyncOpen failure comes after the
    // token was registered, so Open closes the token, which also takes it out of the group.
    EXPECT_EQ(BackendMethods(), row.calls);
    EXPECT_EQ(window.ActiveCount(), 0u);
  }
  resources->SetSubstitution(NS_LITERAL_CSTRING("pptxdecks"), nullptr);
}

// Follows one successful open from start to end: the arguments the back end gets, the registration
// in the load group, a single event on the main thread, and the closing when the group is
// cancelled.
TEST_F(PptxHandler, OpenPassesTheSpecsAndReportsOnceOnTheMainThread) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  qmtest::TempDir dir;
  // The spaces in both names show that the back end receives escaped specs and not the text the
  // script passed.
  qmtest::RunCommand({"mkdir", "-p", dir.path() + "/sub dir"});
  qmtest::WriteFile(dir.path() + "/sub dir/my deck.pptx", qmtest::ReadFile(SharedDeck()));
  Window window(FileSpec(dir.path(), true));
  // Makes the back end report two times, to show that the token passes on only the first report.
  NS_PptxBackendTestSetNotifyTwice(true);

  auto heard = std::make_shared<Heard>();
  // The script holds its handler only during the call, as a function it passed.
  RefPtr<RecordingHandler> handler = new RecordingHandler(heard);
  ASSERT_EQ(Handler()->Open(NS_LITERAL_CSTRING("sub dir/my deck.pptx"), handler, window.mScript->cx()), NS_OK);
  handler = nullptr;
  EXPECT_EQ(window.mScript->TakeException(), "");
  std::vector<nsPptxBackendCall> calls = NS_PptxBackendTestCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The second argument is "./" resolved against the file's URI: ".../sub%20dir/my%20deck.pptx"
  // gives ".../sub%20dir/".
  EXPECT_EQ(calls[0].mArgs, (std::vector<std::string>{FileSpec(dir.path(), true) + "sub%20dir/my%20deck.pptx",
                                                      FileSpec(dir.path(), true) + "sub%20dir/", "", "0"}));
  std::vector<nsCOMPtr<nsISupports>> requests = RequestsOf(window.mGroup);
  // The token is the only request, since a file URL needed no listener and so no channel.
  ASSERT_EQ(requests.size(), 1u);
  nsCOMPtr<nsIPptxHandlerToken> registered = do_QueryInterface(requests[0]);
  ASSERT_TRUE(registered);
  EXPECT_EQ(heard->mEvents, 0);  // never inside Open

  // The token's OnStopRequest only dispatches a runnable; the handler runs when this loop turns
  // the main thread's queue.
  ASSERT_TRUE(SpinUntil([&] { return heard->mEvents > 0; }));
  // Leaves time for a second event to show itself. None comes, because the first report moved the
  // handler out of the token and the second finds null.
  SpinAWhile();
  EXPECT_EQ(heard->mEvents, 1);  // the back end told the token twice
  EXPECT_TRUE(heard->mOnMainThread);
  EXPECT_EQ(heard->mType, "load");
  EXPECT_EQ(heard->mStatus, NS_OK);
  // The token has several interface bases, so its pointers differ by interface. Only the
  // nsISupports pointer that QueryInterface gives identifies the object.
  nsCOMPtr<nsISupports> registeredIdentity = do_QueryInterface(registered);
  EXPECT_EQ(heard->mTarget.get(), registeredIdentity.get());
  // Releases the event's hold on the token; the load group and the local pointer keep it alive for
  // the checks below.
  heard->mTarget = nullptr;
  // The handler went with the delivery, on the main thread.
  EXPECT_TRUE(heard->mDestroyed);
  EXPECT_TRUE(heard->mDestroyedOnMainThread);

  nsCString manifest;
  // The token passes the member name and its own key to the back end, which answers with that
  // member alone.
  ASSERT_EQ(registered->GetManifest(NS_LITERAL_CSTRING("slideSize"), manifest), NS_OK);
  EXPECT_EQ(Str(manifest), "{\"cx\":10080625,\"cy\":5670550}");

  // The document's end closes the package: its locations are gone.
  nsCString base;
  registered->GetBaseUrl(base);
  // Cancelling the group cancels the token, and the token's Cancel is Close. The local pointer
  // still holds the token, so the "Close" recorded below cannot come from its destructor.
  window.mGroup->Cancel(NS_BINDING_ABORTED);
  EXPECT_EQ(BackendMethods(), (std::vector<std::string>{"Open", "GetManifest", "Close"}));
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIChannel> channel;
  // The key is no longer known to the back end, so a channel for a part under the old base URL is
  // refused.
  EXPECT_EQ(io->NewChannel(C(Str(base) + "ppt/presentation.xml"), nullptr, nullptr, getter_AddRefs(channel)),
            NS_ERROR_FILE_NOT_FOUND);
}

// Here the back end's Open succeeds and the failure arrives later through the observer, so Open
// returns NS_OK without an exception and the script learns of it from the event.
TEST_F(PptxHandler, AFailedOpenIsOneErrorEvent) {
  QM_REQUIRE_TESTDATA("runtime-assets/packaging/plain.docx");
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  struct {
    std::string folder, name;
    // False lets the file's own content cause the failure; true makes the back end report one for
    // a good deck.
    bool inject;
  } const cases[] = {
      {qmtest::TestDataDir() + "/runtime-assets/packaging", "plain.docx", false},
      {qmtest::TestDataDir() + "/libreoffice", "shared-deck.pptx", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NS_PptxBackendTestReset();
    if (c.inject) NS_PptxBackendTestInjectStatus(true, NS_ERROR_FILE_CORRUPTED);
    NS_PptxBackendTestSetNotifyTwice(true);
    Window window(FileSpec(c.folder, true));
    std::shared_ptr<Heard> heard;
    nsCOMPtr<nsIPptxHandlerToken> token;
    OpenAndWait(window, c.name, heard, token);
    SpinAWhile();
    EXPECT_EQ(heard->mEvents, 1);
    EXPECT_EQ(heard->mType, "error");
    EXPECT_EQ(heard->mStatus, NS_ERROR_FILE_CORRUPTED);
    nsCString manifest;
    // A failed open does not close the token: it still has its back end and passes the question
    // on. A closed token would answer NS_ERROR_UNEXPECTED itself.
    EXPECT_EQ(token->GetManifest(nsCString(), manifest), NS_ERROR_NOT_AVAILABLE);  // the back end's answer
    heard->mTarget = nullptr;
  }
}

// Checks the fixed answers the token gives the load group, then that Close works once, that Cancel
// is the same as Close, and what a closed token still answers.
TEST_F(PptxHandler, TheTokenAsARequest) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  Window window(FileSpec(qmtest::TestDataDir() + "/libreoffice", true));
  std::shared_ptr<Heard> heard;
  nsCOMPtr<nsIPptxHandlerToken> token;
  OpenAndWait(window, "shared-deck.pptx", heard, token);
  heard->mTarget = nullptr;
  nsCOMPtr<nsIRequest> request = do_QueryInterface(token);
  ASSERT_TRUE(request);

  nsCString name;
  EXPECT_EQ(request->GetName(name), NS_OK);
  EXPECT_EQ(Str(name), "about:pptxHandler-request");
  nsLoadFlags flags = 0;
  // The token accepts any flags and ignores them, so the flags read back next are still
  // LOAD_BACKGROUND.
  EXPECT_EQ(request->SetLoadFlags(0), NS_OK);
  EXPECT_EQ(request->GetLoadFlags(&flags), NS_OK);
  EXPECT_EQ(flags, uint32_t(nsIRequest::LOAD_BACKGROUND));
  // Starts as a failure, so the NS_OK found afterwards must have been written by GetStatus.
  nsresult status = NS_ERROR_FAILURE;
  EXPECT_EQ(request->GetStatus(&status), NS_OK);
  EXPECT_EQ(status, NS_OK);
  EXPECT_EQ(request->Suspend(), NS_OK);
  EXPECT_EQ(request->Resume(), NS_OK);
  nsCOMPtr<nsILoadGroup> group;
  // Open calls SetLoadGroup only after AddRequest succeeded, so a group here means the token is
  // registered.
  EXPECT_EQ(request->GetLoadGroup(getter_AddRefs(group)), NS_OK);
  EXPECT_EQ(group.get(), window.mGroup.get());

  nsCString base;
  token->GetBaseUrl(base);
  const std::string key = Str(base).substr(7, 17);
  EXPECT_EQ(Str(base), "pptx://" + key + "/");

  // Close twice: one back-end Close, one removal with NS_OK; then no manifest and no back end.
  size_t callsBefore = NS_PptxBackendTestCalls().size();
  EXPECT_EQ(token->Close(), NS_OK);
  // The first Close emptied both the back-end and the load group fields, so this one finds nothing
  // to do and still answers NS_OK.
  EXPECT_EQ(token->Close(), NS_OK);
  std::vector<nsPptxBackendCall> calls = NS_PptxBackendTestCalls();
  ASSERT_EQ(calls.size(), callsBefore + 1);
  EXPECT_EQ(calls.back().mMethod, "Close");
  EXPECT_EQ(calls.back().mArgs, std::vector<std::string>{key});
  EXPECT_EQ(window.mGroupObserver->mRemoved, std::vector<nsresult>{NS_OK});
  EXPECT_EQ(window.ActiveCount(), 0u);
  nsLogCapture log;
  // Filled beforehand to show that a refused GetManifest leaves the caller's string as it was.
  nsCString manifest(NS_LITERAL_CSTRING("untouched"));
  EXPECT_EQ(token->GetManifest(nsCString(), manifest), NS_ERROR_UNEXPECTED);
  EXPECT_EQ(Str(manifest), "untouched");
  EXPECT_EQ(log.Count("NS_ENSURE_TRUE(mHandler) failed"), 1u);
  EXPECT_EQ(NS_PptxBackendTestCalls().size(), callsBefore + 1);  // not reached
  bool pending = false;
  EXPECT_EQ(request->IsPending(&pending), NS_OK);
  // The token reports itself as pending even after Close; its answer does not depend on its state.
  EXPECT_TRUE(pending);
  nsCString after;
  token->GetBaseUrl(after);
  // Close keeps the key, so the base URL stays the same although nothing is served there any more.
  EXPECT_EQ(after, base);
  EXPECT_EQ(request->GetLoadGroup(getter_AddRefs(group)), NS_OK);
  // The group was dropped in Close; the getter then succeeds with null.
  EXPECT_FALSE(group);

  // Cancel with any status is Close, and the group hears NS_OK.
  OpenAndWait(window, "shared-deck.pptx", heard, token);
  heard->mTarget = nullptr;
  request = do_QueryInterface(token);
  EXPECT_EQ(request->Cancel(NS_ERROR_ABORT), NS_OK);
  // One entry from the Close above and one from this Cancel. NS_ERROR_ABORT does not show up,
  // because Cancel ignores its argument.
  EXPECT_EQ(window.mGroupObserver->mRemoved, (std::vector<nsresult>{NS_OK, NS_OK}));
  EXPECT_EQ(BackendMethods().back(), "Close");

  // An empty key still makes a location.
  NS_PptxBackendTestSetNextKey("");
  OpenAndWait(window, "shared-deck.pptx", heard, token);
  heard->mTarget = nullptr;
  token->GetBaseUrl(base);
  EXPECT_EQ(Str(base), "pptx:///");
  token->Close();
}

// A deck outside the file scheme takes Open's listener path: Open makes the channel, and its bytes
// go to the listener the back end handed out.
TEST_F(PptxHandler, AnotherSchemeIsFetchedThroughTheDocumentsLoadGroup) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  QM_REQUIRE_PROGRAM("cmp");
  nsCOMPtr<nsIResProtocolHandler> resources = do_GetService(NS_RESPROTOCOLHANDLER_CONTRACTID);
  ASSERT_TRUE(resources);
  nsCOMPtr<nsIURI> decks;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(decks), C(FileSpec(qmtest::TestDataDir() + "/libreoffice", true))), NS_OK);
  ASSERT_EQ(resources->SetSubstitution(NS_LITERAL_CSTRING("pptxdecks"), decks), NS_OK);
  // Lets the test compare what the listener received with the deck on disk.
  NS_PptxBackendTestKeepListenerBytes(true);

  Window window(FileSpec(qmtest::TestDataDir(), true));
  std::shared_ptr<Heard> heard;
  nsCOMPtr<nsIPptxHandlerToken> token;
  OpenAndWait(window, "resource://pptxdecks/shared-deck.pptx", heard, token);
  EXPECT_EQ(heard->mType, "load");
  heard->mTarget = nullptr;
  // The token and the channel that fetched the file both belong to the document.
  EXPECT_EQ(RequestsOf(window.mGroup).size(), 2u);
  qmtest::TempDir dir;
  qmtest::WriteFile(dir.path() + "/received.pptx", NS_PptxBackendTestListenerBytes());
  // Compares byte for byte: cmp exits with 0 only when both files are identical.
  qmtest::CommandResult cmp = qmtest::RunCommand({"cmp", SharedDeck(), dir.path() + "/received.pptx"});
  EXPECT_EQ(cmp.exitCode, 0) << cmp.out << cmp.err;
  nsCString slides;
  // Finding the second slide shows that the fetched package was really opened and not just
  // received.
  EXPECT_EQ(token->GetManifest(NS_LITERAL_CSTRING("slides"), slides), NS_OK);
  EXPECT_NE(Str(slides).find("/ppt/slides/slide2.xml"), std::string::npos);
  token->Close();
  resources->SetSubstitution(NS_LITERAL_CSTRING("pptxdecks"), nullptr);
}

TEST_F(PptxHandler, ARefusedChannelClosesThePackageBeforeItsBytesArrive) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  // The channel is open and will deliver the whole deck, but the group refuses to hold it: the
  // package must be closed at once, so the bytes that still arrive open nothing and no "load"
  // follows the failure Open returned.
  nsCOMPtr<nsIResProtocolHandler> resources = do_GetService(NS_RESPROTOCOLHANDLER_CONTRACTID);
  nsCOMPtr<nsIURI> decks;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(decks), C(FileSpec(qmtest::TestDataDir() + "/libreoffice", true))), NS_OK);
  ASSERT_EQ(resources->SetSubstitution(NS_LITERAL_CSTRING("pptxdecks"), decks), NS_OK);
  NS_PptxBackendTestKeepListenerBytes(true);
  // The 2 lets the token in and refuses the next request, the channel. By then AsyncOpen has
  // succeeded, so the data is already on its way.
  RefPtr<RefusingLoadGroup> group = new RefusingLoadGroup(NS_ERROR_OUT_OF_MEMORY, 2);
  Window window("file:///nowhere/", group);
  auto heard = std::make_shared<Heard>();
  RefPtr<RecordingHandler> handler = new RecordingHandler(heard);
  EXPECT_EQ(Handler()->Open(NS_LITERAL_CSTRING("resource://pptxdecks/shared-deck.pptx"), handler, window.mScript->cx()),
            NS_ERROR_OUT_OF_MEMORY);
  handler = nullptr;
  // A refused channel is answered as a code, whereas a refused token raises an exception.
  EXPECT_EQ(window.mScript->TakeException(), "");
  ASSERT_TRUE(SpinUntil([] { return !NS_PptxBackendTestListenerBytes().empty(); }));  // the bytes came
  // Waits on after the bytes came, so a late "load" would still be counted.
  SpinAWhile();
  EXPECT_EQ(heard->mEvents, 0);
  // Close took the token out of the group and let go of the back end. With nothing left to hold
  // the token, the handler goes with it.
  EXPECT_TRUE(heard->mDestroyed);
  EXPECT_EQ(BackendMethods(), (std::vector<std::string>{"Open", "Close"}));
  EXPECT_EQ(window.ActiveCount(), 0u);
  resources->SetSubstitution(NS_LITERAL_CSTRING("pptxdecks"), nullptr);
}

// The failing step here is making the channel, so AsyncOpen and the second AddRequest are skipped
// and Open goes straight to closing the token.
TEST_F(PptxHandler, AFailedFetchClosesThePackageAndSendsNothing) {
  // The scheme parses but has no channels: the back end hands out a listener that never gets
  // its bytes, so the package must be closed for no event to follow the failure.
  Window window("file:///nowhere/");
  auto heard = std::make_shared<Heard>();
  RefPtr<RecordingHandler> handler = new RecordingHandler(heard);
  // The URL is absolute, so the window's base URI has no part in the result.
  EXPECT_EQ(Handler()->Open(NS_LITERAL_CSTRING("http://example.invalid/deck.pptx"), handler, window.mScript->cx()),
            NS_ERROR_UNKNOWN_PROTOCOL);
  handler = nullptr;
  EXPECT_EQ(window.mScript->TakeException(), "");
  SpinAWhile();
  EXPECT_EQ(heard->mEvents, 0);
  EXPECT_TRUE(heard->mDestroyed);
  // The "Close" comes from Open itself, which calls the token's Close before it returns the code.
  EXPECT_EQ(BackendMethods(), (std::vector<std::string>{"Open", "Close"}));
  // The token was already registered when the channel failed, so an empty group shows that Close
  // removed it.
  EXPECT_EQ(window.ActiveCount(), 0u);
}

}  // namespace
