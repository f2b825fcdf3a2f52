// The archive handle, entry records, the name enumerator and the entry input stream.
#include "nsZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "nsZipRawNames.h"

NS_IMPL_ISUPPORTS(nsZipEntryRecord, nsIZipEntry)
NS_IMPL_ISUPPORTS(nsZipStringEnumerator, nsIUTF8StringEnumerator)
NS_IMPL_ISUPPORTS(nsZipEntryInputStream, nsIInputStream)

nsresult nsZipArchiveHandle::Open(const std::string& aPath, RefPtr<nsZipArchiveHandle>* aResult) {
  // One open file for libzip and for the check of the stored names, so both read the same
  // bytes even if the path is replaced meanwhile.
  int fd = ::open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    nsresult rv = NS_ErrorForErrno(errno);
    return rv == NS_ERROR_FILE_NOT_FOUND ? rv : ZIP_FAIL("cannot open the archive " + aPath, rv);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    nsresult rv = NS_ErrorForErrno(errno);
    ::close(fd);
    return rv;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return NS_ERROR_FILE_IS_DIRECTORY;
  }
  int zipFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  int error = ZIP_ER_OPEN;
  zip_t* zip = zipFd < 0 ? nullptr : zip_fdopen(zipFd, ZIP_RDONLY, &error);
  if (!zip) {
    if (zipFd >= 0) ::close(zipFd);  // zip_fdopen leaves it open when it fails
    ::close(fd);
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    nsresult rv = NS_ZipErrorToResult(&ze);
    ZIP_LOG(std::string("cannot open the archive ") + aPath + " (" + zip_error_strerror(&ze) + ")", rv);
    zip_error_fini(&ze);
    return rv;
  }
  nsZipNulNames nul;
  NS_ZipFindNulNames(fd, zip, &nul);
  ::close(fd);
  if (!nul.mProblem.empty()) {
    ZIP_DEBUG("the stored entry names of " + aPath + " are not checked one to one: " + nul.mProblem);
  }
  if (nul.mCount) {
    ZIP_LOG("refused " + std::to_string(nul.mCount) + " entries of " + aPath + " whose stored names hold a NUL byte",
            NS_ERROR_FILE_UNRECOGNIZED_PATH);
  }
  *aResult = new nsZipArchiveHandle(zip, aPath, std::move(nul.mFlags));
  return NS_OK;
}

nsZipArchiveHandle::~nsZipArchiveHandle() {
  if (mZip) zip_discard(mZip);
}

nsresult NS_ZipStatEntry(zip_t* aZip, zip_int64_t aIndex, zip_stat_t* aStat) {
  zip_stat_init(aStat);
  if (zip_stat_index(aZip, zip_uint64_t(aIndex), 0, aStat) != 0) return NS_ZipErrorToResult(zip_get_error(aZip));
  return NS_OK;
}

nsZipEntryRecord::nsZipEntryRecord(const zip_stat_t& aStat) {
  if ((aStat.valid & ZIP_STAT_NAME) && aStat.name) mName.Assign(aStat.name);
  if (aStat.valid & ZIP_STAT_COMP_METHOD) mCompression = uint16_t(aStat.comp_method);
  if (aStat.valid & ZIP_STAT_COMP_SIZE) mSize = aStat.comp_size;
  if (aStat.valid & ZIP_STAT_SIZE) mRealSize = aStat.size;
  if (aStat.valid & ZIP_STAT_CRC) mCRC = aStat.crc;
  if (aStat.valid & ZIP_STAT_MTIME) mModTime = PRTime(aStat.mtime) * PR_USEC_PER_SEC;
}

NS_IMETHODIMP nsZipEntryRecord::GetName(nsACString& aName) {
  aName.Assign(mName);
  return NS_OK;
}
NS_IMETHODIMP nsZipEntryRecord::GetCompression(uint16_t* aCompression) {
  if (!aCompression) return NS_ERROR_NULL_POINTER;
  *aCompression = mCompression;
  return NS_OK;
}
NS_IMETHODIMP nsZipEntryRecord::GetSize(uint64_t* aSize) {
  if (!aSize) return NS_ERROR_NULL_POINTER;
  *aSize = mSize;
  return NS_OK;
}
NS_IMETHODIMP nsZipEntryRecord::GetRealSize(uint64_t* aRealSize) {
  if (!aRealSize) return NS_ERROR_NULL_POINTER;
  *aRealSize = mRealSize;
  return NS_OK;
}
NS_IMETHODIMP nsZipEntryRecord::GetCRC32(uint32_t* aCRC32) {
  if (!aCRC32) return NS_ERROR_NULL_POINTER;
  *aCRC32 = mCRC;
  return NS_OK;
}
NS_IMETHODIMP nsZipEntryRecord::GetIsDirectory(bool* aIsDirectory) {
  if (!aIsDirectory) return NS_ERROR_NULL_POINTER;
  *aIsDirectory = !mName.IsEmpty() && mName.Last() == '/';
  return NS_OK;
}
NS_IMETHODIMP nsZipEntryRecord::GetLastModifiedTime(PRTime* aLastModifiedTime) {
  if (!aLastModifiedTime) return NS_ERROR_NULL_POINTER;
  *aLastModifiedTime = mModTime;
  return NS_OK;
}

NS_IMETHODIMP nsZipStringEnumerator::HasMore(bool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  *aResult = mNext < mNames.size();
  return NS_OK;
}

NS_IMETHODIMP nsZipStringEnumerator::GetNext(nsACString& aResult) {
  std::lock_guard<std::mutex> lock(mLock);
  if (mNext >= mNames.size()) return NS_ERROR_FAILURE;
  const std::string& name = mNames[mNext++];
  aResult.Assign(name.data(), uint32_t(name.size()));
  return NS_OK;
}

