// `quillmark-host deps DIR PATH...`: opens DIR as a workspace, lets its index settle and prints
// the dependency tree of the given workspace-relative paths.
#include <filesystem>
#include <string>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsDependenciesPrint.h"
#include "nsHostDemoSupport.h"
#include "nsHostVerbs.h"
#include "nsIActionRequestManager.h"
#include "nsIQuillmarkService.h"
#include "nsServiceManagerUtils.h"

namespace {

// Opens a folder as a workspace, has its files described in the workspace database, then has the
// dependency tree of the given paths printed. The order matters: the workspace must be open and
// its index given time to settle before descriptions are filled in, and the tree request comes
// after that. Once the workspace is open, each outcome passes through the closing step before the
// exit code is returned.
constexpr char kName[] = "deps";

int RunDeps(const nsHostVerbContext& aContext) {
  if (aContext.mArgs.size() < 2) {
    std::fprintf(aContext.mErr, "deps: usage: deps DIR PATH...\n");
    return 2;
  }
  std::error_code ec;
  const std::string dir = std::filesystem::absolute(aContext.mArgs[0], ec).lexically_normal().string();
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    std::fprintf(aContext.mErr, "deps: %s is not a folder\n", aContext.mArgs[0].c_str());
    return 2;
  }
  // Only the first argument is made absolute; the rest go to the request as typed, relative to the
  // workspace.
  const std::vector<std::string> paths(aContext.mArgs.begin() + 1, aContext.mArgs.end());

  nsresult rv = NS_OK;
  nsCOMPtr<nsIQuillmarkService> service = do_GetService(NS_QUILLMARKSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return NS_HostFail(aContext.mErr, kName, "getting the application service", rv);
  nsCString url;
  rv = NS_HostDirectoryURL(dir, url);
  if (NS_FAILED(rv)) return NS_HostFail(aContext.mErr, kName, "making the workspace's URL", rv);
  RefPtr<nsHostVoidListener> opened = new nsHostVoidListener();
  rv = service->OpenWorkspace(NS_LITERAL_STRING("deps"), url, opened);
  // The listener is waited for only when the call was accepted. The name given here must match the
  // one used for printing and closing.
  if (NS_SUCCEEDED(rv)) rv = NS_HostWaitFor(opened);
  if (NS_FAILED(rv)) return NS_HostFail(aContext.mErr, kName, "opening the workspace", rv);

  nsCOMPtr<nsIActionRequestManager> requests = do_GetService(NS_ACTIONREQUESTMANAGER_CONTRACTID);
  bool idle = false;
  // Best effort: the outcome is not tested, so describing goes ahead even if the index is still
  // busy.
  if (requests) (void)requests->WaitForIdle(20000, &idle);
  unsigned written = 0;
  rv = NS_HostDescribeMissing(dir, &written, aContext.mErr);
  // From here on failures are kept in code instead of returned, so that the workspace still gets
  // closed.
  int code = 0;
  if (NS_FAILED(rv)) {
    code = NS_HostFail(aContext.mErr, kName, "describing the workspace's files", rv);
  } else {
    rv = NS_HostPrintDependencies(service, "deps", paths, "", aContext.mOut);
    if (NS_FAILED(rv)) code = NS_HostFail(aContext.mErr, kName, "the dependency request", rv);
  }
  RefPtr<nsHostVoidListener> closed = new nsHostVoidListener();
  nsresult closeRv = service->CloseWorkspace(NS_LITERAL_STRING("deps"), closed);
  if (NS_SUCCEEDED(closeRv)) closeRv = NS_HostWaitFor(closed);
  // A closing failure is reported only when nothing failed earlier, so the first error decides the
  // exit code.
  if (NS_FAILED(closeRv) && code == 0) code = NS_HostFail(aContext.mErr, kName, "closing the workspace", closeRv);
  return code;
}

}  // namespace

NS_HOST_VERB("deps", "deps DIR PATH...", "opens a folder as a workspace and prints the dependency tree of its files",
             RunDeps);
