// The files-edition manager's start-up and the opening of editions.
#include "nsQuillmarkFilesEditionManager.h"

#include "nsAsyncUtils.h"
#include "nsFailureLog.h"
#include "nsGenericHelper.h"
#include "nsIClassInfo.h"
#include "nsIEventTarget.h"
#include "nsLogSink.h"
#include "nsModuleUtils.h"
#include "nsQuillmarkCID.h"
#include "nsQuillmarkFilesEdition.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsThreadUtils.h"

namespace {

constexpr nsCID kEditionManagerCID = {0xdb43ef06, 0x67aa, 0x45f7, {0xa6, 0x1c, 0xd2, 0xe9, 0x1a, 0xcf, 0x7d, 0xd7}};

nsresult ManagerHelper(nsIXPCScriptable** aHelper) {
  return GetGenericLanguageHelper(aHelper, "QuillmarkFilesEditionManager", 0);
}

// The static object is built on the first call and shared by every manager instance.
nsIClassInfo* ManagerClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIQuillmarkFilesEditionManager)};
  static nsStaticClassInfo sInfo(kInterfaces, ManagerHelper,
                                 NS_CLASSINFO_THREADSAFE | NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO,
                                 kEditionManagerCID);
  return &sInfo;
}

}  // namespace

// AddRef and Release both go to the weak-reference base, so the object has one count whichever
// interface a caller holds.
NS_IMETHODIMP_(MozExternalRefCountType) nsQuillmarkFilesEditionManager::AddRef() {
  return nsThreadSafeSupportsWeakReference::AddRef();
}
NS_IMETHODIMP_(MozExternalRefCountType) nsQuillmarkFilesEditionManager::Release() {
  return nsThreadSafeSupportsWeakReference::Release();
}
// A request for nsIClassInfo is answered with the shared static object, not with this manager. All
// other interfaces, and a null aInstancePtr, go on to the common helper.
NS_IMETHODIMP nsQuillmarkFilesEditionManager::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  if (aInstancePtr && aIID.Equals(NS_GET_IID(nsIClassInfo))) {
    nsIClassInfo* info = ManagerClassInfo();
    NS_ADDREF(info);
    *aInstancePtr = info;
    return NS_OK;
  }
  return talvo::detail::WeakSupportsQI<nsQuillmarkFilesEditionManager, nsIQuillmarkFilesEditionManager>(
      this, aIID, aInstancePtr);
}

nsQuillmarkFilesEditionManager::nsQuillmarkFilesEditionManager(nsIFile* aTempDir) : mTempDir(aTempDir) {}

namespace {

// The metadata components are not part of every platform build. Without them the manager still
// starts, so that the service's workspaces and mount points work; the editions that need them
// fail when they are opened.
nsresult TakeMetadataComponent(nsresult aRv, bool* aMissing) {
  if (aRv == NS_ERROR_FACTORY_NOT_REGISTERED) {
    *aMissing = true;
    return NS_OK;
  }
  return aRv;
}

}  // namespace

