// The entry of one path of a database: its provider and its path relative to the mount point.
#ifndef nsIndexkeeperEntry_h
#define nsIndexkeeperEntry_h

#include <atomic>

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIIOProvider.h"
#include "nsIIndexkeeperEntry.h"

// Made by the database's listener (and the synchronisation pass) with the database's provider
// face; immutable, so any thread may use it.
class nsIndexkeeperEntry : public nsIIndexkeeperEntry {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIINDEXKEEPERENTRY

  nsIndexkeeperEntry(nsIIOProvider* aProvider, const nsAString& aPath);

 protected:
  virtual ~nsIndexkeeperEntry() = default;

  nsClassLogger mLogger{"indexkeeper.entry"};
  nsCOMPtr<nsIIOProvider> mProvider;
  const nsString mPath;
};

#endif
