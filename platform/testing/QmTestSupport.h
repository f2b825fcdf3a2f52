// Helpers for tests: fixture folders, temporary folders and running outside tools.
#ifndef QmTestSupport_h
#define QmTestSupport_h

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "nsError.h"

namespace qmtest {

// The outside test data folder (shared/testdata), or "" when it is absent: tests that need it
// use QM_REQUIRE_TESTDATA.
std::string TestDataDir();

// Whether this run is a CI run (CI=true): there a missing fixture or outside tool fails its test
// instead of skipping it, so that a green CI run means every test ran.
bool InCI();

// A fresh folder under $TMPDIR, removed with its contents when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return mPath; }
  std::string operator/(const std::string& aName) const { return mPath + "/" + aName; }

 private:
  std::string mPath;
};

struct CommandResult {
  int exitCode = -1;  // -1 when the program could not be started or was killed
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs a program with an argument vector (never through a shell), feeding aInput to its standard
// input. The program is looked up on PATH.
CommandResult RunCommand(const std::vector<std::string>& aArgv, const std::string& aInput = "");

// Whether a program is found on PATH (or, for a name with a slash, at that path).
bool HaveProgram(const std::string& aName);

// Runs the current thread's events until aDone answers true. False when it still does not after
// aBound: a guard against a hang that a test reports as a failure, never a timing check.
bool SpinUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aBound = std::chrono::seconds(60));

bool PathExists(const std::string& aPath);
// The names joined with ", ", for the reason of a skip that lists what was missing.
std::string Joined(const std::vector<std::string>& aNames);
std::string ReadFile(const std::string& aPath);
void WriteFile(const std::string& aPath, const std::string& aData);

}  // namespace qmtest

// In a test body: skips the test with aReason when aCondition is false, or fails it under CI.
#define QM_REQUIRE(aCondition, aReason)                                        \
  do {                                                                         \
    if (!(aCondition)) {                                                       \
      if (::qmtest::InCI()) GTEST_FAIL() << "needed under CI=true: " << aReason; \
      GTEST_SKIP() << aReason;                                                 \
    }                                                                          \
  } while (0)

// Needs an outside program on PATH.
#define QM_REQUIRE_PROGRAM(aName) \
  QM_REQUIRE(::qmtest::HaveProgram(aName), std::string("the program \"") + (aName) + "\" is not installed")

// Needs the outside test data folder (or one file or folder below it, when aRelative is not "").
#define QM_REQUIRE_TESTDATA(aRelative)                                                            \
  QM_REQUIRE(!::qmtest::TestDataDir().empty() &&                                                  \
                 (std::string(aRelative).empty() || ::qmtest::PathExists(::qmtest::TestDataDir() + "/" + (aRelative))), \
             std::string("the test data ") + (std::string(aRelative).empty() ? std::string("folder") : std::string(aRelative)) + \
                 " is missing (set QM_TESTDATA_DIR or provide ../shared/testdata)")

// After a loop over named fixtures or tools that went on past the missing ones: skips (or fails
// under CI) naming each one that was missing, so a partial run never passes as a whole one.
#define QM_REQUIRE_NONE_MISSING(aMissing, aWhat) \
  QM_REQUIRE((aMissing).empty(), std::string(aWhat) + " missing: " + ::qmtest::Joined(aMissing))

// Lets test failures print result codes by name.
inline void PrintTo(nsresult aRv, std::ostream* aOs) { *aOs << NS_ErrorName(aRv); }

#endif
