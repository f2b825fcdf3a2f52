// The component manager and the module helpers, through a test component library loaded with
// dlopen as the real ones are.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QmTestSupport.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsComponentManager.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIClassInfo.h"
#include "nsIObserverService.h"
#include "nsISupportsPrimitives.h"
#include "nsITestModuleProbe.h"
#include "nsLogCapture.h"
#include "nsMemory.h"
#include "nsPlatform.h"

namespace {

constexpr nsCID kSingletonCID = NS_TESTSINGLETON_CID;
constexpr nsCID kProbeCID = NS_TESTPROBE_CID;
constexpr nsCID kMainOnlyCID = NS_TESTMAINONLY_CID;
constexpr nsCID kContentOnlyCID = NS_TESTCONTENTONLY_CID;
constexpr nsCID kUnknownCID = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

std::string TestModulePath() { return std::string(QM_TEST_MODULE_DIR) + "/libqm_testmodule.so"; }

// A copy of the test library under another inode, which the dynamic loader treats as a library
// of its own (its own statics, its own load state).
std::string CopyTestModule(const qmtest::TempDir& aDir) {
  std::string copy = aDir / "libqm_testmodule_copy.so";
  std::filesystem::copy_file(TestModulePath(), copy);
  return copy;
}

class ComponentManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool sLoaded = false;
    if (!sLoaded) {
      ASSERT_EQ(NS_TestLoadComponents(QM_TEST_MODULE_DIR), NS_OK);
      sLoaded = true;
    }
  }
  void SetUp() override {
    mProbe = do_GetService("@talvo/test/probe;1");
    ASSERT_TRUE(mProbe) << "the test library did not load from " << QM_TEST_MODULE_DIR;
  }
  void TearDown() override {
    NS_TestSetProcessType(0);
    NS_TestResetServices();
  }

  int32_t Constructions(const char* aClass) {
    int32_t n = -1;
    mProbe->GetConstructions(aClass, &n);
    return n;
  }
  int32_t Destructions(const char* aClass) {
    int32_t n = -1;
    mProbe->GetDestructions(aClass, &n);
    return n;
  }

  nsCOMPtr<nsITestModuleProbe> mProbe;
};

std::string NameOf(nsISupports* aObject) {
  nsCOMPtr<nsITestModuleObject> object = do_QueryInterface(aObject);
  if (!object) return "(none)";
  nsCString name;
  object->GetName(name);
  return name.get();
}

TEST_F(ComponentManagerTest, ConcurrentFirstRequestsMakeOneService) {
  constexpr int kThreads = 16;
  std::vector<nsISupports*> seen(kThreads, nullptr);
  std::vector<nsresult> results(kThreads, NS_ERROR_FAILURE);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      nsCOMPtr<nsISupports> service;
      // Half by contract as a service, half by class ID through the constructor: both paths
      // must end at the one object.
      if (i % 2 == 0)
        service = do_GetService("@talvo/test/singleton;1", &results[i]);
      else
        service = do_CreateInstance(kSingletonCID, &results[i]);
      seen[i] = service.get();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], NS_OK) << "thread " << i;
    EXPECT_EQ(seen[i], seen[0]) << "thread " << i;
  }
  EXPECT_EQ(Constructions("singleton"), 1);
  EXPECT_EQ(Destructions("singleton"), 0);
}

TEST_F(ComponentManagerTest, FailedStartUpDropsTheObjectAndTheNextRequestRetries) {
  nsCOMPtr<nsIServiceManager> services;
  NS_GetServiceManager(getter_AddRefs(services));
  bool made = false;
  services->IsServiceInstantiatedByContractID("@talvo/test/flaky;1", NS_GET_IID(nsISupports), &made);
  QM_REQUIRE(!made, "the service lives until shutdown: this test runs once per process");
  mProbe->SetInitFailures("flaky", 1);
  nsresult rv;
  nsCOMPtr<nsITestModuleObject> first = do_GetService("@talvo/test/flaky;1", &rv);
  EXPECT_EQ(rv, NS_ERROR_OUT_OF_MEMORY);
  EXPECT_FALSE(first);
  EXPECT_EQ(Constructions("flaky"), 1);
  EXPECT_EQ(Destructions("flaky"), 1);

  nsCOMPtr<nsITestModuleObject> second = do_GetService("@talvo/test/flaky;1", &rv);
  EXPECT_EQ(rv, NS_OK);
  ASSERT_TRUE(second);
  EXPECT_EQ(Constructions("flaky"), 2);
  nsCOMPtr<nsITestModuleObject> again = do_GetService("@talvo/test/flaky;1");
  EXPECT_EQ(again.get(), second.get());
  EXPECT_EQ(Constructions("flaky"), 2);
}

