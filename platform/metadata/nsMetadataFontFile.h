// The handler of font files, on FreeType.
#ifndef nsMetadataFontFile_h
#define nsMetadataFontFile_h

#include "nsMetadataFileBase.h"

// One face of a font file, as FreeType reads it.
struct nsMetadataFontFace {
  std::string mFamily;
  std::string mStyle;
  int mWeight = 400;  // the OS/2 weight class; 700 or 400 by the bold flag without an OS/2 table
  std::string mFullName;
  std::string mPostScriptName;
  std::string mFileName;
};

// Fonts hold no packet: GetXmp answers null and SetXmp NS_ERROR_NOT_IMPLEMENTED. Their
// GetAdditionalXmp describes every face (a collection has several) as "im:font" items.
class nsMetadataFontFile final : public nsMetadataFileBase {
 public:
  explicit nsMetadataFontFile(std::string aMimeType);

  const std::vector<nsMetadataFontFace>& Faces() const { return mFaces; }

 private:
  ~nsMetadataFontFile() override = default;

  nsresult DoOpen() override;
  nsresult ReadXmp(XmpPtr* aXmp) override {
    *aXmp = nullptr;
    return NS_OK;
  }
  bool CanHoldXmp(XmpPtr) override { return false; }
  nsresult DoSave(XmpPtr, const nsMetadataBlobList*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  nsresult ReadAdditionalXmp(XmpPtr* aXmp) override;

  std::vector<nsMetadataFontFace> mFaces;
};

inline constexpr int32_t kFontIndexerVersion = 1;
// A collection is read up to this many faces.
inline constexpr long kMaxFontFaces = 256;

#endif
