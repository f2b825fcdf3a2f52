// Channels over local files (made by the "file" and "resource" handlers).
#ifndef nsFileChannel_h
#define nsFileChannel_h

#include "nsBaseStreamChannel.h"
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsStringAPI.h"

// Reads one local file for a listener, delivered as nsBaseStreamChannel delivers its stream.
// The content type is guessed from the file's name and the length is the file's size, both
// taken when the channel is made.
class nsFileChannel final : public nsBaseStreamChannel {
 public:
  nsFileChannel(nsIURI* aURI, nsIFile* aFile);

 private:
  ~nsFileChannel() override = default;
  nsresult OpenContentStream(nsIInputStream** aStream) override;

  nsCOMPtr<nsIFile> mFile;
};

// The MIME type guessed from a file name's extension; "application/octet-stream" when unknown.
void NS_GuessContentTypeFromName(const nsACString& aFileName, nsACString& aContentType);

#endif
