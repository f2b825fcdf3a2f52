// The "pptx" protocol handler's forwarding.
#include "nsPptxProtocolHandler.h"

#include "nsFailureLog.h"
#include "nsIPptxBackend.h"
#include "nsServiceManagerUtils.h"

namespace {
// Serves the "pptx" scheme by answering its name here and passing the other protocol calls to the
// back end. Init fetches that back end into mInner and must succeed before a forwarding call,
// since those use mInner directly.
constexpr nsCID kBackendCID = NS_PPTXBACKEND_CID;
}

NS_IMPL_ISUPPORTS(nsPptxProtocolHandler, nsIProtocolHandler)

nsresult nsPptxProtocolHandler::Init() {
  nsresult rv = NS_OK;
  // mInner is typed as nsIProtocolHandler, so the back end is asked for that interface; a failure
  // goes back to the module's singleton as Init's result.
  mInner = do_GetService(kBackendCID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  return NS_OK;
}

NS_IMETHODIMP nsPptxProtocolHandler::GetScheme(nsACString& aScheme) {
  aScheme.AssignLiteral("pptx");
  return NS_OK;
}

// As in the forwards below, the inner handler's result code and out value reach the caller
// unchanged.
NS_IMETHODIMP nsPptxProtocolHandler::GetDefaultPort(int32_t* aDefaultPort) { return mInner->GetDefaultPort(aDefaultPort); }

NS_IMETHODIMP nsPptxProtocolHandler::GetProtocolFlags(uint32_t* aProtocolFlags) {
  return mInner->GetProtocolFlags(aProtocolFlags);
}

NS_IMETHODIMP nsPptxProtocolHandler::NewURI(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI,
                                            nsIURI** aResult) {
  return mInner->NewURI(aSpec, aOriginCharset, aBaseURI, aResult);
}

NS_IMETHODIMP nsPptxProtocolHandler::NewChannel2(nsIURI* aURI, nsILoadInfo* aLoadInfo, nsIChannel** aResult) {
  return mInner->NewChannel2(aURI, aLoadInfo, aResult);
}

NS_IMETHODIMP nsPptxProtocolHandler::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  return mInner->NewChannel(aURI, aResult);
}

NS_IMETHODIMP nsPptxProtocolHandler::AllowPort(int32_t aPort, const char* aScheme, bool* aResult) {
  return mInner->AllowPort(aPort, aScheme, aResult);
}
