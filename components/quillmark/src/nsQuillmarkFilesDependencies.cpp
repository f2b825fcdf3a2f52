// The files-dependencies object: its start-up, the request and its delivery, and the result.
#include "nsQuillmarkFilesDependencies.h"

#include "json/nsVariantsUtils.h"
#include "nsArray.h"
#include "nsAsyncUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsFailureLog.h"
#include "nsGenericHelper.h"
#include "nsHashPropertyBag.h"
#include "nsIIOEntry.h"
#include "nsILog4Service.h"
#include "nsIThread.h"
#include "nsIWritablePropertyBag.h"
#include "nsLogSink.h"
#include "nsModuleUtils.h"
#include "nsQuillmarkCID.h"
#include "nsQuillmarkDependenciesContext.h"
#include "nsQuillmarkRegistry.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsVariant.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_HAS_ASAN 1
#endif
#endif
#ifndef QM_HAS_ASAN
#define QM_HAS_ASAN 0
#endif
#if defined(__SANITIZE_ADDRESS__) || QM_HAS_ASAN
#include <sanitizer/lsan_interface.h>
#endif

using namespace qmdeps;

namespace {

constexpr nsCID kFilesDependenciesCID = {
    0xdb5191cd, 0x6aff, 0x47d9, {0xb9, 0x56, 0x9b, 0x82, 0x96, 0x89, 0x76, 0xb1}};
constexpr char kFilesDependenciesHelperName[] = "QuillmarkFilesDependencies";

// Passed to nsStaticClassInfo as the callback that makes the scripting helper; the out pointer is
// cleared first, before the helper is requested by name.
nsresult FilesDependenciesHelper(nsIXPCScriptable** aHelper) {
  *aHelper = nullptr;
  return GetGenericLanguageHelper(aHelper, kFilesDependenciesHelperName, 0);
}

// The delivery of one request: the tree it answers, and the call of the observer.
typedef nsAsyncUtils<nsCOMPtr<nsIPropertyBag>> DependenciesResult;

}  // namespace

// The class info is a function-local static: the language builds it once even when two threads
// arrive together, and it lives until shutdown. The pointer is returned without a reference;
// QueryInterface adds one for its caller.
nsIClassInfo* nsQuillmarkFilesDependencies::ClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIQuillmarkFilesDependencies)};
  static nsStaticClassInfo sInfo(kInterfaces, FilesDependenciesHelper,
                                 NS_CLASSINFO_THREADSAFE | NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO,
                                 kFilesDependenciesCID);
  return &sInfo;
}

// Both bases declare the reference count methods, so they are overridden here and sent to the
// weak-reference base. A reference taken through either interface therefore changes one and the
// same count.
NS_IMETHODIMP_(MozExternalRefCountType) nsQuillmarkFilesDependencies::AddRef() {
  return nsThreadSafeSupportsWeakReference::AddRef();
}

NS_IMETHODIMP_(MozExternalRefCountType) nsQuillmarkFilesDependencies::Release() {
  return nsThreadSafeSupportsWeakReference::Release();
}

NS_IMETHODIMP nsQuillmarkFilesDependencies::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  if (!aInstancePtr) return NS_ERROR_NULL_POINTER;
  nsISupports* found = nullptr;
  // Each base brings its own nsISupports, so a request for nsISupports is answered with the same
  // subobject as the main interface. Callers compare nsISupports pointers to tell whether two
  // references mean one object.
  if (aIID.Equals(NS_GET_IID(nsIQuillmarkFilesDependencies)) || aIID.Equals(NS_GET_IID(nsISupports))) {
    found = static_cast<nsIQuillmarkFilesDependencies*>(this);
  } else if (aIID.Equals(NS_GET_IID(nsISupportsWeakReference))) {
    // The caller uses the returned pointer directly as the interface it asked for, so it must
    // address the weak-reference base, which is another subobject than the one given above.
    found = static_cast<nsISupportsWeakReference*>(static_cast<nsThreadSafeSupportsWeakReference*>(this));
  } else if (aIID.Equals(NS_GET_IID(nsIClassInfo))) {
    // This is a separate object, so the AddRef below counts on the class info and not on this
    // object.
    found = ClassInfo();
  } else {
    *aInstancePtr = nullptr;
    return NS_NOINTERFACE;
  }
  found->AddRef();
  *aInstancePtr = found;
  return NS_OK;
}

