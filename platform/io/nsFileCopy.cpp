// Copying a file's bytes into a new file.
#include "nsFileCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "nsFaultInjector.h"

namespace {

constexpr size_t kCopyChunk = 64 * 1024;

nsresult WriteAll(int aFd, const char* aData, size_t aLength) {
  while (aLength > 0) {
    nsresult rv;
    if (NS_FaultInjectorShouldFail(nsFaultKind::Write, &rv)) return rv;
    ssize_t n = ::write(aFd, aData, aLength);
    if (n < 0) {
      if (errno == EINTR) continue;
      return NS_ErrorForErrno(errno);
    }
    aData += n;
    aLength -= size_t(n);
  }
  return NS_OK;
}

}  // namespace

nsresult NS_CopyFileToNew(const std::string& aFrom, const std::string& aTo, uint32_t aMode) {
  int out = ::open(aTo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(aMode & 07777));
  if (out < 0) return NS_ErrorForErrno(errno);
  nsresult rv = NS_OK;
  if (!aFrom.empty()) {
    int in = ::open(aFrom.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      rv = NS_ErrorForErrno(errno);
    } else {
      std::vector<char> buffer(kCopyChunk);
      for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
          if (errno == EINTR) continue;
          rv = NS_ErrorForErrno(errno);
          break;
        }
        if (n == 0) break;
        rv = WriteAll(out, buffer.data(), size_t(n));
        if (NS_FAILED(rv)) break;
      }
      ::close(in);
    }
  }
  if (::close(out) != 0 && NS_SUCCEEDED(rv)) rv = NS_ErrorForErrno(errno);
  if (NS_FAILED(rv)) ::unlink(aTo.c_str());
  return rv;
}
