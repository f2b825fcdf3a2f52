// Shared pieces of the quillmark tests.
#include "QuillmarkTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "nsComponentManager.h"
#include "nsComponentManagerUtils.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOProvider.h"
#include "nsIIOService.h"
#include "nsIPrefBranch.h"
#include "nsIProperties.h"
#include "nsIProperty.h"
#include "nsIResProtocolHandler.h"
#include "nsISimpleEnumerator.h"
#include "nsIURI.h"
#include "nsIDataType.h"
#include "nsIVariant.h"
#include "nsNetCID.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"

namespace qmtest {

const nsCID kServiceCID = NS_QUILLMARKSERVICE_CID;
const nsCID kUuidManagerCID = NS_IOUUIDMANAGER_CID;
const nsCID kXQueryServiceCID = NS_XQUERYSERVICE_CID;
const nsCID kXPConnectCID = NS_XPCONNECT_CID;
const nsCID kIOManagerCID = {0xaa4f2700, 0x60d0, 0x4f0d, {0xa0, 0x84, 0xc4, 0xfc, 0xa2, 0x22, 0x03, 0x49}};
const nsCID kIOTransactionServiceCID = {
    0x70a8651f, 0x5d5d, 0x49ac, {0x8c, 0x4e, 0x24, 0xdb, 0x49, 0x2f, 0x35, 0xd2}};

std::string ToUTF8(const nsAString& aText) {
  NS_ConvertUTF16toUTF8 utf8(aText);
  return std::string(utf8.get(), utf8.Length());
}

const nsModule* QuillmarkModule() {
  for (const auto& info : NS_GetLoadedModules()) {
    const std::string& path = info.mLibraryPath;
    const std::string suffix = "/libquillmark.so";
    if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return info.mModule;
    }
  }
  return nullptr;
}

// ---- Recorders and fakes ---------------------------------------------------------------------

NS_IMPL_ISUPPORTS(TestListener, nsIIOManagerVoidListener)

NS_IMETHODIMP TestListener::OnComplete(nsresult aStatus) {
  mStatus = aStatus;
  if (!NS_IsMainThread()) mAllOnMainThread = false;
  ++mCount;
  return NS_OK;
}

NS_IMPL_ISUPPORTS(TopicRecorder, nsIObserver)

NS_IMETHODIMP TopicRecorder::Observe(nsISupports*, const char*, const char16_t* aData) {
  {
    std::lock_guard<std::mutex> guard(mMutex);
    mData.push_back(aData ? ToUTF8(nsDependentString(aData)) : std::string());
  }
  if (mOnObserve) mOnObserve();
  return NS_OK;
}

std::vector<std::string> TopicRecorder::Data() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mData;
}

size_t TopicRecorder::Count() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mData.size();
}

NS_IMPL_ISUPPORTS(FakeXPConnect, nsIXPConnect)

NS_IMETHODIMP FakeXPConnect::WrapNative(JSContext*, JSObject*, nsISupports*, REFNSIID, JSObject**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP FakeXPConnect::WrapJS(JSContext*, JSObject*, REFNSIID, void**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP_(nsISupports*) FakeXPConnect::GetNativeOfWrapper(JSContext*, JSObject*) { return nullptr; }
NS_IMETHODIMP FakeXPConnect::GetCurrentJSContext(JSContext** aResult) {
  *aResult = nullptr;
  return NS_OK;
}
NS_IMETHODIMP FakeXPConnect::GetCurrentNativeCallContext(nsAXPCNativeCallContext** aResult) {
  *aResult = nullptr;
  return NS_OK;
}
NS_IMETHODIMP FakeXPConnect::GarbageCollect(uint32_t aReason) {
  mReasons.push_back(aReason);
  return NS_OK;
}

NS_IMPL_ISUPPORTS(FakeXQueryService, nsIXQueryService)

NS_IMETHODIMP FakeXQueryService::CreateQuery(nsIXQuery**) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP FakeXQueryService::CloseDatabase(nsIFile* aFile) {
  nsCString path;
  if (aFile) (void)aFile->GetNativePath(path);
  std::lock_guard<std::mutex> guard(mMutex);
  mClosed.emplace_back(path.get(), path.Length());
  return NS_OK;
}

int FakeXQueryService::Closes(const std::string& aPath) const {
  std::lock_guard<std::mutex> guard(mMutex);
  int count = 0;
  for (const auto& closed : mClosed) count += closed == aPath ? 1 : 0;
  return count;
}

size_t FakeXQueryService::TotalCloses() const {
  std::lock_guard<std::mutex> guard(mMutex);
  return mClosed.size();
}

// ---- The fixture -----------------------------------------------------------------------------

namespace {

nsCOMPtr<nsIResProtocolHandler> ResourceHandler() {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIProtocolHandler> handler;
  if (io) (void)io->GetProtocolHandler("resource", getter_AddRefs(handler));
  nsCOMPtr<nsIResProtocolHandler> resources = do_QueryInterface(handler);
  return resources;
}

void SetProfileFolder(const std::string& aPath) {
  nsCOMPtr<nsIProperties> directories = do_GetService("@talvo/file/directory_service;1");
  nsCOMPtr<nsIFile> folder;
  ASSERT_EQ(NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), true, getter_AddRefs(folder)), NS_OK);
  ASSERT_TRUE(directories);
  ASSERT_EQ(directories->Set("TALVO_APPPROFILE_DIRECTORY", folder), NS_OK);
}

std::string sOriginalProfile;

}  // namespace

