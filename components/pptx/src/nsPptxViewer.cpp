// The viewer's global property: the completion value of the application's viewer script.
#include "nsPptxViewer.h"

#include "nsTalvoJSUtils.h"

NS_IMPL_ISUPPORTS(nsPptxViewer, nsIDOMGlobalPropertyInitializer)

NS_IMETHODIMP nsPptxViewer::Init(nsIDOMWindow*, JS::MutableHandle<JS::Value> aValue) {
  return EvaluateResFileInCurrentContext(NS_LITERAL_CSTRING("resource://app/res/pptx-viewer-auto.js"), aValue);
}
