// The common half of the stream channels.
#include "nsBaseStreamChannel.h"

#include "nsILoadGroup.h"
#include "nsInputStreamPump.h"
#include "nsStringInputStream.h"

NS_IMPL_ISUPPORTS(nsBaseStreamChannel, nsIChannel, nsIRequest, nsIStreamListener, nsIRequestObserver)

nsBaseStreamChannel::nsBaseStreamChannel(nsIURI* aURI, uint32_t aSegmentSize)
    : mURI(aURI), mOriginalURI(aURI), mSegmentSize(aSegmentSize) {}

nsBaseStreamChannel::~nsBaseStreamChannel() = default;

// ---- nsIRequest -----------------------------------------------------------------------------------

NS_IMETHODIMP nsBaseStreamChannel::GetName(nsACString& aName) { return mURI ? mURI->GetSpec(aName) : NS_OK; }

NS_IMETHODIMP nsBaseStreamChannel::IsPending(bool* aPending) {
  if (!aPending) return NS_ERROR_INVALID_ARG;
  *aPending = mPending;
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::GetStatus(nsresult* aStatus) {
  if (!aStatus) return NS_ERROR_INVALID_ARG;
  *aStatus = mStatus;
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::Cancel(nsresult aStatus) {
  if (NS_SUCCEEDED(aStatus)) aStatus = NS_BINDING_ABORTED;
  if (NS_SUCCEEDED(mStatus)) mStatus = aStatus;
  if (mPump) mPump->Cancel(mStatus);
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::Suspend() { return mPump ? mPump->Suspend() : NS_ERROR_NOT_AVAILABLE; }

NS_IMETHODIMP nsBaseStreamChannel::Resume() { return mPump ? mPump->Resume() : NS_ERROR_NOT_AVAILABLE; }

NS_IMETHODIMP nsBaseStreamChannel::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  if (!aLoadGroup) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsILoadGroup> group = mLoadGroup;
  group.forget(aLoadGroup);
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::SetLoadGroup(nsILoadGroup* aLoadGroup) {
  mLoadGroup = aLoadGroup;
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::GetLoadFlags(nsLoadFlags* aLoadFlags) {
  if (!aLoadFlags) return NS_ERROR_INVALID_ARG;
  *aLoadFlags = mLoadFlags;
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::SetLoadFlags(nsLoadFlags aLoadFlags) {
  mLoadFlags = aLoadFlags;
  return NS_OK;
}

// ---- nsIChannel -----------------------------------------------------------------------------------

NS_IMETHODIMP nsBaseStreamChannel::GetOriginalURI(nsIURI** aURI) {
  if (!aURI) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIURI> uri = mOriginalURI;
  uri.forget(aURI);
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::SetOriginalURI(nsIURI* aURI) {
  if (!aURI) return NS_ERROR_INVALID_ARG;
  mOriginalURI = aURI;
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::GetURI(nsIURI** aURI) {
  if (!aURI) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIURI> uri = mURI;
  uri.forget(aURI);
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::GetContentType(nsACString& aContentType) {
  aContentType.Assign(mContentType);
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::SetContentType(const nsACString& aContentType) {
  mContentType.Assign(aContentType);
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::GetContentCharset(nsACString& aContentCharset) {
  aContentCharset.Assign(mContentCharset);
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::SetContentCharset(const nsACString& aContentCharset) {
  mContentCharset.Assign(aContentCharset);
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::GetContentLength(int64_t* aContentLength) {
  if (!aContentLength) return NS_ERROR_INVALID_ARG;
  *aContentLength = mContentLength;
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::SetContentLength(int64_t aContentLength) {
  mContentLength = aContentLength;
  return NS_OK;
}

NS_IMETHODIMP nsBaseStreamChannel::Open(nsIInputStream** aStream) {
  if (!aStream) return NS_ERROR_INVALID_ARG;
  if (mOpened) return NS_ERROR_IN_PROGRESS;
  mOpened = true;
  nsresult rv = OpenContentStream(aStream);
  if (NS_FAILED(rv)) mStatus = rv;
  return rv;
}

NS_IMETHODIMP nsBaseStreamChannel::AsyncOpen(nsIStreamListener* aListener, nsISupports* aContext) {
  if (!aListener) return NS_ERROR_INVALID_ARG;
  if (mOpened) return NS_ERROR_IN_PROGRESS;
  nsCOMPtr<nsIInputStream> stream;
  nsresult openResult = OpenContentStream(getter_AddRefs(stream));
  RefPtr<nsInputStreamPump> pump = new nsInputStreamPump();
  if (NS_FAILED(openResult)) {
    // The failure reaches the listener as start then stop, as a load that failed, never as a
    // synchronous error of AsyncOpen.
    RefPtr<nsStringInputStream> empty = new nsStringInputStream();
    stream = empty.get();
    mStatus = openResult;
  }
  nsresult rv = pump->Init(stream, -1, -1, mSegmentSize, 0, true);
  if (NS_SUCCEEDED(rv) && NS_FAILED(mStatus)) rv = pump->Cancel(mStatus);
  if (NS_SUCCEEDED(rv)) rv = pump->AsyncRead(this, nullptr);
  if (NS_FAILED(rv)) return rv;
  mOpened = true;
  mPending = true;
  mPump = pump;
  mListener = aListener;
  mContext = aContext;
  if (mLoadGroup) mLoadGroup->AddRequest(this, nullptr);
  return NS_OK;
}

// ---- The pump's listener --------------------------------------------------------------------------

NS_IMETHODIMP nsBaseStreamChannel::OnStartRequest(nsIRequest*, nsISupports*) {
  if (!mListener) return NS_ERROR_UNEXPECTED;
  return mListener->OnStartRequest(this, mContext);
}

NS_IMETHODIMP nsBaseStreamChannel::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aInputStream, uint64_t aOffset,
                                             uint32_t aCount) {
  if (!mListener) return NS_ERROR_UNEXPECTED;
  return mListener->OnDataAvailable(this, mContext, aInputStream, aOffset, aCount);
}

NS_IMETHODIMP nsBaseStreamChannel::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatusCode) {
  if (NS_SUCCEEDED(mStatus)) mStatus = aStatusCode;
  nsCOMPtr<nsIStreamListener> listener = std::move(mListener);
  nsCOMPtr<nsISupports> context = std::move(mContext);
  mListener = nullptr;
  mContext = nullptr;
  if (listener) listener->OnStopRequest(this, context, mStatus);
  mPending = false;
  mPump = nullptr;
  if (mLoadGroup) mLoadGroup->RemoveRequest(this, nullptr, mStatus);
  return NS_OK;
}
