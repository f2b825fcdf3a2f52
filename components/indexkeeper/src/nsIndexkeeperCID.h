// Class IDs of the indexkeeper library.
#ifndef nsIndexkeeperCID_h
#define nsIndexkeeperCID_h

#include "nsID.h"

// {72321b92-4f37-4cd9-963e-8fcf278d9e78}
constexpr nsCID kIndexkeeperStarterCID = {0x72321b92, 0x4f37, 0x4cd9, {0x96, 0x3e, 0x8f, 0xcf, 0x27, 0x8d, 0x9e, 0x78}};
// {9069e073-9ca4-42aa-9e77-3188c5e8286a}
constexpr nsCID kIndexkeeperManagerCID = {0x9069e073, 0x9ca4, 0x42aa, {0x9e, 0x77, 0x31, 0x88, 0xc5, 0xe8, 0x28, 0x6a}};
// {43d9e5be-fad8-408d-9461-76f10a0d4277}: the crash manager, registered when it is built.
constexpr nsCID kIndexkeeperCrashManagerCID = {0x43d9e5be, 0xfad8, 0x408d, {0x94, 0x61, 0x76, 0xf1, 0x0a, 0x0d, 0x42, 0x77}};
// {8be48d68-7162-4d66-9c5a-133b4578c756}: the wait manager.
constexpr nsCID kIndexkeeperWaitManagerCID = {0x8be48d68, 0x7162, 0x4d66, {0x9c, 0x5a, 0x13, 0x3b, 0x45, 0x78, 0xc7, 0x56}};
// {d39a141e-ee84-487d-a3e9-2ef834b4c878}: the databases' class information (not registered).
constexpr nsCID kIndexkeeperDatabaseCID = {0xd39a141e, 0xee84, 0x487d, {0xa3, 0xe9, 0x2e, 0xf8, 0x34, 0xb4, 0xc8, 0x78}};

#define NS_INDEXKEEPERCRASHMANAGER_CONTRACTID "@talvo/indexkeeprcrashmanager;1"
#define NS_INDEXKEEPERWAITMANAGER_CONTRACTID "@talvo/indexkeeprwaitmanager;1"

#endif
