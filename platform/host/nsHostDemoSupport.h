// What the main job's steps and the verbs share: a listener that records one answer, a bounded
// wait for it on the main loop, folder URLs and the one-line failure report.
#ifndef nsHostDemoSupport_h
#define nsHostDemoSupport_h

#include <cstdio>
#include <string>

#include "nsError.h"
#include "nsIIOManager.h"
#include "nsStringAPI.h"

// Records the one answer of an operation that reports through nsIIOManagerVoidListener. Main
// thread only: the services call such listeners there.
class nsHostVoidListener final : public nsIIOManagerVoidListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus) override;

  bool mDone = false;
  nsresult mStatus = NS_OK;

 private:
  ~nsHostVoidListener() = default;
};

// Spins the main loop until aListener answered or a minute passed; answers its status, or
// NS_ERROR_NET_TIMEOUT when it never answered.
nsresult NS_HostWaitFor(nsHostVoidListener* aListener);

// The "file:" URL of a folder on disk, ending in "/".
nsresult NS_HostDirectoryURL(const std::string& aDir, nsACString& aURL);

// Writes "quillmark-host: <aWho>: <aWhat> failed: <name> (0x...)" to aErr and answers 1, the
// exit code of a step or verb that failed while working. aWho may be empty.
int NS_HostFail(FILE* aErr, const std::string& aWho, const std::string& aWhat, nsresult aRv);

#endif
