// The pptx handler service: opens a presentation for the calling window's document.
#ifndef nsPptxHandler_h
#define nsPptxHandler_h

#include "nsCOMPtr.h"
#include "nsIClassInfo.h"
#include "nsIPptxBackend.h"
#include "nsIPptxHandler.h"

// One per process, made by the module on first request (Init takes the back end; without it
// the creation fails and is tried again on the next request). Main thread: Open needs the
// calling script's context.
class nsPptxHandler final : public nsIPptxHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPPTXHANDLER

  nsPptxHandler() = default;
  nsresult Init();

  static nsIClassInfo* ClassInfo();

 private:
  ~nsPptxHandler() = default;

  nsCOMPtr<nsIPptxBackend> mBackend;
};

#endif
