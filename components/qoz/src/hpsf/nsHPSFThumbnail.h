// "@talvo/hpsfthumbnail;1": the thumbnail of a summary information as a metafile and an image.
#ifndef nsHPSFThumbnail_h
#define nsHPSFThumbnail_h

#include <vector>

#include "nsClassLogger.h"
#include "nsCOMPtr.h"
#include "nsIHPSFThumbnail.h"
#include "nsIVariant.h"

#define NS_HPSFTHUMBNAIL_CONTRACTID "@talvo/hpsfthumbnail;1"
#define NS_HPSFTHUMBNAIL_CID \
  {0x46ee8315, 0xd24f, 0x4ed7, {0xb4, 0xb9, 0x79, 0x7c, 0xce, 0x5e, 0x8f, 0x38}}

// nsHPSFThumbnail keeps the value given to Init and its own copy of the clipboard bytes (size
// field, format tag, format, metafile picture header, metafile). The script creates it by
// contract ID. Main thread only.
class nsHPSFThumbnail final : public nsIHPSFThumbnail {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIHPSFTHUMBNAIL

  // CFTAG_WINDOWS and CF_METAFILEPICT: the only thumbnail that is handed out or drawn.
  static constexpr int32_t kTagWindows = -1;
  static constexpr int32_t kFormatMetafilePict = 3;
  // Where the tag, the format and the metafile start in the bytes.
  static constexpr uint32_t kTagOffset = 4;
  static constexpr uint32_t kFormatOffset = 8;
  static constexpr uint32_t kMetafileOffset = 20;

  nsHPSFThumbnail();

 private:
  ~nsHPSFThumbnail() override;

  nsresult Int32At(uint32_t aOffset, int32_t* aValue);
  // The checks before the metafile is handed out or drawn: a value, tag -1, format 3, a
  // metafile of at least one byte.
  nsresult CheckMetafile();

  nsClassLogger mLogger{"qoz.hpsf.thumbnail"};
  nsCOMPtr<nsIVariant> mHPSFVariant;
  std::vector<uint8_t> mBytes;
};

#endif