TEST_F(ComponentManagerTest, ServiceAskingForItselfDuringStartUpGetsAnErrorNotADeadlock) {
  nsresult rv;
  nsCOMPtr<nsITestModuleObject> service = do_GetService("@talvo/test/self-asking;1", &rv);
  EXPECT_EQ(rv, NS_OK);
  EXPECT_TRUE(service);
  uint32_t inner = 0;
  mProbe->GetSelfRequestResult(&inner);
  EXPECT_EQ(nsresult(inner), NS_ERROR_NOT_AVAILABLE);
}

TEST_F(ComponentManagerTest, OuterObjectIsRefusedWithANullResult) {
  nsCOMPtr<nsIComponentManager> manager;
  ASSERT_EQ(NS_GetComponentManager(getter_AddRefs(manager)), NS_OK);
  nsCOMPtr<nsISupports> outer = do_CreateInstance("@talvo/supports-cstring;1");
  ASSERT_TRUE(outer);
  for (const nsCID* cid : {&kSingletonCID, &kMainOnlyCID}) {
    void* result = reinterpret_cast<void*>(uintptr_t(0x1));  // must be cleared
    EXPECT_EQ(manager->CreateInstance(*cid, outer, NS_GET_IID(nsISupports), &result), NS_ERROR_NO_AGGREGATION);
    EXPECT_EQ(result, nullptr);
  }
}

TEST_F(ComponentManagerTest, UnknownClassesAndContracts) {
  nsresult rv;
  nsCOMPtr<nsISupports> a = do_CreateInstance("@talvo/test/no-such;1", &rv);
  EXPECT_EQ(rv, NS_ERROR_FACTORY_NOT_REGISTERED);
  nsCOMPtr<nsISupports> b = do_GetService("@talvo/test/no-such;1", &rv);
  EXPECT_EQ(rv, NS_ERROR_FACTORY_NOT_REGISTERED);
  nsCOMPtr<nsISupports> c = do_CreateInstance(kUnknownCID, &rv);
  EXPECT_EQ(rv, NS_ERROR_FACTORY_NOT_REGISTERED);
  nsCOMPtr<nsISupports> d = do_GetService(kUnknownCID, &rv);
  EXPECT_EQ(rv, NS_ERROR_FACTORY_NOT_REGISTERED);
  // A class that does not answer the interface asked for.
  nsCOMPtr<nsICategoryManager> e = do_CreateInstance("@talvo/test/main-only;1", &rv);
  EXPECT_EQ(rv, NS_NOINTERFACE);
  EXPECT_FALSE(e);
}

TEST_F(ComponentManagerTest, LaterContractRegistrationWins) {
  nsCOMPtr<nsITestModuleObject> object = do_CreateInstance("@talvo/test/override;1");
  EXPECT_EQ(NameOf(object), "override-b");
}

TEST_F(ComponentManagerTest, ModuleCategoriesEnumerateInOrder) {
  nsCOMPtr<nsICategoryManager> categories = do_GetService("@talvo/categorymanager;1");
  ASSERT_TRUE(categories);
  nsCOMPtr<nsISimpleEnumerator> entries;
  ASSERT_EQ(categories->EnumerateCategory("qm-test-category", getter_AddRefs(entries)), NS_OK);
  std::vector<std::string> names;
  bool more = false;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> next;
    ASSERT_EQ(entries->GetNext(getter_AddRefs(next)), NS_OK);
    nsCOMPtr<nsISupportsCString> name = do_QueryInterface(next);
    ASSERT_TRUE(name);
    nsCString text;
    name->GetData(text);
    names.push_back(text.get());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
  char* value = nullptr;
  ASSERT_EQ(categories->GetCategoryEntry("qm-test-category", "alpha", &value), NS_OK);
  EXPECT_STREQ(value, "@talvo/test/singleton;1");
  NS_Free(value);
}

