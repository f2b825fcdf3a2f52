// Helpers shared by the zip area's sources (not for callers outside it): failure lines, result
// codes of libzip, zlib and errno, entry-name checks, name patterns and DOS time limits.
#ifndef nsZipUtils_h
#define nsZipUtils_h

#include <atomic>
#include <ctime>
#include <string>
#include <string_view>

#include "nsError.h"
#include "nscore.h"

struct zip_error;
typedef struct zip_error zip_error_t;

// Writes one warning line to the "zip" logger: aWhat, then ": " and the code's name when aRv is
// a failure. Any thread.
void NS_ZipLogFailureAt(const char* aFile, int aLine, const char* aFunction, std::string_view aWhat,
                        nsresult aRv);
#define ZIP_LOG(what, rv) NS_ZipLogFailureAt(__FILE__, __LINE__, __func__, (what), (rv))
// Logs and answers the code, for one-line failure returns.
#define ZIP_FAIL(what, rv) (ZIP_LOG(what, rv), (rv))
// One debug line to the "zip" logger.
void NS_ZipLogDebugAt(const char* aFile, int aLine, const char* aFunction, std::string_view aWhat);
#define ZIP_DEBUG(what) NS_ZipLogDebugAt(__FILE__, __LINE__, __func__, (what))

// The result code of a libzip error (its system part mapped through errno where it has one).
nsresult NS_ZipErrorToResult(zip_error_t* aError);
nsresult NS_ZipErrorCodeToResult(int aZipError, int aSystemError);

// Whether an entry name is a relative path that stays inside any folder it is extracted into:
// valid UTF-8, not empty, no leading "/", no backslash or NUL, no "." or ".." segment and no
// empty segment (a folder's final "/" is allowed). A name of a drive ("C:...") is refused too.
bool NS_ZipEntryNameIsSafe(std::string_view aName);

// Whether aText is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool NS_ZipIsValidUTF8(std::string_view aText);

// Shell-style matching of entry names: "*", "?", "[set]", "[^set]", "\x". Answers -1 for a
// malformed pattern, 1 for a match, 0 otherwise. Runs in O(len(name) * len(pattern)) at worst,
// so a hostile pattern cannot make a search take exponential time.
int NS_ZipMatchPattern(std::string_view aPattern, std::string_view aName);
// Whether the pattern is well-formed.
bool NS_ZipPatternIsValid(std::string_view aPattern);

// A modification time (microseconds since 1970) as seconds within the range DOS times can
// hold (1980-01-01 to 2107-12-31, local time), clamped at both ends.
time_t NS_ZipClampToDosRange(PRTime aTime);

// A thread-safe reference count for plain classes of the area held by RefPtr.
template <class T>
class nsZipRefCounted {
 public:
  void AddRef() const { mRefCnt.fetch_add(1, std::memory_order_relaxed); }
  void Release() const {
    if (mRefCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<const T*>(this);
  }

 protected:
  nsZipRefCounted() = default;
  ~nsZipRefCounted() = default;

 private:
  mutable std::atomic<uint32_t> mRefCnt{0};
};

// A unique path beside aPath for a temporary file: aPath + "." + random + aSuffix.
std::string NS_ZipSiblingTempPath(const std::string& aPath, const char* aSuffix);

// fsync of a path's folder, so that a rename into it survives a crash.
nsresult NS_ZipSyncParentDir(const std::string& aPath);

#endif
