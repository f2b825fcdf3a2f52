// The indexkeeper library's module: the starter, the index manager, the crash manager and the
// wait manager.
#include "nsFailureLog.h"
#include "nsIPrefBranch.h"
#include "nsIndexkeeperCID.h"
#include "nsIndexkeeperConstants.h"
#include "nsIndexkeeperCrashManager.h"
#include "nsIndexkeeperManager.h"
#include "nsIndexkeeperStarter.h"
#include "nsIndexkeeperWaitManager.h"
#include "nsIpc.h"
#include "nsModuleUtils.h"
#include "nsMultiProcessProxy.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"

namespace {

// One lock a singleton class, made in the order starter, index manager, crash manager, wait
// manager; the last two join with their classes.
using StarterSingleton = nsModuleSingleton<nsIndexkeeperStarter, &nsIndexkeeperStarter::init>;
using ManagerSingleton = nsModuleSingleton<nsIndexkeeperManager, &nsIndexkeeperManager::Init>;
using CrashManagerSingleton = nsModuleSingleton<nsIndexkeeperCrashManager, &nsIndexkeeperCrashManager::Init>;
using WaitManagerSingleton = nsModuleSingleton<nsIndexkeeperWaitManager, &nsIndexkeeperWaitManager::Init>;
using IndexkeeperLifetime =
    nsModuleLifetime<StarterSingleton, ManagerSingleton, CrashManagerSingleton, WaitManagerSingleton>;

nsresult IndexkeeperLoad() { return IndexkeeperLifetime::Load(); }

// The singletons go first: tearing down the index manager stops its databases, whose entries read
// the registry without a lock. Dropping the registry earlier would take it away while they may
// still use it.
void IndexkeeperUnload() {
  IndexkeeperLifetime::Unload();
  gXmpPropertyRegistry = nullptr;
}

// The starter is made in whichever process asks, as are the crash manager and the wait manager
// below; the index manager alone can be replaced by a proxy.
nsresult nsIndexkeeperStarterConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  return StarterSingleton::Constructor(aOuter, aIID, aResult);
}

nsresult nsIndexkeeperCrashManagerConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  return CrashManagerSingleton::Constructor(aOuter, aIID, aResult);
}

// The manager object proper lives in the indexer's process when the IPC pref is on; elsewhere
// the caller gets the proxy, asked for the interface the caller wants.
nsresult nsIndexkeeperManagerConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  // The indexer's process skips this block, otherwise its request for the manager would be
  // answered with a proxy to itself.
  if (NS_GetProcessType() != kIpcIndexerProcessType) {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1", &rv);
    // Without the preferences it can't be told where the manager belongs, so the call fails
    // instead of making one here. A null service with a success code still has to be reported as
    // an error.
    if (!prefs) return NS_FAILED(rv) ? rv : NS_ERROR_NOT_AVAILABLE;
    bool remote = false;
    // A pref that is off or can't be read falls through to the manager of this process.
    if (NS_SUCCEEDED(prefs->GetBoolPref(NS_IPC_INDEXER_PREF, &remote)) && remote) {
      if (!aResult) return NS_ERROR_NULL_POINTER;
      *aResult = nullptr;
      nsCOMPtr<nsISupports> proxy =
          nsCreateMultiProcessProxy(NS_INDEXKEEPERMANAGER_CONTRACTID, NS_GET_IID(nsIIndexkeeperManager));
      if (!proxy) return NS_ERROR_OUT_OF_MEMORY;
      // QueryInterface gives the caller its own reference, and the local one ends with this scope;
      // if the interface isn't supported, that frees the proxy.
      return proxy->QueryInterface(aIID, aResult);
    }
  }
  return ManagerSingleton::Constructor(aOuter, aIID, aResult);
}

nsresult nsIndexkeeperWaitManagerConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  return WaitManagerSingleton::Constructor(aOuter, aIID, aResult);
}

// Ties each class ID to the function that makes its object. The end entry has to stay last, as the
// array carries no length and readers stop there.
const nsModule::CIDEntry kIndexkeeperCIDs[] = {
    NS_ModuleService(kIndexkeeperStarterCID, nsIndexkeeperStarterConstructor),
    NS_ModuleService(kIndexkeeperManagerCID, nsIndexkeeperManagerConstructor),
    NS_ModuleService(kIndexkeeperCrashManagerCID, nsIndexkeeperCrashManagerConstructor),
    NS_ModuleService(kIndexkeeperWaitManagerCID, nsIndexkeeperWaitManagerConstructor),
    NS_ModuleEnd<nsModule::CIDEntry>()};

// Every class ID named here needs its row in the table above, or the contract leads to no
// constructor.
const nsModule::ContractIDEntry kIndexkeeperContracts[] = {
    NS_ModuleContract(NS_INDEXKEEPERSTARTER_CONTRACTID, kIndexkeeperStarterCID),
    NS_ModuleContract(NS_INDEXKEEPERMANAGER_CONTRACTID, kIndexkeeperManagerCID),
    NS_ModuleContract(NS_INDEXKEEPERCRASHMANAGER_CONTRACTID, kIndexkeeperCrashManagerCID),
    NS_ModuleContract(NS_INDEXKEEPERWAITMANAGER_CONTRACTID, kIndexkeeperWaitManagerCID),
    NS_ModuleEnd<nsModule::ContractIDEntry>()};

// The "service," prefix makes app-startup fetch the shared service instead of creating a separate
// instance. The starter is listed for profile-after-change, so it comes up once the profile is
// available.
const nsModule::CategoryEntry kIndexkeeperCategories[] = {
    {"profile-after-change", "IndexkeeperStarter", NS_INDEXKEEPERSTARTER_CONTRACTID},
    {"app-startup", "IndexkeeperWaitManager", "service," NS_INDEXKEEPERWAITMANAGER_CONTRACTID},
    {"app-startup", "IndexkeeperCrashManager", "service," NS_INDEXKEEPERCRASHMANAGER_CONTRACTID},
    {"JavaScript-DOM-interface", "Indexkeeper", "e4da49f1-9fc8-4603-9f9a-9f0136eef465"},
    NS_ModuleEnd<nsModule::CategoryEntry>()};

// Joins the three tables with the load and unload hooks. The tables are handed over as arrays, so
// they have static storage and outlive every use.
const nsModule kIndexkeeperModule = NS_ModuleDescriptor(kIndexkeeperCIDs, kIndexkeeperContracts,
                                                        kIndexkeeperCategories, IndexkeeperLoad, IndexkeeperUnload);

}  // namespace

NS_EXPORT_MODULE(kIndexkeeperModule);
