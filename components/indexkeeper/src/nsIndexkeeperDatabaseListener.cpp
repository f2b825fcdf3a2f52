// The watcher listener of one provider of a database: filters paths and turns events into
// requests of the index manager.
#include "nsIndexkeeperDatabaseListener.h"

#include "nsIndexkeeperAction.h"

#include "nsFailureLog.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIndexkeeperEntryFile.h"
#include "nsIndexkeeperManager.h"
#include "nsWeakReferenceUtils.h"

namespace {

// Turns the watcher's events on one provider into requests of the index manager. Init has to come
// first, since it sets the weak reference to the database and mPrefix, which the handlers of
// added, removed, changed and moved paths rely on. Those handlers resolve the database anew, ask
// IsExcluded about the path, then resolve the manager and hand it entries named by mPrefix plus
// the path heard. If the database is gone they return a failure and request nothing. A move is
// sorted by the rule's answer for both ends and may become an addition or a removal. Folders are
// known by the "/" that ends their path.
bool IsFolder(const nsAString& aPath) { return !aPath.IsEmpty() && aPath.BeginReading()[aPath.Length() - 1] == u'/'; }

// The text after the last "." when that "." is not the first character, else empty.
std::u16string_view Extension(const nsAString& aPath) {
  // The result is a view into aPath's own buffer and is valid only while that string lives.
  // "photo.tar.gz" gives "gz"; ".profile" and "photo." both give an empty view.
  std::u16string_view path(aPath.BeginReading(), aPath.Length());
  size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0) return std::u16string_view();
  return path.substr(dot + 1);
}

