// The pptx module: its registrations, its two services made once under their locks and retried
// after a failed start, load and unload misuse, the protocol handler's forwarding, the viewer,
// and the class information of the handler, the token and the event.
#include <gtest/gtest.h>

#include "PptxTestSupport.h"
#include "QmTestSupport.h"
#include "nsComponentManager.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIClassInfo.h"
#include "nsIDOMGlobalPropertyInitializer.h"
#include "nsIIOService.h"
#include "nsIPptxBackend.h"
#include "nsIPptxHandler.h"
#include "nsIPptxHandlerToken.h"
#include "nsIProtocolHandler.h"
#include "nsIQvtEvent.h"
#include "nsIRequest.h"
#include "nsIRequestObserver.h"
#include "nsIResProtocolHandler.h"
#include "nsIXPCScriptable.h"
#include "nsLogCapture.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsNetCID.h"
#include "nsNetUtil.h"
#include "nsPlatform.h"
#include "nsPptxBackend.h"
#include "nsPptxCID.h"
#include "nsServiceManagerUtils.h"

using namespace pptxtest;

namespace {

// Held as named constants because the tests need their addresses: one goes to the service
// unregistering call, and the start test loops over pointers to two of them and tells the cases
// apart by comparing pointers.
constexpr nsCID kProtocolHandlerCID = NS_PPTXPROTOCOLHANDLER_CID;
constexpr nsCID kHandlerCID = NS_PPTXHANDLER_CID;
constexpr nsCID kViewerCID = NS_PPTXVIEWER_CID;
constexpr nsCID kTokenCID = NS_PPTXHANDLERTOKEN_CID;
constexpr nsCID kEventCID = NS_PPTXHANDLEREVENT_CID;
constexpr nsCID kBackendCID = NS_PPTXBACKEND_CID;

// Finds the module by the end of its library path, so the directory it was loaded from doesn't
// matter. Returns null when no loaded module matches, which callers check before they use the
// result.
const nsModule* LoadedPptxModule() {
  for (const nsLoadedModuleInfo& info : NS_GetLoadedModules()) {
    const std::string& path = info.mLibraryPath;
    // The suffix is 11 characters long with its slash, so "/usr/lib/libpptx.so" matches and
    // "/usr/lib/xlibpptx.so" does not. The length test comes first because size() - 11 would wrap
    // around on a shorter path.
    if (path.size() >= 11 && path.compare(path.size() - 11, 11, "/libpptx.so") == 0) return info.mModule;
  }
  return nullptr;
}

// The module's own constructor procedure for a class ID, bypassing the manager's service cache.
nsModule::ConstructorProcPtr ConstructorOf(const nsModule* aModule, const nsCID& aCID) {
  // The table has no stored length: an entry with a null cid ends it. A null table gives the same
  // answer as an unknown class ID, a null procedure.
  for (const nsModule::CIDEntry* entry = aModule->mCIDs; entry && entry->cid; ++entry) {
    if (entry->cid->Equals(aCID)) return entry->constructorProc;
  }
  return nullptr;
}

// Checks the class information an object gives about itself: its flags, class ID, single interface
// and script helper. A failed ASSERT here returns from this helper only, so the calling test
// carries on with its next statement.
void ExpectClassInfo(nsISupports* aObject, const nsCID& aClassID, const nsIID& aInterface, const std::string& aName) {
  nsCOMPtr<nsIClassInfo> info = do_QueryInterface(aObject);
  ASSERT_TRUE(info);
  uint32_t flags = 0;
  EXPECT_EQ(info->GetFlags(&flags), NS_OK);
  EXPECT_EQ(flags, 0x2Au);
  nsCID classID;
  EXPECT_EQ(info->GetClassIDNoAlloc(&classID), NS_OK);
  EXPECT_TRUE(classID.Equals(aClassID));
  uint32_t count = 0;
  nsIID** array = nullptr;
  ASSERT_EQ(info->GetInterfaces(&count, &array), NS_OK);
  // Must stop here on any other count, since the next lines read and free only the first element.
  ASSERT_EQ(count, 1u);
  EXPECT_TRUE(array[0]->Equals(aInterface));
  // The caller owns both the array and the IID it points to, which are separate allocations. The
  // element goes first, as it can't be reached once the array is freed.
  NS_Free(array[0]);
  NS_Free(array);
  nsIXPCScriptable* helper = reinterpret_cast<nsIXPCScriptable*>(0x10);  // garbage: not released
  ASSERT_EQ(info->GetScriptableHelper(&helper), NS_OK);
  ASSERT_TRUE(helper);
  char* name = nullptr;
  EXPECT_EQ(helper->GetClassName(&name), NS_OK);
  // A null name is turned into an empty string, because building a std::string from a null pointer
  // is undefined behaviour.
  EXPECT_EQ(std::string(name ? name : ""), aName);
  NS_Free(name);
  // Starts at 1 so that the expected 0 can only come from the call having written it.
  uint32_t scriptableFlags = 1;
  EXPECT_EQ(helper->GetScriptableFlags(&scriptableFlags), NS_OK);
  EXPECT_EQ(scriptableFlags, 0u);
  // The helper came back through a raw pointer that carries a reference, so it is given up by
  // hand.
  helper->Release();
  nsCOMPtr<nsIClassInfo> again = do_QueryInterface(aObject);
  // Asking again must give the same class information object. The first pointer still holds its
  // reference, so an equal address can't be a new object in reused memory.
  EXPECT_EQ(again.get(), info.get());
}

// Keeps the event it is given.
class EventKeeper final : public nsIQvtEventHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD HandleEvent(nsIQvtEvent* aEvent) override {
    // Takes a strong reference, so the event outlives the callback and the test can examine it
    // later. A second event would replace the first.
    mEvent = aEvent;
    return NS_OK;
  }
  nsCOMPtr<nsIQvtEvent> mEvent;

