// The files-edition manager's construction and start-up.
#include "nsQuillmarkFilesEditionManager.h"

#include "nsFailureLog.h"
#include "nsLogSink.h"
#include "nsQuillmarkCID.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_THREADSAFE_WEAK_ISUPPORTS(nsQuillmarkFilesEditionManager, nsIQuillmarkFilesEditionManager)

nsQuillmarkFilesEditionManager::nsQuillmarkFilesEditionManager(nsIFile* aTempDir) : mTempDir(aTempDir) {}

namespace {

// The metadata components are not part of every platform build. Without them the manager still
// starts, so that the service's workspaces and mount points work; the editions that need them
// fail when they are opened.
nsresult TakeMetadataComponent(nsresult aRv, bool* aMissing) {
  if (aRv == NS_ERROR_FACTORY_NOT_REGISTERED) {
    *aMissing = true;
    return NS_OK;
  }
  return aRv;
}

}  // namespace

nsresult nsQuillmarkFilesEditionManager::Init() {
  nsresult rv = NS_OK;
  bool missing = false;
  mMetadataFileFactory = do_GetService(kQuillmarkMetadataFileFactoryCID, &rv);
  rv = TakeMetadataComponent(rv, &missing);
  NS_ENSURE_SUCCESS(rv, rv);
  mXmpUtils = do_GetService(QM_XMPUTIL_CONTRACTID, &rv);
  rv = TakeMetadataComponent(rv, &missing);
  NS_ENSURE_SUCCESS(rv, rv);
  // Expected until the metadata library is installed beside this one: a debug line, so that a
  // default start prints no warning.
  if (missing) {
    NS_LogWrite(nsLogLevel::Debug, "quillmark", "metadata components not registered: editions are unavailable",
                __FILE__, __func__, __LINE__);
  }
  mIoManager = do_GetService(kQuillmarkIOManagerCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  mTransactionService = do_GetService(kQuillmarkIOTransactionServiceCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}
