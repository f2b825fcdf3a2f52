// The zip reader: entry lookup, pattern search, streams, testing and safe extraction.
#include "nsZipReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "nsIInputStream.h"

NS_IMPL_ISUPPORTS(nsZipReader, nsIZipReader)

namespace {

// Creates aDir and its missing parents (0755 before the umask).
nsresult MakeDirs(const std::string& aDir) {
  if (aDir.empty()) return NS_OK;
  struct stat st;
  if (::stat(aDir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? NS_OK : NS_ERROR_FILE_NOT_DIRECTORY;
  size_t slash = aDir.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    nsresult rv = MakeDirs(aDir.substr(0, slash));
    if (NS_FAILED(rv)) return rv;
  }
  if (::mkdir(aDir.c_str(), 0755) != 0 && errno != EEXIST) return NS_ErrorForErrno(errno);
  return NS_OK;
}

std::string ParentOf(const std::string& aPath) {
  size_t slash = aPath.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : aPath.substr(0, slash);
}

}  // namespace

nsresult nsZipReader::Handle(RefPtr<nsZipArchiveHandle>* aHandle) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mHandle) return NS_ERROR_NOT_INITIALIZED;
  *aHandle = mHandle;
  return NS_OK;
}

nsresult nsZipReader::Locate(nsZipArchiveHandle* aHandle, const nsACString& aName, zip_int64_t* aIndex) {
  // libzip names are C strings: a name with a NUL can never match an entry.
  if (aName.IsEmpty() || aName.FindChar('\0') >= 0) return NS_ERROR_FILE_TARGET_DOES_NOT_EXIST;
  nsCString name(aName);
  std::lock_guard<std::mutex> lock(aHandle->Lock());
  zip_int64_t index = zip_name_locate(aHandle->Zip(), name.get(), 0);
  if (index < 0) return NS_ERROR_FILE_TARGET_DOES_NOT_EXIST;
  if (aHandle->NameHoldsNul(index)) {
    // libzip finds the first of equal names: an entry really named so may come later.
    zip_int64_t count = zip_get_num_entries(aHandle->Zip(), 0);
    zip_int64_t other = -1;
    for (zip_int64_t i = index + 1; i < count && other < 0; ++i) {
      const char* candidate = zip_get_name(aHandle->Zip(), zip_uint64_t(i), 0);
      if (!aHandle->NameHoldsNul(i) && candidate && name.Equals(candidate)) other = i;
    }
    if (other < 0) {
      return ZIP_FAIL("refused an entry of " + aHandle->Path() + " whose stored name holds a NUL byte (asked for as " +
                          std::string(name.get(), name.Length()) + ")",
                      NS_ERROR_FILE_UNRECOGNIZED_PATH);
    }
    index = other;
  }
  *aIndex = index;
  return NS_OK;
}

NS_IMETHODIMP nsZipReader::Open(nsIFile* aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (mHandle) return ZIP_FAIL("the reader is already open", NS_ERROR_FAILURE);
  }
  nsCString path;
  nsresult rv = aFile->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;
  RefPtr<nsZipArchiveHandle> handle;
  rv = nsZipArchiveHandle::Open(std::string(path.get(), path.Length()), &handle);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> file;
  rv = aFile->Clone(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  std::lock_guard<std::mutex> lock(mLock);
  if (mHandle) return ZIP_FAIL("the reader is already open", NS_ERROR_FAILURE);
  mHandle = handle;
  mFile = file;
  return NS_OK;
}

NS_IMETHODIMP nsZipReader::Close() {
  RefPtr<nsZipArchiveHandle> handle;
  nsCOMPtr<nsIFile> file;
  {
    std::lock_guard<std::mutex> lock(mLock);
    handle.swap(mHandle);
    file.swap(mFile);
  }
  return NS_OK;
}

NS_IMETHODIMP nsZipReader::GetFile(nsIFile** aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  if (!mFile) return NS_ERROR_NOT_INITIALIZED;
  return mFile->Clone(aFile);
}

