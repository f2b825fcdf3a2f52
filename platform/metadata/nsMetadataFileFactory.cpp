// Handlers by file name.
#include "nsMetadataFileFactory.h"

#include <glib.h>

#include "nsCOMPtr.h"
#include "nsMetadataBinaryFile.h"
#include "nsMetadataFileBase.h"
#include "nsMetadataFontFile.h"
#include "nsMetadataTextFile.h"
#include "nsMetadataZipFile.h"

namespace {

// Chooses a metadata handler from a file name alone, without opening the file. GetMetadataFile
// takes the extension from NS_MetadataFileExtension, looks it up in the constant table kKinds, and
// lets the row's family decide which handler class is made. The row also supplies the MIME type
// and, for text files, the text kind. The new handler is not opened here; that is left to the
// caller.
enum class Family { Text, Binary, Zip, Font };

// One row of the table. mExtension must be lower case and without a dot, because it is compared
// exactly with the output of NS_MetadataFileExtension.
struct Kind {
  const char* mExtension;
  const char* mMimeType;
  Family mFamily;
  nsMetadataTextKind mTextKind;
};

// Fills the text-kind column for the other families; GetMetadataFile reads that column only for
// Family::Text.
constexpr nsMetadataTextKind kNoText = nsMetadataTextKind::Xml;

// The first matching row wins, so an extension should occur once. Several extensions may share a
// MIME type, as jpg and jpeg do.
const Kind kKinds[] = {
    {"html", "text/html", Family::Text, nsMetadataTextKind::Html},
    {"htm", "text/html", Family::Text, nsMetadataTextKind::Html},
    {"zvf", "application/zvf+xml", Family::Text, nsMetadataTextKind::Zvf},
    {"svg", "image/svg+xml", Family::Text, nsMetadataTextKind::Svg},
    {"xml", "application/xml", Family::Text, nsMetadataTextKind::Xml},
    {"playlist", "application/playlist+xml", Family::Text, nsMetadataTextKind::RdfList},
    {"playfolder", "application/playfolder+xml", Family::Text, nsMetadataTextKind::RdfList},
    {"uri", "application/uri+xml", Family::Text, nsMetadataTextKind::RdfList},
    {"smil", "application/smil+xml", Family::Text, nsMetadataTextKind::Xml},
    {"xspf", "application/xspf+xml", Family::Text, nsMetadataTextKind::Xml},
    {"jpg", "image/jpeg", Family::Binary, kNoText},
    {"jpeg", "image/jpeg", Family::Binary, kNoText},
    {"png", "image/png", Family::Binary, kNoText},
    {"gif", "image/gif", Family::Binary, kNoText},
    {"tif", "image/tiff", Family::Binary, kNoText},
    {"tiff", "image/tiff", Family::Binary, kNoText},
    {"webp", "image/webp", Family::Binary, kNoText},
    {"psd", "image/vnd.adobe.photoshop", Family::Binary, kNoText},
    {"pdf", "application/pdf", Family::Binary, kNoText},
    {"eps", "application/postscript", Family::Binary, kNoText},
    {"ai", "application/illustrator", Family::Binary, kNoText},
    {"indd", "application/x-indesign", Family::Binary, kNoText},
    {"mp3", "audio/mpeg", Family::Binary, kNoText},
    {"wav", "audio/wav", Family::Binary, kNoText},
    {"avi", "video/x-msvideo", Family::Binary, kNoText},
    {"mp4", "video/mp4", Family::Binary, kNoText},
    {"m4a", "audio/mp4", Family::Binary, kNoText},
    {"mov", "video/quicktime", Family::Binary, kNoText},
    {"swf", "application/x-shockwave-flash", Family::Binary, kNoText},
    {"ppt", "application/vnd.ms-powerpoint", Family::Binary, kNoText},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation", Family::Binary, kNoText},
    {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow", Family::Binary, kNoText},
    {"wgt", "application/widget", Family::Zip, kNoText},
    {"maff", "application/x-maff", Family::Zip, kNoText},
    {"maf", "application/x-maff", Family::Zip, kNoText},
    {"ttf", "font/ttf", Family::Font, kNoText},
    {"otf", "font/otf", Family::Font, kNoText},
    {"ttc", "font/collection", Family::Font, kNoText},
    {"woff", "font/woff", Family::Font, kNoText},
    {"woff2", "font/woff2", Family::Font, kNoText},
};

}  // namespace

std::string NS_MetadataFileExtension(std::string_view aPath) {
  std::string path(aPath);
  bool url = path.size() >= 5 && g_ascii_strncasecmp(path.c_str(), "file:", 5) == 0;
  // Only a URL has a query or fragment; in a bare path "?" and "#" are ordinary characters of the
  // name and stay.
  if (url) {
    size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos) path.resize(cut);
  }
  // A backslash separates segments only in bare paths.
  size_t slash = path.find_last_of(url ? "/" : "/\\");
  std::string segment = slash == std::string::npos ? path : path.substr(slash + 1);
  if (url) {
    // Decoded after the split, so an escaped slash (%2F) inside a name does not count as a
    // separator. GLib answers null for a malformed escape, and then the raw segment is used.
    gchar* decoded = g_uri_unescape_string(segment.c_str(), nullptr);
    if (decoded) {
      segment = decoded;
      g_free(decoded);
    }
  }
  size_t dot = segment.rfind('.');
  // "name" and "name." both have no extension. Only the last dot counts, so "a.tar.gz" gives "gz",
  // and ".svg" gives "svg".
  if (dot == std::string::npos || dot + 1 == segment.size()) return std::string();
  std::string extension = segment.substr(dot + 1);
  // The ASCII version does not depend on the locale, so "GIF" becomes "gif" under Turkish rules
  // too.
  for (char& c : extension) c = g_ascii_tolower(c);
  return extension;
}

NS_IMPL_ISUPPORTS(nsMetadataFileFactory, nsIMetadataFileFactory)

NS_IMETHODIMP nsMetadataFileFactory::GetMetadataFile(const nsACString& aPath, nsIMetadataFile** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  std::string extension = NS_MetadataFileExtension(std::string_view(aPath.BeginReading(), aPath.Length()));
  for (const Kind& kind : kKinds) {
    if (extension != kind.mExtension) continue;
    nsCOMPtr<nsIMetadataFile> handler;
    switch (kind.mFamily) {
      case Family::Text:
        handler = new nsMetadataTextFile(kind.mMimeType, kind.mTextKind);
        break;
      case Family::Binary:
        handler = new nsMetadataBinaryFile(kind.mMimeType, extension == "png");
        break;
      case Family::Zip:
        handler = new nsMetadataZipFile(kind.mMimeType);
        break;
      case Family::Font:
        handler = new nsMetadataFontFile(kind.mMimeType);
        break;
    }
    // Hands the reference over to the caller without a further AddRef.
    handler.forget(aResult);
    return NS_OK;
  }
  // Reached for unknown extensions and for names without one, since no row has an empty extension;
  // *aResult is null by then.
  return NS_ERROR_NOT_IMPLEMENTED;
}
