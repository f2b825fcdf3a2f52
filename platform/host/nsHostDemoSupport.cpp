// What the main job's steps and the verbs share.
#include "nsHostDemoSupport.h"

#include <chrono>

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIFileProtocolHandler.h"
#include "nsIIOService.h"
#include "nsNetCID.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Long enough for any step on a slow machine, short enough that a lost answer ends the job.
constexpr auto kListenerBound = std::chrono::seconds(60);

}  // namespace

NS_IMPL_ISUPPORTS(nsHostVoidListener, nsIIOManagerVoidListener)

NS_IMETHODIMP nsHostVoidListener::OnComplete(nsresult aStatus) {
  mStatus = aStatus;
  mDone = true;
  return NS_OK;
}

nsresult NS_HostWaitFor(nsHostVoidListener* aListener) {
  const auto deadline = std::chrono::steady_clock::now() + kListenerBound;
  NS_SpinEventLoopUntil([&] { return aListener->mDone || std::chrono::steady_clock::now() > deadline; });
  return aListener->mDone ? aListener->mStatus : NS_ERROR_NET_TIMEOUT;
}

nsresult NS_HostDirectoryURL(const std::string& aDir, nsACString& aURL) {
  nsCOMPtr<nsIFile> folder;
  nsresult rv = NS_NewNativeLocalFile(nsDependentCString(aDir.c_str()), true, getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIProtocolHandler> handler;
  rv = io->GetProtocolHandler("file", getter_AddRefs(handler));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFileProtocolHandler> files = do_QueryInterface(handler, &rv);
  if (NS_FAILED(rv)) return rv;
  return files->GetURLSpecFromDir(folder, aURL);
}

int NS_HostFail(FILE* aErr, const std::string& aWho, const std::string& aWhat, nsresult aRv) {
  std::fprintf(aErr, "quillmark-host: %s%s%s failed: %s (0x%08x)\n", aWho.c_str(), aWho.empty() ? "" : ": ",
               aWhat.c_str(), NS_ErrorName(aRv), unsigned(aRv));
  return 1;
}
