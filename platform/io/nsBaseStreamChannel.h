// The common half of channels that serve one stream they can open on demand.
#ifndef nsBaseStreamChannel_h
#define nsBaseStreamChannel_h

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIChannel.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsStringAPI.h"

class nsInputStreamPump;

// A subclass says how its stream opens; this class does the rest. AsyncOpen opens the stream
// and hands it to a pump on the calling thread, in chunks of the segment size given at
// construction (0: the pump's default); the channel is the pump's listener and passes every
// delivery on with itself as the request, so the listener sees this channel's status and
// pending state. A stream that cannot be opened is reported as start then stop with the
// failure. The channel belongs to the thread that opened it; it adds itself to its load group
// (when one was set) for the load and removes itself after the stop.
class nsBaseStreamChannel : public nsIChannel, public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_DECL_NSICHANNEL
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER

 protected:
  nsBaseStreamChannel(nsIURI* aURI, uint32_t aSegmentSize);
  virtual ~nsBaseStreamChannel();

  // A new stream over the channel's content, read from its start.
  virtual nsresult OpenContentStream(nsIInputStream** aStream) = 0;

  nsCString mContentType;
  int64_t mContentLength = -1;

 private:
  nsCOMPtr<nsIURI> mURI;
  nsCOMPtr<nsIURI> mOriginalURI;
  nsCOMPtr<nsIStreamListener> mListener;
  nsCOMPtr<nsISupports> mContext;
  nsCOMPtr<nsILoadGroup> mLoadGroup;
  RefPtr<nsInputStreamPump> mPump;
  nsCString mContentCharset;
  nsresult mStatus = NS_OK;
  nsLoadFlags mLoadFlags = LOAD_NORMAL;
  uint32_t mSegmentSize;
  bool mOpened = false;
  bool mPending = false;
};

#endif
