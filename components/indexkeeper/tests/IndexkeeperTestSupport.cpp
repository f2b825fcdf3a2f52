// Shared pieces of the indexer's tests.
#include "IndexkeeperTestSupport.h"

#include <chrono>
#include <filesystem>

#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIMutableArray.h"
#include "nsComponentManagerUtils.h"
#include "nsNetUtil.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"

namespace fs = std::filesystem;

namespace iktest {

// Backs the indexer's tests with a small IO layer and a log of action requests. SetUp registers a
// TestIOManager as the IO manager service; a test fills its mProviders, and GetEntry and
// GetEntries pass a path on to the provider mounted above it. The action request manager reports
// steps to the recorder, which Take drains; one mutex covers both, so a test can wait for a
// submission made on another thread. The fixture waits for idle before it attaches the recorder
// and again after detaching it, so that leftover requests of one test stay out of the next one's
// lines.
std::string Utf8(const nsAString& aText) { return NS_ConvertUTF16toUTF8(aText).get(); }
nsString Utf16(const std::string& aText) { return NS_ConvertUTF8toUTF16(nsDependentCString(aText.c_str())); }

// ---- TestProvider ---------------------------------------------------------------------------

NS_IMPL_ISUPPORTS(TestProvider, nsIIOProvider)

TestProvider::TestProvider(const std::string& aMountPoint, const std::string& aFolder, bool aOwner)
    : mMountPoint(aMountPoint), mFolder(aFolder), mOwner(aOwner) {}

NS_IMETHODIMP TestProvider::GetTempDir(nsIFile**) { return NS_ERROR_NOT_AVAILABLE; }

// The URL is built from the folder on each call, through the handler's form for directories, and
// any failure on the way is handed to the caller.
NS_IMETHODIMP TestProvider::GetSpec(nsACString& aSpec) {
  nsCOMPtr<nsIFileProtocolHandler> files;
  nsresult rv = NS_GetFileProtocolHandler(getter_AddRefs(files));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> folder;
  rv = NS_NewNativeLocalFile(nsDependentCString(mFolder.c_str()), true, getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  return files->GetURLSpecFromDir(folder, aSpec);
}

NS_IMETHODIMP TestProvider::GetMountPoint(nsAString& aMountPoint) {
  aMountPoint.Assign(Utf16(mMountPoint));
  return NS_OK;
}

// A provider that is not an owner answers NS_OK with a null file, so callers must look at the
// result and not only at the code. For an owner just the path is made: neither the ".db" folder
// nor the file is created here.
NS_IMETHODIMP TestProvider::GetMetadataDbFile(nsIFile** aResult) {
  *aResult = nullptr;
  if (!mOwner) return NS_OK;
  return NS_NewNativeLocalFile(nsDependentCString((mFolder + "/.db/metadatadb").c_str()), true, aResult);
}

// The folder is fixed by the constructor, so mounting again is refused.
NS_IMETHODIMP TestProvider::Mount(nsIFile*, const nsACString&, const nsAString&, const nsAString&, uint32_t, int32_t) {
  return NS_ERROR_ALREADY_INITIALIZED;
}
NS_IMETHODIMP TestProvider::Unmount() { return NS_OK; }
NS_IMETHODIMP TestProvider::GetChildEntriesEnum(const nsAString&, nsISimpleEnumerator**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP TestProvider::GetChildEntries(const nsAString&, nsIArray**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP TestProvider::AsyncGetChildEntries(const nsAString&, nsIIOListingListener*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP TestProvider::GetChildsEnum(const nsAString&, nsISimpleEnumerator**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP TestProvider::GetChilds(const nsAString&, nsIArray**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP TestProvider::AsyncGetChilds(const nsAString&, nsIIOListingListener*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP TestProvider::ConstructEntry(const nsAString&, uint32_t, nsIIOTransaction*, uint16_t, nsIIOEntry**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP TestProvider::GetMountFlags(uint32_t* aFlags) {
  *aFlags = 0;
  return NS_OK;
}

// ---- TestIOManager --------------------------------------------------------------------------

NS_IMPL_ISUPPORTS(TestIOManager, nsIIOManager)

// Entries and listings go to the provider with the longest mount point above the path.
nsIIOProvider* TestIOManager::ProviderOf(const nsAString& aPath, nsString& aRest) {
  // The result is borrowed from mProviders and carries no reference of its own; aRest is written
  // only when a provider matches.
  nsIIOProvider* best = nullptr;
  uint32_t bestLength = 0;
  for (const auto& provider : mProviders) {
    nsString mountPoint;
    if (NS_FAILED(provider->GetMountPoint(mountPoint))) continue;
    // With "/a/" and "/a/b/" mounted, "/a/b/c.png" goes to the second (length 5) and leaves
    // "c.png". Because of >=, the later of two equal mount points wins.
    if (mountPoint.Length() >= bestLength && aPath.Length() >= mountPoint.Length() &&
        Utf8(aPath).compare(0, mountPoint.Length(), Utf8(mountPoint)) == 0) {
      best = provider;
      bestLength = mountPoint.Length();
    }
  }
  if (best) aRest.Assign(aPath.BeginReading() + bestLength, aPath.Length() - bestLength);
  return best;
}

// TestProvider refuses the forwarded call, but a test may put a real file provider in mProviders,
// and then entries work through this manager.
NS_IMETHODIMP TestIOManager::GetEntry(const nsAString& aPath, uint32_t aFlags, nsIIOTransaction* aTransaction,
                                      uint16_t aMode, nsIIOEntry** aResult) {
  nsString rest;
  nsIIOProvider* provider = ProviderOf(aPath, rest);
  if (!provider) return NS_ERROR_NOT_IMPLEMENTED;
  return provider->ConstructEntry(rest, aFlags, aTransaction, aMode, aResult);
}
// The provider call has no place for flags, transaction and mode, so they are dropped.
NS_IMETHODIMP TestIOManager::GetEntries(const nsAString& aPath, uint32_t, nsIIOTransaction*, uint16_t,
                                        nsISimpleEnumerator** aResult) {
  nsString rest;
  nsIIOProvider* provider = ProviderOf(aPath, rest);
  if (!provider) return NS_ERROR_NOT_IMPLEMENTED;
  return provider->GetChildEntriesEnum(rest, aResult);
}
NS_IMETHODIMP TestIOManager::GetEntriesArray(const nsAString&, uint32_t, nsIIOTransaction*, uint16_t, nsIArray**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP TestIOManager::AsyncGetEntries(const nsAString&, uint32_t, nsIIOTransaction*, uint16_t, nsIIOListingListener*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP TestIOManager::GetNames(const nsAString&, uint32_t, nsIIOTransaction*, uint16_t, nsISimpleEnumerator**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP TestIOManager::GetNamesArray(const nsAString&, uint32_t, nsIIOTransaction*, uint16_t, nsIArray**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP TestIOManager::AsyncGetNames(const nsAString&, uint32_t, nsIIOTransaction*, uint16_t, nsIIOListingListener*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP TestIOManager::GetProviders(nsIArray** aResult) {
  // Counted before anything can fail, so a query that ends in an error counts too.
  ++mProviderQueries;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIMutableArray> array = do_CreateInstance("@talvo/array;1", &rv);
  if (NS_FAILED(rv)) return rv;
  // The false asks for strong references. The array is new for each caller, so changing it leaves
  // mProviders as it was.
  for (auto& provider : mProviders) array->AppendElement(provider, false);
  *aResult = array.forget().take();
  return NS_OK;
}
NS_IMETHODIMP TestIOManager::Refresh() { return NS_OK; }
// One listener is kept, the latest, with a strong reference whatever the flag says; RemoveListener
// leaves it in place.
NS_IMETHODIMP TestIOManager::AddListener(nsIIOManagerListener* aListener, bool) {
  mListener = aListener;
  return NS_OK;
}
NS_IMETHODIMP TestIOManager::RemoveListener(nsIIOManagerListener*) { return NS_OK; }

// ---- RequestRecorder ------------------------------------------------------------------------

NS_IMPL_ISUPPORTS(RequestRecorder, nsIActionRequestObserver)

NS_IMETHODIMP RequestRecorder::OnRequestStep(uint32_t aStep, const nsACString& aName, int32_t aPriority, nsresult) {
  // Steps other than submission and cancellation are ignored, so one request gives at most the
  // lines "add 0" and "cancel add", for example.
  if (aStep != STEP_SUBMIT && aStep != STEP_CANCEL) return NS_OK;
  std::string name(aName.BeginReading(), aName.Length());
  std::lock_guard<std::mutex> guard(mMutex);
  mLines.push_back(aStep == STEP_SUBMIT ? name + " " + std::to_string(aPriority) : "cancel " + name);
  mCond.notify_all();
  return NS_OK;
}

// The swap under the lock empties the list in one step: a line recorded meanwhile lands either in
// this result or in the next one.
std::vector<std::string> RequestRecorder::Take() {
  std::lock_guard<std::mutex> guard(mMutex);
  std::vector<std::string> lines;
  lines.swap(mLines);
  return lines;
}

// A line already recorded satisfies the wait at once, and the lines stay in the list. Call Take
// first to wait for a new submission.
bool RequestRecorder::WaitForSubmission(const std::string& aName, int aBoundMs) {
  std::unique_lock<std::mutex> lock(mMutex);
  return mCond.wait_for(lock, std::chrono::milliseconds(aBoundMs), [&] {
    // The space is part of the comparison, so "add" matches "add 0" but neither "address 0" nor
    // "cancel add".
    for (const auto& line : mLines)
      if (line.compare(0, aName.size() + 1, aName + " ") == 0) return true;
    return false;
  });
}

bool SpinUntil(const std::function<bool()>& aDone) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!aDone()) {
    // Asked once more after the deadline, since the condition may have come true during the last
    // sleep.
    if (std::chrono::steady_clock::now() > deadline) return aDone();
    // A null thread means the current one, so this has to be called on the thread whose events are
    // awaited.
    NS_ProcessPendingEvents(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// ---- The fixture ----------------------------------------------------------------------------

void IndexkeeperTest::SetUp() {
  // An earlier test may have left the test clock on; the waits below need real time.
  if (nsTestClock::IsEnabled()) nsTestClock::Disable();
  NS_TestSetProcessType(0);
  mIOManager = new TestIOManager();
  ASSERT_EQ(NS_TestRegisterService(nullptr, "@talvo/io/iomanager;1", static_cast<nsIIOManager*>(mIOManager)), NS_OK);
  mActions = do_GetService(NS_ACTIONREQUESTMANAGER_CONTRACTID);
  ASSERT_TRUE(mActions);
  // Requests still running from before would otherwise show up in this test's recorder.
  WaitIdle();
  mRecorder = new RequestRecorder();
  ASSERT_EQ(mActions->AddObserver(mRecorder), NS_OK);
}

void IndexkeeperTest::TearDown() {
  // TearDown also runs when an assertion ended SetUp early, so either pointer may still be null.
  if (mActions && mRecorder) mActions->RemoveObserver(mRecorder);
  WaitIdle();
  if (nsTestClock::IsEnabled()) nsTestClock::Disable();
  // Events still pending run now, while the services they may use are registered.
  NS_ProcessPendingEvents(nullptr);
  NS_TestResetServices();
}

nsCOMPtr<nsIIOProvider> IndexkeeperTest::Provider(const std::string& aMountPoint, bool aOwner) {
  // The counter gives each provider its own folder ("mount1", "mount2"), even for equal mount
  // points. The provider is not added to mProviders; the test does that.
  const std::string folder = mDir / ("mount" + std::to_string(++mFolders));
  fs::create_directories(folder + "/.medias");
  nsCOMPtr<nsIIOProvider> provider = new TestProvider(aMountPoint, folder, aOwner);
  return provider;
}

void IndexkeeperTest::WaitIdle() {
  if (!mActions) return;
  bool idle = false;
  // The call can succeed without reaching idle when the 20 s run out, so the flag is checked as
  // well. A failed assertion here leaves only this method, and the caller goes on.
  ASSERT_EQ(mActions->WaitForIdle(20000, &idle), NS_OK);
  ASSERT_TRUE(idle);
}

}  // namespace iktest
