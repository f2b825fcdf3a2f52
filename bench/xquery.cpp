// Benchmarks of the metadata vocabulary on a database of 100,000 descriptions: updateDescription,
// getLinkedAssets of 100 paths and listDescriptions, each beside plain SQLite in the same
// process doing the bare storage work (INSERT OR REPLACE in a transaction each, WAL, synchronous
// NORMAL; 100 indexed SELECTs of a path; one SELECT of every row), so the figures read as the
// vocabulary's overhead: the query's recognition, the description's parse and its rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "QmBenchPlatform.h"
#include "QmTestSupport.h"
#include "nsIFile.h"
#include "nsIXQueryService.h"
#include "nsServiceManagerUtils.h"

namespace {

// Two databases are filled once with the same paths and descriptions, one through the query
// service's schema and the other as a single plain table. The service's benchmarks build query
// text and run it through compile and execute, while the peers run prepared statements on their
// own open connection. Both sides of a pair walk the same sequence of paths, so they touch the
// same rows. The databases are built on first use, outside the timed loops, and released by a hook
// after the last run.
constexpr int kDescriptions = 100000;
constexpr int kPathsPerLookup = 100;
// Put in front of each query, since it declares the im prefix that the function names use.
const std::string kProlog = "declare namespace im=\"ns.talvo.metadata\";";

// Index 12345 gives media/45/file12345.html: a hundred folders, with the full index in the name,
// so no two paths are equal. The characters used need no escaping in a query string or an XML
// attribute.
std::string PathOf(int aIndex) { return "media/" + std::to_string(aIndex % 100) + "/file" + std::to_string(aIndex) + ".html"; }

// Only the path differs between descriptions. The linked files are the same in each, which lets
// the bulk load reuse one computed value for every row.
std::string DescriptionOf(const std::string& aPath) {
  return "<rdf:Description rdf:about=\"" + aPath +
         "\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:im=\"ns.talvo.metadata\""
         " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
         " xmp:ModifyDate=\"2024-01-01T00:00:00Z\" im:stale=\"false\" im:fileSize=\"1234\""
         " im:indexedDate=\"2024-01-02T00:00:00Z\" im:indexerVersion=\"1\" im:error=\"false\"><im:EmbeddedMetadata>"
         "<dcterms:requires><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><im:path>media/style.css</im:path></rdf:li>"
         "<rdf:li rdf:parseType=\"Resource\"><im:path>media/logo.png</im:path></rdf:li></rdf:Bag></dcterms:requires>"
         "<im:JSLoad><rdf:Seq><rdf:li>js/app.js</rdf:li></rdf:Seq></im:JSLoad></im:EmbeddedMetadata>"
         "<im:WebMetadata></im:WebMetadata></rdf:Description>";
}

// Two databases of the same rows: ours (layout 2, filled through the vocabulary's own tables)
// and the peer's (one table, the path and the description).
struct Databases {
  // The first member, so it is destroyed last, after the destructor has closed both databases
  // inside it.
  qmtest::TempDir dir;
  std::string ours, peer;
  nsCOMPtr<nsIXQueryService> service;
  nsCOMPtr<nsIFile> oursFile;
  sqlite3* peerDb = nullptr;

