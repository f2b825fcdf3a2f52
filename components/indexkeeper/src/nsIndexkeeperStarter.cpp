// The starter: in the parent process, starts the index manager when the autostart pref is on
// and stops it at shutdown.
#include "nsIndexkeeperStarter.h"

#include <cstring>

#include "nsFailureLog.h"
#include "nsIIndexkeeperManager.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIpc.h"
#include "nsPlatform.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsIndexkeeperStarter, nsIObserver)

nsresult nsIndexkeeperStarter::init() {
  if (NS_GetProcessType() != kIpcParentProcessType) return NS_OK;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
  if (!prefs) return NS_OK;
  bool autostart = false;
  if (NS_FAILED(prefs->GetBoolPref(NS_INDEXKEEPER_AUTOSTART_PREF, &autostart)) || !autostart) return NS_OK;
  // With the IPC pref on, this is the proxy of the manager in the indexer's process.
  nsCOMPtr<nsITalvoIpcService> manager = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID);
  if (!manager) return NS_OK;
  (void)manager->SetIsStarted(true);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIObserverService> observers = do_GetService("@talvo/observer-service;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = observers->AddObserver(this, "xpcom-shutdown", false);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = observers->AddObserver(this, "quit-application", false);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperStarter::Observe(nsISupports* aSubject, const char* aTopic, const char16_t* aData) {
  if (NS_GetProcessType() != kIpcParentProcessType) return NS_OK;
  if (!aTopic || (std::strcmp(aTopic, "quit-application") != 0 && std::strcmp(aTopic, "xpcom-shutdown") != 0))
    return NS_OK;
  nsCOMPtr<nsITalvoIpcService> manager = do_GetService(NS_INDEXKEEPERMANAGER_CONTRACTID);
  if (manager) (void)manager->SetIsStarted(false);
  return NS_OK;
}
