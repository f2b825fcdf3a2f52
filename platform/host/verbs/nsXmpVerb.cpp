// `quillmark-host xmp FILE...`: each file's kind, indexer version, font faces and XMP packet,
// as the metadata-file factory reads them.
#include <filesystem>
#include <string>

#include "nsCOMPtr.h"
#include "nsHostVerbs.h"
#include "nsIMetadataFile2.h"
#include "nsIMetadataFileFactory.h"
#include "nsMetadataCID.h"
#include "nsServiceManagerUtils.h"

namespace {

std::string Text(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }

// One file; false after a line on aContext.mErr.
bool Describe(const nsHostVerbContext& aContext, nsIMetadataFileFactory* aFactory, const std::string& aFile) {
  std::error_code ec;
  std::string path = std::filesystem::absolute(aFile, ec).lexically_normal().string();
  auto fail = [&](const char* aWhat, nsresult aRv) {
    std::fprintf(aContext.mErr, "xmp: %s: %s (%s)\n", aFile.c_str(), aWhat, NS_ErrorName(aRv));
    return false;
  };
  nsCOMPtr<nsIMetadataFile> handler;
  nsresult rv = aFactory->GetMetadataFile(nsDependentCString(path.c_str()), getter_AddRefs(handler));
  if (NS_FAILED(rv) || !handler) return fail("no handler knows this kind of file", rv);
  nsCString mime;
  int32_t version = 0;
  handler->GetMimeType(mime);
  handler->GetIndexerVersion(&version);
  std::fprintf(aContext.mOut, "%s\n  type: %s\n  indexer version: %d\n", aFile.c_str(), mime.get(), version);
  nsCOMPtr<nsIMetadataFile2> second = do_QueryInterface(handler);
  if (second) second->Setup(nullptr, nullptr, nullptr);
  rv = handler->Open(nsDependentCString(path.c_str()), kMetadataOpenRead);
  if (NS_FAILED(rv)) return fail("cannot be opened", rv);
  if (second) {
    nsCOMPtr<nsIMetadataXmpMeta> faces;
    rv = second->GetAdditionalXmp(getter_AddRefs(faces));
    if (NS_FAILED(rv)) return fail("its font faces cannot be read", rv);
    const nsCString im(NS_METADATA_IM_NAMESPACE);
    for (int i = 1; faces; ++i) {
      const std::string item = "im:font[" + std::to_string(i) + "]";
      bool found = false;
      nsCString value;
      faces->GetProperty(im, nsDependentCString(item.c_str()), value, nullptr, &found);
      if (!found) break;
      std::string line;
      for (const char* field : {"stFnt:fontFamily", "stFnt:fontFace", "im:fontWeight", "stFnt:fontName",
                                "im:postScriptName", "stFnt:fontFileName"}) {
        nsCString part;
        bool have = false;
        faces->GetProperty(im, nsDependentCString((item + "/" + field).c_str()), part, nullptr, &have);
        line += (line.empty() ? "" : " | ") + Text(part);
      }
      std::fprintf(aContext.mOut, "  font face %d: %s\n", i, line.c_str());
    }
  }
  nsCOMPtr<nsIMetadataXmpMeta> xmp;
  rv = handler->GetXmp(getter_AddRefs(xmp));
  if (NS_FAILED(rv)) return fail("its XMP packet does not parse", rv);
  if (!xmp) {
    std::fprintf(aContext.mOut, "  packet: none\n");
    return true;
  }
  nsCString packet;
  rv = xmp->SerializeToBuffer(kXmpSerialOmitPacketWrapper, 0, nsCString(), nsCString(), 1, packet);
  if (NS_FAILED(rv)) return fail("its XMP packet cannot be written out", rv);
  std::fprintf(aContext.mOut, "  packet:\n%s\n", packet.get());
  return true;
}

int RunXmp(const nsHostVerbContext& aContext) {
  if (aContext.mArgs.empty()) {
    std::fprintf(aContext.mErr, "xmp: name at least one file (xmp FILE...)\n");
    return 2;
  }
  nsresult rv;
  nsCOMPtr<nsIMetadataFileFactory> factory = do_GetService(NS_METADATAFILEFACTORY_CONTRACTID, &rv);
  if (!factory) {
    std::fprintf(aContext.mErr, "xmp: the metadata-file factory is not registered (%s)\n", NS_ErrorName(rv));
    return 1;
  }
  bool ok = true;
  for (const auto& file : aContext.mArgs) ok = Describe(aContext, factory, file) && ok;
  return ok ? 0 : 1;
}

}  // namespace

NS_HOST_VERB("xmp", "xmp FILE...", "prints each file's type, indexer version, font faces and XMP packet", RunXmp);
