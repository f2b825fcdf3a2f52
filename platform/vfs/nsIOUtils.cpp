// Helpers shared by the IO layer: failure lines, IO path rules, native paths and URLs.
#include "nsIOUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOUuidManager.h"
#include "nsLogSink.h"
#include "nsNetUtil.h"

void NS_IOLayerLogAt(const char* aFile, int aLine, const char* aFunction, std::string_view aWhat, nsresult aRv) {
  NS_LogFailureWithCode("vfs", aFile, aLine, aFunction, aWhat, aRv);
}


nsresult NS_IONormalizePath(const nsAString& aPath, bool aAbsolute, nsString* aResult) {
  const char16_t* p = aPath.BeginReading();
  const uint32_t n = aPath.Length();
  if (n > kIOMaxPathLength) return NS_ERROR_FILE_NAME_TOO_LONG;
  uint32_t i = 0;
  if (aAbsolute) {
    if (n == 0 || p[0] != u'/') return NS_ERROR_FILE_UNRECOGNIZED_PATH;
    i = 1;
  } else if (n > 0 && p[0] == u'/') {
    return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  }
  nsString out;
  if (aAbsolute) out.Append(u'/');
  while (i < n) {
    uint32_t start = i;
    uint32_t utf8 = 0;
    while (i < n && p[i] != u'/') {
      char16_t c = p[i];
      if (c == 0 || c == u'\\') return NS_ERROR_FILE_UNRECOGNIZED_PATH;
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 1 >= n || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
        utf8 += 4;
        i += 2;
        continue;
      }
      if (c >= 0xDC00 && c <= 0xDFFF) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
      utf8 += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
      ++i;
    }
    uint32_t length = i - start;
    bool last = i >= n || i + 1 == n;  // the segment ends the path, or only the final "/" follows
    if (length == 0) return NS_ERROR_FILE_UNRECOGNIZED_PATH;  // "//", or a relative path "/"
    if (utf8 > kIOMaxSegmentBytes) return NS_ERROR_FILE_NAME_TOO_LONG;
    if (length == 2 && p[start] == u'.' && p[start + 1] == u'.') return NS_ERROR_FILE_UNRECOGNIZED_PATH;
    bool dot = length == 1 && p[start] == u'.';
    if (!dot) {
      out.Append(p + start, length);
      if (i < n) out.Append(u'/');
    } else if (last && !out.IsEmpty() && out.Last() != u'/') {
      out.Append(u'/');  // "a/." names the folder a
    }
    if (i < n) ++i;  // past the "/"
  }
  // A relative path of "." alone is the root.
  *aResult = std::move(out);
  return NS_OK;
}

std::string NS_IOToUTF8(const nsAString& aText) {
  NS_ConvertUTF16toUTF8 utf8(aText);
  return std::string(utf8.get(), utf8.Length());
}

bool NS_IONameFromNative(std::string_view aNative, nsString* aName) {
  if (aNative.empty() || aNative.size() > kIOMaxSegmentBytes) return false;
  nsString name;
  NS_ConvertUTF8toUTF16 wide(aNative.data(), uint32_t(aNative.size()));
  // A name that is not UTF-8 would come back as U+FFFD and no longer name the file.
  if (NS_IOToUTF8(wide) != aNative) return false;
  nsString normalized;
  if (NS_FAILED(NS_IONormalizePath(wide, false, &normalized)) || !normalized.Equals(wide)) return false;
  *aName = wide;
  return true;
}

nsCOMPtr<nsIFile> NS_IONewFile(const std::string& aNativePath) {
  nsCOMPtr<nsIFile> file;
  NS_NewNativeLocalFile(nsDependentCString(aNativePath.data(), uint32_t(aNativePath.size())), false,
                        getter_AddRefs(file));
  return file;
}

nsresult NS_IONativePath(nsIFile* aFile, std::string* aResult) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  nsCString path;
  nsresult rv = aFile->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;
  aResult->assign(path.get(), path.Length());
  return NS_OK;
}

nsresult NS_IOFileFromURL(const nsACString& aURL, nsIFile** aResult) {
  nsCOMPtr<nsIFileProtocolHandler> handler;
  nsresult rv = NS_GetFileProtocolHandler(getter_AddRefs(handler));
  if (NS_FAILED(rv)) return rv;
  return handler->GetFileFromURLSpec(aURL, aResult);
}

nsresult NS_IOFileURL(const std::string& aNativePath, nsACString& aResult) {
  nsCOMPtr<nsIFileProtocolHandler> handler;
  nsresult rv = NS_GetFileProtocolHandler(getter_AddRefs(handler));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> file = NS_IONewFile(aNativePath);
  if (!file) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  return handler->GetURLSpecFromFile(file, aResult);
}

std::string NS_IOParentOf(const std::string& aPath) {
  size_t slash = aPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : aPath.substr(0, slash);
}

nsresult NS_IOMakeDirs(const std::string& aDir) {
  if (aDir.empty()) return NS_OK;
  struct stat st;
  if (::stat(aDir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? NS_OK : NS_ERROR_FILE_NOT_DIRECTORY;
  if (errno != ENOENT) return NS_ErrorForErrno(errno);
  std::string parent = NS_IOParentOf(aDir);
  if (parent != aDir && parent != "." && parent != "/") {
    nsresult rv = NS_IOMakeDirs(parent);
    if (NS_FAILED(rv)) return rv;
  }
  if (::mkdir(aDir.c_str(), 0755) != 0 && errno != EEXIST) return NS_ErrorForErrno(errno);
  return NS_OK;
}

nsresult NS_IOSyncDir(const std::string& aDir) {
  int fd = ::open(aDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return NS_ErrorForErrno(errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the renames into it have happened all the same.
  if (rc != 0 && err != EINVAL) return NS_ErrorForErrno(err);
  return NS_OK;
}

void NS_IOLookupUuid(const nsAString& aIOPath, nsACString& aUuid) {
  aUuid.Truncate();
  nsCOMPtr<nsIIOUuidManager> service = do_GetService("@talvo/io/iouuidmanager;1");
  if (!service) return;
  nsCString uuid;
  if (NS_SUCCEEDED(service->GetUuid(aIOPath, uuid))) aUuid.Assign(uuid);
}
