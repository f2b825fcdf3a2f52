// The functions of the metadata vocabulary that the engine answers, and what each does in SQL.
#ifndef nsXQueryFunctions_h
#define nsXQueryFunctions_h

#include <cstddef>
#include <string>
#include <string_view>

#include "nsError.h"
#include "nsXQueryParser.h"

struct sqlite3;

// One answered function. Its SQL is fixed text: the call's argument values reach SQLite only as
// bound parameters, so no query text can change a statement.
struct nsXQueryFunction {
  const char* mLocalName;
  size_t mArity;
  // Takes the database's writer lock and runs in one write transaction.
  bool mWrites;
  // May make the database file when it is missing (only the initialisation does).
  bool mCreates;
  // Checks the argument values' kinds at compile time: false with an XPTY0004 message.
  bool (*mCheck)(const nsXQueryCall& aCall, std::string* aError);
  // Runs the call on a lent connection, inside a write transaction (mWrites) or a read
  // transaction; the result text or an error message.
  nsresult (*mRun)(sqlite3* aConnection, const nsXQueryCall& aCall, std::string* aResult, std::string* aError);
};

// The answered function of the metadata namespace with this local name, or null.
const nsXQueryFunction* NS_FindXQueryFunction(std::string_view aLocalName);

// "im:init#0, ..." for messages.
std::string NS_XQueryAnsweredFunctions();

// The version of the database layout that im:init makes, kept in SQLite's user_version.
// Layout 1 held the descriptions and their facts; layout 2 adds each path's asset answer and
// its link and font rows. im:init upgrades 1 to 2, keeping the rows.
inline constexpr int kXQuerySchemaVersion = 2;

#endif
