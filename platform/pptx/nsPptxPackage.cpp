// The presentation package: opening with libzip, checking and reading the parts with libxml2.
#include "nsPptxPackage.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Opens a presentation's zip, checks it once and then answers from what the check stored. OpenFile
// and OpenMemory both end in Finish, which runs Check: content types first, then the main part,
// the slide list and the media. Only a package that passes is handed out. From then on its tables
// stay fixed, so ManifestJSON and ContentTypeOf take no lock, while StatEntry and ReadEntry take
// mZipLock around the one zip handle.
constexpr const char* kPresentationMLNS = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr const char* kRelationshipsNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kStrictPresentationMLNS = "http://purl.oclc.org/ooxml/presentationml/main";
constexpr const char* kStrictRelationshipsNS = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr const char* kOfficeDocumentRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kStrictOfficeDocumentRel = "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";

// The main part types of presentations, slide shows and templates, with and without macros.
constexpr const char* kPresentationMainTypes[] = {
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
    "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml",
    "application/vnd.ms-powerpoint.template.macroEnabled.main+xml",
};

// Changes ASCII letters only and ignores the locale: "PNG" becomes "png", and the bytes of UTF-8
// text stay as they are. The keys of mDefaults and mOverrides are both stored and looked up
// through it.
std::string Lower(std::string aText) {
  for (char& c : aText) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return aText;
}

