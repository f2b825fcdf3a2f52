// A test interface with every kind of forwardable parameter, its proxy, and the object that the
// test child hosts behind it.
#ifndef nsIpcTestProbe_h
#define nsIpcTestProbe_h

#include <atomic>

#include "nsITalvoIpcService.h"
#include "nsMultiProcessProxy.h"
#include "nsTalvoIpcServiceProxy.h"

#define NS_IIPCTESTPROBE_IID \
  {0x4dd0b117, 0xbb12, 0x43a0, {0xad, 0x69, 0x28, 0x6a, 0xf8, 0x4d, 0x20, 0xc3}}

#define NS_IPCTESTPROBE_CONTRACTID "@talvo/test/ipc-probe;1"

class nsIIpcTestProbe : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIPCTESTPROBE_IID)

  // aText followed by "!" and the hosting process's type.
  NS_IMETHOD Echo(const nsAString& aText, nsAString& aEchoed) = 0;
  // "name/number/big/flag", and twice the number.
  NS_IMETHOD Describe(const nsACString& aName, int32_t aNumber, uint64_t aBig, bool aFlag, nsACString& aDescription,
                      int64_t* aDoubled) = 0;
  // Writes 99 into aOut and answers aCode.
  NS_IMETHOD Fail(uint32_t aCode, int32_t* aOut) = 0;
  // An aMs for Sleep: until the file named by QM_IPC_TEST_RELEASE exists (at most a minute).
  static constexpr uint32_t kSleepUntilReleased = UINT32_MAX;
  // Blocks the hosting process's main thread for aMs.
  NS_IMETHOD Sleep(uint32_t aMs) = 0;
  // Ends the hosting process at once with aStatus, without answering.
  NS_IMETHOD Exit(int32_t aStatus) = 0;
  // Not forwardable: an interface crosses no process.
  NS_IMETHOD GetSelf(nsIIpcTestProbe** aSelf) = 0;
};

class nsIpcTestProbeProxy final : public nsIpcProxy<nsIIpcTestProbe> {
 public:
  using nsIpcProxy::nsIpcProxy;

  NS_IMETHOD Echo(const nsAString& aText, nsAString& aEchoed) override {
    return NS_IPC_FORWARD(nsIIpcTestProbe, Echo, aText, aEchoed);
  }
  NS_IMETHOD Describe(const nsACString& aName, int32_t aNumber, uint64_t aBig, bool aFlag, nsACString& aDescription,
                      int64_t* aDoubled) override {
    return NS_IPC_FORWARD(nsIIpcTestProbe, Describe, aName, aNumber, aBig, aFlag, aDescription, aDoubled);
  }
  NS_IMETHOD Fail(uint32_t aCode, int32_t* aOut) override { return NS_IPC_FORWARD(nsIIpcTestProbe, Fail, aCode, aOut); }
  NS_IMETHOD Sleep(uint32_t aMs) override { return NS_IPC_FORWARD(nsIIpcTestProbe, Sleep, aMs); }
  NS_IMETHOD Exit(int32_t aStatus) override { return NS_IPC_FORWARD(nsIIpcTestProbe, Exit, aStatus); }
  NS_IMETHOD GetSelf(nsIIpcTestProbe**) override { return NS_ERROR_NOT_IMPLEMENTED; }

 private:
  ~nsIpcTestProbeProxy() override = default;
};

// The object the test child registers under NS_IPCTESTPROBE_CONTRACTID.
class nsIpcTestProbe final : public nsIIpcTestProbe {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Echo(const nsAString& aText, nsAString& aEchoed) override;
  NS_IMETHOD Describe(const nsACString& aName, int32_t aNumber, uint64_t aBig, bool aFlag, nsACString& aDescription,
                      int64_t* aDoubled) override;
  NS_IMETHOD Fail(uint32_t aCode, int32_t* aOut) override;
  NS_IMETHOD Sleep(uint32_t aMs) override;
  NS_IMETHOD Exit(int32_t aStatus) override;
  NS_IMETHOD GetSelf(nsIIpcTestProbe** aSelf) override;

 private:
  ~nsIpcTestProbe() = default;
};

#define NS_IPCTESTSERVICE_CONTRACTID "@talvo/test/ipc-service;1"

// A start/stop service as the test child hosts it.
class nsIpcTestService final : public nsITalvoIpcService {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSITALVOIPCSERVICE

 private:
  ~nsIpcTestService() = default;
  std::atomic<bool> mStarted{false};
};

#endif
