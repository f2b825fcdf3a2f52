// The token of one opened presentation: the script's handle, the load group's request and the
// back end's observer at once.
#ifndef nsPptxHandlerToken_h
#define nsPptxHandlerToken_h

#include <atomic>
#include <mutex>

#include "nsCOMPtr.h"
#include "nsIClassInfo.h"
#include "nsILoadGroup.h"
#include "nsIPptxBackend.h"
#include "nsIPptxHandlerToken.h"
#include "nsIQvtEventHandler.h"
#include "nsIRequest.h"
#include "nsIRequestObserver.h"

// Made by nsPptxHandler::Open. The load group, the back end (as observer, until it reports)
// and script (as the event's target) keep it alive; Close, Cancel or its destruction close the
// package. Its methods are main-thread ones except OnStopRequest, which the back end calls from
// a pool thread: so the count is atomic, and the event handler, the one field OnStopRequest
// touches, is taken out under mHandlerLock.
class nsPptxHandlerToken final : public nsIPptxHandlerToken, public nsIRequest, public nsIRequestObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPPTXHANDLERTOKEN
  NS_DECL_NSIREQUEST
  NS_DECL_NSIREQUESTOBSERVER

  // aEventHandler may be null: the token then never reports.
  explicit nsPptxHandlerToken(nsIQvtEventHandler* aEventHandler);

  // After a successful back-end Open: the package's key and the back end to close it with.
  void SetOpened(const nsACString& aKey, nsIPptxBackend* aBackend);

  static nsIClassInfo* ClassInfo();

 private:
  ~nsPptxHandlerToken() override;

  std::mutex mHandlerLock;  // guards mEventHandler
  nsCOMPtr<nsIQvtEventHandler> mEventHandler;
  nsCOMPtr<nsILoadGroup> mLoadGroup;
  nsCOMPtr<nsIPptxBackend> mHandler;
  nsCString mKey;
};

#endif
