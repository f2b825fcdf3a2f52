// The package entry channel.
#include "nsPptxChannel.h"

#include "nsILoadGroup.h"
#include "nsInputStreamPump.h"
#include "nsNetUtil.h"
#include "nsPptxPackage.h"
#include "nsStringInputStream.h"

namespace {
constexpr uint32_t kChunkSize = 64 * 1024;
}

NS_IMPL_ISUPPORTS(nsPptxChannel, nsIChannel, nsIRequest, nsIStreamListener, nsIRequestObserver)

nsPptxChannel::nsPptxChannel(nsIURI* aURI, std::shared_ptr<nsPptxPackage> aPackage, const std::string& aEntry,
                             const std::string& aContentType, int64_t aLength)
    : mURI(aURI), mOriginalURI(aURI), mPackage(std::move(aPackage)), mEntry(aEntry), mContentLength(aLength) {
  mContentType.Assign(aContentType.data(), uint32_t(aContentType.size()));
}

nsresult nsPptxChannel::OpenEntryStream(nsIInputStream** aStream) {
  if (!mPackage) return NS_ERROR_NOT_INITIALIZED;
  std::string bytes;
  nsresult rv = mPackage->ReadEntry(mEntry, bytes);
  if (NS_FAILED(rv)) return rv;
  if (bytes.size() > size_t(INT32_MAX)) return NS_ERROR_FILE_TOO_BIG;
  RefPtr<nsStringInputStream> stream = new nsStringInputStream();
  rv = stream->SetData(bytes.data(), int32_t(bytes.size()));
  if (NS_FAILED(rv)) return rv;
  NS_ADDREF(*aStream = stream.get());
  return NS_OK;
}

// ---- nsIRequest -----------------------------------------------------------------------------------

NS_IMETHODIMP nsPptxChannel::GetName(nsACString& aName) { return mURI ? mURI->GetSpec(aName) : NS_OK; }

NS_IMETHODIMP nsPptxChannel::IsPending(bool* aPending) {
  if (!aPending) return NS_ERROR_INVALID_ARG;
  *aPending = mPending;
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::GetStatus(nsresult* aStatus) {
  if (!aStatus) return NS_ERROR_INVALID_ARG;
  *aStatus = mStatus;
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::Cancel(nsresult aStatus) {
  if (NS_SUCCEEDED(aStatus)) aStatus = NS_BINDING_ABORTED;
  if (NS_SUCCEEDED(mStatus)) mStatus = aStatus;
  if (mPump) mPump->Cancel(mStatus);
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::Suspend() { return mPump ? mPump->Suspend() : NS_ERROR_NOT_AVAILABLE; }

NS_IMETHODIMP nsPptxChannel::Resume() { return mPump ? mPump->Resume() : NS_ERROR_NOT_AVAILABLE; }

NS_IMETHODIMP nsPptxChannel::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  if (!aLoadGroup) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsILoadGroup> group = mLoadGroup;
  group.forget(aLoadGroup);
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::SetLoadGroup(nsILoadGroup* aLoadGroup) {
  mLoadGroup = aLoadGroup;
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::GetLoadFlags(nsLoadFlags* aLoadFlags) {
  if (!aLoadFlags) return NS_ERROR_INVALID_ARG;
  *aLoadFlags = mLoadFlags;
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::SetLoadFlags(nsLoadFlags aLoadFlags) {
  mLoadFlags = aLoadFlags;
  return NS_OK;
}

// ---- nsIChannel -----------------------------------------------------------------------------------

NS_IMETHODIMP nsPptxChannel::GetOriginalURI(nsIURI** aURI) {
  if (!aURI) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIURI> uri = mOriginalURI;
  uri.forget(aURI);
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::SetOriginalURI(nsIURI* aURI) {
  if (!aURI) return NS_ERROR_INVALID_ARG;
  mOriginalURI = aURI;
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::GetURI(nsIURI** aURI) {
  if (!aURI) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIURI> uri = mURI;
  uri.forget(aURI);
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::GetContentType(nsACString& aContentType) {
  aContentType.Assign(mContentType);
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::SetContentType(const nsACString& aContentType) {
  mContentType.Assign(aContentType);
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::GetContentCharset(nsACString& aContentCharset) {
  aContentCharset.Assign(mContentCharset);
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::SetContentCharset(const nsACString& aContentCharset) {
  mContentCharset.Assign(aContentCharset);
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::GetContentLength(int64_t* aContentLength) {
  if (!aContentLength) return NS_ERROR_INVALID_ARG;
  *aContentLength = mContentLength;
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::SetContentLength(int64_t aContentLength) {
  mContentLength = aContentLength;
  return NS_OK;
}

NS_IMETHODIMP nsPptxChannel::Open(nsIInputStream** aStream) {
  if (!aStream) return NS_ERROR_INVALID_ARG;
  if (mOpened) return NS_ERROR_IN_PROGRESS;
  mOpened = true;
  nsresult rv = OpenEntryStream(aStream);
  if (NS_FAILED(rv)) mStatus = rv;
  return rv;
}

NS_IMETHODIMP nsPptxChannel::AsyncOpen(nsIStreamListener* aListener, nsISupports* aContext) {
  if (!aListener) return NS_ERROR_INVALID_ARG;
  if (mOpened) return NS_ERROR_IN_PROGRESS;
  nsCOMPtr<nsIInputStream> stream;
  nsresult openResult = OpenEntryStream(getter_AddRefs(stream));
  RefPtr<nsInputStreamPump> pump = new nsInputStreamPump();
  if (NS_FAILED(openResult)) {
    // A broken entry reaches the listener as a load that failed, never as an error of AsyncOpen.
    RefPtr<nsStringInputStream> empty = new nsStringInputStream();
    stream = empty.get();
    mStatus = openResult;
  }
  nsresult rv = pump->Init(stream, -1, -1, kChunkSize, 0, true);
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

NS_IMETHODIMP nsPptxChannel::OnStartRequest(nsIRequest*, nsISupports*) {
  if (!mListener) return NS_ERROR_UNEXPECTED;
  return mListener->OnStartRequest(this, mContext);
}

NS_IMETHODIMP nsPptxChannel::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aInputStream, uint64_t aOffset,
                                             uint32_t aCount) {
  if (!mListener) return NS_ERROR_UNEXPECTED;
  return mListener->OnDataAvailable(this, mContext, aInputStream, aOffset, aCount);
}

NS_IMETHODIMP nsPptxChannel::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatusCode) {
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
