// The presentation back end: opens presentation packages and serves them as "pptx://key/" locations.
#ifndef nsIPptxBackend_h
#define nsIPptxBackend_h

#include "nsIProtocolHandler.h"

class nsIRequestObserver;
class nsIStreamListener;

#define NS_IPPTXBACKEND_IID \
  {0xf488b303, 0xe6d3, 0x4811, {0x9e, 0x15, 0x8b, 0xf8, 0x3f, 0xbd, 0x18, 0xf0}}

// The back end's class: a built-in service, one object for nsIPptxBackend and for
// nsIProtocolHandler (the handler of the "pptx" scheme that the pptx module forwards to).
#define NS_PPTXBACKEND_CID \
  {0xe7d9c833, 0x9ae3, 0x4f09, {0xb6, 0xf3, 0x68, 0x14, 0x85, 0x9f, 0xc4, 0x37}}

// Every method may be called from any thread. A package is named by its key, "k" and sixteen
// lowercase hexadecimal digits, never handed out twice in a process; its parts are served as
// "pptx://<key>/<part name without the leading slash>" until Close.
class nsIPptxBackend : public nsIProtocolHandler {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPPTXBACKEND_IID)

  // Flags of Open.
  enum : uint32_t {
    // Hand out a listener for the file's bytes even for a "file" URL, as for any other scheme
    // (tests and callers that fetch the bytes themselves). Costs one copy of the file in memory.
    OPEN_THROUGH_LISTENER = 1 << 0,
  };

  // Starts opening the package aFileSpec names (an absolute URL). aFolderSpec (the URL of the
  // file's folder) and aOptions are kept for the caller's diagnostics only. For a "file" URL the
  // file must exist (NS_ERROR_FILE_NOT_FOUND at once otherwise); it is opened and checked on the
  // thread pool and *aListener is null. For any other scheme, or with OPEN_THROUGH_LISTENER,
  // *aListener is a stream listener that must be given the file's bytes (for instance by a
  // channel's AsyncOpen); the package is opened when that listener's request stops. On success
  // aKey names the package and aObserver (may be null) is held until its OnStopRequest has been
  // called exactly once, then released on the thread that called it: a pool thread, or the
  // listener's thread when the bytes did not arrive. The status is NS_OK when the package is
  // ready, NS_ERROR_FILE_CORRUPTED when it is no presentation package, the transfer's failure
  // when its bytes did not arrive (NS_ERROR_FILE_TOO_BIG beyond 1 GiB). A failure result means
  // nothing was opened or kept.
  NS_IMETHOD Open(const nsACString& aFileSpec, const nsACString& aFolderSpec, const nsACString& aOptions,
                  uint32_t aFlags, nsIStreamListener** aListener, nsIRequestObserver* aObserver,
                  nsACString& aKey) = 0;
  // Closes the package: its locations answer NS_ERROR_FILE_NOT_FOUND from now on, and an
  // observer not yet told is released untold. NS_ERROR_NOT_AVAILABLE for an unknown key.
  NS_IMETHOD Close(const nsACString& aKey) = 0;
  // The package's manifest as JSON (see docs/pptx-manifest.md): aWhat empty for the whole
  // object, or a member's name for that member's value alone (NS_ERROR_INVALID_ARG for another
  // name). NS_ERROR_NOT_AVAILABLE while the package is opening, after a failed open, after
  // Close and for an unknown key.
  NS_IMETHOD GetManifest(const nsACString& aKey, const nsACString& aWhat, nsACString& aManifest) = 0;
};

#define NS_DECL_NSIPPTXBACKEND \
  NS_IMETHOD Open(const nsACString& aFileSpec, const nsACString& aFolderSpec, const nsACString& aOptions, uint32_t aFlags, nsIStreamListener** aListener, nsIRequestObserver* aObserver, nsACString& aKey) override; \
  NS_IMETHOD Close(const nsACString& aKey) override; \
  NS_IMETHOD GetManifest(const nsACString& aKey, const nsACString& aWhat, nsACString& aManifest) override;

#endif