  Databases() {
    ours = dir / "ours.db";
    peer = dir / "peer.db";
    service = do_GetService(NS_XQUERYSERVICE_CONTRACTID);
    NS_NewNativeLocalFile(nsDependentCString(ours.c_str()), true, getter_AddRefs(oursFile));
    // Comes before SQLite opens the file directly, because the statements prepared below need the
    // tables to exist.
    Run(kProlog + "im:init()");
    // Bulk load through SQLite itself: one transaction, the rows the vocabulary would store.
    std::string assets;
    // One description is stored through the vocabulary so that its assets column can be read back
    // and copied to all the bulk rows, without this code having to know how that column is
    // written.
    Run(kProlog + "im:updateDescription(\"seed.html\"," + DescriptionOf("seed.html") + ")");
    sqlite3* db = nullptr;
    sqlite3_open(ours.c_str(), &db);
    // A single transaction around all the inserts; otherwise each of the 100,000 would be
    // committed on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(db, "SELECT assets FROM descriptions WHERE path = 'seed.html'", -1, &read, nullptr);
    // Copied into a string at once, as SQLite's pointer is no longer valid after the statement is
    // finalized.
    if (sqlite3_step(read) == SQLITE_ROW) assets = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
    sqlite3_finalize(read);
    sqlite3_stmt* insert = nullptr;
    // The literal values repeat what DescriptionOf writes, such as size 1234 and stale and error
    // as 0, and have to change together with it.
    sqlite3_prepare_v2(db,
                       "INSERT OR REPLACE INTO descriptions (path, description, file_size, modify_date,"
                       " indexer_version, stale, error, assets) VALUES (?1, ?2, 1234, '2024-01-01T00:00:00Z', 1, 0, 0, ?3)",
                       -1, &insert, nullptr);
    sqlite3_open(peer.c_str(), &peerDb);
    // The journal mode is set before BEGIN because SQLite cannot switch to WAL inside a
    // transaction, and the table has to exist before the insert is prepared.
    sqlite3_exec(peerDb,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE d (path TEXT PRIMARY KEY NOT NULL, description TEXT NOT NULL); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* peerInsert = nullptr;
    sqlite3_prepare_v2(peerDb, "INSERT INTO d VALUES (?1, ?2)", -1, &peerInsert, nullptr);
    for (int i = 0; i < kDescriptions; ++i) {
      std::string path = PathOf(i), description = DescriptionOf(path);
      // SQLITE_TRANSIENT makes SQLite take its own copy, so the strings may go at the end of each
      // round.
      sqlite3_bind_text(insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, description.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, assets.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      // A stepped statement has to be reset before it can take new values and run again.
      sqlite3_reset(insert);
      sqlite3_bind_text(peerInsert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(peerInsert, 2, description.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(peerInsert);
      sqlite3_reset(peerInsert);
    }
    // Statements are finalized before the connection is closed, since sqlite3_close refuses while
    // any are left.
    sqlite3_finalize(insert);
    sqlite3_finalize(peerInsert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // From here on only the service works on this file.
    sqlite3_close(db);
    sqlite3_exec(peerDb, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~Databases() {
    if (service) service->CloseDatabase(oursFile);
    sqlite3_close(peerDb);
  }

  // Uses a new query object on each call, so compiling is part of every measured operation.
  // Returns false as soon as compiling or executing fails, leaving aResult as it was.
  bool Run(const std::string& aQuery, std::string* aResult = nullptr) {
    nsCOMPtr<nsIXQuery> query;
    service->CreateQuery(getter_AddRefs(query));
    nsCString error, result;
    // Borrows the characters of aQuery, which outlives the call, and passes the length so that
    // they are not scanned for an end.
    if (NS_FAILED(query->Compile(nsDependentCString(aQuery.c_str(), uint32_t(aQuery.size())), error))) return false;
    if (NS_FAILED(query->Execute(oursFile, error, result))) return false;
    // Copied by length, so a zero byte in the result would not cut it short.
    if (aResult) aResult->assign(result.get(), result.Length());
    return true;
  }
};

std::unique_ptr<Databases> gDatabases;
Databases& TheDatabases() {
  if (!gDatabases) gDatabases = std::make_unique<Databases>();
  return *gDatabases;
}

void BM_UpdateDescription(benchmark::State& aState) {
  Databases& db = TheDatabases();
  int i = 0;
  for (auto _ : aState) {
    // Wraps after 100,000 updates. The path is already stored, so each update replaces a row and
    // the table does not grow.
    std::string path = PathOf(i++ % kDescriptions);
    // The description goes into the query as literal XML, not as a quoted string, so it is parsed
    // along with the query.
    if (!db.Run(kProlog + "im:updateDescription(\"" + path + "\"," + DescriptionOf(path) + ")"))
      aState.SkipWithError("the update failed");
  }
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_UpdateDescription)->Unit(benchmark::kMicrosecond);

void BM_Peer_InsertOrReplace(benchmark::State& aState) {
  Databases& db = TheDatabases();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db.peerDb, "INSERT OR REPLACE INTO d VALUES (?1, ?2)", -1, &insert, nullptr);
  int i = 0;
  for (auto _ : aState) {
    std::string path = PathOf(i++ % kDescriptions), description = DescriptionOf(path);
    // IMMEDIATE takes the write lock at the start. Each row gets a transaction of its own, to
    // match one update query per row.
    sqlite3_exec(db.peerDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, description.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_exec(db.peerDb, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_Peer_InsertOrReplace)->Unit(benchmark::kMicrosecond);

void BM_GetLinkedAssets100(benchmark::State& aState) {
  Databases& db = TheDatabases();
  int start = 0;
  for (auto _ : aState) {
    // The doubled parenthesis makes the hundred paths one sequence, and so a single argument.
    std::string query = kProlog + "im:getLinkedAssets((";
    for (int k = 0; k < kPathsPerLookup; ++k)
      query += std::string(k ? "," : "") + "\"" + PathOf((start + k * 997) % kDescriptions) + "\"";
    query += "))";
    // Paths within a query lie 997 apart, and 99 * 997 = 98703 is below 100,000, so all hundred
    // differ. Each query starts 13 further on: with start 13, k = 2 gives index 2007, which is
    // media/7/file2007.html.
    start += 13;
    std::string result;
    if (!db.Run(query, &result)) aState.SkipWithError("the lookup failed");
    benchmark::DoNotOptimize(result);
  }
  aState.SetItemsProcessed(aState.iterations() * kPathsPerLookup);
}
BENCHMARK(BM_GetLinkedAssets100)->Unit(benchmark::kMicrosecond);

void BM_Peer_IndexedSelect100(benchmark::State& aState) {
  Databases& db = TheDatabases();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db.peerDb, "SELECT description FROM d WHERE path = ?1", -1, &select, nullptr);
  int start = 0;
  for (auto _ : aState) {
    size_t bytes = 0;
    // One read transaction spans the hundred selects, so SQLite does not begin and end one for
    // each.
    sqlite3_exec(db.peerDb, "BEGIN", nullptr, nullptr, nullptr);
    for (int k = 0; k < kPathsPerLookup; ++k) {
      std::string path = PathOf((start + k * 997) % kDescriptions);
      sqlite3_bind_text(select, 1, path.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(select) == SQLITE_ROW) bytes += size_t(sqlite3_column_bytes(select, 0));
      sqlite3_reset(select);
    }
    sqlite3_exec(db.peerDb, "COMMIT", nullptr, nullptr, nullptr);
    // The same steps as in the service's lookup, so that both ask for the same paths in the same
    // order.
    start += 13;
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(select);
  aState.SetItemsProcessed(aState.iterations() * kPathsPerLookup);
}
BENCHMARK(BM_Peer_IndexedSelect100)->Unit(benchmark::kMicrosecond);

void BM_ListDescriptions(benchmark::State& aState) {
  Databases& db = TheDatabases();
  for (auto _ : aState) {
    std::string result;
    if (!db.Run(kProlog + "im:listDescriptions()", &result)) aState.SkipWithError("the listing failed");
    benchmark::DoNotOptimize(result);
  }
  aState.SetItemsProcessed(aState.iterations() * kDescriptions);
}
BENCHMARK(BM_ListDescriptions)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Peer_SelectAll(benchmark::State& aState) {
  Databases& db = TheDatabases();
  sqlite3_stmt* select = nullptr;
  // Taking the length makes SQLite look at each description without handing its text over. The
  // order by path can come from the primary key's index.
  sqlite3_prepare_v2(db.peerDb, "SELECT path, length(description) FROM d ORDER BY path", -1, &select, nullptr);
  for (auto _ : aState) {
    size_t rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) rows += size_t(sqlite3_column_bytes(select, 0));
    // Takes the finished statement back to its start, so that the next iteration reads all rows
    // again.
    sqlite3_reset(select);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(select);
  aState.SetItemsProcessed(aState.iterations() * kDescriptions);
}
BENCHMARK(BM_Peer_SelectAll)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QmBenchMainOptions options;
  // Runs the destructor, which still calls the service, before main returns and not during static
  // destruction.
  options.afterRuns = [] { gDatabases.reset(); };
  return QmBenchMain(argc, argv, options);
}