 private:
  // Private so that the object can't be put on the stack or deleted directly: it goes away when
  // its last reference is released.
  ~EventKeeper() = default;
};
NS_IMPL_ISUPPORTS(EventKeeper, nsIQvtEventHandler)

class PptxModule : public ::testing::Test {
 protected:
  // Reset on both sides of each test, so a test neither starts from another's back end state nor
  // leaves its own behind.
  void SetUp() override { NS_PptxBackendTestReset(); }
  void TearDown() override {
    NS_PptxBackendTestReset();
    NS_TestResetServices();
  }
};

TEST_F(PptxModule, RegistersItsClassesContractsAndCategories) {
  nsLoadedModuleInfo pptx;
  bool found = false;
  for (const nsLoadedModuleInfo& info : NS_GetLoadedModules()) {
    if (info.mModule == LoadedPptxModule()) {
      pptx = info;
      found = true;
    }
  }
  ASSERT_TRUE(found);
  // The sizes are asserted before the indexed checks that follow. The positions count too:
  // registering the same classes in another order fails this test.
  ASSERT_EQ(pptx.mClasses.size(), 3u);
  EXPECT_TRUE(pptx.mClasses[0].mCID.Equals(kProtocolHandlerCID));
  EXPECT_TRUE(pptx.mClasses[0].mService);
  EXPECT_TRUE(pptx.mClasses[1].mCID.Equals(kHandlerCID));
  EXPECT_TRUE(pptx.mClasses[1].mService);
  EXPECT_TRUE(pptx.mClasses[2].mCID.Equals(kViewerCID));
  // The viewer is the one class not registered as a service, which is why the viewer test can
  // create two separate instances of it.
  EXPECT_FALSE(pptx.mClasses[2].mService);
  ASSERT_EQ(pptx.mContracts.size(), 3u);
  EXPECT_EQ(pptx.mContracts[0].mContractID, "@talvo/network/protocol;1?name=pptx");
  EXPECT_EQ(pptx.mContracts[1].mContractID, "@talvo/pptx/handler;1");
  EXPECT_EQ(pptx.mContracts[2].mContractID, "@talvo/pptx/viewer;1");
  ASSERT_EQ(pptx.mCategories.size(), 3u);
  const std::vector<std::vector<std::string>> categories = {
      {"JavaScript-DOM-interface", "PptxHandler", "ff08d6a8-b57e-4e60-b876-44f86cfd64f1"},
      {"JavaScript-global-property", "pptxHandler", "@talvo/pptx/handler;1"},
      {"JavaScript-global-property", "PptxViewer", "@talvo/pptx/viewer;1"},
  };
  for (size_t i = 0; i < categories.size(); ++i) {
    // Compares category, entry and value as one list, so a failure prints all three strings
    // together.
    EXPECT_EQ((std::vector<std::string>{pptx.mCategories[i].mCategory, pptx.mCategories[i].mEntry,
                                        pptx.mCategories[i].mValue}),
              categories[i]);
  }
}

