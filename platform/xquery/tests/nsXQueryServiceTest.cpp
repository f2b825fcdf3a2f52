// The XQuery service on real database files: im:init checked with the sqlite3 tool, compile
// errors that name the function, hostile texts that reach no SQL, bad files, closing and
// concurrent writers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "QmTestSupport.h"
#include "nsIFile.h"
#include "nsIXQueryService.h"
#include "nsServiceManagerUtils.h"

namespace {

const char kInit[] = "declare namespace im=\"ns.talvo.metadata\";im:init()";

nsCOMPtr<nsIFile> FileAt(const std::string& aPath) {
  nsCOMPtr<nsIFile> file;
  EXPECT_EQ(NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), true, getter_AddRefs(file)), NS_OK);
  return file;
}

class XQueryServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mService = do_GetService(NS_XQUERYSERVICE_CONTRACTID);
    ASSERT_TRUE(mService);
  }
  void TearDown() override {
    if (mService) mService->CloseDatabase(FileAt(mDir.path()));
  }

  // Compiles and executes aQuery on aPath; the error text, or "" on success.
  nsresult Run(const std::string& aQuery, const std::string& aPath, std::string* aError = nullptr,
               std::string* aResult = nullptr) {
    nsCOMPtr<nsIXQuery> query;
    EXPECT_EQ(mService->CreateQuery(getter_AddRefs(query)), NS_OK);
    nsCString error, result;
    nsresult rv = query->Compile(nsDependentCString(aQuery.c_str(), uint32_t(aQuery.size())), error);
    if (NS_SUCCEEDED(rv)) rv = query->Execute(FileAt(aPath), error, result);
    if (aError) aError->assign(error.get(), error.Length());
    if (aResult) aResult->assign(result.get(), result.Length());
    return rv;
  }

  std::string Workspace(const std::string& aName) {
    std::filesystem::create_directories(mDir / (aName + "/.db"));
    return mDir / (aName + "/.db/metadatadb");
  }

  // The database's journal mode, layout version and tables, as the sqlite3 tool reads them.
  static std::string Schema(const std::string& aPath) {
    auto result = qmtest::RunCommand(
        {"sqlite3", "-batch", aPath,
         "PRAGMA journal_mode; PRAGMA user_version; SELECT name FROM sqlite_master ORDER BY name;"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }

  nsCOMPtr<nsIXQueryService> mService;
  qmtest::TempDir mDir;
};

TEST_F(XQueryServiceTest, InitMakesAWalDatabaseThatSqliteReads) {
  const std::string db = Workspace("ws");
  std::string error, result = "stale";
  ASSERT_EQ(Run(kInit, db, &error, &result), NS_OK) << error;
  EXPECT_EQ(result, "");
  ASSERT_EQ(Run(kInit, db, &error), NS_OK) << "a prepared database is prepared again: " << error;
  QM_REQUIRE_PROGRAM("sqlite3");
  EXPECT_EQ(Schema(db), "wal\n1\ndescriptions\nsqlite_autoindex_descriptions_1\n");
}

TEST_F(XQueryServiceTest, OtherQueriesFailToCompileAndNoTextReachesTheSql) {
  // The folder name itself would break a statement that quoted it into SQL.
  const std::string db = Workspace("it's \"q\"; DROP TABLE descriptions; --");
  std::string error;
  ASSERT_EQ(Run(kInit, db, &error), NS_OK) << error;

  const std::string prolog = "declare namespace im=\"ns.talvo.metadata\";";
  const struct {
    std::string mQuery;
    const char* mExpected;
  } cases[] = {
      {prolog + "im:getLinkedAssets((\"a.xml\"))", "unknown function im:getLinkedAssets#1"},
      {prolog + "im:removeDescription(\"x'); DROP TABLE descriptions; --\")", "unknown function im:removeDescription#1"},
      {prolog + "im:init(\"'; DROP TABLE descriptions; --\")", "unknown function im:init#1"},
      {"declare namespace im=\"ns.talvo.metadata'); DROP TABLE descriptions; --\";im:init()",
       "unknown function im:init#0 (namespace \"ns.talvo.metadata'); DROP TABLE descriptions; --\")"},
      {"im:init()", "XPST0081"},
      {prolog + "im:init(); DROP TABLE descriptions", "text after the function call"},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIXQuery> query;
    ASSERT_EQ(mService->CreateQuery(getter_AddRefs(query)), NS_OK);
    nsCString compileError;
    EXPECT_EQ(query->Compile(nsDependentCString(c.mQuery.c_str()), compileError), NS_ERROR_FAILURE) << c.mQuery;
    std::string message(compileError.get(), compileError.Length());
    EXPECT_NE(message.find(c.mExpected), std::string::npos) << c.mQuery << "\n" << message;
    if (message.find("XPST0017") != std::string::npos) {
      EXPECT_NE(message.find("this engine answers im:init#0"), std::string::npos) << message;
    }
    // Nothing compiled, nothing runs.
    nsCString executeError, result;
    EXPECT_EQ(query->Execute(FileAt(db), executeError, result), NS_ERROR_NOT_INITIALIZED) << c.mQuery;
  }

  // A failed compile also drops the query compiled before it.
  nsCOMPtr<nsIXQuery> query;
  ASSERT_EQ(mService->CreateQuery(getter_AddRefs(query)), NS_OK);
  nsCString compileError, executeError, result;
  ASSERT_EQ(query->Compile(nsDependentCString(kInit), compileError), NS_OK);
  EXPECT_EQ(query->Compile(NS_LITERAL_CSTRING("im:nothing()"), compileError), NS_ERROR_FAILURE);
  EXPECT_EQ(query->Execute(FileAt(db), executeError, result), NS_ERROR_NOT_INITIALIZED);

  QM_REQUIRE_PROGRAM("sqlite3");
  EXPECT_EQ(Schema(db), "wal\n1\ndescriptions\nsqlite_autoindex_descriptions_1\n");
}

TEST_F(XQueryServiceTest, BadDatabaseFilesFailWithAMessage) {
  std::string error;
  EXPECT_EQ(Run(kInit, mDir / "no/such/folder/metadatadb", &error), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_NE(error.find("no/such/folder/metadatadb"), std::string::npos) << error;

  const std::string junk = Workspace("junk");
  const std::string bytes(4096, 'J');
  qmtest::WriteFile(junk, bytes);
  EXPECT_EQ(Run(kInit, junk, &error), NS_ERROR_FILE_CORRUPTED);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(qmtest::ReadFile(junk), bytes) << "a file that is no database is left as it was";

  nsCOMPtr<nsIXQuery> query;
  ASSERT_EQ(mService->CreateQuery(getter_AddRefs(query)), NS_OK);
  nsCString compileError, executeError, result;
  ASSERT_EQ(query->Compile(nsDependentCString(kInit), compileError), NS_OK);
  EXPECT_EQ(query->Execute(nullptr, executeError, result), NS_ERROR_INVALID_ARG);

  QM_REQUIRE_PROGRAM("sqlite3");
  const std::string newer = Workspace("newer");
  ASSERT_EQ(qmtest::RunCommand({"sqlite3", newer, "PRAGMA user_version = 7;"}).exitCode, 0);
  EXPECT_EQ(Run(kInit, newer, &error), NS_ERROR_FILE_CORRUPTED);
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST_F(XQueryServiceTest, CloseDatabaseReleasesTheFilesBelowAFolder) {
  const std::string first = Workspace("first");
  const std::string second = Workspace("second");
  std::string error;
  ASSERT_EQ(Run(kInit, first, &error), NS_OK) << error;
  ASSERT_EQ(Run(kInit, second, &error), NS_OK) << error;
  // SQLite removes a WAL file when the last connection to its database closes.
  ASSERT_TRUE(std::filesystem::exists(first + "-wal"));
  ASSERT_TRUE(std::filesystem::exists(second + "-wal"));

  EXPECT_EQ(mService->CloseDatabase(FileAt(mDir / "first")), NS_OK);
  EXPECT_FALSE(std::filesystem::exists(first + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(second + "-wal"));
  EXPECT_EQ(mService->CloseDatabase(FileAt(mDir / "nothing-open-here")), NS_OK);
  EXPECT_EQ(mService->CloseDatabase(nullptr), NS_ERROR_INVALID_ARG);

  ASSERT_EQ(Run(kInit, first, &error), NS_OK) << "a closed database opens again: " << error;
}

TEST_F(XQueryServiceTest, ConcurrentWritersAllSucceed) {
  const std::string db = Workspace("busy");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j)
        if (NS_FAILED(Run(kInit, db))) ++failures;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
