// The watcher listener of one provider of a database: filters paths and turns events into
// requests of the index manager.
#ifndef nsIndexkeeperDatabaseListener_h
#define nsIndexkeeperDatabaseListener_h

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIIOProvider.h"
#include "nsISystemFileSystemWatcher.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

class nsIndexkeeperDatabase;

// Called by its watcher on pool threads, one call at a time. The paths it hears are relative to
// its provider's root; mPrefix turns them into paths relative to the database's mount point,
// which is what entries, requests and the exclusion rule take.
class nsIndexkeeperDatabaseListener final : public nsISystemFileSystemListener2 {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSISYSTEMFILESYSTEMLISTENER
  NS_DECL_NSISYSTEMFILESYSTEMLISTENER2

  nsIndexkeeperDatabaseListener() = default;
  nsresult Init(nsIndexkeeperDatabase* aDatabase, nsIIOProvider* aProvider);

  const nsString& Prefix() const { return mPrefix; }

 private:
  ~nsIndexkeeperDatabaseListener() = default;

  // The database, or a failure once it is gone.
  nsresult GetDatabase(RefPtr<nsIndexkeeperDatabase>* aDatabase);
  // The exclusion rule on mPrefix + aPath; a failing test counts as excluded.
  bool IsExcluded(nsIndexkeeperDatabase* aDatabase, const nsAString& aPath);
  nsresult Added(const nsAString& aPath);
  nsresult Removed(const nsAString& aPath);

  nsString mPrefix;
  nsCOMPtr<nsIWeakReference> mDatabase;
};

#endif
