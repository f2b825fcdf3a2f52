// The files-edition manager as the application service keeps and hands it out.
#ifndef nsIQuillmarkFilesEditionManager_h
#define nsIQuillmarkFilesEditionManager_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIQuillmarkFilesEdition;

// {91bb36b9-8321-4446-8e4b-fd92d25e84c6}
#define NS_IQUILLMARKFILESEDITIONMANAGERCB_IID \
  {0x91bb36b9, 0x8321, 0x4446, {0x8e, 0x4b, 0xfd, 0x92, 0xd2, 0x5e, 0x84, 0xc6}}

// Told once per queued opening, on the main thread: the edition, or a failure and null.
class nsIQuillmarkFilesEditionManagerCB : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IQUILLMARKFILESEDITIONMANAGERCB_IID)
  NS_IMETHOD OnComplete(nsresult aStatus, nsIQuillmarkFilesEdition* aEdition) = 0;
};
#define NS_DECL_NSIQUILLMARKFILESEDITIONMANAGERCB \
  NS_IMETHOD OnComplete(nsresult aStatus, nsIQuillmarkFilesEdition* aEdition) override;

#define NS_IQUILLMARKFILESEDITIONMANAGER_IID \
  {0xc56137d0, 0x6c38, 0x4731, {0x89, 0xbd, 0xc9, 0xed, 0xa8, 0x12, 0x3e, 0xeb}}

// Opens content files for editing (made only in the parent process, by the service's second
// start-up stage).
class nsIQuillmarkFilesEditionManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IQUILLMARKFILESEDITIONMANAGER_IID)
  // Queues the opening of aMediaPath (a workspace path) with its model aModelPath (a workspace
  // path, a "file:" URL, or empty for none); NS_OK means queued, and aCallback then hears the
  // outcome once. NS_ERROR_INVALID_ARG at once, without a call, for no callback or a media path
  // that does not begin with '/'.
  NS_IMETHOD Open(const nsAString& aMediaPath, const nsAString& aModelPath,
                  nsIQuillmarkFilesEditionManagerCB* aCallback) = 0;
};

#define NS_DECL_NSIQUILLMARKFILESEDITIONMANAGER                                    \
  NS_IMETHOD Open(const nsAString& aMediaPath, const nsAString& aModelPath, \
                  nsIQuillmarkFilesEditionManagerCB* aCallback) override;

#endif
