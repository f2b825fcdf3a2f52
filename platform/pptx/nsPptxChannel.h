// Channels over one entry of an opened presentation package ("pptx://key/part").
#ifndef nsPptxChannel_h
#define nsPptxChannel_h

#include <memory>
#include <string>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIChannel.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsStringAPI.h"

class nsInputStreamPump;
class nsPptxPackage;

// Serves one entry: its content type and length are known when the channel is made. AsyncOpen
// reads the entry and hands it to a pump on the calling thread, which delivers it in chunks of
// 64 KiB, each an event of its own; the channel passes every delivery on with itself as the
// request. An entry that cannot be read is reported as start, then stop with the failure. The
// channel keeps its package alive, so a load in progress survives the package's Close. It
// belongs to the thread that opened it; it joins its load group for the load.
class nsPptxChannel final : public nsIChannel, public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_DECL_NSICHANNEL
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER

  nsPptxChannel(nsIURI* aURI, std::shared_ptr<nsPptxPackage> aPackage, const std::string& aEntry,
                const std::string& aContentType, int64_t aLength);

 private:
  ~nsPptxChannel() override = default;
  nsresult OpenEntryStream(nsIInputStream** aStream);

  nsCOMPtr<nsIURI> mURI;
  nsCOMPtr<nsIURI> mOriginalURI;
  std::shared_ptr<nsPptxPackage> mPackage;
  std::string mEntry;
  nsCOMPtr<nsIStreamListener> mListener;
  nsCOMPtr<nsISupports> mContext;
  nsCOMPtr<nsILoadGroup> mLoadGroup;
  RefPtr<nsInputStreamPump> mPump;
  nsCString mContentType;
  nsCString mContentCharset;
  int64_t mContentLength = -1;
  nsresult mStatus = NS_OK;
  nsLoadFlags mLoadFlags = LOAD_NORMAL;
  bool mOpened = false;
  bool mPending = false;
};

#endif
