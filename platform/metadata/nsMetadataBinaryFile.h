// The handler of binary media kinds: exempi's file API, its packet scanning where it has no
// format handler.
#ifndef nsMetadataBinaryFile_h
#define nsMetadataBinaryFile_h

#include "nsMetadataFileBase.h"

// Keeps no file open between calls: Open checks that exempi can read the file, each read opens
// it anew, and Save opens it for update. So a handler costs no descriptor while it waits.
class nsMetadataBinaryFile final : public nsMetadataFileBase {
 public:
  nsMetadataBinaryFile(std::string aMimeType, bool aPng);

 private:
  ~nsMetadataBinaryFile() override = default;

  nsresult DoOpen() override;
  nsresult ReadXmp(XmpPtr* aXmp) override;
  bool CanHoldXmp(XmpPtr aXmp) override;
  nsresult DoSave(XmpPtr aXmp, const nsMetadataBlobList* aBlobs) override;

  nsresult SavePng(XmpPtr aXmp);

  const bool mPng;
};

// The version of what the binary kinds extract.
inline constexpr int32_t kBinaryIndexerVersion = 1;

#endif