// The manager that made aDatabase, as its class.
nsresult GetManager(nsIndexkeeperDatabase* aDatabase, RefPtr<nsIndexkeeperManager>* aManager) {
  nsresult rv = NS_OK;
  // The database holds its manager weakly, so it has to be turned into a strong reference before
  // use. The one put in aManager keeps the manager alive for as long as the caller works with it.
  NS_ENSURE_TRUE(aDatabase->Manager(), NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIIndexkeeperManager> manager = do_QueryReferent(aDatabase->Manager(), &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  *aManager = static_cast<nsIndexkeeperManager*>(manager.get());
  return NS_OK;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsIndexkeeperDatabaseListener, nsISystemFileSystemListener2, nsISystemFileSystemListener)

nsresult nsIndexkeeperDatabaseListener::Init(nsIndexkeeperDatabase* aDatabase, nsIIOProvider* aProvider) {
  nsresult rv = NS_OK;
  // Held weakly, so the listener does not keep its database alive; GetDatabase has to succeed
  // before each use.
  mDatabase = do_GetWeakReference(static_cast<nsIIndexkeeperDatabase*>(aDatabase), &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsString mountPoint;
  rv = aProvider->GetMountPoint(mountPoint);
  NS_ENSURE_SUCCESS(rv, rv);
  // Cuts by length alone, so the provider's mount point has to begin with the database's. With
  // "/system/" (8 characters) and "/system/.fonts/" (15), skip is 8 and mPrefix becomes ".fonts/".
  // Equal mount points leave mPrefix empty, and the minimum keeps the subtraction below from
  // wrapping.
  const uint32_t skip = std::min(aDatabase->MountPoint().Length(), mountPoint.Length());
  mPrefix.Assign(mountPoint.BeginReading() + skip, mountPoint.Length() - skip);
  return NS_OK;
}

nsresult nsIndexkeeperDatabaseListener::GetDatabase(RefPtr<nsIndexkeeperDatabase>* aDatabase) {
  nsresult rv = NS_OK;
  // Null until Init has succeeded, which is reported like a database that is not available.
  NS_ENSURE_TRUE(mDatabase, NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIIndexkeeperDatabase> database = do_QueryReferent(mDatabase, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  *aDatabase = static_cast<nsIndexkeeperDatabase*>(database.get());
  return NS_OK;
}

bool nsIndexkeeperDatabaseListener::IsExcluded(nsIndexkeeperDatabase* aDatabase, const nsAString& aPath) {
  // A name that XML cannot carry would fail its update or name another file in rdf:about.
  if (!nsIndexkeeperAction::IsIndexablePath(aPath)) {
    NS_LOG_FAILURE_LINE("IsIndexablePath(aPath) failed: a name with a control character or not UTF-8 is not indexed");
    return true;
  }
  // The rule speaks of paths below the database's mount point: a provider mounted below it
  // (".fonts/" of "/system/") sees its paths without that part.
  nsString path(mPrefix);
  path.Append(aPath);
  bool excluded = true;
  // A rule that cannot be evaluated keeps the path out of the index.
  if (NS_FAILED(aDatabase->IsExcludedFile(path, &excluded))) return true;
  return excluded;
}

// The start, stop and errors of the watch change nothing here; only events on paths lead to
// requests.
NS_IMETHODIMP nsIndexkeeperDatabaseListener::OnWatchStarted(const nsAString&) { return NS_OK; }
NS_IMETHODIMP nsIndexkeeperDatabaseListener::OnWatchStopped(const nsAString&) { return NS_OK; }
NS_IMETHODIMP nsIndexkeeperDatabaseListener::OnWatchError(nsresult, const nsAString&) { return NS_OK; }

nsresult nsIndexkeeperDatabaseListener::Added(const nsAString& aPath) {
  RefPtr<nsIndexkeeperDatabase> database;
  nsresult rv = GetDatabase(&database);
  NS_ENSURE_SUCCESS(rv, rv);
  const bool excluded = IsExcluded(database, aPath);
  // An excluded file ends here, while an excluded folder goes on to the notice below, because a
  // wait may be for a folder that is itself not indexed.
  if (excluded && !IsFolder(aPath)) return NS_OK;
  RefPtr<nsIndexkeeperManager> manager;
  rv = GetManager(database, &manager);
  NS_ENSURE_SUCCESS(rv, rv);
  nsString path(mPrefix);
  path.Append(aPath);
  // The database serves as the entry's provider, so the path must be relative to the database:
  // "a.ttf" heard under the prefix ".fonts/" becomes ".fonts/a.ttf".
  nsCOMPtr<nsIIndexkeeperEntry> entry = new nsIndexkeeperEntryFile(database, path);
  NS_ENSURE_TRUE(entry, NS_ERROR_UNEXPECTED);
  if (excluded) {
    // A folder: only the waits for it learn of it.
    manager->OnFilesystemAction(database, entry, nullptr);
    return NS_OK;
  }
  rv = manager->CreateRequest(nsIndexkeeperManager::ADD, database, entry, nullptr);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsIndexkeeperDatabaseListener::Removed(const nsAString& aPath) {
  RefPtr<nsIndexkeeperDatabase> database;
  nsresult rv = GetDatabase(&database);
  NS_ENSURE_SUCCESS(rv, rv);
  // Unlike in Added, an excluded folder stops here as well, and no notice of it is sent.
  if (IsExcluded(database, aPath)) return NS_OK;
  RefPtr<nsIndexkeeperManager> manager;
  rv = GetManager(database, &manager);
  NS_ENSURE_SUCCESS(rv, rv);
  nsString path(mPrefix);
  path.Append(aPath);
  nsCOMPtr<nsIIndexkeeperEntry> entry = new nsIndexkeeperEntryFile(database, path);
  NS_ENSURE_TRUE(entry, NS_ERROR_UNEXPECTED);
  rv = manager->CreateRequest(nsIndexkeeperManager::REMOVE, database, entry, nullptr);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperDatabaseListener::OnFileSystemAdded(const nsAString& aPath, const nsAString&, bool) {
  return Added(aPath);
}

NS_IMETHODIMP nsIndexkeeperDatabaseListener::OnFileSystemRemoved(const nsAString& aPath, const nsAString&, bool) {
  return Removed(aPath);
}

NS_IMETHODIMP nsIndexkeeperDatabaseListener::OnFileSystemChanged(const nsAString& aPath, const nsAString&, bool) {
  RefPtr<nsIndexkeeperDatabase> database;
  nsresult rv = GetDatabase(&database);
  NS_ENSURE_SUCCESS(rv, rv);
  if (IsExcluded(database, aPath)) return NS_OK;
  RefPtr<nsIndexkeeperManager> manager;
  rv = GetManager(database, &manager);
  NS_ENSURE_SUCCESS(rv, rv);
  nsString path(mPrefix);
  path.Append(aPath);
  nsCOMPtr<nsIIndexkeeperEntry> entry = new nsIndexkeeperEntryFile(database, path);
  NS_ENSURE_TRUE(entry, NS_ERROR_UNEXPECTED);
  rv = manager->CreateRequest(nsIndexkeeperManager::CHANGE, database, entry, nullptr);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsIndexkeeperDatabaseListener::OnFileSystemMoved(const nsAString& aSourcePath,
                                                               const nsAString& aDestinationPath, const nsAString&,
                                                               bool) {
  RefPtr<nsIndexkeeperDatabase> database;
  nsresult rv = GetDatabase(&database);
  NS_ENSURE_SUCCESS(rv, rv);
  // Both ends are judged before anything is requested, since the pair of answers decides what the
  // move means to the index.
  const bool sourceExcluded = IsExcluded(database, aSourcePath);
  const bool destinationExcluded = IsExcluded(database, aDestinationPath);
  // A file that leaves an excluded name has no description to move, so it counts as new. The
  // reverse case below only has its old description removed.
  if (sourceExcluded && !destinationExcluded) return Added(aDestinationPath);
  if (destinationExcluded && !sourceExcluded) return Removed(aSourcePath);
  // Past the two tests above both answers are equal, so testing the source alone covers both ends.
  if (sourceExcluded && !IsFolder(aSourcePath)) return NS_OK;
  RefPtr<nsIndexkeeperManager> manager;
  rv = GetManager(database, &manager);
  NS_ENSURE_SUCCESS(rv, rv);
  nsString source(mPrefix), destination(mPrefix);
  source.Append(aSourcePath);
  destination.Append(aDestinationPath);
  nsCOMPtr<nsIIndexkeeperEntry> srcEntry = new nsIndexkeeperEntryFile(database, source);
  NS_ENSURE_TRUE(srcEntry, NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIIndexkeeperEntry> destEntry = new nsIndexkeeperEntryFile(database, destination);
  // Only a folder with both ends excluded gets here; it is announced with both entries and makes
  // no request.
  if (sourceExcluded) {
    manager->OnFilesystemAction(database, srcEntry, destEntry);
    return NS_OK;
  }
  NS_ENSURE_TRUE(destEntry, NS_ERROR_UNEXPECTED);
  // With the extension unchanged the existing description can be carried over. The comparison is
  // exact, so "a.jpg" to "a.JPG" counts as a change of kind.
  if (Extension(aSourcePath) == Extension(aDestinationPath)) {
    rv = manager->CreateRequest(nsIndexkeeperManager::MOVE, database, srcEntry, destEntry);
    NS_ENSURE_SUCCESS(rv, rv);
    return NS_OK;
  }
  // Another kind of file: described anew.
  rv = manager->CreateRequest(nsIndexkeeperManager::ADD, database, destEntry, nullptr);
  NS_ENSURE_SUCCESS(rv, rv);
  // Requested only once the addition was accepted; if that fails, the source's description is left
  // in place.
  rv = manager->CreateRequest(nsIndexkeeperManager::REMOVE, database, srcEntry, nullptr);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
