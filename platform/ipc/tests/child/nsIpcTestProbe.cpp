// The test probe: its registration as a forwardable interface and the hosted objects.
#include "nsIpcTestProbe.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "nsPlatform.h"

namespace {

const nsIpcMethodEntry kProbeMethods[] = {
    NS_IPC_METHOD(nsIIpcTestProbe, nsIIpcTestProbe, Echo), NS_IPC_METHOD(nsIIpcTestProbe, nsIIpcTestProbe, Describe),
    NS_IPC_METHOD(nsIIpcTestProbe, nsIIpcTestProbe, Fail), NS_IPC_METHOD(nsIIpcTestProbe, nsIIpcTestProbe, Sleep),
    NS_IPC_METHOD(nsIIpcTestProbe, nsIIpcTestProbe, Exit)};

}  // namespace

NS_IPC_REGISTER_INTERFACE(nsIIpcTestProbe, nsIpcTestProbeProxy, kProbeMethods);

NS_IMPL_ISUPPORTS(nsIpcTestProbe, nsIIpcTestProbe)

NS_IMETHODIMP nsIpcTestProbe::Echo(const nsAString& aText, nsAString& aEchoed) {
  aEchoed.Assign(aText);
  aEchoed.AppendLiteral("!");
  aEchoed.AppendInt(NS_GetProcessType());
  return NS_OK;
}

NS_IMETHODIMP nsIpcTestProbe::Describe(const nsACString& aName, int32_t aNumber, uint64_t aBig, bool aFlag,
                                       nsACString& aDescription, int64_t* aDoubled) {
  std::string text = std::string(aName.BeginReading(), aName.Length()) + "/" + std::to_string(aNumber) + "/" +
                     std::to_string(aBig) + "/" + (aFlag ? "true" : "false");
  aDescription.Assign(text.c_str(), uint32_t(text.size()));
  *aDoubled = int64_t(aNumber) * 2;
  return NS_OK;
}

NS_IMETHODIMP nsIpcTestProbe::Fail(uint32_t aCode, int32_t* aOut) {
  *aOut = 99;
  return nsresult(aCode);
}

NS_IMETHODIMP nsIpcTestProbe::Sleep(uint32_t aMs) {
  if (aMs != kSleepUntilReleased) {
    std::this_thread::sleep_for(std::chrono::milliseconds(aMs));
    return NS_OK;
  }
  // Until the parent makes the file QM_IPC_TEST_RELEASE names (at most a minute), so that a
  // test can see its own time-out fire first whatever the machine's speed.
  const char* release = std::getenv("QM_IPC_TEST_RELEASE");
  for (int i = 0; release && i < 60000 && ::access(release, F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return NS_OK;
}

NS_IMETHODIMP nsIpcTestProbe::Exit(int32_t aStatus) { ::_exit(aStatus); }

NS_IMETHODIMP nsIpcTestProbe::GetSelf(nsIIpcTestProbe** aSelf) {
  NS_ADDREF(*aSelf = this);
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsIpcTestService, nsITalvoIpcService)

NS_IMETHODIMP nsIpcTestService::GetIsStarted(bool* aIsStarted) {
  *aIsStarted = mStarted.load();
  return NS_OK;
}
NS_IMETHODIMP nsIpcTestService::SetIsStarted(bool aIsStarted) {
  mStarted.store(aIsStarted);
  return NS_OK;
}
NS_IMETHODIMP nsIpcTestService::Start() { return SetIsStarted(true); }
NS_IMETHODIMP nsIpcTestService::Stop() { return SetIsStarted(false); }