std::string QuillmarkTest::DirUrl(const std::string& aPath) {
  nsCOMPtr<nsIFile> folder;
  if (NS_FAILED(NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), true, getter_AddRefs(folder)))) return "";
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIProtocolHandler> handler;
  if (io) (void)io->GetProtocolHandler("file", getter_AddRefs(handler));
  nsCOMPtr<nsIFileProtocolHandler> files = do_QueryInterface(handler);
  nsCString spec;
  if (!files || NS_FAILED(files->GetURLSpecFromDir(folder, spec))) return "";
  return std::string(spec.get(), spec.Length());
}

std::string QuillmarkTest::WorkspaceUri(const std::string& aName) { return DirUrl(mDir / ("workspaces/" + aName)); }

void QuillmarkTest::ResetModule() {
  const nsModule* module = QuillmarkModule();
  ASSERT_NE(module, nullptr) << "libquillmark.so was not loaded";
  NS_TestResetServices();
  module->unloadProc();
  ASSERT_EQ(module->loadProc(), NS_OK);
  NS_ProcessPendingEvents(nullptr);
  // The IO manager forgets listeners that died only when it next tells its listeners, and until
  // then takes a new service allocated at a dead one's address for that one, refusing to add it.
  // A refresh without the service (so that none is built here) clears them out.
  nsCOMPtr<nsIIOManager> manager = do_GetService(kIOManagerCID);
  if (manager) {
    (void)NS_TestUnregisterService(&kServiceCID, NS_QUILLMARKSERVICE_CONTRACTID);
    (void)manager->Refresh();
    NS_TestResetServices();
  }
  NS_ProcessPendingEvents(nullptr);
}

void QuillmarkTest::SetUp() {
  if (nsTestClock::IsEnabled()) nsTestClock::Disable();
  NS_TestSetProcessType(0);
  ResetModule();
  if (HasFatalFailure()) return;

  if (sOriginalProfile.empty()) {
    nsCOMPtr<nsIProperties> directories = do_GetService("@talvo/file/directory_service;1");
    nsCOMPtr<nsIFile> original;
    if (directories) (void)directories->Get("TALVO_APPPROFILE_DIRECTORY", NS_GET_IID(nsIFile), getter_AddRefs(original));
    nsCString path;
    if (original) (void)original->GetNativePath(path);
    sOriginalProfile.assign(path.get(), path.Length());
  }
  mProfile = mDir / "profile";
  std::filesystem::create_directories(mProfile);
  SetProfileFolder(mProfile);

  std::filesystem::create_directories(mDir / "app/res");
  nsCOMPtr<nsIResProtocolHandler> resources = ResourceHandler();
  ASSERT_TRUE(resources);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> app;
  ASSERT_EQ(io->NewURI(nsDependentCString(DirUrl(mDir / "app").c_str()), nullptr, nullptr, getter_AddRefs(app)), NS_OK);
  ASSERT_EQ(resources->SetSubstitution(NS_LITERAL_CSTRING("app"), app), NS_OK);

  const char* windir = std::getenv("WINDIR");
  mHadWindir = windir != nullptr;
  if (windir) mOldWindir = windir;
  mWindir = mDir / "windows";
  std::filesystem::create_directories(mWindir + "/Fonts");
  setenv("WINDIR", mWindir.c_str(), 1);

  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  if (prefs) (void)prefs->ClearUserPref("talvo.ipc.nsIIndexkeeperManager.enable");
}

void QuillmarkTest::TearDown() {
  ResetModule();
  NS_ProcessPendingEvents(nullptr);
  if (nsTestClock::IsEnabled()) nsTestClock::Disable();
  NS_TestSetProcessType(0);
  if (mHadWindir) {
    setenv("WINDIR", mOldWindir.c_str(), 1);
  } else {
    unsetenv("WINDIR");
  }
  nsCOMPtr<nsIResProtocolHandler> resources = ResourceHandler();
  if (resources) (void)resources->SetSubstitution(NS_LITERAL_CSTRING("app"), nullptr);
  if (!sOriginalProfile.empty()) SetProfileFolder(sOriginalProfile);
}

