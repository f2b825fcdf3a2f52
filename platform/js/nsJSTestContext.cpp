// Script contexts for tests.
#include "nsJSTestContext.h"

#include "nsIDocument.h"
#include "nsPIDOMWindow.h"
#include "nsServiceManagerUtils.h"
#include "nsStringAPI.h"

namespace {

class nsTestDOMWindow final : public nsIDOMWindow, public nsPIDOMWindow {
 public:
  NS_DECL_ISUPPORTS
  explicit nsTestDOMWindow(nsISupports* aDocument) : mDocument(do_QueryInterface(aDocument)) {}

  nsIDocument* GetExtantDoc() override { return mDocument; }

 private:
  ~nsTestDOMWindow() = default;

  nsCOMPtr<nsIDocument> mDocument;
};

NS_IMPL_ISUPPORTS(nsTestDOMWindow, nsIDOMWindow, nsPIDOMWindow)

bool DefineNative(JSContext* aCx, const char* aName, nsISupports* aNative) {
  nsCOMPtr<nsIXPConnect> xpc = do_GetService(NS_XPCONNECT_CONTRACTID);
  if (!xpc) return false;
  JS::RootedObject global(aCx, JS::CurrentGlobalOrNull(aCx));
  if (!global) return false;
  JSObject* wrapper = nullptr;
  if (NS_FAILED(xpc->WrapNative(aCx, global, aNative, NS_GET_IID(nsISupports), &wrapper))) return false;
  JS::RootedValue value(aCx, JS::ObjectValue(*wrapper));
  return JS_DefineProperty(aCx, global, aName, value, JSPROP_ENUMERATE);
}

}  // namespace

nsresult NS_NewTestDOMWindow(nsIDOMWindow** aResult, nsISupports* aDocument) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIDOMWindow> window = new nsTestDOMWindow(aDocument);
  window.forget(aResult);
  return NS_OK;
}

nsJSTestContext::nsJSTestContext() : nsJSTestContext(Options()) {}

nsJSTestContext::nsJSTestContext(const Options& aOptions) {
  JSContextOptions options;
  options.maxHeapBytes = aOptions.maxHeapBytes;
  options.maxRunMilliseconds = aOptions.maxRunMilliseconds;
  options.withGlobal = aOptions.withGlobal;
  mCx = JS_NewContext(options);
  if (!mCx) return;
  if (aOptions.window) {
    mWindow = do_QueryInterface(aOptions.window);
  } else if (aOptions.makeWindow) {
    NS_NewTestDOMWindow(getter_AddRefs(mWindow), aOptions.document);
  }
  nsISupports* windowNative = aOptions.window ? aOptions.window : mWindow.get();
  bool ok = true;
  if (windowNative) ok = DefineNative(mCx, "window", windowNative);
  if (ok && aOptions.document) ok = DefineNative(mCx, "document", aOptions.document);
  if (!ok) {
    JS_DestroyContext(mCx);
    mCx = nullptr;
    return;
  }
  if (aOptions.makeCurrent) mCurrent = std::make_unique<nsAutoJSContextPush>(mCx);
  if (aOptions.withCallContext) mCall = std::make_unique<nsAutoXPCNativeCallContext>(mCx);
}

nsJSTestContext::~nsJSTestContext() {
  mCall.reset();
  mCurrent.reset();
  if (mCx) JS_DestroyContext(mCx);
}

bool nsJSTestContext::Evaluate(const std::string& aSource, JS::MutableHandleValue aResult) {
  if (!mCx) return false;
  JS::CompileOptions options(mCx);
  options.setFileAndLine("test", 1);
  return JS::Evaluate(mCx, options, aSource.data(), aSource.size(), aResult);
}

std::string nsJSTestContext::TakeException() {
  if (!mCx) return std::string();
  JS::RootedValue exception(mCx);
  if (!JS_GetPendingException(mCx, &exception)) return std::string();
  JS_ClearPendingException(mCx);
  JS::RootedString text(mCx, JS::ToString(mCx, exception));
  JS_ClearPendingException(mCx);
  return text ? NS_JSStringToUTF8(mCx, text) : std::string("<exception without text>");
}

std::string NS_JSStringToUTF8(JSContext* aCx, JSString* aString) {
  if (!aString || !JS_EnsureLinearString(aCx, aString)) return std::string();
  nsString units;
  size_t length = JS_GetStringLength(aString);
  JS::AutoCheckCannotGC nogc;
  if (JS_StringHasLatin1Chars(aString)) {
    const JS::Latin1Char* chars = JS_GetLatin1LinearStringChars(nogc, aString);
    for (size_t i = 0; i < length; ++i) units.Append(char16_t(chars[i]));
  } else {
    units.Assign(JS_GetTwoByteLinearStringChars(nogc, aString), uint32_t(length));
  }
  NS_ConvertUTF16toUTF8 utf8(units);
  return std::string(utf8.BeginReading(), utf8.Length());
}
