// The pptx handler: Open's steps, from the calling window to the registered token.
#include "nsPptxHandler.h"

#include "RefPtr.h"
#include "nsFailureLog.h"
#include "nsIChannel.h"
#include "nsIDOMWindow.h"
#include "nsIDocument.h"
#include "nsIIOService.h"
#include "nsILoadGroup.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsModuleUtils.h"
#include "nsNetCID.h"
#include "nsPIDOMWindow.h"
#include "nsPptxCID.h"
#include "nsPptxClassInfo.h"
#include "nsPptxHandlerToken.h"
#include "nsServiceManagerUtils.h"
#include "nsTalvoJSUtils.h"

namespace {

constexpr nsCID kHandlerCID = NS_PPTXHANDLER_CID;
constexpr nsCID kBackendCID = NS_PPTXBACKEND_CID;
constexpr char kHandlerHelperName[] = "PptxHandler";

}  // namespace

// A failed step that the script reads: the failure line of its check, then the exception.
#define PPTX_RAISE(check, message, rv)                                   \
  do {                                                                   \
    NS_LOG_FAILURE_LINE(check);                                          \
    return SetPendingException(NS_LITERAL_CSTRING(message), (rv));       \
  } while (0)

nsIClassInfo* nsPptxHandler::ClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIPptxHandler)};
  static nsStaticClassInfo sInfo(kInterfaces, NS_PptxScriptableHelper<kHandlerHelperName>, kPptxClassInfoFlags,
                                 kHandlerCID);
  return &sInfo;
}

NS_IMPL_ADDREF(nsPptxHandler)
NS_IMPL_RELEASE(nsPptxHandler)
NS_INTERFACE_MAP_BEGIN(nsPptxHandler)
  NS_INTERFACE_MAP_ENTRY(nsIPptxHandler)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIPptxHandler)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, ClassInfo())
NS_INTERFACE_MAP_END

nsresult nsPptxHandler::Init() {
  nsresult rv = NS_OK;
  mBackend = do_GetService(kBackendCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsPptxHandler::Open(const nsACString& aUrl, nsIQvtEventHandler* aHandler, JSContext* aCx) {
  nsCOMPtr<nsIDOMWindow> window;
  nsresult rv = GetWindowFromContext(aCx, getter_AddRefs(window));
  if (NS_FAILED(rv)) PPTX_RAISE("NS_ENSURE_SUCCESS(rv, rv) failed", "Unable to get window from context", rv);

  nsCOMPtr<nsPIDOMWindow> privateWindow = do_QueryInterface(window, &rv);
  if (NS_FAILED(rv) || !privateWindow) {
    PPTX_RAISE("NS_ENSURE_SUCCESS(rv, rv) failed", "Unable to get window from context",
               NS_FAILED(rv) ? rv : NS_NOINTERFACE);
  }

  // The document as it is: a window without one is not given one here.
  nsCOMPtr<nsIDocument> document = privateWindow->GetExtantDoc();
  if (!document) PPTX_RAISE("NS_ENSURE_TRUE(document) failed", "Unable to get document from window", NS_ERROR_FAILURE);

  nsCOMPtr<nsILoadGroup> loadGroup = document->GetDocumentLoadGroup();
  NS_ENSURE_TRUE(loadGroup, NS_ERROR_UNEXPECTED);

  nsCOMPtr<nsIIOService> ioService = do_GetService(NS_IOSERVICE_CONTRACTID);
  NS_ENSURE_TRUE(ioService, NS_ERROR_UNEXPECTED);

  nsCOMPtr<nsIURI> documentBaseUri = document->GetDocBaseURI();
  if (!documentBaseUri) PPTX_RAISE("NS_ENSURE_TRUE(documentBaseUri) failed", "No base uri in document", NS_ERROR_FAILURE);

  nsCOMPtr<nsIURI> fileUri;
  rv = ioService->NewURI(aUrl, "UTF-8", documentBaseUri, getter_AddRefs(fileUri));
  if (NS_FAILED(rv)) PPTX_RAISE("NS_ENSURE_SUCCESS(rv, rv) failed", "bad pptx uri", rv);

  nsCString fileSpec;
  rv = fileUri->GetSpec(fileSpec);
  NS_ENSURE_SUCCESS(rv, rv);

  // The folder that holds the file, as the back end's second argument.
  nsCOMPtr<nsIURI> folderUri;
  rv = ioService->NewURI(NS_LITERAL_CSTRING("./"), "UTF-8", fileUri, getter_AddRefs(folderUri));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString folderSpec;
  rv = folderUri->GetSpec(folderSpec);
  NS_ENSURE_SUCCESS(rv, rv);

  RefPtr<nsPptxHandlerToken> token = new nsPptxHandlerToken(aHandler);
  nsCOMPtr<nsIStreamListener> listener;
  nsCString key;
  rv = mBackend->Open(fileSpec, folderSpec, nsCString(), 0, getter_AddRefs(listener),
                      static_cast<nsIRequestObserver*>(token.get()), key);
  if (NS_FAILED(rv)) PPTX_RAISE("NS_ENSURE_SUCCESS(rv, rv) failed", "Unable to open pptx file", rv);

  token->SetOpened(key, mBackend);

  rv = loadGroup->AddRequest(static_cast<nsIRequest*>(token.get()), nullptr);
  if (NS_FAILED(rv)) {
    // The back end holds the token as its observer and the token holds the back end: closing
    // breaks that cycle, which dropping our reference alone would leave open for good.
    token->Close();
    PPTX_RAISE("NS_ENSURE_SUCCESS(rv, rv) failed", "Unable to register to load group", rv);
  }
  token->SetLoadGroup(loadGroup);

  if (listener) {
    nsCOMPtr<nsIChannel> channel;
    rv = ioService->NewChannelFromURI(fileUri, getter_AddRefs(channel));
    if (NS_SUCCEEDED(rv)) rv = channel->AsyncOpen(listener, nullptr);
    if (NS_SUCCEEDED(rv)) rv = loadGroup->AddRequest(channel, nullptr);
    if (NS_FAILED(rv)) {
      // Without the bytes the package never opens; closing now means no event can follow the
      // failure this call returns.
      token->Close();
      NS_LOG_FAILURE_LINE("NS_ENSURE_SUCCESS(rv, rv) failed");
      return rv;
    }
  }
  return NS_OK;
}
