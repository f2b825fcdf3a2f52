// Helpers shared by the zip area's tests: files, streams and the outside tools that check them.
#ifndef ZipTestSupport_h
#define ZipTestSupport_h

#include <string>
#include <vector>

#include "QmTestSupport.h"
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIInputStream.h"

namespace ziptest {

nsCOMPtr<nsIFile> File(const std::string& aPath);
nsCOMPtr<nsIInputStream> StringStream(const std::string& aData);
// Reads a stream to its end (or to its first failure, whose code lands in *aRv).
std::string ReadAll(nsIInputStream* aStream, nsresult* aRv = nullptr, uint32_t aChunk = 4096);
// Runs a Python 3 program (the system interpreter, for its zipfile module) with arguments.
qmtest::CommandResult Python(const std::string& aProgram, const std::vector<std::string>& aArgs);
// The names of the files in a folder, sorted.
std::vector<std::string> ListDir(const std::string& aDir);
// An archive written by Python's zipfile in aDir ("made.zip"), entries in order (names ending in
// "/" are folders), each dated 2020-01-02 03:04:06; its path.
std::string MakeArchive(const qmtest::TempDir& aDir, const std::vector<std::pair<std::string, std::string>>& aEntries);
// MakeArchive, then byte aAt of the entry name aPlaceholder made a NUL in the central directory
// only, as a hostile producer would write it (aGap: 16 bytes before the end record, which libzip
// reads past and minizip does not).
std::string MakeArchiveWithNul(const qmtest::TempDir& aDir,
                               const std::vector<std::pair<std::string, std::string>>& aEntries,
                               const std::string& aPlaceholder, size_t aAt, bool aGap = false);
// The central-directory names as Python's zipfile reads them, a NUL shown as "<NUL>".
std::vector<std::string> StoredNames(const std::string& aPath);
// Deterministic bytes that compress poorly.
std::string NoiseBytes(size_t aLength, uint32_t aSeed);

}  // namespace ziptest

#endif
