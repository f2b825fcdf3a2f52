// The file channel.
#include "nsFileChannel.h"

#include "nsFileStreams.h"
#include "nsIOLog.h"

namespace {

struct TypeByExtension {
  const char* mExtension;
  const char* mType;
};

// The kinds of files the application reads through channels; anything else is bytes.
constexpr TypeByExtension kTypes[] = {
    {"xml", "text/xml"},        {"xsl", "text/xml"},         {"rdf", "text/xml"},
    {"html", "text/html"},      {"htm", "text/html"},        {"xhtml", "application/xhtml+xml"},
    {"svg", "image/svg+xml"},   {"css", "text/css"},         {"js", "application/javascript"},
    {"json", "application/json"}, {"txt", "text/plain"},     {"png", "image/png"},
    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"zip", "application/zip"},
};

}  // namespace

void NS_GuessContentTypeFromName(const nsACString& aFileName, nsACString& aContentType) {
  int32_t dot = aFileName.RFindChar('.');
  if (dot >= 0) {
    nsCString extension(aFileName.BeginReading() + dot + 1, aFileName.Length() - uint32_t(dot) - 1);
    extension.ToLowerCaseASCII();
    for (const TypeByExtension& entry : kTypes) {
      if (extension.EqualsASCII(entry.mExtension)) {
        aContentType.AssignASCII(entry.mType);
        return;
      }
    }
  }
  aContentType.AssignLiteral("application/octet-stream");
}

nsFileChannel::nsFileChannel(nsIURI* aURI, nsIFile* aFile) : nsBaseStreamChannel(aURI, 0), mFile(aFile) {
  nsCString name;
  if (mFile) mFile->GetNativeLeafName(name);
  NS_GuessContentTypeFromName(name, mContentType);
  int64_t size = 0;
  bool isFile = false;
  if (mFile && NS_SUCCEEDED(mFile->IsFile(&isFile)) && isFile && NS_SUCCEEDED(mFile->GetFileSize(&size))) {
    mContentLength = size;
  }
}

nsresult nsFileChannel::OpenContentStream(nsIInputStream** aStream) {
  if (!mFile) return NS_ERROR_NOT_INITIALIZED;
  RefPtr<nsFileInputStream> stream = new nsFileInputStream();
  nsresult rv = stream->Init(mFile, -1, -1, 0);
  if (NS_FAILED(rv)) return rv;
  NS_ADDREF(*aStream = stream.get());
  return NS_OK;
}
