// The package entry channel.
#include "nsPptxChannel.h"

#include "nsNetUtil.h"
#include "nsPptxPackage.h"
#include "nsStringInputStream.h"

namespace {
// Reads the whole entry into memory when the stream is opened and serves it from there; type and
// length are set earlier, by the constructor.
constexpr uint32_t kChunkSize = 64 * 1024;
}

nsPptxChannel::nsPptxChannel(nsIURI* aURI, std::shared_ptr<nsPptxPackage> aPackage, const std::string& aEntry,
                             const std::string& aContentType, int64_t aLength)
    : nsBaseStreamChannel(aURI, kChunkSize), mPackage(std::move(aPackage)), mEntry(aEntry) {
  mContentLength = aLength;
  mContentType.Assign(aContentType.data(), uint32_t(aContentType.size()));
}

nsresult nsPptxChannel::OpenContentStream(nsIInputStream** aStream) {
  if (!mPackage) return NS_ERROR_NOT_INITIALIZED;
  std::string bytes;
  nsresult rv = mPackage->ReadEntry(mEntry, bytes);
  if (NS_FAILED(rv)) return rv;
  // SetData takes a signed 32-bit length, so the size is checked before the cast.
  if (bytes.size() > size_t(INT32_MAX)) return NS_ERROR_FILE_TOO_BIG;
  RefPtr<nsStringInputStream> stream = new nsStringInputStream();
  rv = stream->SetData(bytes.data(), int32_t(bytes.size()));
  if (NS_FAILED(rv)) return rv;
  // The caller gets a reference of its own; the local one ends with this method.
  NS_ADDREF(*aStream = stream.get());
  return NS_OK;
}
