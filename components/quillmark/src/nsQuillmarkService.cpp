// The application service: start-up, getters, the workspace and archive operations and the
// peers' notifications.
#include "nsQuillmarkService.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "jsRooting.h"
#include "nsAsyncUtils.h"
#include "nsFailureLog.h"
#include "nsGenericHelper.h"
#include "nsIArray.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOService.h"
#include "nsIIOUuidManager.h"
#include "nsIMutableArray.h"
#include "nsIPrefBranch.h"
#include "nsIProperties.h"
#include "nsIQuillmarkFilesDependencies.h"
#include "nsIQuillmarkFilesEditionManager.h"
#include "nsIResProtocolHandler.h"
#include "nsIURI.h"
#include "nsIWritablePropertyBag2.h"
#include "nsIXPConnect.h"
#include "nsIXQueryService.h"
#include "nsIpc.h"
#include "nsModuleUtils.h"
#include "nsNetCID.h"
#include "nsPlatform.h"
#include "nsQuillmarkCID.h"
#include "nsQuillmarkFilesDependencies.h"
#include "nsQuillmarkFilesEditionManager.h"
#include "nsQuillmarkXquery.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoMethodCaller.h"
#include "nsTestClock.h"
#include "nsThreadUtils.h"
#include "nsVFSCID.h"
#include "nsWeakReferenceUtils.h"

using talvo::threads::kHoldStrong;

namespace {

// A child sends this at the end of its second start-up stage and again for each init-request; the
// parent answers with one open notification per workspace. It carries no data.
constexpr const char* kTopicInit = "talvo.quillmark.workspace.init";
// The parent's request that the child announce itself again, for an announcement sent before
// the parent observed it.
constexpr const char* kTopicInitRequest = "talvo.quillmark.workspace.init-request";
// The data is "name!uri". The receiver cuts at the first "!", which IsValidName keeps out of
// names, so a "!" inside the URI survives.
constexpr const char* kTopicOpen = "talvo.quillmark.workspace.open";
// The data is the bare workspace name.
constexpr const char* kTopicClose = "talvo.quillmark.workspace.close";
// Carries no data: the receiver closes whatever workspaces it has.
constexpr const char* kTopicCloseAll = "talvo.quillmark.workspace.closeAll";

// Octal: the owner may read, write and enter, others may read and enter.
constexpr uint32_t kFolderPermissions = 0755;
// Time from an IO manager change to the close of the databases. A workspace closed and reopened
// within it keeps its database open, because AddWorkspace takes the URL off the closed set before
// closeDbs() reads it.
constexpr uint32_t kCloseDatabasesDelayMs = 1100;

nsresult ServiceHelper(nsIXPCScriptable** aHelper) {
  return GetGenericLanguageHelper(aHelper, "QuillmarkService", 0);
}

nsIClassInfo* ServiceClassInfo() {
  // Both statics are built on the first call and then shared, so the raw pointer returned below
  // stays valid without an owner.
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIQuillmarkService)};
  static nsStaticClassInfo sInfo(kInterfaces, ServiceHelper,
                                 NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO,
                                 kQuillmarkServiceCID);
  return &sInfo;
}

// The directory spec of aBase's child aName.
nsresult GetChildDirectorySpec(nsIFile* aBase, const char* aName, nsACString& aSpec) {
  // The append changes the file object in place, so it is done on a clone; init() asks for several
  // children of the same profile folder.
  nsCOMPtr<nsIFile> child;
  nsresult rv = aBase->Clone(getter_AddRefs(child));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = child->AppendNative(nsDependentCString(aName));
  NS_ENSURE_SUCCESS(rv, rv);
  return GetDirectorySpec(child, aSpec);
}

}  // namespace

// ---- File functions -----------------------------------------------------------------------

