// Script contexts for tests: a fresh global with "window" and "document" natives, made current
// for XPConnect while the test runs.
#ifndef nsJSTestContext_h
#define nsJSTestContext_h

#include <memory>
#include <string>

#include "jsapi.h"
#include "nsCOMPtr.h"
#include "nsIDOMWindow.h"
#include "nsXPConnect.h"

// A context made for one test, destroyed with the object. The global has, when asked for, a
// property "window" that wraps a window native and a property "document" that wraps a document
// native (both through XPConnect, so GetNativeOfWrapper/WrapJS answer the natives). While the
// object lives the context is XPConnect's current context, and with withCallContext a native
// call from it is in progress too. Main thread; destroy contexts in the reverse order of
// making them.
class nsJSTestContext {
 public:
  struct Options {
    // Define global "window" wrapping this native; with makeWindow and no native, a new
    // nsIDOMWindow of the test kind is made, whose nsPIDOMWindow::GetExtantDoc answers the
    // document below (as nsIDocument).
    nsISupports* window = nullptr;
    bool makeWindow = false;
    // Define global "document" wrapping this native (for instance a document of the DOM area).
    nsISupports* document = nullptr;
    bool withGlobal = true;
    bool makeCurrent = true;
    bool withCallContext = false;
    size_t maxHeapBytes = 0;
    uint32_t maxRunMilliseconds = 0;
  };

  nsJSTestContext();
  explicit nsJSTestContext(const Options& aOptions);
  ~nsJSTestContext();
  nsJSTestContext(const nsJSTestContext&) = delete;
  nsJSTestContext& operator=(const nsJSTestContext&) = delete;

  // Null when the context could not be made.
  JSContext* cx() const { return mCx; }
  operator JSContext*() const { return mCx; }
  // The window native behind "window" (null when there is none).
  nsIDOMWindow* window() const { return mWindow; }

  // Evaluates aSource (UTF-8) in the global; false with the exception pending when it throws.
  bool Evaluate(const std::string& aSource, JS::MutableHandleValue aResult);
  // The pending exception as text (ToString of it), clearing it; "" when none is pending.
  std::string TakeException();

 private:
  JSContext* mCx = nullptr;
  nsCOMPtr<nsIDOMWindow> mWindow;
  std::unique_ptr<nsAutoJSContextPush> mCurrent;
  std::unique_ptr<nsAutoXPCNativeCallContext> mCall;
};

// A window native of no further use than being one: what tests put behind "window". It answers
// nsPIDOMWindow, whose current document is aDocument as nsIDocument (null when it is none).
nsresult NS_NewTestDOMWindow(nsIDOMWindow** aResult, nsISupports* aDocument = nullptr);

// The UTF-8 text of a string (flattening a rope), for tests.
std::string NS_JSStringToUTF8(JSContext* aCx, JSString* aString);

#endif
