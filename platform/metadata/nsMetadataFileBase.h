// What every metadata-file handler shares: the open state, the pending packet and blobs, and
// the three faces (nsIMetadataFile, nsIMetadataFileBlobs, and nsIMetadataFile2 where a kind
// answers it). Each kind gives the reading and writing of its format.
#ifndef nsMetadataFileBase_h
#define nsMetadataFileBase_h

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nsIMetadataFile.h"
#include "nsIMetadataFile2.h"
#include "nsIMetadataFileBlobs.h"
#include "nsMetadataXmpMeta.h"

// (id in UTF-8, bytes)
using nsMetadataBlobList = std::vector<std::pair<std::string, std::string>>;

class nsMetadataFileBase : public nsIMetadataFile, public nsIMetadataFile2, public nsIMetadataFileBlobs {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIMETADATAFILE
  NS_DECL_NSIMETADATAFILE2
  NS_DECL_NSIMETADATAFILEBLOBS

 protected:
  nsMetadataFileBase(std::string aMimeType, int32_t aIndexerVersion, bool aAnswersFile2)
      : mMimeType(std::move(aMimeType)), mIndexerVersion(aIndexerVersion), mAnswersFile2(aAnswersFile2) {}
  virtual ~nsMetadataFileBase();

  // Reads the file at mPath (mMode set). Failures answer Open.
  virtual nsresult DoOpen() = 0;
  // A new exempi object of the file's packet, or null without one.
  virtual nsresult ReadXmp(XmpPtr* aXmp) = 0;
  // Whether SetXmp may keep a packet for Save.
  virtual bool CanHoldXmp(XmpPtr aXmp) = 0;
  // Writes aXmp (null: unchanged) and aBlobs (null: unchanged) into the file.
  virtual nsresult DoSave(XmpPtr aXmp, const nsMetadataBlobList* aBlobs) = 0;
  // Blobs: supported or not, and the file's list.
  virtual bool BlobsSupported() const { return false; }
  virtual nsresult ReadBlobs(nsMetadataBlobList* aBlobs) {
    (void)aBlobs;
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  // The derived XMP of nsIMetadataFile2 (null for most kinds).
  virtual nsresult ReadAdditionalXmp(XmpPtr* aXmp) {
    *aXmp = nullptr;
    return NS_OK;
  }

  const std::string mMimeType;
  const int32_t mIndexerVersion;
  const bool mAnswersFile2;
  std::string mPath;
  int32_t mMode = 0;
  bool mOpened = false;

 private:
  XmpPtr mPendingXmp = nullptr;
  std::optional<nsMetadataBlobList> mPendingBlobs;
};

// Writes aBytes to aPath through a temporary file beside it, flushed and renamed over it, with
// the original's permissions. The original is untouched on failure.
nsresult NS_MetadataReplaceFile(const std::string& aPath, const std::string& aBytes);
// Reads a whole file of at most aLimit bytes.
nsresult NS_MetadataReadFile(const std::string& aPath, size_t aLimit, std::string* aBytes);

// A failure line on the logger "metadata", answering aRv.
nsresult NS_MetadataFail(const std::string& aText, nsresult aRv, const char* aFunction, int aLine);
#define METADATA_FAIL(text, rv) NS_MetadataFail((text), (rv), __func__, __LINE__)

#endif
