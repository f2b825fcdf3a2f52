// The application service: start-up, the workspace and archive operations, mount points and the
// idle collection hook.
#ifndef nsQuillmarkService_h
#define nsQuillmarkService_h

#include <atomic>
#include <cstdint>
#include <vector>

#include "Mutex.h"
#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIHelpersService.h"
#include "nsIIOManager.h"
#include "nsIIOMountPointsProviders.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIQuillmarkService.h"
#include "nsIThreadInternal.h"
#include "nsITimer.h"
#include "nsQuillmarkIdleHook.h"
#include "nsQuillmarkRegistry.h"
#include "nsStringAPI.h"
#include "nsThreadSafeSupportsWeakReference.h"

class nsIFileProtocolHandler;
class nsIMutableArray;
class nsIXPConnect;
class nsIXQueryService;
class nsQuillmarkXquery;
class nsIQuillmarkAsyncRunnable;

// File functions of the library's sources; any thread. Each failing step is logged.
// The platform's "file" protocol handler.
nsresult GetFileHandler(nsIFileProtocolHandler** aResult);
// A local file for a "file:" URL spec (UTF-8), through the file protocol handler.
nsresult GetFileFromURLSpec(const nsACString& aSpec, nsIFile** aResult);
// The URL spec of a folder, always ending in "/".
nsresult GetDirectorySpec(nsIFile* aFolder, nsACString& aSpec);
// The directory service's folder of aKey.
nsresult GetSpecialDirectory(const char* aKey, nsIFile** aResult);

