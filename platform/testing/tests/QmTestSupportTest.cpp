// The skip rule: a test whose data or tool is missing skips outside CI and fails under CI=true.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "QmTestSupport.h"

namespace {

// The probes do their work only in a child of the test below, which chooses their environment
// (QM_SKIP_PROBE=1 among it); anywhere else they pass at once, so no run lists them as not run.
bool InProbe() { return std::getenv("QM_SKIP_PROBE") != nullptr; }

TEST(SkipProbe, NeedsTheTestData) {
  if (InProbe()) QM_REQUIRE_TESTDATA("olefile/test-ole-file.doc");
}

TEST(SkipProbe, NeedsAProgram) {
  if (InProbe()) QM_REQUIRE_PROGRAM("qm-no-such-program");
}

TEST(SkipProbe, RanPastTheMissingOnes) {
  if (!InProbe()) return;
  std::vector<std::string> missing = {"a.doc", "b.ppt"};
  QM_REQUIRE_NONE_MISSING(missing, "outside test data");
}

TEST(QmRequire, FailsUnderCIAndSkipsOtherwise) {
  struct Case {
    const char* probe;
    const char* reason;
  } cases[] = {
      {"NeedsTheTestData", "the test data olefile/test-ole-file.doc is missing"},
      {"NeedsAProgram", "the program \"qm-no-such-program\" is not installed"},
      {"RanPastTheMissingOnes", "outside test data missing: a.doc, b.ppt"},
  };
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const Case& c : cases) {
    for (bool ci : {true, false}) {
      SCOPED_TRACE(std::string(c.probe) + (ci ? " under CI" : " outside CI"));
      std::vector<std::string> argv = {"env", "-u", "CI", "QM_TESTDATA_DIR=/nonexistent", "QM_SKIP_PROBE=1"};
      if (ci) argv.push_back("CI=true");
      argv.insert(argv.end(), {self, std::string("--gtest_filter=SkipProbe.") + c.probe});
      qmtest::CommandResult run = qmtest::RunCommand(argv);
      EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
      if (ci) {
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.out.find("needed under CI=true: "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("[  FAILED  ]"), std::string::npos) << run.out;
      } else {
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
      }
    }
  }
}

TEST(QmRequire, FindsProgramsOnPathOrByTheirPath) {
  struct {
    const char* name;
    bool found;
  } const cases[] = {
      {"sh", true}, {"/bin/sh", true}, {"qm-no-such-program", false}, {"/nonexistent/sh", false}};
  for (const auto& c : cases) EXPECT_EQ(qmtest::HaveProgram(c.name), c.found) << c.name;
}

}  // namespace
