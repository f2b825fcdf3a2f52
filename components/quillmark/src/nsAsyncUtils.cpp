// Delivery of asynchronous results to the script's thread, held back while script may not run.
#include "nsAsyncUtils.h"

#include <mutex>

#include "RefPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIHelpersService.h"
#include "nsThreadUtils.h"

namespace {

// The main thread's state object, looked up once and shared by every object of this library.
// sStateLooked tells an absent service (looked up, nothing found) from a lookup not yet made.
std::mutex sStateMutex;
bool sStateLooked = false;
nsCOMPtr<nsIHelpersThreadState> sState;

already_AddRefed<nsIHelpersThreadState> SharedState() {
  std::lock_guard<std::mutex> guard(sStateMutex);
  if (!sStateLooked) {
    sStateLooked = true;
    nsCOMPtr<nsIHelpersService> helpers = do_GetService(NS_HELPERSSERVICE_CONTRACTID);
    nsCOMPtr<nsIThread> mainThread;
    if (helpers && NS_SUCCEEDED(NS_GetMainThread(getter_AddRefs(mainThread)))) {
      nsCOMPtr<nsISupports> state;
      (void)helpers->GetThreadState(mainThread, getter_AddRefs(state));
      if (state) sState = do_QueryInterface(state);
    }
  }
  nsCOMPtr<nsIHelpersThreadState> state = sState;
  return state.forget();
}

}  // namespace

NS_IMPL_ISUPPORTS(nsAsyncUtilsBase, nsIRunnable, nsIThreadObserver)

void nsAsyncUtilsBase::ResetSharedState() {
  nsCOMPtr<nsIHelpersThreadState> dropped;
  std::lock_guard<std::mutex> guard(sStateMutex);
  sStateLooked = false;
  dropped.swap(sState);
}

bool nsAsyncUtilsBase::MayDeliverOnMainThread() {
  nsCOMPtr<nsIHelpersThreadState> state = SharedState();
  if (!state) return true;
  int32_t value = 0;
  if (NS_FAILED(state->GetState(&value))) return true;
  return value == 1;
}

nsresult nsAsyncUtilsBase::Deliver() {
  // Taken out before the call, so that nothing the callback does (a nested event loop, a second
  // dispatch by mistake) can make it run twice.
  nsCOMPtr<nsIRunnable> callback = std::move(mCb);
  if (!callback) return NS_OK;
  return callback->Run();
}

NS_IMETHODIMP nsAsyncUtilsBase::Run() {
  if (!NS_IsMainThread()) return Deliver();
  nsCOMPtr<nsIThread> mainThread;
  if (NS_FAILED(NS_GetMainThread(getter_AddRefs(mainThread)))) return Deliver();
  nsCOMPtr<nsIThreadInternal> internal = do_QueryInterface(mainThread);
  if (!internal) return Deliver();
  if (!MayDeliverOnMainThread() && NS_SUCCEEDED(internal->AddObserver(this))) return NS_OK;
  return Deliver();
}

NS_IMETHODIMP nsAsyncUtilsBase::OnDispatchedEvent(nsIThreadInternal*) { return NS_OK; }

NS_IMETHODIMP nsAsyncUtilsBase::OnProcessNextEvent(nsIThreadInternal*, bool) { return NS_OK; }

NS_IMETHODIMP nsAsyncUtilsBase::AfterProcessNextEvent(nsIThreadInternal* aThread, bool) {
  if (!MayDeliverOnMainThread()) return NS_OK;
  // The thread's list may hold the last reference; the call must finish first.
  RefPtr<nsAsyncUtilsBase> keepAlive(this);
  if (aThread) (void)aThread->RemoveObserver(this);
  (void)Deliver();
  return NS_OK;
}

namespace {

class nsPoolWork final : public nsRunnable {
 public:
  nsPoolWork(std::function<nsresult()> aWork, RefPtr<nsAsyncUtilsBase> aHolder)
      : mWork(std::move(aWork)), mHolder(std::move(aHolder)) {}

  NS_IMETHOD Run() override {
    RefPtr<nsAsyncUtilsBase> holder = std::move(mHolder);
    if (!holder) return NS_OK;
    holder->mResult = mWork();
    mWork = nullptr;
    nsCOMPtr<nsIRunnable> delivery(holder.get());
    holder = nullptr;
    return NS_DispatchToMainThread(delivery.forget());
  }

 private:
  ~nsPoolWork() override = default;

  std::function<nsresult()> mWork;
  RefPtr<nsAsyncUtilsBase> mHolder;
};

}  // namespace

nsresult NS_DispatchPoolWork(nsIEventTarget* aPool, std::function<nsresult()> aWork,
                             RefPtr<nsAsyncUtilsBase> aHolder) {
  if (!aPool || !aHolder) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIRunnable> job = new nsPoolWork(std::move(aWork), std::move(aHolder));
  return aPool->Dispatch(job, NS_DISPATCH_NORMAL);
}
