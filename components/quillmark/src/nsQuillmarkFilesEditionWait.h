// The indexer's wait manager as the edition's commit reaches it: by class ID, never linked.
#ifndef nsQuillmarkFilesEditionWait_h
#define nsQuillmarkFilesEditionWait_h

#include "../../indexkeeper/public/nsIIndexkeeperWaitRunnable.h"
#include "nsID.h"
#include "nsStringAPI.h"

// {8be48d68-7162-4d66-9c5a-133b4578c756}, "@talvo/indexkeeprwaitmanager;1".
constexpr nsCID kQuillmarkIndexkeeperWaitManagerCID = {
    0x8be48d68, 0x7162, 0x4d66, {0x9c, 0x5a, 0x13, 0x3b, 0x45, 0x78, 0xc7, 0x56}};

#ifndef NS_IINDEXKEEPERWAITMANAGER_IID
#define NS_IINDEXKEEPERWAITMANAGER_IID \
  {0x5d3ba898, 0xa937, 0x4343, {0x92, 0xea, 0x3d, 0x0f, 0x5d, 0xe3, 0x4b, 0x68}}

// Hands out waiters for the indexing work pending on a workspace path. CreateWaitRunnable fails,
// giving no waiter, when no indexed database covers the path.
class nsIIndexkeeperWaitManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINDEXKEEPERWAITMANAGER_IID)
  NS_IMETHOD CreateWaitRunnable(const nsAString& aPath, uint32_t aPriorityMaxWaitInMs, uint32_t aMaxWaitInMs,
                                nsIIndexkeeperWaitRunnable** aResult) = 0;
};
#define NS_DECL_NSIINDEXKEEPERWAITMANAGER                                                            \
  NS_IMETHOD CreateWaitRunnable(const nsAString& aPath, uint32_t aPriorityMaxWaitInMs, uint32_t aMaxWaitInMs, \
                                nsIIndexkeeperWaitRunnable** aResult) override;
#endif

#endif
