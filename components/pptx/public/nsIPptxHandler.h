// The pptx handler: opens a presentation file for the calling window.
#ifndef nsIPptxHandler_h
#define nsIPptxHandler_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIQvtEventHandler;
struct JSContext;

#define NS_IPPTXHANDLER_IID \
  {0xff08d6a8, 0xb57e, 0x4e60, {0xb8, 0x76, 0x44, 0xf8, 0x6c, 0xfd, 0x64, 0xf1}}

// Reached by script as the global "pptxHandler". Main thread.
class nsIPptxHandler : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPPTXHANDLER_IID)

  // Opens the presentation aUrl names (relative to the calling document's base URI) under a
  // "pptx://key/" location of its own, registered in the document's load group; aHandler
  // hears once, on the main thread, "load" or "error" with the token as the event's target.
  // aCx is the calling script's context. Failures the script should read are raised as script
  // exceptions (the result is then NS_OK); the others are answered as codes.
  NS_IMETHOD Open(const nsACString& aUrl, nsIQvtEventHandler* aHandler, JSContext* aCx) = 0;
};

#define NS_DECL_NSIPPTXHANDLER \
  NS_IMETHOD Open(const nsACString& aUrl, nsIQvtEventHandler* aHandler, JSContext* aCx) override;

#endif
