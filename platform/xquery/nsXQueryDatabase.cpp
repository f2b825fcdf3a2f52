// Connections to one metadata database file.
#include "nsXQueryDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace {

// How long a connection waits for another process's writer before the query fails.
constexpr int kBusyTimeoutMs = 5000;

void CloseConnection(sqlite3* aConnection) {
  // sqlite3_close_v2 defers the close until statements still open are finalised; every
  // statement of this area is finalised by its owner, so this closes at once.
  sqlite3_close_v2(aConnection);
}

}  // namespace

nsresult NS_XQueryResultFromSqlite(int aCode) {
  switch (aCode & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return NS_OK;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return NS_ERROR_FILE_CORRUPTED;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return NS_ERROR_FILE_ACCESS_DENIED;
    case SQLITE_FULL:
      return NS_ERROR_FILE_DISK_FULL;
    case SQLITE_NOMEM:
      return NS_ERROR_OUT_OF_MEMORY;
    default:
      return NS_ERROR_FAILURE;
  }
}

nsXQueryDatabase::~nsXQueryDatabase() {
  for (sqlite3* connection : mIdle) CloseConnection(connection);
}

nsresult nsXQueryDatabase::Acquire(bool aCreate, sqlite3** aConnection, std::string* aError) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mIdle.empty()) {
      *aConnection = mIdle.back();
      mIdle.pop_back();
      return NS_OK;
    }
  }
  // Each lent connection is used by one thread at a time, so SQLite's own connection mutex
  // is not needed.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (aCreate ? SQLITE_OPEN_CREATE : 0);
  sqlite3* connection = nullptr;
  int rc = sqlite3_open_v2(mPath.c_str(), &connection, flags, nullptr);
  if (rc != SQLITE_OK) {
    struct stat info {};
    bool missing = ::stat(mPath.c_str(), &info) != 0;
    *aError = "cannot open the database \"" + mPath + "\": " +
              (connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc));
    if (connection) CloseConnection(connection);
    return missing ? NS_ERROR_FILE_NOT_FOUND : NS_XQueryResultFromSqlite(rc);
  }
  sqlite3_extended_result_codes(connection, 1);
  sqlite3_busy_timeout(connection, kBusyTimeoutMs);
  // WAL lets readers run beside the writer; the mode is kept in the file once set. This is
  // also the first read of the file, so a file that is not a database is found here.
  // Switching a new file to WAL needs every other connection out of its transaction, and
  // SQLite answers that wait with a plain busy code instead of its busy handler: retry it for
  // as long as the busy timeout would have waited.
  char* message = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    rc = sqlite3_exec(connection, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;",
                      nullptr, nullptr, &message);
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    sqlite3_free(message);
    message = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (rc != SQLITE_OK) {
    *aError = "cannot use the database \"" + mPath + "\": " + (message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    CloseConnection(connection);
    return NS_XQueryResultFromSqlite(rc);
  }
  *aConnection = connection;
  return NS_OK;
}

void nsXQueryDatabase::GiveBack(sqlite3* aConnection) {
  if (!aConnection) return;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mClosed) {
      mIdle.push_back(aConnection);
      return;
    }
  }
  CloseConnection(aConnection);
}

void nsXQueryDatabase::Close() {
  std::vector<sqlite3*> idle;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mClosed = true;
    idle.swap(mIdle);
  }
  for (sqlite3* connection : idle) CloseConnection(connection);
}

nsresult nsXQueryConnection::Open(nsXQueryDatabase* aDatabase, bool aCreate, std::string* aError) {
  Reset();
  sqlite3* connection = nullptr;
  nsresult rv = aDatabase->Acquire(aCreate, &connection, aError);
  if (NS_FAILED(rv)) return rv;
  mDatabase = aDatabase;
  mConnection = connection;
  return NS_OK;
}

void nsXQueryConnection::Reset() {
  if (mDatabase) mDatabase->GiveBack(mConnection);
  mConnection = nullptr;
  mDatabase = nullptr;
}
