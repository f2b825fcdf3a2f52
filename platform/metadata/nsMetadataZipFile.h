// The handler of zip kinds (widgets, archived pages), on libzip.
#ifndef nsMetadataZipFile_h
#define nsMetadataZipFile_h

#include "nsMetadataFileBase.h"

// The packet is the archive's entry "metadata.xmp" (a bare x:xmpmeta element); each blob is
// the entry "blobs/" + its id (bytes outside [A-Za-z0-9._-] written as %XX). Save rewrites the
// archive through libzip, which writes a temporary archive and renames it over the original.
class nsMetadataZipFile final : public nsMetadataFileBase {
 public:
  explicit nsMetadataZipFile(std::string aMimeType);

 private:
  ~nsMetadataZipFile() override = default;

  nsresult DoOpen() override;
  nsresult ReadXmp(XmpPtr* aXmp) override;
  bool CanHoldXmp(XmpPtr) override { return true; }
  nsresult DoSave(XmpPtr aXmp, const nsMetadataBlobList* aBlobs) override;
  bool BlobsSupported() const override { return true; }
  nsresult ReadBlobs(nsMetadataBlobList* aBlobs) override;

  std::string mPacket;
};

inline constexpr int32_t kZipIndexerVersion = 1;
inline constexpr char kZipPacketEntry[] = "metadata.xmp";
inline constexpr char kZipBlobFolder[] = "blobs/";

#endif
