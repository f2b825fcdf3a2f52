// The idle collection hook and the weak forwarder that feeds it the main thread's loop passes.
#include "nsQuillmarkIdleHook.h"

#include "RefPtr.h"
#include "nsFailureLog.h"
#include "nsIHelpersService.h"
#include "nsIObserverService.h"
#include "nsIThreadInternal.h"
#include "nsIWeakReference.h"
#include "nsIXPConnect.h"
#include "nsServiceManagerUtils.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"
#include "nsWeakReferenceUtils.h"

namespace {

constexpr int64_t kIdleCollectWindowUs = 60 * 1000 * 1000;
constexpr int64_t kIdleMinimizeWindowUs = 180 * 1000 * 1000;
// The script engine's collection reasons.
constexpr uint32_t kCollectReasonMinimize = 15;
constexpr uint32_t kCollectReasonIdle = 49;
// The idle clock is the timers' clock (virtual in tests) moved well past the stamp 0 that Allow
// sets, so that the first idle pass after it is always due, as against a wall clock.
constexpr int64_t kIdleClockOriginUs = int64_t(1) << 40;

int64_t IdleNowUs() { return int64_t(NS_ClockNowMs()) * 1000 + kIdleClockOriginUs; }

class nsServiceThreadObserver final : public nsIThreadObserver {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS

  explicit nsServiceThreadObserver(nsIWeakReference* aService) : mService(aService) {}

  NS_IMETHOD OnDispatchedEvent(nsIThreadInternal*) override { return NS_OK; }
  NS_IMETHOD OnProcessNextEvent(nsIThreadInternal*, bool) override { return NS_OK; }
  NS_IMETHOD AfterProcessNextEvent(nsIThreadInternal* aThread, bool aEventWasProcessed) override {
    nsCOMPtr<nsIThreadObserver> service = do_QueryReferent(mService);
    if (!service) {
      RefPtr<nsServiceThreadObserver> keepAlive(this);
      if (aThread) (void)aThread->RemoveObserver(this);
      return NS_OK;
    }
    return service->AfterProcessNextEvent(aThread, aEventWasProcessed);
  }

 private:
  ~nsServiceThreadObserver() = default;

  nsCOMPtr<nsIWeakReference> mService;
};

NS_IMPL_ISUPPORTS(nsServiceThreadObserver, nsIThreadObserver)

}  // namespace

void nsQuillmarkIdleHook::Allow() {
  mCollectStamp = 0;
  mMinimizeStamp = 0;
}

void nsQuillmarkIdleHook::Suspend() {
  mCollectStamp = -1;
  mMinimizeStamp = -1;
}

void nsQuillmarkIdleHook::AfterPass(bool aEventWasProcessed, nsIHelpersThreadState* aState,
                                    nsIXPConnect* aXpconnect) {
  if (aEventWasProcessed || mCollectStamp < 0) return;
  const int64_t now = IdleNowUs();
  const int64_t sinceCollect = now - mCollectStamp;
  if (sinceCollect <= kIdleCollectWindowUs) return;
  const int64_t sinceMinimize = now - mMinimizeStamp;
  const bool minimize = sinceMinimize > kIdleMinimizeWindowUs;

  // Script may not run now (a state other than 1): the work waits for a later idle pass. A state
  // that cannot be read does not hold it back.
  int32_t state = 1;
  if (aState && NS_SUCCEEDED(aState->GetState(&state)) && state != 1) return;
  if (!aXpconnect) return;

  if (minimize) {
    (void)aXpconnect->GarbageCollect(kCollectReasonMinimize);
    nsCOMPtr<nsIObserverService> observers = do_GetService("@talvo/observer-service;1");
    if (observers) (void)observers->NotifyObservers(observers, "memory-pressure", u"heap-minimize");
    mMinimizeStamp = now;
  } else {
    (void)aXpconnect->GarbageCollect(kCollectReasonIdle);
  }
  mCollectStamp = now;
}

nsresult NS_ObserveMainThreadWeakly(nsIWeakReference* aService) {
  NS_ENSURE_ARG_POINTER(aService);
  nsCOMPtr<nsIThreadObserver> forwarder = new nsServiceThreadObserver(aService);
  auto add = [forwarder]() {
    nsCOMPtr<nsIThread> mainThread;
    if (NS_FAILED(NS_GetMainThread(getter_AddRefs(mainThread)))) return;
    nsCOMPtr<nsIThreadInternal> internal = do_QueryInterface(mainThread);
    if (internal) (void)internal->AddObserver(forwarder);
  };
  // A thread's observers may only be added on that thread.
  if (NS_IsMainThread()) {
    add();
    return NS_OK;
  }
  return NS_DispatchToMainThread(NS_NewRunnableFunction(add));
}
