// The script's wait runnables, and the service's operation that makes them.
#include "nsQuillmarkAsyncRunnable.h"

#include "nsAsyncUtils.h"
#include "nsFailureLog.h"
#include "nsGenericHelper.h"
#include "nsIEventTarget.h"
#include "nsIIOManager.h"
#include "nsModuleUtils.h"
#include "nsQuillmarkCID.h"
#include "nsQuillmarkService.h"
#include "nsQuillmarkWaitManager.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsThreadUtils.h"

namespace {

constexpr nsCID kWaitRunnableCID = {0xd5a991ed, 0xa5bb, 0x433d, {0x82, 0x0d, 0x29, 0x6e, 0xcd, 0x16, 0x86, 0x6d}};
// The limits every script wait gets: 5 s in all, 1 s once a pending request was found.
constexpr uint32_t kPriorityMaxWaitInMs = 5000;
constexpr uint32_t kMaxWaitInMs = 1000;

nsresult WaitRunnableHelper(nsIXPCScriptable** aHelper) {
  return GetGenericLanguageHelper(aHelper, "QuillmarkWaitRunnable", 0);
}

nsIClassInfo* WaitRunnableClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIQuillmarkAsyncRunnable)};
  static nsStaticClassInfo sInfo(kInterfaces, WaitRunnableHelper,
                                 NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO, kWaitRunnableCID);
  return &sInfo;
}

// The answer of one CreateWaitRunnable: made on the main thread with the script's listener,
// filled on the pool and handed back with the dispatch, so that the listener and the new
// runnable are released on the main thread, never by the pool.
class nsWaitCreation final : public nsIRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS

  nsWaitCreation(const nsAString& aPath, nsIQuillmarkAsyncRunnableListener* aListener)
      : mPath(aPath), mListener(aListener) {}

  NS_IMETHOD Run() override {
    nsCOMPtr<nsIQuillmarkAsyncRunnableListener> listener = std::move(mListener);
    nsCOMPtr<nsIQuillmarkAsyncRunnable> runnable = std::move(mRunnable);
    if (listener) (void)listener->OnComplete(mStatus, NS_SUCCEEDED(mStatus) ? runnable.get() : nullptr);
    return NS_OK;
  }

  nsString mPath;
  nsCOMPtr<nsIQuillmarkAsyncRunnableListener> mListener;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIQuillmarkAsyncRunnable> mRunnable;

 private:
  ~nsWaitCreation() = default;
};

NS_IMPL_ISUPPORTS(nsWaitCreation, nsIRunnable)

// The pool job of one creation; it hands its only reference to the answer over to the main thread.
class nsWaitCreationJob final : public nsIRunnable {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS

  nsWaitCreationJob(nsQuillmarkService* aService, nsWaitCreation* aCreation)
      : mService(aService), mCreation(aCreation) {}

  NS_IMETHOD Run() override {
    RefPtr<nsQuillmarkService> service = std::move(mService);
    RefPtr<nsWaitCreation> creation = std::move(mCreation);
    if (!creation) return NS_OK;
    return service->AsyncCreateWaitRunnable(creation.forget());
  }

 private:
  ~nsWaitCreationJob() = default;
  RefPtr<nsQuillmarkService> mService;
  RefPtr<nsWaitCreation> mCreation;
};

NS_IMPL_ISUPPORTS(nsWaitCreationJob, nsIRunnable)

}  // namespace

// ---- The service's part ------------------------------------------------------------------

NS_IMETHODIMP nsQuillmarkService::CreateWaitRunnable(const nsAString& aPath,
                                                     nsIQuillmarkAsyncRunnableListener* aListener) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIEventTarget> pool = do_GetService(QM_THREADPOOL_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv) && !pool) rv = NS_ERROR_NOT_AVAILABLE;
  NS_ENSURE_SUCCESS(rv, rv);
  RefPtr<nsWaitCreation> creation = new nsWaitCreation(aPath, aListener);
  nsCOMPtr<nsIRunnable> job = new nsWaitCreationJob(this, creation);
  creation = nullptr;
  return pool->Dispatch(job, NS_DISPATCH_NORMAL);
}

