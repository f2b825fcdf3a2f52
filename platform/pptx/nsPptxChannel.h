// Channels over one entry of an opened presentation package ("pptx://key/part").
#ifndef nsPptxChannel_h
#define nsPptxChannel_h

#include <memory>
#include <string>

#include "nsBaseStreamChannel.h"

class nsPptxPackage;

// Serves one entry: its content type and length are known when the channel is made. It is
// delivered as nsBaseStreamChannel delivers its stream, in chunks of 64 KiB, each an event of
// its own. The channel keeps its package alive, so a load in progress survives the package's
// Close.
class nsPptxChannel final : public nsBaseStreamChannel {
 public:
  nsPptxChannel(nsIURI* aURI, std::shared_ptr<nsPptxPackage> aPackage, const std::string& aEntry,
                const std::string& aContentType, int64_t aLength);

 private:
  ~nsPptxChannel() override = default;
  nsresult OpenContentStream(nsIInputStream** aStream) override;

  std::shared_ptr<nsPptxPackage> mPackage;
  std::string mEntry;
};

#endif
