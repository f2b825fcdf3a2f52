// The copy routine that staging copies and the zip writer share.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "QmTestSupport.h"
#include "nsFaultInjector.h"
#include "nsFileCopy.h"

namespace {

TEST(FileCopy, CopiesIntoANewFileOrLeavesNone) {
  qmtest::TempDir dir;
  const std::string source = dir / "source";
  std::string big(300 * 1024, 'x');  // several chunks
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = char('a' + i % 26);
  qmtest::WriteFile(source, big);

  ASSERT_EQ(NS_CopyFileToNew(source, dir / "copy", 0640), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(dir / "copy"), big);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0600, 0600u);
  EXPECT_EQ(st.st_mode & 0007, 0u);

  // No source: an empty file.
  ASSERT_EQ(NS_CopyFileToNew("", dir / "empty", 0600), NS_OK);
  EXPECT_EQ(qmtest::ReadFile(dir / "empty"), "");

  const struct {
    const char* mName;
    std::string mFrom;
    std::string mTo;
    nsresult mExpected;
  } failures[] = {
      {"the target exists", source, dir / "copy", NS_ERROR_FILE_ALREADY_EXISTS},
      {"the source is missing", dir / "missing", dir / "out1", NS_ERROR_FILE_NOT_FOUND},
      {"the target's folder is missing", source, dir / "no/out2", NS_ERROR_FILE_NOT_FOUND},
  };
  for (const auto& row : failures) {
    SCOPED_TRACE(row.mName);
    EXPECT_EQ(NS_CopyFileToNew(row.mFrom, row.mTo, 0600), row.mExpected);
  }
  EXPECT_EQ(qmtest::ReadFile(dir / "copy"), big) << "an existing target was touched";
  EXPECT_FALSE(qmtest::PathExists(dir / "out1"));

  // A write that fails half-way leaves no partial copy.
  for (uint32_t nth : {1u, 3u}) {
    SCOPED_TRACE(nth);
    nsAutoFaultInjection fault(nsFaultKind::Write, nth, NS_ERROR_FILE_NO_DEVICE_SPACE);
    EXPECT_EQ(NS_CopyFileToNew(source, dir / "partial", 0600), NS_ERROR_FILE_NO_DEVICE_SPACE);
    EXPECT_FALSE(qmtest::PathExists(dir / "partial"));
  }
}

}  // namespace