nsresult nsQuillmarkFilesDependencies::Init() {
  nsCOMPtr<nsILog4Service> logging = do_GetService(QM_LOG4SERVICE_CONTRACTID);
  // The logging service serves only as a test here. Without it mLogger stays null, start-up goes
  // on, and each request carries a null logger in its context.
  if (logging) mLogger.reset(new nsClassLogger("quillmark.filesDependencies"));

  nsresult rv = NS_OK;
  mThreadPool = do_GetService(QM_THREADPOOL_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mXQueryService = do_GetService(kQuillmarkXQueryServiceCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mIoManager = do_GetService(kQuillmarkIOManagerCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mUuidManager = do_GetService(kQuillmarkIOUUIDManagerCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

// Checks and copies the input on the calling thread, then queues the work on the pool. NS_OK means
// only that the task was queued; the outcome of the computation reaches the observer through
// OnComplete. When this method itself returns an error, the observer is not called.
NS_IMETHODIMP nsQuillmarkFilesDependencies::GetDependencies(const nsAString& aWorkspace, const char16_t** aFiles,
                                                            nsIQuillmarkFilesDependenciesObserver* aObserver,
                                                            nsIPropertyBag* aOptions, uint32_t aCount) {
  NS_ENSURE_TRUE(aObserver, NS_ERROR_UNEXPECTED);
  // The name becomes a path of the IO layer: one that cannot name an open workspace (a "/"
  // would reach into another workspace's folders) is refused before any work.
  NS_ENSURE_TRUE(nsQuillmarkRegistry::IsValidName(aWorkspace), NS_ERROR_INVALID_ARG);
  // A null array is accepted together with a count of 0, which asks for a request without files.
  NS_ENSURE_TRUE(aCount == 0 || aFiles, NS_ERROR_INVALID_ARG);
  NS_ENSURE_TRUE(mThreadPool, NS_ERROR_NOT_INITIALIZED);

  // The task runs after this call may have returned, so it owns copies of the paths and does not
  // point into the caller's array. One null element refuses the whole request.
  std::vector<std::u16string> copies;
  copies.reserve(aCount);
  for (uint32_t i = 0; i < aCount; ++i) {
    NS_ENSURE_TRUE(aFiles[i], NS_ERROR_INVALID_ARG);
    copies.emplace_back(aFiles[i]);
  }

  nsCOMPtr<nsIPropertyBag2> options;
  if (aOptions) {
    // The pool task reads this clone and not the caller's bag, so the caller may go on changing
    // its own options while the request runs.
    nsCOMPtr<nsIWritablePropertyBag> clone;
    nsresult rv = nsVariantsUtils::ClonePropertyBag(aOptions, getter_AddRefs(clone));
    NS_ENSURE_SUCCESS(rv, rv);
    options = do_QueryInterface(clone);
  }

  // The current thread is recorded here because GetDependenciesAsync runs on the pool and has to
  // send the result back to the thread that asked.
  nsCOMPtr<nsIThread> thread;
  nsresult rv = NS_GetCurrentThread(getter_AddRefs(thread));
  NS_ENSURE_SUCCESS(rv, rv);

  RefPtr<DependenciesResult> result = new DependenciesResult();
  // The stored call uses this plain pointer because a counted reference would form a cycle: the
  // result would own the call and the call would own the result, and neither would be freed.
  DependenciesResult* raw = result.get();
  nsCOMPtr<nsIQuillmarkFilesDependenciesObserver> observer(aObserver);
  // The stored call lives inside the result, so it may refer to the result's own fields.
  raw->mCb = NS_NewRunnableFunction([raw, observer]() { (void)observer->OnComplete(raw->mResult, raw->Get<0>()); });

  // The task's reference keeps this object, and with it the services and the logger, alive until
  // the computation ends.
  RefPtr<nsQuillmarkFilesDependencies> self(this);
  RefPtr<nsAsyncUtilsBase> holder(result.get());
  result = nullptr;
  nsString workspace(aWorkspace);
  auto task = [self, workspace, copies = std::move(copies), options, holder, thread, raw]() mutable {
    // Moving the reference out leaves the task with none of its own. When GetDependenciesAsync
    // gives its reference up after a failed dispatch, no later clean-up of the task can release
    // the result on the pool.
    RefPtr<nsAsyncUtilsBase> delivery = std::move(holder);
    (void)self->GetDependenciesAsync(workspace, copies, uint32_t(copies.size()), options, delivery, thread,
                                     &raw->Get<0>());
  };
  nsCOMPtr<nsIRunnable> run = NS_NewRunnableFunction(std::move(task));
  NS_ENSURE_TRUE(run, NS_ERROR_UNEXPECTED);
  return mThreadPool->Dispatch(run, NS_DISPATCH_NORMAL);
}

// Fills the slot and the status first and dispatches last: the receiving thread reads both without
// a lock, so neither may be written after the dispatch. The return value reports the hand-over
// alone; a failed computation travels in mResult and still returns NS_OK here.
nsresult nsQuillmarkFilesDependencies::GetDependenciesAsync(const nsString& aWorkspace,
                                                            const std::vector<std::u16string>& aFiles, uint32_t,
                                                            nsIPropertyBag2* aOptions,
                                                            RefPtr<nsAsyncUtilsBase>& aResult, nsIThread* aThread,
                                                            nsCOMPtr<nsIPropertyBag>* aSlot) {
  if (!aResult) return NS_OK;
  *aSlot = nullptr;
  nsCOMPtr<nsIPropertyBag> tree;
  const nsresult status = GetDependenciesInner(aWorkspace, aFiles, aOptions, getter_AddRefs(tree));
  *aSlot = NS_SUCCEEDED(status) ? tree : nullptr;
  // The local reference goes before the dispatch, so this thread does not touch the tree's
  // reference count while the receiver may already be using the tree.
  tree = nullptr;
  aResult->mResult = status;
  nsresult rv = aThread->Dispatch(aResult, NS_DISPATCH_NORMAL);
  if (NS_FAILED(rv)) {
    // The result holds the observer, which belongs to the calling thread: released here it would
    // die on the pool. Leaking it is the lesser harm.
    NS_LogWrite(nsLogLevel::Error, "quillmark.filesDependencies",
                "the dependency result could not be handed back to its thread; it is leaked", __FILE__, __func__,
                __LINE__);
    // forget() gives the reference up without releasing it, which is what keeps the observer from
    // being destroyed on this thread.
    nsAsyncUtilsBase* kept = aResult.forget().take();
#if defined(__SANITIZE_ADDRESS__) || QM_HAS_ASAN
    // Tells LeakSanitizer that this leak is intended, so it is left out of the report.
    __lsan_ignore_object(kept);
#else
    (void)kept;
#endif
    return rv;
  }
  aResult = nullptr;
  return NS_OK;
}

// Runs in a fixed order: check the workspace, add the requested files to the tree, search the
// database for what they depend on, then copy the findings into a property bag. The first failure
// ends the request, and *aResult stays null until the last step.
nsresult nsQuillmarkFilesDependencies::GetDependenciesInner(const nsAString& aWorkspace,
                                                            const std::vector<std::u16string>& aFiles,
                                                            nsIPropertyBag2* aOptions, nsIPropertyBag** aResult) {
  *aResult = nullptr;
  // All working state of a request sits in this local context, so requests running at the same
  // time share only the services. The logger pointer is borrowed from this object and may be null.
  DependenciesContext context;
  context.services.io = mIoManager;
  context.services.xquery = mXQueryService;
  context.services.uuids = mUuidManager;
  context.services.logger = mLogger.get();
  nsresult rv = CreateDirectoryNode(true, 0, EmptyCString(), getter_AddRefs(context.root));
  NS_ENSURE_SUCCESS(rv, rv);

  // For the workspace "demo" the prefix is "/workspaces/demo/", and the database further down is
  // "/workspaces/demo/.db/metadatadb".
  const Str prefix = u"/workspaces/" + S(aWorkspace) + u"/";
  // A workspace that is not open has no mount: nothing of it can be answered.
  {
    nsCOMPtr<nsIIOEntry> entry;
    rv = mIoManager->GetEntry(W(prefix), 0, nullptr, 0, getter_AddRefs(entry));
    NS_ENSURE_SUCCESS(rv, rv);
    bool exists = false;
    rv = entry->GetExists(&exists);
    NS_ENSURE_SUCCESS(rv, rv);
    NS_ENSURE_TRUE(exists, NS_ERROR_FILE_NOT_FOUND);
  }

  for (const Str& file : aFiles) {
    // Paths are relative to the workspace, as the prefix already ends in "/". "img/a.png" passes,
    // while "/img/a.png" and an empty path fail the whole request. The empty test comes first
    // because the second test reads the first character.
    if (file.empty() || file[0] == u'/') {
      NS_LOG_FAILURE_LINE("NS_ENSURE_TRUE(d_filePath.Length() > 0 && d_filePath[0] != '/') failed");
      return NS_ERROR_FAILURE;
    }
    Str resolved;
    ResolvePathPlaceholders(file, resolved, aOptions, context);
    rv = AddFileToTree(prefix, resolved, nullptr, nullptr, Str(), nullptr, context, nullptr);
    NS_ENSURE_SUCCESS(rv, rv);
  }

  // The database is needed even when no files were requested, so a request with a count of 0 still
  // fails if its entry cannot be had.
  nsCOMPtr<nsIIOEntry> dbEntry;
  rv = mIoManager->GetEntry(W(prefix + u".db/metadatadb"), 0, nullptr, 0, getter_AddRefs(dbEntry));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIIOFileEntry> dbFileEntry = do_QueryInterface(dbEntry, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIFile> database;
  rv = dbFileEntry->GetFile(getter_AddRefs(database));
  NS_ENSURE_SUCCESS(rv, rv);

  rv = CalculateDependencies(database, prefix, context, aOptions);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIWritablePropertyBag2> result = do_CreateInstance(NS_HASH_PROPERTY_BAG_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // One bag seen through two interfaces: the typed setters are on result, while SetProperty, which
  // takes a ready variant, is on writable.
  nsCOMPtr<nsIWritablePropertyBag> writable = do_QueryInterface(result, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  rv = result->SetPropertyAsInterface(nsDependentString(u"assets"), context.root);
  NS_ENSURE_SUCCESS(rv, rv);

  // The font search is skipped when the earlier steps put nothing into the font index. Readers of
  // the bag must expect "fontsFound" and "fontsNotFound" to be absent.
  if (!context.fontIndex.empty()) {
    rv = CalculateFonts(database, prefix, context);
    NS_ENSURE_SUCCESS(rv, rv);
    if (context.fontsFound) {
      rv = result->SetPropertyAsInterface(nsDependentString(u"fontsFound"), context.fontsFound);
      NS_ENSURE_SUCCESS(rv, rv);
    }
    if (context.fontsNotFound) {
      rv = writable->SetProperty(nsDependentString(u"fontsNotFound"), context.fontsNotFound);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }

  // "jsload", "filedatamodel" and "externals" are set in every successful answer, even when empty,
  // whereas "jsconstruct", "base" and "resolved" appear only when something was collected for
  // them.
  rv = SetStringArray(result, nsDependentString(u"jsload"), context.scriptLoads.mItems);
  NS_ENSURE_SUCCESS(rv, rv);
  if (context.scriptConstruction) {
    rv = result->SetPropertyAsInterface(nsDependentString(u"jsconstruct"), context.scriptConstruction);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (context.bases) {
    rv = result->SetPropertyAsInterface(nsDependentString(u"base"), context.bases);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  if (context.resolved) {
    rv = result->SetPropertyAsInterface(nsDependentString(u"resolved"), context.resolved);
    NS_ENSURE_SUCCESS(rv, rv);
  }
  rv = SetStringArray(result, nsDependentString(u"filedatamodel"), context.dataModels.mItems);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIWritableVariant> externals = do_CreateInstance(NS_VARIANT_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // An empty vector has no first element to point at, so the empty list is set by its own call and
  // not as an array of length 0.
  if (context.externalOrder.empty()) {
    rv = externals->SetAsEmptyArray();
  } else {
    std::vector<nsIPropertyBag2*> objects;
    // The objects follow externalOrder, so the answer keeps that sequence whatever the order of
    // the externals map. The pointers are borrowed from the context, which outlives the SetAsArray
    // call.
    for (const Str& local : context.externalOrder) objects.push_back(context.externals[local]);
    rv = externals->SetAsArray(nsIDataType::VTYPE_INTERFACE_IS, &NS_GET_IID(nsIPropertyBag2),
                               uint32_t(objects.size()), objects.data());
  }
  NS_ENSURE_SUCCESS(rv, rv);
  rv = writable->SetProperty(nsDependentString(u"externals"), externals);
  NS_ENSURE_SUCCESS(rv, rv);

  nsCOMPtr<nsIPropertyBag> bag = do_QueryInterface(result, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  bag.forget(aResult);
  return NS_OK;
}
