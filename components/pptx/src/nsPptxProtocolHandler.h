// The "pptx" scheme's protocol handler: everything but the scheme's name is the back end's.
#ifndef nsPptxProtocolHandler_h
#define nsPptxProtocolHandler_h

#include "nsCOMPtr.h"
#include "nsIProtocolHandler.h"

// One per process, made by the module on first request; Init takes the back end as the inner
// handler. The network layer may use it from any thread (atomic count, the inner handler fixed
// after Init).
class nsPptxProtocolHandler final : public nsIProtocolHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER

  nsPptxProtocolHandler() = default;
  nsresult Init();

 private:
  ~nsPptxProtocolHandler() = default;

  nsCOMPtr<nsIProtocolHandler> mInner;
};

#endif
