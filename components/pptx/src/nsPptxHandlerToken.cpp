// The pptx handler's token: request, observer, and the delivery of its one event.
#include "nsPptxHandlerToken.h"

#include "nsFailureLog.h"
#include "nsModuleUtils.h"
#include "nsPptxCID.h"
#include "nsPptxClassInfo.h"
#include "nsPptxHandlerEvent.h"
#include "nsThreadUtils.h"

namespace {

constexpr nsCID kTokenCID = NS_PPTXHANDLERTOKEN_CID;
constexpr char kTokenHelperName[] = "PptxHandlerToken";

// Calls the script's handler with the event on the main thread. The dispatching thread keeps
// its own reference until Dispatch returns, so the runnable's last release may come after Run on
// that thread: Run therefore drops the event and the handler itself, on the main thread. When
// the runnable dies unrun off the main thread (the dispatch failed), the handler is leaked with
// one line rather than released on the wrong thread.
class nsPptxEventDelivery final : public nsRunnable {
 public:
  nsPptxEventDelivery(already_AddRefed<nsIQvtEventHandler> aHandler, nsIQvtEvent* aEvent)
      : mHandler(std::move(aHandler)), mEvent(aEvent) {}

  NS_IMETHOD Run() override {
    nsresult rv = mHandler ? mHandler->HandleEvent(mEvent) : NS_ERROR_NOT_AVAILABLE;
    mEvent = nullptr;
    mHandler = nullptr;
    return rv;
  }

 private:
  ~nsPptxEventDelivery() override {
    mEvent = nullptr;
    if (mHandler && !NS_IsMainThread()) {
      NS_LOG_FAILURE_LINE("nsPptxHandlerToken: event not delivered, handler leaked");
      (void)mHandler.forget().take();
    }
  }

  nsCOMPtr<nsIQvtEventHandler> mHandler;
  nsCOMPtr<nsIQvtEvent> mEvent;
};

}  // namespace

nsIClassInfo* nsPptxHandlerToken::ClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIPptxHandlerToken)};
  static nsStaticClassInfo sInfo(kInterfaces, NS_PptxScriptableHelper<kTokenHelperName>, kPptxClassInfoFlags, kTokenCID);
  return &sInfo;
}

NS_IMPL_ADDREF(nsPptxHandlerToken)
NS_IMPL_RELEASE(nsPptxHandlerToken)
NS_INTERFACE_MAP_BEGIN(nsPptxHandlerToken)
  NS_INTERFACE_MAP_ENTRY(nsIPptxHandlerToken)
  NS_INTERFACE_MAP_ENTRY(nsIRequest)
  NS_INTERFACE_MAP_ENTRY(nsIRequestObserver)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIPptxHandlerToken)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, ClassInfo())
NS_INTERFACE_MAP_END

nsPptxHandlerToken::nsPptxHandlerToken(nsIQvtEventHandler* aEventHandler) : mEventHandler(aEventHandler) {}

nsPptxHandlerToken::~nsPptxHandlerToken() { Close(); }

void nsPptxHandlerToken::SetOpened(const nsACString& aKey, nsIPptxBackend* aBackend) {
  mKey.Assign(aKey);
  mHandler = aBackend;
}

// ---- nsIPptxHandlerToken ------------------------------------------------------------------------

NS_IMETHODIMP nsPptxHandlerToken::GetBaseUrl(nsACString& aBaseUrl) {
  aBaseUrl.AssignLiteral("pptx://");
  aBaseUrl.Append(mKey);
  aBaseUrl.AppendLiteral("/");
  return NS_OK;
}

NS_IMETHODIMP nsPptxHandlerToken::GetManifest(const nsACString& aWhat, nsACString& aManifest) {
  NS_ENSURE_TRUE(mHandler, NS_ERROR_UNEXPECTED);
  return mHandler->GetManifest(mKey, aWhat, aManifest);
}

NS_IMETHODIMP nsPptxHandlerToken::Close() {
  if (mHandler) {
    nsCOMPtr<nsIPptxBackend> backend = std::move(mHandler);
    mHandler = nullptr;
    (void)backend->Close(mKey);
  }
  if (mLoadGroup) {
    nsCOMPtr<nsILoadGroup> group = std::move(mLoadGroup);
    mLoadGroup = nullptr;
    (void)group->RemoveRequest(static_cast<nsIRequest*>(this), nullptr, NS_OK);
  }
  return NS_OK;
}

// ---- nsIRequest ---------------------------------------------------------------------------------

NS_IMETHODIMP nsPptxHandlerToken::GetName(nsACString& aName) {
  aName.AssignLiteral("about:pptxHandler-request");
  return NS_OK;
}

NS_IMETHODIMP nsPptxHandlerToken::IsPending(bool* aPending) {
  NS_ENSURE_ARG_POINTER(aPending);
  *aPending = true;
  return NS_OK;
}

NS_IMETHODIMP nsPptxHandlerToken::GetStatus(nsresult* aStatus) {
  NS_ENSURE_ARG_POINTER(aStatus);
  *aStatus = NS_OK;
  return NS_OK;
}

NS_IMETHODIMP nsPptxHandlerToken::Cancel(nsresult) { return Close(); }

NS_IMETHODIMP nsPptxHandlerToken::Suspend() { return NS_OK; }

NS_IMETHODIMP nsPptxHandlerToken::Resume() { return NS_OK; }

NS_IMETHODIMP nsPptxHandlerToken::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  NS_ENSURE_ARG_POINTER(aLoadGroup);
  nsCOMPtr<nsILoadGroup> group = mLoadGroup;
  group.forget(aLoadGroup);
  return NS_OK;
}

NS_IMETHODIMP nsPptxHandlerToken::SetLoadGroup(nsILoadGroup* aLoadGroup) {
  mLoadGroup = aLoadGroup;
  return NS_OK;
}

NS_IMETHODIMP nsPptxHandlerToken::GetLoadFlags(nsLoadFlags* aLoadFlags) {
  NS_ENSURE_ARG_POINTER(aLoadFlags);
  *aLoadFlags = LOAD_BACKGROUND;
  return NS_OK;
}

NS_IMETHODIMP nsPptxHandlerToken::SetLoadFlags(nsLoadFlags) { return NS_OK; }

// ---- nsIRequestObserver -------------------------------------------------------------------------

NS_IMETHODIMP nsPptxHandlerToken::OnStartRequest(nsIRequest*, nsISupports*) { return NS_OK; }

NS_IMETHODIMP nsPptxHandlerToken::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatusCode) {
  nsCOMPtr<nsIQvtEventHandler> handler;
  {
    std::lock_guard<std::mutex> lock(mHandlerLock);
    handler = std::move(mEventHandler);
    mEventHandler = nullptr;
  }
  // No handler: none was given, or the event was sent already. The script hears once at most.
  if (!handler) return NS_OK;
  nsCOMPtr<nsIQvtEvent> event = new nsPptxHandlerEvent(static_cast<nsIPptxHandlerToken*>(this), aStatusCode);
  nsCOMPtr<nsIRunnable> delivery = new nsPptxEventDelivery(handler.forget(), event);
  // The result is not used: a failed dispatch loses the event, and the runnable's release
  // below says so.
  (void)NS_DispatchToMainThread(delivery, NS_DISPATCH_NORMAL);
  return NS_OK;
}
