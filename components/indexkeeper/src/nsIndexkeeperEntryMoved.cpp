// The action of a file moved: moves its description.
#include "nsIndexkeeperEntryMoved.h"

#include "nsFailureLog.h"
#include "nsWeakReferenceUtils.h"
#include "nsIndexkeeperDatabase.h"
#include "nsIndexkeeperManager.h"

nsresult nsIndexkeeperEntryMoved::RunImpl(nsIActionRequest* aRequest, int32_t aValue) {
  nsCString source, destination;
  nsresult rv = EscapedPath(mEntry, source);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = EscapedPath(mDestinationEntry, destination);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCString query(kQueryStart);
  query.Append(":moveDescription(\"");
  query.Append(source);
  query.Append("\",\"");
  query.Append(destination);
  query.Append("\")");
  nsCString result;
  if (NS_SUCCEEDED(ExecuteQuery(query, result))) return NS_OK;

  // A move the database refused (no description at the source, a clash at the destination)
  // is done the long way: the source forgotten and the destination described anew.
  nsresult status = NS_OK;
  uint16_t state = 0;
  rv = aRequest ? aRequest->GetStatus(&status) : NS_ERROR_NULL_POINTER;
  NS_ENSURE_SUCCESS(rv, rv);
  rv = aRequest->GetState(&state);
  NS_ENSURE_SUCCESS(rv, rv);
  if (state == nsIActionRequest::STATE_FINISHED && status == NS_BINDING_ABORTED) return NS_BINDING_ABORTED;
  NS_ENSURE_TRUE(mManager, NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIIndexkeeperManager> managerInterface = do_QueryReferent(mManager, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(mDatabase, NS_ERROR_NOT_AVAILABLE);
  nsCOMPtr<nsIIndexkeeperDatabase> database = do_QueryReferent(mDatabase, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsIndexkeeperManager* manager = static_cast<nsIndexkeeperManager*>(managerInterface.get());
  nsIndexkeeperDatabase* db = static_cast<nsIndexkeeperDatabase*>(database.get());
  (void)manager->CreateRequest(nsIndexkeeperManager::REMOVE, db, mEntry, nullptr);
  (void)manager->CreateRequest(nsIndexkeeperManager::ADD, db, mDestinationEntry, nullptr);
  NS_LOG_FAILURE_LINE("ExecuteQuery failed");
  return NS_OK;
}
