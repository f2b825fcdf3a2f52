// The wait manager "@talvo/indexkeeprwaitmanager;1": wait runnables in every process.
#ifndef nsIIndexkeeperWaitManager_h
#define nsIIndexkeeperWaitManager_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIIndexkeeperWaitRunnable;

#define NS_IINDEXKEEPERWAITMANAGER_IID \
  {0x5d3ba898, 0xa937, 0x4343, {0x92, 0xea, 0x3d, 0x0f, 0x5d, 0xe3, 0x4b, 0x68}}

// Hands out waits for IO paths: local ones in the indexer's process (and everywhere while the
// IPC pref is off), forwarded ones elsewhere. Any thread but the main one of a forwarding
// process, where the answers could not arrive during the call.
class nsIIndexkeeperWaitManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINDEXKEEPERWAITMANAGER_IID)

  // A wait for aUri (an IO path such as "/workspaces/x/.medias/a.png"): at most
  // aPriorityMaxWaitInMs in all, at most aMaxWaitInMs from the moment a pending request is found;
  // 0xFFFFFFFF as aPriorityMaxWaitInMs: no waiting. Locally NS_ERROR_FAILURE for a path outside
  // every database or naming a mount point; forwarded always a runnable (blocks up to 500 ms).
  NS_IMETHOD CreateWaitRunnable(const nsAString& aUri, uint32_t aPriorityMaxWaitInMs, uint32_t aMaxWaitInMs,
                                nsIIndexkeeperWaitRunnable** aResult) = 0;
};

#define NS_DECL_NSIINDEXKEEPERWAITMANAGER \
  NS_IMETHOD CreateWaitRunnable(const nsAString& aUri, uint32_t aPriorityMaxWaitInMs, uint32_t aMaxWaitInMs, \
                                nsIIndexkeeperWaitRunnable** aResult) override;

#endif