TEST_F(ComponentManagerTest, ProcessSelectorsFilterClassesAndContracts) {
  static bool sRan = false;
  QM_REQUIRE(!sRan, "the library copy stays loaded: this test runs once per process");
  sRan = true;
  nsresult rv;
  nsCOMPtr<nsITestModuleObject> mainOnly = do_CreateInstance("@talvo/test/main-only;1", &rv);
  EXPECT_EQ(NameOf(mainOnly), "main-only");
  nsCOMPtr<nsITestModuleObject> contentOnly = do_CreateInstance(kContentOnlyCID, &rv);
  EXPECT_EQ(rv, NS_ERROR_FACTORY_NOT_REGISTERED);

  // The same library loaded in an indexer process (type 2) registers the other half.
  qmtest::TempDir dir;
  std::string copy = CopyTestModule(dir);
  NS_TestSetProcessType(2);
  ASSERT_EQ(NS_TestLoadComponents(dir.path().c_str()), NS_OK);
  NS_TestSetProcessType(0);

  contentOnly = do_CreateInstance("@talvo/test/content-only;1", &rv);
  EXPECT_EQ(NameOf(contentOnly), "content-only");
  const nsLoadedModuleInfo* info = nullptr;
  auto modules = NS_GetLoadedModules();
  for (const auto& m : modules)
    if (m.mLibraryPath == copy) info = &m;
  ASSERT_NE(info, nullptr);
  std::set<std::string> classes;
  for (const auto& c : info->mClasses) {
    char buf[NSID_LENGTH];
    c.mCID.ToProvidedString(buf);
    classes.insert(buf);
  }
  char content[NSID_LENGTH], main[NSID_LENGTH];
  kContentOnlyCID.ToProvidedString(content);
  kMainOnlyCID.ToProvidedString(main);
  EXPECT_TRUE(classes.count(content));
  EXPECT_FALSE(classes.count(main));
  for (const auto& c : info->mContracts) EXPECT_NE(c.mContractID, "@talvo/test/main-only;1");
}

TEST_F(ComponentManagerTest, LoadedModulesDescribeTheLibrary) {
  const nsLoadedModuleInfo* info = nullptr;
  auto modules = NS_GetLoadedModules();
  for (const auto& m : modules)
    if (m.mLibraryPath == TestModulePath()) info = &m;
  ASSERT_NE(info, nullptr);
  ASSERT_GE(info->mClasses.size(), 4u);
  EXPECT_TRUE(info->mClasses[0].mCID.Equals(kProbeCID));
  EXPECT_TRUE(info->mClasses[0].mService);
  bool plainClassListed = false;
  for (const auto& c : info->mClasses)
    if (c.mCID.Equals(kMainOnlyCID)) plainClassListed = !c.mService;
  EXPECT_TRUE(plainClassListed);
  EXPECT_EQ(info->mCategories.size(), 4u);
  // The platform's own modules come first and include the core services.
  bool sawCore = false;
  for (const auto& m : modules) {
    if (!m.mLibraryPath.empty()) break;
    for (const auto& c : m.mContracts) sawCore |= c.mContractID == "@talvo/observer-service;1";
  }
  EXPECT_TRUE(sawCore);
}

TEST_F(ComponentManagerTest, ClassInfoOfAService) {
  nsCOMPtr<nsIClassInfo> info = do_QueryInterface(mProbe);
  ASSERT_TRUE(info);
  uint32_t count = 0;
  nsIID** interfaces = nullptr;
  ASSERT_EQ(info->GetInterfaces(&count, &interfaces), NS_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_TRUE(interfaces[0]->Equals(NS_GET_IID(nsITestModuleProbe)));
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, interfaces);
  uint32_t flags = 0;
  info->GetFlags(&flags);
  EXPECT_EQ(flags, uint32_t(NS_CLASSINFO_THREADSAFE | NS_CLASSINFO_SINGLETON_CLASSINFO));
  nsCID cid;
  info->GetClassIDNoAlloc(&cid);
  EXPECT_TRUE(cid.Equals(kProbeCID));
  nsCOMPtr<nsIXPCScriptable> helper;
  EXPECT_EQ(info->GetScriptableHelper(getter_AddRefs(helper)), NS_OK);
  EXPECT_FALSE(helper);
  // Asking twice answers the same static object.
  nsCOMPtr<nsIClassInfo> again = do_QueryInterface(mProbe);
  EXPECT_EQ(info.get(), again.get());
}

