// The handler of text kinds (HTML, ZVF, SVG and the XML kinds), on libxml2.
#ifndef nsMetadataTextFile_h
#define nsMetadataTextFile_h

#include "nsMetadataFileBase.h"

enum class nsMetadataTextKind {
  Html,     // head script of type text/xml holding the packet id
  Zvf,      // head script whose first child is x:xmpmeta
  Svg,      // x:xmpmeta, kept in the root's metadata element
  Xml,      // x:xmpmeta anywhere, kept in the root
  RdfList,  // as Xml; without x:xmpmeta, the first rdf:Description's xmp attributes and
            // requires child are the packet
};

// Open parses the file with libxml2 (no network, no DTD loading, no entity substitution) and
// notes where its packet lies, byte for byte, so that Save changes only those bytes. Blobs are
// kept in the packet (the "im:blobs" list), which GetXmp never gives out.
class nsMetadataTextFile final : public nsMetadataFileBase {
 public:
  nsMetadataTextFile(std::string aMimeType, nsMetadataTextKind aKind);

 private:
  ~nsMetadataTextFile() override = default;

  nsresult DoOpen() override;
  nsresult ReadXmp(XmpPtr* aXmp) override;
  bool CanHoldXmp(XmpPtr aXmp) override;
  nsresult DoSave(XmpPtr aXmp, const nsMetadataBlobList* aBlobs) override;
  bool BlobsSupported() const override { return true; }
  nsresult ReadBlobs(nsMetadataBlobList* aBlobs) override;

  // The packet as the file holds it, blobs included; null without one.
  nsresult ReadFullXmp(XmpPtr* aXmp);

  const nsMetadataTextKind mKind;
  std::string mBytes;
  // The packet's text (empty without one) and the edit that Save makes: the bytes
  // [mEditBegin, mEditEnd) become mEditPrefix, the packet, mEditSuffix. mEditBegin is npos
  // when the file cannot take a packet.
  std::string mPacket;
  size_t mEditBegin = std::string::npos;
  size_t mEditEnd = std::string::npos;
  std::string mEditPrefix;
  std::string mEditSuffix;
};

// The version of what the text kinds extract.
inline constexpr int32_t kTextIndexerVersion = 1;

// The largest text file read.
inline constexpr size_t kMaxTextBytes = size_t(64) << 20;

#endif
