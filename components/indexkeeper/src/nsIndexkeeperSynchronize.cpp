// The synchronisation pass: brings the database in line with the files after a start.
#include "nsIndexkeeperSynchronize.h"

#include <deque>

#include "json/nsDateUtil.h"
#include "json/nsJsonUtils.h"
#include "nsFailureLog.h"
#include "nsWeakReferenceUtils.h"
#include "nsIIOEntry.h"
#include "nsIMetadataFileFactory.h"
#include "nsIProperty.h"
#include "nsIPropertyBag2.h"
#include "nsISimpleEnumerator.h"
#include "nsIVariant.h"
#include "nsIWritablePropertyBag.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIndexkeeperEntryFile.h"
#include "nsIndexkeeperManager.h"
#include "nsMetadataCID.h"
#include "nsServiceManagerUtils.h"

namespace {

// Whether the description in aBag no longer matches aIOEntry; see the order below: an error
// description is renewed only for a changed file or handler version, a stale one always.
bool HasChanged(nsIPropertyBag2* aBag, nsIIOEntry* aIOEntry, nsIMetadataFileFactory* aFactory, const nsAString& aPath) {
  // An absent or unreadable "error" reads as no error, so such a description still takes the
  // "stale" test below.
  bool flag = false;
  const bool isError = NS_SUCCEEDED(aBag->GetPropertyAsBool(NS_LITERAL_STRING("error"), &flag)) && flag;
  // For an error description the "stale" flag is not looked at. Otherwise a file whose handler
  // keeps failing could be queued again at each pass although nothing about it changed.
  if (!isError) {
    flag = false;
    if (NS_SUCCEEDED(aBag->GetPropertyAsBool(NS_LITERAL_STRING("stale"), &flag)) && flag) return true;
  }
  uint64_t stored = 0;
  // A description without a stored version skips this test and is judged by size and date alone.
  if (NS_SUCCEEDED(aBag->GetPropertyAsUint64(NS_LITERAL_STRING("indexerVersion"), &stored))) {
    nsCOMPtr<nsIMetadataFile> handler;
    (void)aFactory->GetMetadataFile(NS_ConvertUTF16toUTF8(aPath), getter_AddRefs(handler));
    int32_t current = 0;
    // No handler, a failed call and a negative version all count as version 0. A stored 3 whose
    // handler has gone gives 3 != 0 and is renewed; a stored 0 with no handler matches and goes on
    // to the size test.
    if (!handler || NS_FAILED(handler->GetIndexerVersion(&current)) || current < 0) current = 0;
    if (stored != uint64_t(uint32_t(current))) return true;
  }
  uint64_t size = 0, storedSize = 0;
  // The size decides only when both values can be read and differ. An unreadable size leaves the
  // decision to the date.
  if (NS_SUCCEEDED(aBag->GetPropertyAsUint64(NS_LITERAL_STRING("size"), &storedSize)) && NS_SUCCEEDED(aIOEntry->GetSize(&size)) &&
      size != storedSize)
    return true;
  nsCString date;
  PRTime modified = 0;
  PRExplodedTime exploded;
  // This is the only way to "unchanged": the date must be stored, readable and parsable, and equal
  // the file's time. PR_ImplodeTime yields microseconds, so the file's milliseconds are scaled
  // first: 1700000000123 becomes 1700000000123000.
  if (NS_SUCCEEDED(aBag->GetPropertyAsACString(NS_LITERAL_STRING("modifyDate"), date)) &&
      NS_SUCCEEDED(aIOEntry->GetLastModifiedTime(&modified)) &&
      NS_SUCCEEDED(dateUtil::parseIsoDateTime(date, exploded, nullptr)) &&
      PR_ImplodeTime(&exploded) == PRTime(modified) * 1000)
    return false;
  // Missing or unparsable dates end here too, so doubt costs a renewed description rather than
  // leaving an outdated one.
  return true;
}

}  // namespace

