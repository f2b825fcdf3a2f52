// The zip writer: builds the new archive on a temporary copy and renames it into place.
#include "nsZipWriter.h"

#include <fcntl.h>
#include <prio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "nsFaultInjector.h"
#include "nsFileCopy.h"
#include "nsIInputStream.h"
#include "nsZipArchive.h"
#include "nsZipRawNames.h"
#include "nsZipUtils.h"

NS_IMPL_ISUPPORTS(nsZipWriter, nsIZipWriter)

namespace {

constexpr size_t kChunk = 64 * 1024;

nsresult WriteAll(int aFd, const char* aData, size_t aLength) {
  while (aLength > 0) {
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

nsresult CompressionMethod(int32_t aCompression, zip_int32_t* aMethod, zip_uint32_t* aLevel) {
  if (aCompression == nsIZipWriter::COMPRESSION_DEFAULT_LEVEL) aCompression = nsIZipWriter::COMPRESSION_BEST;
  if (aCompression < 0 || aCompression > 9) return NS_ERROR_INVALID_ARG;
  *aMethod = aCompression == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  *aLevel = zip_uint32_t(aCompression);
  return NS_OK;
}

}  // namespace

nsZipWriter::~nsZipWriter() { Abandon(); }

void nsZipWriter::Abandon() {
  if (mZip) {
    zip_discard(mZip);
    mZip = nullptr;
  }
  if (!mTempPath.empty()) {
    ::unlink(mTempPath.c_str());
    mTempPath.clear();
  }
  if (mSpoolFd >= 0) {
    ::close(mSpoolFd);
    mSpoolFd = -1;
  }
  if (!mSpoolPath.empty()) {
    ::unlink(mSpoolPath.c_str());
    mSpoolPath.clear();
  }
  mSpoolSize = 0;
  mModified = false;
  mFile = nullptr;
  mTargetPath.clear();
}

namespace {

// The reader refuses entries whose stored names hold a NUL byte; written back, libzip would give
// them the name it shows (a space for each NUL), one their bytes never said. So they leave the
// copy being rewritten, with a line; an archive closed without a change keeps them as it was.
void DropNulNamedEntries(zip_t* aZip, const std::string& aCopy, const std::string& aTarget) {
  const int fd = ::open(aCopy.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  nsZipNulNames nul;
  NS_ZipFindNulNames(fd, aZip, &nul);
  ::close(fd);
  for (size_t i = 0; i < nul.mFlags.size(); ++i)
    if (nul.mFlags[i]) zip_delete(aZip, zip_uint64_t(i));
  if (nul.mCount) {
    ZIP_LOG("dropped " + std::to_string(nul.mCount) + " entries of " + aTarget +
                " whose stored names hold a NUL byte from its rewrite",
            NS_ERROR_FILE_UNRECOGNIZED_PATH);
  }
}

}  // namespace

NS_IMETHODIMP nsZipWriter::Open(nsIFile* aFile, int32_t aIoFlags) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  if (mZip) return NS_ERROR_ALREADY_INITIALIZED;
  if (!(aIoFlags & (PR_WRONLY | PR_RDWR))) return ZIP_FAIL("the writer needs write access", NS_ERROR_INVALID_ARG);

  nsCString nativePath;
  nsresult rv = aFile->GetNativePath(nativePath);
  if (NS_FAILED(rv)) return rv;
  std::string target(nativePath.get(), nativePath.Length());

  struct stat st;
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return NS_ErrorForErrno(errno);
  if (exists && S_ISDIR(st.st_mode)) return NS_ERROR_FILE_IS_DIRECTORY;
  if (!exists && !(aIoFlags & PR_CREATE_FILE)) return NS_ERROR_FILE_NOT_FOUND;

  std::string temp = NS_ZipSiblingTempPath(target, ".tmp");
  int error = 0;
  zip_t* zip = nullptr;
  if (exists && !(aIoFlags & PR_TRUNCATE)) {
    // libzip rewrites the file it opened; working on a copy keeps the target intact until the
    // final rename, and lets that rename be ours (flushed first, with the fault injector).
    rv = NS_CopyFileToNew(target, temp, 0600);
    if (NS_FAILED(rv)) return ZIP_FAIL("cannot copy " + target, rv);
    zip = zip_open(temp.c_str(), 0, &error);
    if (zip) DropNulNamedEntries(zip, temp, target);
  } else {
    zip = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  }
  if (!zip) {
    ::unlink(temp.c_str());
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    rv = NS_ZipErrorToResult(&ze);
    zip_error_fini(&ze);
    return ZIP_FAIL("cannot open " + target + " for writing", rv);
  }
  nsCOMPtr<nsIFile> file;
  rv = aFile->Clone(getter_AddRefs(file));
  if (NS_FAILED(rv)) {
    zip_discard(zip);
    ::unlink(temp.c_str());
    return rv;
  }
  mZip = zip;
  mFile = file;
  mTargetPath = target;
  mTempPath = temp;
  mTargetExisted = exists;
  mTargetMode = exists ? (st.st_mode & 07777) : 0;
  // A new archive, or one asked to be emptied, has to reach the disk even without entries.
  mModified = !exists || (aIoFlags & PR_TRUNCATE);
  return NS_OK;
}

NS_IMETHODIMP nsZipWriter::GetFile(nsIFile** aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  if (!mFile) return NS_ERROR_NOT_INITIALIZED;
  return mFile->Clone(aFile);
}

nsresult nsZipWriter::CheckNewName(const nsACString& aName, bool aDirectory, std::string* aResult) {
  if (!mZip) return NS_ERROR_NOT_INITIALIZED;
  std::string name(aName.BeginReading(), aName.Length());
  if (aDirectory && !name.empty() && name.back() != '/') name.push_back('/');
  if (!aDirectory && !name.empty() && name.back() == '/') {
    return ZIP_FAIL("a file entry name cannot end in /: " + name, NS_ERROR_FILE_UNRECOGNIZED_PATH);
  }
  if (!NS_ZipEntryNameIsSafe(name)) {
    return ZIP_FAIL("refused an entry name that leaves its folder: " + name, NS_ERROR_FILE_UNRECOGNIZED_PATH);
  }
  // A file and a folder of the same name would collide when the archive is extracted.
  std::string other = aDirectory ? name.substr(0, name.size() - 1) : name + "/";
  if (zip_name_locate(mZip, name.c_str(), 0) >= 0 || zip_name_locate(mZip, other.c_str(), 0) >= 0) {
    return NS_ERROR_FILE_ALREADY_EXISTS;
  }
  *aResult = std::move(name);
  return NS_OK;
}

nsresult nsZipWriter::SpoolWrite(const char* aData, uint32_t aLength) {
  // The spool is a file written with the entry's bytes: a failing disk shows here first.
  nsresult rv;
  if (NS_FaultInjectorShouldFail(nsFaultKind::Write, &rv)) return ZIP_FAIL("injected spool write failure", rv);
  if (mSpoolFd < 0) {
    std::string path = NS_ZipSiblingTempPath(mTargetPath, ".spool.tmp");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return ZIP_FAIL("cannot create the spool file " + path, NS_ErrorForErrno(errno));
    mSpoolFd = fd;
    mSpoolPath = path;
  }
  rv = WriteAll(mSpoolFd, aData, aLength);
  if (NS_SUCCEEDED(rv)) mSpoolSize += aLength;
  return rv;
}

nsresult nsZipWriter::Spool(nsIInputStream* aStream, uint64_t* aOffset, uint64_t* aLength) {
  uint64_t start = mSpoolSize;
  std::vector<char> buffer(kChunk);
  for (;;) {
    uint32_t n = 0;
    nsresult rv = aStream->Read(buffer.data(), uint32_t(buffer.size()), &n);
    if (NS_FAILED(rv)) return ZIP_FAIL("cannot read an entry's stream", rv);
    if (n == 0) break;
    rv = SpoolWrite(buffer.data(), n);
    if (NS_FAILED(rv)) return rv;
  }
  *aOffset = start;
  *aLength = mSpoolSize - start;
  return NS_OK;
}

nsresult nsZipWriter::SpoolFd(int aFd, uint64_t* aOffset, uint64_t* aLength) {
  uint64_t start = mSpoolSize;
  std::vector<char> buffer(kChunk);
  for (;;) {
    ssize_t n = ::read(aFd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return NS_ErrorForErrno(errno);
    }
    if (n == 0) break;
    nsresult rv = SpoolWrite(buffer.data(), uint32_t(n));
    if (NS_FAILED(rv)) return rv;
  }
  *aOffset = start;
  *aLength = mSpoolSize - start;
  return NS_OK;
}

nsresult nsZipWriter::AddSpooled(const std::string& aName, uint64_t aOffset, uint64_t aLength, PRTime aModTime,
                                 int32_t aCompression) {
  zip_int32_t method;
  zip_uint32_t level;
  nsresult rv = CompressionMethod(aCompression, &method, &level);
  if (NS_FAILED(rv)) return rv;
  // libzip reads a length of 0 as "to the end of the file", so an empty entry is an empty buffer.
  zip_source_t* source = aLength == 0 ? zip_source_buffer(mZip, nullptr, 0, 0)
                                      : zip_source_file(mZip, mSpoolPath.c_str(), aOffset, zip_int64_t(aLength));
  if (!source) return ZIP_FAIL("cannot make an entry source", NS_ZipErrorToResult(zip_get_error(mZip)));
  zip_int64_t index = zip_file_add(mZip, aName.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    rv = NS_ZipErrorToResult(zip_get_error(mZip));
    zip_source_free(source);
    return ZIP_FAIL("cannot add " + aName, rv);
  }
  if (zip_set_file_compression(mZip, zip_uint64_t(index), method, level) != 0 ||
      zip_file_set_mtime(mZip, zip_uint64_t(index), NS_ZipClampToDosRange(aModTime), 0) != 0) {
    rv = NS_ZipErrorToResult(zip_get_error(mZip));
    zip_delete(mZip, zip_uint64_t(index));
    return ZIP_FAIL("cannot set up " + aName, rv);
  }
  mModified = true;
  return NS_OK;
}

NS_IMETHODIMP nsZipWriter::AddEntryDirectory(const nsACString& aZipEntry, PRTime aModTime, bool aQueue) {
  std::lock_guard<std::mutex> lock(mLock);
  std::string name;
  nsresult rv = CheckNewName(aZipEntry, true, &name);
  if (NS_FAILED(rv)) return rv;
  zip_int64_t index = zip_dir_add(mZip, name.c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) return ZIP_FAIL("cannot add " + name, NS_ZipErrorToResult(zip_get_error(mZip)));
  if (zip_file_set_mtime(mZip, zip_uint64_t(index), NS_ZipClampToDosRange(aModTime), 0) != 0) {
    rv = NS_ZipErrorToResult(zip_get_error(mZip));
    zip_delete(mZip, zip_uint64_t(index));
    return ZIP_FAIL("cannot date " + name, rv);
  }
  mModified = true;
  return NS_OK;
}

NS_IMETHODIMP nsZipWriter::AddEntryFile(const nsACString& aZipEntry, int32_t aCompression, nsIFile* aFile,
                                        bool aQueue) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  nsCString nativePath;
  nsresult rv = aFile->GetNativePath(nativePath);
  if (NS_FAILED(rv)) return rv;
  struct stat st;
  if (::stat(nativePath.get(), &st) != 0) return NS_ErrorForErrno(errno);
  PRTime modTime = PRTime(st.st_mtim.tv_sec) * PR_USEC_PER_SEC + st.st_mtim.tv_nsec / 1000;
  if (S_ISDIR(st.st_mode)) return AddEntryDirectory(aZipEntry, modTime, aQueue);

  std::lock_guard<std::mutex> lock(mLock);
  std::string name;
  rv = CheckNewName(aZipEntry, false, &name);
  if (NS_FAILED(rv)) return rv;
  zip_int32_t method;
  zip_uint32_t level;
  rv = CompressionMethod(aCompression, &method, &level);
  if (NS_FAILED(rv)) return rv;
  int fd = ::open(nativePath.get(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NS_ErrorForErrno(errno);
  uint64_t offset = 0, length = 0;
  rv = SpoolFd(fd, &offset, &length);
  ::close(fd);
  if (NS_FAILED(rv)) return ZIP_FAIL("cannot read " + std::string(nativePath.get()), rv);
  return AddSpooled(name, offset, length, modTime, aCompression);
}

NS_IMETHODIMP nsZipWriter::AddEntryStream(const nsACString& aZipEntry, PRTime aModTime, int32_t aCompression,
                                          nsIInputStream* aStream, bool aQueue) {
  if (!aStream) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  std::string name;
  nsresult rv = CheckNewName(aZipEntry, false, &name);
  if (NS_FAILED(rv)) return rv;
  zip_int32_t method;
  zip_uint32_t level;
  rv = CompressionMethod(aCompression, &method, &level);
  if (NS_FAILED(rv)) return rv;
  uint64_t offset = 0, length = 0;
  rv = Spool(aStream, &offset, &length);
  if (NS_FAILED(rv)) return rv;
  return AddSpooled(name, offset, length, aModTime, aCompression);
}

NS_IMETHODIMP nsZipWriter::RemoveEntry(const nsACString& aZipEntry, bool aQueue) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mZip) return NS_ERROR_NOT_INITIALIZED;
  nsCString name(aZipEntry);
  if (name.IsEmpty() || name.FindChar('\0') >= 0) return NS_ERROR_FILE_TARGET_DOES_NOT_EXIST;
  zip_int64_t index = zip_name_locate(mZip, name.get(), 0);
  if (index < 0) return NS_ERROR_FILE_TARGET_DOES_NOT_EXIST;
  if (zip_delete(mZip, zip_uint64_t(index)) != 0) return NS_ZipErrorToResult(zip_get_error(mZip));
  mModified = true;
  return NS_OK;
}

NS_IMETHODIMP nsZipWriter::HasEntry(const nsACString& aZipEntry, bool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  if (!mZip) return NS_ERROR_NOT_INITIALIZED;
  nsCString name(aZipEntry);
  *aResult = !name.IsEmpty() && name.FindChar('\0') < 0 && zip_name_locate(mZip, name.get(), 0) >= 0;
  return NS_OK;
}

NS_IMETHODIMP nsZipWriter::GetEntry(const nsACString& aZipEntry, nsIZipEntry** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  if (!mZip) return NS_ERROR_NOT_INITIALIZED;
  nsCString name(aZipEntry);
  if (name.IsEmpty() || name.FindChar('\0') >= 0) return NS_ERROR_FILE_TARGET_DOES_NOT_EXIST;
  zip_int64_t index = zip_name_locate(mZip, name.get(), 0);
  if (index < 0) return NS_ERROR_FILE_TARGET_DOES_NOT_EXIST;
  zip_stat_t st;
  nsresult rv = NS_ZipStatEntry(mZip, index, &st);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIZipEntry> entry = new nsZipEntryRecord(st);
  entry.forget(aResult);
  return NS_OK;
}

nsresult nsZipWriter::WriteTemp() {
  nsresult rv;
  if (NS_FaultInjectorShouldFail(nsFaultKind::Write, &rv)) return ZIP_FAIL("injected write failure", rv);
  zip_int64_t count = zip_get_num_entries(mZip, 0);
  zip_int64_t live = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    if (zip_get_name(mZip, zip_uint64_t(i), 0)) ++live;
  }
  if (live == 0) {
    // libzip deletes an archive that would have no entries; an empty archive is its end
    // record alone.
    zip_discard(mZip);
    mZip = nullptr;
    static const char kEmptyArchive[22] = {'P', 'K', 5, 6};
    int fd = ::open(mTempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return NS_ErrorForErrno(errno);
    rv = WriteAll(fd, kEmptyArchive, sizeof(kEmptyArchive));
    if (::close(fd) != 0 && NS_SUCCEEDED(rv)) rv = NS_ErrorForErrno(errno);
    return rv;
  }
  if (zip_close(mZip) != 0) {
    rv = NS_ZipErrorToResult(zip_get_error(mZip));
    ZIP_LOG(std::string("cannot write ") + mTempPath + " (" + zip_strerror(mZip) + ")", rv);
    zip_discard(mZip);
    mZip = nullptr;
    return rv;
  }
  mZip = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsZipWriter::Close() {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mZip) return NS_ERROR_NOT_INITIALIZED;
  if (!mModified) {
    Abandon();
    return NS_OK;
  }
  nsresult rv = WriteTemp();
  if (NS_SUCCEEDED(rv) && NS_FaultInjectorShouldFail(nsFaultKind::Flush, &rv)) ZIP_LOG("injected flush failure", rv);
  if (NS_SUCCEEDED(rv)) {
    int fd = ::open(mTempPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      rv = NS_ErrorForErrno(errno);
    } else {
      if (mTargetExisted && ::fchmod(fd, mTargetMode) != 0) rv = NS_ErrorForErrno(errno);
      if (NS_SUCCEEDED(rv) && ::fsync(fd) != 0) rv = NS_ErrorForErrno(errno);
      ::close(fd);
    }
  }
  if (NS_SUCCEEDED(rv) && NS_FaultInjectorShouldFail(nsFaultKind::Rename, &rv)) ZIP_LOG("injected rename failure", rv);
  if (NS_SUCCEEDED(rv) && ::rename(mTempPath.c_str(), mTargetPath.c_str()) != 0) rv = NS_ErrorForErrno(errno);
  if (NS_FAILED(rv)) {
    ZIP_LOG("cannot write " + mTargetPath + "; it is left as it was", rv);
    Abandon();
    return rv;
  }
  mTempPath.clear();  // renamed: nothing to remove
  std::string target = mTargetPath;
  Abandon();
  // The archive is in place; a folder that cannot be synced only weakens durability.
  nsresult syncRv = NS_ZipSyncParentDir(target);
  if (NS_FAILED(syncRv)) ZIP_LOG("cannot sync the folder of " + target, syncRv);
  return NS_OK;
}