// Success does not mean that editions can be opened: either metadata member may still be null,
// which AsyncOpenImpl checks for. The IO manager and the transaction service get no such
// tolerance, and lacking either fails the start.
nsresult nsQuillmarkFilesEditionManager::Init() {
  nsresult rv = NS_OK;
  bool missing = false;
  mMetadataFileFactory = do_GetService(kQuillmarkMetadataFileFactoryCID, &rv);
  rv = TakeMetadataComponent(rv, &missing);
  NS_ENSURE_SUCCESS(rv, rv);
  mXmpUtils = do_GetService(QM_XMPUTIL_CONTRACTID, &rv);
  rv = TakeMetadataComponent(rv, &missing);
  NS_ENSURE_SUCCESS(rv, rv);
  // Expected until the metadata library is installed beside this one: a debug line, so that a
  // default start prints no warning.
  if (missing) {
    NS_LogWrite(nsLogLevel::Debug, "quillmark", "metadata components not registered: editions are unavailable",
                __FILE__, __func__, __LINE__);
  }
  mIoManager = do_GetService(kQuillmarkIOManagerCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mTransactionService = do_GetService(kQuillmarkIOTransactionServiceCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// Checks the media path and queues the work. NS_OK means only that the job was dispatched; the
// outcome of the opening arrives through OnComplete. The model path is checked later, on the pool.
NS_IMETHODIMP nsQuillmarkFilesEditionManager::Open(const nsAString& aMediaPath, const nsAString& aModelPath,
                                                   nsIQuillmarkFilesEditionManagerCB* aCallback) {
  // The emptiness test has to come before First(), which needs at least one character.
  NS_ENSURE_TRUE(aCallback && !aMediaPath.IsEmpty() && aMediaPath.First() == '/', NS_ERROR_INVALID_ARG);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIEventTarget> pool = do_GetService(QM_THREADPOOL_CONTRACTID, &rv);
  NS_ENSURE_TRUE(pool, NS_ERROR_UNEXPECTED);
  // The paths are copied into the job because the caller's strings may be gone when it runs. The
  // manager is held weakly, so a queued opening does not keep it alive.
  nsCOMPtr<nsIRunnable> job = talvo::threads::NewRunnableMethod<talvo::threads::kHoldWeak>(
      this, &nsQuillmarkFilesEditionManager::AsyncOpen, nsString(aMediaPath), nsString(aModelPath),
      nsCOMPtr<nsIQuillmarkFilesEditionManagerCB>(aCallback));
  NS_ENSURE_TRUE(job, NS_ERROR_UNEXPECTED);
  return pool->Dispatch(job, NS_DISPATCH_NORMAL);
}

// Failure takes the same way back as success: the callback gets the status together with the
// edition, which is null when the opening failed.
void nsQuillmarkFilesEditionManager::AsyncOpen(const nsString& aMediaPath, const nsString& aModelPath,
                                               const nsCOMPtr<nsIQuillmarkFilesEditionManagerCB>& aCallback) {
  nsCOMPtr<nsIQuillmarkFilesEdition> edition;
  nsresult status = AsyncOpenImpl(aMediaPath, aModelPath, getter_AddRefs(edition));
  RefPtr<nsAsyncUtilsBase> delivery = new nsAsyncUtilsBase();
  delivery->mCb = talvo::threads::NewRunnableMethod<talvo::threads::kHoldStrong>(
      aCallback, &nsIQuillmarkFilesEditionManagerCB::OnComplete, status, edition);
  (void)NS_PostDeliveryToMainThread(std::move(delivery));
}

nsresult nsQuillmarkFilesEditionManager::AsyncOpenImpl(const nsAString& aMediaPath, const nsAString& aModelPath,
                                                       nsIQuillmarkFilesEdition** aEdition) {
  *aEdition = nullptr;
  // Init accepts missing metadata components, so this is where their absence turns into an error
  // for the caller.
  NS_ENSURE_TRUE(mMetadataFileFactory && mXmpUtils, NS_ERROR_NOT_AVAILABLE);
  NS_ENSURE_TRUE(mIoManager && mTransactionService, NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIIOEntry> mediaEntry;
  // The media need not exist yet; only an entry for its path is needed here, and existence is
  // asked separately.
  nsresult rv = mIoManager->GetEntry(aMediaPath, 0, nullptr, 1, getter_AddRefs(mediaEntry));
  NS_ENSURE_SUCCESS(rv, rv);
  bool mediaExists = false;
  rv = mediaEntry->GetExists(&mediaExists);
  NS_ENSURE_SUCCESS(rv, rv);
  bool modelExists = false;
  if (!aModelPath.IsEmpty()) {
    // A model given as a "file:/" address counts as existing without a lookup. Any other model
    // must be an absolute path, and the IO manager is asked whether it exists.
    if (StringBeginsWith(aModelPath, NS_LITERAL_STRING("file:/"))) {
      modelExists = true;
    } else {
      NS_ENSURE_TRUE(aModelPath.First() == '/', NS_ERROR_INVALID_ARG);
      nsCOMPtr<nsIIOEntry> modelEntry;
      rv = mIoManager->GetEntry(aModelPath, 0, nullptr, 0, getter_AddRefs(modelEntry));
      NS_ENSURE_SUCCESS(rv, rv);
      rv = modelEntry->GetExists(&modelExists);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  // One of the two is enough: an existing media opens without a model, and a new media needs a
  // model that exists.
  NS_ENSURE_TRUE(mediaExists || modelExists, NS_ERROR_FILE_NOT_FOUND);
  // A model path that was looked up and not found is replaced by an empty string. With an existing
  // "/a" and a missing "/m", the edition is made for "/a" with no model.
  RefPtr<nsQuillmarkFilesEdition> edition =
      new nsQuillmarkFilesEdition(mMetadataFileFactory, mXmpUtils, mIoManager, mTransactionService, mTempDir,
                                  modelExists ? nsString(aModelPath) : nsString(), aMediaPath);
  // If Init fails, the RefPtr drops the new edition and aEdition stays null; only after success
  // does forget hand the reference to the caller.
  rv = edition->Init();
  NS_ENSURE_SUCCESS(rv, rv);
  edition.forget(aEdition);
  return NS_OK;
}
