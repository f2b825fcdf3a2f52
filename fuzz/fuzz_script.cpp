// Script evaluation of any text, in a context with a heap bound and a time budget: it returns
// or throws, and the engine stays usable.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "nsJSTestContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (!qmfuzz::EnsurePlatform()) std::abort();
  nsJSTestContext::Options options;
  options.maxHeapBytes = size_t(64) << 20;
  options.maxRunMilliseconds = 300;
  nsJSTestContext js(options);
  if (!js.cx()) std::abort();
  JS::RootedValue result(js.cx());
  if (!js.Evaluate(std::string(reinterpret_cast<const char*>(aData), aSize), &result)) js.TakeException();
  return 0;
}