nsresult GetFileHandler(nsIFileProtocolHandler** aResult) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIProtocolHandler> handler;
  rv = io->GetProtocolHandler("file", getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  // The IO service hands out a general protocol handler; one without the file interface fails
  // here, and *aResult is left unwritten.
  nsCOMPtr<nsIFileProtocolHandler> fileHandler = do_QueryInterface(handler, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  fileHandler.forget(aResult);
  return NS_OK;
}

nsresult GetFileFromURLSpec(const nsACString& aSpec, nsIFile** aResult) {
  nsCOMPtr<nsIFileProtocolHandler> handler;
  nsresult rv = GetFileHandler(getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFile> file;
  rv = handler->GetFileFromURLSpec(aSpec, getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  file.forget(aResult);
  return NS_OK;
}

nsresult GetDirectorySpec(nsIFile* aFolder, nsACString& aSpec) {
  nsCOMPtr<nsIFileProtocolHandler> handler;
  nsresult rv = GetFileHandler(getter_AddRefs(handler));
  NS_ENSURE_SUCCESS(rv, rv);
  // Filled through a local string, so aSpec keeps its old value when the conversion fails.
  nsCString spec;
  rv = handler->GetURLSpecFromDir(aFolder, spec);
  NS_ENSURE_SUCCESS(rv, rv);
  aSpec.Assign(spec);
  return NS_OK;
}

nsresult GetSpecialDirectory(const char* aKey, nsIFile** aResult) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIProperties> directories = do_GetService("@talvo/file/directory_service;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFile> folder;
  rv = directories->Get(aKey, NS_GET_IID(nsIFile), getter_AddRefs(folder));
  NS_ENSURE_SUCCESS(rv, rv);
  folder.forget(aResult);
  return NS_OK;
}

// ---- nsISupports --------------------------------------------------------------------------

NS_IMPL_ADDREF_INHERITED(nsQuillmarkService, nsThreadSafeSupportsWeakReference)
NS_IMPL_RELEASE_INHERITED(nsQuillmarkService, nsThreadSafeSupportsWeakReference)
NS_INTERFACE_MAP_BEGIN(nsQuillmarkService)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIQuillmarkService)
  NS_INTERFACE_MAP_ENTRY(nsIQuillmarkService)
  NS_INTERFACE_MAP_ENTRY(nsIIOMountPointsProviders)
  NS_INTERFACE_MAP_ENTRY(nsIIOManagerListener)
  NS_INTERFACE_MAP_ENTRY(nsIObserver)
  NS_INTERFACE_MAP_ENTRY(nsIThreadObserver)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, ServiceClassInfo())
NS_INTERFACE_MAP_END_INHERITING(nsThreadSafeSupportsWeakReference)

// ---- Construction and start-up ----------------------------------------------------------

nsQuillmarkService::nsQuillmarkService() = default;

// Armed timers reach the service only through a weak reference, so some may still be pending when
// the last strong reference goes.
nsQuillmarkService::~nsQuillmarkService() { cancelTimers(); }

// First of two start-up stages: it fetches services and works out the folder URLs, then posts
// doInit() to the main thread for the steps that need the IO manager. A main-thread call that
// needs the second stage earlier runs it itself, and the posted event then just finds the stored
// result.
nsresult nsQuillmarkService::init() {
  nsresult rv = NS_OK;

  mXpconnect = do_GetService(NS_XPCONNECT_CONTRACTID);
  NS_ENSURE_TRUE(mXpconnect, NS_ERROR_UNEXPECTED);

  nsCOMPtr<nsIThread> mainThread;
  rv = NS_GetMainThread(getter_AddRefs(mainThread));
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIHelpersService> helpers = do_GetService(NS_HELPERSSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISupports> state;
  // Looked up once here, because AfterProcessNextEvent hands this state to the idle hook after
  // every pass of the main thread.
  rv = helpers->GetThreadState(mainThread, getter_AddRefs(state));
  NS_ENSURE_SUCCESS(rv, rv);
  mThreadState = do_QueryInterface(state, &rv);
  NS_ENSURE_SUCCESS(rv, rv);

  mXQueryService = do_GetService(kQuillmarkXQueryServiceCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mIpcService = do_GetService(NS_IPCOBSERVERSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mUuidManager = do_GetService(kQuillmarkIOUUIDManagerCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIFile> profile;
  rv = GetSpecialDirectory("TALVO_APPPROFILE_DIRECTORY", getter_AddRefs(profile));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFile> oldKitlets;
  // Cloned before "talvo" is appended to profile. With a profile at /p, this becomes /p/kitlets
  // while profile becomes /p/talvo, so the move below ends at /p/talvo/kitlets.
  rv = profile->Clone(getter_AddRefs(oldKitlets));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = oldKitlets->AppendNative(NS_LITERAL_CSTRING("kitlets"));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = profile->AppendNative(NS_LITERAL_CSTRING("talvo"));
  NS_ENSURE_SUCCESS(rv, rv);

  bool exists = false;
  rv = profile->Exists(&exists);
  NS_ENSURE_SUCCESS(rv, rv);
  if (!exists) (void)profile->Create(nsIFile::DIRECTORY_TYPE, kFolderPermissions);
  rv = oldKitlets->Exists(&exists);
  NS_ENSURE_SUCCESS(rv, rv);
  // The folder's old place was directly under the profile; a failed move leaves it there.
  if (exists) (void)oldKitlets->MoveToNative(profile, NS_LITERAL_CSTRING("kitlets"));

  // Only a path at this point: nothing in init() creates ".tmp". The parent passes it to its file
  // edition manager in doInitSteps().
  rv = profile->Clone(getter_AddRefs(mTempDir));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = mTempDir->AppendNative(NS_LITERAL_CSTRING(".tmp"));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = GetChildDirectorySpec(profile, "system", mSystemSpec);
  NS_ENSURE_SUCCESS(rv, rv);

  const bool parent = NS_GetProcessType() == kIpcParentProcessType;
  // The kitlets, middlewares and resources URLs are worked out in the parent only; a child leaves
  // these members as they were constructed.
  if (parent) {
    rv = GetChildDirectorySpec(profile, "kitlets", mKitletsSpec);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = GetChildDirectorySpec(profile, "middlewares", mMiddlewaresSpec);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIProtocolHandler> handler;
    rv = io->GetProtocolHandler("resource", getter_AddRefs(handler));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIResProtocolHandler> resources = do_QueryInterface(handler, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIURI> uri;
    rv = resources->NewURI(NS_LITERAL_CSTRING("resource://app/res/"), "ASCII", nullptr, getter_AddRefs(uri));
    NS_ENSURE_SUCCESS(rv, rv);
    // Stores the URL that the resource address maps to, not the "resource:" address itself.
    rv = resources->ResolveURI(uri, mResourcesSpec);
    NS_ENSURE_SUCCESS(rv, rv);
  }

  // The system fonts folder is "Fonts" under WINDIR. Without a usable WINDIR the service starts
  // without the fonts mount point rather than on a folder named by a relative or empty path.
  const char* windir = std::getenv("WINDIR");
  // Created before WINDIR is looked at: a missing file component fails the start-up, while an
  // unusable WINDIR only leaves mFontsSpec unset.
  nsCOMPtr<nsIFile> fonts = do_CreateInstance("@talvo/file/local;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // The tests run left to right: null is ruled out before the first character is read, and an
  // empty string fails the same "/" test as a relative path. "/win" passes and gives the folder
  // /win/Fonts.
  if (!windir || windir[0] != '/' || NS_FAILED(fonts->InitWithNativePath(nsDependentCString(windir)))) {
    NS_LOG_FAILURE_LINE("WINDIR is unset, empty or not an absolute path: no system fonts mount point");
  } else {
    rv = fonts->AppendNative(NS_LITERAL_CSTRING("Fonts"));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = GetDirectorySpec(fonts, mFontsSpec);
    NS_ENSURE_SUCCESS(rv, rv);
  }

  if (parent) {
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService("@talvo/preferences-service;1");
    bool enabled = false;
    // The flag goes up only when the preference can be read and is true. Only the parent gets
    // here, so a child that opens or closes a workspace on the parent's word does not send the
    // notification back.
    if (prefs && NS_SUCCEEDED(prefs->GetBoolPref(NS_IPC_INDEXER_PREF, &enabled)) && enabled) {
      mIpcEnabled = true;
    }
  }

  nsCOMPtr<nsIObserverService> observers = do_GetService("@talvo/observer-service;1");
  // The last argument asks for a weak registration, so the observer service does not keep this
  // object alive.
  if (observers) (void)observers->AddObserver(this, "xpcom-shutdown", true);

  // Registered after the steps that can fail, so that a dropped service leaves no observer.
  nsCOMPtr<nsIWeakReference> weak;
  if (NS_SUCCEEDED(GetWeakReference(getter_AddRefs(weak)))) (void)NS_ObserveMainThreadWeakly(weak);

  // The runnable holds the service strongly, so it cannot die between the dispatch and the run.
  nsCOMPtr<nsIRunnable> run = talvo::threads::NewRunnableMethod<kHoldStrong>(this, &nsQuillmarkService::doInit);
  NS_ENSURE_TRUE(run, NS_ERROR_UNEXPECTED);
  return mainThread->Dispatch(run, NS_DISPATCH_NORMAL);
}

// Second start-up stage, called first by the getters and by the workspace and archive operations.
// Once doInitSteps() has run, its result is final: a failed step is not tried again, and each
// later call gets the same code. Other threads can use it only after that; before, they get
// NS_ERROR_NOT_SAME_THREAD.
nsresult nsQuillmarkService::doInit() {
  // Pairs with the release store below: a thread that reads true here also sees mDoInitResult and
  // the members that doInitSteps() filled.
  if (mDoInitDone.load(std::memory_order_acquire)) return mDoInitResult;
  // The second stage changes members that only the main thread touches until it is done.
  NS_ENSURE_TRUE(NS_IsMainThread(), NS_ERROR_NOT_SAME_THREAD);
  // A step that calls back into the service (a listener added, a notification sent) finds the
  // stage still running.
  NS_ENSURE_TRUE(mDoInitState != nsDoInitState::kRunning, NS_ERROR_NOT_AVAILABLE);

  nsresult rv = NS_OK;
  // Fetched before the state turns to kRunning, so a failure here is not stored and a later call
  // can try again.
  nsCOMPtr<nsIIOManager> ioManager = do_GetService(kQuillmarkIOManagerCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mIoManager = ioManager;

  mDoInitState = nsDoInitState::kRunning;
  rv = doInitSteps();
  // Must be written before the flag is stored, or another thread could return a result that is not
  // there yet.
  mDoInitResult = rv;
  mDoInitState = nsDoInitState::kDone;
  mDoInitDone.store(true, std::memory_order_release);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// The parent builds the file managers and, with the indexer preference on, watches for the child;
// a child subscribes to the workspace topics. Both then create the query object and listen to the
// IO manager. The first step that fails ends the stage, and its code becomes the lasting result of
// doInit().
nsresult nsQuillmarkService::doInitSteps() {
  nsresult rv = NS_OK;
  if (NS_GetProcessType() == kIpcParentProcessType) {
    if (mIpcEnabled) {
      (void)mIpcService->AddObserver(this, kTopicInit, true);
      // The child may have announced itself before this observer existed: it is asked to
      // announce again (it answers once its own start-up is done).
      (void)mIpcService->NotifyObservers(nullptr, kTopicInitRequest, nullptr);
    }

    RefPtr<nsQuillmarkFilesEditionManager> fem = new nsQuillmarkFilesEditionManager(mTempDir);
    NS_ENSURE_TRUE(fem, NS_ERROR_UNEXPECTED);
    rv = fem->Init();
    NS_ENSURE_SUCCESS(rv, rv);
    // Set only after Init() has succeeded; until then the local reference alone keeps the object
    // alive.
    mFilesEditionManager = fem.get();

    RefPtr<nsQuillmarkFilesDependencies> fdep = new nsQuillmarkFilesDependencies();
    NS_ENSURE_TRUE(fdep, NS_ERROR_UNEXPECTED);
    rv = fdep->Init();
    NS_ENSURE_SUCCESS(rv, rv);
    mFilesDependencies = fdep.get();
  } else {
    (void)mIpcService->AddObserver(this, kTopicOpen, true);
    (void)mIpcService->AddObserver(this, kTopicClose, true);
    (void)mIpcService->AddObserver(this, kTopicCloseAll, true);
    (void)mIpcService->AddObserver(this, kTopicInitRequest, true);
  }

  // mPeerReady can already be true: if the child's announcement arrives before this object exists,
  // Observe has no mXquery to call SetReady() on, so the state is passed to the constructor.
  RefPtr<nsQuillmarkXquery> fquery = new nsQuillmarkXquery(mIpcEnabled, mPeerReady);
  NS_ENSURE_TRUE(fquery, NS_ERROR_UNEXPECTED);
  rv = fquery->Init();
  NS_ENSURE_SUCCESS(rv, rv);
  mXquery = fquery;

  // From here on the IO manager can call OnChange, which schedules the close of the databases.
  rv = mIoManager->AddListener(this, true);
  NS_ENSURE_SUCCESS(rv, rv);

  // Announced last, when the observers for the parent's answer, the query object and the IO
  // manager listener are all in place.
  if (NS_GetProcessType() != kIpcParentProcessType) {
    (void)mIpcService->NotifyObservers(nullptr, kTopicInit, nullptr);
  }
  return NS_OK;
}

// ---- Getters ------------------------------------------------------------------------------

template <class I, class P>
nsresult nsQuillmarkService::getStarted(const P& aMember, const char* aMissingLine, I** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // The second stage comes first because it fills most of the members served here; its failure is
  // returned before the member is looked at.
  nsresult rv = doInit();
  NS_ENSURE_SUCCESS(rv, rv);
  // doInitSteps() makes the two file managers only in the parent, so in a child their getters end
  // here.
  if (!aMember) {
    NS_LOG_FAILURE_LINE(aMissingLine);
    return NS_ERROR_NOT_AVAILABLE;
  }
  // Takes a second reference, which forget() passes to the caller; the member keeps its own.
  nsCOMPtr<I> result = aMember.get();
  result.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::GetFilesEditionManager(nsIQuillmarkFilesEditionManager** aResult) {
  return getStarted(mFilesEditionManager, "NS_ENSURE_TRUE(mFilesEditionManager) failed", aResult);
}

NS_IMETHODIMP nsQuillmarkService::GetFilesDependencies(nsIQuillmarkFilesDependencies** aResult) {
  return getStarted(mFilesDependencies, "NS_ENSURE_TRUE(mFilesDependencies) failed", aResult);
}

NS_IMETHODIMP nsQuillmarkService::GetUuidManager(nsIIOUuidManager** aResult) {
  return getStarted(mUuidManager, "NS_ENSURE_TRUE(mUuidManager) failed", aResult);
}

NS_IMETHODIMP nsQuillmarkService::GetXquery(nsIQuillmarkXquery** aResult) {
  return getStarted(mXquery, "NS_ENSURE_TRUE(mXquery) failed", aResult);
}

// CreateWaitRunnable and its pool steps live with the wait runnables.

// ---- Listener fan-out ----------------------------------------------------------------------

void nsQuillmarkService::answerNow(nsIIOManagerVoidListener* aListener, nsresult aCode) {
  // Calls the listener on the current thread before returning, whereas NotifyListeners posts to
  // the main thread. Callers must therefore not hold a lock here.
  if (aListener) (void)aListener->OnComplete(aCode);
}

void nsQuillmarkService::notifyPeers(const char* aTopic, const nsAString& aData) {
  // aData may be a piece of a longer string without a final zero; the copy gives the bare pointer
  // below a proper end.
  nsString data(aData);
  (void)mIpcService->NotifyObservers(nullptr, aTopic, data.get());
}

// ---- Folders -------------------------------------------------------------------------------

nsresult nsQuillmarkService::createDir(nsIFile* aFolder) {
  bool exists = false;
  nsresult rv = aFolder->Exists(&exists);
  NS_ENSURE_SUCCESS(rv, rv);
  // An existing folder counts as success, so a workspace can be opened again over the folders it
  // already has.
  if (exists) return NS_OK;
  rv = aFolder->Create(nsIFile::DIRECTORY_TYPE, kFolderPermissions);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsQuillmarkService::createChildDir(nsIFile* aParent, const nsAString& aName) {
  // The name is appended to a clone, so aParent can be used again for the next child.
  nsCOMPtr<nsIFile> child;
  nsresult rv = aParent->Clone(getter_AddRefs(child));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = child->Append(aName);
  NS_ENSURE_SUCCESS(rv, rv);
  return createDir(child);
}

// ---- Workspaces and archives ---------------------------------------------------------------

nsresult nsQuillmarkService::refreshMountPoints() {
  // Call this after the registry has changed: the refresh makes the IO manager read the mount
  // points again, and that read answers the listeners queued for it.
  nsresult rv = mIoManager->Refresh();
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// Shared by OpenWorkspace and by the child's handling of the parent's open notification. It does
// not answer aListener itself: on failure the caller decides from *aTicket, where 0 means that
// nothing was queued.
nsresult nsQuillmarkService::OpenWorkspaceInner(const nsAString& aName, const nsACString& aDirectoryUri,
                                                nsIIOManagerVoidListener* aListener, uint64_t* aTicket) {
  *aTicket = 0;
  nsresult rv = doInit();
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(nsQuillmarkRegistry::IsValidName(aName), NS_ERROR_INVALID_ARG);

  // The URI names a folder: with its final "/" the temporary folder ".tmp/" and every other
  // path joined to it stay inside the workspace.
  nsCString uri(aDirectoryUri);
  if (uri.IsEmpty() || uri.Last() != '/') uri.Append('/');

  nsCOMPtr<nsIFile> folder;
  rv = GetFileFromURLSpec(uri, getter_AddRefs(folder));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = createDir(folder);
  NS_ENSURE_SUCCESS(rv, rv);
  // A failure part way leaves the folders made so far; the next attempt passes over them and goes
  // on.
  for (const char16_t* name : {u".medias", u".models", u".fonts", u".db", u".tmp"}) {
    rv = createChildDir(folder, nsDependentString(name));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  // The models folder has a media folder of its own, made after the loop because its parent must
  // exist first.
  nsCOMPtr<nsIFile> models;
  rv = folder->Clone(getter_AddRefs(models));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = models->AppendNative(NS_LITERAL_CSTRING(".models"));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = createChildDir(models, NS_LITERAL_STRING(".medias"));
  NS_ENSURE_SUCCESS(rv, rv);

  if (mIpcEnabled) {
    nsString data(aName);
    data.Append(u'!');
    data.Append(NS_ConvertUTF8toUTF16(uri));
    notifyPeers(kTopicOpen, data);
  }

  if (!mRegistry.AddWorkspace(aName, uri, aListener, aTicket)) {
    NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(it == mWorkspaces.end()) failed");
    // The ticket is still 0 here, which tells OpenWorkspace that it has to answer the listener
    // itself.
    return NS_ERROR_ALREADY_INITIALIZED;
  }
  return refreshMountPoints();
}

NS_IMETHODIMP nsQuillmarkService::OpenWorkspace(const nsAString& aName, const nsACString& aDirectoryUri,
                                                nsIIOManagerVoidListener* aListener) {
  uint64_t ticket = 0;
  // Failures reach the caller through the listener; the method itself returns NS_OK in every case.
  // A null listener leaves the ticket at 0, and answerNow then does nothing.
  nsresult rv = OpenWorkspaceInner(aName, aDirectoryUri, aListener, &ticket);
  // A listener that a refresh already answered (its mount points were read before the refresh
  // failed elsewhere) is not answered a second time.
  if (NS_FAILED(rv) && (ticket == 0 || mRegistry.TakeOpenListener(ticket))) answerNow(aListener, rv);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::CloseWorkspace(const nsAString& aName, nsIIOManagerVoidListener* aListener) {
  nsresult rv = doInit();
  NS_ENSURE_SUCCESS(rv, rv);
  if (mIpcEnabled) notifyPeers(kTopicClose, aName);

  // An unknown name counts as closed already and is answered at once. For a known one the listener
  // waits through the refresh, OnChange and the timer until closeDbs() has run.
  if (!mRegistry.RemoveWorkspace(aName, aListener)) {
    answerNow(aListener, NS_OK);
    return NS_OK;
  }
  return refreshMountPoints();
}

NS_IMETHODIMP nsQuillmarkService::CloseWorkspaces(nsIIOManagerVoidListener* aListener) {
  nsresult rv = doInit();
  NS_ENSURE_SUCCESS(rv, rv);
  if (mIpcEnabled) (void)mIpcService->NotifyObservers(nullptr, kTopicCloseAll, nullptr);

  // With no workspace open there is nothing to refresh, so the listener gets its answer here
  // instead of being queued.
  if (!mRegistry.RemoveAllWorkspaces(aListener)) {
    answerNow(aListener, NS_OK);
    return NS_OK;
  }
  return refreshMountPoints();
}

NS_IMETHODIMP nsQuillmarkService::OpenArchiveFile(const nsAString& aName, const nsACString& aArchiveUri,
                                                  nsIIOManagerVoidListener* aListener) {
  nsresult rv = doInit();
  NS_ENSURE_SUCCESS(rv, rv);
  NS_ENSURE_TRUE(nsQuillmarkRegistry::IsValidName(aName), NS_ERROR_INVALID_ARG);
  uint64_t ticket = 0;
  // A name already in use is reported by the return value, and the listener is neither queued nor
  // called; OpenWorkspace reports the same case through its listener.
  if (!mRegistry.AddArchive(aName, aArchiveUri, aListener, &ticket)) {
    NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(it == mArchives.end()) failed");
    return NS_ERROR_ALREADY_INITIALIZED;
  }
  return refreshMountPoints();
}

NS_IMETHODIMP nsQuillmarkService::CloseArchiveFile(const nsAString& aName, nsIIOManagerVoidListener* aListener) {
  nsresult rv = doInit();
  NS_ENSURE_SUCCESS(rv, rv);
  // When the archive was open, its listener waits only for the next mount-point read, not for the
  // delayed close of the databases.
  if (!mRegistry.RemoveArchive(aName, aListener)) {
    answerNow(aListener, NS_OK);
    return NS_OK;
  }
  return refreshMountPoints();
}

NS_IMETHODIMP nsQuillmarkService::CloseArchiveFiles(nsIIOManagerVoidListener* aListener) {
  nsresult rv = doInit();
  NS_ENSURE_SUCCESS(rv, rv);
  if (!mRegistry.RemoveAllArchives(aListener)) {
    answerNow(aListener, NS_OK);
    return NS_OK;
  }
  return refreshMountPoints();
}

namespace {

// Fires the close of the databases on the pool while the service lives. It holds the service
// weakly, so an armed timer never keeps it alive; the service cancels its timers when it dies
// and at platform shutdown, before the pool goes away.
class nsCloseDbsCallback final : public nsITimerCallback {
 public:
  // The object is created on the thread that reports the change and used on a pool thread when the
  // timer fires, so its count must be thread-safe.
  NS_DECL_THREADSAFE_ISUPPORTS

  explicit nsCloseDbsCallback(nsIWeakReference* aService) : mService(aService) {}

  NS_IMETHOD Notify(nsITimer* aTimer) override {
    // The strong reference keeps the service alive for the whole run; null means that it has died,
    // and the run is dropped.
    nsCOMPtr<nsIQuillmarkService> service = do_QueryReferent(mService);
    if (!service) return NS_OK;
    // The cast holds because OnChange builds this callback from the weak reference of an
    // nsQuillmarkService.
    return static_cast<nsQuillmarkService*>(service.get())->closeDbsFor(aTimer);
  }

 private:
  ~nsCloseDbsCallback() = default;
  nsCOMPtr<nsIWeakReference> mService;
};

NS_IMPL_ISUPPORTS(nsCloseDbsCallback, nsITimerCallback)

}  // namespace

// Each change arms its own one-shot timer. With changes at 0 and 500 ms, the run at 1100 ms takes
// everything closed by then, and the one at 1600 ms finds only what was closed since.
NS_IMETHODIMP nsQuillmarkService::OnChange(nsIIOManager*) {
  nsCOMPtr<nsIEventTarget> pool = do_GetService(QM_THREADPOOL_CONTRACTID);
  // Without the pool nothing is armed; closed URLs and their listeners stay in the registry until
  // a later run takes them.
  if (!pool) return NS_OK;
  nsCOMPtr<nsIWeakReference> weak;
  nsresult rv = GetWeakReference(getter_AddRefs(weak));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsITimer> timer = do_CreateInstance("@talvo/timer;1", &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // Set before arming, so that the callback fires on the pool and the databases are not closed on
  // the thread that reported the change.
  rv = timer->SetTarget(pool);
  NS_ENSURE_SUCCESS(rv, rv);
  {
    // Listed before it is armed, so that a timer firing at once finds itself there.
    MutexAutoLock lock(mTimersLock);
    // Once cancelTimers() has run, no new timer is listed, and closeDbsFor() acts only for listed
    // ones. A timer cancelled between its listing and its arming therefore closes nothing, even if
    // it fires.
    if (mTimersCancelled) return NS_OK;
    mCloseTimers.push_back(timer);
  }
  nsCOMPtr<nsITimerCallback> callback = new nsCloseDbsCallback(weak);
  rv = timer->InitWithCallback(callback, kCloseDatabasesDelayMs, TYPE_ONE_SHOT);
  // A timer that was not armed never fires to remove its own entry, so it is removed here. If
  // cancelTimers() has emptied the list meanwhile, the search finds nothing.
  if (NS_FAILED(rv)) {
    MutexAutoLock lock(mTimersLock);
    mCloseTimers.erase(std::remove_if(mCloseTimers.begin(), mCloseTimers.end(),
                                      [&](const nsCOMPtr<nsITimer>& aArmed) { return aArmed.get() == timer.get(); }),
                       mCloseTimers.end());
  }
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

nsresult nsQuillmarkService::closeDbsFor(nsITimer* aTimer) {
  {
    MutexAutoLock lock(mTimersLock);
    auto it = std::find_if(mCloseTimers.begin(), mCloseTimers.end(),
                           [aTimer](const nsCOMPtr<nsITimer>& aArmed) { return aArmed.get() == aTimer; });
    // Cancelled meanwhile: the run is dropped.
    if (it == mCloseTimers.end()) return NS_OK;
    // Taking the entry out claims this run. The lock ends with the block, so the slow close of the
    // databases does not hold up OnChange or cancelTimers().
    mCloseTimers.erase(it);
  }
  return closeDbs();
}

void nsQuillmarkService::cancelTimers() {
  std::vector<nsCOMPtr<nsITimer>> timers;
  {
    MutexAutoLock lock(mTimersLock);
    // Not set back anywhere here: after shutdown, later changes arm no timers. A second call, from
    // the destructor, finds an empty list.
    mTimersCancelled = true;
    timers.swap(mCloseTimers);
  }
  // Cancelled from the local list with the lock released, so a callback waiting for mTimersLock
  // can go on and find its entry gone.
  for (auto& timer : timers) (void)timer->Cancel();
}

nsresult nsQuillmarkService::closeDbs() {
  nsQuillmarkRegistry::nsListenerList listeners;
  std::unordered_set<nsCString> uris;
  // Takes the closed URLs and the waiting listeners in one step, so a workspace closed during the
  // loop below is left, with its listener, for the next run.
  mRegistry.TakeClosed(&listeners, &uris);
  for (const nsCString& uri : uris) {
    nsCOMPtr<nsIFile> folder;
    // A URL that gives no file is skipped, so that it does not keep the other databases from being
    // closed.
    if (NS_FAILED(GetFileFromURLSpec(uri, getter_AddRefs(folder)))) continue;
    (void)mXQueryService->CloseDatabase(folder);
  }
  // Comes after the loop: a listener hears of the close only once CloseDatabase has been called
  // for the URLs taken with it.
  nsQuillmarkRegistry::NotifyListeners(listeners, NS_OK);
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::Observe(nsISupports*, const char* aTopic, const char16_t* aData) {
  if (!aTopic) return NS_OK;
  // Tested before the split by process, because parent and child both have timers to cancel.
  if (std::strcmp(aTopic, "xpcom-shutdown") == 0) {
    // The pool shuts down next: no close of the databases may fire into it.
    cancelTimers();
    return NS_OK;
  }
  // The init, init-request and closeAll topics are sent with null data, and the string wrapper
  // needs a real pointer.
  const nsDependentString data(aData ? aData : u"");
  const nsDependentCString topic(aTopic);

  if (NS_GetProcessType() == kIpcParentProcessType) {
    if (!topic.EqualsASCII(kTopicInit)) return NS_OK;
    // Each announcement gets the list: a child host started again after its predecessor died
    // mounts nothing else, and a child that has the list already takes it again as it is.
    if (!mPeerReady) {
      mPeerReady = true;
      // Called for the first announcement only. Without mXquery yet, the flag set above reaches
      // the query object through its constructor.
      if (mXquery) mXquery->SetReady();
    }
    // A copy made under the registry's lock, so the notifications below go out with the lock
    // released.
    const nsQuillmarkRegistry::nsEntries workspaces = mRegistry.Workspaces();
    for (const auto& workspace : workspaces) {
      // Same "name!uri" form as in OpenWorkspaceInner, so the child reads both with one piece of
      // code.
      nsString payload(workspace.first);
      payload.Append(u'!');
      payload.Append(NS_ConvertUTF8toUTF16(workspace.second));
      notifyPeers(kTopicOpen, payload);
    }
    return NS_OK;
  }

  if (topic.EqualsASCII(kTopicInitRequest)) {
    (void)mIpcService->NotifyObservers(nullptr, kTopicInit, nullptr);
  } else if (topic.EqualsASCII(kTopicOpen)) {
    int32_t index = data.FindChar(u'!');
    NS_ENSURE_TRUE(index > 0, NS_ERROR_FAILURE);
    nsString name(Substring(data, 0, uint32_t(index)));
    NS_ConvertUTF16toUTF8 uri(Substring(data, uint32_t(index) + 1));
    // A workspace opened while the parent waited for this process's announcement comes twice:
    // once as it opens and once in the list the parent sends when the announcement arrives.
    for (const auto& workspace : mRegistry.Workspaces()) {
      // Name and URI must both match to be passed over; a known name with another URI goes on to
      // OpenWorkspaceInner, where the registry refuses it.
      if (workspace.first.Equals(name) && workspace.second.Equals(uri)) return NS_OK;
    }
    // No listener is passed, so the ticket stays 0 and needs no follow-up; the result of the open
    // is not sent back to the parent.
    uint64_t ticket = 0;
    (void)OpenWorkspaceInner(name, uri, nullptr, &ticket);
  } else if (topic.EqualsASCII(kTopicClose)) {
    (void)CloseWorkspace(data, nullptr);
  } else if (topic.EqualsASCII(kTopicCloseAll)) {
    (void)CloseWorkspaces(nullptr);
  }
  return NS_OK;
}

// ---- Idle collection -----------------------------------------------------------------------

NS_IMETHODIMP nsQuillmarkService::AllowIdleGC() {
  mIdleHook.Allow();
  return NS_OK;
}

NS_IMETHODIMP nsQuillmarkService::SuspendIdleGC() {
  mIdleHook.Suspend();
  return NS_OK;
}

// The idle hook works only after an event pass, so this step and the next have nothing to do.
NS_IMETHODIMP nsQuillmarkService::OnDispatchedEvent(nsIThreadInternal*) { return NS_OK; }

NS_IMETHODIMP nsQuillmarkService::OnProcessNextEvent(nsIThreadInternal*, bool) { return NS_OK; }

NS_IMETHODIMP nsQuillmarkService::AfterProcessNextEvent(nsIThreadInternal*, bool aEventWasProcessed) {
  // Runs after each pass of the main thread and tells the hook whether an event was processed,
  // along with the thread state and XPConnect service that init() fetched.
  mIdleHook.AfterPass(aEventWasProcessed, mThreadState, mXpconnect);
  return NS_OK;
}