nsresult nsQuillmarkService::AsyncCreateWaitRunnable(already_AddRefed<nsIRunnable> aCreation) {
  RefPtr<nsWaitCreation> creation = already_AddRefed<nsWaitCreation>(static_cast<nsWaitCreation*>(aCreation.take()));
  nsCOMPtr<nsIQuillmarkAsyncRunnable> runnable;
  creation->mStatus = AsyncCreateWaitRunnableImpl(creation->mPath, getter_AddRefs(runnable));
  creation->mRunnable = runnable.forget();
  nsCOMPtr<nsIRunnable> delivery = creation.forget();
  return NS_DispatchToMainThread(delivery.forget());
}

nsresult nsQuillmarkService::AsyncCreateWaitRunnableImpl(const nsAString& aPath, nsIQuillmarkAsyncRunnable** aResult) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIndexkeeperWaitManager> manager = do_GetService(kQuillmarkIndexkeeperWaitManagerCID, &rv);
  if (NS_SUCCEEDED(rv) && !manager) rv = NS_ERROR_NOT_AVAILABLE;
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIIndexkeeperWaitRunnable> wait;
  rv = manager->CreateWaitRunnable(aPath, kPriorityMaxWaitInMs, kMaxWaitInMs, getter_AddRefs(wait));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIQuillmarkAsyncRunnable> run = new nsQuillmarkAsyncRunnable(wait.forget());
  NS_ENSURE_TRUE(run, NS_ERROR_UNEXPECTED);
  run.forget(aResult);
  return NS_OK;
}

// ---- The runnable ------------------------------------------------------------------------

NS_IMPL_ADDREF(nsQuillmarkAsyncRunnable)
NS_IMPL_RELEASE(nsQuillmarkAsyncRunnable)
NS_INTERFACE_MAP_BEGIN(nsQuillmarkAsyncRunnable)
  NS_INTERFACE_MAP_ENTRY(nsIQuillmarkAsyncRunnable)
  NS_INTERFACE_MAP_ENTRY(nsISupports)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, WaitRunnableClassInfo())
NS_INTERFACE_MAP_END

nsQuillmarkAsyncRunnable::nsQuillmarkAsyncRunnable(already_AddRefed<nsIIndexkeeperWaitRunnable> aWait)
    : mWait(aWait.take()) {}

nsQuillmarkAsyncRunnable::~nsQuillmarkAsyncRunnable() {
  nsIIndexkeeperWaitRunnable* wait = mWait.exchange(nullptr);
  if (wait) wait->Release();
}

NS_IMETHODIMP nsQuillmarkAsyncRunnable::AsyncRun(nsIIOManagerVoidListener* aListener) {
  nsCOMPtr<nsIEventTarget> target = do_GetService(QM_THREADPOOL_CONTRACTID);
  NS_ENSURE_TRUE(target, NS_ERROR_UNEXPECTED);
  RefPtr<nsAsyncUtils<>> holder = new nsAsyncUtils<>();
  if (aListener) {
    holder->mCb = talvo::threads::NewRunnableMethod<talvo::threads::kHoldStrong>(
        nsCOMPtr<nsIIOManagerVoidListener>(aListener), &nsIIOManagerVoidListener::OnComplete,
        std::ref(holder->mResult));
  }
  RefPtr<nsQuillmarkAsyncRunnable> self = this;
  return NS_DispatchPoolWork(target, [self] { return self->AsyncRunImpl(); }, holder);
}

nsresult nsQuillmarkAsyncRunnable::AsyncRunImpl() {
  nsCOMPtr<nsIIndexkeeperWaitRunnable> wait = already_AddRefed<nsIIndexkeeperWaitRunnable>(mWait.exchange(nullptr));
  if (!wait) return NS_OK;
  return wait->Run();
}
