// The files-dependencies object: dependency requests run on the thread pool and answered to the
// caller's thread.
#ifndef nsQuillmarkFilesDependencies_h
#define nsQuillmarkFilesDependencies_h

#include <memory>
#include <string>
#include <vector>

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIClassInfo.h"
#include "nsIIOManager.h"
#include "nsIIOUuidManager.h"
#include "nsIPropertyBag2.h"
#include "nsIQuillmarkFilesDependencies.h"
#include "nsIThreadPool.h"
#include "nsIXQueryService.h"
#include "nsThreadSafeSupportsWeakReference.h"

class nsAsyncUtilsBase;
class nsIThread;

// Made once, in the parent process, by the application service's second start-up stage, which
// keeps it and hands it to script. After Init it holds the thread pool, the XQuery service, the
// IO manager and the file identifier service that the dependency searches run on. Used from the
// main thread and the thread pool; the references are set by Init and never change, so several
// requests run at once without a lock, each on its own state.
class nsQuillmarkFilesDependencies final : public nsIQuillmarkFilesDependencies,
                                           public nsThreadSafeSupportsWeakReference {
 public:
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override;
  NS_IMETHOD_(MozExternalRefCountType) AddRef() override;
  NS_IMETHOD_(MozExternalRefCountType) Release() override;
  NS_DECL_NSIQUILLMARKFILESDEPENDENCIES

  nsQuillmarkFilesDependencies() = default;

  // Takes the logger "quillmark.filesDependencies" when there is one, then the thread pool, the
  // XQuery service, the IO manager and the file identifier service, in this order; the first
  // failure of these four is logged and answered.
  nsresult Init();

  // The computation of one request, on the calling thread: the tree, or the first failure and
  // no tree. aFiles holds the requested paths as given.
  nsresult GetDependenciesInner(const nsAString& aWorkspace, const std::vector<std::u16string>& aFiles,
                                nsIPropertyBag2* aOptions, nsIPropertyBag** aResult);

  static nsIClassInfo* ClassInfo();

 private:
  ~nsQuillmarkFilesDependencies() override = default;

  // The pool task's body: computes, then hands the result to aThread.
  nsresult GetDependenciesAsync(const nsString& aWorkspace, const std::vector<std::u16string>& aFiles,
                                uint32_t aCount, nsIPropertyBag2* aOptions, RefPtr<nsAsyncUtilsBase>& aResult,
                                nsIThread* aThread, nsCOMPtr<nsIPropertyBag>* aSlot);

  std::unique_ptr<nsClassLogger> mLogger;
  nsCOMPtr<nsIThreadPool> mThreadPool;
  nsCOMPtr<nsIXQueryService> mXQueryService;
  nsCOMPtr<nsIIOManager> mIoManager;
  nsCOMPtr<nsIIOUuidManager> mUuidManager;
};

#endif