TEST_F(PptxModule, ServicesAreMadeOnceAndRetriedAfterAFailedStart) {
  const nsModule* module = LoadedPptxModule();
  ASSERT_TRUE(module);
  // A fresh start: unload releases the services the earlier tests made, load makes the locks.
  module->unloadProc();
  ASSERT_EQ(module->loadProc(), NS_OK);

  for (const nsCID* cid : {&kProtocolHandlerCID, &kHandlerCID}) {
    SCOPED_TRACE(cid == &kHandlerCID ? "handler" : "protocol handler");
    nsModule::ConstructorProcPtr construct = ConstructorOf(module, *cid);
    ASSERT_TRUE(construct);
    // The constructor is asked for the interface that belongs to the class, since each of the two
    // services answers a different one.
    const nsIID& iid = cid == &kHandlerCID ? NS_GET_IID(nsIPptxHandler) : NS_GET_IID(nsIProtocolHandler);

    // Without the back end: out of memory, as the factory reports every missing instance.
    ASSERT_EQ(NS_TestUnregisterService(&kBackendCID, nullptr), NS_OK);
    // A non-null marker, so the null check below proves that the failing call cleared the result.
    // It is set again before each later failure case for the same reason.
    void* result = reinterpret_cast<void*>(1);
    EXPECT_EQ(construct(nullptr, iid, &result), NS_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(result, nullptr);
    // After this reset the very same procedure has to succeed, so a failed start must not be
    // remembered as the service's final state.
    NS_TestResetServices();

    // Raw pointers, because the constructor hands back a reference with each success. Both calls
    // return one object, which then holds two references from here, matched by the two Release
    // calls at the end of the loop.
    nsISupports* first = nullptr;
    nsISupports* second = nullptr;
    ASSERT_EQ(construct(nullptr, iid, reinterpret_cast<void**>(&first)), NS_OK);
    ASSERT_EQ(construct(nullptr, iid, reinterpret_cast<void**>(&second)), NS_OK);
    EXPECT_EQ(first, second);
    // Any non-null outer object will do to ask for aggregation, so the service itself is used.
    // This smart pointer adds its own reference and drops it when the loop body ends.
    nsCOMPtr<nsISupports> outer = first;
    result = reinterpret_cast<void*>(1);
    EXPECT_EQ(construct(outer, iid, &result), NS_ERROR_NO_AGGREGATION);
    EXPECT_EQ(result, nullptr);
    result = reinterpret_cast<void*>(1);
    EXPECT_EQ(construct(nullptr, NS_GET_IID(nsIRequest), &result), NS_NOINTERFACE);
    EXPECT_EQ(result, nullptr);
    first->Release();
    second->Release();
  }
}

TEST_F(PptxModule, LoadAndUnloadMisuseIsReportedAndRefused) {
  const nsModule* module = LoadedPptxModule();
  ASSERT_TRUE(module);
  nsLogCapture log;
  // The module is already loaded when the test begins, so this first call is the misuse. It must
  // fail and log without disturbing the loaded state, as the unload after it is expected to be a
  // valid one.
  EXPECT_EQ(module->loadProc(), NS_ERROR_FAILURE);  // already loaded
  EXPECT_EQ(log.Count("Recursive layout module initialization"), 1u);
  module->unloadProc();
  module->unloadProc();
  // Two unloads, one message: the first is a proper shutdown and only the second is reported.
  EXPECT_EQ(log.Count("Shutdown when not initialized"), 1u);
  // Loading after a refused second unload works again, and it leaves the module loaded for the
  // tests that run later. The message count stays at 1, which shows that this load was not taken
  // for a repeated one.
  EXPECT_EQ(module->loadProc(), NS_OK);
  EXPECT_EQ(log.Count("Recursive layout module initialization"), 1u);
}

TEST_F(PptxModule, TheSchemeIsTheBackEndsBehindItsOwnName) {
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService(NS_PPTXPROTOCOLHANDLER_CONTRACTID);
  ASSERT_TRUE(handler);
  nsCOMPtr<nsIProtocolHandler> backend = do_GetService(kBackendCID);
  ASSERT_TRUE(backend);
  // The registered handler is an object of its own in front of the back end, not the back end
  // under a second contract.
  EXPECT_NE(handler.get(), backend.get());
  nsCString scheme;
  EXPECT_EQ(handler->GetScheme(scheme), NS_OK);
  EXPECT_EQ(Str(scheme), "pptx");
  int32_t port = 0;
  EXPECT_EQ(handler->GetDefaultPort(&port), NS_OK);
  // In this interface -1 means that the scheme has no default port.
  EXPECT_EQ(port, -1);
  // Starts as true, so the expected false has to be written by the call.
  bool allowed = true;
  EXPECT_EQ(handler->AllowPort(80, "pptx", &allowed), NS_OK);
  EXPECT_FALSE(allowed);
  nsCOMPtr<nsIURI> uri;
  EXPECT_EQ(handler->NewURI(NS_LITERAL_CSTRING("pptx://k/a%2fb"), nullptr, nullptr, getter_AddRefs(uri)),
            NS_ERROR_MALFORMED_URI);
  // A well-formed address parses even though nothing is open under it. The lookup fails later,
  // when a channel is asked for, and both channel methods must report it with the same error.
  ASSERT_EQ(handler->NewURI(NS_LITERAL_CSTRING("pptx://k0000000000000000/ppt/x.xml"), nullptr, nullptr,
                            getter_AddRefs(uri)),
            NS_OK);
  nsCOMPtr<nsIChannel> channel;
  EXPECT_EQ(handler->NewChannel(uri, getter_AddRefs(channel)), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(handler->NewChannel2(uri, nullptr, getter_AddRefs(channel)), NS_ERROR_FILE_NOT_FOUND);

  // The IO service finds it for the scheme.
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIProtocolHandler> found;
  ASSERT_EQ(io->GetProtocolHandler("pptx", getter_AddRefs(found)), NS_OK);
  // The IO service looks a handler up by the contract ID that ends in the scheme name, so this
  // also proves that the registration leads to the same single service.
  EXPECT_EQ(found.get(), handler.get());

  // Only its own interfaces.
  nsCOMPtr<nsISupports> identity = do_QueryInterface(handler);
  void* result = reinterpret_cast<void*>(1);
  // The back end's own interface must not be reachable through the handler that forwards to it.
  EXPECT_EQ(handler->QueryInterface(NS_GET_IID(nsIPptxBackend), &result), NS_NOINTERFACE);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(handler->QueryInterface(NS_GET_IID(nsIClassInfo), &result), NS_NOINTERFACE);
}

TEST_F(PptxModule, EachViewerEvaluatesTheScriptAgain) {
  qmtest::TempDir dir;
  qmtest::RunCommand({"mkdir", "-p", dir.path() + "/res"});
  nsCOMPtr<nsIResProtocolHandler> resources = do_GetService(NS_RESPROTOCOLHANDLER_CONTRACTID);
  ASSERT_TRUE(resources);
  nsCOMPtr<nsIURI> previous;
  // Remembers the current mapping of "app", which is put back at the end because the resource
  // handler is a service shared with other tests. The pointer stays null if there was no mapping.
  resources->GetSubstitution(NS_LITERAL_CSTRING("app"), getter_AddRefs(previous));
  nsCOMPtr<nsIURI> app;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(app), C(FileSpec(dir.path(), true))), NS_OK);
  ASSERT_EQ(resources->SetSubstitution(NS_LITERAL_CSTRING("app"), app), NS_OK);

  nsJSTestContext script;
  ASSERT_TRUE(script.cx());
  // One instance is made by contract ID and the other by class ID, so both ways of creating a
  // viewer are covered.
  nsCOMPtr<nsIDOMGlobalPropertyInitializer> first = do_CreateInstance(NS_PPTXVIEWER_CONTRACTID);
  nsCOMPtr<nsIDOMGlobalPropertyInitializer> second = do_CreateInstance(kViewerCID);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  void* result = reinterpret_cast<void*>(1);
  EXPECT_EQ(first->QueryInterface(NS_GET_IID(nsIClassInfo), &result), NS_NOINTERFACE);
  EXPECT_EQ(result, nullptr);

  // Missing, then a counting script: each Init runs it again.
  JS::RootedValue value(script.cx());
  // The script has not been written yet, so Init has nothing to load and must fail. The same
  // instance succeeds below once the file exists, so that failure must not stick.
  EXPECT_TRUE(NS_FAILED(first->Init(nullptr, &value)));
  qmtest::WriteFile(dir.path() + "/res/pptx-viewer-auto.js", "this.runs = (this.runs || 0) + 1; this.runs;");
  for (int expected : {1, 2, 3}) {
    // The order is first, second, first. The counter lives on the global object, so the runs give
    // 1, 2 and 3 across both viewers. A script result kept per viewer would give 1 again on the
    // third pass.
    nsIDOMGlobalPropertyInitializer* viewer = expected == 2 ? second.get() : first.get();
    ASSERT_EQ(viewer->Init(nullptr, &value), NS_OK);
    ASSERT_TRUE(value.isNumber());
    EXPECT_EQ(value.toNumber(), double(expected));
  }
  // A script that throws fails Init with its exception pending.
  qmtest::WriteFile(dir.path() + "/res/pptx-viewer-auto.js", "throw new Error('viewer broken');");
  EXPECT_TRUE(NS_FAILED(first->Init(nullptr, &value)));
  // The exception is read from the context, so Init must leave it there and not swallow it when it
  // returns its error.
  EXPECT_NE(script.TakeException().find("viewer broken"), std::string::npos);

  // The application's own viewer evaluates to its helpers.
  qmtest::WriteFile(dir.path() + "/res/pptx-viewer-auto.js",
                    qmtest::ReadFile(std::string(QM_SOURCE_DIR) + "/examples/app/res/pptx-viewer-auto.js"));
  ASSERT_EQ(first->Init(nullptr, &value), NS_OK);
  ASSERT_TRUE(value.isObject());
  JS::RootedObject global(script.cx(), JS::CurrentGlobalOrNull(script.cx()));
  // The value from Init is made a global named "viewer", so that the script text below can call
  // its helpers.
  ASSERT_TRUE(JS_DefineProperty(script.cx(), global, "viewer", value, JSPROP_ENUMERATE));
  JS::RootedValue fitted(script.cx());
  ASSERT_TRUE(script.Evaluate(
      "var m = JSON.stringify({baseUrl: 'pptx://k/', slides: [], slideSize: {cx: 10080625, cy: 5670550}});"
      "viewer.fit(m, 1600, 1600).height + ' ' + viewer.slideUrls(m).length",
      &fitted))
      << script.TakeException();
  ASSERT_TRUE(fitted.isString());
  // The slide is wider than high, so the width fills the 1600 limit and the height becomes 1600 *
  // 5670550 / 10080625, about 900.03, given as the whole number 900. The 0 is the number of
  // addresses for the empty slide list.
  EXPECT_EQ(NS_JSStringToUTF8(script.cx(), fitted.toString()), "900 0");
  resources->SetSubstitution(NS_LITERAL_CSTRING("app"), previous);
}

