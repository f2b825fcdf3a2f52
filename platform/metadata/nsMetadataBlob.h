// The blob "@talvo/metadata/metadataBlob;1".
#ifndef nsMetadataBlob_h
#define nsMetadataBlob_h

#include <mutex>
#include <string>

#include "nsIMetadataBlob.h"

class nsMetadataBlob final : public nsIMetadataBlob {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIMETADATABLOB

  nsMetadataBlob() = default;
  nsMetadataBlob(std::string aIdUTF8, std::string aData);

  // The id in UTF-8 and the bytes, for the handlers that write blobs.
  std::string IdUTF8();
  std::string Data();

 private:
  ~nsMetadataBlob() = default;

  std::mutex mMutex;  // guards both fields
  nsString mId;
  std::string mData;
};

// The largest blob SetDataFromStream reads.
inline constexpr uint64_t kMaxBlobBytes = uint64_t(2) << 30;

#endif