nsresult QuillmarkTest::CreateService(nsIQuillmarkService** aResult) {
  const nsModule* module = QuillmarkModule();
  if (!module) return NS_ERROR_NOT_AVAILABLE;
  for (const nsModule::CIDEntry* entry = module->mCIDs; entry->cid; ++entry) {
    if (!entry->cid->Equals(kServiceCID)) continue;
    nsCOMPtr<nsIQuillmarkService> service;
    nsresult rv = entry->constructorProc(nullptr, NS_GET_IID(nsIQuillmarkService), getter_AddRefs(service));
    if (NS_FAILED(rv)) return rv;
    rv = NS_TestRegisterService(&kServiceCID, NS_QUILLMARKSERVICE_CONTRACTID, service);
    if (NS_FAILED(rv)) return rv;
    service.forget(aResult);
    return NS_OK;
  }
  return NS_ERROR_FACTORY_NOT_REGISTERED;
}

nsCOMPtr<nsIQuillmarkService> QuillmarkTest::StartService() {
  nsCOMPtr<nsIQuillmarkService> service;
  nsresult rv = CreateService(getter_AddRefs(service));
  EXPECT_EQ(rv, NS_OK);
  NS_ProcessPendingEvents(nullptr);
  return service;
}

std::vector<std::string> QuillmarkTest::MountedPoints() {
  std::vector<std::string> points;
  nsCOMPtr<nsIIOManager> manager = do_GetService(kIOManagerCID);
  nsCOMPtr<nsIArray> providers;
  if (!manager || NS_FAILED(manager->GetProviders(getter_AddRefs(providers)))) return points;
  uint32_t length = 0;
  (void)providers->GetLength(&length);
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsIIOProvider> provider;
    if (NS_FAILED(providers->QueryElementAt(i, NS_GET_IID(nsIIOProvider), getter_AddRefs(provider)))) continue;
    nsString mountPoint;
    if (NS_SUCCEEDED(provider->GetMountPoint(mountPoint))) points.push_back(ToUTF8(mountPoint));
  }
  return points;
}

// ---- Records ---------------------------------------------------------------------------------

namespace {

const char* TypeName(uint16_t aType) {
  switch (aType) {
    case nsIDataType::VTYPE_ASTRING:
      return "astring";
    case nsIDataType::VTYPE_CSTRING:
      return "cstring";
    case nsIDataType::VTYPE_UTF8STRING:
      return "utf8string";
    case nsIDataType::VTYPE_INT32:
      return "int32";
    case nsIDataType::VTYPE_BOOL:
      return "bool";
    default:
      return "other";
  }
}

}  // namespace

std::vector<std::string> DescribeRecord(nsIPropertyBag* aBag) {
  std::vector<std::string> lines;
  nsCOMPtr<nsISimpleEnumerator> properties;
  if (!aBag || NS_FAILED(aBag->GetEnumerator(getter_AddRefs(properties)))) return lines;
  bool more = false;
  while (NS_SUCCEEDED(properties->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(properties->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIProperty> property = do_QueryInterface(item);
    if (!property) continue;
    nsString name;
    nsCOMPtr<nsIVariant> value;
    (void)property->GetName(name);
    (void)property->GetValue(getter_AddRefs(value));
    uint16_t type = 0;
    if (value) (void)value->GetDataType(&type);
    std::string text;
    if (type == nsIDataType::VTYPE_BOOL) {
      bool flag = false;
      (void)value->GetAsBool(&flag);
      text = flag ? "true" : "false";
    } else if (type == nsIDataType::VTYPE_INT32) {
      int32_t number = 0;
      (void)value->GetAsInt32(&number);
      text = std::to_string(number);
    } else if (value) {
      nsCString utf8;
      (void)value->GetAsAUTF8String(utf8);
      text.assign(utf8.get(), utf8.Length());
    }
    lines.push_back(ToUTF8(name) + " " + TypeName(type) + " " + text);
  }
  return lines;
}

std::vector<std::vector<std::string>> DescribeRecords(nsIArray* aRecords) {
  std::vector<std::vector<std::string>> records;
  uint32_t length = 0;
  if (!aRecords || NS_FAILED(aRecords->GetLength(&length))) return records;
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsIPropertyBag> bag;
    (void)aRecords->QueryElementAt(i, NS_GET_IID(nsIPropertyBag), getter_AddRefs(bag));
    records.push_back(DescribeRecord(bag));
  }
  return records;
}

}  // namespace qmtest