TEST_F(PptxModule, HandlerTokenAndEventAnswerTheirInterfacesAndClassInformation) {
  QM_REQUIRE_TESTDATA("libreoffice/shared-deck.pptx");
  nsCOMPtr<nsIPptxHandler> handler = do_GetService(NS_PPTXHANDLER_CONTRACTID);
  ASSERT_TRUE(handler);
  ExpectClassInfo(handler, kHandlerCID, NS_GET_IID(nsIPptxHandler), "PptxHandler");
  void* result = reinterpret_cast<void*>(1);
  EXPECT_EQ(handler->QueryInterface(NS_GET_IID(nsIRequest), &result), NS_NOINTERFACE);
  EXPECT_EQ(result, nullptr);

  Window window(FileSpec(qmtest::TestDataDir() + "/libreoffice", true));
  RefPtr<EventKeeper> keeper = new EventKeeper();
  // Only a bare file name is passed, while the window was given the folder's address. The script
  // context passed along ties the call to that window.
  ASSERT_EQ(handler->Open(NS_LITERAL_CSTRING("shared-deck.pptx"), keeper, window.mScript->cx()), NS_OK);
  // The event may arrive after Open has returned, so the test waits until the keeper has stored
  // one before it reads it.
  ASSERT_TRUE(SpinUntil([&] { return keeper->mEvent != nullptr; }));
  nsCOMPtr<nsIQvtEvent> event = keeper->mEvent;
  ExpectClassInfo(event, kEventCID, NS_GET_IID(nsIQvtEvent), "PptxHandlerEvent");
  nsCOMPtr<nsISupports> target;
  event->GetTarget(getter_AddRefs(target));
  // The event's target is the token for this opening, which is how the test gets hold of one.
  ExpectClassInfo(target, kTokenCID, NS_GET_IID(nsIPptxHandlerToken), "PptxHandlerToken");

  // The token answers the same from each of its sides; one identity.
  nsCOMPtr<nsIRequest> request = do_QueryInterface(target);
  nsCOMPtr<nsIRequestObserver> observer = do_QueryInterface(request);
  ASSERT_TRUE(request);
  ASSERT_TRUE(observer);
  nsCOMPtr<nsISupports> fromRequest = do_QueryInterface(request);
  nsCOMPtr<nsISupports> fromObserver = do_QueryInterface(observer);
  // Pointers to different interfaces of one object may differ in address, so they can't be
  // compared directly. XPCOM identity is judged by asking each side for nsISupports, which must
  // give the same pointer every time.
  EXPECT_EQ(fromRequest.get(), target.get());
  EXPECT_EQ(fromObserver.get(), target.get());
  nsCOMPtr<nsIPptxHandlerToken> token = do_QueryInterface(observer);
  EXPECT_TRUE(token);
  EXPECT_EQ(observer->QueryInterface(NS_GET_IID(nsIQvtEvent), &result), NS_NOINTERFACE);
  // The event and its target are separate objects: the event does not answer for the token's
  // request side, just as the token does not answer as an event.
  EXPECT_EQ(event->QueryInterface(NS_GET_IID(nsIRequest), &result), NS_NOINTERFACE);
  EXPECT_EQ(result, nullptr);
  token->Close();
}

}  // namespace
