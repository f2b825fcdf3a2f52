// The cross-process proxy of the index manager: its start and stop calls go to the indexer's
// process; the waits, which hand out objects, cannot cross.
#include "nsIIndexkeeperManager.h"
#include "nsTalvoIpcServiceProxy.h"

namespace {

class nsIndexkeeperManagerProxy final
    : public nsTalvoIpcServiceProxyBase<nsIIndexkeeperManager, nsIIndexkeeperControler, nsITalvoIpcService> {
 public:
  using nsTalvoIpcServiceProxyBase::nsTalvoIpcServiceProxyBase;

  NS_IMETHOD CreateWaitRunnable(const nsAString&, uint32_t, uint32_t, nsIIndexkeeperWaitRunnable**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }

 private:
  ~nsIndexkeeperManagerProxy() override = default;
};

const nsIpcMethodEntry kIndexkeeperManagerMethods[] = {NS_IPC_TALVOIPCSERVICE_METHODS(nsIIndexkeeperManager)};

}  // namespace

NS_IPC_REGISTER_INTERFACE(nsIIndexkeeperManager, nsIndexkeeperManagerProxy, kIndexkeeperManagerMethods);
