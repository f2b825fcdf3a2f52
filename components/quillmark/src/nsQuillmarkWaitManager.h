// The indexer's wait manager as the application service and the edition's commit reach it: by
// class ID and its public interfaces, never linked.
#ifndef nsQuillmarkWaitManager_h
#define nsQuillmarkWaitManager_h

#include "nsID.h"
#include "nsIIndexkeeperWaitManager.h"
#include "nsIIndexkeeperWaitRunnable.h"

// {8be48d68-7162-4d66-9c5a-133b4578c756}, "@talvo/indexkeeprwaitmanager;1".
constexpr nsCID kQuillmarkIndexkeeperWaitManagerCID = {
    0x8be48d68, 0x7162, 0x4d66, {0x9c, 0x5a, 0x13, 0x3b, 0x45, 0x78, 0xc7, 0x56}};

#endif
