// The token of one opened presentation: its location, its manifest, its end.
#ifndef nsIPptxHandlerToken_h
#define nsIPptxHandlerToken_h

#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IPPTXHANDLERTOKEN_IID \
  {0x94c70168, 0x37b6, 0x4dc9, {0x8c, 0x08, 0x17, 0x77, 0x0c, 0xc5, 0x18, 0x7f}}

// The target of the handler's event; also the nsIRequest the document's load group holds, so
// the package lives as long as the document. Main thread.
class nsIPptxHandlerToken : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPPTXHANDLERTOKEN_IID)

  // "pptx://" + key + "/", where the package's parts are served; also after Close.
  NS_IMETHOD GetBaseUrl(nsACString& aBaseUrl) = 0;
  // The back end's manifest (JSON; aWhat empty for all of it, or one member's name);
  // NS_ERROR_UNEXPECTED once closed.
  NS_IMETHOD GetManifest(const nsACString& aWhat, nsACString& aManifest) = 0;
  // Closes the package and leaves the load group; a second call does nothing. Always NS_OK.
  NS_IMETHOD Close() = 0;
};

#define NS_DECL_NSIPPTXHANDLERTOKEN \
  NS_IMETHOD GetBaseUrl(nsACString& aBaseUrl) override; \
  NS_IMETHOD GetManifest(const nsACString& aWhat, nsACString& aManifest) override; \
  NS_IMETHOD Close() override;

#endif
