// Home and fonts folders, volume facts and file identities, and the desktop requests.
#include "nsOSUtils.h"

#include <gio/gio.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsLogSink.h"
#include "nsOSShell.h"

namespace {

constexpr const char kDefaultFontsDir[] = "/usr/share/fonts";

nsresult LogFailure(const char* aFunction, int aLine, const std::string& aText, nsresult aRv) {
  NS_LogWrite(nsLogLevel::Warn, "os", aText + ": " + NS_ErrorName(aRv), __FILE__, aFunction, aLine);
  return aRv;
}
#define OS_FAIL(text, rv) LogFailure(__func__, __LINE__, (text), (rv))

nsresult ErrnoToResult(int aErrno) {
  switch (aErrno) {
    case ENOENT:
    case ENOTDIR:
      return NS_ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return NS_ERROR_FILE_ACCESS_DENIED;
    case ENAMETOOLONG:
      return NS_ERROR_FILE_NAME_TOO_LONG;
    default:
      return NS_ERROR_FAILURE;
  }
}

const char* NonEmptyEnv(const char* aName) {
  const char* value = std::getenv(aName);
  return value && *value ? value : nullptr;
}

nsresult FileOf(const std::string& aPath, nsIFile** aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  // An empty path would give an uninitialised file object.
  if (aPath.empty()) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  nsCOMPtr<nsIFile> file;
  nsresult rv = NS_NewNativeLocalFile(nsDependentCString(aPath.c_str(), uint32_t(aPath.size())), true,
                                      getter_AddRefs(file));
  if (NS_FAILED(rv)) return OS_FAIL("not a usable folder path \"" + aPath + "\"", rv);
  file.forget(aResult);
  return NS_OK;
}

// The path as a std::string, refused when it is empty, not absolute or holds a NUL.
nsresult AbsolutePath(const nsACString& aPath, std::string* aOut) {
  std::string path(aPath.BeginReading(), aPath.Length());
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
    return OS_FAIL("not an absolute path \"" + path + "\"", NS_ERROR_FILE_UNRECOGNIZED_PATH);
  *aOut = std::move(path);
  return NS_OK;
}

nsresult ExistingAbsolutePath(const nsACString& aPath, std::string* aOut) {
  std::string path;
  nsresult rv = AbsolutePath(aPath, &path);
  if (NS_FAILED(rv)) return rv;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return OS_FAIL("no item at \"" + path + "\"", ErrnoToResult(errno));
  *aOut = std::move(path);
  return NS_OK;
}

// The file URI of an absolute path: every byte that could end the URI or be read as syntax is
// escaped, so the program it is given to sees one location and no option.
nsresult FileURI(const std::string& aPath, std::string* aURI) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(aPath.c_str(), nullptr, &error);
  if (!uri) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return OS_FAIL("no file URI for \"" + aPath + "\" (" + message + ")", NS_ERROR_FILE_UNRECOGNIZED_PATH);
  }
  aURI->assign(uri);
  g_free(uri);
  return NS_OK;
}

// Opens a location with the desktop's default program: xdg-open, or GIO's own opener where
// xdg-open is not installed.
nsresult OpenURI(const std::string& aURI) {
  nsOSShell* shell = NS_OSGetShell();
  nsresult rv = shell->Launch({"xdg-open", aURI});
  if (rv == NS_ERROR_FILE_NOT_FOUND) rv = shell->Launch({"gio", "open", aURI});
  return rv;
}

}  // namespace

nsresult NS_OSGetHomeDir(nsIFile** aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  if (const char* profile = NonEmptyEnv("USERPROFILE")) return FileOf(profile, aResult);
  if (const char* home = NonEmptyEnv("HOME")) return FileOf(home, aResult);
  // getpwuid_r with a buffer of the size the system suggests (bounded, for a broken answer).
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = suggested > 0 && suggested < (1 << 20) ? size_t(suggested) : 16384;
  std::vector<char> buffer(size);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return FileOf(found->pw_dir, aResult);
  return OS_FAIL("no home folder: USERPROFILE, HOME and the password entry name none", NS_ERROR_NOT_AVAILABLE);
}

