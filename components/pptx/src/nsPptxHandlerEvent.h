// The event that tells the script how an open ended: "load" or "error", the token, the status.
#ifndef nsPptxHandlerEvent_h
#define nsPptxHandlerEvent_h

#include "nsIClassInfo.h"
#include "nsIQvtEvent.h"
#include "nsQvtEventBase.h"

// Made by the token when the back end reports; its data never changes and its count is the
// base's atomic one, so any thread may hold and release it.
class nsPptxHandlerEvent final : public nsIQvtEvent, public nsQvtEventBase {
 public:
  // The type is "load" for a success code and "error" for a failure.
  nsPptxHandlerEvent(nsISupports* aTarget, nsresult aStatus);

  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override;
  NS_FORWARD_NSIQVTEVENT_TO_QVTEVENTBASE

  static nsIClassInfo* ClassInfo();

 private:
  ~nsPptxHandlerEvent() override = default;
};

#endif
