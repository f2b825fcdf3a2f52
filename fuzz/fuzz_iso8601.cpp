// The ISO-8601 parsers (dates, times, date-times, durations) on any text: an answer or a
// failure, and a parsed time formats again.
#include <cstdlib>

#include "FuzzSupport.h"
#include "json/nsDateUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (!qmfuzz::EnsurePlatform()) std::abort();
  const nsDependentCString text(reinterpret_cast<const char*>(aData), uint32_t(aSize));
  using Parser = nsresult (*)(const nsACString&, PRExplodedTime&, bool*);
  for (Parser parse : {dateUtil::parseIsoDate, dateUtil::parseIsoTime, dateUtil::parseIsoDateTime}) {
    PRExplodedTime time = {};
    bool hasZone = false;
    if (NS_SUCCEEDED(parse(text, time, &hasZone))) {
      nsCString formatted;
      dateUtil::formatIsoDateTime(time, formatted, hasZone);
    }
  }
  dateUtil::duration length;
  (void)dateUtil::parseDuration(text, length);
  return 0;
}