// Returns from the function that uses it, which must have aRequest in scope. A null request or a
// failing getter ends the pass with that error; only a request that is both finished and aborted
// counts as cancelled.
#define IK_CHECK_CANCELLED()                                                                 \
  do {                                                                                       \
    nsresult status_ = NS_OK;                                                                \
    uint16_t state_ = 0;                                                                     \
    nsresult checkRv_ = aRequest ? aRequest->GetStatus(&status_) : NS_ERROR_NULL_POINTER;    \
    NS_ENSURE_SUCCESS(checkRv_, checkRv_);                                                   \
    checkRv_ = aRequest->GetState(&state_);                                                  \
    NS_ENSURE_SUCCESS(checkRv_, checkRv_);                                                   \
    if (state_ == nsIActionRequest::STATE_FINISHED && status_ == NS_BINDING_ABORTED)         \
      return NS_BINDING_ABORTED;                                                             \
  } while (0)

// Works by striking out: the database lists what it has described, the walk over the files deletes
// each path it handles from that list, and what is left has no file any more. With a list of a, b,
// c and files a, b, d, the pass queues ADD for d, REMOVE for c, and CHANGE for a or b only if
// HasChanged says so.
nsresult nsIndexkeeperSynchronize::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  nsresult rv = NS_OK;
  NS_ENSURE_TRUE(mDatabase, NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIIndexkeeperDatabase> databaseInterface = do_QueryReferent(mDatabase, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(mManager, NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIIndexkeeperManager> managerInterface = do_QueryReferent(mManager, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // The cast gives access to CreateRequest and relies on the interface being implemented by this
  // class. managerInterface holds the reference that keeps the raw pointer valid until the method
  // returns.
  nsIndexkeeperManager* manager = static_cast<nsIndexkeeperManager*>(managerInterface.get());
  nsIndexkeeperDatabase* database = static_cast<nsIndexkeeperDatabase*>(databaseInterface.get());

  nsCString answer;
  nsCString query(kQueryStart);
  query.Append(":listDescriptions()");
  rv = ExecuteQuery(query, answer);
  NS_ENSURE_SUCCESS(rv, rv);
  IK_CHECK_CANCELLED();

  // Two interfaces of one object: a path deleted through writableList is also gone from list.
  nsCOMPtr<nsIPropertyBag2> list;
  nsCOMPtr<nsIWritablePropertyBag> writableList;
  {
    nsCOMPtr<nsIVariant> variant;
    nsCOMPtr<nsISupports> object;
    // If the answer does not parse to an object, both pointers stay null. Each indexable file is
    // then queued as ADD and the removal stage is skipped.
    if (NS_SUCCEEDED(JsonUtils::parseFromString(answer, getter_AddRefs(variant))) && variant &&
        NS_SUCCEEDED(variant->GetAsISupports(getter_AddRefs(object))) && object) {
      list = do_QueryInterface(object);
      writableList = do_QueryInterface(object);
    }
  }

  nsCOMPtr<nsIIOProvider> provider;
  rv = databaseInterface->GetIOProvider(getter_AddRefs(provider));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIMetadataFileFactory> factory = do_GetService(NS_METADATAFILEFACTORY_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);

  std::deque<nsString> folders;
  // The empty string is the root folder. Subfolders join the back of the queue, so the tree is
  // walked level by level without recursion.
  folders.emplace_back();
  while (!folders.empty()) {
    IK_CHECK_CANCELLED();
    const nsString folder = folders.front();
    nsCOMPtr<nsISimpleEnumerator> children;
    rv = provider->GetChildEntriesEnum(folder, getter_AddRefs(children));
    // Returning here, as for the other errors in the walk, skips the removal stage. Files not yet
    // visited are still in the list and would otherwise be taken for deleted ones.
    NS_ENSURE_SUCCESS(rv, rv);
    bool more = false;
    while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
      IK_CHECK_CANCELLED();
      nsCOMPtr<nsISupports> next;
      rv = children->GetNext(getter_AddRefs(next));
      NS_ENSURE_SUCCESS(rv, rv);
      nsCOMPtr<nsIProperty> child = do_QueryInterface(next, &rv);
      NS_ENSURE_SUCCESS(rv, rv);
      nsString name;
      rv = child->GetName(name);
      NS_ENSURE_SUCCESS(rv, rv);
      // The slash limits the match to folder names: "x.db/" is skipped, a file "x.db" is not.
      // Nothing below a skipped folder is struck from the list, so old descriptions from there are
      // removed at the end.
      if (name.Find(NS_LITERAL_STRING(".db/")) >= 0 || name.Find(NS_LITERAL_STRING(".tmp/")) >= 0) continue;
      nsString path(folder);
      // No separator is added, so folder names must bring their own trailing slash: "a/" and
      // "b.txt" give "a/b.txt".
      path.Append(name);
      nsCOMPtr<nsIVariant> value;
      rv = child->GetValue(getter_AddRefs(value));
      NS_ENSURE_SUCCESS(rv, rv);
      nsCOMPtr<nsISupports> held;
      rv = value->GetAsISupports(getter_AddRefs(held));
      NS_ENSURE_SUCCESS(rv, rv);
      nsCOMPtr<nsIIOEntry> ioEntry = do_QueryInterface(held, &rv);
      NS_ENSURE_SUCCESS(rv, rv);
      bool isDirectory = false;
      if (NS_SUCCEEDED(ioEntry->GetIsDirectory(&isDirectory)) && isDirectory) {
        folders.push_back(path);
        continue;
      }
      bool excluded = false;
      rv = databaseInterface->IsExcludedFile(path, &excluded);
      NS_ENSURE_SUCCESS(rv, rv);
      // The path stays in the list, so a file that has become excluded loses its description in
      // the removal stage.
      if (excluded) continue;
      // A name XML cannot carry is left out whole; its old description, if any, goes.
      if (!IsIndexablePath(path)) {
        NS_LOG_FAILURE_LINE("IsIndexablePath(path) failed: a name with a control character or not UTF-8 is not indexed");
        continue;
      }
      nsCOMPtr<nsIIndexkeeperEntry> entry = new nsIndexkeeperEntryFile(provider, path);
      NS_ENSURE_TRUE(entry, NS_ERROR_UNEXPECTED);
      IK_CHECK_CANCELLED();
      nsCOMPtr<nsIPropertyBag2> bag;
      // A path without a usable description in the list, or with no list at all, takes the ADD
      // branch.
      if (list && NS_SUCCEEDED(list->GetPropertyAsInterface(path, NS_GET_IID(nsIPropertyBag2), getter_AddRefs(bag))) && bag) {
        if (HasChanged(bag, ioEntry, factory, path)) {
          rv = manager->CreateRequest(nsIndexkeeperManager::CHANGE, database, entry, nullptr);
          NS_ENSURE_SUCCESS(rv, rv);
        }
      } else {
        rv = manager->CreateRequest(nsIndexkeeperManager::ADD, database, entry, nullptr);
        NS_ENSURE_SUCCESS(rv, rv);
      }
      // Struck out whether or not a request was queued: the file exists, so its description must
      // not be removed.
      if (writableList) (void)writableList->DeleteProperty(path);
    }
    // Only now does the folder leave the queue; the subfolders found in it were appended behind
    // it.
    folders.pop_front();
  }

  // Reached only after the queue of folders has run empty, which is what makes a leftover name
  // mean "no longer there".
  if (list) {
    nsCOMPtr<nsISimpleEnumerator> remaining;
    rv = list->GetEnumerator(getter_AddRefs(remaining));
    NS_ENSURE_SUCCESS(rv, rv);
    // Removals are collected first: the list is not changed while it is walked.
    std::vector<nsString> gone;
    bool more = false;
    while (NS_SUCCEEDED(remaining->HasMoreElements(&more)) && more) {
      IK_CHECK_CANCELLED();
      nsCOMPtr<nsISupports> next;
      rv = remaining->GetNext(getter_AddRefs(next));
      NS_ENSURE_SUCCESS(rv, rv);
      if (!next) break;
      nsCOMPtr<nsIProperty> property = do_QueryInterface(next, &rv);
      NS_ENSURE_SUCCESS(rv, rv);
      nsString name;
      rv = property->GetName(name);
      NS_ENSURE_SUCCESS(rv, rv);
      gone.push_back(name);
    }
    for (const nsString& name : gone) {
      // The entry only names the path for the REMOVE request; the file itself need not exist.
      nsCOMPtr<nsIIndexkeeperEntry> entry = new nsIndexkeeperEntryFile(provider, name);
      NS_ENSURE_TRUE(entry, NS_ERROR_UNEXPECTED);
      rv = manager->CreateRequest(nsIndexkeeperManager::REMOVE, database, entry, nullptr);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  return NS_OK;
}
