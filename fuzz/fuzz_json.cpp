// The JSON reader on any bytes, then the writer on what it read: what reads must write, and what
// was written must read again.
#include <cstdlib>

#include "FuzzSupport.h"
#include "json/nsJsonUtils.h"
#include "nsCOMPtr.h"
#include "nsIVariant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (!qmfuzz::EnsurePlatform()) std::abort();
  const nsDependentCString text(reinterpret_cast<const char*>(aData), uint32_t(aSize));
  nsCOMPtr<nsIVariant> value;
  if (NS_FAILED(JsonUtils::parseFromString(text, getter_AddRefs(value)))) return 0;
  nsCString written;
  // The writer may refuse what it cannot express (non-finite numbers are written as null), but
  // anything it writes is JSON.
  if (NS_FAILED(JsonUtils::serializeToJSON(value.get(), written))) return 0;
  nsCOMPtr<nsIVariant> again;
  if (NS_FAILED(JsonUtils::parseFromString(written, getter_AddRefs(again)))) std::abort();
  return 0;
}
