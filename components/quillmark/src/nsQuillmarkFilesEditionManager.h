// The files-edition manager: the services editions run on, and the opening of editions.
#ifndef nsQuillmarkFilesEditionManager_h
#define nsQuillmarkFilesEditionManager_h

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIIOManager.h"
#include "nsIIOTransaction.h"
#include "nsIMetadataFileFactory.h"
#include "nsIMetadataXmpUtil.h"
#include "nsIQuillmarkFilesEditionManager.h"
#include "nsThreadSafeSupportsWeakReference.h"

// Made once, in the parent process, by the application service's second start-up stage, which
// keeps it and hands it to script. It holds the folder for temporary files (the ".tmp" folder
// under the profile's "talvo" folder) and, after Init, the services the editions run on. Used
// from the main thread and the thread pool; the references are set by Init and never change.
class nsQuillmarkFilesEditionManager final : public nsThreadSafeSupportsWeakReference,
                                             public nsIQuillmarkFilesEditionManager {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIQUILLMARKFILESEDITIONMANAGER

  explicit nsQuillmarkFilesEditionManager(nsIFile* aTempDir);

  // Takes the metadata-file factory, the XMP utilities, the IO manager and the IO transaction
  // service, in this order; the first failure is logged and answered.
  nsresult Init();

 private:
  // On the pool: the opening and its report to the main thread.
  void AsyncOpen(const nsString& aMediaPath, const nsString& aModelPath,
                 const nsCOMPtr<nsIQuillmarkFilesEditionManagerCB>& aCallback);
  nsresult AsyncOpenImpl(const nsAString& aMediaPath, const nsAString& aModelPath,
                         nsIQuillmarkFilesEdition** aEdition);

  ~nsQuillmarkFilesEditionManager() override = default;

  nsCOMPtr<nsIFile> mTempDir;
  nsCOMPtr<nsIMetadataFileFactory> mMetadataFileFactory;
  nsCOMPtr<nsIMetadataXmpUtil> mXmpUtils;
  nsCOMPtr<nsIIOManager> mIoManager;
  nsCOMPtr<nsIIOTransactionService> mTransactionService;
};

#endif