nsresult NS_OSGetFontsDir(nsIFile** aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  const char* configured = NonEmptyEnv("QM_FONTS_DIR");
  return FileOf(configured ? configured : kDefaultFontsDir, aResult);
}

nsresult NS_OSGetVolumeInfo(const nsACString& aPath, nsOSVolumeInfo* aInfo) {
  if (!aInfo) return NS_ERROR_INVALID_ARG;
  std::string path(aPath.BeginReading(), aPath.Length());
  if (path.empty() || path.find('\0') != std::string::npos)
    return OS_FAIL("not a path \"" + path + "\"", NS_ERROR_FILE_UNRECOGNIZED_PATH);
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0)
    return OS_FAIL("no volume facts for \"" + path + "\"", ErrnoToResult(errno));
  // f_blocks and f_bavail count fragments; a volume that reports no fragment size counts in
  // blocks.
  uint64_t cluster = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
  if (cluster == 0 || cluster > std::numeric_limits<uint32_t>::max())
    return OS_FAIL("the volume of \"" + path + "\" reports no usable cluster size", NS_ERROR_FAILURE);
  aInfo->mClusterBytes = uint32_t(cluster);
  aInfo->mTotalClusters = uint64_t(volume.f_blocks);
  aInfo->mFreeClusters = uint64_t(volume.f_bavail);
  return NS_OK;
}

nsresult NS_OSGetFileIdentity(const nsACString& aPath, nsOSFileIdentity* aIdentity) {
  if (!aIdentity) return NS_ERROR_INVALID_ARG;
  std::string path(aPath.BeginReading(), aPath.Length());
  if (path.empty() || path.find('\0') != std::string::npos)
    return OS_FAIL("not a path \"" + path + "\"", NS_ERROR_FILE_UNRECOGNIZED_PATH);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return OS_FAIL("no file at \"" + path + "\"", ErrnoToResult(errno));
  aIdentity->mDevice = uint64_t(info.st_dev);
  aIdentity->mInode = uint64_t(info.st_ino);
  return NS_OK;
}

nsresult NS_OSSendToTrash(const nsACString& aPath) {
  std::string path;
  nsresult rv = AbsolutePath(aPath, &path);
  if (NS_FAILED(rv)) return rv;
  return NS_OSGetShell()->Trash(path);
}

nsresult NS_OSRevealInFileManager(const nsACString& aPath) {
  std::string path;
  nsresult rv = ExistingAbsolutePath(aPath, &path);
  if (NS_FAILED(rv)) return rv;
  std::string uri;
  rv = FileURI(path, &uri);
  if (NS_FAILED(rv)) return rv;
  if (NS_SUCCEEDED(NS_OSGetShell()->ShowItem(uri))) return NS_OK;
  // No file manager took the request: its folder, opened, is the closest we can show.
  std::string parent = path.substr(0, path.find_last_of('/'));
  if (parent.empty()) parent = "/";
  std::string parentURI;
  rv = FileURI(parent, &parentURI);
  if (NS_FAILED(rv)) return rv;
  return OpenURI(parentURI);
}

nsresult NS_OSOpenWithDefaultProgram(const nsACString& aPath) {
  std::string path;
  nsresult rv = ExistingAbsolutePath(aPath, &path);
  if (NS_FAILED(rv)) return rv;
  std::string uri;
  rv = FileURI(path, &uri);
  if (NS_FAILED(rv)) return rv;
  return OpenURI(uri);
}

nsresult NS_OSCheckExistingPath(const nsACString& aPath) {
  std::string path;
  return ExistingAbsolutePath(aPath, &path);
}

nsresult NS_OSStartProgram(const nsACString& aPath, const std::vector<std::string>& aArguments) {
  std::string path;
  nsresult rv = ExistingAbsolutePath(aPath, &path);
  if (NS_FAILED(rv)) return rv;
  std::vector<std::string> argv;
  argv.reserve(aArguments.size() + 1);
  argv.push_back(std::move(path));
  argv.insert(argv.end(), aArguments.begin(), aArguments.end());
  return NS_OSGetShell()->Launch(argv);
}
