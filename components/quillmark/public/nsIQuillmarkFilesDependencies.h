// The files-dependencies object as the application service keeps and hands it out, and the
// observer that receives its answers.
#ifndef nsIQuillmarkFilesDependencies_h
#define nsIQuillmarkFilesDependencies_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIPropertyBag;

#define NS_IQUILLMARKFILESDEPENDENCIESOBSERVER_IID \
  {0x69d55276, 0x2266, 0x43d9, {0x9d, 0xc8, 0x01, 0x5d, 0x97, 0xa3, 0x65, 0x71}}

// Receives the answer of one dependency request, on the thread that made the request.
class nsIQuillmarkFilesDependenciesObserver : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IQUILLMARKFILESDEPENDENCIESOBSERVER_IID)

  // aResult is the dependency tree; null whenever aStatus is a failure.
  NS_IMETHOD OnComplete(nsresult aStatus, nsIPropertyBag* aResult) = 0;
};

#define NS_DECL_NSIQUILLMARKFILESDEPENDENCIESOBSERVER \
  NS_IMETHOD OnComplete(nsresult aStatus, nsIPropertyBag* aResult) override;

#define NS_IQUILLMARKFILESDEPENDENCIES_IID \
  {0x287b93b0, 0x2e29, 0x47ad, {0xaa, 0x47, 0x4f, 0xaf, 0x4b, 0x29, 0xf3, 0x7b}}

// Computes dependency trees of workspace files (made only in the parent process, by the
// service's second start-up stage).
class nsIQuillmarkFilesDependencies : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IQUILLMARKFILESDEPENDENCIES_IID)

  // Starts the search of what the aCount workspace-relative paths aFiles of the open workspace
  // aWorkspace need, and returns at once; aObserver is called once, later, on this thread.
  // aOptions (may be null) gives the values of the paths' "{name:value}" placeholders; it is
  // copied, so later changes do not reach the request. The tree holds "assets" (the folders
  // and files reached), "jsload", "filedatamodel", "externals" and, as found, "fontsFound",
  // "fontsNotFound", "jsconstruct", "base" and "resolved".
  // Synchronous failures (the observer is then never called): NS_ERROR_UNEXPECTED for a null
  // observer; NS_ERROR_INVALID_ARG for a workspace name that cannot be opened, or a null list
  // or element with aCount above 0; the pool's refusal.
  NS_IMETHOD GetDependencies(const nsAString& aWorkspace, const char16_t** aFiles,
                             nsIQuillmarkFilesDependenciesObserver* aObserver, nsIPropertyBag* aOptions,
                             uint32_t aCount) = 0;
};

#define NS_DECL_NSIQUILLMARKFILESDEPENDENCIES                                                         \
  NS_IMETHOD GetDependencies(const nsAString& aWorkspace, const char16_t** aFiles,                  \
                             nsIQuillmarkFilesDependenciesObserver* aObserver, nsIPropertyBag* aOptions, \
                             uint32_t aCount) override;

#endif
