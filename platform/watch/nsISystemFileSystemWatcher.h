// The file-system watcher "@talvo/system/filesystemwatcher;1" and the listener it calls.
#ifndef nsISystemFileSystemWatcher_h
#define nsISystemFileSystemWatcher_h

#include "nsIEventTarget.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_SYSTEMFILESYSTEMWATCHER_CONTRACTID "@talvo/system/filesystemwatcher;1"

// {b2c89728-1e46-4975-867f-881bf4d45ccf}
#define NS_SYSTEMFILESYSTEMWATCHER_CID \
  {0xb2c89728, 0x1e46, 0x4975, {0x86, 0x7f, 0x88, 0x1b, 0xf4, 0xd4, 0x5c, 0xcf}}

#define NS_ISYSTEMFILESYSTEMLISTENER_IID \
  {0x26fcdd71, 0xf6d6, 0x485b, {0x9c, 0x02, 0x2a, 0x3f, 0x27, 0xec, 0x69, 0xb4}}

// The watch's own state. Calls arrive one at a time, in order, on the watcher's event target.
class nsISystemFileSystemListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISYSTEMFILESYSTEMLISTENER_IID)

  // The watches are set up: every later change is reported. aRootSpec is the watched folder's URL.
  NS_IMETHOD OnWatchStarted(const nsAString& aRootSpec) = 0;
  // The watched folder itself went away or was moved: nothing more is reported.
  NS_IMETHOD OnWatchStopped(const nsAString& aRootSpec) = 0;
  // A part of the tree cannot be watched (NS_ERROR_FILE_NO_DEVICE_SPACE: the system's watch
  // limit; others: the code of the failed call); aMessage says which folder.
  NS_IMETHOD OnWatchError(nsresult aStatus, const nsAString& aMessage) = 0;
};

#define NS_DECL_NSISYSTEMFILESYSTEMLISTENER \
  NS_IMETHOD OnWatchStarted(const nsAString& aRootSpec) override; \
  NS_IMETHOD OnWatchStopped(const nsAString& aRootSpec) override; \
  NS_IMETHOD OnWatchError(nsresult aStatus, const nsAString& aMessage) override;

#define NS_ISYSTEMFILESYSTEMLISTENER2_IID \
  {0xf4ab2474, 0x001b, 0x495e, {0x8e, 0xea, 0x7c, 0x84, 0xb2, 0xa9, 0x06, 0xe1}}

// The changes below the watched folder. Paths are relative to it, "/"-separated, UTF-16; a
// folder's path ends in "/". aRootSpec is the watched folder's URL and aIsFolder whether the
// path names a folder (the path's final "/" says the same). Links to folders are reported as
// plain entries and never followed; names that are not UTF-8 are left out (with a log line).
//
// A new folder (made, or moved in from outside) is reported Added, then each entry found in it;
// a folder moved out is reported Removed after each entry below it; a folder renamed or moved
// inside the tree is reported Moved, then Moved for each entry below it. Rename pairs that the
// system does not complete in time are reported as Removed (the source) and Added (the
// destination). After an overflow of the system's queue the tree is scanned again and the
// difference to what was known is reported (Added, Removed, and Changed for files whose size or
// time differ).
class nsISystemFileSystemListener2 : public nsISystemFileSystemListener {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISYSTEMFILESYSTEMLISTENER2_IID)

  // A file was written and closed.
  NS_IMETHOD OnFileSystemChanged(const nsAString& aPath, const nsAString& aRootSpec, bool aIsFolder) = 0;
  NS_IMETHOD OnFileSystemRemoved(const nsAString& aPath, const nsAString& aRootSpec, bool aIsFolder) = 0;
  NS_IMETHOD OnFileSystemAdded(const nsAString& aPath, const nsAString& aRootSpec, bool aIsFolder) = 0;
  NS_IMETHOD OnFileSystemMoved(const nsAString& aSourcePath, const nsAString& aDestinationPath,
                               const nsAString& aRootSpec, bool aIsFolder) = 0;
};

#define NS_DECL_NSISYSTEMFILESYSTEMLISTENER2 \
  NS_IMETHOD OnFileSystemChanged(const nsAString& aPath, const nsAString& aRootSpec, bool aIsFolder) override; \
  NS_IMETHOD OnFileSystemRemoved(const nsAString& aPath, const nsAString& aRootSpec, bool aIsFolder) override; \
  NS_IMETHOD OnFileSystemAdded(const nsAString& aPath, const nsAString& aRootSpec, bool aIsFolder) override; \
  NS_IMETHOD OnFileSystemMoved(const nsAString& aSourcePath, const nsAString& aDestinationPath, \
                               const nsAString& aRootSpec, bool aIsFolder) override;

#define NS_ISYSTEMFILESYSTEMWATCHER_IID \
  {0x18e68dfc, 0x8803, 0x417a, {0x9a, 0x2a, 0x15, 0x95, 0x92, 0xea, 0x36, 0x51}}

// One watched folder. Watch, then Start; Stop ends it. Start and Stop only start and signal the
// watcher's threads: the watches are set up on its reader thread, so both return at once (they
// may run under the caller's locks). Any thread.
class nsISystemFileSystemWatcher : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISYSTEMFILESYSTEMWATCHER_IID)

  // Names the folder (a "file:" URL of an existing folder) and the listener (which must answer
  // nsISystemFileSystemListener2: NS_ERROR_NO_INTERFACE otherwise); aRecursive watches the
  // folders below too. Once per watcher (NS_ERROR_ALREADY_INITIALIZED); a spec that is not a
  // folder: NS_ERROR_FILE_NOT_DIRECTORY or the file handler's code.
  NS_IMETHOD Watch(nsISystemFileSystemListener* aListener, const nsACString& aFolderSpec, bool aRecursive) = 0;
  // Starts watching; again while started: NS_OK. Before Watch: NS_ERROR_NOT_INITIALIZED.
  NS_IMETHOD Start() = 0;
  // Stops: no listener call starts after Stop returned, and Stop never waits for a call in
  // progress. Again, or before Start: NS_OK. A stopped watcher can be started again.
  NS_IMETHOD Stop() = 0;
};

#define NS_DECL_NSISYSTEMFILESYSTEMWATCHER \
  NS_IMETHOD Watch(nsISystemFileSystemListener* aListener, const nsACString& aFolderSpec, bool aRecursive) override; \
  NS_IMETHOD Start() override; \
  NS_IMETHOD Stop() override;

#define NS_ISYSTEMFILESYSTEMWATCHER2_IID \
  {0x0b5558ef, 0x9bff, 0x43eb, {0xb2, 0xd7, 0xfb, 0x22, 0x34, 0xff, 0x01, 0x67}}

class nsISystemFileSystemWatcher2 : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISYSTEMFILESYSTEMWATCHER2_IID)

  // Where the listener is called (a thread or the pool), taking effect at the next Start; null:
  // a delivery thread of the watcher's own.
  NS_IMETHOD SetEventTarget(nsIEventTarget* aTarget) = 0;
};

#define NS_DECL_NSISYSTEMFILESYSTEMWATCHER2 \
  NS_IMETHOD SetEventTarget(nsIEventTarget* aTarget) override;

#endif