NS_IMETHODIMP nsZipReader::Test(const nsACString& aEntryName) {
  RefPtr<nsZipArchiveHandle> handle;
  nsresult rv = Handle(&handle);
  if (NS_FAILED(rv)) return rv;
  std::vector<zip_int64_t> indexes;
  if (aEntryName.IsEmpty()) {
    std::lock_guard<std::mutex> lock(handle->Lock());
    zip_int64_t count = zip_get_num_entries(handle->Zip(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      if (!handle->NameHoldsNul(i)) indexes.push_back(i);
    }
  } else {
    zip_int64_t index;
    rv = Locate(handle, aEntryName, &index);
    if (NS_FAILED(rv)) return rv;
    indexes.push_back(index);
  }
  for (zip_int64_t index : indexes) {
    bool isDir = false;
    {
      std::lock_guard<std::mutex> lock(handle->Lock());
      const char* name = zip_get_name(handle->Zip(), zip_uint64_t(index), 0);
      isDir = name && *name && name[std::strlen(name) - 1] == '/';
    }
    if (isDir) continue;
    rv = NS_ZipReadEntry(handle, index, [](const char*, uint32_t) { return NS_OK; });
    if (NS_FAILED(rv)) return rv == NS_ERROR_OUT_OF_MEMORY ? rv : NS_ERROR_FILE_CORRUPTED;
  }
  return NS_OK;
}

NS_IMETHODIMP nsZipReader::Extract(const nsACString& aEntryName, nsIFile* aOutFile) {
  if (!aOutFile) return NS_ERROR_NULL_POINTER;
  std::string_view name(aEntryName.BeginReading(), aEntryName.Length());
  if (!NS_ZipEntryNameIsSafe(name)) {
    return ZIP_FAIL("refused to extract an entry whose name leaves its folder: " + std::string(name),
                    NS_ERROR_FILE_UNRECOGNIZED_PATH);
  }
  RefPtr<nsZipArchiveHandle> handle;
  nsresult rv = Handle(&handle);
  if (NS_FAILED(rv)) return rv;
  zip_int64_t index;
  rv = Locate(handle, aEntryName, &index);
  if (NS_FAILED(rv)) return rv;

  nsCString outPath;
  rv = aOutFile->GetNativePath(outPath);
  if (NS_FAILED(rv)) return rv;
  std::string target(outPath.get(), outPath.Length());

  zip_stat_t st;
  {
    std::lock_guard<std::mutex> lock(handle->Lock());
    rv = NS_ZipStatEntry(handle->Zip(), index, &st);
  }
  if (NS_FAILED(rv)) return rv;
  if (name.back() == '/') return MakeDirs(target);

  rv = MakeDirs(ParentOf(target));
  if (NS_FAILED(rv)) return rv;
  std::string temp = NS_ZipSiblingTempPath(target, ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return ZIP_FAIL("cannot create " + temp, NS_ErrorForErrno(errno));
  rv = NS_ZipReadEntry(handle, index, [fd](const char* aData, uint32_t aLength) {
    while (aLength > 0) {
      ssize_t n = ::write(fd, aData, aLength);
      if (n < 0) {
        if (errno == EINTR) continue;
        return NS_ErrorForErrno(errno);
      }
      aData += n;
      aLength -= uint32_t(n);
    }
    return NS_OK;
  });
  if (NS_SUCCEEDED(rv) && (st.valid & ZIP_STAT_MTIME)) {
    struct timespec times[2] = {{st.mtime, 0}, {st.mtime, 0}};
    ::futimens(fd, times);
  }
  if (::close(fd) != 0 && NS_SUCCEEDED(rv)) rv = NS_ErrorForErrno(errno);
  if (NS_SUCCEEDED(rv) && ::rename(temp.c_str(), target.c_str()) != 0) rv = NS_ErrorForErrno(errno);
  if (NS_FAILED(rv)) {
    ::unlink(temp.c_str());
    return ZIP_FAIL("cannot extract " + std::string(name) + " to " + target, rv);
  }
  return NS_OK;
}

NS_IMETHODIMP nsZipReader::GetEntry(const nsACString& aEntryName, nsIZipEntry** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsZipArchiveHandle> handle;
  nsresult rv = Handle(&handle);
  if (NS_FAILED(rv)) return rv;
  zip_int64_t index;
  rv = Locate(handle, aEntryName, &index);
  if (NS_FAILED(rv)) return rv;
  zip_stat_t st;
  {
    std::lock_guard<std::mutex> lock(handle->Lock());
    rv = NS_ZipStatEntry(handle->Zip(), index, &st);
  }
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIZipEntry> entry = new nsZipEntryRecord(st);
  entry.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsZipReader::HasEntry(const nsACString& aEntryName, bool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsZipArchiveHandle> handle;
  nsresult rv = Handle(&handle);
  if (NS_FAILED(rv)) return rv;
  zip_int64_t index;
  *aResult = NS_SUCCEEDED(Locate(handle, aEntryName, &index));
  return NS_OK;
}

NS_IMETHODIMP nsZipReader::FindEntries(const nsACString& aPattern, nsIUTF8StringEnumerator** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  std::string_view pattern(aPattern.BeginReading(), aPattern.Length());
  if (!NS_ZipPatternIsValid(pattern)) return NS_ERROR_ILLEGAL_VALUE;
  RefPtr<nsZipArchiveHandle> handle;
  nsresult rv = Handle(&handle);
  if (NS_FAILED(rv)) return rv;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(handle->Lock());
    zip_int64_t count = zip_get_num_entries(handle->Zip(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(handle->Zip(), zip_uint64_t(i), 0);
      if (!name || handle->NameHoldsNul(i)) continue;
      if (pattern.empty() || NS_ZipMatchPattern(pattern, name) == 1) names.emplace_back(name);
    }
  }
  nsCOMPtr<nsIUTF8StringEnumerator> enumerator = new nsZipStringEnumerator(std::move(names));
  enumerator.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsZipReader::GetInputStream(const nsACString& aEntryName, nsIInputStream** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsZipArchiveHandle> handle;
  nsresult rv = Handle(&handle);
  if (NS_FAILED(rv)) return rv;
  zip_int64_t index;
  rv = Locate(handle, aEntryName, &index);
  if (NS_FAILED(rv)) return rv;
  return nsZipEntryInputStream::Create(handle, index, aResult);
}
