// The answered functions of the metadata vocabulary, on SQLite.
#include "nsXQueryFunctions.h"

#include <libxml/tree.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "nsLogSink.h"
#include "nsXQueryDatabase.h"
#include "nsXQueryDescription.h"
#include "nsXQueryJson.h"

namespace {

using Kind = nsXQueryValue::Kind;
using JsonWriter = nsXQueryJsonWriter;

// Call this straight after the failing call: sqlite3_errmsg describes the connection's latest
// call, so any other use of the connection in between could replace the text. The message goes to
// aError, and the code is translated for the caller to return.
nsresult SqliteFailure(sqlite3* aConnection, int aCode, const char* aDoing, std::string* aError) {
  *aError = std::string("the database failed while ") + aDoing + ": " + sqlite3_errmsg(aConnection);
  return NS_XQueryResultFromSqlite(aCode);
}

// One statement of fixed text with no parameters and no rows wanted.
nsresult Exec(sqlite3* aConnection, const char* aSql, const char* aDoing, std::string* aError) {
  // With no callback, any rows the statement yields are discarded. The text may hold several
  // statements separated by semicolons, as kLayout2Tables does, and execution stops at the first
  // that fails.
  int rc = sqlite3_exec(aConnection, aSql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? NS_OK : SqliteFailure(aConnection, rc, aDoing, aError);
}

// A prepared statement of fixed text; values reach it only through Bind.
class Statement {
 public:
  // A failed prepare is kept in mRc rather than reported here, so each user has to test Ok() or
  // use ENSURE_PREPARED before going on.
  Statement(sqlite3* aConnection, const char* aSql) : mConnection(aConnection) {
    mRc = sqlite3_prepare_v2(aConnection, aSql, -1, &mStatement, nullptr);
  }
  // Finalizing also ends a read still in progress, so the scope of a Statement decides how long
  // its cursor stays open. After a failed prepare the pointer is null, which sqlite3_finalize
  // accepts.
  ~Statement() { sqlite3_finalize(mStatement); }
  // A copy would finalize the same sqlite3_stmt a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ok() const { return mRc == SQLITE_OK; }
  int Code() const { return mRc; }
  // Binds only while mRc is SQLITE_OK. The first failure sticks through a chain of calls and comes
  // out of Step. After a Step, mRc is SQLITE_ROW or SQLITE_DONE, so further binds are silently
  // skipped until Reset is called.
  Statement& Bind(int aIndex, const std::string& aText) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries such as the result of
    // StyleKey can be passed. An empty string is bound as empty text, not NULL, which the NOT NULL
    // columns depend on.
    if (mRc == SQLITE_OK) mRc = sqlite3_bind_text(mStatement, aIndex, aText.data(), int(aText.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int aIndex, int64_t aValue) {
    if (mRc == SQLITE_OK) mRc = sqlite3_bind_int64(mStatement, aIndex, aValue);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    // An earlier prepare, bind or step error is returned again without touching the statement. A
    // row or the end of the rows is no error, so stepping may go on from there.
    if (mRc != SQLITE_OK && mRc != SQLITE_ROW && mRc != SQLITE_DONE) return mRc;
    mRc = sqlite3_step(mStatement);
    return mRc;
  }
  // Needed before a statement is bound again: it rewinds the statement, drops the old values and
  // sets mRc back to SQLITE_OK so that Bind works. It also wipes out a recorded error, so it
  // belongs after the check that the prepare succeeded.
  void Reset() {
    sqlite3_reset(mStatement);
    sqlite3_clear_bindings(mStatement);
    mRc = SQLITE_OK;
  }
  std::string Text(int aColumn) const {
    // The text is fetched before its byte count because sqlite3_column_text may convert the value,
    // and the count has to describe the converted form. NULL becomes an empty string, and the
    // explicit length keeps embedded NUL bytes.
    const unsigned char* text = sqlite3_column_text(mStatement, aColumn);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(mStatement, aColumn)))
                : std::string();
  }
  int64_t Int(int aColumn) const { return sqlite3_column_int64(mStatement, aColumn); }
  // Runs a statement that returns no rows.
  nsresult Run(const char* aDoing, std::string* aError) {
    // Bind errors surface here too, since Step hands back whatever mRc already holds. One step is
    // enough to carry out an INSERT, UPDATE or DELETE completely.
    int rc = Step();
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return NS_OK;
    return SqliteFailure(mConnection, rc, aDoing, aError);
  }

 private:
  sqlite3* mConnection;
  sqlite3_stmt* mStatement = nullptr;
  int mRc;
};

// Returns from the enclosing function, which therefore has to return nsresult and have variables
// named aConnection and aError. The do-while form makes it one statement that takes a semicolon.
#define ENSURE_PREPARED(statement, doing)                                              \
  do {                                                                                 \
    if (!(statement).Ok()) return SqliteFailure(aConnection, (statement).Code(), doing, aError); \
  } while (0)

// user_version is an integer SQLite keeps in the database header. It reads 0 in a new database,
// which is how RunInit recognizes one that has not been set up.
nsresult SchemaVersion(sqlite3* aConnection, int* aVersion, std::string* aError) {
  Statement statement(aConnection, "PRAGMA user_version");
  ENSURE_PREPARED(statement, "reading the layout version");
  int rc = statement.Step();
  if (rc != SQLITE_ROW) return SqliteFailure(aConnection, rc, "reading the layout version", aError);
  *aVersion = int(statement.Int(0));
  return NS_OK;
}

// Every function but im:init needs the current layout.
nsresult EnsureLayout(sqlite3* aConnection, std::string* aError) {
  // A version below the current one gives NS_ERROR_NOT_INITIALIZED, which im:init can cure. A
  // higher one gives NS_ERROR_FILE_CORRUPTED, which im:init reports as well.
  int version = 0;
  nsresult rv = SchemaVersion(aConnection, &version, aError);
  if (NS_FAILED(rv)) return rv;
  if (version == kXQuerySchemaVersion) return NS_OK;
  *aError = version > kXQuerySchemaVersion
                ? "the database's layout version " + std::to_string(version) + " is newer than this engine's " +
                      std::to_string(kXQuerySchemaVersion)
                : "the database's layout version is " + std::to_string(version) + "; im:init prepares it";
  return version > kXQuerySchemaVersion ? NS_ERROR_FILE_CORRUPTED : NS_ERROR_NOT_INITIALIZED;
}

// Reduces a style name to a form in which word order, case, separators, repeats and weight words
// do not matter. "Condensed Bold-Oblique" loses "bold", turns "oblique" into "italic" and gives
// "condensed italic", as does "Italic Condensed". StoreRows saves this key and RunFindFonts
// computes it from the request, so a change to the rules leaves stored keys that new lookups no
// longer match until the rows are written again.
std::string StyleKey(const std::string& aStyle) {
  static const std::set<std::string> kWeightWords = {
      "thin",   "hairline", "extralight", "ultralight", "light", "regular",  "normal", "book",  "roman", "plain",
      "medium", "semibold", "demibold",   "bold",       "extrabold", "ultrabold", "black", "heavy", "extrablack"};
  std::vector<std::string> words;
  std::string word;
  // Ends the current word. Empty words, from doubled or leading separators, are ignored. Weight
  // words are dropped because the weight has its own column and its own condition in the lookup.
  auto flush = [&] {
    if (word.empty()) return;
    if (word == "oblique") word = "italic";
    if (!kWeightWords.count(word)) words.push_back(word);
    word.clear();
  };
  for (char c : aStyle) {
    if (c == ' ' || c == '\t' || c == '-' || c == '_') {
      flush();
    } else {
      // ASCII-only lowercasing, independent of the locale; bytes of multi-byte characters pass
      // through unchanged.
      word.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
  }
  // The last word has no separator after it, so it is still pending when the loop ends.
  flush();
  // Sorting removes the influence of word order and also brings repeats together, which
  // std::unique needs because it only drops neighbours.
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  // An empty style, "Regular" and "Bold" all end up without words and share this key; only the
  // weight then tells such faces apart.
  if (words.empty()) return "regular";
  std::string key;
  for (const auto& w : words) key += (key.empty() ? "" : " ") + w;
  return key;
}

// A CSS-like weight: "" and "normal" 400, "bold" 700, a number itself; -1 for anything else.
int64_t WeightValue(const std::string& aWeight) {
  std::string lower;
  for (char c : aWeight) lower.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (lower.empty() || lower == "normal" || lower == "regular") return 400;
  if (lower == "bold") return 700;
  // At most four digits are accepted, which keeps strtoll far from overflow. "350" gives 350,
  // while "12345", "bolder" and "600.5" give -1, and RunFindFonts then skips the lookup by family.
  if (lower.size() > 4 || lower.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::strtoll(lower.c_str(), nullptr, 10);
}

// Replaces the link and font rows of aPath.
nsresult StoreRows(sqlite3* aConnection, const std::string& aPath, const nsXQueryLinks& aLinks, std::string* aError) {
  Statement clearLinks(aConnection, "DELETE FROM links WHERE path = ?1");
  ENSURE_PREPARED(clearLinks, "removing links");
  nsresult rv = clearLinks.Bind(1, aPath).Run("removing links", aError);
  if (NS_FAILED(rv)) return rv;
  Statement clearFonts(aConnection, "DELETE FROM fonts WHERE path = ?1");
  ENSURE_PREPARED(clearFonts, "removing font faces");
  rv = clearFonts.Bind(1, aPath).Run("removing font faces", aError);
  if (NS_FAILED(rv)) return rv;
  if (!aLinks.mRows.empty()) {
    Statement insert(aConnection, "INSERT INTO links (path, seq, kind, target) VALUES (?1, ?2, ?3, ?4)");
    ENSURE_PREPARED(insert, "storing links");
    // Numbering restarts at 0 for each path, which cannot collide with the (path, seq) primary key
    // because the old rows are gone. It also preserves the order in which the links were
    // extracted.
    int64_t seq = 0;
    for (const auto& row : aLinks.mRows) {
      // After the previous Run the statement is in the SQLITE_DONE state, where Bind does nothing;
      // without this reset the new values would never reach it.
      insert.Reset();
      rv = insert.Bind(1, aPath).Bind(2, seq++).Bind(3, row.first).Bind(4, row.second).Run("storing links", aError);
      if (NS_FAILED(rv)) return rv;
    }
  }
  if (!aLinks.mFaces.empty()) {
    Statement insert(aConnection,
                     "INSERT INTO fonts (path, seq, family, style, style_key, weight, full_name, postscript_name,"
                     " file_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    ENSURE_PREPARED(insert, "storing font faces");
    // RunFindFonts orders by path and seq and takes one row, so when several faces of a file
    // match, the one extracted first wins.
    int64_t seq = 0;
    for (const auto& face : aLinks.mFaces) {
      insert.Reset();
      rv = insert.Bind(1, aPath)
               .Bind(2, seq++)
               .Bind(3, face.mFamily)
               .Bind(4, face.mStyle)
               .Bind(5, StyleKey(face.mStyle))
               .Bind(6, face.mWeight)
               .Bind(7, face.mFullName)
               .Bind(8, face.mPostScriptName)
               .Bind(9, face.mFileName)
               .Run("storing font faces", aError);
      if (NS_FAILED(rv)) return rv;
    }
  }
  return NS_OK;
}

// Writes the whole descriptions row, new or existing. The link and font rows are separate, so a
// caller whose links changed must call StoreRows afterwards.
nsresult StoreDescription(sqlite3* aConnection, const std::string& aPath, const std::string& aDescription,
                          const nsXQueryFacts& aFacts, const std::string& aAssets, std::string* aError) {
  // The conflict clause updates the row in place. INSERT OR REPLACE would delete the old row
  // first, and with foreign keys enforced that would cascade to the link and font rows
  // RunStaleOrError means to keep.
  Statement upsert(aConnection,
                   "INSERT INTO descriptions (path, description, file_size, modify_date, indexer_version, stale,"
                   " error, assets) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
                   " ON CONFLICT(path) DO UPDATE SET description = excluded.description,"
                   " file_size = excluded.file_size, modify_date = excluded.modify_date,"
                   " indexer_version = excluded.indexer_version, stale = excluded.stale, error = excluded.error,"
                   " assets = excluded.assets");
  ENSURE_PREPARED(upsert, "storing the description");
  return upsert.Bind(1, aPath)
      .Bind(2, aDescription)
      .Bind(3, int64_t(aFacts.mFileSize))
      .Bind(4, aFacts.mModifyDate)
      .Bind(5, int64_t(aFacts.mIndexerVersion))
      .Bind(6, int64_t(aFacts.mStale))
      .Bind(7, int64_t(aFacts.mError))
      .Bind(8, aAssets)
      .Run("storing the description", aError);
}

nsresult UnsafePath(const std::string& aPath, std::string* aError) {
  *aError = "\"" + aPath + "\" is not a workspace path (absolute, or an empty, \".\" or \"..\" segment, a backslash or NUL)";
  return NS_ERROR_INVALID_ARG;
}

// Always returns false, so a checker can set the message and reject the call in one return
// statement. XPTY0004 is the standard XPath code for a type mismatch.
bool TypeError(const nsXQueryCall& aCall, const char* aExpected, std::string* aError) {
  *aError = "XPTY0004: " + aCall.QName() + " takes " + aExpected;
  return false;
}

// Accepts integer literals and the listed integer types by kind alone, without looking at the
// text, so negative values pass too. Decimals and doubles do not.
bool IsNumber(const nsXQueryValue& aValue) {
  return aValue.mKind == Kind::Integer ||
         (aValue.mKind == Kind::Typed && (aValue.mType == "unsignedLong" || aValue.mType == "unsignedInt" ||
                                          aValue.mType == "integer" || aValue.mType == "long" || aValue.mType == "int"));
}
bool IsFlag(const nsXQueryValue& aValue) {
  return aValue.mKind == Kind::Boolean || (aValue.mKind == Kind::Typed && aValue.mType == "boolean");
}
// Meant for values that passed IsFlag. A typed boolean keeps its lexical form, in which both
// "true" and "1" mean true; other text counts as false.
bool Flag(const nsXQueryValue& aValue) {
  return aValue.mKind == Kind::Boolean ? aValue.mBool : (aValue.mText == "true" || aValue.mText == "1");
}
// Negative input becomes 0, because strtoull would wrap it: "-1" would turn into
// 18446744073709551615. Values too large for 64 bits stop at that same maximum, and empty text
// gives 0.
uint64_t Number(const nsXQueryValue& aValue) {
  if (!aValue.mText.empty() && aValue.mText[0] == '-') return 0;
  return std::strtoull(aValue.mText.c_str(), nullptr, 10);
}

// The items of an argument that takes one value or a sequence of them.
std::vector<const nsXQueryValue*> Items(const nsXQueryValue& aValue) {
  std::vector<const nsXQueryValue*> items;
  if (aValue.mKind == Kind::Sequence) {
    for (const auto& item : aValue.mItems) items.push_back(&item);
  } else {
    items.push_back(&aValue);
  }
  return items;
}

bool NoCheck(const nsXQueryCall&, std::string*) { return true; }

// ---- im:init ---------------------------------------------------------------------------

const char kLayout2Tables[] =
    "CREATE TABLE IF NOT EXISTS links ("
    " path TEXT NOT NULL REFERENCES descriptions(path) ON DELETE CASCADE ON UPDATE CASCADE,"
    " seq INTEGER NOT NULL, kind TEXT NOT NULL, target TEXT NOT NULL, PRIMARY KEY (path, seq)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS links_target ON links (target);"
    "CREATE TABLE IF NOT EXISTS fonts ("
    " path TEXT NOT NULL REFERENCES descriptions(path) ON DELETE CASCADE ON UPDATE CASCADE,"
    " seq INTEGER NOT NULL, family TEXT NOT NULL, style TEXT NOT NULL, style_key TEXT NOT NULL,"
    " weight INTEGER NOT NULL, full_name TEXT NOT NULL, postscript_name TEXT NOT NULL, file_name TEXT NOT NULL,"
    " PRIMARY KEY (path, seq)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS fonts_file ON fonts (file_name COLLATE NOCASE);"
    "CREATE INDEX IF NOT EXISTS fonts_full_name ON fonts (full_name);"
    "CREATE INDEX IF NOT EXISTS fonts_postscript_name ON fonts (postscript_name);"
    "CREATE INDEX IF NOT EXISTS fonts_family ON fonts (family COLLATE NOCASE, style_key, weight);";

// Layout 1 to 2: the asset column and the row tables, filled from the stored descriptions.
nsresult UpgradeFrom1(sqlite3* aConnection, std::string* aError) {
  // SQLite wants a non-null default when a NOT NULL column is added to an existing table. Adding a
  // column that already exists is an error, so this step suits only a database still marked as
  // layout 1.
  nsresult rv = Exec(aConnection, "ALTER TABLE descriptions ADD COLUMN assets TEXT NOT NULL DEFAULT ''",
                     "adding the asset column", aError);
  if (NS_FAILED(rv)) return rv;
  rv = Exec(aConnection, kLayout2Tables, "making the link and font tables", aError);
  if (NS_FAILED(rv)) return rv;
  // All rows are read into memory first and the select is finalized at the end of its block, so no
  // cursor is open on descriptions while the loop below updates that table.
  std::vector<std::pair<std::string, std::string>> rows;
  {
    Statement select(aConnection, "SELECT path, description FROM descriptions ORDER BY path");
    ENSURE_PREPARED(select, "reading the descriptions");
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) rows.emplace_back(select.Text(0), select.Text(1));
    // The loop also ends on an error, so anything but SQLITE_DONE means the list is incomplete and
    // the upgrade must not go on with it.
    if (rc != SQLITE_DONE) return SqliteFailure(aConnection, rc, "reading the descriptions", aError);
  }
  Statement update(aConnection, "UPDATE descriptions SET assets = ?2 WHERE path = ?1");
  ENSURE_PREPARED(update, "storing the asset answers");
  for (const auto& row : rows) {
    nsXQueryFacts facts;
    nsXQueryLinks links;
    // The reason for a failed extraction is dropped, since one unreadable description does not
    // stop the upgrade. Its assets column keeps the empty default, for which RunLinkedAssets
    // substitutes NS_XQueryEmptyAssets.
    std::string ignored;
    // A description this engine cannot read keeps its facts and answers no links.
    if (row.second.empty() || !NS_XQueryExtractText(row.second, &facts, &links, &ignored)) continue;
    update.Reset();
    rv = update.Bind(1, row.first).Bind(2, links.mAssets).Run("storing the asset answers", aError);
    if (NS_FAILED(rv)) return rv;
    rv = StoreRows(aConnection, row.first, links, aError);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

// im:init(): prepares an empty database for the vocabulary, upgrades a layout-1 database with
// its rows, and leaves a current one as it is.
nsresult RunInit(sqlite3* aConnection, const nsXQueryCall&, std::string* aResult, std::string* aError) {
  int version = 0;
  nsresult rv = SchemaVersion(aConnection, &version, aError);
  if (NS_FAILED(rv)) return rv;
  // A newer layout is refused before anything is written, so it is neither altered nor marked with
  // a lower version.
  if (version > kXQuerySchemaVersion) {
    *aError = "the database's layout version " + std::to_string(version) + " is newer than this engine's " +
              std::to_string(kXQuerySchemaVersion);
    return NS_ERROR_FILE_CORRUPTED;
  }
  aResult->clear();
  if (version == kXQuerySchemaVersion) return NS_OK;
  if (version == 1) {
    rv = UpgradeFrom1(aConnection, aError);
  } else {
    // Reached for version 0. This table comes before the link and font tables that refer to it,
    // and it already has the assets column that UpgradeFrom1 has to add.
    rv = Exec(aConnection,
              "CREATE TABLE IF NOT EXISTS descriptions ("
              " path TEXT PRIMARY KEY NOT NULL,"
              " description TEXT NOT NULL DEFAULT '',"
              " file_size INTEGER NOT NULL DEFAULT 0,"
              " modify_date TEXT NOT NULL DEFAULT '',"
              " indexer_version INTEGER NOT NULL DEFAULT 0,"
              " stale INTEGER NOT NULL DEFAULT 0,"
              " error INTEGER NOT NULL DEFAULT 0,"
              " assets TEXT NOT NULL DEFAULT '')",
              "making the descriptions table", aError);
    if (NS_SUCCEEDED(rv)) rv = Exec(aConnection, kLayout2Tables, "making the link and font tables", aError);
  }
  if (NS_FAILED(rv)) return rv;
  // The version is written last, once the tables and rows are complete. If an earlier step fails,
  // the old number stays and EnsureLayout keeps the other functions from running on a half-made
  // layout.
  return Exec(aConnection, "PRAGMA user_version = 2", "recording the layout version", aError);
}

// Raising the constant also calls for an upgrade branch for layout 2 in RunInit. Without one, a
// version 2 database would fall into the branch that creates tables, where IF NOT EXISTS leaves
// the old ones unchanged, and would then be marked as current.
static_assert(kXQuerySchemaVersion == 2, "RunInit writes the layout version as a literal");

// ---- im:updateDescription(path, element) --------------------------------------------------

bool CheckUpdate(const nsXQueryCall& aCall, std::string* aError) {
  // Indexing mArgs relies on the number of arguments having been matched against the arity in
  // kFunctions beforehand; the other checkers rely on it too.
  if (aCall.mArgs[0].mKind != Kind::String || aCall.mArgs[1].mKind != Kind::Element)
    return TypeError(aCall, "a path string and an rdf:Description element", aError);
  return true;
}

nsresult RunUpdate(sqlite3* aConnection, const nsXQueryCall& aCall, std::string* aResult, std::string* aError) {
  nsresult rv = EnsureLayout(aConnection, aError);
  if (NS_FAILED(rv)) return rv;
  const std::string& path = aCall.mArgs[0].mText;
  if (!NS_XQuerySafePath(path)) return UnsafePath(path, aError);
  const nsXQueryValue& element = aCall.mArgs[1];
  // The element arrives inside a document whose root is only a wrapper, so the description is the
  // root's first element child. Each step passes a null on, and a missing document, root or child
  // ends in the same error below.
  xmlDocPtr document = static_cast<xmlDocPtr>(element.mDocument.get());
  xmlNodePtr wrapper = document ? xmlDocGetRootElement(document) : nullptr;
  xmlNodePtr description = wrapper ? xmlFirstElementChild(wrapper) : nullptr;
  nsXQueryFacts facts;
  nsXQueryLinks links;
  if (!description || !NS_XQueryExtract(description, &facts, &links, aError)) {
    // Keeps a message set by the extraction and supplies one when there was no element at all.
    // This works only if aError was empty on entry.
    if (aError->empty()) *aError = "no element to store";
    return NS_ERROR_INVALID_ARG;
  }
  std::string text = NS_XQueryElementText(description, element.mText);
  // The description row goes in before its links and fonts, whose foreign keys need it to exist.
  rv = StoreDescription(aConnection, path, text, facts, links.mAssets, aError);
  if (NS_FAILED(rv)) return rv;
  rv = StoreRows(aConnection, path, links, aError);
  if (NS_FAILED(rv)) return rv;
  aResult->clear();
  return NS_OK;
}

// ---- im:staleOrErrorDescription(path, size, date, version, stale, error) -------------------

bool CheckStaleOrError(const nsXQueryCall& aCall, std::string* aError) {
  const auto& a = aCall.mArgs;
  // The date may be a plain string or an xs:dateTime. Its text is stored as given, without being
  // parsed.
  bool date = a[2].mKind == Kind::String || (a[2].mKind == Kind::Typed && a[2].mType == "dateTime");
  if (a[0].mKind != Kind::String || !IsNumber(a[1]) || !date || !IsNumber(a[3]) || !IsFlag(a[4]) || !IsFlag(a[5]))
    return TypeError(aCall,
                     "a path, xs:unsignedLong size, xs:dateTime date, xs:unsignedLong version and two booleans",
                     aError);
  return true;
}

// Updates the facts about a file without new metadata. With the error flag unset and an earlier
// row that can be rewritten, its content, assets and links stay and only the facts change. With
// the error flag set, no row, or an unreadable description, a bare description replaces
// everything. The error flag wins when both flags are true.
nsresult RunStaleOrError(sqlite3* aConnection, const nsXQueryCall& aCall, std::string* aResult, std::string* aError) {
  nsresult rv = EnsureLayout(aConnection, aError);
  if (NS_FAILED(rv)) return rv;
  const auto& a = aCall.mArgs;
  const std::string& path = a[0].mText;
  if (!NS_XQuerySafePath(path)) return UnsafePath(path, aError);
  nsXQueryFacts facts;
  facts.mFileSize = Number(a[1]);
  facts.mModifyDate = a[2].mText;
  facts.mIndexerVersion = Number(a[3]);
  facts.mStale = Flag(a[4]);
  facts.mError = Flag(a[5]);

  // An error empties the description; otherwise (stale) the earlier content and rows stay.
  std::string earlier, assets;
  // From here on this means that earlier content will be kept, not merely that a row exists; it
  // stays false for an error and goes back to false if the rewrite fails.
  bool found = false;
  if (!facts.mError) {
    Statement select(aConnection, "SELECT description, assets FROM descriptions WHERE path = ?1");
    ENSURE_PREPARED(select, "reading the description");
    int rc = select.Bind(1, path).Step();
    if (rc == SQLITE_ROW) {
      found = true;
      earlier = select.Text(0);
      assets = select.Text(1);
    } else if (rc != SQLITE_DONE) {
      return SqliteFailure(aConnection, rc, "reading the description", aError);
    }
  }
  std::string text;
  // Puts the new facts into the earlier description text. If that text cannot be rewritten, the
  // case is handled as though no row had been found.
  if (found && !NS_XQueryRewriteDescription(earlier, path, &facts, &text)) found = false;
  if (!found) {
    text = NS_XQueryBareDescription(path, facts);
    // The assets may already have been read before the rewrite failed. Clearing them keeps the
    // column in step with the link rows removed below.
    assets.clear();
  }
  rv = StoreDescription(aConnection, path, text, facts, assets, aError);
  if (NS_FAILED(rv)) return rv;
  // Skipped when the earlier content is kept, because storing empty links would delete the rows
  // that belong to it.
  if (!found) {
    rv = StoreRows(aConnection, path, nsXQueryLinks(), aError);
    if (NS_FAILED(rv)) return rv;
  }
  aResult->clear();
  return NS_OK;
}

// ---- im:moveDescription(source, destination) ---------------------------------------------

bool CheckTwoPaths(const nsXQueryCall& aCall, std::string* aError) {
  if (aCall.mArgs[0].mKind != Kind::String || aCall.mArgs[1].mKind != Kind::String)
    return TypeError(aCall, "two path strings", aError);
  return true;
}

// Looks the source up before changing anything, so a missing source leaves an existing description
// at the destination intact. The source path is only a lookup key and is not validated, so a row
// stored under an unacceptable path can still be moved to a good one.
nsresult RunMove(sqlite3* aConnection, const nsXQueryCall& aCall, std::string* aResult, std::string* aError) {
  nsresult rv = EnsureLayout(aConnection, aError);
  if (NS_FAILED(rv)) return rv;
  const std::string& source = aCall.mArgs[0].mText;
  const std::string& destination = aCall.mArgs[1].mText;
  if (!NS_XQuerySafePath(destination)) return UnsafePath(destination, aError);
  std::string text;
  {
    Statement select(aConnection, "SELECT description FROM descriptions WHERE path = ?1");
    ENSURE_PREPARED(select, "reading the description");
    int rc = select.Bind(1, source).Step();
    if (rc == SQLITE_DONE) {
      *aError = "no description of \"" + source + "\" to move";
      return NS_ERROR_FILE_NOT_FOUND;
    }
    if (rc != SQLITE_ROW) return SqliteFailure(aConnection, rc, "reading the description", aError);
    text = select.Text(0);
  }
  aResult->clear();
  // Has to come before the delete below, which would otherwise remove the very row being moved.
  if (source == destination) return NS_OK;
  std::string moved;
  // The stored text names its own path, so it is rewritten for the destination; the null facts
  // argument supplies no new facts. Text that cannot be rewritten moves along unchanged.
  if (!NS_XQueryRewriteDescription(text, destination, nullptr, &moved)) moved = text;
  // path is the primary key, so the update below would fail while the destination row existed. Its
  // link and font rows go with it through ON DELETE CASCADE.
  Statement remove(aConnection, "DELETE FROM descriptions WHERE path = ?1");
  ENSURE_PREPARED(remove, "replacing the destination");
  rv = remove.Bind(1, destination).Run("replacing the destination", aError);
  if (NS_FAILED(rv)) return rv;
  // The link and font rows follow by the foreign keys' ON UPDATE CASCADE.
  Statement update(aConnection, "UPDATE descriptions SET path = ?2, description = ?3 WHERE path = ?1");
  ENSURE_PREPARED(update, "moving the description");
  return update.Bind(1, source).Bind(2, destination).Bind(3, moved).Run("moving the description", aError);
}

// ---- im:removeDescription(path) -----------------------------------------------------------

bool CheckOnePath(const nsXQueryCall& aCall, std::string* aError) {
  if (aCall.mArgs[0].mKind != Kind::String) return TypeError(aCall, "a path string", aError);
  return true;
}

nsresult RunRemove(sqlite3* aConnection, const nsXQueryCall& aCall, std::string* aResult, std::string* aError) {
  nsresult rv = EnsureLayout(aConnection, aError);
  if (NS_FAILED(rv)) return rv;
  Statement remove(aConnection, "DELETE FROM descriptions WHERE path = ?1");
  ENSURE_PREPARED(remove, "removing the description");
  // Deleting a path that has no row also succeeds, so removal can be repeated. Link and font rows
  // go by the cascade, and the path is not validated, which lets a row with an unacceptable path
  // be removed.
  rv = remove.Bind(1, aCall.mArgs[0].mText).Run("removing the description", aError);
  if (NS_FAILED(rv)) return rv;
  aResult->clear();
  return NS_OK;
}

// ---- im:listDescriptions() --------------------------------------------------------------

nsresult RunList(sqlite3* aConnection, const nsXQueryCall&, std::string* aResult, std::string* aError) {
  nsresult rv = EnsureLayout(aConnection, aError);
  if (NS_FAILED(rv)) return rv;
  Statement select(aConnection,
                   "SELECT path, error, stale, indexer_version, file_size, modify_date FROM descriptions ORDER BY path");
  ENSURE_PREPARED(select, "listing the descriptions");
  JsonWriter writer;
  writer.StartObject();
  int rc;
  while ((rc = select.Step()) == SQLITE_ROW) {
    std::string path = select.Text(0);
    // Rows whose path is not a valid workspace path are left out of the answer without an error.
    if (!NS_XQuerySafePath(path)) continue;
    writer.Key(path);
    writer.StartObject();
    writer.Key("error");
    writer.Bool(select.Int(1) != 0);
    writer.Key("stale");
    writer.Bool(select.Int(2) != 0);
    writer.Key("indexerVersion");
    // SQLite integers are signed, and StoreDescription casts to int64_t on the way in. This cast
    // reverses that, so a stored -1 prints as 18446744073709551615.
    writer.Uint64(uint64_t(select.Int(3)));
    writer.Key("size");
    writer.Uint64(uint64_t(select.Int(4)));
    writer.Key("modifyDate");
    std::string date = select.Text(5);
    writer.String(date);
    writer.EndObject();
  }
  // Tells the end of the rows from a failure partway. aResult is assigned only after this, so a
  // partial list is never returned.
  if (rc != SQLITE_DONE) return SqliteFailure(aConnection, rc, "listing the descriptions", aError);
  writer.EndObject();
  *aResult = writer.Take();
  return NS_OK;
}

// ---- im:getLinkedAssets(paths) ----------------------------------------------------------

bool CheckPaths(const nsXQueryCall& aCall, std::string* aError) {
  for (const nsXQueryValue* item : Items(aCall.mArgs[0]))
    if (item->mKind != Kind::String) return TypeError(aCall, "a sequence of path strings", aError);
  return true;
}

// Answers an array in the order of the request. Invalid paths and paths without a description are
// left out, and a repeated path is answered once: for a, b, a with no row for b, the array holds a
// single entry for a.
nsresult RunLinkedAssets(sqlite3* aConnection, const nsXQueryCall& aCall, std::string* aResult, std::string* aError) {
  nsresult rv = EnsureLayout(aConnection, aError);
  if (NS_FAILED(rv)) return rv;
  Statement select(aConnection, "SELECT assets FROM descriptions WHERE path = ?1");
  ENSURE_PREPARED(select, "reading the linked assets");
  JsonWriter writer;
  // The array is put together by hand because the stored assets are already JSON text and go in as
  // they are; passing them to the writer as a string would quote them.
  std::string answer = "[";
  std::set<std::string> answered;
  for (const nsXQueryValue* item : Items(aCall.mArgs[0])) {
    const std::string& path = item->mText;
    // The path is recorded before the lookup, so a repeated path is not queried again even when it
    // had no row.
    if (!NS_XQuerySafePath(path) || !answered.insert(path).second) continue;
    select.Reset();
    int rc = select.Bind(1, path).Step();
    if (rc == SQLITE_DONE) continue;
    if (rc != SQLITE_ROW) return SqliteFailure(aConnection, rc, "reading the linked assets", aError);
    // The writer serves only to quote and escape the path. Take fetches the text below and has to
    // leave the writer ready for the next path.
    writer.String(path);
    std::string assets = select.Text(0);
    // A length above 1 means an entry already follows the opening bracket, so a comma is due.
    if (answer.size() > 1) answer += ",";
    answer += "{\"uri\":";
    answer += writer.Take();
    answer += ",";
    answer += assets.empty() ? NS_XQueryEmptyAssets() : assets;
    answer += "}";
  }
  answer += "]";
  *aResult = std::move(answer);
  return NS_OK;
}

// ---- im:findFonts(requests) -------------------------------------------------------------

bool CheckFontRequests(const nsXQueryCall& aCall, std::string* aError) {
  for (const nsXQueryValue* item : Items(aCall.mArgs[0])) {
    if (item->mKind != Kind::Object) return TypeError(aCall, "a sequence of font objects", aError);
    for (const auto& member : item->mMembers)
      if (member.first != "index" && member.second.mKind != Kind::String)
        return TypeError(aCall, "font objects whose members other than \"index\" are strings", aError);
  }
  return true;
}

// Writes a value as JSON, calling itself for sequence items and object members. Strings, elements
// and typed values that are not numeric leave the switch and are written as their text.
void WriteValue(JsonWriter& aWriter, const nsXQueryValue& aValue) {
  switch (aValue.mKind) {
    case Kind::Boolean:
      aWriter.Bool(aValue.mBool);
      return;
    case Kind::Integer:
    case Kind::Decimal:
    case Kind::Typed: {
      bool numeric = aValue.mKind != Kind::Typed || IsNumber(aValue) || aValue.mType == "decimal" ||
                     aValue.mType == "double";
      if (!numeric) break;
      const std::string& text = aValue.mText;
      if (aValue.mKind == Kind::Integer || IsNumber(aValue)) {
        // strtoll and strtoull set errno on overflow but do not clear it on success, so a leftover
        // value would look like a failure.
        errno = 0;
        if (!text.empty() && text[0] == '-') {
          long long value = std::strtoll(text.c_str(), nullptr, 10);
          if (errno == 0) return void(aWriter.Int64(value));
        } else {
          // Non-negative integers take the unsigned path, which is exact up to
          // 18446744073709551615. One more than that sets errno, and the number is written as a
          // double with reduced precision.
          unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
          if (errno == 0) return void(aWriter.Uint64(value));
        }
      }
      aWriter.Double(std::strtod(text.c_str(), nullptr));
      return;
    }
    case Kind::Sequence:
      aWriter.StartArray();
      for (const auto& item : aValue.mItems) WriteValue(aWriter, item);
      aWriter.EndArray();
      return;
    case Kind::Object:
      aWriter.StartObject();
      for (const auto& member : aValue.mMembers) {
        aWriter.Key(member.first);
        WriteValue(aWriter, member.second);
      }
      aWriter.EndObject();
      return;
    case Kind::String:
    case Kind::Element:
      break;
  }
  aWriter.String(aValue.mText);
}

// A missing member and an empty one both give an empty string, so RunFindFonts treats them alike.
// If a key occurs twice, the first one counts.
std::string Member(const nsXQueryValue& aObject, const char* aKey) {
  for (const auto& member : aObject.mMembers)
    if (member.first == aKey) return member.second.mText;
  return std::string();
}

std::string Trimmed(const std::string& aText) {
  size_t start = aText.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  size_t end = aText.find_last_not_of(" \t");
  // Both positions are inclusive, hence the added 1: for " ab " start is 1 and end is 2, which
  // gives a length of 2.
  return aText.substr(start, end - start + 1);
}

// Tries each request by file name, then by full or PostScript name, then by family, style and
// weight, and stops at the first match. Requests that match go to "found" with the stored face's
// own values; the rest go to "notFound" as they were sent.
nsresult RunFindFonts(sqlite3* aConnection, const nsXQueryCall& aCall, std::string* aResult, std::string* aError) {
  nsresult rv = EnsureLayout(aConnection, aError);
  if (NS_FAILED(rv)) return rv;
  // The order matters: the column numbers used with text() and Int() further down follow this
  // list, with path at 0 and file_name at 6.
  const char kColumns[] = "path, family, style, weight, full_name, postscript_name, file_name";
  Statement byFile(aConnection, (std::string("SELECT ") + kColumns +
                                 " FROM fonts WHERE file_name = ?1 COLLATE NOCASE ORDER BY path, seq LIMIT 1")
                                    .c_str());
  // One parameter serves both comparisons. Unlike file names and families, which ignore ASCII
  // case, these names have to match exactly.
  Statement byName(aConnection, (std::string("SELECT ") + kColumns +
                                 " FROM fonts WHERE full_name = ?1 OR postscript_name = ?1 ORDER BY path, seq LIMIT 1")
                                    .c_str());
  Statement byFamily(aConnection, (std::string("SELECT ") + kColumns +
                                   " FROM fonts WHERE family = ?1 COLLATE NOCASE AND style_key = ?2 AND weight = ?3"
                                   " ORDER BY path, seq LIMIT 1")
                                      .c_str());
  ENSURE_PREPARED(byFile, "looking fonts up");
  ENSURE_PREPARED(byName, "looking fonts up");
  ENSURE_PREPARED(byFamily, "looking fonts up");

  JsonWriter foundWriter, notFoundWriter;
  foundWriter.StartArray();
  notFoundWriter.StartArray();
  for (const nsXQueryValue* request : Items(aCall.mArgs[0])) {
    const std::string fileName = Member(*request, "fontFileName");
    const std::string name = Member(*request, "fontName");
    const std::string family = Trimmed(Member(*request, "fontFamily"));
    // Points to the statement that matched, still standing on its row. The columns are read from
    // it directly, so it must not be reset or stepped before the answer is written.
    Statement* hit = nullptr;
    auto tryLookUp = [&](Statement& aStatement) -> nsresult {
      int rc = aStatement.Step();
      if (rc == SQLITE_ROW) {
        hit = &aStatement;
        return NS_OK;
      }
      // Finding no row is not an error; hit stays null and the next kind of lookup gets its turn.
      return rc == SQLITE_DONE ? NS_OK : SqliteFailure(aConnection, rc, "looking fonts up", aError);
    };
    // All three are reset for each request, whichever of them ran last time, because any of them
    // may still hold the previous request's row and values.
    byFile.Reset();
    byName.Reset();
    byFamily.Reset();
    if (!fileName.empty()) {
      rv = tryLookUp(byFile.Bind(1, fileName));
      if (NS_FAILED(rv)) return rv;
    }
    if (!hit && !name.empty()) {
      rv = tryLookUp(byName.Bind(1, name));
      if (NS_FAILED(rv)) return rv;
    }
    // A missing weight means 400. Weight words in the style do not count here: style "Bold Italic"
    // with weight "700" looks for style key "italic" and weight 700, but without the weight member
    // it looks for 400.
    int64_t weight = WeightValue(Trimmed(Member(*request, "weight")));
    if (!hit && !family.empty() && weight >= 0) {
      rv = tryLookUp(byFamily.Bind(1, family).Bind(2, StyleKey(Trimmed(Member(*request, "style")))).Bind(3, weight));
      if (NS_FAILED(rv)) return rv;
    }
    // Stays null when the request has no index, and the answer then has no such key. The index
    // lets a caller match answers to requests, which are split over two lists.
    const nsXQueryValue* index = nullptr;
    for (const auto& member : request->mMembers)
      if (member.first == "index") index = &member.second;
    if (!hit) {
      // The whole request is echoed, its index included, so nothing needs to be added for it.
      WriteValue(notFoundWriter, *request);
      continue;
    }
    auto text = [&](int aColumn) {
      std::string value = hit->Text(aColumn);
      foundWriter.String(value);
    };
    foundWriter.StartObject();
    foundWriter.Key("uri");
    text(0);
    foundWriter.Key("font");
    foundWriter.StartObject();
    foundWriter.Key("fontFamily");
    text(1);
    foundWriter.Key("style");
    text(2);
    foundWriter.Key("weight");
    // The column is an integer, but the answer gives the weight as a string, the form
    // CheckFontRequests demands in requests.
    std::string weightText = std::to_string(hit->Int(3));
    foundWriter.String(weightText);
    foundWriter.Key("fontName");
    text(4);
    foundWriter.Key("postScriptName");
    text(5);
    foundWriter.Key("fontFileName");
    text(6);
    foundWriter.EndObject();
    if (index) {
      foundWriter.Key("index");
      WriteValue(foundWriter, *index);
    }
    foundWriter.EndObject();
  }
  foundWriter.EndArray();
  notFoundWriter.EndArray();
  *aResult = "{\"found\":" + foundWriter.Take() + ",\"notFound\":" + notFoundWriter.Take() + "}";
  return NS_OK;
}

// One row per function: local name, number of arguments, two flags, checker and runner. The first
// flag is true for the functions that write to the database. The second is true only for init, the
// one runner that does not call EnsureLayout. The arity has to cover the indexes the checker and
// runner use in mArgs.
const nsXQueryFunction kFunctions[] = {
    {"init", 0, true, true, NoCheck, RunInit},
    {"updateDescription", 2, true, false, CheckUpdate, RunUpdate},
    {"staleOrErrorDescription", 6, true, false, CheckStaleOrError, RunStaleOrError},
    {"moveDescription", 2, true, false, CheckTwoPaths, RunMove},
    {"removeDescription", 1, true, false, CheckOnePath, RunRemove},
    {"listDescriptions", 0, false, false, NoCheck, RunList},
    {"getLinkedAssets", 1, false, false, CheckPaths, RunLinkedAssets},
    {"findFonts", 1, false, false, CheckFontRequests, RunFindFonts},
};

}  // namespace

// Expects the name without its prefix and compares it exactly, case included. The arity is not
// compared, so that is left to the caller. The result points into a static table and needs no
// freeing; an unknown name gives null.
const nsXQueryFunction* NS_FindXQueryFunction(std::string_view aLocalName) {
  for (const auto& function : kFunctions)
    if (aLocalName == function.mLocalName) return &function;
  return nullptr;
}

// Lists the table in its own order as name and arity, beginning "im:init#0,
// im:updateDescription#2", so a new table row shows up here without further change.
std::string NS_XQueryAnsweredFunctions() {
  std::string list;
  for (const auto& function : kFunctions) {
    if (!list.empty()) list += ", ";
    list += std::string("im:") + function.mLocalName + "#" + std::to_string(function.mArity);
  }
  return list;
}