// An owned libxml2 document.
struct XmlDocDeleter {
  void operator()(xmlDoc* aDoc) const { xmlFreeDoc(aDoc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Gives an empty string for a missing attribute as well as for an empty one; a caller that must
// tell them apart asks HasAttribute first. Without a namespace only unprefixed attributes are
// found, so "id" and "r:id" on a slide id stay separate values.
std::string Attribute(xmlNode* aNode, const char* aName, const char* aNamespace = nullptr) {
  xmlChar* value = aNamespace ? xmlGetNsProp(aNode, BAD_CAST aName, BAD_CAST aNamespace)
                              : xmlGetNoNsProp(aNode, BAD_CAST aName);
  if (!value) return std::string();
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool HasAttribute(xmlNode* aNode, const char* aName, const char* aNamespace) {
  xmlAttr* attr = aNamespace ? xmlHasNsProp(aNode, BAD_CAST aName, BAD_CAST aNamespace)
                             : xmlHasNsProp(aNode, BAD_CAST aName, nullptr);
  return attr != nullptr;
}

// Compares the local name only, whatever the namespace; where that matters, InNamespace is asked
// as well. Text and comment nodes, which share the child lists, fail the type test.
bool IsElement(xmlNode* aNode, const char* aLocalName) {
  return aNode && aNode->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(aNode->name), aLocalName) == 0;
}

bool InNamespace(xmlNode* aNode, const char* aNamespace) {
  return aNode->ns && aNode->ns->href && std::strcmp(reinterpret_cast<const char*>(aNode->ns->href), aNamespace) == 0;
}

// Parses a part's bytes without network access, DTD loading or entity substitution. A document
// type declaration makes the part corrupt outright: no package part has one, and an internal
// subset is where entity expansion attacks live.
nsresult ParseXml(const std::string& aBytes, const std::string& aName, XmlDoc& aDoc) {
  // This byte search stops an ASCII-compatible document before libxml2 sees it. One in UTF-16 does
  // not hold these bytes in a row and is caught by the subset test after parsing.
  if (aBytes.find("<!DOCTYPE") != std::string::npos) return NS_ERROR_FILE_CORRUPTED;
  // The bound of 32 MiB also keeps the size within the int that xmlReadMemory takes.
  if (aBytes.size() > nsPptxPackage::kMaxParsedPart) return NS_ERROR_FILE_CORRUPTED;
  XmlDoc doc(xmlReadMemory(aBytes.data(), int(aBytes.size()), aName.c_str(), nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || !xmlDocGetRootElement(doc.get())) return NS_ERROR_FILE_CORRUPTED;
  if (doc->intSubset || doc->extSubset) return NS_ERROR_FILE_CORRUPTED;
  aDoc = std::move(doc);
  return NS_OK;
}

// The relationships part of a part: "/ppt/presentation.xml" -> "ppt/_rels/presentation.xml.rels".
std::string RelationshipsEntryOf(const std::string& aPartName) {
  // The part name must begin with a slash. For a part in the root, such as "/a.xml", slash is 0,
  // the folder comes out empty and the result is "_rels/a.xml.rels".
  size_t slash = aPartName.rfind('/');
  std::string folder = aPartName.substr(1, slash);  // without the leading "/", with the trailing one
  return folder + "_rels/" + aPartName.substr(slash + 1) + ".rels";
}

struct Relationship {
  std::string mId;
  std::string mType;
  std::string mTarget;
  bool mExternal = false;
};

void JsonString(std::string& aOut, const std::string& aText) {
  aOut += '"';
  for (unsigned char c : aText) {
    switch (c) {
      case '"': aOut += "\\\""; break;
      case '\\': aOut += "\\\\"; break;
      case '\n': aOut += "\\n"; break;
      case '\r': aOut += "\\r"; break;
      case '\t': aOut += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          aOut += "\\u00";
          aOut += kHex[c >> 4];
          aOut += kHex[c & 15];
        } else {
          aOut += char(c);
        }
    }
  }
  aOut += '"';
}

// The location of a part under aBaseUrl: the part name without its leading slash, with every
// byte that may not stand in a URL path percent-escaped.
std::string PartUrl(const std::string& aBaseUrl, const std::string& aPartName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = aBaseUrl;
  for (size_t i = 1; i < aPartName.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(aPartName[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr;
    // strchr also finds the string's closing zero, so a zero byte counts as plain above and has to
    // be excluded here.
    if (plain && c != 0) {
      url += char(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// Taken around libzip's opening of an archive. Reading the central directory converts each
// entry's DOS time with mktime, which rewrites glibc's time-zone state on every call (with TZ
// unset) under a lock of glibc's own that the thread sanitizer cannot see. Opening one archive
// at a time keeps that visible; the entries are read, and the packages parsed, in parallel.
std::mutex sZipOpenLock;

}  // namespace

// Joins the target to the source's folder, then rebuilds the path from its segments. From
// "/ppt/slides/slide1.xml" the target "../media/x.png" joins to "/ppt/slides/../media/x.png"; ".."
// removes "slides", which leaves "/ppt/media/x.png". Percent escapes are not decoded, and aResult
// is written only on success.
bool NS_PptxResolvePartName(const std::string& aSourcePart, const std::string& aTarget, std::string& aResult) {
  if (aTarget.empty()) return false;
  std::string joined;
  if (aTarget[0] == '/') {
    joined = aTarget;
  } else {
    joined = aSourcePart.substr(0, aSourcePart.rfind('/') + 1) + aTarget;
  }
  std::vector<std::string> segments;
  size_t start = 1;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      if (segments.empty()) return false;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  if (segments.empty()) return false;
  aResult.clear();
  for (const std::string& segment : segments) aResult += "/" + segment;
  return true;
}

nsPptxPackage::~nsPptxPackage() {
  // zip_discard closes the archive without writing. It runs before mBytes is destroyed, which an
  // archive opened from memory still reads from.
  if (mZip) zip_discard(mZip);
}

nsresult nsPptxPackage::OpenFile(const std::string& aPath, std::shared_ptr<nsPptxPackage>& aResult) {
  std::unique_ptr<nsPptxPackage> package(new nsPptxPackage());
  int error = 0;
  {
    std::lock_guard<std::mutex> lock(sZipOpenLock);
    package->mZip = zip_open(aPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  }
  if (!package->mZip) {
    // Only a missing or unopenable file is reported as not found; every other libzip error, a
    // failed ZIP_CHECKCONS test included, means a corrupt package.
    return (error == ZIP_ER_NOENT || error == ZIP_ER_OPEN) ? NS_ERROR_FILE_NOT_FOUND : NS_ERROR_FILE_CORRUPTED;
  }
  return Finish(std::move(package), aResult);
}

nsresult nsPptxPackage::OpenMemory(std::string&& aBytes, std::shared_ptr<nsPptxPackage>& aResult) {
  std::unique_ptr<nsPptxPackage> package(new nsPptxPackage());
  package->mBytes = std::move(aBytes);
  zip_error_t error;
  zip_error_init(&error);
  // The source borrows mBytes, which lives as long as the package.
  zip_source_t* source = zip_source_buffer_create(package->mBytes.data(), package->mBytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return NS_ERROR_OUT_OF_MEMORY;
  }
  {
    std::lock_guard<std::mutex> lock(sZipOpenLock);
    package->mZip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  }
  zip_error_fini(&error);
  if (!package->mZip) {
    // zip_open_from_source takes over the source only on success; after a failure it still belongs
    // to this function.
    zip_source_free(source);
    return NS_ERROR_FILE_CORRUPTED;
  }
  return Finish(std::move(package), aResult);
}

nsresult nsPptxPackage::Finish(std::unique_ptr<nsPptxPackage> aPackage, std::shared_ptr<nsPptxPackage>& aResult) {
  nsresult rv = aPackage->Check();
  if (NS_FAILED(rv)) return rv;
  // aResult changes only for a package that passed its checks. The constructor is private, so the
  // shared_ptr adopts the pointer instead of being made by make_shared.
  aResult.reset(aPackage.release());
  return NS_OK;
}

bool nsPptxPackage::StatEntry(const std::string& aName, uint64_t* aSize) {
  if (aName.empty() || aName.back() == '/') return false;
  // The mutex is not recursive, so neither this method nor ReadEntry may be called while it is
  // held.
  std::lock_guard<std::mutex> lock(mZipLock);
  // Flags of 0 make the match exact, case included, unlike the lookups in ContentTypeOf.
  zip_int64_t index = zip_name_locate(mZip, aName.c_str(), 0);
  if (index < 0) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(mZip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  if (aSize) *aSize = st.size;
  return true;
}

nsresult nsPptxPackage::ReadEntry(const std::string& aName, std::string& aBytes, uint64_t aLimit) {
  if (aName.empty() || aName.back() == '/') return NS_ERROR_FILE_NOT_FOUND;
  aLimit = std::min(aLimit, kMaxServedEntry);
  std::lock_guard<std::mutex> lock(mZipLock);
  zip_int64_t index = zip_name_locate(mZip, aName.c_str(), 0);
  if (index < 0) return NS_ERROR_FILE_NOT_FOUND;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(mZip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    return NS_ERROR_FILE_CORRUPTED;
  }
  // Tested on the size the zip states, before that many bytes are allocated.
  if (st.size > aLimit) return NS_ERROR_FILE_TOO_BIG;
  zip_file_t* file = zip_fopen_index(mZip, zip_uint64_t(index), 0);
  if (!file) return NS_ERROR_FILE_CORRUPTED;
  std::string bytes;
  bytes.resize(size_t(st.size));
  zip_uint64_t done = 0;
  nsresult rv = NS_OK;
  while (done < st.size) {
    zip_int64_t n = zip_fread(file, bytes.data() + done, st.size - done);
    // Zero means the data ended before the stated size, a negative value a read or inflate error.
    // A short positive read just goes round the loop again.
    if (n <= 0) {
      rv = NS_ERROR_FILE_CORRUPTED;
      break;
    }
    done += zip_uint64_t(n);
  }
  // Reading past the end makes libzip compare the checksum; a stored size that is too small
  // shows here as more data.
  if (NS_SUCCEEDED(rv)) {
    char extra;
    // Only 0, the end of the data, is good: 1 means more data than stated and -1 an error such as
    // a wrong checksum. An empty entry skips the loop but is still tested here.
    if (zip_fread(file, &extra, 1) != 0) rv = NS_ERROR_FILE_CORRUPTED;
  }
  zip_fclose(file);
  if (NS_FAILED(rv)) return rv;
  aBytes = std::move(bytes);
  return NS_OK;
}

std::string nsPptxPackage::ContentTypeOf(const std::string& aPartName) const {
  auto found = mOverrides.find(Lower(aPartName));
  if (found != mOverrides.end()) return found->second;
  size_t slash = aPartName.rfind('/');
  size_t dot = aPartName.rfind('.');
  // A dot in a folder name starts no extension: "/a.b/c" has its last dot before its last slash
  // and, without an override, gets the fallback type.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    auto byExtension = mDefaults.find(Lower(aPartName.substr(dot + 1)));
    if (byExtension != mDefaults.end()) return byExtension->second;
  }
  return "application/octet-stream";
}

nsresult nsPptxPackage::Check() {
  // No lock is needed yet, as the package is not shared until Finish hands it over. A negative
  // count is tested first because the cast would turn it into a huge one.
  if (zip_get_num_entries(mZip, 0) < 0 || uint64_t(zip_get_num_entries(mZip, 0)) > kMaxEntries) {
    return NS_ERROR_FILE_CORRUPTED;
  }
  // The order matters: FindMainPart and CollectMedia need the content types, and ReadPresentation
  // needs mPresentation.
  nsresult rv = ReadContentTypes();
  if (NS_FAILED(rv)) return rv;
  rv = FindMainPart();
  if (NS_FAILED(rv)) return rv;
  rv = ReadPresentation();
  if (NS_FAILED(rv)) return rv;
  CollectMedia();
  return NS_OK;
}

nsresult nsPptxPackage::ReadContentTypes() {
  std::string bytes;
  nsresult rv = ReadEntry("[Content_Types].xml", bytes, kMaxParsedPart);
  // Even a missing entry counts as corruption, because NS_ERROR_FILE_NOT_FOUND from an open stands
  // for the package file itself.
  if (NS_FAILED(rv)) return NS_ERROR_FILE_CORRUPTED;
  XmlDoc doc;
  rv = ParseXml(bytes, "[Content_Types].xml", doc);
  if (NS_FAILED(rv)) return rv;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!IsElement(root, "Types")) return NS_ERROR_FILE_CORRUPTED;
  for (xmlNode* node = root->children; node; node = node->next) {
    if (IsElement(node, "Default")) {
      std::string extension = Attribute(node, "Extension");
      std::string type = Attribute(node, "ContentType");
      // emplace keeps the first of several elements with the same key; incomplete elements are
      // passed over.
      if (!extension.empty() && !type.empty()) mDefaults.emplace(Lower(extension), type);
    } else if (IsElement(node, "Override")) {
      std::string part = Attribute(node, "PartName");
      std::string type = Attribute(node, "ContentType");
      if (!part.empty() && !type.empty()) mOverrides.emplace(Lower(part), type);
    }
  }
  return NS_OK;
}

namespace {

nsresult ReadRelationships(nsPptxPackage& aPackage, const std::string& aEntry, std::vector<Relationship>& aResult) {
  std::string bytes;
  nsresult rv = aPackage.ReadEntry(aEntry, bytes, nsPptxPackage::kMaxParsedPart);
  if (NS_FAILED(rv)) return NS_ERROR_FILE_CORRUPTED;
  XmlDoc doc;
  rv = ParseXml(bytes, aEntry, doc);
  if (NS_FAILED(rv)) return rv;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!IsElement(root, "Relationships")) return NS_ERROR_FILE_CORRUPTED;
  for (xmlNode* node = root->children; node; node = node->next) {
    if (!IsElement(node, "Relationship")) continue;
    Relationship relationship;
    relationship.mId = Attribute(node, "Id");
    relationship.mType = Attribute(node, "Type");
    relationship.mTarget = Attribute(node, "Target");
    relationship.mExternal = Attribute(node, "TargetMode") == "External";
    aResult.push_back(std::move(relationship));
  }
  return NS_OK;
}

}  // namespace

nsresult nsPptxPackage::FindMainPart() {
  std::vector<Relationship> relationships;
  nsresult rv = ReadRelationships(*this, "_rels/.rels", relationships);
  if (NS_FAILED(rv)) return rv;
  // Takes the first relationship that passes every test. An unsuitable one is passed over rather
  // than refused, so a later one can still supply the main part.
  for (const Relationship& relationship : relationships) {
    if (relationship.mExternal) continue;
    if (relationship.mType != kOfficeDocumentRel && relationship.mType != kStrictOfficeDocumentRel) continue;
    std::string part;
    if (!NS_PptxResolvePartName("/", relationship.mTarget, part)) continue;
    std::string type = ContentTypeOf(part);
    for (const char* mainType : kPresentationMainTypes) {
      if (type == mainType && StatEntry(part.substr(1), nullptr)) {
        mPresentation = part;
        return NS_OK;
      }
    }
  }
  return NS_ERROR_FILE_CORRUPTED;
}

nsresult nsPptxPackage::ReadPresentation() {
  std::string bytes;
  nsresult rv = ReadEntry(mPresentation.substr(1), bytes, kMaxParsedPart);
  if (NS_FAILED(rv)) return NS_ERROR_FILE_CORRUPTED;
  XmlDoc doc;
  rv = ParseXml(bytes, mPresentation, doc);
  if (NS_FAILED(rv)) return rv;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!IsElement(root, "presentation")) return NS_ERROR_FILE_CORRUPTED;
  // Strict documents have their own relationships namespace, so the one in which "r:id" is looked
  // up follows the root's. A root in neither presentation namespace is refused by the next line.
  const char* relationshipsNS = InNamespace(root, kStrictPresentationMLNS) ? kStrictRelationshipsNS : kRelationshipsNS;
  if (!InNamespace(root, kPresentationMLNS) && !InNamespace(root, kStrictPresentationMLNS)) return NS_ERROR_FILE_CORRUPTED;

  // A presentation without slides has no relationships part to need.
  std::vector<Relationship> relationships;
  bool haveRelationships = StatEntry(RelationshipsEntryOf(mPresentation), nullptr);
  if (haveRelationships) {
    rv = ReadRelationships(*this, RelationshipsEntryOf(mPresentation), relationships);
    if (NS_FAILED(rv)) return rv;
  }
  for (xmlNode* node = root->children; node; node = node->next) {
    if (IsElement(node, "sldSz")) {
      // strtoll gives 0 for a missing or non-numeric attribute, the same size as when there is no
      // sldSz at all.
      mCx = std::strtoll(Attribute(node, "cx").c_str(), nullptr, 10);
      mCy = std::strtoll(Attribute(node, "cy").c_str(), nullptr, 10);
    } else if (IsElement(node, "sldIdLst")) {
      for (xmlNode* slide = node->children; slide; slide = slide->next) {
        // A slide id without the namespaced attribute is passed over; one that has it must lead to
        // an internal relationship, or the package is refused.
        if (!IsElement(slide, "sldId") || !HasAttribute(slide, "id", relationshipsNS)) continue;
        std::string id = Attribute(slide, "id", relationshipsNS);
        auto found = std::find_if(relationships.begin(), relationships.end(),
                                  [&](const Relationship& r) { return r.mId == id && !r.mExternal; });
        std::string part;
        if (found == relationships.end() || !NS_PptxResolvePartName(mPresentation, found->mTarget, part)) {
          return NS_ERROR_FILE_CORRUPTED;
        }
        mSlides.push_back(part);
      }
    }
  }
  return NS_OK;
}

void nsPptxPackage::CollectMedia() {
  // Held across the whole loop. ContentTypeOf takes no lock and may be called here, whereas
  // StatEntry or ReadEntry would lock the mutex a second time.
  std::lock_guard<std::mutex> lock(mZipLock);
  zip_int64_t count = zip_get_num_entries(mZip, 0);
  std::vector<MediaPart> media;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(mZip, zip_uint64_t(i), 0);
    // The test for an empty name must come before the last character is read at length - 1.
    if (!name || !*name || name[std::strlen(name) - 1] == '/') continue;
    std::string part = std::string("/") + name;
    std::string type = ContentTypeOf(part);
    // rfind at position 0 is a prefix test. The type decides and not the folder, so an image
    // outside "ppt/media" is listed too.
    if (type.rfind("image/", 0) == 0 || type.rfind("audio/", 0) == 0 || type.rfind("video/", 0) == 0) {
      media.push_back({part, type});
    }
  }
  // Sorting by part name makes the manifest independent of the order of the zip's entries.
  std::sort(media.begin(), media.end(), [](const MediaPart& a, const MediaPart& b) { return a.mPart < b.mPart; });
  mMedia = std::move(media);
}

// Renders each member as JSON text first, then returns one of them or joins them all in the order
// of the table. Names are matched with their case, and an unknown one leaves aJson untouched.
bool nsPptxPackage::ManifestJSON(const std::string& aBaseUrl, const std::string& aWhat, std::string& aJson) const {
  std::string baseUrl, presentation, slideSize, slides, media;
  JsonString(baseUrl, aBaseUrl);
  JsonString(presentation, mPresentation);
  slideSize = "{\"cx\":" + std::to_string(mCx) + ",\"cy\":" + std::to_string(mCy) + "}";
  slides = "[";
  for (size_t i = 0; i < mSlides.size(); ++i) {
    if (i) slides += ',';
    slides += "{\"part\":";
    JsonString(slides, mSlides[i]);
    slides += ",\"url\":";
    JsonString(slides, PartUrl(aBaseUrl, mSlides[i]));
    slides += '}';
  }
  slides += ']';
  media = "[";
  for (size_t i = 0; i < mMedia.size(); ++i) {
    if (i) media += ',';
    media += "{\"part\":";
    JsonString(media, mMedia[i].mPart);
    media += ",\"url\":";
    JsonString(media, PartUrl(aBaseUrl, mMedia[i].mPart));
    media += ",\"contentType\":";
    JsonString(media, mMedia[i].mContentType);
    media += '}';
  }
  media += ']';
  const std::pair<const char*, const std::string*> members[] = {
      {"baseUrl", &baseUrl}, {"presentation", &presentation}, {"slideSize", &slideSize},
      {"slides", &slides},   {"media", &media},
  };
  if (aWhat.empty()) {
    aJson = "{";
    for (size_t i = 0; i < std::size(members); ++i) {
      if (i) aJson += ',';
      aJson += std::string("\"") + members[i].first + "\":" + *members[i].second;
    }
    aJson += '}';
    return true;
  }
  for (const auto& member : members) {
    if (aWhat == member.first) {
      aJson = *member.second;
      return true;
    }
  }
  return false;
}