// The load and unload procedures of a module, called directly on a private copy of the library.
TEST_F(ComponentManagerTest, LoadAndUnloadProcedures) {
  qmtest::TempDir dir;
  std::string copy = CopyTestModule(dir);
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << dlerror();
  auto symbol = static_cast<const nsModule* const*>(dlsym(handle, "NSModule"));
  ASSERT_TRUE(symbol && *symbol);
  const nsModule* module = *symbol;
  EXPECT_EQ(module->mVersion, 47u);
  const nsModule::CIDEntry& singleton = module->mCIDs[1];
  ASSERT_TRUE(singleton.cid->Equals(kSingletonCID));

  auto construct = [&](nsISupports* aOuter, nsresult* aRv) {
    nsISupports* out = reinterpret_cast<nsISupports*>(uintptr_t(0x1));
    *aRv = singleton.constructorProc(aOuter, NS_GET_IID(nsISupports), reinterpret_cast<void**>(&out));
    return nsCOMPtr<nsISupports>(already_AddRefed<nsISupports>(NS_SUCCEEDED(*aRv) ? out : nullptr));
  };

  nsLogCapture capture;
  nsresult rv;
  // Before the load there are no locks, hence no singleton.
  EXPECT_FALSE(construct(nullptr, &rv));
  EXPECT_EQ(rv, NS_ERROR_OUT_OF_MEMORY);

  EXPECT_EQ(module->loadProc(), NS_OK);
  EXPECT_EQ(module->loadProc(), NS_ERROR_FAILURE);
  EXPECT_EQ(capture.Count("Recursive layout module initialization"), 1u);
  {
    auto records = capture.Records();
    auto it = std::find_if(records.begin(), records.end(), [](const nsLogRecord& r) {
      return r.mText.find("Recursive layout module initialization") != std::string::npos;
    });
    ASSERT_NE(it, records.end());
    EXPECT_EQ(it->mLogger, "debug");
    EXPECT_EQ(it->mLevel, nsLogLevel::Error);
  }

  nsCOMPtr<nsISupports> first = construct(nullptr, &rv);
  EXPECT_EQ(rv, NS_OK);
  nsCOMPtr<nsISupports> second = construct(nullptr, &rv);
  EXPECT_EQ(first.get(), second.get());
  nsCOMPtr<nsISupports> outer = do_CreateInstance("@talvo/supports-cstring;1");
  EXPECT_FALSE(construct(outer, &rv));
  EXPECT_EQ(rv, NS_ERROR_NO_AGGREGATION);
  first = nullptr;
  second = nullptr;

  module->unloadProc();
  EXPECT_EQ(capture.Count("Shutdown when not initialized"), 0u);
  // A second unload only reports.
  module->unloadProc();
  EXPECT_EQ(capture.Count("Shutdown when not initialized"), 1u);
  EXPECT_FALSE(construct(nullptr, &rv));
  EXPECT_EQ(rv, NS_ERROR_OUT_OF_MEMORY);

  // Loading again after a proper unload is allowed and builds a new singleton.
  EXPECT_EQ(module->loadProc(), NS_OK);
  EXPECT_TRUE(construct(nullptr, &rv));
  module->unloadProc();
  dlclose(handle);
}

TEST_F(ComponentManagerTest, TestHooksReplaceRemoveAndRestoreAService) {
  nsCOMPtr<nsIObserverService> real = do_GetService("@talvo/observer-service;1");
  ASSERT_TRUE(real);
  nsCOMPtr<nsISupportsCString> stand = do_CreateInstance("@talvo/supports-cstring;1");
  ASSERT_EQ(NS_TestRegisterService(nullptr, "@talvo/observer-service;1", stand), NS_OK);
  nsCOMPtr<nsISupportsCString> got = do_GetService("@talvo/observer-service;1");
  EXPECT_EQ(got.get(), stand.get());

  ASSERT_EQ(NS_TestUnregisterService(nullptr, "@talvo/observer-service;1"), NS_OK);
  nsresult rv;
  nsCOMPtr<nsISupports> none = do_GetService("@talvo/observer-service;1", &rv);
  EXPECT_EQ(rv, NS_ERROR_FACTORY_NOT_REGISTERED);
  EXPECT_EQ(NS_TestUnregisterService(nullptr, "@talvo/observer-service;1"), NS_ERROR_FACTORY_NOT_REGISTERED);

  NS_TestResetServices();
  nsCOMPtr<nsIObserverService> back = do_GetService("@talvo/observer-service;1");
  EXPECT_EQ(back.get(), real.get());
}

// Records its own destruction.
class nsTrackedService final : public nsISupports {
 public:
  NS_DECL_ISUPPORTS
  nsTrackedService(std::vector<std::string>& aLog, const char* aName) : mLog(aLog), mName(aName) {}

 private:
  ~nsTrackedService() { mLog.push_back(mName); }
  std::vector<std::string>& mLog;
  const char* mName;
};

NS_IMPL_ISUPPORTS(nsTrackedService, nsISupports)

// Services go in the reverse order of their creation, the newest first.
TEST(ComponentManagerShutdownTest, ServicesAreReleasedNewestFirst) {
  std::vector<std::string> released;
  static constexpr nsCID kA = {0xa, 0, 0, {0}}, kB = {0xb, 0, 0, {0}}, kC = {0xc, 0, 0, {0}};
  RefPtr<nsComponentManagerImpl> manager = new nsComponentManagerImpl();
  manager->RegisterBuiltinService(kA, nullptr, new nsTrackedService(released, "a"));
  manager->RegisterBuiltinService(kB, nullptr, new nsTrackedService(released, "b"));
  manager->RegisterBuiltinService(kC, nullptr, new nsTrackedService(released, "c"));
  manager->Shutdown();
  EXPECT_EQ(released, (std::vector<std::string>{"c", "b", "a"}));
}

}  // namespace
