// The starter: in the parent process, starts the index manager when the autostart pref is on
// and stops it at shutdown.
#ifndef nsIndexkeeperStarter_h
#define nsIndexkeeperStarter_h

#include "nsIObserver.h"

// Created in every process at "profile-after-change" (the module's singleton); acts only in the
// parent process. Main thread.
class nsIndexkeeperStarter final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOBSERVER

  nsIndexkeeperStarter() = default;
  nsresult init();

 private:
  ~nsIndexkeeperStarter() = default;
};

#endif
