// Benchmark of the query bridge's local route (a pool job and a main-thread delivery around the
// query) beside the same query run directly on the XQuery service (the peer: the query's own
// cost), with 1 kB and 1 MB query texts.
#include <benchmark/benchmark.h>

#include <string>

#include "QmBenchPlatform.h"
#include "nsIFile.h"
#include "nsIXQueryService.h"
#include "nsQuillmarkXquery.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

qmtest::TempDir* sDir = nullptr;

// A query of about aBytes: the namespace declaration padded with spaces, then one call.
std::string QueryOf(size_t aBytes) {
  std::string query = "declare namespace im=\"ns.talvo.metadata\";";
  const std::string call = "im:init()";
  if (aBytes > query.size() + call.size()) query.append(aBytes - query.size() - call.size(), ' ');
  return query + call;
}

std::string DbPath() { return *sDir / "metadatadb"; }

class CountingObserver final : public nsIXQueryExecuteObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsIXQuery*, nsresult aStatus, const nsACString&, const nsACString&) override {
    mStatus = aStatus;
    ++mAnswers;
    return NS_OK;
  }
  int mAnswers = 0;
  nsresult mStatus = NS_OK;

 private:
  ~CountingObserver() = default;
};
NS_IMPL_ISUPPORTS(CountingObserver, nsIXQueryExecuteObserver)

void BM_Direct(benchmark::State& aState) {
  const std::string query = QueryOf(size_t(aState.range(0)));
  nsCOMPtr<nsIXQueryService> service = do_GetService(NS_XQUERYSERVICE_CONTRACTID);
  nsCOMPtr<nsIFile> db;
  NS_NewNativeLocalFile(nsDependentCString(DbPath().c_str()), true, getter_AddRefs(db));
  for (auto _ : aState) {
    nsCOMPtr<nsIXQuery> q;
    nsCString error, result;
    if (!service || NS_FAILED(service->CreateQuery(getter_AddRefs(q))) ||
        NS_FAILED(q->Compile(nsDependentCString(query.c_str()), error)) || NS_FAILED(q->Execute(db, error, result))) {
      aState.SkipWithError("the query failed");
      break;
    }
  }
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(query.size()));
}
BENCHMARK(BM_Direct)->Arg(1 << 10)->Arg(1 << 20)->UseRealTime();

void BM_BridgeLocal(benchmark::State& aState) {
  const std::string query = QueryOf(size_t(aState.range(0)));
  const std::string url = "file://" + DbPath();
  RefPtr<nsQuillmarkXquery> bridge = new nsQuillmarkXquery(false, false);
  if (NS_FAILED(bridge->Init())) {
    aState.SkipWithError("the bridge did not start");
    return;
  }
  for (auto _ : aState) {
    RefPtr<CountingObserver> observer = new CountingObserver();
    bridge->Execute(nsDependentCString(url.c_str()), nsDependentCString(query.c_str()), observer);
    while (observer->mAnswers == 0) NS_ProcessNextEvent(nullptr, true);
    if (NS_FAILED(observer->mStatus)) {
      aState.SkipWithError("the query failed");
      break;
    }
  }
  aState.SetBytesProcessed(int64_t(aState.iterations()) * int64_t(query.size()));
}
BENCHMARK(BM_BridgeLocal)->Arg(1 << 10)->Arg(1 << 20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QmBenchPlatform platform;
  if (!platform.Started()) return 1;
  qmtest::TempDir dir;
  sDir = &dir;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sDir = nullptr;
  return 0;
}
