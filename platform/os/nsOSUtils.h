// What the operating system does for the platform: the home and fonts folders, volume and file
// facts, the trash, the file manager and default programs.
#ifndef nsOSUtils_h
#define nsOSUtils_h

#include <cstdint>
#include <string>
#include <vector>

#include "nsIFile.h"
#include "nsStringAPI.h"

// The user's home folder: USERPROFILE when it is set and not empty (callers written for a
// system that names the home folder so), else HOME, else the password database's entry of the
// user. NS_ERROR_NOT_AVAILABLE when none names a folder; the path is not checked for existence.
// Any thread.
nsresult NS_OSGetHomeDir(nsIFile** aResult);

// The system's fonts folder: QM_FONTS_DIR when it is set and not empty, else /usr/share/fonts.
// Any thread.
nsresult NS_OSGetFontsDir(nsIFile** aResult);

// Facts of the volume that holds a path. A cluster is the unit the volume allocates files in
// (statvfs's fragment size, or its block size when that is 0).
struct nsOSVolumeInfo {
  uint32_t mClusterBytes = 0;
  uint64_t mTotalClusters = 0;
  uint64_t mFreeClusters = 0;  // clusters an unprivileged user may still fill
};

// The facts of the volume that holds the existing file or folder aPath. *aInfo is untouched on
// failure (NS_ERROR_FILE_NOT_FOUND, NS_ERROR_FILE_ACCESS_DENIED, NS_ERROR_FAILURE). Any thread.
nsresult NS_OSGetVolumeInfo(const nsACString& aPath, nsOSVolumeInfo* aInfo);

// The identity of a file: the same pair for every path (hard links, symbolic links followed)
// that reaches the same file, for as long as the file exists.
struct nsOSFileIdentity {
  uint64_t mDevice = 0;
  uint64_t mInode = 0;  // unique within its device
};

// The identity of the existing file or folder aPath; *aIdentity untouched on failure. Any
// thread.
nsresult NS_OSGetFileIdentity(const nsACString& aPath, nsOSFileIdentity* aIdentity);

// Sends the file or folder at the absolute native path aPath to the trash through the shell
// (see nsOSShell::Trash): never deletes. NS_ERROR_FILE_UNRECOGNIZED_PATH for a path that is not
// absolute. Blocks while the item is moved: call it off the main thread.
nsresult NS_OSSendToTrash(const nsACString& aPath);

// Shows the existing item at the absolute native path aPath in the file manager, selected; when
// no file manager takes the request, opens its folder with the default program instead. The
// request to the file manager may wait a few seconds for its answer: call it off the main
// thread.
nsresult NS_OSRevealInFileManager(const nsACString& aPath);

// Opens the existing item at the absolute native path aPath with its default program
// ("xdg-open", or "gio open" where that is missing), passed as a file URI so that no part of the
// path can be read as an option. Does not wait for the program. Any thread.
nsresult NS_OSOpenWithDefaultProgram(const nsACString& aPath);

// Whether aPath names an existing item by an absolute native path: NS_OK, or the code the
// requests above would answer for it (NS_ERROR_FILE_UNRECOGNIZED_PATH, NS_ERROR_FILE_NOT_FOUND,
// NS_ERROR_FILE_ACCESS_DENIED), so that a caller can refuse at once what a later request would.
// Any thread.
nsresult NS_OSCheckExistingPath(const nsACString& aPath);

// Starts the program at the absolute native path aPath with aArguments after it, as an argument
// vector (never through a shell), and does not wait for it. NS_ERROR_FILE_NOT_FOUND for a
// missing program, NS_ERROR_FILE_EXECUTION_FAILED for one that cannot be started. Any thread.
nsresult NS_OSStartProgram(const nsACString& aPath, const std::vector<std::string>& aArguments);

#endif
