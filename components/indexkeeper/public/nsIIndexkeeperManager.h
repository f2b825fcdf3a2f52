// The index manager "@talvo/indexkeeprmanager;1" and the start and stop contract it shares
// with its databases.
#ifndef nsIIndexkeeperManager_h
#define nsIIndexkeeperManager_h

#include "nsITalvoIpcService.h"
#include "nsStringAPI.h"

class nsIIndexkeeperWaitRunnable;

#define NS_INDEXKEEPERMANAGER_CONTRACTID "@talvo/indexkeeprmanager;1"
#define NS_INDEXKEEPERSTARTER_CONTRACTID "@talvo/indexkeeperstarter;1"

// Start on a "true" value: the starter of the parent process asks the manager to start.
#define NS_INDEXKEEPER_AUTOSTART_PREF "talvo.indexkeeper.autostart"

#define NS_IINDEXKEEPERCONTROLER_IID \
  {0x2bbaa526, 0x06df, 0x4e0c, {0xb1, 0xaa, 0x06, 0x71, 0x64, 0xec, 0x0c, 0x89}}

// Something the indexer starts and stops: the manager and each database. Start and Stop are
// those of nsITalvoIpcService, so the manager's proxy forwards them.
class nsIIndexkeeperControler : public nsITalvoIpcService {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINDEXKEEPERCONTROLER_IID)
};

#define NS_IINDEXKEEPERMANAGER_IID \
  {0xe4da49f1, 0x9fc8, 0x4603, {0x9f, 0x9a, 0x9f, 0x01, 0x36, 0xee, 0xf4, 0x65}}

// The metadata indexer of a process. GetIsStarted answers the requested state; Start, Stop and
// SetIsStarted only request one, which is applied 1000 ms later on the thread pool (several
// requests within that time become one change that applies the state holding then). The manager
// starts itself when it is created and, after "quit-application" or "xpcom-shutdown", never
// changes state again. Any thread. With the pref "talvo.ipc.nsIIndexkeeperManager.enable" on,
// processes other than the indexer's (type 2) get a proxy that forwards the four nsITalvoIpcService
// calls to the indexer's process.
class nsIIndexkeeperManager : public nsIIndexkeeperControler {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINDEXKEEPERMANAGER_IID)

  // A wait runnable that blocks until the requests pending for aUri (an IO path) are done, for at
  // most aPriorityMaxWaitInMs, and at most aMaxWaitInMs from the moment a pending request is
  // found; 0xFFFFFFFF as aPriorityMaxWaitInMs: no waiting. NS_ERROR_FAILURE for a path outside
  // every database or naming a mount point. The proxy answers NS_ERROR_NOT_IMPLEMENTED (it
  // cannot hand out objects): other processes wait through the wait manager.
  NS_IMETHOD CreateWaitRunnable(const nsAString& aUri, uint32_t aPriorityMaxWaitInMs, uint32_t aMaxWaitInMs,
                                nsIIndexkeeperWaitRunnable** aResult) = 0;
};

#define NS_DECL_NSIINDEXKEEPERMANAGER \
  NS_IMETHOD CreateWaitRunnable(const nsAString& aUri, uint32_t aPriorityMaxWaitInMs, uint32_t aMaxWaitInMs, \
                                nsIIndexkeeperWaitRunnable** aResult) override;

#endif
