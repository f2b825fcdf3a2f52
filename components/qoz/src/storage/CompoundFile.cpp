// POSIX file access for the compound storage engine.
#include "CompoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int sFaultCountdown = 0;
CompoundFile::ChangeHook sChangeHook = nullptr;

nsresult ErrnoToResult(int aErrno) {
  switch (aErrno) {
    case ENOENT:
    case ENOTDIR:
      return NS_ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return NS_ERROR_FILE_ACCESS_DENIED;
    case EROFS:
    case EBADF:
      return NS_ERROR_FILE_READ_ONLY;
    case ENOSPC:
    case EDQUOT:
      return NS_ERROR_FILE_NO_DEVICE_SPACE;
    case EFBIG:
      return NS_ERROR_FILE_TOO_BIG;
    case EISDIR:
      return NS_ERROR_FILE_IS_DIRECTORY;
    case ENAMETOOLONG:
      return NS_ERROR_FILE_NAME_TOO_LONG;
    default:
      return NS_ERROR_FAILURE;
  }
}

}  // namespace

CompoundFile::~CompoundFile() { close(); }

void CompoundFile::FailNthChangeForTesting(int aNth) { sFaultCountdown = aNth > 0 ? aNth : 0; }

void CompoundFile::SetChangeHook(ChangeHook aHook) { sChangeHook = aHook; }

bool CompoundFile::InjectedFailure(Change aChange, nsresult* aRv) {
  *aRv = NS_ERROR_FAILURE;
  if (sChangeHook && sChangeHook(aChange, aRv)) return true;
  *aRv = NS_ERROR_FAILURE;
  if (sFaultCountdown <= 0) return false;
  return --sFaultCountdown == 0;
}

nsresult CompoundFile::open(const std::string& aPath, bool aWritable) {
  close();
  if (aPath.empty() || aPath.find('\0') != std::string::npos) return NS_ERROR_FILE_INVALID_PATH;
  int fd;
  do {
    fd = ::open(aPath.c_str(), (aWritable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrnoToResult(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return ErrnoToResult(err);
  }
  // Only a regular file has a stable length; a folder, a pipe or a device is not a compound file.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? NS_ERROR_FILE_IS_DIRECTORY : NS_ERROR_FILE_UNKNOWN_TYPE;
  }
  mFd = fd;
  mSize = uint64_t(st.st_size);
  return NS_OK;
}

void CompoundFile::close() {
  if (mFd >= 0) {
    ::close(mFd);  // nothing is buffered here, so a failing close loses nothing of ours
    mFd = -1;
  }
  mSize = 0;
}

nsresult CompoundFile::readAt(uint64_t aOffset, void* aBuffer, size_t aLength, size_t* aRead) {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(aBuffer);
  while (done < aLength) {
    if (aOffset + done > uint64_t(INT64_MAX)) break;
    ssize_t got = ::pread(mFd, out + done, aLength - done, off_t(aOffset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrnoToResult(errno);
    }
    if (got == 0) break;  // end of file
    done += size_t(got);
  }
  *aRead = done;
  return NS_OK;
}

nsresult CompoundFile::writeAt(uint64_t aOffset, const void* aBuffer, size_t aLength) {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  if (aOffset > uint64_t(INT64_MAX) - aLength) return NS_ERROR_FILE_TOO_BIG;
  nsresult injected = NS_OK;
  if (InjectedFailure(Change::Write, &injected)) return injected;
  size_t done = 0;
  auto* in = static_cast<const uint8_t*>(aBuffer);
  while (done < aLength) {
    ssize_t put = ::pwrite(mFd, in + done, aLength - done, off_t(aOffset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return ErrnoToResult(errno);
    }
    if (put == 0) return NS_ERROR_FILE_NO_DEVICE_SPACE;
    done += size_t(put);
    if (aOffset + done > mSize) mSize = aOffset + done;
  }
  return NS_OK;
}

nsresult CompoundFile::extendTo(uint64_t aSize) {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  if (aSize <= mSize) return NS_OK;
  if (aSize > uint64_t(INT64_MAX)) return NS_ERROR_FILE_TOO_BIG;
  nsresult injected = NS_OK;
  if (InjectedFailure(Change::Write, &injected)) return injected;
  int rc;
  do {
    rc = ::ftruncate(mFd, off_t(aSize));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return ErrnoToResult(errno);
  mSize = aSize;
  return NS_OK;
}

nsresult CompoundFile::sync() {
  if (mFd < 0) return NS_BASE_STREAM_CLOSED;
  nsresult injected = NS_OK;
  if (InjectedFailure(Change::Sync, &injected)) return injected;
  int rc;
  do {
    rc = ::fsync(mFd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? NS_OK : ErrnoToResult(errno);
}