nsresult nsZipEntryInputStream::Create(nsZipArchiveHandle* aHandle, zip_int64_t aIndex, nsIInputStream** aResult) {
  if (!aHandle || !aResult) return NS_ERROR_NULL_POINTER;
  zip_file_t* file = nullptr;
  uint64_t size = 0;
  {
    std::lock_guard<std::mutex> lock(aHandle->Lock());
    zip_stat_t st;
    nsresult rv = NS_ZipStatEntry(aHandle->Zip(), aIndex, &st);
    if (NS_FAILED(rv)) return rv;
    if ((st.valid & ZIP_STAT_NAME) && st.name && *st.name && st.name[std::strlen(st.name) - 1] == '/') {
      return NS_ERROR_FILE_IS_DIRECTORY;
    }
    if (!(st.valid & ZIP_STAT_SIZE)) return NS_ERROR_FILE_CORRUPTED;
    size = st.size;
    file = zip_fopen_index(aHandle->Zip(), zip_uint64_t(aIndex), 0);
    if (!file) {
      nsresult error = NS_ZipErrorToResult(zip_get_error(aHandle->Zip()));
      // libzip answers "invalid argument" for an entry whose data lies outside the file.
      if (error == NS_ERROR_INVALID_ARG) error = NS_ERROR_FILE_CORRUPTED;
      return ZIP_FAIL(std::string("cannot read an entry of ") + aHandle->Path(), error);
    }
  }
  nsCOMPtr<nsIInputStream> stream = new nsZipEntryInputStream(aHandle, file, size);
  stream.forget(aResult);
  return NS_OK;
}

nsZipEntryInputStream::~nsZipEntryInputStream() {
  if (mFile && mHandle) {
    std::lock_guard<std::mutex> lock(mHandle->Lock());
    CloseLocked();
  }
}

void nsZipEntryInputStream::CloseLocked() {
  if (mFile) {
    zip_fclose(mFile);
    mFile = nullptr;
  }
}

NS_IMETHODIMP nsZipEntryInputStream::Close() {
  if (!mHandle) return NS_OK;
  {
    std::lock_guard<std::mutex> lock(mHandle->Lock());
    CloseLocked();
  }
  // Released after the lock: this may be the archive's last holder, and the lock lives in it.
  mHandle = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsZipEntryInputStream::Available(uint64_t* aAvailable) {
  if (!aAvailable) return NS_ERROR_NULL_POINTER;
  if (!mHandle) return NS_BASE_STREAM_CLOSED;
  if (NS_FAILED(mError)) return mError;
  *aAvailable = mAtEnd ? 0 : mRemaining;
  return NS_OK;
}

NS_IMETHODIMP nsZipEntryInputStream::Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) {
  if (!aReadCount || (!aBuf && aCount)) return NS_ERROR_NULL_POINTER;
  *aReadCount = 0;
  if (!mHandle) return NS_BASE_STREAM_CLOSED;
  if (NS_FAILED(mError)) return mError;
  if (mAtEnd || aCount == 0) return NS_OK;

  std::lock_guard<std::mutex> lock(mHandle->Lock());
  uint32_t got = 0;
  if (mRemaining > 0) {
    zip_uint64_t want = std::min<uint64_t>(aCount, mRemaining);
    zip_int64_t n = zip_fread(mFile, aBuf, want);
    if (n < 0) {
      mError = NS_ZipErrorToResult(zip_file_get_error(mFile));
      CloseLocked();
      return ZIP_FAIL(std::string("damaged entry in ") + mHandle->Path(), mError);
    }
    if (n == 0) {
      mError = NS_ERROR_FILE_CORRUPTED;
      CloseLocked();
      return ZIP_FAIL(std::string("entry shorter than its declared size in ") + mHandle->Path(), mError);
    }
    got = uint32_t(n);
    mRemaining -= uint64_t(n);
  }
  if (mRemaining == 0) {
    // Read one byte past the declared size: it must be the end, and reaching the end is what
    // makes libzip compare the CRC. Doing it now means a caller that reads exactly the declared
    // size (and never asks for more) still learns about damaged data.
    char extra;
    zip_int64_t n = zip_fread(mFile, &extra, 1);
    if (n != 0) {
      mError = n < 0 ? NS_ZipErrorToResult(zip_file_get_error(mFile)) : NS_ERROR_FILE_CORRUPTED;
      CloseLocked();
      return ZIP_FAIL(std::string("damaged entry in ") + mHandle->Path(), mError);
    }
    mAtEnd = true;
    CloseLocked();
  }
  *aReadCount = got;
  return NS_OK;
}

NS_IMETHODIMP nsZipEntryInputStream::ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsZipEntryInputStream::IsNonBlocking(bool* aNonBlocking) {
  if (!aNonBlocking) return NS_ERROR_NULL_POINTER;
  *aNonBlocking = false;
  return NS_OK;
}

nsresult NS_ZipReadEntry(nsZipArchiveHandle* aHandle, zip_int64_t aIndex,
                         const std::function<nsresult(const char* aData, uint32_t aLength)>& aSink) {
  nsCOMPtr<nsIInputStream> stream;
  nsresult rv = nsZipEntryInputStream::Create(aHandle, aIndex, getter_AddRefs(stream));
  if (NS_FAILED(rv)) return rv;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    uint32_t n = 0;
    rv = stream->Read(buffer.data(), uint32_t(buffer.size()), &n);
    if (NS_FAILED(rv)) break;
    if (n == 0) break;
    rv = aSink(buffer.data(), n);
    if (NS_FAILED(rv)) break;
  }
  stream->Close();
  return rv;
}