// nsQuillmarkService is the singleton "@talvo/quillmark/service;1" of every process, the
// script's global `quillmark`. The module's singleton getter builds it and runs `init` (folders,
// collaborators, the fixed mount-point specs); `doInit`, queued to the main thread by `init` and
// run first by every getter and registry operation, makes the objects the getters hand out and
// registers the service with the IO manager.
//
// It keeps the registry of open workspaces and archives, which the IO manager reads back as
// mount points (GetMountPoints) whenever it refreshes; script listeners of an open or close are
// answered once that change took effect, on the main thread. The parent mirrors workspace opens
// and closes into the indexer's process over the IPC observer service when the IPC pref is on.
//
// Threads: script calls, `doInit`, IPC notifications and the idle hook run on the main thread;
// GetMountPoints and OnChange on whichever thread the IO manager refreshes on; `closeDbs` on a
// pool thread. The registry (nsQuillmarkRegistry) has a lock of its own, never held while
// anything outside it is called. Everything `init` sets is read-only afterwards. The module
// holds the singleton; the main thread's event loop reaches the idle hook through a weak
// forwarder, so the service dies when the module releases it. Each close of the databases is a
// timer on the pool that holds the service weakly; the service cancels them when it dies and at
// "xpcom-shutdown", before the platform stops the pool.
//
// Sources: the service (nsQuillmarkService.cpp), its mount-point records
// (nsQuillmarkMountPoints.cpp), the archive writer (nsQuillmarkArchives.cpp) and the desktop,
// path, certificate and entry helpers (nsQuillmarkShellHelpers.cpp), which need no second stage
// and run on the caller's thread, with only the trash, the file manager and archive writing on
// the pool.
class nsQuillmarkService final : public nsThreadSafeSupportsWeakReference,
                                 public nsIQuillmarkService,
                                 public nsIIOMountPointsProviders,
                                 public nsIIOManagerListener,
                                 public nsIObserver,
                                 public nsIThreadObserver {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIQUILLMARKSERVICE
  NS_DECL_NSIIOMOUNTPOINTSPROVIDERS
  NS_DECL_NSIIOMANAGERLISTENER
  NS_DECL_NSIOBSERVER
  NS_DECL_NSITHREADOBSERVER

  nsQuillmarkService();

  // The first start-up stage, run once by the singleton getter under the module's lock. A
  // failure drops the service.
  nsresult init();
  // The second start-up stage (main thread): NS_OK once it has succeeded, the first failure for
  // ever once it failed after taking the IO manager, and a retry while the IO manager could not
  // be had.
  nsresult doInit();
  // Closes the metadata databases of the workspaces closed since the last run and answers the
  // close listeners (pool thread, 1100 ms after an OnChange).
  nsresult closeDbs();
  // The timer aTimer armed by OnChange fired: runs closeDbs unless the timer was cancelled.
  nsresult closeDbsFor(nsITimer* aTimer);

  // The pool step of CreateWaitRunnable: fills the answer aCreation (made on the main thread
  // with the listener) and hands it back there, with its only reference.
  nsresult AsyncCreateWaitRunnable(already_AddRefed<nsIRunnable> aCreation);
  // Pool thread: a wait runnable for aPath from the indexer's wait manager (5000 ms, 1000 ms).
  nsresult AsyncCreateWaitRunnableImpl(const nsAString& aPath, nsIQuillmarkAsyncRunnable** aResult);

 private:
  ~nsQuillmarkService() override;

  // Cancels every armed close of the databases, and refuses new ones (the service is dying, or
  // the platform is shutting down). Any thread.
  void cancelTimers();

  nsresult doInitSteps();
  // A getter's path: runs the second stage, then answers aMember, which that stage set (missing:
  // aMissingLine is logged and NS_ERROR_NOT_AVAILABLE answered).
  template <class I, class P>
  nsresult getStarted(const P& aMember, const char* aMissingLine, I** aResult);
  // After a registry change: refreshes the IO manager's mount points, which reads them back.
  nsresult refreshMountPoints();
  // A registry change found nothing to remove: aListener (when not null) is answered NS_OK at
  // once.
  static void answerNow(nsIIOManagerVoidListener* aListener, nsresult aCode);
  nsresult OpenWorkspaceInner(const nsAString& aName, const nsACString& aDirectoryUri,
                              nsIIOManagerVoidListener* aListener, uint64_t* aTicket);
  // Sends a workspace notification to the other processes (results ignored).
  void notifyPeers(const char* aTopic, const nsAString& aData);

  static nsresult createDir(nsIFile* aFolder);
  static nsresult createChildDir(nsIFile* aParent, const nsAString& aName);

  // One entry of WriteArchive's object: its UTF-8 name and either bytes or the mark to keep the
  // archive's entry of that name.
  struct nsArchiveEntry {
    nsCString mName;
    bool mKeep = false;
    nsCString mBytes;
  };
  using nsArchiveEntries = std::vector<nsArchiveEntry>;
  // Rebuilds the archive from aEntries, in their order (pool thread; nsQuillmarkArchives.cpp).
  static nsresult AsyncWriteArchiveImpl(const nsCString& aArchiveUri, const nsArchiveEntries& aEntries);
  // Sends one item to the trash (pool thread; nsQuillmarkShellHelpers.cpp).
  static nsresult AsyncSendFileToTrashImpl(const nsString& aPath);

  // The records of the profile's own mount points (nsQuillmarkMountPoints.cpp).
  nsresult addFixedMountPoints(nsIMutableArray* aArray, const nsACString& aTempSpec);

  bool mIpcEnabled = false;
  bool mPeerReady = false;
  nsCOMPtr<nsIFile> mTempDir;
  nsCString mKitletsSpec;
  nsCString mMiddlewaresSpec;
  nsCString mFontsSpec;  // empty when the system fonts folder is unknown: no record then
  nsCString mSystemSpec;
  nsCString mResourcesSpec;
  nsCOMPtr<nsIIOManager> mIoManager;
  nsCOMPtr<nsIXQueryService> mXQueryService;
  nsCOMPtr<nsIObserverService> mIpcService;
  nsCOMPtr<nsIIOUuidManager> mUuidManager;

  nsQuillmarkRegistry mRegistry;

  // The armed closes of the databases (OnChange runs on any thread).
  Mutex mTimersLock{"nsQuillmarkService.mTimersLock"};
  std::vector<nsCOMPtr<nsITimer>> mCloseTimers;
  bool mTimersCancelled = false;

  nsCOMPtr<nsIQuillmarkFilesEditionManager> mFilesEditionManager;
  nsCOMPtr<nsIQuillmarkFilesDependencies> mFilesDependencies;
  RefPtr<nsQuillmarkXquery> mXquery;
  nsCOMPtr<nsIXPConnect> mXpconnect;
  nsCOMPtr<nsIHelpersThreadState> mThreadState;

  nsQuillmarkIdleHook mIdleHook;

  // The second stage's state (main thread; mDoInitDone is read from any thread).
  enum class nsDoInitState { kNotRun, kRunning, kDone };
  nsDoInitState mDoInitState = nsDoInitState::kNotRun;
  std::atomic<bool> mDoInitDone{false};
  nsresult mDoInitResult = NS_OK;
};

#endif
