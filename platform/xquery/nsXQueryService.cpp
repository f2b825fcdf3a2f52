// The XQuery service and its query objects.
#include "nsXQueryService.h"

#include <sqlite3.h>

#include <vector>

#include "nsIFile.h"
#include "nsLogSink.h"

namespace {

nsresult LogFailure(const char* aFunction, int aLine, const std::string& aText, nsresult aRv) {
  NS_LogWrite(nsLogLevel::Warn, "xquery", aText + ": " + NS_ErrorName(aRv), __FILE__, aFunction, aLine);
  return aRv;
}
#define XQ_FAIL(text, rv) LogFailure(__func__, __LINE__, (text), (rv))

nsresult NativePath(nsIFile* aFile, std::string* aPath) {
  nsCString path;
  nsresult rv = aFile->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;
  // Absolute paths only: SQLite could read a name beginning "file:" as a URI with options.
  if (path.IsEmpty() || path.First() != '/' || path.FindChar('\0') >= 0) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  aPath->assign(path.get(), path.Length());
  return NS_OK;
}

// Runs aRun inside BEGIN IMMEDIATE ... COMMIT, rolling back when it fails.
template <class Run>
nsresult InWriteTransaction(sqlite3* aConnection, std::string* aError, Run&& aRun) {
  int rc = sqlite3_exec(aConnection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    *aError = std::string("cannot start writing: ") + sqlite3_errmsg(aConnection);
    return NS_XQueryResultFromSqlite(rc);
  }
  nsresult rv = aRun();
  if (NS_FAILED(rv)) {
    sqlite3_exec(aConnection, "ROLLBACK", nullptr, nullptr, nullptr);
    return rv;
  }
  rc = sqlite3_exec(aConnection, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    *aError = std::string("cannot commit: ") + sqlite3_errmsg(aConnection);
    sqlite3_exec(aConnection, "ROLLBACK", nullptr, nullptr, nullptr);
    return NS_XQueryResultFromSqlite(rc);
  }
  return NS_OK;
}

// Runs aRun inside one read transaction, so that a query of several statements sees one state
// of the database while writers go on.
template <class Run>
nsresult InReadTransaction(sqlite3* aConnection, std::string* aError, Run&& aRun) {
  int rc = sqlite3_exec(aConnection, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    *aError = std::string("cannot start reading: ") + sqlite3_errmsg(aConnection);
    return NS_XQueryResultFromSqlite(rc);
  }
  nsresult rv = aRun();
  sqlite3_exec(aConnection, NS_SUCCEEDED(rv) ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  return rv;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsXQueryService, nsIXQueryService)

nsXQueryService::~nsXQueryService() {
  for (auto& entry : mDatabases) entry.second->Close();
}

RefPtr<nsXQueryDatabase> nsXQueryService::DatabaseFor(const std::string& aPath) {
  std::lock_guard<std::mutex> lock(mMutex);
  RefPtr<nsXQueryDatabase>& slot = mDatabases[aPath];
  if (!slot) slot = new nsXQueryDatabase(aPath);
  return slot;
}

NS_IMETHODIMP nsXQueryService::CreateQuery(nsIXQuery** aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIXQuery> query = new nsXQuery(this);
  query.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsXQueryService::CloseDatabase(nsIFile* aFile) {
  if (!aFile) return NS_ERROR_INVALID_ARG;
  std::string path;
  nsresult rv = NativePath(aFile, &path);
  if (NS_FAILED(rv)) return XQ_FAIL("CloseDatabase of a file without an absolute path", rv);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::vector<RefPtr<nsXQueryDatabase>> closing;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    const std::string below = path == "/" ? path : path + "/";
    for (auto it = mDatabases.begin(); it != mDatabases.end();) {
      if (it->first == path || it->first.compare(0, below.size(), below) == 0) {
        closing.push_back(std::move(it->second));
        it = mDatabases.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& database : closing) database->Close();
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsXQuery, nsIXQuery)

NS_IMETHODIMP nsXQuery::Compile(const nsACString& aQuery, nsACString& aError) {
  // A failed compile leaves nothing to execute, not the query compiled before it.
  mCall.reset();
  mFunction = nullptr;
  nsXQueryCall call;
  std::string error;
  if (!NS_ParseXQuery(std::string_view(aQuery.BeginReading(), aQuery.Length()), &call, &error)) {
    aError.Assign(error.c_str(), uint32_t(error.size()));
    return NS_ERROR_FAILURE;
  }
  const nsXQueryFunction* function =
      call.mNamespaceURI == kMetadataNamespace ? NS_FindXQueryFunction(call.mLocalName) : nullptr;
  if (!function || function->mArity != call.mArgs.size()) {
    std::string namespaceNote =
        call.mNamespaceURI == kMetadataNamespace ? "" : " (namespace \"" + call.mNamespaceURI + "\")";
    error = "XPST0017: unknown function " + call.QName() + "#" + std::to_string(call.mArgs.size()) +
            namespaceNote + " at offset " + std::to_string(call.mOffset) + "; this engine answers " +
            NS_XQueryAnsweredFunctions();
    aError.Assign(error.c_str(), uint32_t(error.size()));
    return NS_ERROR_FAILURE;
  }
  if (!function->mCheck(call, &error)) {
    error += " (at offset " + std::to_string(call.mOffset) + ")";
    aError.Assign(error.c_str(), uint32_t(error.size()));
    return NS_ERROR_FAILURE;
  }
  mCall = std::move(call);
  mFunction = function;
  return NS_OK;
}

NS_IMETHODIMP nsXQuery::Execute(nsIFile* aDatabase, nsACString& aError, nsACString& aResult) {
  auto fail = [&](const std::string& aText, nsresult aRv) {
    aError.Assign(aText.c_str(), uint32_t(aText.size()));
    return XQ_FAIL(aText, aRv);
  };
  if (!mCall || !mFunction) return fail("no query was compiled", NS_ERROR_NOT_INITIALIZED);
  if (!aDatabase) return fail("no database file", NS_ERROR_INVALID_ARG);
  std::string path;
  nsresult rv = NativePath(aDatabase, &path);
  if (NS_FAILED(rv)) return fail("the database file has no absolute path", rv);

  RefPtr<nsXQueryDatabase> database = mService->DatabaseFor(path);
  nsXQueryConnection connection;
  std::string error;
  rv = connection.Open(database, mFunction->mCreates, &error);
  if (NS_FAILED(rv)) return fail(error, rv);

  std::string result;
  if (mFunction->mWrites) {
    std::lock_guard<std::mutex> writer(database->WriterLock());
    rv = InWriteTransaction(connection.get(), &error,
                            [&] { return mFunction->mRun(connection.get(), *mCall, &result, &error); });
  } else {
    rv = InReadTransaction(connection.get(), &error,
                           [&] { return mFunction->mRun(connection.get(), *mCall, &result, &error); });
  }
  if (NS_FAILED(rv)) return fail(mCall->QName() + ": " + error, rv);
  aResult.Assign(result.c_str(), uint32_t(result.size()));
  return NS_OK;
}
