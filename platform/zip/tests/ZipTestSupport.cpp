// Helpers shared by the zip area's tests.
#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "nsNetUtil.h"

namespace ziptest {

nsCOMPtr<nsIFile> File(const std::string& aPath) {
  nsCOMPtr<nsIFile> file;
  NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), false, getter_AddRefs(file));
  return file;
}

nsCOMPtr<nsIInputStream> StringStream(const std::string& aData) {
  nsCOMPtr<nsIInputStream> stream;
  NS_NewCStringInputStream(getter_AddRefs(stream), nsDependentCString(aData.data(), uint32_t(aData.size())));
  return stream;
}

std::string ReadAll(nsIInputStream* aStream, nsresult* aRv, uint32_t aChunk) {
  std::string out;
  std::string buffer(aChunk, '\0');
  nsresult rv = NS_OK;
  for (int guard = 0; guard < 1000000; ++guard) {
    uint32_t n = 0;
    rv = aStream->Read(buffer.data(), aChunk, &n);
    if (NS_FAILED(rv) || n == 0) break;
    out.append(buffer.data(), n);
  }
  if (aRv) *aRv = rv;
  return out;
}

qmtest::CommandResult Python(const std::string& aProgram, const std::vector<std::string>& aArgs) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", aProgram};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  return qmtest::RunCommand(argv);
}

std::vector<std::string> ListDir(const std::string& aDir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(aDir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string NoiseBytes(size_t aLength, uint32_t aSeed) {
  std::string out(aLength, '\0');
  uint32_t x = aSeed ? aSeed : 1;
  for (size_t i = 0; i < aLength; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = char(x & 0xFF);
  }
  return out;
}

namespace {

// Writes an archive with Python's zipfile: arguments are the archive path, then name and
// content file pairs; names ending in "/" are folders. Every entry is dated 2020-01-02 03:04:06
// and deflated.
const char* kMakeProgram = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, source in zip(sys.argv[2::2], sys.argv[3::2]):
        info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_STORED if name.endswith("/") else zipfile.ZIP_DEFLATED
        z.writestr(info, b"" if name.endswith("/") else open(source, "rb").read())
)";

}  // namespace

std::string MakeArchive(const qmtest::TempDir& aDir, const std::vector<std::pair<std::string, std::string>>& aEntries) {
  std::vector<std::string> args = {aDir / "made.zip"};
  int i = 0;
  for (const auto& [name, data] : aEntries) {
    std::string source = aDir / ("content-" + std::to_string(i++));
    qmtest::WriteFile(source, data);
    args.push_back(name);
    args.push_back(source);
  }
  auto made = Python(kMakeProgram, args);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return args[0];
}

namespace {

// Turns byte aAt of the name aPlaceholder into a NUL in the archive's central directory only (its
// local header keeps the placeholder), as a hostile producer would write it. With "gap", 16
// bytes are put between the central directory and its end record, which libzip reads past and
// minizip does not.
const char* kPutNulProgram = R"(
import sys, struct
path, placeholder, at = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3])
data = bytearray(open(path, "rb").read())
eocd = data.rfind(b"PK\x05\x06")
i = struct.unpack_from("<I", data, eocd + 16)[0]
patched = 0
while i < eocd:
    assert data[i:i + 4] == b"PK\x01\x02"
    n, m, k = struct.unpack_from("<HHH", data, i + 28)
    if data[i + 46:i + 46 + n] == placeholder:
        data[i + 46 + at] = 0
        patched += 1
    i += 46 + n + m + k
assert patched == 1
if sys.argv[4:] == ["gap"]:
    data[eocd:eocd] = bytes(16)
open(path, "wb").write(data)
)";

// The central-directory names as Python's zipfile reads them, a NUL shown as "<NUL>".
const char* kStoredNamesProgram = R"(
import sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    print(info.orig_filename.replace("\0", "<NUL>"))
)";

}  // namespace

std::string MakeArchiveWithNul(const qmtest::TempDir& aDir,
                               const std::vector<std::pair<std::string, std::string>>& aEntries,
                               const std::string& aPlaceholder, size_t aAt, bool aGap) {
  std::string path = MakeArchive(aDir, aEntries);
  std::vector<std::string> args = {path, aPlaceholder, std::to_string(aAt)};
  if (aGap) args.push_back("gap");
  auto patched = Python(kPutNulProgram, args);
  EXPECT_EQ(patched.exitCode, 0) << patched.err;
  return path;
}

std::vector<std::string> StoredNames(const std::string& aPath) {
  auto listed = Python(kStoredNamesProgram, {aPath});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::vector<std::string> names;
  size_t start = 0;
  while (start < listed.out.size()) {
    size_t end = listed.out.find('\n', start);
    if (end == std::string::npos) end = listed.out.size();
    names.push_back(listed.out.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace ziptest
