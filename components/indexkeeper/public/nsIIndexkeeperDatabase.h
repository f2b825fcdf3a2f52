// One metadata database of the indexer: a group of IO providers, watched and indexed together.
#ifndef nsIIndexkeeperDatabase_h
#define nsIIndexkeeperDatabase_h

#include "nsIIndexkeeperManager.h"

class nsIFile;
class nsIIOProvider;

#define NS_IINDEXKEEPERDATABASE_IID \
  {0x28d932b5, 0x544e, 0x4b35, {0x83, 0x51, 0xeb, 0x48, 0x25, 0xc8, 0xdc, 0x10}}

// Made and started by the index manager when it regroups the IO providers, stopped and dropped at
// the next regrouping; never restarted. Start and Stop run with the manager's lock held (on a
// pool thread, or on the main thread at shutdown); the rest on any thread.
class nsIIndexkeeperDatabase : public nsIIndexkeeperControler {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IINDEXKEEPERDATABASE_IID)

  // The database's own provider face: the owner's answers, listings and entries under the
  // database's mount point.
  NS_IMETHOD GetIOProvider(nsIIOProvider** aResult) = 0;
  // The metadata database file; null before the first Start.
  NS_IMETHOD GetDbFile(nsIFile** aResult) = 0;
  // Whether a path relative to a provider's root is left out of the index: folders, paths outside
  // ".medias/", ".models/" and ".fonts/", the work folders and files of the workspace (".db/",
  // ".tmp/", ".externals/" below those three, and any folder segment ending in ".db" or ".tmp"),
  // download, transaction and tag files, and the database file itself. NS_ERROR_UNEXPECTED
  // before the first Start.
  NS_IMETHOD IsExcludedFile(const nsAString& aPath, bool* aExcluded) = 0;
};

#define NS_DECL_NSIINDEXKEEPERDATABASE \
  NS_IMETHOD GetIOProvider(nsIIOProvider** aResult) override; \
  NS_IMETHOD GetDbFile(nsIFile** aResult) override; \
  NS_IMETHOD IsExcludedFile(const nsAString& aPath, bool* aExcluded) override;

#endif
