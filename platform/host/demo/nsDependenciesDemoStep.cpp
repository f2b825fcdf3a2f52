// The main job's dependencies step: once the index has settled, the tree of the example page
// with everything it links to, its script, and the fonts found and not found.
#include <cstdio>
#include <string>

#include "nsCOMPtr.h"
#include "verbs/nsDependenciesPrint.h"
#include "nsHostDemoSupport.h"
#include "nsHostVerbs.h"
#include "nsIActionRequestManager.h"
#include "nsServiceManagerUtils.h"

namespace {

int RunDependenciesStep(const nsHostDemoContext& aContext) {
  nsCOMPtr<nsIActionRequestManager> requests = do_GetService(NS_ACTIONREQUESTMANAGER_CONTRACTID);
  bool idle = false;
  if (requests) (void)requests->WaitForIdle(20000, &idle);
  // Files the index has not described (all of them while its actions write no descriptions)
  // are described here the way the index does, so that the tree shows their links.
  unsigned written = 0;
  nsresult rv = NS_HostDescribeMissing(aContext.mWorkspaceDir, &written, aContext.mErr);
  if (NS_FAILED(rv)) return NS_HostFail(aContext.mErr, "dependencies", "describing the workspace's files", rv);
  std::fprintf(aContext.mOut, "dependencies: %u file(s) described beside the index\n", written);
  rv = NS_HostPrintDependencies(aContext.mService, aContext.mWorkspaceName, {".medias/index.html"}, "dependencies: ",
                                aContext.mOut);
  if (NS_FAILED(rv)) return NS_HostFail(aContext.mErr, "dependencies", "the dependency request", rv);
  return 0;
}

}  // namespace

NS_HOST_DEMO_STEP(350, "dependencies", RunDependenciesStep);
